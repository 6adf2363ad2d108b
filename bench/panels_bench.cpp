// Start-up cost of the resource docks: the main window's docks made, shown and loaded with no
// panel stored as shown, beside the same with the default panels (Local Files, the property sheet)
// and the Internet Files panel stored as shown. The difference is what the panels add to the
// second start-up stage; the target is under 50 ms.

#include "benchmain.h"
#include "core/korvexreg.h"
#include "platform/programfolder.h"
#include "ui/net/internetfiles.h"
#include "ui/panels/paneltable.h"
#include "ui/panels/resourcedocks.h"
#include "ui/widgets/toolpanel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void seedVisible(const QStringList &captions)
{
    TKorvexReg reg;
    reg.DeleteKey(u"\\"_s + ProductKeyPath() + u"\\Config\\Resource"_s);
    for (const QString &caption : captions) {
        const kv::panels::TPanelRow *row = kv::panels::findPanelByCaption(caption);
        if (OpenProductKey(reg, TResourceDocks::PanelKey(QString::fromLatin1(row->Subkey)) + u"\\"_s
                                    + QString::fromLatin1(row->Name),
                           true)) {
            reg.WriteString(u"Visible"_s, u"1"_s);
            CloseProductKey(reg);
        }
    }
}

void startWindow()
{
    QMainWindow form;
    form.resize(1024, 700);
    auto *area = new QWidget;
    form.setCentralWidget(TResourceDocks::Build(&form, area));
    TResourceDocks *docks = TResourceDocks::of(&form);
    for (const kv::panels::TPanelRow &row : kv::panels::panelTable()) {
        const TResourcePanelInfo info{QString::fromLatin1(row.Name), QString::fromLatin1(row.Caption),
                                      QString::fromLatin1(row.Subkey), row.Left, row.DockPosition, {}};
        const bool internet = info.Name == u"tpnlInternet"_s;
        docks->RegisterPanel(info, [internet](TToolPanel *panel) {
            auto *layout = new QVBoxLayout(panel->Content());
            layout->setContentsMargins(0, 0, 0, 0);
            if (internet)
                layout->addWidget(new TInternetFiles(panel->Content()));
            else
                layout->addWidget(new QLabel(panel->ButtonCaption(), panel->Content()));
        });
    }
    form.show();
    docks->LoadResourcePanels();
    QApplication::processEvents();
}

void run(benchmark::State &state, const QStringList &shown)
{
    QTemporaryDir home;
    qputenv("KORVEX_HOME", home.path().toUtf8());
    seedVisible(shown);
    for (auto _ : state)
        startWindow();
    kv::FreeGateway();
}

void BM_StartWithoutPanels(benchmark::State &state) { run(state, {}); }
BENCHMARK(BM_StartWithoutPanels)->Unit(benchmark::kMillisecond);

void BM_StartWithDefaultPanels(benchmark::State &state)
{
    run(state, {u"Local Files"_s, u"HTML Property Sheet"_s, u"Internet Files"_s});
}
BENCHMARK(BM_StartWithDefaultPanels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
