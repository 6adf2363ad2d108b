#include "platform/dialogs.h"

#include "platform/exception.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace {
MessageBoxHook &currentHook()
{
    static MessageBoxHook hook;
    return hook;
}

int closeAnswer(TMsgDlgButtons buttons)
{
    switch (buttons) {
    case mbOKCancel:
    case mbYesNoCancel: return idCancel;
    case mbYesNo: return idNo;
    case mbOK: break;
    }
    return idOK;
}
} // namespace

namespace kv {
MessageBoxHook setMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(currentHook());
    currentHook() = std::move(hook);
    return previous;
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

int MessageBoxWithCaption(const QString &text, const QString &caption, TMsgDlgType type, TMsgDlgButtons buttons)
{
    MessageBoxRequest request{text, caption, type, buttons, 0};
    if (const MessageBoxHook &hook = currentHook())
        return hook(request);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("Message box without a window system: %s", qUtf8Printable(text));
        return closeAnswer(buttons);
    }

    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(text);
    switch (type) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case mbOK: box.setStandardButtons(QMessageBox::Ok); box.setEscapeButton(QMessageBox::Ok); break;
    case mbOKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); box.setEscapeButton(QMessageBox::Cancel); break;
    case mbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); box.setEscapeButton(QMessageBox::No); break;
    case mbYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return idOK;
    case QMessageBox::Cancel: return idCancel;
    case QMessageBox::Yes: return idYes;
    case QMessageBox::No: return idNo;
    default: return closeAnswer(buttons);
    }
}

int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext)
{
    if (const MessageBoxHook &hook = currentHook())
        return hook(MessageBoxRequest{text, kv::messageBoxCaption(type), type, buttons, helpContext});
    return MessageBoxWithCaption(text, kv::messageBoxCaption(type), type, buttons);
}

void ShowMessage(const QString &text)
{
    QString caption = QCoreApplication::applicationName();
    if (caption.isEmpty())
        caption = QStringLiteral("Korvex Professional 6");
    MessageBoxWithCaption(text, caption, mtInformation, mbOK);
}

THourGlass::THourGlass()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

THourGlass::~THourGlass()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

TExecutingGuard::TExecutingGuard(bool &executing, const QString &name) : m_executing(executing)
{
    if (m_executing)
        throw EAlreadyExecuting(name + QStringLiteral(" already executing"));
    m_executing = true;
}

TExecutingGuard::~TExecutingGuard()
{
    m_executing = false;
}
