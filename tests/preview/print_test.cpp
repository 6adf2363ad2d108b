// Printing to PDF: the pages never cut a line in two. pdftotext (poppler-utils) reads every page back.

#include "common/testsupport.h"
#include "preview/htmldocument.h"
#include "preview/htmlparser.h"
#include "preview/htmlprint.h"
#include "preview/htmltables.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

bool FontsPinned()
{
    for (const QString &family : {u"Liberation Serif"_s, u"Liberation Mono"_s})
        if (QFontInfo(QFont(family)).family() != family)
            return false;
    return true;
}

// The document printed to an A6 PDF at 300 dpi (not the 96 of layout: the painter scales), with
// what the page test needs: the pages printed, the writer's resolution and the page's size in
// layout pixels.
struct PrintedPdf {
    int pages = 0, dpi = 0, pageHeight = 0, width = 0;
};

PrintedPdf PrintToPdf(TSectionList &doc, const QString &pdf)
{
    PrintedPdf printed;
    QPdfWriter writer(pdf);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    printed.pages = PrintHtmlDocument(doc, writer);
    printed.dpi = writer.logicalDpiY();
    printed.pageHeight = MulDiv(writer.height(), 96, printed.dpi);
    printed.width = MulDiv(writer.width(), 96, printed.dpi);
    return printed;
}

// Paragraphs of numbered words (every laid-out line is unique), a list, preformatted lines and an
// explicit page break before the second chapter.
QByteArray FivePagePage()
{
    QString html = u"<html><body><h2>Chapter one</h2>\n"_s;
    int paragraph = 0;
    const auto words = [&](int count) {
        QString text;
        ++paragraph;
        for (int w = 1; w <= count; ++w)
            text += u"p%1w%2 "_s.arg(paragraph).arg(w);
        return text;
    };
    for (int i = 0; i < 5; ++i)
        html += u"<p>"_s + words(30 + 6 * i) + u"\n"_s;
    html += u"<ul>"_s;
    for (int i = 0; i < 4; ++i)
        html += u"<li>"_s + words(12) + u"\n"_s;
    html += u"</ul><pre>\n"_s;
    for (int i = 1; i <= 6; ++i)
        html += u"pre line %1   keeps   its   spaces\n"_s.arg(i);
    html += u"</pre><page><h2>Chapter two</h2>\n"_s;
    for (int i = 0; i < 4; ++i)
        html += u"<p>"_s + words(35 + 5 * i) + u"\n"_s;
    html += u"</body></html>\n"_s;
    return html.toUtf8();
}

struct PrintedLine {
    QString text;
    int top = 0;
    int bottom = 0;
};

// The laid-out lines that carry text, in document order, with whitespace simplified.
QList<PrintedLine> TextLines(const TSectionList &doc)
{
    QList<PrintedLine> out;
    for (const auto &s : doc.Sections) {
        const auto *section = dynamic_cast<const TSection *>(s.get());
        if (!section)
            continue;
        int y = section->YValue;
        for (const LineRec &l : section->Lines) {
            QString text = section->Buff.mid(l.Start, l.Ln);
            text.remove(ImagePlaceholder).remove(ControlPlaceholder);
            text = text.simplified();
            const int height = l.SpaceBefore + l.LineHt + l.SpaceAfter;
            if (!text.isEmpty())
                out.append({text, y, y + height});
            y += height;
        }
    }
    return out;
}

// A table of two columns whose cells' lines do not line up: text of two sizes side by side, a first row
// far taller than a page and then rows that each fit on a page. Every word is unique.
QByteArray TwoColumnPage()
{
    QString html = u"<html><body><p>Opening.\n<table border=1 width=100%>\n"_s;
    int cell = 0;
    const auto words = [&](int count) {
        QString text;
        ++cell;
        for (int w = 1; w <= count; ++w)
            text += u"c%1w%2 "_s.arg(cell).arg(w);
        return text;
    };
    html += u"<tr><td valign=top>"_s + words(160) + u"<td valign=top><font size=5>"_s + words(90) + u"</font>\n"_s;
    for (int r = 0; r < 12; ++r)
        html += u"<tr><td valign=top>"_s + words(14 + r) + u"<td valign=top><font size=6>"_s + words(5 + r % 3)
              + u"</font>\n"_s;
    html += u"</table><p>Closing.\n</body></html>\n"_s;
    return html.toUtf8();
}

