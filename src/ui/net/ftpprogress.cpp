/*
 * Shows a running file transfer and lets the user view a remote file's details and change its
 * permissions. The progress window is fed file by file: showing it zeroes the totals, StartFile
 * sets up a file, UpdateProgress reports its running count, and EndFile adds that count to the
 * totals. The free functions turn bytes and milliseconds into the label texts. The properties
 * dialog fills its fields and nine permission boxes in LoadValues, notes user clicks, and gives
 * back an octal mode in SaveValues.
 */
#include "ui/net/ftpprogress.h"

#include "platform/dialogs.h"
#include "platform/localname.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The window built last. The QPointer turns null when that window is destroyed, so FTPProgressForm
// answers null rather than a dangling pointer.
QPointer<TfrmFTPProgress> g_progressForm;

// Hands back the value label for later updates; captionLabel is for callers that also change the
// caption. Both labels are created without a parent and get one once the form belongs to a widget.
QLabel *AddRow(QFormLayout *form, const QString &caption, QLabel **captionLabel = nullptr)
{
    auto *value = new QLabel;
    auto *label = new QLabel(caption);
    form->addRow(label, value);
    if (captionLabel)
        *captionLabel = label;
    return value;
}

} // namespace

// Counts in whole kilobytes, always one more than the full ones, so a single byte shows "1KB" and
// 1024 bytes show "2KB"; only zero gives "0KB". The English locale fixes the grouping whatever the
// user's settings: 1536000 bytes give "1,501KB".
QString TransferSizeText(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("0KB");
    QLocale c(QLocale::English);
    return c.toString(bytes / 1024 + 1) + QStringLiteral("KB");
}

