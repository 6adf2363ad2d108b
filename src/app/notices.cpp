/*
 * Holds three small dialogs and a pop-up list, most of which read or write the global program
 * options. The two notices save their "don't show again" box as they finish, and the proxy dialog
 * splits its work into loading, checking and saving. Option writes go through one helper, so
 * missing options or a failed write do not keep a dialog from closing. The pop-up list reports
 * through a close handler and then deletes itself, so its user has to read the choice inside that
 * handler.
 */
#include "app/notices.h"

#include "core/options.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFormLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Does not call f at all when there are no options. A std::exception is logged and goes no
// further, so the code after the call still runs.
template <typename F>
void guardedOption(F &&f)
{
    if (!KorvexOptions)
        return;
    try {
        f();
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

// The parent owns the label. Word wrap lets the long texts follow the dialog's width instead of
// setting it.
QLabel *WrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

const QString kJavaUpdatePage = u"https://openjdk.org/install/"_s;

} // namespace

// --- publish notice -------------------------------------------------------------------------------

TfrmPublishMsg::TfrmPublishMsg(QWidget *parent) : TKvDialog(u"frmPublishMsg"_s, parent)
{
    setWindowTitle(u"Publish Document"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(WrappedLabel(
        u"The document will be published in place: the copy on the server is replaced by the document as it is "
        "now."_s,
        this));
    layout->addWidget(WrappedLabel(u"Press OK to publish it, or Cancel to leave the server's copy as it is."_s, this));
    chkNoShow = new QCheckBox(u"Don't show this message again"_s, this);
    chkNoShow->setObjectName(u"chkNoShow"_s);
    layout->addWidget(chkNoShow);
    AddButtons(layout);
    setMinimumWidth(380);
}

// Saves the box whatever the result, so it counts after Cancel too. Both states are written: an
// unchecked box turns the message on again.
void TfrmPublishMsg::done(int result)
{
    // Done before the base class finishes the dialog, while the check box can still be read.
    guardedOption([&] { KorvexOptions->SetShowPublishMsg(!chkNoShow->isChecked()); });
    TKvDialog::done(result);
}

// --- Java notice ----------------------------------------------------------------------------------

double JavaVersionNumber(const QString &versionText)
{
    const qsizetype dot = versionText.indexOf(u'.');
    const QString head = dot < 0 ? QString() : versionText.left(dot + 1);
    QString rest = versionText;
    rest.remove(u'.');
    return (head + rest).toDouble();
}

bool JavaNeedsNotice(const QString &versionText)
{
    // Empty text, or text that is no number, converts to 0 and therefore asks for the notice.
    return JavaVersionNumber(versionText) < 5.002829;
}

TfrmMSJava::TfrmMSJava(QWidget *parent) : TKvDialog(u"frmMSJava"_s, parent)
{
    setWindowTitle(u"Incorrect Version of MSJava.DLL"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(WrappedLabel(
        u"The Java library on this system is older than the version Korvex needs for Java applets in its "
        "preview. A newer version is available from:"_s,
        this));
    lblLink = new QLabel(kJavaUpdatePage, this);
    lblLink->setObjectName(u"lblLink"_s);
    lblLink->setCursor(Qt::PointingHandCursor);
    QFont font = lblLink->font();
    font.setUnderline(true);
    lblLink->setFont(font);
    QPalette palette = lblLink->palette();
    // QLabel draws its text in the WindowText colour, so the link colour of the same palette is
    // put in that role.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    lblLink->setPalette(palette);
    // A plain QLabel has no clicked signal; the filter lets the dialog see the mouse release on
    // it.
    lblLink->installEventFilter(this);
    layout->addWidget(lblLink);
    chkShow = new QCheckBox(u"Don't show this message again"_s, this);
    chkShow->setObjectName(u"chkShow"_s);
    layout->addWidget(chkShow);
    AddButtons(layout);
    // OK only.
    if (QPushButton *cancel = Buttons()->button(QDialogButtonBox::Cancel))
        cancel->hide();
}

bool TfrmMSJava::eventFilter(QObject *watched, QEvent *event)
{
    // Any mouse button counts. The event is still passed on, so the label handles it as usual.
    if (watched == lblLink && event->type() == QEvent::MouseButtonRelease)
        lblLinkClick();
    return TKvDialog::eventFilter(watched, event);
}

void TfrmMSJava::lblLinkClick()
{
    // The label's text is itself the address that is opened, so it must stay a complete URL and
    // can not be replaced by a friendlier caption.
    QDesktopServices::openUrl(QUrl(lblLink->text()));
}

void TfrmMSJava::done(int result)
{
    // Unlike the publish notice, this writes only when the box is checked; otherwise the stored
    // setting is left as it is.
    if (chkShow->isChecked())
        guardedOption([] { KorvexOptions->SetShowJavaWarning(false); });
    TKvDialog::done(result);
}

// --- pop-up list ----------------------------------------------------------------------------------

TfrmGenericList::TfrmGenericList(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(u"frmGenericList"_s);
    // The list frees itself once closed, so it must be made with new, and pointers to it must not
    // be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(266, 166);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lstItems = new QListWidget(this);
    lstItems->setObjectName(u"lstItems"_s);
    // Without tracking, mouse moves arrive only while a button is held, and the tooltips in
    // eventFilter would not follow the pointer.
    lstItems->setMouseTracking(true);
    // Mouse events of an item view go to its viewport, so the filter has to sit there and not on
    // the list itself.
    lstItems->viewport()->installEventFilter(this);
    layout->addWidget(lstItems);
    connect(lstItems, &QListWidget::itemClicked, this, &TfrmGenericList::lstItemsClick);
}

// Selects the first row, which replaces any earlier choice; SetItemIndex therefore has to be
// called after this.
void TfrmGenericList::SetItems(const QStringList &items)
{
    lstItems->clear();
    lstItems->addItems(items);
    if (lstItems->count() > 0)
        lstItems->setCurrentRow(0);
}

// An index out of range is ignored and the current row stays, so a -1 from a failed search does
// not clear the selection.
void TfrmGenericList::SetItemIndex(int index)
{
    if (index >= 0 && index < lstItems->count())
        lstItems->setCurrentRow(index);
}

// Gives -1 when the list is empty.
int TfrmGenericList::GetItemIndex() const
{
    return lstItems->currentRow();
}

// Without a current item the argument is left untouched, so the caller can put a default in it
// beforehand.
void TfrmGenericList::GetSelectedItem(QString &item) const
{
    if (const QListWidgetItem *current = lstItems->currentItem())
        item = current->text();
}

// Only closes. The clicked row is already the current one, and the close handler can read it from
// there.
void TfrmGenericList::lstItemsClick()
{
    close();
}

void TfrmGenericList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A list that would reach past the screen's right or bottom edge moves left or up to fit.
    const QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The whole screen, including the space of task bars and panels.
    const QRect area = screen->geometry();
    QPoint place = pos();
    // QRect::right() is the last column inside the area, hence the + 1. On a screen 1920 wide
    // starting at 0, a list 266 wide at x = 1800 would end at 2066, so it moves to 1920 - 266 =
    // 1654.
    if (x() + width() > area.right() + 1)
        place.setX(area.right() + 1 - width());
    if (y() + height() > area.bottom() + 1)
        place.setY(area.bottom() + 1 - height());
    if (place != pos())
        move(place);
}

void TfrmGenericList::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        // Set before the handler runs: a handler that moves the focus can cause a second close
        // through changeEvent, and it must not be called twice.
        m_closed = true;
        if (m_onClose)
            m_onClose(this);
    }
    event->accept();
}

