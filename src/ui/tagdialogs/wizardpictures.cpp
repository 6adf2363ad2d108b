/*
 * Paints the wizards' pictures in code, so they fit different sizes, palettes and colour depths.
 * The side picture is drawn by `Draw`, which the paint event calls with the widget's area and a
 * flag for displays with few colours. Table layouts take two steps: a layout name becomes a list
 * of cells in fractions of the whole, and `CellsPicture` scales any such list to pixels. The
 * border preview stores its colours and width, and each setter asks for a repaint that draws from
 * them.
 */
#include "ui/tagdialogs/wizardpictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

// ----- the side picture --------------------------------------------------------------------------

TWizardPicture::TWizardPicture(QWidget *parent, TWizardSubject subject) : QWidget(parent), m_subject(subject)
{
    setObjectName(u"imgWizard"_s);
    setFixedWidth(96);
    // Only the width is fixed; the height may grow with the wizard, which is why `Draw` places the
    // sheet by fractions of the height.
    setMinimumHeight(160);
}

void TWizardPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Draw(p, rect(), ColourDepth() <= 8);
}

void TWizardPicture::Draw(QPainter &p, const QRectF &area, bool fewColours) const
{
    p.save();
    // Smoothing mixes colours along the edges, which would bring in shades outside the standard
    // sixteen, so the flat version goes without it.
    p.setRenderHint(QPainter::Antialiasing, !fewColours);
    // In the flat version every colour below is one of the sixteen standard ones.
    const auto colour = [fewColours](QColor shaded, QColor flat) { return fewColours ? flat : shaded; };
    if (fewColours) {
        p.fillRect(area, QColor(0, 0, 0x80));
    } else {
        QLinearGradient band(area.topLeft(), area.bottomLeft());
        band.setColorAt(0, QColor(0x1f, 0x3c, 0x88));
        band.setColorAt(1, QColor(0x5b, 0x8d, 0xd6));
        p.fillRect(area, band);
    }

    // A sheet with the wizard's subject on it.
    const QRectF sheet(area.left() + 14, area.top() + area.height() * 0.28, area.width() - 28, area.height() * 0.42);
    p.setPen(QPen(colour(QColor(0x20, 0x20, 0x20), Qt::black), 1));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    // In an area of 96 by 200 the sheet is 68 by 84 with its top at 56, and this inner area is 52
    // by 64.
    const QRectF grid = sheet.adjusted(8, 10, -8, -10);
    switch (m_subject) {
    case TWizardSubject::Table:
        p.setBrush(colour(QColor(0xe8, 0xee, 0xf8), QColor(0xc0, 0xc0, 0xc0)));
        // Three columns by four rows, outlined by the pen set for the sheet. An inner area of 52
        // by 64 gives cells about 17 by 16.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRect(QRectF(grid.left() + c * grid.width() / 3, grid.top() + r * grid.height() / 4,
                                  grid.width() / 3, grid.height() / 4));
        break;
    case TWizardSubject::Image: {
        // A framed landscape: sky, a sun and two hills.
        p.setBrush(colour(QColor(0xbf, 0xdd, 0xf7), QColor(0, 0xff, 0xff)));
        p.drawRect(grid);
        // The clip and the missing outline apply to the landscape only. Without the matching
        // restore, the wand below would be cut off at the picture's frame.
        p.save();
        p.setClipRect(grid);
        p.setPen(Qt::NoPen);
        p.setBrush(colour(QColor(0xff, 0xc8, 0x30), QColor(0xff, 0xff, 0)));
        // Both radii come from the width, so the sun stays round whatever the height.
        p.drawEllipse(QPointF(grid.right() - grid.width() * 0.28, grid.top() + grid.height() * 0.28),
                      grid.width() * 0.13, grid.width() * 0.13);
        QPainterPath hills;
        // The outline starts at the lower left, follows the ridge to the right and ends at the
        // lower right; closing it draws the base.
        hills.moveTo(grid.bottomLeft());
        hills.lineTo(grid.left(), grid.bottom() - grid.height() * 0.25);
        hills.lineTo(grid.left() + grid.width() * 0.35, grid.top() + grid.height() * 0.4);
        hills.lineTo(grid.left() + grid.width() * 0.6, grid.bottom() - grid.height() * 0.3);
        hills.lineTo(grid.left() + grid.width() * 0.78, grid.bottom() - grid.height() * 0.45);
        hills.lineTo(grid.right(), grid.bottom() - grid.height() * 0.2);
        hills.lineTo(grid.bottomRight());
        hills.closeSubpath();
        p.setBrush(colour(QColor(0x3c, 0x8c, 0x48), QColor(0, 0x80, 0)));
        p.drawPath(hills);
        p.restore();
        break;
    }
    case TWizardSubject::Frames:
        // A page of frames: a banner over a narrow column beside the main frame.
        p.setBrush(colour(QColor(0xe8, 0xee, 0xf8), QColor(0xc0, 0xc0, 0xc0)));
        // The three frames fill the area exactly: heights 0.25 and 0.75, widths 0.3 and 0.7.
        p.drawRect(QRectF(grid.left(), grid.top(), grid.width(), grid.height() * 0.25));
        p.drawRect(QRectF(grid.left(), grid.top() + grid.height() * 0.25, grid.width() * 0.3, grid.height() * 0.75));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(grid.left() + grid.width() * 0.3, grid.top() + grid.height() * 0.25, grid.width() * 0.7,
                          grid.height() * 0.75));
        break;
    }

    // The wand, from the lower left across the sheet, and its sparks.
    const QPointF tip(sheet.right() - 6, sheet.top() - 14);
    const QPointF handle(area.left() + 10, sheet.bottom() + 30);
    p.setPen(QPen(colour(QColor(0x10, 0x10, 0x10), Qt::black), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(handle, tip);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    // Covers the last 12 percent of the black line with white, starting from the tip.
    p.drawLine(tip + (handle - tip) * 0.12, tip);
    p.setPen(Qt::NoPen);
    p.setBrush(colour(QColor(0xff, 0xe0, 0x40), QColor(0xff, 0xff, 0)));
    for (const QPointF &at : {tip + QPointF(-10, -10), tip + QPointF(8, -16), tip + QPointF(12, 4)}) {
        QPainterPath star;
        for (int i = 0; i < 8; ++i) {
            // Eight corners, 45 degrees apart, alternate between radius 6 and 2, which makes a
            // star with four points. Corner 0 points straight up because the cosine is subtracted
            // from y.
            const double radius = i % 2 ? 2.0 : 6.0;
            const double angle = i * M_PI / 4;
            const QPointF corner(at.x() + radius * std::sin(angle), at.y() - radius * std::cos(angle));
            if (i == 0)
                star.moveTo(corner);
            else
                star.lineTo(corner);
        }
        star.closeSubpath();
        p.drawPath(star);
    }
    p.restore();
}

// ----- the layouts -------------------------------------------------------------------------------

QList<QRectF> TableLayoutCells(const QString &layout)
{
    // Cells are fractions of the whole, from 0 to 1. Their order counts, because `CellsPicture`
    // highlights the first one. Names are compared exactly, and an unknown one gives an empty
    // list.
    QList<QRectF> cells;
    // Lays cells side by side from the left edge: widths 0.2 and 0.8 give cells starting at 0 and
    // 0.2. The widths should add up to 1 to fill the row.
    auto row = [&cells](double top, double height, const QList<double> &widths) {
        double left = 0;
        for (double w : widths) {
            cells << QRectF(left, top, w, height);
            left += w;
        }
    };
    if (layout == u"Classic"_s) {
        row(0, 0.5, {0.5, 0.5});
        row(0.5, 0.5, {0.5, 0.5});
    } else if (layout == u"ToolBar"_s) {
        row(0, 0.2, {0.2, 0.8});
        cells << QRectF(0.2, 0.2, 0.8, 0.8); // the spanning cell beside the buttons
        // The buttons start at 0.2, 0.4, 0.6 and 0.8, so the last one ends at the bottom edge.
        for (int b = 0; b < 4; ++b)
            cells << QRectF(0, 0.2 + b * 0.2, 0.2, 0.2);
    } else if (layout == u"Calendar"_s) {
        row(0, 0.2, {1.0});
        row(0.2, 0.15, {0.25, 0.25, 0.25, 0.25});
        // Four rows of 0.1625 take 0.65, which with the 0.2 and 0.15 above makes 1. Twelve equal
        // columns put three under each of the four headings.
        for (int r = 0; r < 4; ++r)
            row(0.35 + r * 0.1625, 0.1625, QList<double>(12, 1.0 / 12));
    } else if (layout == u"Presentation"_s) {
        // Listed singly because the right cell spans the full height beside two cells of different
        // heights.
        cells << QRectF(0, 0, 0.3, 0.2) << QRectF(0.3, 0, 0.7, 1.0) << QRectF(0, 0.2, 0.3, 0.8);
    } else if (layout == u"Header/Footer"_s) {
        row(0, 0.2, {1.0});
        row(0.2, 0.6, {1.0});
        row(0.8, 0.2, {1.0});
    } else if (layout == u"Margin"_s) {
        // The shares are 0.1875 and 0.8125, which add up to 1.
        row(0, 1.0, {120.0 / 640, 520.0 / 640});
    }
    return cells;
}

QPixmap TableLayoutPicture(const QString &layout, const QSize &size, const QPalette &palette)
{
    return CellsPicture(TableLayoutCells(layout), size, palette);
}

QPixmap CellsPicture(const QList<QRectF> &cells, const QSize &size, const QPalette &palette)
{
    // A null pixmap comes back for an unknown layout or an empty size, so there is nothing to
    // paint on.
    if (cells.isEmpty() || size.isEmpty())
        return {};
    QPixmap picture(size);
    picture.fill(palette.color(QPalette::Base));
    QPainter p(&picture);
    // One pixel is kept free on each side so that the outlines of the outer cells are not cut off.
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    p.setPen(QPen(palette.color(QPalette::Text), 1));
    const QColor filled = palette.color(QPalette::Highlight).lighter(160);
    for (int i = 0; i < cells.size(); ++i) {
        const QRectF &c = cells[i];
        // For a picture of 82 by 62 the area is 80 by 60 from (1, 1), so the lower right cell of
        // "Classic" becomes 40 by 30 at (41, 31).
        const QRectF box(area.left() + c.left() * area.width(), area.top() + c.top() * area.height(),
                         c.width() * area.width(), c.height() * area.height());
        p.setBrush(i == 0 ? filled : palette.color(QPalette::Base));
        p.drawRect(box);
    }
    return picture;
}

// ----- the border preview ------------------------------------------------------------------------

TTableBorderPreview::TTableBorderPreview(QWidget *parent) : QFrame(parent)
{
    setObjectName(u"panbackground"_s);
    setFixedSize(120, 60);
    // Palette colours serve until `SetColours` is called.
    Cell = palette().color(QPalette::Button);
    Light = palette().color(QPalette::Light);
    Dark = palette().color(QPalette::Dark);
}

void TTableBorderPreview::SetColours(const QColor &cell, const QColor &light, const QColor &dark)
{
    Cell = cell;
    Light = light;
    Dark = dark;
    update();
}

void TTableBorderPreview::SetBorder(int pixels)
{
    // Negative widths become 0. Large ones are kept as given and limited only when painting.
    Border = std::max(0, pixels);
    update();
}

namespace {

// A bevel `width` pixels wide inside the box: `topLeft` on the top and left sides, `bottomRight` on
// the others.
void bevel(QPainter &p, const QRect &box, int width, const QColor &topLeft, const QColor &bottomRight)
{
    for (int i = 0; i < width; ++i) {
        // Each pass draws one pixel further in; a width of 0 draws nothing.
        const QRect r = box.adjusted(i, i, -i, -i);
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, so this colour wins at the lower left and upper right corners, where the
        // lines meet.
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
}

} // namespace

void TTableBorderPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect table = rect();
    p.fillRect(table, Cell);
    // More than 6 pixels would leave too little room for the cells in this small preview, so wider
    // borders look alike.
    const int border = std::min(Border, 6);
    bevel(p, table, border, Light, Dark);
    // Two rows of two cells inside, two pixels apart, each sunk by one pixel.
    const QRect inside = table.adjusted(border + 2, border + 2, -border - 2, -border - 2);
    // With a border of 1 the inside is 114 by 54, which gives cells of 56 by 26 with the gap of 2
    // between them.
    const int w = (inside.width() - 2) / 2, h = (inside.height() - 2) / 2;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            const QRect cell(inside.left() + c * (w + 2), inside.top() + r * (h + 2), w, h);
            // Tests the stored width: at 0 the cells get no edge either, and the preview is one
            // plain area. The colours are swapped against the outer bevel.
            if (Border > 0)
                bevel(p, cell, 1, Dark, Light);
        }
}

} // namespace kv::tagdialogs
