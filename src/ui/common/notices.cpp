/*
 * Shows small notices, a pop-up list and a proxy form, and hands web addresses to the desktop. The
 * dialogs read and write their settings through withOptions, which logs a failure instead of
 * passing it on, so a dialog can still close. The two notices store their check box in done, which
 * accepting and rejecting both reach. The list reports a choice through its close handler during
 * closeEvent, before it is freed. OpenInBrowser returns at once and may report a failed start
 * later, from the event loop.
 */
#include "ui/common/notices.h"

#include "core/options.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Returned by reference so that SetBrowserLauncher replaces the same function that OpenInBrowser
// reads; while it is empty, addresses go to the desktop.
std::function<void(const QString &)> &browserLauncher()
{
    static std::function<void(const QString &)> launcher;
    return launcher;
}

// The options of the run, or a fresh object over the same store (tools, tests).
template <typename F>
void withOptions(F &&f)
{
    try {
        // Declared outside the branch so that a fresh object lives until f has returned; the
        // pointer would dangle otherwise.
        std::unique_ptr<TKorvexOptions> own;
        TKorvexOptions *options = KorvexOptions;
        if (!options) {
            own = std::make_unique<TKorvexOptions>();
            options = own.get();
        }
        f(*options);
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

bool kv::ui::OpenInBrowser(const QString &address, std::function<void()> failed)
{
    // A launcher that is set takes the address as given, and failed is then never called.
    if (const auto &launcher = browserLauncher()) {
        launcher(address);
        return true;
    }
    const QString handler = QStandardPaths::findExecutable(u"xdg-open"_s);
    // Without the handler the result is known at once from Qt, so failed is not used on this road
    // either.
    if (handler.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromUserInput(address));
    // The handler runs as long as a browser it started (when none was running), so it is not
    // waited for; only an answer within the first seconds tells whether the browser started. Ending
    // the handler with the program leaves the browser running (it is the handler's child).
    auto *process = new QProcess(qApp);
    process->setProgram(handler);
    process->setArguments({QUrl::fromUserInput(address).toString(QUrl::FullyEncoded)});
    // Nobody reads what the handler or its browser prints; without the null device the output
    // would gather in the process object's buffers.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer started;
    // The lambda below copies the running clock, so it measures from just before the start.
    started.start();
    // Runs inside the process's own signals, hence deleteLater instead of delete. A late failure
    // is not reported, since the handler may have been running along with the browser: exit code 3
    // after 2 seconds calls failed, the same code after 20 seconds does not.
    auto report = [process, started, failed = std::move(failed)](bool broken) {
        process->deleteLater();
        if (broken && failed && started.elapsed() < 15000)
            failed();
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, report](int code, QProcess::ExitStatus status) {
                         QObject::disconnect(process, &QProcess::errorOccurred, process, nullptr);
                         report(status != QProcess::NormalExit || code != 0);
                     });
    // A program that cannot be started never emits finished, so this case needs its own handler.
    // Other errors, such as a crash, are left to finished, which sees them in the exit status;
    // report thus runs once.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            QObject::disconnect(process, nullptr, process, nullptr);
            report(true);
        }
    });
    process->start();
    // True here means only that the start was requested; a failure comes through failed.
    return true;
}

void kv::ui::SetBrowserLauncher(std::function<void(const QString &)> launcher)
{
    browserLauncher() = std::move(launcher);
}

// --- publish notice -------------------------------------------------------------------------------

TfrmPublishMsg::TfrmPublishMsg(QWidget *parent) : TKvDialog(u"frmPublishMsg"_s, parent)
{
    setWindowTitle(u"Publish Document"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrappedLabel(
        u"The document will be published in place: the file on the server is replaced by this document, "
        "with the replacements of the publishing settings applied."_s, this));
    layout->addWidget(wrappedLabel(u"Press OK to publish the document, or Cancel to leave it as it is."_s, this));
    chkNoShow = new QCheckBox(u"Don't show this message again"_s, this);
    chkNoShow->setObjectName(u"chkNoShow"_s);
    layout->addWidget(chkNoShow);
    AddButtons(layout);
}

