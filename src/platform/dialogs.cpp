/*
 * Routes message boxes to whoever can answer them and provides two scope guards, one for the busy
 * cursor and one against re-entry. The box functions build a request and pass it to one
 * dispatcher, which tries the installed hook, then the installed window function, and otherwise
 * logs the text and answers as if the box had been closed. Hook, window and cursor shape are
 * process-wide state without locking.
 */
#include "platform/dialogs.h"

#include "platform/exception.h"

#include <QCursor>
#include <QGuiApplication>

#include <utility>

namespace {
MessageBoxHook &currentHook()
{
    // Constructed on first call, so a hook can be installed even during static initialization of
    // another source file.
    static MessageBoxHook hook;
    return hook;
}

MessageBoxWindow &currentWindow()
{
    static MessageBoxWindow window = nullptr;
    return window;
}
} // namespace

namespace kv {
MessageBoxHook setMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(currentHook());
    currentHook() = std::move(hook);
    return previous;
}

MessageBoxWindow setMessageBoxWindow(MessageBoxWindow window)
{
    return std::exchange(currentWindow(), window);
}

// Picks the least committing button on offer: mbYesNoCancel gives idCancel, mbYesNo has no Cancel
// and gives idNo, and mbOK leaves only idOK.
int messageBoxCloseAnswer(TMsgDlgButtons buttons)
{
    switch (buttons) {
    case mbOKCancel:
    case mbYesNoCancel: return idCancel;
    case mbYesNo: return idNo;
    case mbOK: break;
    }
    return idOK;
}

QString messageBoxCaption(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    }
    return {};
}
} // namespace kv

namespace {
// The hook answers the box when one is installed, else the window shows it.
int dispatchMessageBox(const MessageBoxRequest &request)
{
    if (const MessageBoxHook &hook = currentHook())
        return hook(request);
    if (const MessageBoxWindow window = currentWindow())
        return window(request);
    qWarning("Message box without a window system: %s", qUtf8Printable(request.Text));
    return kv::messageBoxCloseAnswer(request.Buttons);
}
} // namespace

int MessageBoxWithCaption(const QString &text, const QString &caption, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return dispatchMessageBox(MessageBoxRequest{text, caption, type, buttons, 0, 0});
}

int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext, int defaultAnswer)
{
    return dispatchMessageBox(
        MessageBoxRequest{text, kv::messageBoxCaption(type), type, buttons, helpContext, defaultAnswer});
}

void ShowMessage(const QString &text)
{
    QString caption = QCoreApplication::applicationName();
    if (caption.isEmpty())
        caption = QStringLiteral("Korvex Professional 6");
    MessageBoxWithCaption(text, caption, mtInformation, mbOK);
}

namespace {
Qt::CursorShape g_busyCursor = Qt::WaitCursor;
} // namespace

Qt::CursorShape kv::busyCursorShape()
{
    return g_busyCursor;
}

void kv::setBusyCursorShape(Qt::CursorShape shape)
{
    g_busyCursor = shape;
}

// Override cursors form a stack, so nested instances each push one and pop one; a shape changed
// meanwhile affects only later pushes. Without a QGuiApplication there is no cursor to set.
THourGlass::THourGlass()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(kv::busyCursorShape());
}

THourGlass::~THourGlass()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

TExecutingGuard::TExecutingGuard(bool &executing, const QString &name) : m_executing(&executing)
{
    // Throwing here means the destructor never runs for this object, so the flag stays true for
    // the guard that set it.
    if (executing)
        throw EAlreadyExecuting(name + QStringLiteral(" already executing"));
    executing = true;
}

TExecutingGuard::~TExecutingGuard()
{
    if (m_executing)
        *m_executing = false;
}
