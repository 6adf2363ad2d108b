#include "ui/common/messagebox.h"

#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

int showMessageBox(const MessageBoxRequest &request)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("Message box without a window system: %s", qUtf8Printable(request.Text));
        return kv::messageBoxCloseAnswer(request.Buttons);
    }

    QMessageBox box;
    box.setWindowTitle(request.Caption);
    box.setText(request.Text);
    switch (request.Type) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    }
    switch (request.Buttons) {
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
    default: return kv::messageBoxCloseAnswer(request.Buttons);
    }
}

} // namespace

namespace kv::ui {
void InstallMessageBoxWindow()
{
    kv::setMessageBoxWindow(&showMessageBox);
}
} // namespace kv::ui
