// The editor pane side by side with a QScintilla editor on the same files, offscreen: opening a
// 50 MB HTML file up to its first paint, paging from top to bottom through a 10 MB file with a paint
// per page, and a keystroke near the end of a 10 MB file until it is painted.
//
// The "Page" rows wire the pane to an HTML document as the program does (colouring and validation
// on, the default), beside QScintilla with its HTML lexer: open and first paint, a keystroke in the
// middle of 10 MB and 50 MB pages, the same on a minified page of one 5 MB line, the memory the
// open 50 MB page holds after its first paint (rss_per_file_byte) and once the whole page is
// validated (rss_validated_per_file_byte, with the time that took, validate_all_ms), the minified
// page with word wrap on (open, go to the end of the line, type there, each painted), and saving
// 50 MB, and a keystroke in 1 MB and 10 MB pages with the gutter's fold markers shown. The same
// open and keystroke rows for a one-line 5 MB script (minified JavaScript), a
// one-line 5 MB style sheet, and a one-line page with a 3 MB inline script, each opened as the
// document of its kind and beside QScintilla with the lexer of that language. The same open and
// keystroke rows for pages that once read slowly: 10 MB of elements opened on every line and never
// closed (with validate_all_ms, the whole page validated), 10 MB of tags without their ">", a
// one-line 20 MB JSON file opened as a page and a page holding a 10 MB data: URI.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_editor && build-bench/bench/bench_editor
//
// The QScintilla rows are there only when libqscintilla2-qt6-dev was found at configure time.

#include "benchmain.h"
#include "components/textbuffer.h"
#include "components/undomanager.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <random>

#include <malloc.h>