void TfrmPublishMsg::done(int result)
{
    // OK, Cancel and Esc all end here, so the choice is stored even when publishing is cancelled.
    // An unset box writes true, unlike the Java notice, which leaves its option alone then.
    const bool show = !chkNoShow->isChecked();
    withOptions([&](TKorvexOptions &options) { options.SetShowPublishMsg(show); });
    TKvDialog::done(result);
}

// --- Java notice ------------------------------------------------------------------------------------

TfrmMSJava::TfrmMSJava(QWidget *parent) : TKvDialog(u"frmMSJava"_s, parent)
{
    setWindowTitle(u"Incorrect Version of MSJava.DLL"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrappedLabel(
        u"The Java library on this system is older than the pages that use Java applets need. Applets may "
        "not show in the preview until the library is updated. The update is available from:"_s, this));
    lblLink = new QLabel(u"https://www.java.com/"_s, this);
    lblLink->setObjectName(u"lblLink"_s);
    lblLink->setCursor(Qt::PointingHandCursor);
    lblLink->setStyleSheet(u"color: blue; text-decoration: underline;"_s);
    // A QLabel has no clicked signal, so the click is caught in eventFilter as the release of a
    // mouse button.
    lblLink->installEventFilter(this);
    layout->addWidget(lblLink);
    chkShow = new QCheckBox(u"Don't show this message again"_s, this);
    chkShow->setObjectName(u"chkShow"_s);
    layout->addWidget(chkShow);
    // Its own row, since AddButtons would add a Cancel button; Buttons() therefore stays null for
    // this dialog.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(u"btnsDialog"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &TKvDialog::accept);
    layout->addWidget(buttons);
}

void TfrmMSJava::lblLinkClick()
{
    kv::ui::OpenInBrowser(lblLink->text());
}

bool TfrmMSJava::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblLink && event->type() == QEvent::MouseButtonRelease)
        lblLinkClick();
    return TKvDialog::eventFilter(watched, event);
}

void TfrmMSJava::done(int result)
{
    if (chkShow->isChecked())
        withOptions([](TKorvexOptions &options) { options.SetShowJavaWarning(false); });
    TKvDialog::done(result);
}

// --- pop-up list ------------------------------------------------------------------------------------

TfrmGenericList::TfrmGenericList(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(u"frmGenericList"_s);
    // Closing frees the list, so it must be created with new, and the choice must be read in the
    // close handler.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(266, 166);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lstItems = new QListWidget(this);
    lstItems->setObjectName(u"lstItems"_s);
    // Without tracking, itemEntered would come only while a mouse button is held down.
    lstItems->setMouseTracking(true);
    layout->addWidget(lstItems);
    connect(lstItems, &QListWidget::itemClicked, this, &TfrmGenericList::lstItemsClick);
    // The item under the pointer shows its whole text at once.
    connect(lstItems, &QListWidget::itemEntered, this, [this](QListWidgetItem *item) {
        QToolTip::showText(QCursor::pos(), item->text(), lstItems);
    });
}

void TfrmGenericList::SetItems(const QStringList &items)
{
    lstItems->clear();
    lstItems->addItems(items);
    if (lstItems->count() > 0)
        lstItems->setCurrentRow(0);
}

void TfrmGenericList::SetItemIndex(int index)
{
    if (index >= 0 && index < lstItems->count())
        lstItems->setCurrentRow(index);
}

int TfrmGenericList::GetItemIndex() const
{
    return lstItems->currentRow();
}

void TfrmGenericList::GetSelectedItem(QString &item) const
{
    if (const QListWidgetItem *current = lstItems->currentItem())
        item = current->text();
}

void TfrmGenericList::lstItemsClick()
{
    // Set before close, because close runs closeEvent at once and that reads the flag.
    m_chosen = true;
    close();
}

