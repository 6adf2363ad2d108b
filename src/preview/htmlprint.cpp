#include "preview/htmlprint.h"

#include "preview/htmldocument.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

TPrintContainer::TPrintContainer(int deviceDpi) : m_dpi(deviceDpi > 0 ? deviceDpi : 96) {}

void TPrintContainer::DrawText(const QFont &font, const QColor &colour, int x, int baseline, QStringView text)
{
    QPainter *painter = Painter();
    if (!painter || text.isEmpty())
        return;
    if (painter->hasClipping()) {
        const THtmlFontMetrics m = MeasureFont(font);
        const QRectF clip = painter->clipBoundingRect();
        const int top = baseline - (m.Height - m.Descent), bottom = baseline + m.Descent;
        if (bottom <= clip.top() || top >= clip.bottom())
            return;
    }
    // The painter scales layout pixels by dpi / 96, and it turns points into pixels at the device's
    // dpi: a point size times 96 / dpi comes out at the size the text was measured at.
    // (A font given in pixels is scaled by the painter alone.)
    QFont scaled(font);
    if (font.pixelSize() <= 0)
        scaled.setPointSizeF(font.pointSizeF() * 96.0 / m_dpi);
    painter->save();
    painter->setFont(scaled);
    painter->setPen(colour);
    painter->drawText(QPoint(x, baseline), text.toString());
    painter->restore();
}

namespace {

int documentHeight(const TSectionList &document)
{
    int height = 0;
    for (const auto &section : document.Sections)
        height += section->SectionHeight;
    return std::max(height, document.Indents.ImageBottom());
}

// Paints the page whose top is at document y top and answers how much of the document it took.
int paintPage(TSectionList &document, THtmlContainer &canvas, int top, int width, int pageHeight)
{
    document.SetScrollOffset(top);
    const QRect clip(0, 0, width, pageHeight);
    document.Paint(canvas, clip, 0, 0, width);
    if (document.PageBottom > 0)
        return document.PageBottom;
    // The page's first line is taller than the page (its room above included): it is printed cut at
    // the page's end rather than left out, and the next page goes on below the page.
    const bool printing = document.Printing;
    const int selB = document.SelB, selE = document.SelE;
    document.Printing = false;
    document.SelB = document.SelE = 0;
    document.Paint(canvas, clip, 0, 0, width);
    document.Printing = printing;
    document.SelB = selB;
    document.SelE = selE;
    return pageHeight;
}

} // namespace

QList<int> HtmlPageTops(TSectionList &document, THtmlContainer &canvas, int width, int pageHeight)
{
    QList<int> tops{0};
    if (pageHeight <= 0)
        return tops;
    QPainter *painter = canvas.Painter();
    canvas.SetPainter(nullptr);
    const bool printing = document.Printing;
    const int scroll = document.ScrollOffset;
    document.Printing = true;
    const int height = documentHeight(document);
    int top = 0;
    for (;;) {
        top += paintPage(document, canvas, top, width, pageHeight);
        if (top >= height)
            break;
        tops.append(top);
    }
    document.Printing = printing;
    document.SetScrollOffset(scroll);
    canvas.SetPainter(painter);
    return tops;
}

int PrintHtmlDocument(TSectionList &document, QPagedPaintDevice &device)
{
    const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 96;
    const int width = MulDiv(device.width(), 96, dpi), pageHeight = MulDiv(device.height(), 96, dpi);
    TPrintContainer canvas(dpi);
    int curs = 0, needed = 0;
    document.Arrange(canvas, 0, curs, needed, width);
    const QList<int> tops = HtmlPageTops(document, canvas, width, pageHeight);

    QPainter painter(&device);
    painter.scale(dpi / 96.0, dpi / 96.0);
    canvas.SetPainter(&painter);
    const bool printing = document.Printing;
    const int scroll = document.ScrollOffset;
    document.Printing = true;
    for (qsizetype page = 0; page < tops.size(); ++page) {
        if (page > 0)
            device.newPage();
        painter.save();
        // The page shows only its own band: what lies below the page's end belongs to the next page.
        const int end = page + 1 < tops.size() ? tops[page + 1] : tops[page] + pageHeight;
        painter.setClipRect(QRect(0, 0, std::max(width, needed), std::min(pageHeight, end - tops[page])));
        paintPage(document, canvas, tops[page], width, pageHeight);
        painter.restore();
    }
    canvas.SetPainter(nullptr);
    painter.end();
    document.Printing = printing;
    document.SetScrollOffset(scroll);
    return int(tops.size());
}
