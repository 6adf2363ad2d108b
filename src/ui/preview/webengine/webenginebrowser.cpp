// The system browser over QtWebEngine, built as a plug-in that the program loads when a window first
// asks for it (on a thread of its own, which also loads the OpenGL driver the engine draws with).
// Its page opens no windows, and of the local files it reaches only the folder of the page it was
// asked to show, or for a document's preview the folders the program names with it (the document's
// own and its WebSite's; for the parts the page shows, also those its links lead to); every other
// file address, as a link or as a part of the page, is refused.

#include "ui/preview/browsercontrol.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <utility>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The local files the shown page may read; shared by the page and the profile's interceptor. Paths
// are compared as the file system resolves them: a link inside an allowed folder that leads out of
// it leads to a file that is not allowed, and a file that is not there is not allowed either. The
// root folder is never allowed whole.
class FileScope {
public:
    // The page at url may read its own folder and alsoReadable; a page the program wrote (within)
    // reads the file itself, pageFolders and alsoReadable instead, and loads its parts also from
    // linkedFolders. A page that is not a local file reads no local file at all.
    void SetPage(const QUrl &url, const QStringList &alsoReadable, bool within, const QStringList &pageFolders,
                 const QStringList &linkedFolders)
    {
        QStringList folders;
        QStringList files;
        QStringList linked;
        if (url.isLocalFile()) {
            const QFileInfo page(url.toLocalFile());
            files << page.canonicalFilePath();
            if (within) {
                folders << pageFolders;
                linked = canonical(linkedFolders);
            } else {
                folders << page.absolutePath();
            }
            folders << alsoReadable;
        }
        files.removeAll(QString());
        QMutexLocker lock(&m_mutex);
        m_folders = canonical(folders);
        m_linked = linked;
        m_files = files;
    }
    // Whether the page may read the file (a part of the page: whether it may load it).
    bool Allows(const QUrl &url, bool part = false) const
    {
        if (url.scheme().compare(u"file"_s, Qt::CaseInsensitive) != 0)
            return true;
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (path.isEmpty())
            return false;
        QMutexLocker lock(&m_mutex);
        const auto inside = [&path](const QString &folder) { return path.startsWith(folder + u'/'); };
        return m_files.contains(path) || std::any_of(m_folders.cbegin(), m_folders.cend(), inside) ||
               (part && std::any_of(m_linked.cbegin(), m_linked.cend(), inside));
    }

private:
    static QStringList canonical(const QStringList &folders)
    {
        QStringList real;
        for (const QString &folder : folders) {
            const QString path = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
            if (!path.isEmpty() && path != u"/"_s && QFileInfo(path).isDir() && !real.contains(path))
                real << path;
        }
        return real;
    }

    mutable QMutex m_mutex;
    QStringList m_folders;
    QStringList m_linked;
    QStringList m_files;
};

class FileInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    FileInterceptor(const FileScope &scope, QObject *parent) : QWebEngineUrlRequestInterceptor(parent), m_scope(scope) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // What a script can read (a request of its own, a frame's document) comes only from the
        // page's own folders; the parts a page shows may come from where its links lead.
        bool part = false;
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
        case QWebEngineUrlRequestInfo::ResourceTypeScript:
        case QWebEngineUrlRequestInfo::ResourceTypeImage:
        case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
            part = true;
            break;
        default:
            break;
        }
        if (!m_scope.Allows(info.requestUrl(), part))
            info.block(true);
    }

private:
    const FileScope &m_scope;
};

class BrowserPage : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile *profile, TBrowserControl *control, FileScope &scope)
        : QWebEnginePage(profile, control), m_control(control), m_scope(scope)
    {
    }
    // Set by Navigate: the next main-frame navigation is the one asked for, and what it may read.
    QUrl Requested;
    bool RequestedWithin = false;
    QStringList RequestedFolders;
    QStringList RequestedLinkedFolders;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (m_control->NavigationCancelled(url.toString()))
            return false;
        if (isMainFrame && url == Requested) {
            m_scope.SetPage(url, m_control->ReadableFolders, RequestedWithin, RequestedFolders, RequestedLinkedFolders);
            return true;
        }
        return m_scope.Allows(url);
    }
    QWebEnginePage *createWindow(WebWindowType) override
    {
        m_control->NewWindowRequested();
        return nullptr;
    }

private:
    TBrowserControl *m_control;
    FileScope &m_scope;
};

