// The system browser comes from the web-engine plug-in, loaded the first time a window asks for it:
// beside the installed program in lib/korvex6, else in the build tree's plugins folder.
#include "ui/preview/browsercontrol.h"

#include "buildpaths.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPluginName = u"korvex_webengine.so"_s;

QString pluginFile()
{
    QStringList folders;
    if (const QString dir = qEnvironmentVariable("KORVEX_PLUGIN_DIR"); !dir.isEmpty())
        folders << dir;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath() + u"/../lib/korvex6"_s;
    folders << QStringLiteral(KORVEX_BUILD_DIR "/plugins");
    for (const QString &folder : std::as_const(folders)) {
        const QString file = QDir::cleanPath(folder + u'/' + kPluginName);
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

using BrowserMaker = TBrowserControl *(*)(QWidget *parent);

BrowserMaker browserMaker()
{
    static BrowserMaker maker = nullptr;
    static bool tried = false;
    if (tried)
        return maker;
    tried = true;
    const QString file = pluginFile();
    if (file.isEmpty())
        return nullptr;
    // Kept loaded to the end of the run: the browsers it makes live in the program's windows.
    auto *library = new QLibrary(file);
    maker = reinterpret_cast<BrowserMaker>(library->resolve("korvex_make_system_browser"));
    if (!maker)
        qWarning("The web-engine browser can not be loaded: %s", qUtf8Printable(library->errorString()));
    return maker;
}

} // namespace

namespace kv::preview {

bool SystemBrowserAvailable() { return !pluginFile().isEmpty(); }

TBrowserControl *MakeSystemBrowser(QWidget *parent)
{
    const BrowserMaker maker = browserMaker();
    TBrowserControl *browser = maker ? maker(parent) : nullptr;
    if (browser)
        browser->ReadableFolders = {ProgramFolder() + u"HTMLFiles"_s};
    return browser;
}

} // namespace kv::preview
