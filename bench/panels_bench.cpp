// Start-up cost of the resource docks in the real main window: the window made, shown and taken
// through its second start-up stage (where the docks load the stored panels), once with every
// panel stored as hidden, once with the default panels (Local Files, the property sheet) stored as
// shown, and once on a first start (a fresh settings folder: the docks show the default panels).
// Each panel is the one its area registers. What the panels add is the difference to the run
// without panels; the target is under 50 ms.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "benchmain.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/programfolder.h"
#include "ui/panels/paneltable.h"
#include "ui/panels/resourcedocks.h"
#include "ui/widgets/toolpanel.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every panel's "Visible" written: "1" for the shown ones, "0" for the others (not a first start).
void seedVisible(const QStringList &shown)
{
    TKorvexReg reg;
    reg.DeleteKey(u"\\"_s + ProductKeyPath() + u"\\Config\\Resource"_s);
    for (const kv::panels::TPanelRow &row : kv::panels::panelTable()) {
        if (OpenProductKey(reg, TResourceDocks::PanelKey(QString::fromLatin1(row.Subkey)) + u"\\"_s
                                    + QString::fromLatin1(row.Name),
                           true)) {
            reg.WriteString(u"Visible"_s, shown.contains(QString::fromLatin1(row.Caption)) ? u"1"_s : u"0"_s);
            CloseProductKey(reg);
        }
    }
}

// The settings folder a run starts from; the window's start-up stages are what is timed.
struct TStart {
    std::unique_ptr<QTemporaryDir> Home;
    std::unique_ptr<TfrmMain> Window;
};

void prepare(TStart &start, const QStringList *shown)
{
    start.Home = std::make_unique<QTemporaryDir>();
    qputenv("KORVEX_HOME", start.Home->path().toUtf8());
    InitialiseApplication({});
    KorvexOptions->SetStartWithNewDoc(false);
    KorvexOptions->SetWelcomeMessageShown(true);
    KorvexOptions->SetShowKorvexCrashed(false); // the run before ended without its shut-down
    if (shown)
        seedVisible(*shown);
}

void finish(TStart &start)
{
    start.Window.reset();
    QApplication::processEvents();
    FinaliseApplication();
    kv::FreeGateway();
    start.Home.reset();
}

// One start: a null `shown` starts from a fresh settings folder.
void run(benchmark::State &state, const QStringList *shown)
{
    int built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TStart start;
        prepare(start, shown);
        state.ResumeTiming();

        start.Window = std::make_unique<TfrmMain>();
        start.Window->show();
        QApplication::processEvents();
        start.Window->timConfigTimer();
        QApplication::processEvents();

        state.PauseTiming();
        built = 0;
        if (TResourceDocks *docks = TResourceDocks::of(start.Window.get()))
            for (const kv::panels::TPanelRow &row : kv::panels::panelTable())
                if (TToolPanel *panel = docks->Panel(QString::fromLatin1(row.Name)); panel && panel->PanelVisible())
                    ++built;
        finish(start);
        state.ResumeTiming();
    }
    state.counters["panels"] = built;
}

void BM_StartWithoutPanels(benchmark::State &state)
{
    const QStringList none;
    run(state, &none);
}
BENCHMARK(BM_StartWithoutPanels)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_StartWithDefaultPanels(benchmark::State &state)
{
    const QStringList shown = kv::panels::firstRunPanels();
    run(state, &shown);
}
BENCHMARK(BM_StartWithDefaultPanels)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Each default panel alone, to tell which one costs what.
void BM_StartWithOneDefaultPanel(benchmark::State &state)
{
    const QStringList shown{kv::panels::firstRunPanels().value(int(state.range(0)))};
    state.SetLabel(shown.constFirst().toStdString());
    run(state, &shown);
}
BENCHMARK(BM_StartWithOneDefaultPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FirstStart(benchmark::State &state) { run(state, nullptr); }
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