class WebEngineBrowser : public TBrowserControl {
public:
    explicit WebEngineBrowser(QWidget *parent) : TBrowserControl(parent)
    {
        setObjectName(u"ctlIE"_s);
        // A profile of its own, kept in memory only: no cookies or cache of previews on the disk.
        m_profile = new QWebEngineProfile(this);
        m_profile->setUrlRequestInterceptor(new FileInterceptor(m_scope, m_profile));
        m_page = new BrowserPage(m_profile, this, m_scope);
        QWebEngineSettings *settings = m_page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        m_view = new QWebEngineView(this);
        m_view->setPage(m_page);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        setFocusProxy(m_view);

        connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
            Q_EMIT DownloadBegin();
            Q_EMIT ProgressChange(0, 100);
        });
        connect(m_page, &QWebEnginePage::loadProgress, this, [this](int progress) { Q_EMIT ProgressChange(progress, 100); });
        connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
            Q_EMIT DownloadComplete();
            Q_EMIT ProgressChange(0, 100);
            Q_EMIT NavigateComplete(LocationURL());
            CommandStates();
        });
        connect(m_page, &QWebEnginePage::urlChanged, this, [this] { CommandStates(); });
        // The focus goes to the view's own child widgets; entering any of them enters the browser.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (now && isAncestorOf(now) && !(old && isAncestorOf(old)))
                Q_EMIT Entered();
        });
        connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString &url) { Q_EMIT StatusTextChange(url); });
    }
    ~WebEngineBrowser() override
    {
        // The application's signals stop reaching this object as its own part goes: QWidget's destructor,
        // which runs after this one, frees the children, which moves the focus.
        disconnect(qApp, nullptr, this, nullptr);
        // The page goes before its profile, and the profile (with its interceptor) before the scope.
        delete m_view;
        delete m_page;
        delete m_profile;
    }

    void Navigate(const QString &address) override { Load(address, false, {}, {}); }
    void NavigateWithin(const QString &address, const QStringList &pageFolders, const QStringList &linkedFolders) override
    {
        Load(address, true, pageFolders, linkedFolders);
    }
    void GoBack() override { m_page->triggerAction(QWebEnginePage::Back); }
    void GoForward() override { m_page->triggerAction(QWebEnginePage::Forward); }
    void Stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
    QString LocationURL() const override
    {
        const QUrl url = m_page->url();
        return url.isLocalFile() ? url.toLocalFile() : url.toString();
    }

private:
    void Load(const QString &address, bool within, const QStringList &pageFolders, const QStringList &linkedFolders)
    {
        const QUrl url = QUrl::fromUserInput(address, QDir::currentPath(), QUrl::AssumeLocalFile);
        m_page->Requested = url;
        m_page->RequestedWithin = within;
        m_page->RequestedFolders = pageFolders;
        m_page->RequestedLinkedFolders = linkedFolders;
        m_page->load(url);
    }
    void CommandStates()
    {
        Q_EMIT CommandStateChange(CommandForward, m_page->history()->canGoForward());
        Q_EMIT CommandStateChange(CommandBack, m_page->history()->canGoBack());
    }

    FileScope m_scope;
    QWebEngineProfile *m_profile = nullptr;
    BrowserPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
};

} // namespace

// Qt's own hook for the context the web engine shares its textures with; a program that loads the
// engine after its application object was made sets it itself.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// The shared context, made on the loading thread (the OpenGL driver loads with it) and handed to the
// GUI thread; the browser made first sets it, or makes it itself when there was no preparation.
QMutex sharedContextMutex;
QOpenGLContext *preparedContext = nullptr;

QOpenGLContext *newSharedContext()
{
    auto *context = new QOpenGLContext;
    context->create();
    return context;
}

} // namespace

// Called on a thread of the program's own before the first browser is made, after the plug-in was
// loaded there.
extern "C" Q_DECL_EXPORT void korvex_prepare_system_browser()
{
    QMutexLocker lock(&sharedContextMutex);
    if (preparedContext || QOpenGLContext::globalShareContext())
        return;
    preparedContext = newSharedContext();
    preparedContext->moveToThread(qApp->thread());
}

namespace {

// What the engine needs before it starts, on the GUI thread: the shared context, and the sandbox
// setting.
void prepareEngineStart()
{
    {
        QMutexLocker lock(&sharedContextMutex);
        if (!QOpenGLContext::globalShareContext()) {
            QOpenGLContext *context = std::exchange(preparedContext, nullptr);
            if (!context)
                context = newSharedContext();
            context->setParent(qApp);
            qt_gl_set_global_share_context(context);
        }
    }
    // The browser's renderer refuses to start its sandbox as root (a root session under Xvfb, a
    // container): there it runs without it, as Chromium's own --no-sandbox does.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// The engine starts with the first profile of the run and runs to the run's end.
bool engineStarted = false;

} // namespace

// The plug-in's entry point for browsers: the program resolves it by name after loading the plug-in.
extern "C" Q_DECL_EXPORT TBrowserControl *korvex_make_system_browser(QWidget *parent)
{
    prepareEngineStart();
    engineStarted = true;
    return new WebEngineBrowser(parent);
}

// Starts the engine as the first browser of a run would, and makes no browser: the program calls it
// on the GUI thread while the user does not wait for it, so that the first window with a browser
// does not wait for the engine. Nothing once a browser was made.
extern "C" Q_DECL_EXPORT void korvex_start_system_browser_engine()
{
    if (engineStarted)
        return;
    prepareEngineStart();
    engineStarted = true;
    // A profile kept in memory only, as the browsers' own; the engine stays when it goes.
    delete new QWebEngineProfile;
}