void TfrmGenericList::showEvent(QShowEvent *event)
{
    // Taken before the list is up and takes the keyboard; closeEvent gives the focus back to this
    // widget if it still exists.
    m_focusBefore = QApplication::focusWidget();
    // A list that would reach past the screen's right or bottom edge moves left or up to fit.
    if (QScreen *screen = QGuiApplication::screenAt(pos()) ? QGuiApplication::screenAt(pos()) : this->screen()) {
        // QRect::right() is the last column inside, hence the + 1. On an area from 0 to 1919, a
        // list 266 wide at x 1800 would end at 2066, past 1920, and moves to 1654. qMax keeps the
        // left or top edge visible when the list is larger than the area.
        const QRect area = screen->availableGeometry();
        QPoint to = pos();
        if (to.x() + width() > area.right() + 1)
            to.setX(qMax(area.left(), area.right() + 1 - width()));
        if (to.y() + height() > area.bottom() + 1)
            to.setY(qMax(area.top(), area.bottom() + 1 - height()));
        if (to != pos())
            move(to);
    }
    QWidget::showEvent(event);
}

void TfrmGenericList::keyPressEvent(QKeyEvent *event)
{
    // Return counts as a click on the current item; with an empty list it goes on to the base
    // class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && lstItems->currentItem()) {
        lstItemsClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmGenericList::closeEvent(QCloseEvent *event)
{
    // The handler runs while the list and its selection still exist. After a choice the focus is
    // left to the handler.
    if (m_chosen && m_closeHandler)
        m_closeHandler(this);
    // Without a choice the list lost the activation: the focus goes back where it was.
    if (!m_chosen && m_focusBefore)
        m_focusBefore->setFocus();
    QWidget::closeEvent(event);
}

// --- proxy dialog -----------------------------------------------------------------------------------

TfrmProxy::TfrmProxy(QWidget *parent) : TKvDialog(u"frmProxy"_s, parent, 1)
{
    setWindowTitle(u"Proxy Setup"_s);
    auto *layout = new QVBoxLayout(this);
    chkProxy = new QCheckBox(u"Use Proxy when Verifying External Links"_s, this);
    chkProxy->setObjectName(u"chkProxy"_s);
    layout->addWidget(chkProxy);
    auto *form = new QFormLayout;
    editAddress = new QLineEdit(this);
    editAddress->setObjectName(u"editAddress"_s);
    editPort = new QLineEdit(this);
    editPort->setObjectName(u"editPort"_s);
    form->addRow(u"&Address:"_s, editAddress);
    form->addRow(u"&Port:"_s, editPort);
    layout->addLayout(form);
    AddButtons(layout);
    // Fills the fields already on construction, so the controls must exist by now; inside a
    // constructor the call reaches this class's own LoadValues. Execute loads them again.
    LoadValues();
}

void TfrmProxy::LoadValues()
{
    withOptions([&](TKorvexOptions &options) {
        chkProxy->setChecked(options.ChecksUseProxy());
        editAddress->setText(options.ChecksProxyAddress());
        editPort->setText(options.ChecksProxyPort());
    });
}

bool TfrmProxy::ValidateValues()
{
    const QString address = editAddress->text().trimmed();
    const QString port = editPort->text().trimmed();
    bool portOk = true;
    // An empty port passes here and is refused below only when the proxy is on; a wrong port is
    // refused even with the proxy off.
    if (!port.isEmpty()) {
        bool number = false;
        const int value = port.toInt(&number);
        // toInt also accepts a sign, so the digits are checked too: "+80" gives 80, within the
        // range, yet is refused, as is "70000" for its size.
        portOk = number && value >= 1 && value <= 65535
            && std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
    }
    if ((chkProxy->isChecked() && (address.isEmpty() || port.isEmpty())) || !portOk) {
        MessageDlg(u"If you wish to use a Proxy, you must specify the Address and the Port."_s, mtWarning, mbOK);
        return false;
    }
    return true;
}

void TfrmProxy::SaveValues()
{
    withOptions([&](TKorvexOptions &options) {
        options.SetChecksUseProxy(chkProxy->isChecked());
        // Trimmed as in ValidateValues, so that what is stored is what was checked.
        options.SetChecksProxyAddress(editAddress->text().trimmed());
        options.SetChecksProxyPort(editPort->text().trimmed());
    });
}
