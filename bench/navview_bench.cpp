// The navigation view beside html5lib on the same pages:
//   - building the tree of a 2 MB page (our structure parse alone, and parse plus the tree widget)
//     against html5lib's parse of the page; the aim is a build no slower than html5lib's parse;
//   - a keystroke in a 10 MB page with the tree shown: the edit and what the caret's rest does (the
//     element at the caret selected in the tree). The aim is under 16 ms a keystroke. Typing in the
//     text between tags and typing inside a tag (which needs a new parse) are separate rows.
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_navview && build-bench/bench/bench_navview
// The html5lib rows need python3-html5lib (Debian package) for /usr/bin/python3.

#include "benchmain.h"
#include "documents/kvdocument.h"
#include "ui/navigation/htmlstructure.h"
#include "ui/navigation/navview.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

// A page of the given size made of the usual parts of documentation pages: headings, paragraphs
// with inline markup and links, lists whose items leave out their end tags, tables, images and
// comments.
QString makePage(qsizetype size)
{
    QString page = u"<!DOCTYPE html>\n<html><head><title>Manual</title>\n<link rel=stylesheet href=\"s.css\">\n</head>\n<body>\n"_s;
    for (int n = 0; page.size() < size; ++n) {
        const QString i = QString::number(n);
        page += u"<h2 id=\"s"_s + i + u"\">Section "_s + i + u"</h2>\n"_s;
        page += u"<p>The <b>option</b> <code>--level="_s + i + u"</code> sets the <a href=\"ref.html#l"_s + i +
                u"\">level</a>; see <i>below</i>.\n<p>A second paragraph without its end tag &amp; an entity.\n"_s;
        page += u"<ul>\n<li>first item\n<li>second <em>item</em>\n<li><a href=\"x"_s + i + u".html\">third</a>\n</ul>\n"_s;
        page += u"<table border=1><tr><th>Name<th>Value\n<tr><td>a<td>"_s + i + u"\n<tr><td>b<td><img src=\"i.png\" alt=\"\"></table>\n"_s;
        page += u"<!-- section "_s + i + u" ends -->\n<div class=\"note\"><p>Note: <span>text</span></p></div>\n"_s;
    }
    return page + u"</body></html>\n"_s;
}

const QString &page(qsizetype size)
{
    static std::map<qsizetype, QString> pages;
    auto it = pages.find(size);
    if (it == pages.end())
        it = pages.emplace(size, makePage(size)).first;
    return it->second;
}

constexpr qsizetype k2MB = 2 * 1024 * 1024;
constexpr qsizetype k10MB = 10 * 1024 * 1024;

void BM_StructureParse2MB(benchmark::State &state)
{
    const QString &text = page(k2MB);
    for (auto _ : state) {
        kv::navigation::THtmlStructure structure;
        structure.Parse(text);
        benchmark::DoNotOptimize(structure.Elements().size());
    }
}
BENCHMARK(BM_StructureParse2MB)->Unit(benchmark::kMillisecond);

// Attaching the page to the shown view: the parse and the tree widget.
void BM_TreeBuild2MB(benchmark::State &state)
{
    TKVDocument doc;
    doc.SetText(page(k2MB));
    TKVNavView view;
    view.resize(300, 600);
    view.show();
    for (auto _ : state) {
        view.SetTextBuffer(nullptr);
        view.SetTextBuffer(doc.GetTextBuffer());
    }
    view.SetTextBuffer(nullptr);
}
BENCHMARK(BM_TreeBuild2MB)->Unit(benchmark::kMillisecond);

void BM_Html5libParse2MB(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"page.html"_s));
    if (!file.open(QIODevice::WriteOnly))
        return state.SkipWithError("cannot write the page");
    file.write(page(k2MB).toUtf8());
    file.close();
    static const char script[] = R"(
import sys, time, html5lib
data = open(sys.argv[1], encoding='utf-8').read()
t = time.perf_counter()
html5lib.parse(data, treebuilder='etree', namespaceHTMLElements=False)
print(time.perf_counter() - t)
)";
    for (auto _ : state) {
        QProcess python;
        python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(script), file.fileName()});
        if (!python.waitForFinished(600000) || python.exitCode() != 0)
            return state.SkipWithError("python3-html5lib is not available (Debian package python3-html5lib)");
        state.SetIterationTime(python.readAllStandardOutput().trimmed().toDouble());
    }
}
BENCHMARK(BM_Html5libParse2MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One keystroke and the caret's rest, with the tree shown. inTag: the letter goes into an
// attribute value (the structure is read again); else into a paragraph's text.
void keystroke(benchmark::State &state, bool inTag)
{
    TKVDocument doc;
    doc.SetText(page(k10MB));
    TKVNavView view;
    view.resize(300, 600);
    view.show();
    view.SetTextBuffer(doc.GetTextBuffer());
    const QString &text = page(k10MB);
    const qsizetype at = inTag ? text.indexOf(u"ref.html#l"_s, text.size() / 2) + 4
                               : text.indexOf(u"sets the "_s, text.size() / 2) + 4;
    // The tree is built once, before the keystrokes.
    view.SelectAtPosition(at);
    bool insert = true;
    for (auto _ : state) {
        // Type a letter, then take it back, so the page stays the same size.
        if (insert)
            doc.InsertAt(at, u"x"_s);
        else
            doc.ReplaceRange(at, 1, QString());
        insert = !insert;
        view.SelectAtPosition(at);
    }
    view.SetTextBuffer(nullptr);
}

void BM_KeystrokeInText10MB(benchmark::State &state)
{
    keystroke(state, false);
}
BENCHMARK(BM_KeystrokeInText10MB)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInTag10MB(benchmark::State &state)
{
    keystroke(state, true);
}
BENCHMARK(BM_KeystrokeInTag10MB)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