// Every laid-out text line of a cell and of the tables in it, with its text box in document y.
void CollectLines(const TCell &cell, QList<PrintedLine> &out)
{
    for (int i = 0; i < cell.Count(); ++i) {
        const TSectionBase *s = cell.Section(i);
        if (const auto *table = dynamic_cast<const ThtmlTable *>(s)) {
            for (const auto &row : table->Rows)
                for (const auto &c : row)
                    CollectLines(c->Cell, out);
            continue;
        }
        const auto *section = dynamic_cast<const TSection *>(s);
        if (!section)
            continue;
        int y = section->YValue;
        for (const LineRec &l : section->Lines) {
            QString text = section->Buff.mid(l.Start, l.Ln);
            text.remove(ImagePlaceholder).remove(ControlPlaceholder);
            text = text.simplified();
            if (!text.isEmpty())
                out.append({text, y + l.SpaceBefore, y + l.SpaceBefore + l.LineHt});
            y += l.SpaceBefore + l.LineHt + l.SpaceAfter;
        }
    }
}

QStringList PageText(const QString &pdf, int page)
{
    const QByteArray text = kvtest::runProgram(
        u"pdftotext"_s, {u"-layout"_s, u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), pdf, u"-"_s});
    QStringList lines;
    for (const QString &line : QString::fromUtf8(text).split(QRegularExpression(u"[\n\f]"_s))) {
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            lines << simple;
    }
    return lines;
}

TEST(PrintHtml, FivePagesWithoutCutLines)
{
    KVTEST_REQUIRE(FontsPinned(), "the Liberation fonts are missing: install the Debian package fonts-liberation2");
    KVTEST_REQUIRE_PROGRAM(u"pdftotext"_s, "poppler-utils");

    TSectionList doc;
    doc.SetDefaults(u"Liberation Serif"_s, u"Liberation Mono"_s, Qt::white, Qt::blue, Qt::black, 12);
    TAnchorNameList anchors;
    THtmlParser parser;
    parser.ReadHTMLBuffer(doc, anchors, FivePagePage());

    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"printed.pdf"_s);
    const auto [pages, dpi, pageHeight, width] = PrintToPdf(doc, pdf);
    ASSERT_EQ(pages, 5);
    const QByteArray info = kvtest::runProgram(u"pdfinfo"_s, {pdf});
    EXPECT_TRUE(QString::fromUtf8(info).contains(QRegularExpression(u"Pages: +5\n"_s))) << info.toStdString();

    // The page breaks of printing, from the layout the printer made.
    TPrintContainer canvas(dpi);
    const QList<int> tops = HtmlPageTops(doc, canvas, width, pageHeight);
    ASSERT_EQ(tops.size(), pages);

    const QList<PrintedLine> lines = TextLines(doc);
    ASSERT_GT(lines.size(), 60);
    qsizetype next = 0;
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const QStringList printed = PageText(pdf, page);
        ASSERT_FALSE(printed.isEmpty());
        const int top = tops[page - 1];
        const int end = page < pages ? tops[page] : top + pageHeight;
        EXPECT_LE(end - top, pageHeight);
        // The page holds, whole and in order, exactly the lines that lie wholly inside its band.
        for (const QString &text : printed) {
            ASSERT_LT(next, lines.size()) << "more lines printed than laid out: " << text;
            EXPECT_EQ(text, lines[next].text);
            EXPECT_GE(lines[next].top, top) << text;
            EXPECT_LE(lines[next].bottom, end) << text;
            ++next;
        }
        // The next line would not have fitted on this page.
        if (page < pages && next < lines.size() && lines[next].text != u"Chapter two"_s) {
            EXPECT_GT(lines[next].bottom, top + pageHeight) << lines[next].text;
        }
    }
    EXPECT_EQ(next, lines.size()) << "lines laid out but never printed";

    // The explicit page break starts the second chapter on a page of its own.
    bool chapterTwoStartsAPage = false;
    for (int page = 1; page <= pages; ++page)
        chapterTwoStartsAPage = chapterTwoStartsAPage || PageText(pdf, page).value(0) == u"Chapter two"_s;
    EXPECT_TRUE(chapterTwoStartsAPage);
}

