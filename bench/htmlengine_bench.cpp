// The HTML engine side by side with peers, on pages of 1, 5 and 25 MB made of the HTML files under
// /usr/share/doc: our parse against libxml2's HTML parser (htmlReadMemory), and our parse plus layout
// against litehtml (parse plus render at the same width). Time should grow linearly with the size.
// Two pages of their own kind beside litehtml too: a SELECT of 5,000 to 20,000 options (parse), and a
// 600-pixel repaint of a 1 MB paragraph scrolled to its middle (paint into an image).
//
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_htmlengine
//
// The preview's refresh too: from a keystroke in a 200 KB page to the refreshed preview painted (the
// text written to the preview file, the viewer loading it and keeping its place, the surface
// painted), and the same for a 2 MB page beside litehtml's parse and layout of that page.
//
// The peers are built in when libxml2-dev and liblitehtml-dev are installed.

#include "benchmain.h"
#include "ui/preview/browserpreview.h"
#include "preview/htmlcontainer.h"
#include "preview/htmldocument.h"
#include "preview/htmlparser.h"
#include "platform/programfolder.h"
#include "ui/preview/frameviewer.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QApplication>
#include <QTemporaryDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#if KORVEX_BENCH_PEERS
#include <libxml/HTMLparser.h>
#include <litehtml/litehtml.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kLayoutWidth = 800;

// One run before the timed ones: the first use of a page's worth of fresh memory costs page faults
// that later runs (and a long-lived viewer) do not pay.
template <class Run>
void WarmUp(Run run)
{
    run();
}