#ifdef KORVEX_HAVE_QSCINTILLA
// The tree builds without Qt's keywords; QScintilla's headers use them.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype MB = 1024 * 1024;
const QSize PaneSize(900, 700);

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Lines of HTML of varied length, about bytes long.
QString htmlFile(qsizetype bytes)
{
    const QString path = scratch().filePath(u"page-%1.htm"_s.arg(bytes));
    if (QFile::exists(path))
        return path;
    std::mt19937 rng(7);
    const char *pieces[] = {"<p class=\"note\">", "Lorem ipsum ", "dolor sit amet, ", "<a href=\"page.htm\">", "link</a> ",
                            "consectetur ", "</p>", "<td align=\"left\">cell</td>", "\t"};
    QByteArray data;
    data.reserve(bytes + 256);
    data += "<html>\r\n<body>\r\n";
    while (data.size() < bytes) {
        data += pieces[rng() % std::size(pieces)];
        if (rng() % 5 == 0)
            data += "\r\n";
    }
    data += "\r\n</body>\r\n</html>\r\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

// A minified page: about bytes of markup on one line.
QString oneLineFile(qsizetype bytes)
{
    const QString path = scratch().filePath(u"oneline-%1.htm"_s.arg(bytes));
    if (QFile::exists(path))
        return path;
    QByteArray data = "<html><body>";
    while (data.size() < bytes)
        data += "<div class=\"c\"><a href=\"x.htm\" target=\"_blank\">link</a><span>text</span></div>";
    data += "</body></html>";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

// Pages as users have them that the editing core once read slowly: every line opening a <div> and a
// <b> that never close ("nested"), every line a tag without its ">" ("unterminated"), and about
// bytes in one token: a one-line JSON file opened as a page ("json") and a page whose image is a
// data: URI of that size ("datauri").
QString awkwardFile(const QString &kind, qsizetype bytes)
{
    const QString path = scratch().filePath(u"awkward-%1-%2.htm"_s.arg(kind).arg(bytes));
    if (QFile::exists(path))
        return path;
    QByteArray data;
    data.reserve(bytes + 256);
    if (kind == u"nested"_s) {
        data += "<html><body>\n";
        for (int i = 0; data.size() < bytes; ++i)
            data += "<div class=\"c\"><b>line " + QByteArray::number(i) + " of text\n";
    } else if (kind == u"unterminated"_s) {
        for (int i = 0; data.size() < bytes; ++i)
            data += "<div class=\"c\" title=\"line " + QByteArray::number(i) + "\"\n";
    } else if (kind == u"json"_s) {
        data += "[";
        for (int i = 0; data.size() < bytes; ++i)
            data += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item\",\"tags\":[\"a\",\"b\"]},";
        data += "{}]";
    } else {
        data += "<html><body><p>before</p><img src=\"data:image/png;base64,";
        while (data.size() < bytes)
            data += "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA";
        data += "\"><p>after</p></body></html>\n";
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

// A minified script, style sheet or page with an inline script: about bytes on one line.
QString minifiedFile(const QString &suffix, qsizetype bytes)
{
    const QString path = scratch().filePath(u"min-%1.%2"_s.arg(bytes).arg(suffix));
    if (QFile::exists(path))
        return path;
    const QByteArray js = "function f(a,b){var c=a/b,d=\"str\\\"ing\";if(c>1){return/x+y/g.test(d)}"
                          "for(var i=0;i<a.length;++i){b+=a[i]*2}/* note */return{a:a,b:`t${b}`}}";
    const QByteArray css = "a:hover,div.c>p{margin:0 auto;color:#333;background:url(x.png) no-repeat}"
                           "@media screen{.n{font:12px/1.5 \"Trebuchet MS\",sans-serif}}/* c */";
    QByteArray data;
    if (suffix == u"css"_s) {
        while (data.size() < bytes)
            data += css;
    } else if (suffix == u"js"_s) {
        while (data.size() < bytes)
            data += js;
    } else { // a page: markup around a script of three fifths of it
        data = "<html><head><title>t</title><script type=\"text/javascript\">";
        while (data.size() < bytes * 3 / 5)
            data += js;
        data += "</script></head><body>";
        while (data.size() < bytes)
            data += "<div class=\"c\"><a href=\"x.htm\" target=\"_blank\">link</a><span>text</span></div>";
        data += "</body></html>";
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

// The resident memory of the process in bytes, after the allocator gave back what it holds free
// (what earlier benchmarks freed would otherwise hide what this one takes).
double residentBytes()
{
    malloc_trim(0);
    QFile f(u"/proc/self/statm"_s);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 : 0;
}

void paint(QAbstractScrollArea &area) { area.viewport()->repaint(); }

// Shown and exposed: a paint request on a window that is not exposed yet paints nothing.
void showExposed(QWidget &widget)
{
    widget.resize(PaneSize);
    widget.show();
    for (int i = 0; i < 1000 && !(widget.windowHandle() && widget.windowHandle()->isExposed()); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
}

// ----- the editor pane -------------------------------------------------------------------------------

void BM_Korvex_OpenAndFirstPaint50MB(benchmark::State &state)
{
    const QString path = htmlFile(50 * MB);
    for (auto _ : state) {
        TTextBuffer buffer;
        TGenericTextEditor pane;
        showExposed(pane);
        buffer.Load(path);
        pane.SetDocument(&buffer);
        paint(pane);
        state.PauseTiming();
        pane.SetDocument(nullptr);
        state.ResumeTiming();
    }
}

void BM_Korvex_PageDownTopToBottom10MB(benchmark::State &state)
{
    TTextBuffer buffer;
    buffer.Load(htmlFile(10 * MB));
    TGenericTextEditor pane;
    showExposed(pane);
    pane.SetDocument(&buffer);
    qint64 pages = 0;
    for (auto _ : state) {
        pane.MoveDocStart(false);
        paint(pane);
        while (pane.Caret() < buffer.GetLength()) {
            const qsizetype before = pane.Caret();
            pane.MovePageDown(1, false);
            paint(pane);
            ++pages;
            if (pane.Caret() == before)
                break;
        }
    }
    state.counters["pages"] = double(pages);
    state.counters["layouts_held"] = double(pane.CachedLayoutCount());
    pane.SetDocument(nullptr);
}

void BM_Korvex_KeystrokeNearEnd10MB(benchmark::State &state)
{
    TGenericUndoManager undo;
    TTextBuffer buffer;
    buffer.Load(htmlFile(10 * MB));
    buffer.SetUndoManager(&undo);
    TGenericTextEditor pane;
    showExposed(pane);
    pane.SetDocument(&buffer);
    pane.SetRange(buffer.GetLength() - 200, buffer.GetLength() - 200);
    paint(pane);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QApplication::sendEvent(&pane, &press);
        paint(pane);
    }
    pane.SetDocument(nullptr);
}

// ----- the editor pane over an HTML document, wired as the program wires it ---------------------------

struct PageView {
    std::unique_ptr<TKVDocument> doc;
    TGenericTextEditor pane;
    ISyntaxColourConnection *connection = nullptr;

    TTextBuffer *buffer() const { return dynamic_cast<TTextBuffer *>(doc->GetTextBuffer()); }
    explicit PageView(const QString &path, bool wordWrap = false)
        : doc(kv::CreateDocumentOfKind(kv::DocumentKindForFile(path)))
    {
        showExposed(pane);
        pane.SetWordWrap(wordWrap);
        doc->LoadFromFile(path);
        pane.SetDocument(buffer());
        doc->ConnectView(&pane, connection);
        pane.SetColourConnection(connection);
    }
    ~PageView()
    {
        pane.SetColourConnection(nullptr);
        doc->DisconnectView(connection);
        pane.SetDocument(nullptr);
    }
};

// Open and first paint; then, untimed, the whole page validated as the idle steps do it, with the
// memory held after each.
void pageOpen(benchmark::State &state, const QString &path)
{
    // What the first view of a kind loads once (syntax tables the documents share, fonts) is not this
    // file's cost: a small file of the kind is opened and painted first.
    {
        const QString small = scratch().filePath(u"small."_s + QFileInfo(path).suffix());
        QFile f(small);
        if (f.open(QIODevice::WriteOnly))
            f.write("<p>a</p>");
        f.close();
        PageView view(small);
        paint(view.pane);
    }
    const double before = residentBytes();
    double held = 0, heldValidated = 0, validateMs = 0;
    for (auto _ : state) {
        PageView view(path);
        paint(view.pane);
        state.PauseTiming();
        held = residentBytes() - before;
        QElapsedTimer clock;
        clock.start();
        if (ILanguageExpert *expert = view.doc->GetExpert())
            expert->Refresh(true);
        validateMs = double(clock.elapsed());
        heldValidated = residentBytes() - before;
        state.ResumeTiming();
    }
    state.counters["rss_per_file_byte"] = held / double(QFileInfo(path).size());
    state.counters["rss_validated_per_file_byte"] = heldValidated / double(QFileInfo(path).size());
    state.counters["validate_all_ms"] = validateMs;
}

// Typing once the page is validated, as the idle steps leave it a moment after opening: a key in
// the middle of the page, each until painted. With the line numbers shown the gutter looks for the
// blocks that can fold on every paint: a letter only moves them, a "<" has them paired again.
void typeInTheMiddle(benchmark::State &state, const QString &path, bool lineNumbers, Qt::Key key, const QString &text)
{
    PageView view(path);
    if (ILanguageExpert *expert = view.doc->GetExpert())
        expert->Refresh(true);
    if (lineNumbers)
        view.pane.SetShowLineNumber(true);
    TTextBuffer &buffer = *view.buffer();
    const qsizetype middle = buffer.GetLength() / 2;
    view.pane.SetRange(middle, middle);
    view.pane.setFocus();
    paint(view.pane);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&view.pane, &press);
        paint(view.pane);
    }
}

void pageKeystroke(benchmark::State &state, const QString &path) { typeInTheMiddle(state, path, false, Qt::Key_A, u"a"_s); }

void pageKeystrokeWithMarkers(benchmark::State &state, const QString &path, Qt::Key key, const QString &text)
{
    typeInTheMiddle(state, path, true, key, text);
}

void BM_KorvexPage_KeystrokeWithMarkers1MB(benchmark::State &state)
{
    pageKeystrokeWithMarkers(state, htmlFile(1 * MB), Qt::Key_A, u"a"_s);
}
void BM_KorvexPage_TagKeystrokeWithMarkers1MB(benchmark::State &state)
{
    pageKeystrokeWithMarkers(state, htmlFile(1 * MB), Qt::Key_Less, u"<"_s);
}
void BM_KorvexPage_KeystrokeWithMarkers10MB(benchmark::State &state)
{
    pageKeystrokeWithMarkers(state, htmlFile(10 * MB), Qt::Key_A, u"a"_s);
}
void BM_KorvexPage_TagKeystrokeWithMarkers10MB(benchmark::State &state)
{
    pageKeystrokeWithMarkers(state, htmlFile(10 * MB), Qt::Key_Less, u"<"_s);
}
void BM_KorvexPage_OpenAndFirstPaint50MB(benchmark::State &state) { pageOpen(state, htmlFile(50 * MB)); }
void BM_KorvexPage_Keystroke10MB(benchmark::State &state) { pageKeystroke(state, htmlFile(10 * MB)); }
void BM_KorvexPage_Keystroke50MB(benchmark::State &state) { pageKeystroke(state, htmlFile(50 * MB)); }
void BM_KorvexPage_OpenAndFirstPaintOneLine5MB(benchmark::State &state) { pageOpen(state, oneLineFile(5 * MB)); }
void BM_KorvexScript_OpenAndFirstPaintOneLine5MB(benchmark::State &state) { pageOpen(state, minifiedFile(u"js"_s, 5 * MB)); }
void BM_KorvexScript_KeystrokeOneLine5MB(benchmark::State &state) { pageKeystroke(state, minifiedFile(u"js"_s, 5 * MB)); }
void BM_KorvexStyle_OpenAndFirstPaintOneLine5MB(benchmark::State &state) { pageOpen(state, minifiedFile(u"css"_s, 5 * MB)); }
void BM_KorvexStyle_KeystrokeOneLine5MB(benchmark::State &state) { pageKeystroke(state, minifiedFile(u"css"_s, 5 * MB)); }
void BM_KorvexInlineScript_OpenAndFirstPaintOneLine5MB(benchmark::State &state)
{
    pageOpen(state, minifiedFile(u"htm"_s, 5 * MB));
}
void BM_KorvexInlineScript_KeystrokeOneLine5MB(benchmark::State &state)
{
    pageKeystroke(state, minifiedFile(u"htm"_s, 5 * MB));
}

// The minified page with word wrap on: open and first paint, go to the end of the line and paint,
// then one keystroke there and its paint (each step's time in open_ms, end_ms and keystroke_ms).
void BM_KorvexPage_WordWrapOneLine5MB(benchmark::State &state)
{
    const QString path = oneLineFile(5 * MB);
    QElapsedTimer clock;
    double openMs = 0, endMs = 0, keyMs = 0;
    for (auto _ : state) {
        clock.start();
        auto view = std::make_unique<PageView>(path, true);
        TGenericTextEditor &pane = view->pane;
        paint(pane);
        openMs = double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        pane.setFocus();
        pane.MoveDocEnd(false);
        paint(pane);
        endMs = double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QApplication::sendEvent(&pane, &press);
        paint(pane);
        keyMs = double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = openMs;
    state.counters["end_ms"] = endMs;
    state.counters["keystroke_ms"] = keyMs;
}
void BM_KorvexPage_KeystrokeOneLine5MB(benchmark::State &state) { pageKeystroke(state, oneLineFile(5 * MB)); }
void BM_KorvexNested_OpenAndFirstPaint10MB(benchmark::State &state) { pageOpen(state, awkwardFile(u"nested"_s, 10 * MB)); }
void BM_KorvexNested_Keystroke10MB(benchmark::State &state) { pageKeystroke(state, awkwardFile(u"nested"_s, 10 * MB)); }
void BM_KorvexUnterminated_OpenAndFirstPaint10MB(benchmark::State &state) { pageOpen(state, awkwardFile(u"unterminated"_s, 10 * MB)); }
void BM_KorvexUnterminated_Keystroke10MB(benchmark::State &state) { pageKeystroke(state, awkwardFile(u"unterminated"_s, 10 * MB)); }
void BM_KorvexJson_Keystroke20MB(benchmark::State &state) { pageKeystroke(state, awkwardFile(u"json"_s, 20 * MB)); }
void BM_KorvexDataUri_Keystroke10MB(benchmark::State &state) { pageKeystroke(state, awkwardFile(u"datauri"_s, 10 * MB)); }

void BM_Korvex_Save50MB(benchmark::State &state)
{
    TTextBuffer buffer;
    buffer.Load(htmlFile(50 * MB));
    const QString out = scratch().filePath(u"saved.htm"_s);
    for (auto _ : state)
        buffer.Save(out);
}

// ----- QScintilla ------------------------------------------------------------------------------------

#ifdef KORVEX_HAVE_QSCINTILLA
void setUpScintilla(QsciScintilla &editor)
{
    editor.setUtf8(true);
    editor.setWrapMode(QsciScintilla::WrapNone);
    showExposed(editor);
}

void loadScintilla(QsciScintilla &editor, const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, bytes.constData());
}

void BM_QScintilla_OpenAndFirstPaint50MB(benchmark::State &state)
{
    const QString path = htmlFile(50 * MB);
    for (auto _ : state) {
        QsciScintilla editor;
        setUpScintilla(editor);
        loadScintilla(editor, path);
        paint(editor);
        state.PauseTiming();
        editor.clear();
        state.ResumeTiming();
    }
}

void BM_QScintilla_PageDownTopToBottom10MB(benchmark::State &state)
{
    QsciScintilla editor;
    setUpScintilla(editor);
    loadScintilla(editor, htmlFile(10 * MB));
    const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    qint64 pages = 0;
    for (auto _ : state) {
        editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
        paint(editor);
        while (editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) < length) {
            const long before = editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
            editor.SendScintilla(QsciScintillaBase::SCI_PAGEDOWN);
            paint(editor);
            ++pages;
            if (editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) == before)
                break;
        }
    }
    state.counters["pages"] = double(pages);
}

void BM_QScintilla_KeystrokeNearEnd10MB(benchmark::State &state)
{
    QsciScintilla editor;
    setUpScintilla(editor);
    loadScintilla(editor, htmlFile(10 * MB));
    const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, length - 200);
    editor.setFocus();
    paint(editor);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QApplication::sendEvent(&editor, &press);
        paint(editor);
    }
}

