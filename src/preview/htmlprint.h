#pragma once
// Printing a document of the HTML engine: it is laid out at the printable width and painted page by
// page. Each page ends above the first line that does not fit on it whole (or at an explicit page
// break), and the next page starts with that line, so no line is ever cut in two.

#include "preview/htmlcontainer.h"

#include <QList>

class QPagedPaintDevice;
class TSectionList;

// Measures like TQtContainer (96 dots per inch) and draws on a painter whose transform scales those
// pixels to a device of another resolution: fonts are given the point size that keeps their layout
// size there. Text lying wholly outside the painter's clip is not sent to the device at all, so a
// page holds only the lines that belong on it.
class TPrintContainer : public TQtContainer {
public:
    explicit TPrintContainer(int deviceDpi = 96);
    void DrawText(const QFont &font, const QColor &colour, int x, int baseline, QStringView text) override;

private:
    int m_dpi;
};

// Where the pages of a laid-out document start (document y, first page at 0) for pages of pageHeight
// layout pixels. The page breaks are those of printing; nothing is drawn. The document must have been
// laid out at the page's width.
QList<int> HtmlPageTops(TSectionList &document, THtmlContainer &canvas, int width, int pageHeight);

// Lays the document out at the device's printable width and paints it onto the device's pages (a
// QPdfWriter or a printer), one page after the other. Returns the number of pages. The document stays
// laid out at the printed width: the viewer lays it out again for the screen.
int PrintHtmlDocument(TSectionList &document, QPagedPaintDevice &device);
