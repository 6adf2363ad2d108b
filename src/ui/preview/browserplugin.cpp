// The system browser comes from the web-engine plug-in, loaded the first time a window asks for it:
// beside the installed program in lib/korvex6, else, for a program run from its build tree, in that
// tree's plugins folder.
#include "ui/preview/browsercontrol.h"

#include "buildpaths.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <array>
#include <atomic>
#include <cstdlib>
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
using EngineStarter = void (*)();

struct PluginEntries {
    BrowserMaker Make = nullptr;
    BrowserPreparer Prepare = nullptr; // may be missing in an older plug-in
    EngineStarter Start = nullptr;     // as may this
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
    entries.Start = reinterpret_cast<EngineStarter>(library->resolve("korvex_start_system_browser_engine"));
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

// Work done once a run on a thread of its own: running while Thread is set, over once Done. Who
// asks meanwhile waits in Waiting, called when the thread's end is handled on the GUI thread. (A
// connection to the thread's finished signal would not do: the signal is sent on the worker thread
// before its end reaches the GUI thread, and a caller connecting in between would never be called.)
struct OnceOnThread {
    QThread *Thread = nullptr;
    bool Done = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> Waiting;
};

// The preparation of the first browser, and the finding out whether there is OpenGL alone.
OnceOnThread &preparation()
{
    static OnceOnThread state;
    return state;
}

OnceOnThread &openGLProbe()
{
    static OnceOnThread state;
    return state;
}

void waitForThreads();

// Runs `work` on a thread the first time it is asked, then calls `ready` from the event queue (at
// once when the work was done before), unless `context` is gone by then.
void onceOnThread(OnceOnThread &state, const QString &name, std::function<void()> work, QObject *context,
                  std::function<void()> ready)
{
    if (state.Done) {
        QTimer::singleShot(0, context, std::move(ready));
        return;
    }
    state.Waiting.emplace_back(context, std::move(ready));
    if (state.Thread)
        return;
    state.Thread = QThread::create(std::move(work));
    state.Thread->setObjectName(name);
    // Each state is a function's static, there to the run's end: the connection may keep a reference.
    QObject::connect(state.Thread, &QThread::finished, qApp, [&state] {
        state.Done = true;
        state.Thread->deleteLater();
        state.Thread = nullptr;
        // In the order they asked, each unless it has gone meanwhile.
        const auto waiting = std::exchange(state.Waiting, {});
        for (const auto &[waiter, call] : waiting)
            if (waiter)
                call();
    });
    // The program does not end under a thread that is still at work.
    static const bool waitsAtTheEnd = (qAddPostRoutine(waitForThreads), true);
    Q_UNUSED(waitsAtTheEnd);
    state.Thread->start();
}

// Set once a browser has been made in this run: the engine and the OpenGL driver have started.
bool g_browserMade = false;

// Whether this platform draws with OpenGL: 0 while not known, 1 it does, -1 it does not. The web
// engine's view is drawn by the GPU, and Qt composes a window that holds one (or the place kept for
// one) with OpenGL: where no context can be made (no GLX on the X server, no EGL, no display
// driver), such a window ends the program at its first frame.
std::atomic<int> g_openGL{0};

// Finds out once, by making a context, on whichever thread asks first; a thread that asks meanwhile
// waits for that answer (two first contexts at once are more than some platforms take: the
// offscreen one shares a display connection between them that is not made for threads). Where the
// platform has OpenGL, the first context loads the driver: a tenth of a second or more, which the
// GUI thread pays only when nothing found out before.
bool openGLWorks()
{
    if (const int known = g_openGL.load(); known != 0)
        return known > 0;
    static QMutex probing;
    const QMutexLocker lock(&probing);
    if (const int known = g_openGL.load(); known != 0)
        return known > 0;
    QOpenGLContext context;
    const bool works = context.create();
    g_openGL.store(works ? 1 : -1);
    return works;
}

// Draws once into the surface with a context of its own: a small picture as a texture on two
// triangles, blended, as a window's compositor draws its widgets. The driver compiles its first
// program and its first drawing code meanwhile, which with software rendering (llvmpipe) starts its
// code generator: a one-time cost of some hundred milliseconds that the first window made for the GPU
// would otherwise pay on the GUI thread when it is first drawn. Runs on any thread.
void drawOnce(QSurface *surface, QOpenGLContext *shareWith = nullptr)
{
    QOpenGLContext context;
    context.setShareContext(shareWith);
    if (!context.create() || !context.makeCurrent(surface))
        return;
    {
        QOpenGLShaderProgram program;
        program.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                        "attribute highp vec4 vertex;\n"
                                        "attribute highp vec2 coord;\n"
                                        "varying highp vec2 texCoord;\n"
                                        "void main() { texCoord = coord; gl_Position = vertex; }\n");
        program.addShaderFromSourceCode(QOpenGLShader::Fragment,
                                        "uniform sampler2D picture;\n"
                                        "varying highp vec2 texCoord;\n"
                                        "void main() { gl_FragColor = texture2D(picture, texCoord); }\n");
        // A context whose profile takes no such program (a core profile) draws nothing: the driver
        // has started all the same.
        if (program.link() && program.bind()) {
            QOpenGLFunctions *gl = context.functions();
            const quint32 pixels[4] = {0xff0000ff, 0x8000ff00, 0xffff0000, 0x00ffffff};
            GLuint texture = 0;
            gl->glGenTextures(1, &texture);
            gl->glBindTexture(GL_TEXTURE_2D, texture);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            static const GLfloat corners[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
            program.setUniformValue("picture", 0);
            program.enableAttributeArray("vertex");
            program.enableAttributeArray("coord");
            program.setAttributeArray("vertex", corners, 2, 4 * sizeof(GLfloat));
            program.setAttributeArray("coord", corners + 2, 2, 4 * sizeof(GLfloat));
            gl->glEnable(GL_BLEND);
            gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            gl->glClearColor(1, 1, 1, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            gl->glFinish();
            gl->glDeleteTextures(1, &texture);
        }
    }
    context.doneCurrent();
}

// Has the C library keep ready, in the GUI thread's heap, the memory that the first frame of a
// window made for the GPU takes anew: its picture copied for the GPU, the texture that goes into and
// the driver's working memory, some megabytes for a dialog. Memory that comes anew from the system
// costs a page fault at the first touch of each of its pages, tens of microseconds apiece in a
// virtual machine: 50 to 100 ms of that first frame, while the user waits for the window. A large
// block given back has the C library (glibc) keep blocks of up to that size in its heap from then on,
// as it does once a program gives back its first large block; the memory then used once and given
// back stays in the heap, touched, for the frame to take.
void readyFrameMemory()
{
    constexpr std::size_t kFrameMemory = std::size_t(8) << 20;
    constexpr std::size_t kPage = 4096;
    // Written through volatile pointers: the compiler leaves out no block that seems unused.
    auto *large = static_cast<volatile char *>(std::malloc(kFrameMemory));
    if (!large)
        return;
    large[0] = 1;
    std::free(const_cast<char *>(large));
    std::array<volatile char *, 2> halves{};
    for (volatile char *&half : halves) {
        half = static_cast<volatile char *>(std::malloc(kFrameMemory / 2));
        for (std::size_t at = 0; half && at < kFrameMemory / 2; at += kPage)
            half[at] = 1;
    }
    std::free(const_cast<char *>(halves[1]));
    std::free(const_cast<char *>(halves[0]));
}

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

// The work of PrepareSystemBrowserWhileIdle, step by step; it ends itself after the last step, or
// with its owner.
class TBrowserWarmUp : public QObject {
public:
    explicit TBrowserWarmUp(QObject *owner) : QObject(owner)
    {
        m_sinceInput.start();
        qApp->installEventFilter(this);
        m_poll.setInterval(200);
        connect(&m_poll, &QTimer::timeout, this, &TBrowserWarmUp::nextStepWhenQuiet);
        // The windows the start-up showed are drawn first: the libraries the loading thread binds
        // would keep the GUI thread waiting meanwhile whenever it loads one of its own.
        QTimer::singleShot(kStartDelayMs, this,
                           [this] { kv::preview::PrepareSystemBrowser(this, [this] { drawOnItsThread(); }); });
    }
    ~TBrowserWarmUp() override
    {
        // The drawing ends before its window goes.
        if (m_drawer)
            m_drawer->wait();
        delete m_drawer;
        delete m_window;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (isInput(event->type()))
            m_sinceInput.restart();
        return false;
    }

private:
    // A window made for the GPU, never shown, and a first drawing into it on a thread of its own.
    void drawOnItsThread()
    {
        // The loading thread has found out whether there is OpenGL to draw with.
        if (g_browserMade || !openGLWorks()) {
            deleteLater();
            return;
        }
        m_window = new QWindow;
        m_window->setObjectName(u"browserWarmUp"_s);
        m_window->setSurfaceType(QSurface::OpenGLSurface);
        m_window->resize(16, 16);
        m_window->create();
        m_drawer = QThread::create([window = m_window] { drawOnce(window); });
        m_drawer->setParent(this);
        m_drawer->setObjectName(u"Web engine warm-up"_s);
        connect(m_drawer, &QThread::finished, this, [this] {
            m_drawer->wait();
            delete std::exchange(m_drawer, nullptr);
            // Marked for whoever watches the warm-up: the drawing is over, the steps wait for quiet.
            setProperty("kvDrawn", true);
            m_poll.start();
        });
        m_drawer->start(QThread::LowPriority);
    }

    // The steps left hold the GUI thread for a while each (the engine's start for up to a second):
    // each waits until the user has left the program alone for a moment (no key, button or pointer
    // move, no menu open). A browser made meanwhile has done them all.
    void nextStepWhenQuiet()
    {
        if (!g_browserMade) {
            if (m_sinceInput.elapsed() < kQuietMs || QApplication::activePopupWidget() ||
                QGuiApplication::mouseButtons() != Qt::NoButton)
                return;
            switch (m_step++) {
            case 0:
                if (const EngineStarter start = plugin().Start)
                    start();
                return;
            case 1:
                // The GUI thread's first context, which the first window made for the GPU would
                // otherwise make as it is created, in the group of contexts the windows share.
                drawOnce(m_window, QOpenGLContext::globalShareContext());
                return;
            default:
                readyFrameMemory();
                break;
            }
        }
        m_poll.stop();
        delete std::exchange(m_window, nullptr);
        deleteLater();
    }

    static constexpr int kStartDelayMs = 250;
    static constexpr qint64 kQuietMs = 1000;
    QElapsedTimer m_sinceInput;
    QTimer m_poll;
    QWindow *m_window = nullptr;
    QThread *m_drawer = nullptr;
    int m_step = 0;
};

void waitForThreads()
{
    kv::preview::WaitForSystemBrowserPreparation();
    if (QThread *thread = openGLProbe().Thread)
        thread->wait();
}

} // namespace

namespace kv::preview {

bool SystemBrowserInstalled() { return !pluginFile().isEmpty(); }

bool SystemBrowserAvailable() { return SystemBrowserInstalled() && openGLWorks(); }

void WaitForSystemBrowserPreparation()
{
    if (QThread *thread = preparation().Thread)
        thread->wait();
}

void PrepareSystemBrowser(QObject *context, std::function<void()> ready)
{
    onceOnThread(
        preparation(), u"Web engine loader"_s,
        [] {
            // Without OpenGL no browser is made: the engine's libraries stay unloaded.
            if (!openGLWorks())
                return;
            if (const BrowserPreparer prepare = plugin().Prepare)
                prepare();
        },
        context, std::move(ready));
}

void WhenSystemBrowserKnown(QObject *context, std::function<void(bool available)> then)
{
    if (!SystemBrowserInstalled() || g_openGL.load() != 0) {
        QTimer::singleShot(0, context, [then = std::move(then)] { then(SystemBrowserAvailable()); });
        return;
    }
    onceOnThread(openGLProbe(), u"OpenGL probe"_s, [] { openGLWorks(); }, context,
                 [then = std::move(then)] { then(SystemBrowserAvailable()); });
}

TBrowserControl *MakeSystemBrowser(QWidget *parent)
{
    if (!SystemBrowserAvailable())
        return nullptr;
    const BrowserMaker maker = plugin().Make;
    TBrowserControl *browser = maker ? maker(parent) : nullptr;
    if (browser) {
        g_browserMade = true;
        browser->ReadableFolders = {ProgramFolder() + u"HTMLFiles"_s};
        ReserveSystemBrowserPlace(parent);
    }
    return browser;
}

void PrepareSystemBrowserWhileIdle(QObject *owner)
{
    // Whether there is OpenGL is found out on the loading thread: not here, on the GUI thread.
    if (owner && !g_browserMade && g_openGL.load() >= 0 && SystemBrowserInstalled())
        new TBrowserWarmUp(owner);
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