void TfrmGenericList::changeEvent(QEvent *event)
{
    // Losing the activation closes and frees the list; the caller's handler gives the focus back.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        close();
    QWidget::changeEvent(event);
}

bool TfrmGenericList::eventFilter(QObject *watched, QEvent *event)
{
    // The item under the mouse shows its whole text at once.
    if (watched == lstItems->viewport() && event->type() == QEvent::MouseMove) {
        // The position is relative to the viewport, which is what itemAt expects; the tooltip
        // needs it mapped to the screen.
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (const QListWidgetItem *item = lstItems->itemAt(at))
            QToolTip::showText(lstItems->viewport()->mapToGlobal(at), item->text(), lstItems);
    }
    return QWidget::eventFilter(watched, event);
}

// --- proxy dialog ---------------------------------------------------------------------------------

TfrmProxy::TfrmProxy(QWidget *parent) : TKvDialog(u"frmProxy"_s, parent, 1)
{
    setWindowTitle(u"Proxy Setup"_s);
    auto *layout = new QVBoxLayout(this);
    chkProxy = new QCheckBox(u"Use Proxy when Verifying External Links"_s, this);
    chkProxy->setObjectName(u"chkProxy"_s);
    layout->addWidget(chkProxy);
    // The form layout makes each label the buddy of its field, so the marked letters A and P move
    // the focus to the address and the port.
    auto *form = new QFormLayout;
    editAddress = new QLineEdit(this);
    editAddress->setObjectName(u"editAddress"_s);
    editPort = new QLineEdit(this);
    editPort->setObjectName(u"editPort"_s);
    form->addRow(u"&Address:"_s, editAddress);
    form->addRow(u"&Port:"_s, editPort);
    layout->addLayout(form);
    AddButtons(layout);
}

// Without options the fields stay as they were built: unchecked and empty.
void TfrmProxy::LoadValues()
{
    if (!KorvexOptions)
        return;
    chkProxy->setChecked(KorvexOptions->ChecksUseProxy());
    editAddress->setText(KorvexOptions->ChecksProxyAddress());
    editPort->setText(KorvexOptions->ChecksProxyPort());
}

bool TfrmProxy::ValidateValues()
{
    // With the proxy turned off, the address and port are not checked, so half-filled fields do
    // not block the dialog.
    if (!chkProxy->isChecked())
        return true;
    const QString address = editAddress->text().trimmed();
    const QString port = editPort->text().trimmed();
    // A port is a number from 1 to 65535; anything else is refused as a missing one.
    bool number = false;
    const int value = port.toInt(&number);
    // toInt alone would accept a sign, as in "+80", so digits are asked for as well. A number too
    // long for an int fails through the number flag, and "0" and "70000" fail the range test.
    const bool digitsOnly = !port.isEmpty() && std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
    if (address.isEmpty() || !digitsOnly || !number || value < 1 || value > 65535) {
        MessageDlg(u"If you wish to use a Proxy, you must specify the Address and the Port."_s, mtWarning, mbOK);
        return false;
    }
    return true;
}

void TfrmProxy::SaveValues()
{
    // Address and port are saved even when the box is unchecked, so they are there when the proxy
    // is turned on again. All three share one guard: if one write throws, those after it are
    // skipped.
    guardedOption([&] {
        KorvexOptions->SetChecksUseProxy(chkProxy->isChecked());
        KorvexOptions->SetChecksProxyAddress(editAddress->text());
        KorvexOptions->SetChecksProxyPort(editPort->text());
    });
}