TEST(PrintHtml, PageTopsFollowLineBoundaries)
{
    // With the fixed container every line of a paragraph is 21 pixels: pages of 100 pixels take four
    // lines (84 pixels) and the fifth starts the next page; an empty document still has one page.
    TFixedContainer canvas;
    TSectionList doc(&canvas);
    EXPECT_EQ(HtmlPageTops(doc, canvas, 200, 100), QList<int>{0});

    doc.AddSection(std::make_unique<TSection>(&doc, 0, TSection::Left, nullptr, doc.DefaultFont()));
    auto &s = static_cast<TSection &>(*doc.Sections.back());
    for (int i = 0; i < 10; ++i)
        s.AppendText(u"line%1 "_s.arg(i, 2, 10, QChar(u'0')));
    int curs = 0, needed = 0;
    doc.Arrange(canvas, 0, curs, needed, 9 * 7); // one word of seven characters per line
    ASSERT_EQ(s.Lines.size(), 10u);
    EXPECT_EQ(HtmlPageTops(doc, canvas, 63, 100), (QList<int>{0, 84, 168}));
    // A page shorter than one line still moves on (the line is printed cut rather than lost).
    EXPECT_EQ(HtmlPageTops(doc, canvas, 63, 15).size(), 14);
}

// A page that ends early, above an image that does not fit, must not shift the following page tops
// off the line boundaries: every page top lies between lines, whatever ended the page before.
TEST(PrintHtml, PageTopsAfterAnEarlyEndStayOnLines)
{
    TFixedContainer canvas;
    QTemporaryDir dir;
    const QString picture = dir.filePath(u"tall.png"_s);
    QImage tall(40, 570, QImage::Format_RGB32);
    tall.fill(Qt::gray);
    ASSERT_TRUE(tall.save(picture));
    for (const int opening : {60, 120, 180, 240}) {
        SCOPED_TRACE("opening words " + std::to_string(opening));
        TSectionList doc(&canvas);
        TAnchorNameList anchors;
        THtmlParser parser;
        QString html = u"<p>"_s;
        for (int w = 1; w <= opening; ++w)
            html += u"o%1 "_s.arg(w);
        html += u"<p><img src=\"%1\">"_s.arg(picture);
        for (int p = 1; p <= 8; ++p) {
            html += u"<p>"_s;
            for (int w = 1; w <= 80; ++w)
                html += u"p%1w%2 "_s.arg(p).arg(w);
        }
        parser.ReadHTMLBuffer(doc, anchors, html.toUtf8());
        int curs = 0, needed = 0;
        doc.Arrange(canvas, 0, curs, needed, 300);
        const QList<int> tops = HtmlPageTops(doc, canvas, 300, 1009);
        ASSERT_GT(tops.size(), 2);
        QList<PrintedLine> lines;
        CollectLines(doc, lines);
        ASSERT_GT(lines.size(), 40);
        for (qsizetype i = 1; i < tops.size(); ++i) {
            EXPECT_LE(tops[i] - tops[i - 1], 1009);
            for (const PrintedLine &line : lines)
                EXPECT_FALSE(line.top < tops[i] && tops[i] < line.bottom)
                    << "page top " << tops[i] << " cuts " << line.text.toStdString();
        }
    }
}

} // namespace

TEST(PrintHtml, TableLinesThatDoNotLineUpAreNeverCut)
{
    KVTEST_REQUIRE(FontsPinned(), "the Liberation fonts are missing: install the Debian package fonts-liberation2");
    KVTEST_REQUIRE_PROGRAM(u"pdftotext"_s, "poppler-utils");

    TSectionList doc;
    doc.SetDefaults(u"Liberation Serif"_s, u"Liberation Mono"_s, Qt::white, Qt::blue, Qt::black, 12);
    TAnchorNameList anchors;
    THtmlParser parser;
    parser.ReadHTMLBuffer(doc, anchors, TwoColumnPage());

    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"table.pdf"_s);
    const auto [pages, dpi, pageHeight, width] = PrintToPdf(doc, pdf);
    ASSERT_GT(pages, 3);
    TPrintContainer canvas(dpi);
    const QList<int> tops = HtmlPageTops(doc, canvas, width, pageHeight);
    ASSERT_EQ(tops.size(), pages);

    // No text line crosses a page top, and each lies on one page's band.
    QList<PrintedLine> lines;
    CollectLines(doc, lines);
    ASSERT_GT(lines.size(), 100);
    QHash<QString, int> pageOfWord;
    for (const PrintedLine &line : lines) {
        for (int t : tops)
            EXPECT_FALSE(line.top < t && t < line.bottom) << "page top " << t << " cuts " << line.text.toStdString();
        const int page = int(std::upper_bound(tops.begin(), tops.end(), line.top) - tops.begin());
        for (const QString &word : line.text.split(u' '))
            pageOfWord.insert(word, page);
    }

    // The PDF holds every word once, on the page its line belongs to: a cut line would show on two pages.
    QHash<QString, int> printedOn;
    for (int page = 1; page <= pages; ++page)
        for (const QString &line : PageText(pdf, page))
            for (const QString &word : line.split(u' ')) {
                if (!pageOfWord.contains(word))
                    continue;
                EXPECT_FALSE(printedOn.contains(word)) << word.toStdString() << " on pages " << printedOn.value(word)
                                                       << " and " << page;
                printedOn.insert(word, page);
                EXPECT_EQ(page, pageOfWord.value(word)) << word.toStdString();
            }
    EXPECT_EQ(printedOn.size(), pageOfWord.size());
}