// A page of megabytes MB: a unit of 1 MB made of HTML files under /usr/share/doc (taken evenly from
// the whole sorted list, so that every kind of page there is in it), repeated. Each file loses its
// BODY and HTML end tags (a page ends at its BODY end tag). Repeating one unit keeps the content alike
// at every size, so the times show how the cost grows with the size alone.
const QByteArray &DocPage(int megabytes)
{
    constexpr qsizetype kUnit = 1 << 20;
    static std::map<int, QByteArray> pages;
    static QByteArray unit;
    if (unit.isEmpty()) {
        QStringList files;
        QDirIterator it(u"/usr/share/doc"_s, {u"*.html"_s, u"*.htm"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        std::sort(files.begin(), files.end());
        qint64 total = 0;
        for (const QString &name : std::as_const(files))
            total += QFileInfo(name).size();
        const qsizetype step = std::max<qsizetype>(1, qsizetype(total / kUnit));
        const QRegularExpression ends(u"</(body|html)\\s*>"_s, QRegularExpression::CaseInsensitiveOption);
        for (qsizetype pass = 0; pass < step && unit.size() < kUnit; ++pass)
            for (qsizetype i = pass; i < files.size() && unit.size() < kUnit; i += step) {
                QFile file(files[i]);
                if (file.open(QIODevice::ReadOnly) && file.size() < kUnit / 2)
                    unit += QString::fromUtf8(file.readAll()).remove(ends).toUtf8() + '\n';
            }
        while (unit.size() < kUnit)
            unit += "<p>No HTML files under /usr/share/doc: a paragraph stands in for them.\n";
        unit.truncate(kUnit);
        // A cut in the middle of a UTF-8 sequence would make the whole page read as Windows-1252.
        while (!unit.isEmpty() && (uchar(unit.back()) & 0xC0) == 0x80)
            unit.chop(1);
        if (!unit.isEmpty() && uchar(unit.back()) >= 0xC0)
            unit.chop(1);
    }
    QByteArray &page = pages[megabytes];
    if (page.isEmpty())
        page = unit.repeated(megabytes);
    return page;
}

void BM_OurParse(benchmark::State &state)
{
    const QByteArray &page = DocPage(int(state.range(0)));
    TQtContainer canvas;
    const auto parse = [&] {
        TSectionList doc(&canvas);
        TAnchorNameList anchors;
        THtmlParser parser;
        parser.ReadHTMLBuffer(doc, anchors, page);
        benchmark::DoNotOptimize(doc.Count());
    };
    WarmUp(parse);
    for (auto _ : state)
        parse();
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_OurParse)->Arg(1)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_OurParseAndLayout(benchmark::State &state)
{
    const QByteArray &page = DocPage(int(state.range(0)));
    TQtContainer canvas;
    const auto parseAndLayout = [&] {
        TSectionList doc(&canvas);
        TAnchorNameList anchors;
        THtmlParser parser;
        parser.ReadHTMLBuffer(doc, anchors, page);
        int curs = 0, needed = 0;
        benchmark::DoNotOptimize(doc.Arrange(canvas, 0, curs, needed, kLayoutWidth));
    };
    WarmUp(parseAndLayout);
    for (auto _ : state)
        parseAndLayout();
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_OurParseAndLayout)->Arg(1)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);

// A page built of DIVs and sectioning elements, as generated documentation is: about 1 MB a unit.
const QByteArray &DivPage(int megabytes)
{
    static std::map<int, QByteArray> pages;
    QByteArray &page = pages[megabytes];
    if (page.isEmpty()) {
        QByteArray unit = "<html><body><header><nav><div class=\"nav\"><a href=\"a.html\">Overview</a></div></nav></header><main>";
        for (int i = 0; unit.size() < (1 << 20); ++i)
            unit += "<section><div class=\"block\"><div class=\"member\"><code>method" + QByteArray::number(i)
                    + "(int value)</code></div><div class=\"doc\">Returns the value of entry " + QByteArray::number(i)
                    + " after the <b>change</b> is applied to it.</div></div></section>\n";
        unit += "</main><footer>end</footer>";
        page = unit.repeated(megabytes);
    }
    return page;
}

void BM_OurParseAndLayoutDivs(benchmark::State &state)
{
    const QByteArray &page = DivPage(int(state.range(0)));
    TQtContainer canvas;
    const auto parseAndLayout = [&] {
        TSectionList doc(&canvas);
        TAnchorNameList anchors;
        THtmlParser parser;
        parser.ReadHTMLBuffer(doc, anchors, page);
        int curs = 0, needed = 0;
        benchmark::DoNotOptimize(doc.Arrange(canvas, 0, curs, needed, kLayoutWidth));
    };
    WarmUp(parseAndLayout);
    for (auto _ : state)
        parseAndLayout();
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_OurParseAndLayoutDivs)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// A page parsed and laid out at the benches' width, as the viewer holds it.
struct TLaidOutPage {
    TQtContainer canvas;
    TSectionList doc{&canvas};
    TAnchorNameList anchors;
    int curs = 0, needed = 0, height = 0;
    explicit TLaidOutPage(const QByteArray &page)
    {
        THtmlParser parser;
        parser.ReadHTMLBuffer(doc, anchors, page);
        height = doc.Arrange(canvas, 0, curs, needed, kLayoutWidth);
    }
};

// Every step-th position of the page to its point and back: how many came back to themselves.
int RoundTrips(TLaidOutPage &page, int step)
{
    int hits = 0;
    for (int position = 0; position < page.curs; position += step) {
        int y = 0, x = 0, lineTop = 0, lineHeight = 0, caretX = 0;
        if (page.doc.PointOfPosition(page.canvas, position, y, x))
            hits += page.doc.PositionAt(page.canvas, x, y, lineTop, lineHeight, caretX) == position;
    }
    return hits;
}

// 200,000 line breaks: every position to its point and back.
void BM_OurPositionRoundTrip(benchmark::State &state)
{
    TLaidOutPage page("<p>x" + QByteArray("<br>").repeated(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(RoundTrips(page, 1));
    state.counters["positions"] = page.curs;
}
BENCHMARK(BM_OurPositionRoundTrip)->Arg(200000)->Unit(benchmark::kMillisecond);

// Layout alone, of a page parsed once: what a resize of the preview costs.
void BM_OurRelayout(benchmark::State &state)
{
    const QByteArray &page = DocPage(int(state.range(0)));
    TQtContainer canvas;
    TSectionList doc(&canvas);
    TAnchorNameList anchors;
    THtmlParser parser;
    parser.ReadHTMLBuffer(doc, anchors, page);
    for (auto _ : state) {
        int curs = 0, needed = 0;
        benchmark::DoNotOptimize(doc.Arrange(canvas, 0, curs, needed, kLayoutWidth));
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_OurRelayout)->Arg(1)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);

// A form with one SELECT of n options.
QByteArray SelectPage(int options)
{
    QByteArray page = "<html><body><form><select name=pick>\n";
    for (int i = 0; i < options; ++i)
        page += "<option value=v" + QByteArray::number(i) + ">Option number " + QByteArray::number(i) + "\n";
    page += "</select></form></body></html>\n";
    return page;
}

void BM_OurSelect(benchmark::State &state)
{
    const QByteArray page = SelectPage(int(state.range(0)));
    TQtContainer canvas;
    for (auto _ : state) {
        TSectionList doc(&canvas);
        TAnchorNameList anchors;
        THtmlParser parser;
        parser.ReadHTMLBuffer(doc, anchors, page);
        benchmark::DoNotOptimize(doc.Count());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OurSelect)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One paragraph of 1 MB of words.
const QByteArray &LongParagraphPage()
{
    static QByteArray page;
    if (page.isEmpty()) {
        page = "<html><body><p>";
        for (int i = 0; page.size() < (1 << 20); ++i)
            page += "word" + QByteArray::number(i % 10000) + ' ';
        page += "</body></html>\n";
    }
    return page;
}

constexpr int kViewHeight = 600;

// The viewer's 600 pixels at the benches' width, at 96 dots an inch.
QImage ViewImage()
{
    QImage image(kLayoutWidth, kViewHeight, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
}

// A repaint of the viewer's 600 pixels with the paragraph scrolled to its middle.
void BM_OurRepaintLongParagraph(benchmark::State &state)
{
    TLaidOutPage page(LongParagraphPage());
    QImage image = ViewImage();
    QPainter painter(&image);
    page.canvas.SetPainter(&painter);
    page.doc.SetScrollOffset(page.height / 2);
    for (auto _ : state) {
        image.fill(Qt::white);
        benchmark::DoNotOptimize(page.doc.Paint(page.canvas, image.rect(), 0, 0, kLayoutWidth));
    }
    page.canvas.SetPainter(nullptr);
    state.counters["height"] = page.height;
}
BENCHMARK(BM_OurRepaintLongParagraph)->Unit(benchmark::kMillisecond);

// A table of rows, two cells each.
QByteArray TablePage(int rows)
{
    QByteArray page = "<html><body><table border=1>\n";
    for (int i = 0; i < rows; ++i)
        page += "<tr><td>Row " + QByteArray::number(i) + "</td><td>value " + QByteArray::number(i * 7) + "</td></tr>\n";
    page += "</table></body></html>\n";
    return page;
}

void BM_OurTableParse(benchmark::State &state)
{
    const QByteArray page = TablePage(int(state.range(0)));
    TQtContainer canvas;
    for (auto _ : state) {
        TSectionList doc(&canvas);
        TAnchorNameList anchors;
        THtmlParser parser;
        parser.ReadHTMLBuffer(doc, anchors, page);
        benchmark::DoNotOptimize(doc.Count());
    }
}
BENCHMARK(BM_OurTableParse)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OurTableLayout(benchmark::State &state)
{
    const QByteArray page = TablePage(int(state.range(0)));
    TQtContainer canvas;
    TSectionList doc(&canvas);
    TAnchorNameList anchors;
    THtmlParser parser;
    parser.ReadHTMLBuffer(doc, anchors, page);
    for (auto _ : state) {
        int curs = 0, needed = 0;
        benchmark::DoNotOptimize(doc.Arrange(canvas, 0, curs, needed, kLayoutWidth));
    }
}
BENCHMARK(BM_OurTableLayout)->Arg(100000)->Unit(benchmark::kMillisecond);

// Paints a laid-out document from top to bottom in bands of the viewer's height, as scrolling
// through it does.
void PaintInBands(benchmark::State &state, TSectionList &doc, TQtContainer &canvas, int height)
{
    QImage image = ViewImage();
    QPainter painter(&image);
    canvas.SetPainter(&painter);
    for (auto _ : state) {
        for (int top = 0; top < height; top += kViewHeight) {
            doc.SetScrollOffset(top);
            benchmark::DoNotOptimize(doc.Paint(canvas, image.rect(), 0, 0, kLayoutWidth));
        }
    }
    canvas.SetPainter(nullptr);
    state.counters["bands"] = (height + kViewHeight - 1) / kViewHeight;
}

void BM_OurTablePaintBands(benchmark::State &state)
{
    TLaidOutPage page(TablePage(int(state.range(0))));
    state.counters["sections"] = page.doc.Count();
    PaintInBands(state, page.doc, page.canvas, page.height);
}
BENCHMARK(BM_OurTablePaintBands)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One paragraph of one word of megabytes letters: the band that shows its start painted.
void BM_OurPaintOneWordParagraph(benchmark::State &state)
{
    TLaidOutPage page("<html><body><p>" + QByteArray(state.range(0) << 20, 'w') + "</p></body></html>\n");
    QImage image = ViewImage();
    QPainter painter(&image);
    page.canvas.SetPainter(&painter);
    for (auto _ : state) {
        image.fill(Qt::white);
        benchmark::DoNotOptimize(page.doc.Paint(page.canvas, image.rect(), 0, 0, kLayoutWidth));
    }
    page.canvas.SetPainter(nullptr);
}
BENCHMARK(BM_OurPaintOneWordParagraph)->Arg(5)->Unit(benchmark::kMillisecond);

// One paragraph of 1 MB of words: every position to its point and back, for a sample of positions
// spread over the paragraph.
void BM_OurPositionRoundTripLongParagraph(benchmark::State &state)
{
    TLaidOutPage page(LongParagraphPage());
    const int step = std::max(1, page.curs / int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RoundTrips(page, step));
    state.counters["positions"] = page.curs;
}
BENCHMARK(BM_OurPositionRoundTripLongParagraph)->Arg(10000)->Unit(benchmark::kMillisecond);

// One paragraph of one word of 1 MB, which is one line: positions spread over it to their points and
// back, and a band of it painted.
QByteArray OneLinePage()
{
    return "<html><body><p>" + QByteArray(1 << 20, 'w') + "</p></body></html>\n";
}

void BM_OurPositionRoundTripOneLine(benchmark::State &state)
{
    TLaidOutPage page(OneLinePage());
    const int step = std::max(1, page.curs / int(state.range(0)));
    for (auto _ : state) {
        const int hits = RoundTrips(page, step);
        benchmark::DoNotOptimize(hits);
        state.counters["hits"] = hits;
    }
}
BENCHMARK(BM_OurPositionRoundTripOneLine)->Arg(1000)->Unit(benchmark::kMillisecond);

// The 1 MB line laid out, and its first band painted.
void BM_OurOneLineLayoutAndPaint(benchmark::State &state)
{
    const QByteArray page = OneLinePage();
    TQtContainer canvas;
    TSectionList doc(&canvas);
    TAnchorNameList anchors;
    THtmlParser parser;
    parser.ReadHTMLBuffer(doc, anchors, page);
    QImage image = ViewImage();
    QPainter painter(&image);
    for (auto _ : state) {
        int curs = 0, needed = 0;
        doc.Arrange(canvas, 0, curs, needed, kLayoutWidth);
        canvas.SetPainter(&painter);
        image.fill(Qt::white);
        benchmark::DoNotOptimize(doc.Paint(canvas, image.rect(), 0, 0, kLayoutWidth));
        canvas.SetPainter(nullptr);
    }
}
BENCHMARK(BM_OurOneLineLayoutAndPaint)->Unit(benchmark::kMillisecond);

// A page of the given size: the 1 MB unit cut (at a character boundary) or repeated.
QByteArray PageOfKilobytes(int kilobytes)
{
    QByteArray page = DocPage(std::max(1, (kilobytes + 1023) / 1024));
    page.truncate(qsizetype(kilobytes) * 1024);
    while (!page.isEmpty() && (uchar(page.back()) & 0xC0) == 0x80)
        page.chop(1);
    if (!page.isEmpty() && uchar(page.back()) >= 0xC0)
        page.chop(1);
    return page;
}

// One keystroke's refresh, as the preview panel runs it with the refresh timer at zero: the text with
// one more character goes to the preview file, the viewer (held from painting meanwhile) shows that
// file again at the place it was scrolled to, and the visible part of the surface is painted.
void BM_OurPreviewRefresh(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.path() + u"/dareve.htm"_s;
    QString text = QString::fromUtf8(PageOfKilobytes(int(state.range(0))));
    TFramePexor viewer;
    viewer.resize(kLayoutWidth, kViewHeight);
    viewer.show();
    kv::preview::WritePreviewText(file, text);
    viewer.GoToAddress(file);
    if (viewer.ViewerCount() != 1) {
        state.SkipWithError("the page did not load");
        return;
    }
    viewer.Viewers(0)->ScrollTo(viewer.Viewers(0)->DocumentHeight() / 2);
    const auto refresh = [&] {
        text.append(u'x'); // the keystroke
        const auto position = viewer.Viewers(0)->Position();
        if (!kv::preview::WritePreviewText(file, text))
            state.SkipWithError("the preview file was not written");
        viewer.setUpdatesEnabled(false);
        viewer.GoToAddress(file);
        TWebPexor *shown = viewer.Viewers(0);
        shown->SetPosition(position);
        viewer.setUpdatesEnabled(true);
        shown->Surface()->repaint();
    };
    WarmUp(refresh);
    for (auto _ : state)
        refresh();
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_OurPreviewRefresh)->Arg(200)->Arg(2048)->Unit(benchmark::kMillisecond);

#if KORVEX_BENCH_PEERS

void BM_Libxml2Parse(benchmark::State &state)
{
    const QByteArray &page = DocPage(int(state.range(0)));
    const auto parse = [&] {
        htmlDocPtr doc = htmlReadMemory(page.constData(), int(page.size()), nullptr, "UTF-8",
                                        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                            | HTML_PARSE_NONET | HTML_PARSE_COMPACT);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    };
    WarmUp(parse);
    for (auto _ : state)
        parse();
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_Libxml2Parse)->Arg(1)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);

// The least litehtml needs to lay a page out: fonts and text widths from Qt's font engine at 96 dots
// per inch (as our container measures), no images, no drawing.
struct BenchFont {
    QFont font;
    QFontMetrics metrics;
};

class BenchContainer : public litehtml::document_container {
public:
    BenchContainer() : m_device(1, 1, QImage::Format_RGB32)
    {
        m_device.setDotsPerMeterX(3780);
        m_device.setDotsPerMeterY(3780);
    }

    litehtml::uint_ptr create_font(const litehtml::tchar_t *faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics *fm) override
    {
        QFont font(QString::fromUtf8(faceName).section(u',', 0, 0).remove(u'"').remove(u'\'').trimmed());
        font.setPixelSize(std::max(1, size));
        font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
        font.setItalic(italic == litehtml::fontStyleItalic);
        auto *f = new BenchFont{font, QFontMetrics(font, &m_device)};
        if (fm) {
            fm->ascent = f->metrics.ascent();
            fm->descent = f->metrics.descent();
            fm->height = f->metrics.height();
            fm->x_height = f->metrics.xHeight();
            fm->draw_spaces = decoration != 0;
        }
        return reinterpret_cast<litehtml::uint_ptr>(f);
    }
    void delete_font(litehtml::uint_ptr hFont) override { delete reinterpret_cast<BenchFont *>(hFont); }
    int text_width(const litehtml::tchar_t *text, litehtml::uint_ptr hFont) override
    {
        return reinterpret_cast<BenchFont *>(hFont)->metrics.horizontalAdvance(QString::fromUtf8(text));
    }
    // Text is drawn only while a painter is set (the repaint benchmark): layout alone draws nothing.
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t *text, litehtml::uint_ptr hFont,
                   litehtml::web_color colour, const litehtml::position &pos) override
    {
        if (!Painter)
            return;
        const BenchFont *f = reinterpret_cast<BenchFont *>(hFont);
        Painter->setFont(f->font);
        Painter->setPen(QColor(colour.red, colour.green, colour.blue));
        Painter->drawText(QPoint(pos.x, pos.y + f->metrics.ascent()), QString::fromUtf8(text));
    }
    QPainter *Painter = nullptr;
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t *get_default_font_name() const override { return "Liberation Serif"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker &) override {}
    void load_image(const litehtml::tchar_t *, const litehtml::tchar_t *, bool) override {}
    void get_image_size(const litehtml::tchar_t *, const litehtml::tchar_t *, litehtml::size &sz) override
    {
        sz.width = sz.height = 0;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint &) override {}
    void draw_borders(litehtml::uint_ptr, const litehtml::borders &, const litehtml::position &, bool) override {}
    void set_caption(const litehtml::tchar_t *) override {}
    void set_base_url(const litehtml::tchar_t *) override {}
    void link(const std::shared_ptr<litehtml::document> &, const litehtml::element::ptr &) override {}
    void on_anchor_click(const litehtml::tchar_t *, const litehtml::element::ptr &) override {}
    void set_cursor(const litehtml::tchar_t *) override {}
    void transform_text(litehtml::tstring &, litehtml::text_transform) override {}
    void import_css(litehtml::tstring &, const litehtml::tstring &, litehtml::tstring &) override {}
    void set_clip(const litehtml::position &, const litehtml::border_radiuses &, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position &client) const override
    {
        client.x = client.y = 0;
        client.width = kLayoutWidth;
        client.height = 600;
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *, const litehtml::string_map &,
                                                      const std::shared_ptr<litehtml::document> &) override
    {
        return nullptr;
    }
    void get_media_features(litehtml::media_features &media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = kLayoutWidth;
        media.height = media.device_height = 600;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring &language, litehtml::tstring &culture) const override
    {
        language = "en";
        culture.clear();
    }

private:
    QImage m_device;
};

// A short master style sheet of our own: block boxes, lists, headings, PRE and tables, as a browser
// shows them by default.
constexpr const char *kMasterCss = R"(
html, address, blockquote, body, dd, div, dl, dt, form, h1, h2, h3, h4, h5, h6, hr, ol, p, pre, ul, center,
section, article, nav, header, footer, main, aside, figure, figcaption,
menu, dir, noframes, caption { display: block; }
head, script, style, title, meta, link { display: none; }
body { margin: 8px; font-family: "Liberation Serif"; font-size: 16px; }
p, dl, ul, ol, pre, blockquote { margin-top: 1em; margin-bottom: 1em; }
h1 { font-size: 2em; font-weight: bold; margin: .67em 0; }
h2 { font-size: 1.5em; font-weight: bold; margin: .83em 0; }
h3 { font-size: 1.17em; font-weight: bold; margin: 1em 0; }
h4, h5, h6 { font-weight: bold; margin: 1.33em 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: "Liberation Mono"; }
pre { white-space: pre; }
ul, ol, menu, dir { padding-left: 40px; }
li { display: list-item; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
dd { margin-left: 40px; }
center { text-align: center; }
a { color: blue; text-decoration: underline; }
table { display: table; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; }
img { display: inline-block; }
br { display: block; }
)";

void BM_LitehtmlParseAndRender(benchmark::State &state)
{
    const QByteArray page = state.range(0) >= 1024 ? PageOfKilobytes(int(state.range(0))) : DocPage(int(state.range(0)));
    BenchContainer container;
    litehtml::context context;
    context.load_master_stylesheet(kMasterCss);
    for (auto _ : state) {
        litehtml::document::ptr doc = litehtml::document::createFromString(page.constData(), &container, &context);
        benchmark::DoNotOptimize(doc->render(kLayoutWidth));
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}
void BM_LitehtmlParseAndRenderDivs(benchmark::State &state)
{
    const QByteArray &page = DivPage(int(state.range(0)));
    BenchContainer container;
    litehtml::context context;
    context.load_master_stylesheet(kMasterCss);
    for (auto _ : state) {
        litehtml::document::ptr doc = litehtml::document::createFromString(page.constData(), &container, &context);
        benchmark::DoNotOptimize(doc->render(kLayoutWidth));
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_LitehtmlParseAndRenderDivs)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

// Slow enough at 25 MB that one run is all it gets.
BENCHMARK(BM_LitehtmlParseAndRender)->Arg(1)->Arg(5)->Arg(25)->Iterations(1)->Unit(benchmark::kMillisecond);
// The 2 MB page of the preview refresh (the argument in kilobytes), beside BM_OurPreviewRefresh/2048.
BENCHMARK(BM_LitehtmlParseAndRender)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_LitehtmlSelect(benchmark::State &state)
{
    const QByteArray page = SelectPage(int(state.range(0)));
    BenchContainer container;
    litehtml::context context;
    context.load_master_stylesheet(kMasterCss);
    for (auto _ : state) {
        litehtml::document::ptr doc = litehtml::document::createFromString(page.constData(), &container, &context);
        benchmark::DoNotOptimize(doc.get());
    }
}
BENCHMARK(BM_LitehtmlSelect)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LitehtmlRepaintLongParagraph(benchmark::State &state)
{
    BenchContainer container;
    litehtml::context context;
    context.load_master_stylesheet(kMasterCss);
    litehtml::document::ptr doc =
        litehtml::document::createFromString(LongParagraphPage().constData(), &container, &context);
    doc->render(kLayoutWidth);
    const int height = doc->height();
    QImage image = ViewImage();
    QPainter painter(&image);
    container.Painter = &painter;
    const litehtml::position clip(0, 0, kLayoutWidth, kViewHeight);
    for (auto _ : state) {
        image.fill(Qt::white);
        doc->draw(0, 0, -height / 2, &clip);
    }
    container.Painter = nullptr;
    state.counters["height"] = height;
}
BENCHMARK(BM_LitehtmlRepaintLongParagraph)->Unit(benchmark::kMillisecond);

#endif // KORVEX_BENCH_PEERS

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
