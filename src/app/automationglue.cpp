#include "app/automationglue.h"

#include "ui/docwindow/docwindow.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "documents/kvdocument.h"
#include "editor/editorprint.h"
#include "editor/generictexteditor.h"
#include "platform/programfolder.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWindow>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using namespace kv::automation;

TAutomationGlue::TAutomationGlue(TfrmMain *window) : m_window(window) {}

TAutomationGlue::~TAutomationGlue()
{
    if (m_server)
        m_server->Stop();
    m_window->SetCloseQuery({});
}

namespace {
// Whether a session bus runs: its address is set, or the user's bus socket is there (then its
// address is set for the bus library). Asking for the session bus when none runs would start a bus
// of the program's own.
bool sessionBusRunning()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(runtime) + "/bus");
    return true;
}

// What PrepareSessionBus found: 1 a bus runs, 0 none, -1 not asked.
int g_sessionBus = -1;
bool g_placeholderAddress = false;
} // namespace

void PrepareSessionBus()
{
    g_sessionBus = sessionBusRunning() ? 1 : 0;
    if (g_sessionBus == 0) {
        // An address of no known kind: the bus library fails without starting anything.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        g_placeholderAddress = true;
    }
}

void SessionBusPrepared()
{
    // The accessibility bridge asks for the session bus when accessibility is first asked about (the
    // splash window's first label): asked now, it meets the placeholder rather than the plain
    // environment, where the bus library would start a bus.
    if (g_placeholderAddress)
        QAccessible::isActive();
    if (g_placeholderAddress)
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    g_placeholderAddress = false;
}

void TAutomationGlue::Start(bool activated)
{
    m_server = std::make_unique<TAutomationServer>(this, activated);
    QString error;
    if (g_sessionBus == 0 || (g_sessionBus < 0 && !sessionBusRunning()))
        qWarning("Automation is not available: no session bus runs");
    else if (!m_server->Start(QDBusConnection::sessionBus(), &error))
        qWarning("Automation is not available: %s", qUtf8Printable(error));
    TAutomationServer *server = m_server.get();
    m_window->SetCloseQuery([server] { return server->QueryClose(); });
    // The program the bus started ends when its last client object goes, through the window's close
    // routine, so that a modified document is asked about before anything is lost.
    QObject::connect(server, &TAutomationServer::LastObjectReleased, m_window, [this] {
        QTimer::singleShot(0, m_window, [this] { m_window->RequestEnd(); });
    }, Qt::QueuedConnection);
}

int TAutomationGlue::DocumentCount() const { return m_window->MDI()->DocumentCount(); }

TKVDocument *TAutomationGlue::Document(int index) const { return m_window->MDI()->Document(index); }

TKVActiveDocument *TAutomationGlue::Facade() { return m_window->MDI()->ActiveFacade(); }

void TAutomationGlue::ActivateDocument(int index) { m_window->MDI()->SwitchToDocument(index); }

bool TAutomationGlue::NewDocument(int kind)
{
    const bool made = m_window->MDI()->NewDocument(kind);
    m_window->UpdateCommandStates();
    return made;
}

void TAutomationGlue::SelectDocumentTab(int index) { m_window->MDI()->SwitchToDocument(index); }

void TAutomationGlue::RefreshDocuments()
{
    m_window->MDI()->RefreshTabs();
    m_window->UpdateCommandStates();
}

bool TAutomationGlue::OpenDocumentFile(const QString &fileName)
{
    const bool opened = m_window->OpenDocumentFile(fileName);
    m_window->UpdateCommandStates();
    return opened;
}

bool TAutomationGlue::CloseAllDocuments()
{
    const bool closed = m_window->MDI()->CloseAllDocuments();
    m_window->UpdateCommandStates();
    return closed;
}

void TAutomationGlue::SaveAllDocuments()
{
    TMDI *mdi = m_window->MDI();
    TKVDocument *active = mdi->ActiveDocument();
    for (int i = 0; i < mdi->DocumentCount(); ++i) {
        TKVDocument *doc = mdi->Document(i);
        if (!doc || !doc->Modified)
            continue;
        mdi->SwitchToDocument(i);
        m_window->DocWindow()->Save();
    }
    for (int i = 0; i < mdi->DocumentCount(); ++i) {
        if (mdi->Document(i) == active)
            mdi->SwitchToDocument(i);
    }
    RefreshDocuments();
}

void TAutomationGlue::NewNormalDocument() { NewDocument(1); }

bool TAutomationGlue::SaveActiveDocument()
{
    const bool saved = m_window->DocWindow()->Save();
    RefreshDocuments();
    return saved;
}

void TAutomationGlue::PreviewInBrowser(const QString &browser, const QString &fileName)
{
    m_window->PreviewInBrowser(browser, fileName);
}

bool TAutomationGlue::HasDocumentWindow() const { return DocumentCount() > 0; }

void TAutomationGlue::CloseActiveDocument()
{
    m_window->MDI()->CloseActiveDocument();
    m_window->UpdateCommandStates();
}

void TAutomationGlue::PrintDocumentWindow()
{
    if (auto *editor = m_window->findChild<TGenericTextEditor *>()) {
        TEditorPrintSupport print(editor);
        print.Print(false);
    }
}

void TAutomationGlue::BringToFront()
{
    QWidget *front = QApplication::activeModalWidget();
    if (!front)
        front = m_window;
    if (!front->isVisible() || !front->isEnabled() || front->isMinimized())
        return;
    front->raise();
    front->activateWindow();
}

QString TAutomationGlue::AppPath() const { return ProgramFolder(); }

void TAutomationGlue::Childize(qint64 handle)
{
    // Windows of other programs can be taken in only on X11.
    if (QGuiApplication::platformName() != u"xcb"_s || handle == 0 || !m_window->windowHandle())
        return;
    if (QWindow *foreign = QWindow::fromWinId(WId(quint32(handle)))) {
        foreign->setParent(m_window->windowHandle());
        foreign->show();
    }
}

QWidget *TAutomationGlue::MainWindow() const { return m_window; }

int RunRegistrationSwitch(StartMode mode, const QString &program)
{
    QString error;
    const bool done = mode == StartMode::RegServer ? RegisterServer(program, &error) : UnregisterServer(&error);
    if (!done) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 1;
    }
    return 0;
}