namespace {

// A picture of one colour for each of the pictures of a page: the 24 colours whose channels are
// 0, 128 or 255 and not all equal (text prints black and grey, the page white).
QList<QColor> PictureColours()
{
    QList<QColor> colours;
    for (int r : {0, 128, 255})
        for (int g : {0, 128, 255})
            for (int b : {0, 128, 255})
                if (!(r == g && g == b))
                    colours.append(QColor(r, g, b));
    return colours;
}

// Paragraphs of numbered words with pictures far taller than their text among them: at the bottom
// of the line (the default), at its top and middle, and floating at the left and right, one every
// few lines. Every word is unique; picture i is colour i.
QByteArray PicturePage(const QString &folder, const QList<QColor> &colours)
{
    static const char *const aligns[] = {"", " align=top", " align=middle", " align=left", " align=right"};
    QString html = u"<html><body>\n"_s;
    int picture = 0;
    for (int p = 1; picture < colours.size(); ++p) {
        html += u"<p>"_s;
        const int words = 25 + 7 * (p % 5);
        for (int w = 1; w <= words; ++w) {
            html += u"q%1w%2 "_s.arg(p).arg(w);
            if (w % 12 == 6 && picture < colours.size()) {
                const int height = 60 + (picture * 53) % 260, width = 24 + (picture * 17) % 40;
                const QString file = folder + u"/pic%1.png"_s.arg(picture);
                QImage image(width, height, QImage::Format_RGB32);
                image.fill(colours[picture]);
                image.save(file);
                html += u"<img src=\"%1\" width=%2 height=%3%4> "_s.arg(file).arg(width).arg(height).arg(
                    QString::fromLatin1(aligns[picture % 5]));
                ++picture;
            }
        }
        html += u"\n"_s;
    }
    html += u"</body></html>\n"_s;
    return html.toUtf8();
}

// Where each page shows each colour: the box of its pixels, by page (1-based), for the pages
// rendered at 96 dots per inch (one layout pixel to one pixel).
std::map<int, std::map<int, QRect>> ColourBoxes(const QString &pdf, int pages, const QList<QColor> &colours)
{
    std::map<int, std::map<int, QRect>> boxes;
    const QString prefix = QFileInfo(pdf).absolutePath() + u"/page"_s;
    for (int page = 1; page <= pages; ++page) {
        int rc = -1;
        kvtest::runProgram(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-png"_s, u"-singlefile"_s, u"-f"_s, QString::number(page),
                                          u"-l"_s, QString::number(page), pdf, prefix}, &rc);
        EXPECT_EQ(rc, 0);
        const QImage image = QImage(prefix + u".png"_s).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                for (qsizetype c = 0; c < colours.size(); ++c)
                    if (std::abs(pixel.red() - colours[c].red()) < 16 && std::abs(pixel.green() - colours[c].green()) < 16
                        && std::abs(pixel.blue() - colours[c].blue()) < 16) {
                        QRect &box = boxes[int(c)][page];
                        box = box.united(QRect(x, y, 1, 1));
                    }
            }
    }
    return boxes;
}

} // namespace

