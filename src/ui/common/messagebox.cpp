#include "ui/common/messagebox.h"

#include "core/helpservice.h"
#include "platform/dialogs.h"
#include "ui/common/ownedwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The window a box belongs to. A window of ours that stays on top (a progress window) would hide a
// box owned by anything else, so the last such window shown owns it; else the modal dialog that
// is up, else the active window. A splash window never owns a box: it goes away on its own timer,
// and the box would go with it before it was read.
bool mayOwnABox(const QWidget *w)
{
    return w && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup
        && w->windowType() != Qt::SplashScreen;
}

QWidget *boxOwner()
{
    QWidget *onTop = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && (w->windowFlags() & Qt::WindowStaysOnTopHint) && mayOwnABox(w))
            onTop = w;
    if (onTop)
        return onTop;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); mayOwnABox(active))
        return active;
    return nullptr;
}

constexpr qsizetype kMostLinesShown = 30;
constexpr qsizetype kLinesShownOfALongText = 20;

int showMessageBox(const MessageBoxRequest &request)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("Message box without a window system: %s", qUtf8Printable(request.Text));
        return kv::messageBoxCloseAnswer(request.Buttons);
    }

    QWidget *owner = boxOwner();
    // Should its owner be freed while the box waits, the box goes with it and the answer is the close
    // answer.
    TOwnedWindow<QMessageBox> box(owner);
    if (owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint))
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setWindowTitle(request.Caption);
    // Texts name files and pages that come from others: shown as they are, never read as markup.
    box->setTextFormat(Qt::PlainText);
    // A long list (the files of a command line that could not be opened) would make a box taller
    // than the screen, its buttons out of reach: its first lines are shown, all of it under Details.
    if (const QStringList lines = request.Text.split(u'\n'); lines.size() > kMostLinesShown) {
        box->setText(lines.mid(0, kLinesShownOfALongText).join(u'\n')
                     + QStringLiteral("\n\n... and %1 more lines (Show Details...)").arg(lines.size() - kLinesShownOfALongText));
        box->setDetailedText(request.Text);
    } else {
        box->setText(request.Text);
    }
    switch (request.Type) {
    case mtWarning: box->setIcon(QMessageBox::Warning); break;
    case mtError: box->setIcon(QMessageBox::Critical); break;
    case mtInformation: box->setIcon(QMessageBox::Information); break;
    case mtConfirmation: box->setIcon(QMessageBox::Question); break;
    }
    switch (request.Buttons) {
    case mbOK: box->setStandardButtons(QMessageBox::Ok); box->setEscapeButton(QMessageBox::Ok); break;
    case mbOKCancel: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); box->setEscapeButton(QMessageBox::Cancel); break;
    case mbYesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); box->setEscapeButton(QMessageBox::No); break;
    case mbYesNoCancel:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    }
    switch (request.DefaultAnswer) {
    case idOK: box->setDefaultButton(QMessageBox::Ok); break;
    case idCancel: box->setDefaultButton(QMessageBox::Cancel); break;
    case idYes: box->setDefaultButton(QMessageBox::Yes); break;
    case idNo: box->setDefaultButton(QMessageBox::No); break;
    default: break;
    }
    if (request.HelpContext != 0) {
        // Help opens the box's topic and leaves the box up: the button's press does not reach the
        // box, which would close it. The box then holds only its own window, so that the help
        // window (a window of its own) can be read while the box waits.
        box->setWindowModality(Qt::WindowModal);
        QAbstractButton *help = box->addButton(QMessageBox::Help);
        help->setObjectName(QStringLiteral("btnHelp"));
        QObject::disconnect(help, &QAbstractButton::clicked, nullptr, nullptr);
        const int context = request.HelpContext;
        QObject::connect(help, &QAbstractButton::clicked, box.get(), [context] { ShowHelpContext(context); });
    }
    const int answer = box->exec();
    if (!box)
        return kv::messageBoxCloseAnswer(request.Buttons);
    switch (answer) {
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

QMessageBox::StandardButton AskQuestion(QWidget *owner, const QString &caption, const QString &question,
                                        QMessageBox::StandardButtons buttons)
{
    TOwnedWindow<QMessageBox> box(QMessageBox::Question, caption, question, buttons, owner);
    box->exec();
    if (!box)
        return QMessageBox::Cancel;
    return box->standardButton(box->clickedButton());
}
} // namespace kv::ui