// Hours are padded with a space and may pass 24; minutes and seconds take two digits. 3725 seconds
// give " 1:02:05".
QString TransferClockText(qint64 seconds)
{
    return QString::asprintf("%2lld:%2.2lld:%2.2lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Scales the elapsed time to the full size and takes off what has passed: 250000 of 1000000 bytes
// in 10 s give 1000000 * 10 / 250000 - 10 = 30 s. During the first second the whole-second count
// is 0, and so is the answer.
qint64 TransferTimeLeft(qint64 size, qint64 done, qint64 elapsedMs)
{
    // Nothing to estimate for a file of no known size (the files of a tree), and never below zero
    // (a file that grew while it was sent).
    const qint64 s = elapsedMs / 1000;
    return (size > 0 && done - s > 0 && done > 0) ? std::max<qint64>(size * s / done - s, 0) : 0;
}

// The factor 10000 is 1000 ms per second times ten for the decimal, so integers are enough: 512000
// bytes in 2000 ms make 2500 tenths, shown as "250.0 KB/Sec". No elapsed time gives "0.0 KB/Sec"
// instead of a division by zero.
QString TransferFileRateText(qint64 done, qint64 elapsedMs)
{
    // Kilobytes per second, one decimal.
    const qint64 tenths = elapsedMs > 0 ? done * 10000 / 1024 / elapsedMs : 0;
    return QString::asprintf("%lld.%lld KB/Sec", tenths / 10, tenths % 10);
}

QString TransferOverallRateText(qint64 bytes, qint64 elapsedMs)
{
    const qint64 u = elapsedMs / 1000;
    const qint64 c = u > 0 ? bytes * 10 / 1024 / u : 0;
    if (c > 9)
        return QString::asprintf("%lld.%lld K/sec", c / 10, c % 10);
    if (c >= 1)
        return QString::asprintf("%lld bytes/sec", bytes / u);
    return QStringLiteral("???");
}

TfrmFTPProgress *FTPProgressForm() { return g_progressForm; }

TfrmFTPProgress::TfrmFTPProgress(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFTPProgress"));
    // A fixed dialog border with a title and the help icon only (no close, no minimise or maximise
    // button): the transfer ends through Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint |
                   Qt::WindowStaysOnTopHint);
    auto *layout = new QVBoxLayout(this);
    animProgress = new QProgressBar;
    animProgress->setObjectName(QStringLiteral("animProgress"));
    animProgress->setTextVisible(false);
    animProgress->setMaximumHeight(8);
    animProgress->setRange(0, 1);
    layout->addWidget(animProgress);
    auto *file = new QFormLayout;
    QLabel *caption = nullptr;
    lblFileName = AddRow(file, QStringLiteral("Filename:"));
    TransferLbl = AddRow(file, QStringLiteral("Transferred:"), &caption);
    // This is the caption, not the value: it switches between "Transferred:" and "Status:" as the
    // window reports bytes or messages.
    lblTransfer = caption;
    lblRate = AddRow(file, QStringLiteral("Transfer Rate:"));
    TimeLeftLbl = AddRow(file, QStringLiteral("Estimated Time Left:"));
    layout->addLayout(file);
    ProgressBar = new QProgressBar;
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    layout->addWidget(ProgressBar);
    auto *all = new QGroupBox(QStringLiteral("All Files"));
    auto *allForm = new QFormLayout(all);
    TotTransferLbl = AddRow(allForm, QStringLiteral("Transferred:"));
    TotTimeLbl = AddRow(allForm, QStringLiteral("Time:"));
    TransferRateLbl = AddRow(allForm, QStringLiteral("Transfer Rate:"));
    layout->addWidget(all);
    CancelBtn = new QPushButton(QStringLiteral("&Cancel"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(CancelBtn);
    layout->addLayout(row);
    connect(CancelBtn, &QPushButton::clicked, this, &TfrmFTPProgress::CancelBtnClick);
    // The labels start empty and change all the time; the minimum width keeps the fixed-size
    // window from shrinking and growing with short texts.
    for (QLabel *l : {lblFileName, TransferLbl, lblRate, TimeLeftLbl, TotTransferLbl, TotTimeLbl, TransferRateLbl})
        l->setMinimumWidth(220);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    TransferLbl->setObjectName(QStringLiteral("TransferLbl"));
    TimeLeftLbl->setObjectName(QStringLiteral("TimeLeftLbl"));
    TransferRateLbl->setObjectName(QStringLiteral("TransferRateLbl"));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    g_progressForm = this;
    // Centred on the screen (the owner's), not over the owner.
    adjustSize();
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// Undoes the disabling done in showEvent; without it the owner's window would stay unusable after
// the transfer.
TfrmFTPProgress::~TfrmFTPProgress()
{
    if (parentWidget())
        parentWidget()->window()->setEnabled(true);
}

// Each showing starts a new run: it clears the totals and the title, so StartFile has to come
// after it.
void TfrmFTPProgress::showEvent(QShowEvent *event)
{
    m_totalBytes = 0;
    m_totalMs = 0;
    setWindowTitle(QString());
    // The window that owns the transfer waits while it runs; the progress window stays usable.
    animProgress->setRange(0, 0);
    if (parentWidget())
        parentWidget()->window()->setEnabled(false);
    // Disabling the owner's window also disables its child windows, this one among them. A window
    // may be enabled again under a disabled parent, so this must follow that step, or Cancel could
    // not be clicked.
    setEnabled(true);
    QDialog::showEvent(event);
}

void TfrmFTPProgress::CancelBtnClick()
{
    // Cancel may end the run that owns this window, and the window with it.
    const QPointer<TfrmFTPProgress> self(this);
    if (OnCancel)
        OnCancel();
    if (self)
        close();
}

// Resets the current file's counts but leaves the totals. A previous file not closed with EndFile
// drops out of them.
void TfrmFTPProgress::StartFile(const QString &file, qint64 size, bool upload)
{
    m_size = size;
    m_upload = upload;
    m_done = 0;
    m_elapsed = 0;
    ProgressBar->setValue(0);
    setWindowTitle(upload ? QStringLiteral("Uploading file...") : QStringLiteral("Downloading file..."));
    // A name that is not UTF-8 shows its bytes ("\xFF").
    lblFileName->setText(kv::ShownLocalName(QFileInfo(file).fileName()));
}

// Both arguments are running counts for the current file, not steps since the last call. The "All
// Files" rows add them to the sums of the finished files without storing the result, so repeated
// calls count nothing twice.
void TfrmFTPProgress::UpdateProgress(qint64 bytes, qint64 elapsedMs)
{
    m_done = bytes;
    m_elapsed = elapsedMs;
    // 300 of 1200 bytes give 25. The clamp holds the bar at 100 when a file outgrows its stated
    // size, and an unknown size leaves it at 0.
    ProgressBar->setValue(m_size > 0 ? int(std::clamp<qint64>(bytes * 100 / m_size, 0, 100)) : 0);
    lblTransfer->setText(QStringLiteral("Transferred:"));
    TransferLbl->setText(TransferSizeText(bytes));
    TimeLeftLbl->setText(TransferClockText(TransferTimeLeft(m_size, bytes, elapsedMs)));
    TotTransferLbl->setText(TransferSizeText(m_totalBytes + bytes));
    TotTimeLbl->setText(TransferClockText((m_totalMs + elapsedMs) / 1000));
    lblRate->setText(TransferFileRateText(bytes, elapsedMs));
    TransferRateLbl->setText(TransferOverallRateText(m_totalBytes + bytes, m_totalMs + elapsedMs));
}

// Moves the file's last reported counts into the totals. Zeroing them afterwards keeps a second
// call from adding them again.
void TfrmFTPProgress::EndFile()
{
    ProgressBar->setValue(0);
    m_totalBytes += m_done;
    m_totalMs += m_elapsed;
    m_done = 0;
    m_elapsed = 0;
}

void TfrmFTPProgress::SetCurrentItem(const QString &text)
{
    lblTransfer->setText(QStringLiteral("Status:"));
    lblFileName->setText(text);
    ProgressBar->setValue(0);
    // Paints at once instead of waiting for the event loop, so the text appears even if the caller
    // goes straight on with blocking work.
    repaint();
}

// Replaces the byte count with a message; the file name and the bar stay. The next UpdateProgress
// restores the caption and the count.
void TfrmFTPProgress::SetStatusText(const QString &text)
{
    lblTransfer->setText(QStringLiteral("Status:"));
    TransferLbl->setText(text);
    repaint();
}

TfrmFTPProperties::TfrmFTPProperties(QWidget *parent) : TKvDialog(QStringLiteral("frmFTPProperties"), parent)
{
    SetHelpTopic(QStringLiteral("dlg_FTP_Properties.htm"));
    auto *layout = new QVBoxLayout(this);
    auto *pages = new QTabWidget;
    auto *general = new QWidget;
    pages->addTab(general, QStringLiteral("General"));
    auto *page = new QVBoxLayout(general);
    auto *form = new QFormLayout;
    imgIcon = new QLabel;
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    lblFileName = new QLabel;
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    form->addRow(imgIcon, lblFileName);
    lblType = AddRow(form, QStringLiteral("Type:"));
    lblLocation = AddRow(form, QStringLiteral("Location:"));
    lblSize = AddRow(form, QStringLiteral("Size:"));
    lblDate = AddRow(form, QStringLiteral("Date:"));
    lblOwner = AddRow(form, QStringLiteral("Owner:"));
    lblGroup = AddRow(form, QStringLiteral("Group:"));
    page->addLayout(form);
    page->addWidget(new QLabel(QStringLiteral("Permissions:")));
    auto *groups = new QHBoxLayout;
    // Addresses of the member pointers, so the loop can both create each box and store it. Rows
    // are owner, group and other; columns are read, write and execute, matching the name tables
    // below.
    QCheckBox **boxes[3][3] = {{&chkOwRead, &chkOwWrite, &chkOwExe},
                               {&chkGrRead, &chkGrWrite, &chkGrExe},
                               {&chkOtRead, &chkOtWrite, &chkOtExe}};
    const char *groupNames[3] = {"Owner", "Group", "Other"};
    const char *prefixes[3] = {"chkOw", "chkGr", "chkOt"};
    const char *boxNames[3] = {"Read", "Write", "Executable"};
    const char *suffixes[3] = {"Read", "Write", "Exe"};
    for (int g = 0; g < 3; ++g) {
        auto *box = new QGroupBox(QString::fromLatin1(groupNames[g]));
        auto *v = new QVBoxLayout(box);
        for (int b = 0; b < 3; ++b) {
            auto *check = new QCheckBox(QString::fromLatin1(boxNames[b]));
            check->setObjectName(QString::fromLatin1(prefixes[g]) + QString::fromLatin1(suffixes[b]));
            // All nine boxes share one slot. The clicked signal comes from the user, not from
            // setChecked, so filling the boxes does not count as a change.
            connect(check, &QCheckBox::clicked, this, &TfrmFTPProperties::chkOwReadClick);
            v->addWidget(check);
            *boxes[g][b] = check;
        }
        groups->addWidget(box);
    }
    page->addLayout(groups);
    layout->addWidget(pages);
    AddButtons(layout);
    // The buttons as the dialog names them.
    Buttons()->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("butOK"));
    Buttons()->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    Buttons()->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("butCancel"));
    Buttons()->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    if (QPushButton *help = Buttons()->button(QDialogButtonBox::Help)) {
        help->setObjectName(QStringLiteral("btnHelp"));
        help->setText(QStringLiteral("&Help"));
    }
}

// Copies the public fields into the widgets, so the caller sets those first. It also forgets
// earlier clicks and any earlier mode.
void TfrmFTPProperties::LoadValues()
{
    m_changed = false;
    m_filled = false;
    m_mode.clear();
    setWindowTitle(FileName + QStringLiteral(" Properties"));
    lblFileName->setText(FileName);
    imgIcon->setPixmap(Icon.isNull() ? QPixmap() : Icon.pixmap(32, 32));
    lblType->setText(FileType);
    lblLocation->setText(Location);
    lblSize->setText(Size);
    lblDate->setText(Date);
    lblOwner->setText(Owner);
    lblGroup->setText(Group);
    QString p = Permissions;
    // Position 0 is skipped and 1 to 9 are read below, so ten characters are needed. The dashes
    // pad a short or empty text, whose missing places then show as unticked.
    if (p.size() < 10)
        p += QStringLiteral("----------");
    const char letters[3] = {'r', 'w', 'x'};
    QCheckBox *boxes[9] = {chkOwRead, chkOwWrite, chkOwExe, chkGrRead, chkGrWrite, chkGrExe, chkOtRead, chkOtWrite, chkOtExe};
    // Each run of three places is tested for r, w and x in turn. "-rwxr-xr--" ticks all of owner,
    // read and execute of group, and read of other. Any other character leaves its box unticked.
    for (int i = 0; i < 9; ++i)
        boxes[i]->setChecked(p.at(1 + i) == QLatin1Char(letters[i % 3]));
    m_filled = true;
}

void TfrmFTPProperties::chkOwReadClick()
{
    if (m_filled)
        m_changed = true;
}

// One octal digit per group, from read 4, write 2 and execute 1: the boxes ticked for "-rwxr-xr--"
// give "754".
QString TfrmFTPProperties::ModeFromBoxes() const
{
    const QCheckBox *boxes[3][3] = {{chkOwRead, chkOwWrite, chkOwExe},
                                    {chkGrRead, chkGrWrite, chkGrExe},
                                    {chkOtRead, chkOtWrite, chkOtExe}};
    QString mode;
    for (const auto &group : boxes)
        mode += QString::number((group[0]->isChecked() ? 4 : 0) + (group[1]->isChecked() ? 2 : 0) +
                                (group[2]->isChecked() ? 1 : 0));
    return mode;
}

// Refuses "000" only after a click, so a file that came without permissions can still be confirmed
// untouched.
bool TfrmFTPProperties::ValidateValues()
{
    if (m_changed && ModeFromBoxes() == QStringLiteral("000")) {
        ShowMessage(QStringLiteral("Sorry. You cannot remove all permissions."));
        return false;
    }
    return true;
}

// An empty mode means no box was clicked. A box clicked and then clicked back still counts as
// changed, and the mode is given in full.
void TfrmFTPProperties::SaveValues() { m_mode = m_changed ? ModeFromBoxes() : QString(); }
