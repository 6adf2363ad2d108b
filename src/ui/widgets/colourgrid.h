#pragma once
// TBKColorGrid: the sixteen basic colours as a grid of cells. The left mouse button picks a
// foreground colour and the other buttons a background colour; each choice is labelled in its cell.
// The keyboard moves a selection and F and B pick it. Screen readers see the cells as its children,
// each named by its colour.

#include "ui/widgets/syscolours.h"

#include <QColor>
#include <QSize>
#include <QWidget>

#include <functional>

enum TGridOrdering { go16x1, go8x2, go4x4, go2x8, go1x16 };

// The colour of palette entry 0-19 of the system's default 20-colour palette.
QColor DefaultPaletteEntry(int entry);
// The colour of cell 0-15: entries 0-7, then 12-19.
QColor GridCellColour(int cell);
// The colour grid's rules.
struct TColourGridFit {
    int Columns, Rows, CellWidth, CellHeight, Width, Height;
};
TColourGridFit FitColourGrid(TGridOrdering ordering, int width, int height);
int ColourGridCellAt(const TColourGridFit &fit, int x, int y);
// The selection after a movement key (Qt::Key_Space, Right, Left, Up, Down, Home, End); -1 when the
// key does not move it.
int ColourGridKeyMove(int key, int selection, int cells, int columns);
// The name a screen reader gives cell 0-15: the colour's name and its "#RRGGBB" ("Gray (#808080)").
QString ColourGridCellName(int cell);
// The label colour over a cell colour: each of red, green and blue 0 when 128 or more, else 255.
QColor ColourGridLabelColour(const QColor &cell);

class TBKColorGrid : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TBKColorGrid *sender)>;

    explicit TBKColorGrid(QWidget *parent = nullptr);

    TGridOrdering GridOrdering() const { return m_ordering; }
    void SetGridOrdering(TGridOrdering ordering);
    int ForegroundIndex() const { return m_foregroundIndex; }
    void SetForegroundIndex(int index);
    int BackgroundIndex() const { return m_backgroundIndex; }
    void SetBackgroundIndex(int index);
    bool ForegroundEnabled() const { return m_foregroundEnabled; }
    void SetForegroundEnabled(bool on);
    bool BackgroundEnabled() const { return m_backgroundEnabled; }
    void SetBackgroundEnabled(bool on);
    QString ForegroundText() const { return m_foregroundText; }
    void SetForegroundText(const QString &text);
    QString BackgroundText() const { return m_backgroundText; }
    void SetBackgroundText(const QString &text);
    bool ClickEnablesColor() const { return m_clickEnablesColor; }
    void SetClickEnablesColor(bool on) { m_clickEnablesColor = on; }
    int Selection() const { return m_selection; }
    void SetSelection(int index);
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool on);

    // The cell showing the colour, -1 when none does.
    int ColorToIndex(const QColor &colour) const;
    int ColorToIndex(TColor colour) const { return ColorToIndex(TColorToQColor(colour)); }
    QColor ForegroundColor() const { return GridCellColour(m_foregroundIndex); }
    QColor BackgroundColor() const { return GridCellColour(m_backgroundIndex); }
    QSize CellSize() const;
    QRect CellRect(int cell) const;
    // The label texts drawn in the cell (foreground's first).
    QStringList CellLabels(int cell) const;

    TNotifyEvent OnChange;
    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void Fit();
    void Choose(bool foreground, int cell, bool enableFirst);

    TGridOrdering m_ordering = go4x4;
    int m_columns = 4, m_rows = 4, m_cellWidth = 25, m_cellHeight = 25;
    int m_foregroundIndex = 0, m_backgroundIndex = 0, m_selection = 0;
    bool m_foregroundEnabled = true, m_backgroundEnabled = true, m_clickEnablesColor = false, m_ctl3D = true;
    QString m_foregroundText = QStringLiteral("FG"), m_backgroundText = QStringLiteral("BG");
    Qt::MouseButton m_button = Qt::NoButton;
    bool m_buttonDown = false;
    bool m_fitting = false;
};