// The lexer of the file's language, as the document of its kind has.
std::unique_ptr<QsciLexer> scintillaLexerFor(const QString &path)
{
    if (path.endsWith(u".js"_s))
        return std::make_unique<QsciLexerJavaScript>();
    if (path.endsWith(u".css"_s))
        return std::make_unique<QsciLexerCSS>();
    return std::make_unique<QsciLexerHTML>();
}

struct ScintillaPage {
    QsciScintilla editor;
    std::unique_ptr<QsciLexer> lexer;
    explicit ScintillaPage(const QString &path) : lexer(scintillaLexerFor(path))
    {
        setUpScintilla(editor);
        editor.setLexer(lexer.get());
        loadScintilla(editor, path);
    }
};

void scintillaPageOpen(benchmark::State &state, const QString &path)
{
    const double before = residentBytes();
    double held = 0;
    for (auto _ : state) {
        ScintillaPage page(path);
        paint(page.editor);
        state.PauseTiming();
        held = residentBytes() - before;
        state.ResumeTiming();
    }
    state.counters["rss_per_file_byte"] = held / double(QFileInfo(path).size());
}

void scintillaPageKeystroke(benchmark::State &state, const QString &path)
{
    ScintillaPage page(path);
    const long length = page.editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    page.editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, length / 2);
    page.editor.setFocus();
    paint(page.editor);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QApplication::sendEvent(&page.editor, &press);
        paint(page.editor);
    }
}

