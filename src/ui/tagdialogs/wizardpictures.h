#pragma once
// The wizards' pictures, drawn by the program: the side picture of the wizard pages, the small
// pictures of the Tables Wizard's six layouts and of the Frames Wizard's two arrangements, and the
// Tables Wizard's border preview (a small table in the chosen cell and border colours).

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>

namespace kv::tagdialogs {

// What the side picture's sheet shows: a table (the table, link and form wizards), a landscape
// (the image wizard) or a page split into frames (the frames wizard).
enum class TWizardSubject { Table, Image, Frames };

// The side picture: a sheet showing the wizard's subject and a wand over a band. On screens of 256
// colours or fewer the picture keeps to the sixteen standard colours with no shading; above, the
// band is shaded and the edges smoothed.
class TWizardPicture : public QWidget {
    Q_OBJECT
public:
    explicit TWizardPicture(QWidget *parent = nullptr, TWizardSubject subject = TWizardSubject::Table);
    QSize sizeHint() const override { return {96, 220}; }
    TWizardSubject Subject() const { return m_subject; }
    // Draws the picture into `area`: the flat version when `fewColours`, the shaded one otherwise.
    void Draw(QPainter &painter, const QRectF &area, bool fewColours) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Bits per pixel of the screen the picture is shown on.
    virtual int ColourDepth() const { return depth(); }

private:
    TWizardSubject m_subject;
};

// Cells in the unit square drawn as a small table in the palette's colours, the first one filled.
QPixmap CellsPicture(const QList<QRectF> &cells, const QSize &size, const QPalette &palette);

// The cells of a layout of the Tables Wizard ("Classic", "ToolBar", "Calendar", "Presentation",
// "Header/Footer", "Margin") in the unit square, as the layout's table places them; none for another
// name.
QList<QRectF> TableLayoutCells(const QString &layout);
// The layout's picture: its cells drawn in the palette's colours.
QPixmap TableLayoutPicture(const QString &layout, const QSize &size, const QPalette &palette);

// A small table of two rows of two cells: the outer border `Border` pixels wide (at most 6 drawn)
// raised in the light and dark colours, the cells sunk in the same colours and filled with the cell
// colour.
class TTableBorderPreview : public QFrame {
    Q_OBJECT
public:
    explicit TTableBorderPreview(QWidget *parent = nullptr);
    void SetColours(const QColor &cell, const QColor &light, const QColor &dark);
    void SetBorder(int pixels);

    QColor Cell, Light, Dark;
    int Border = 1;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kv::tagdialogs
