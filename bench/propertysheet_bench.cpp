// The property sheet following the caret: in a 10 MB page, with the sheet shown, each step moves the
// caret to the next element and attaches that element's property source, as the document window
// does once the caret rests (rows built, the previous source's state handed over, the help request
// queued). The target is under 16 ms a move.
//
// The help pane loading a 2 MB reference page: a probe timer firing every 5 ms records the longest
// time the interface went without answering while the page is read, parsed, laid out and shown.
// The target is under 50 ms.

#include "benchmain.h"
#include "core/documenttype.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "core/korvexreg.h"
#include "ui/preview/webviewer.h"
#include "ui/propertysheet/propertysheetform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::propertysheet;

namespace {

void BM_CaretMovesFromElementToElement(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("KORVEX_HOME", home.path().toUtf8());
    QString page = u"<html><body>\n"_s;
    const QString block = u"<p class=\"intro\">Some text with <a href=\"x.html\" title=\"a link\">a link</a> and "
                          "<img src=\"pic.gif\" width=\"20\" height=\"10\" alt=\"a picture\"> in it.</p>\n"_s;
    while (page.size() < 10 * 1024 * 1024)
        page += block;
    page += u"</body></html>\n"_s;
    std::unique_ptr<TKVDocument> document = kv::CreateDocumentOfKind(dtHTML);
    document->SetText(page);
    // Start tags spread over the whole page.
    QList<qsizetype> tags;
    for (qsizetype at = page.indexOf(u'<'); at >= 0; at = page.indexOf(u'<', at + 1))
        if (page[at + 1] != u'/')
            tags.append(at + 2);
    QList<qsizetype> carets;
    for (qsizetype k = 0; k < 4096; ++k)
        carets.append(tags[k * (tags.size() - 1) / 4095]);
    TfrmPropertySheet form;
    form.resize(300, 600);
    form.show();
    QApplication::processEvents();
    IElementSyntaxManager *syntax = kv::LanguageHost().GetRuzodirUvarodEzi();
    qsizetype i = 0;
    for (auto _ : state) {
        form.SetSource(CreatePropertySource(document.get(), carets[i++ % carets.size()], syntax), false);
        QApplication::processEvents();
    }
    form.ClearSource();
    form.WaitForHelpLoad();
    kv::FreeGateway();
}
BENCHMARK(BM_CaretMovesFromElementToElement)->Unit(benchmark::kMillisecond);

void BM_HelpPaneLoadsALargePage(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("KORVEX_HOME", home.path().toUtf8());
    QDir(home.path()).mkpath(u"htmlhelp"_s);
    QByteArray page = "<html><body>\n";
    while (page.size() < 2 * 1024 * 1024)
        page += "<p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod tempor.</p>\n";
    page += "</body></html>\n";
    // Two pages taking turns, so that every round loads one.
    for (const char *name : {"large1.html", "large2.html"}) {
        QFile file(home.path() + u"/htmlhelp/"_s + QLatin1StringView(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size()) {
            state.SkipWithError("cannot write the page");
            return;
        }
    }
    TfrmPropertySheet form;
    form.resize(300, 600);
    form.show();
    QApplication::processEvents();
    form.WaitForHelpLoad();
    qsizetype shown = 0;
    QObject::connect(&form, &TfrmPropertySheet::HelpPageShown, [&] { ++shown; });
    qint64 worstGap = 0, whole = 0;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer clock, sinceLast;
        qint64 gap = 0;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceLast.restart());
        });
        clock.start();
        sinceLast.start();
        probe.start();
        const qsizetype before = shown;
        form.ShowTagHelp(round++ % 2 ? u"large2"_s : u"large1"_s, QString());
        gap = std::max(gap, sinceLast.restart()); // asking must return at once too
        while (shown == before || form.HelpLoading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        gap = std::max(gap, sinceLast.elapsed());
        probe.stop();
        whole = clock.elapsed();
        worstGap = std::max(worstGap, gap);
        state.SetIterationTime(double(whole) / 1000);
    }
    state.counters["worst_gap_ms"] = double(worstGap);
    state.counters["load_ms"] = double(whole);
    kv::FreeGateway();
}
BENCHMARK(BM_HelpPaneLoadsALargePage)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// For comparison, the same probe with nothing loading: how long this machine keeps an idle
// interface thread waiting (on a loaded machine, a large part of the gaps above).
void BM_IdleInterfaceProbe(benchmark::State &state)
{
    qint64 worstGap = 0;
    for (auto _ : state) {
        QElapsedTimer clock, sinceLast;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] { worstGap = std::max(worstGap, sinceLast.restart()); });
        clock.start();
        sinceLast.start();
        probe.start();
        while (clock.elapsed() < 300)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(clock.elapsed()) / 1000);
    }
    state.counters["worst_gap_ms"] = double(worstGap);
}
BENCHMARK(BM_IdleInterfaceProbe)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// For comparison, the page read, parsed and laid out on the interface thread in one go (how the help
// pane loaded pages before they were prepared away from it), and the part the interface thread
// still does: showing a prepared page in place of the one shown.
QByteArray largePage()
{
    QByteArray page = "<html><body>\n";
    while (page.size() < 2 * 1024 * 1024)
        page += "<p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod tempor.</p>\n";
    return page + "</body></html>\n";
}

void BM_ViewerLoadsALargePageOnTheInterfaceThread(benchmark::State &state)
{
    const QByteArray page = largePage();
    TWebPexor viewer;
    viewer.resize(300, 500);
    viewer.show();
    for (auto _ : state)
        viewer.LoadFromBytes(u"/help/large.html"_s, page);
}
BENCHMARK(BM_ViewerLoadsALargePageOnTheInterfaceThread)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_ViewerShowsAPreparedLargePage(benchmark::State &state)
{
    const QByteArray page = largePage();
    TWebPexor viewer;
    viewer.resize(300, 500);
    viewer.show();
    for (auto _ : state) {
        state.PauseTiming();
        auto prepared = TWebPexor::PreparePage(u"/help/large.html"_s, page, viewer.PageSettings());
        state.ResumeTiming();
        viewer.ShowPrepared(prepared);
        viewer.UpdateSurface();
    }
}
BENCHMARK(BM_ViewerShowsAPreparedLargePage)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
