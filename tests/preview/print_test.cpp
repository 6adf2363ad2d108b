// Printing to PDF: the pages never cut a line in two. pdftotext (poppler-utils) reads every page back.

#include "common/testsupport.h"
#include "preview/htmldocument.h"
#include "preview/htmlparser.h"
#include "preview/htmlprint.h"
#include "preview/htmltables.h"

#include <QFontInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool FontsPinned()
{
    for (const QString &family : {u"Liberation Serif"_s, u"Liberation Mono"_s})
        if (QFontInfo(QFont(family)).family() != family)
            return false;
    return true;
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
    int pages = 0, dpi = 0, pageHeight = 0, width = 0;
    {
        QPdfWriter writer(pdf);
        writer.setResolution(300); // not the 96 of layout: the painter scales
        writer.setPageSize(QPageSize(QPageSize::A6));
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        pages = PrintHtmlDocument(doc, writer);
        dpi = writer.logicalDpiY();
        pageHeight = MulDiv(writer.height(), 96, dpi);
        width = MulDiv(writer.width(), 96, dpi);
    }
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
    int pages = 0, dpi = 0, pageHeight = 0, width = 0;
    {
        QPdfWriter writer(pdf);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A6));
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        pages = PrintHtmlDocument(doc, writer);
        dpi = writer.logicalDpiY();
        pageHeight = MulDiv(writer.height(), 96, dpi);
        width = MulDiv(writer.width(), 96, dpi);
    }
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