// Lines that hold a picture taller than their text are never cut by a page break, nor are the
// pictures: every line lies wholly on one page, every picture shows whole on exactly one page,
// and every word is printed once, on the page of its line.
TEST(PrintHtml, LinesWithPicturesTallerThanTheTextAreNeverCut)
{
    KVTEST_REQUIRE(FontsPinned(), "the Liberation fonts are missing: install the Debian package fonts-liberation2");
    KVTEST_REQUIRE_PROGRAM(u"pdftotext"_s, "poppler-utils");
    KVTEST_REQUIRE_PROGRAM(u"pdftoppm"_s, "poppler-utils");

    QTemporaryDir dir;
    const QList<QColor> colours = PictureColours();
    TSectionList doc;
    doc.SetDefaults(u"Liberation Serif"_s, u"Liberation Mono"_s, Qt::white, Qt::blue, Qt::black, 12);
    TAnchorNameList anchors;
    THtmlParser parser;
    parser.ReadHTMLBuffer(doc, anchors, PicturePage(dir.path(), colours));

    const QString pdf = dir.filePath(u"pictures.pdf"_s);
    const auto [pages, dpi, pageHeight, width] = PrintToPdf(doc, pdf);
    TPrintContainer canvas(dpi);
    const QList<int> tops = HtmlPageTops(doc, canvas, width, pageHeight);
    ASSERT_EQ(tops.size(), pages);
    ASSERT_GT(pages, 5);

    // Every laid-out line, its picture included, lies between two page tops.
    QList<PrintedLine> lines;
    std::map<int, QSize> pictureSizes;
    int linesWithPictures = 0;
    for (const auto &s : doc.Sections) {
        const auto *section = dynamic_cast<const TSection *>(s.get());
        if (!section)
            continue;
        int y = section->YValue;
        for (const LineRec &l : section->Lines) {
            const int height = l.SpaceBefore + l.LineHt + l.SpaceAfter;
            QString text = section->Buff.mid(l.Start, l.Ln);
            linesWithPictures += text.contains(ImagePlaceholder);
            text.remove(ImagePlaceholder).remove(ControlPlaceholder);
            lines.append({text.simplified(), y, y + height});
            y += height;
        }
        for (int p = 0; p < section->Buff.size(); ++p)
            if (const TImageObj *image = section->Buff.at(p) == ImagePlaceholder ? section->ImageAt(p) : nullptr)
                pictureSizes[QFileInfo(image->Source).baseName().mid(3).toInt()] = QSize(image->ObjWidth, image->ObjHeight);
    }
    ASSERT_GT(linesWithPictures, 10);
    ASSERT_EQ(pictureSizes.size(), size_t(colours.size()));
    for (qsizetype i = 1; i < tops.size(); ++i) {
        EXPECT_LE(tops[i] - tops[i - 1], pageHeight);
        for (const PrintedLine &line : lines)
            EXPECT_FALSE(line.top < tops[i] && tops[i] < line.bottom)
                << "page top " << tops[i] << " cuts the line " << line.top << "-" << line.bottom << " \""
                << line.text.toStdString() << "\"";
    }

    // Each picture is printed whole on one page.
    const auto boxes = ColourBoxes(pdf, pages, colours);
    for (qsizetype c = 0; c < colours.size(); ++c) {
        SCOPED_TRACE("picture " + std::to_string(c));
        ASSERT_TRUE(boxes.count(int(c))) << "never printed";
        const auto &onPages = boxes.at(int(c));
        EXPECT_EQ(onPages.size(), 1u) << "printed on " << onPages.size() << " pages";
        const QSize size = pictureSizes[int(c)];
        for (const auto &[page, box] : onPages) {
            EXPECT_NEAR(box.height(), size.height(), 2) << "page " << page;
            EXPECT_NEAR(box.width(), size.width(), 2) << "page " << page;
        }
    }

    // Every word once, on the page its line lies on.
    QHash<QString, int> pageOfWord;
    for (const PrintedLine &line : lines) {
        const int page = int(std::upper_bound(tops.begin(), tops.end(), line.top) - tops.begin());
        for (const QString &word : line.text.split(u' ', Qt::SkipEmptyParts))
            pageOfWord.insert(word, page);
    }
    QHash<QString, int> printedOn;
    for (int page = 1; page <= pages; ++page)
        for (const QString &printed : PageText(pdf, page))
            for (const QString &word : printed.split(u' ')) {
                if (!pageOfWord.contains(word))
                    continue;
                EXPECT_FALSE(printedOn.contains(word)) << word << " on pages " << printedOn.value(word) << " and " << page;
                printedOn.insert(word, page);
                EXPECT_EQ(page, pageOfWord.value(word)) << word;
            }
    EXPECT_EQ(printedOn.size(), pageOfWord.size()) << "words laid out but never printed";
}