void BM_QScintillaPage_OpenAndFirstPaint50MB(benchmark::State &state) { scintillaPageOpen(state, htmlFile(50 * MB)); }
void BM_QScintillaPage_Keystroke10MB(benchmark::State &state) { scintillaPageKeystroke(state, htmlFile(10 * MB)); }
void BM_QScintillaPage_Keystroke50MB(benchmark::State &state) { scintillaPageKeystroke(state, htmlFile(50 * MB)); }
void BM_QScintillaPage_OpenAndFirstPaintOneLine5MB(benchmark::State &state) { scintillaPageOpen(state, oneLineFile(5 * MB)); }
void BM_QScintillaPage_KeystrokeOneLine5MB(benchmark::State &state) { scintillaPageKeystroke(state, oneLineFile(5 * MB)); }
void BM_QScintillaNested_OpenAndFirstPaint10MB(benchmark::State &state) { scintillaPageOpen(state, awkwardFile(u"nested"_s, 10 * MB)); }
void BM_QScintillaNested_Keystroke10MB(benchmark::State &state) { scintillaPageKeystroke(state, awkwardFile(u"nested"_s, 10 * MB)); }
void BM_QScintillaUnterminated_OpenAndFirstPaint10MB(benchmark::State &state)
{
    scintillaPageOpen(state, awkwardFile(u"unterminated"_s, 10 * MB));
}
void BM_QScintillaUnterminated_Keystroke10MB(benchmark::State &state)
{
    scintillaPageKeystroke(state, awkwardFile(u"unterminated"_s, 10 * MB));
}
void BM_QScintillaJson_Keystroke20MB(benchmark::State &state) { scintillaPageKeystroke(state, awkwardFile(u"json"_s, 20 * MB)); }
void BM_QScintillaDataUri_Keystroke10MB(benchmark::State &state) { scintillaPageKeystroke(state, awkwardFile(u"datauri"_s, 10 * MB)); }
void BM_QScintillaScript_OpenAndFirstPaintOneLine5MB(benchmark::State &state)
{
    scintillaPageOpen(state, minifiedFile(u"js"_s, 5 * MB));
}
void BM_QScintillaScript_KeystrokeOneLine5MB(benchmark::State &state)
{
    scintillaPageKeystroke(state, minifiedFile(u"js"_s, 5 * MB));
}
void BM_QScintillaStyle_OpenAndFirstPaintOneLine5MB(benchmark::State &state)
{
    scintillaPageOpen(state, minifiedFile(u"css"_s, 5 * MB));
}
void BM_QScintillaStyle_KeystrokeOneLine5MB(benchmark::State &state)
{
    scintillaPageKeystroke(state, minifiedFile(u"css"_s, 5 * MB));
}
void BM_QScintillaInlineScript_OpenAndFirstPaintOneLine5MB(benchmark::State &state)
{
    scintillaPageOpen(state, minifiedFile(u"htm"_s, 5 * MB));
}
void BM_QScintillaInlineScript_KeystrokeOneLine5MB(benchmark::State &state)
{
    scintillaPageKeystroke(state, minifiedFile(u"htm"_s, 5 * MB));
}

