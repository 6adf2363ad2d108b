// The system browser comes from the web-engine plug-in, loaded the first time a window asks for it:
// beside the installed program in lib/korvex6, else, for a program run from its build tree, in that
// tree's plugins folder.
#include "ui/preview/browsercontrol.h"

#include "buildpaths.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLWidget>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPluginName = u"korvex_webengine.so"_s;
// The object name of the mark ReserveSystemBrowserPlace leaves in a window.
const QString kBrowserPlaceName = u"browserPlace"_s;

QString pluginFile()
{
    QStringList folders;
    if (const QString dir = qEnvironmentVariable("KORVEX_PLUGIN_DIR"); !dir.isEmpty())
        folders << dir;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + u"/../lib/korvex6"_s;
    // The build tree's plug-in only for a program run from that tree: an installed program loads no
    // code from wherever it was built.
    if (kv::runningFromBuildTree())
        folders << QStringLiteral(KORVEX_BUILD_DIR "/plugins");
    for (const QString &folder : std::as_const(folders)) {
        const QString file = QDir::cleanPath(folder + u'/' + kPluginName);
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

using BrowserMaker = TBrowserControl *(*)(QWidget *parent);
using BrowserPreparer = void (*)();

struct PluginEntries {
    BrowserMaker Make = nullptr;
    BrowserPreparer Prepare = nullptr; // may be missing in an older plug-in
};

PluginEntries loadPlugin()
{
    PluginEntries entries;
    const QString file = pluginFile();
    if (file.isEmpty())
        return entries;
    // Kept loaded to the end of the run: the browsers it makes live in the program's windows. Every
    // symbol of the web engine's libraries is bound on loading, on whichever thread loads them,
    // not on the GUI thread the first time each one is called.
    auto *library = new QLibrary(file);
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    entries.Make = reinterpret_cast<BrowserMaker>(library->resolve("korvex_make_system_browser"));
    entries.Prepare = reinterpret_cast<BrowserPreparer>(library->resolve("korvex_prepare_system_browser"));
    if (!entries.Make)
        qWarning("The web-engine browser can not be loaded: %s", qUtf8Printable(library->errorString()));
    return entries;
}

// Loaded once, by the first thread that asks; another thread asking meanwhile waits for it.
const PluginEntries &plugin()
{
    static const PluginEntries entries = loadPlugin();
    return entries;
}

// The preparation on a thread of its own: running while Thread is set, over once Done. Who asks
// meanwhile waits in Waiting, called when the thread's end is handled on the GUI thread. (A
// connection to the thread's finished signal would not do: the signal is sent on the loader thread
// before its end reaches the GUI thread, and a caller connecting in between would never be called.)
struct Preparation {
    QThread *Thread = nullptr;
    bool Done = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> Waiting;
};

Preparation &preparation()
{
    static Preparation state;
    return state;
}

} // namespace

namespace kv::preview {

bool SystemBrowserAvailable() { return !pluginFile().isEmpty(); }

// The program does not end under a thread that is still loading the engine.
void WaitForSystemBrowserPreparation()
{
    if (QThread *thread = preparation().Thread)
        thread->wait();
}

void PrepareSystemBrowser(QObject *context, std::function<void()> ready)
{
    Preparation &state = preparation();
    if (state.Done) {
        QTimer::singleShot(0, context, std::move(ready));
        return;
    }
    state.Waiting.emplace_back(context, std::move(ready));
    if (state.Thread)
        return;
    state.Thread = QThread::create([] {
        if (const BrowserPreparer prepare = plugin().Prepare)
            prepare();
    });
    state.Thread->setObjectName(u"Web engine loader"_s);
    QObject::connect(state.Thread, &QThread::finished, qApp, [] {
        Preparation &over = preparation();
        over.Done = true;
        over.Thread->deleteLater();
        over.Thread = nullptr;
        // In the order they asked, each unless it has gone meanwhile.
        const auto waiting = std::exchange(over.Waiting, {});
        for (const auto &[waiter, call] : waiting)
            if (waiter)
                call();
    });
    static const bool waitsAtTheEnd = (qAddPostRoutine(WaitForSystemBrowserPreparation), true);
    Q_UNUSED(waitsAtTheEnd);
    state.Thread->start();
}

TBrowserControl *MakeSystemBrowser(QWidget *parent)
{
    const BrowserMaker maker = plugin().Make;
    TBrowserControl *browser = maker ? maker(parent) : nullptr;
    if (browser) {
        browser->ReadableFolders = {ProgramFolder() + u"HTMLFiles"_s};
        ReserveSystemBrowserPlace(parent);
    }
    return browser;
}

void ReserveSystemBrowserPlace(QWidget *place)
{
    if (!place || !SystemBrowserAvailable())
        return;
    QWidget *window = place->window();
    // A window made already is made anew when the browser comes: adding the mark now would only do
    // that sooner.
    if (window->testAttribute(Qt::WA_WState_Created) || window->findChild<QOpenGLWidget *>(kBrowserPlaceName))
        return;
    // A view drawn by the GPU anywhere in a window has Qt make the window for the GPU: this one is
    // never shown, and so never draws nor makes a context of its own.
    auto *mark = new QOpenGLWidget(place);
    mark->setObjectName(kBrowserPlaceName);
    mark->hide();
}

} // namespace kv::preview
