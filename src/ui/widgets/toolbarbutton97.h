#pragma once
// TToolbarButton97: a flat (or raised) speed button for toolbars. It shows one image of a glyph
// strip (up, disabled, down, latched, hot), a caption or both; lights up while the mouse is over
// it (one shared 125 ms timer checks that the mouse is still there); can be one of an exclusive
// group; and can open a drop-down menu from the whole button or from an 11-pixel arrow part,
// below the button, or beside it when its toolbar is docked at the left or right.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QMenu>

enum TButtonDisplayMode { dmBoth, dmGlyphOnly, dmTextOnly };
enum TToolbarButtonState { tbsUp, tbsDisabled, tbsDown, tbsExclusive, tbsHot };

// The disabled picture made from a glyph that brings none: one pixel larger, the shape of every
// pixel that is not transparent (with `oldStyle`, only the black ones) drawn in the highlight
// colour one pixel right and down and in the shadow colour on top.
QImage MakeDisabledGlyph(const QImage &up, QColor transparent, bool oldStyle, QColor highlight, QColor shadow);

class TToolbarButton97 : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TToolbarButton97 *sender)>;

    explicit TToolbarButton97(QWidget *parent = nullptr);
    ~TToolbarButton97() override;

    QPixmap Glyph() const { return m_glyph; }
    void SetGlyph(const QPixmap &strip); // a strip N times as wide as high sets NumGlyphs to N (1..5)
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int n);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    TButtonDisplayMode DisplayMode() const { return m_displayMode; }
    void SetDisplayMode(TButtonDisplayMode mode) { m_displayMode = mode; update(); }
    bool Flat() const { return m_flat; }
    void SetFlat(bool on) { m_flat = on; update(); }
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int index);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool on);
    bool Down() const { return m_down; }
    void SetDown(bool down);
    QMenu *DropdownMenu() const { return m_menu; }
    void SetDropdownMenu(QMenu *menu) { m_menu = menu; update(); }
    bool DropdownCombo() const { return m_combo; }
    void SetDropdownCombo(bool on);
    bool OldDisabledStyle() const { return m_oldDisabledStyle; }
    void SetOldDisabledStyle(bool on);

    TToolbarButtonState State() const { return m_state; }
    bool MouseInControl() const { return m_mouseIn; }
    // The picture drawn for a state (cached until the glyph changes).
    QPixmap StateImage(TToolbarButtonState state);
    // Where the drop-down menu opens, in global coordinates, and whether right-aligned there.
    QPoint MenuPoint(bool *rightAligned) const;

    TNotifyEvent OnClick;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseExit;

    // The button the mouse is over, if any (shared by all buttons).
    static TToolbarButton97 *Hovered();
    static constexpr int kHoverInterval = 125;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void Enter();
    void Leave();
    void Click();
    bool InsideAt(QPoint p) const;
    void TellGroup();
    static void CheckHovered();

    QPixmap m_glyph;
    int m_numGlyphs = 1;
    QString m_caption;
    TButtonDisplayMode m_displayMode = dmBoth;
    bool m_flat = true;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    bool m_down = false;
    QPointer<QMenu> m_menu;
    bool m_combo = false;
    bool m_oldDisabledStyle = false;
    TToolbarButtonState m_state = tbsUp;
    bool m_mouseIn = false;
    bool m_mouseIsDown = false;
    bool m_menuIsDown = false;
    bool m_inClick = false;
    QPixmap m_cache[5];
};