void BM_QScintillaPage_WordWrapOneLine5MB(benchmark::State &state)
{
    const QString path = oneLineFile(5 * MB);
    QElapsedTimer clock;
    double openMs = 0, endMs = 0, keyMs = 0;
    for (auto _ : state) {
        clock.start();
        QsciScintilla editor;
        QsciLexerHTML lexer;
        setUpScintilla(editor);
        editor.SendScintilla(QsciScintillaBase::SCI_SETWRAPMODE, QsciScintillaBase::SC_WRAP_WORD);
        editor.setLexer(&lexer);
        loadScintilla(editor, path);
        paint(editor);
        openMs = double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        editor.setFocus();
        editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        paint(editor);
        endMs = double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QApplication::sendEvent(&editor, &press);
        paint(editor);
        keyMs = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["open_ms"] = openMs;
    state.counters["end_ms"] = endMs;
    state.counters["keystroke_ms"] = keyMs;
}
#endif

} // namespace

BENCHMARK(BM_Korvex_OpenAndFirstPaint50MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintilla_OpenAndFirstPaint50MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_Korvex_PageDownTopToBottom10MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintilla_PageDownTopToBottom10MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_Korvex_KeystrokeNearEnd10MB)->Iterations(200)->Unit(benchmark::kMicrosecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintilla_KeystrokeNearEnd10MB)->Iterations(200)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(BM_KorvexPage_OpenAndFirstPaint50MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaPage_OpenAndFirstPaint50MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexPage_Keystroke10MB)->Iterations(50)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaPage_Keystroke10MB)->Iterations(50)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexPage_Keystroke50MB)->Iterations(20)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaPage_Keystroke50MB)->Iterations(20)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexPage_OpenAndFirstPaintOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaPage_OpenAndFirstPaintOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexPage_KeystrokeOneLine5MB)->Iterations(2)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaPage_KeystrokeOneLine5MB)->Iterations(2)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexPage_WordWrapOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaPage_WordWrapOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexScript_OpenAndFirstPaintOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaScript_OpenAndFirstPaintOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexScript_KeystrokeOneLine5MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaScript_KeystrokeOneLine5MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexStyle_OpenAndFirstPaintOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaStyle_OpenAndFirstPaintOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexStyle_KeystrokeOneLine5MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaStyle_KeystrokeOneLine5MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexInlineScript_OpenAndFirstPaintOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaInlineScript_OpenAndFirstPaintOneLine5MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexInlineScript_KeystrokeOneLine5MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaInlineScript_KeystrokeOneLine5MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexNested_OpenAndFirstPaint10MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaNested_OpenAndFirstPaint10MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexNested_Keystroke10MB)->Iterations(20)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaNested_Keystroke10MB)->Iterations(20)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexUnterminated_OpenAndFirstPaint10MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaUnterminated_OpenAndFirstPaint10MB)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexUnterminated_Keystroke10MB)->Iterations(20)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaUnterminated_Keystroke10MB)->Iterations(20)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexJson_Keystroke20MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaJson_Keystroke20MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexDataUri_Keystroke10MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#ifdef KORVEX_HAVE_QSCINTILLA
BENCHMARK(BM_QScintillaDataUri_Keystroke10MB)->Iterations(5)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_KorvexPage_KeystrokeWithMarkers1MB)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KorvexPage_TagKeystrokeWithMarkers1MB)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KorvexPage_KeystrokeWithMarkers10MB)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KorvexPage_TagKeystrokeWithMarkers10MB)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Korvex_Save50MB)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
