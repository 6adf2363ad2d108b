#pragma once
// The colour toolbar's sixteen swatches ("panColours" on "ToolbarColors"): a personal palette kept
// in the settings store under "Config\ClipColors". A double-click writes the swatch's colour as
// "#RRGGBB" into the document, a drag carries it, and the pop-up menu edits a swatch or loads the
// colour picker's custom colours.

#include <QColor>
#include <QFrame>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class TToolbar97;

namespace kv::app {

// The hint of a swatch: "#" and six upper-case hexadecimal digits, red, green, blue.
QString swatchHint(QColor colour);
// A stored colour value (a decimal integer text, $00BBGGRR) as a colour; nothing for other texts.
std::optional<QColor> storedSwatchColour(const QString &text);
QString storedSwatchText(QColor colour);
// The default palette, swatches 0 to 15.
const QList<QColor> &defaultSwatchColours();

class TColourSwatch : public QFrame {
    Q_OBJECT
public:
    explicit TColourSwatch(QWidget *parent);
    QColor Color() const { return m_colour; }
    void SetColor(QColor colour);
    std::function<void(TColourSwatch *)> OnDblClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QColor m_colour = Qt::white;
    QPoint m_press;
    bool m_pressed = false;
};

class TColourSwatches : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwatchSize = 20;
    static constexpr int kCount = 16;

    explicit TColourSwatches(TToolbar97 *toolbar);

    QList<TColourSwatch *> Swatches() const { return m_swatches; }
    void LoadColourSwatches(bool fromPicker);
    void ResetColourSwatches();
    static void SetSwatchColour(TColourSwatch *swatch, QColor colour);
    void ClearColourSwatches();
    void SaveColourSwatches();
    // Lines the swatches up in a row, or in a column.
    void ArrangeSwatches(bool vertical);
    // "Edit Color" and "Load Color Picker Custom Colors" of the pop-up menu.
    void popEditColourClick(TColourSwatch *swatch);
    void popReloadClick();

    // Writes "#RRGGBB" into the active document; set by the main window.
    std::function<void(const QString &)> OnInsert;
    // Asks for a colour (the colour picker); answers an invalid colour for Cancel.
    std::function<QColor(QColor)> PickColour;
    QMenu *PopupMenu() const { return m_popup; }

private:
    void BuildPopupMenu();
    QList<TColourSwatch *> m_swatches;
    QMenu *m_popup = nullptr;
    TColourSwatch *m_popupSwatch = nullptr;
    bool m_vertical = false;
};

} // namespace kv::app
