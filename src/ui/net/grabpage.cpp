/*
 * Runs one page download inside a dialog and turns its end into the dialog's result. Showing the
 * window starts a timer, the timer's first tick calls GrabPage, and done() closes the window after
 * the grabber has returned. While a run is going, butStopClick just asks the grabber to stop;
 * m_running and m_cancelled carry the state between these event handlers.
 */
#include "ui/net/grabpage.h"

#include "net/grabber.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfrmGrabPage::TfrmGrabPage(QWidget *parent) : QDialog(parent), m_grabber(new TPageGrabber(this))
{
    setObjectName(u"frmGrabPage"_s);
    setWindowTitle(u"Download Web Page"_s);
    auto *layout = new QVBoxLayout(this);
    lblExplain = new QLabel(u"Korvex is copying the page and the files it refers to into the folder you chose."_s);
    lblExplain->setObjectName(u"lblExplain"_s);
    lblExplain->setWordWrap(true);
    lblFile = new QLabel;
    lblFile->setObjectName(u"lblFile"_s);
    lblFile->setMinimumWidth(420);
    lblFile->setTextFormat(Qt::PlainText);
    // The busy animation: a bar that runs while the run does.
    aviProgress = new QProgressBar;
    aviProgress->setObjectName(u"aviProgress"_s);
    aviProgress->setTextVisible(false);
    butStop = new QPushButton(u"&Cancel"_s);
    butStop->setObjectName(u"butStop"_s);
    timDownload = new QTimer(this);
    timDownload->setObjectName(u"timDownload"_s);
    timDownload->setInterval(100);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butStop);
    layout->addWidget(lblExplain);
    layout->addWidget(lblFile);
    layout->addWidget(aviProgress);
    layout->addLayout(buttons);
    connect(butStop, &QPushButton::clicked, this, &TfrmGrabPage::butStopClick);
    connect(timDownload, &QTimer::timeout, this, &TfrmGrabPage::timDownloadTimer);
    m_grabber->OnFile = [this](const QString &url) { lblFile->setText(u"Downloading : "_s + url); };
    FormCreate();
}

TfrmGrabPage::~TfrmGrabPage() = default;

QStringList TfrmGrabPage::Written() const { return m_grabber->Written(); }

void TfrmGrabPage::FormCreate()
{
    lblFile->clear();
    SetAnimation(false);
    PageOnly = false;
}

void TfrmGrabPage::SetAnimation(bool on)
{
    // A range of 0 to 0 makes the bar move without end; 0 to 1 with the value 0 is a still, empty
    // bar.
    aviProgress->setRange(0, on ? 0 : 1);
    aviProgress->setValue(0);
}

void TfrmGrabPage::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Hiding and showing the window again must not start a second run.
    if (!m_started) {
        m_started = true;
        timDownload->start();
    }
}

void TfrmGrabPage::timDownloadTimer()
{
    // The timer repeats, so it is stopped before the run, which lasts longer than one interval.
    timDownload->stop();
    if (m_running)
        return;
    m_cancelled = false;
    GrabPage();
    SetAnimation(false);
    // A failed page that was not cancelled ends as Accepted too, so the caller has to look at
    // PageFile().
    done(m_cancelled ? QDialog::Rejected : QDialog::Accepted);
}

void TfrmGrabPage::GrabPage()
{
    m_running = true;
    m_pageFile.clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetAnimation(true);
    m_grabber->LocalFolder = LocalFolder;
    m_grabber->PageURL = PageURL;
    m_grabber->PageOnly = PageOnly;
    const bool ok = m_grabber->GrabPage();
    QApplication::restoreOverrideCursor();
    lblFile->clear();
    m_running = false;
    if (ok) {
        m_pageFile = m_grabber->PageFile();
    } else if (!m_cancelled) {
        MessageDlg(m_grabber->ErrorText(), mtError, mbOK);
    }
}

void TfrmGrabPage::butStopClick()
{
    // Set before the grabber is stopped: GrabPage() reads it to keep quiet about a run that the
    // user ended.
    m_cancelled = true;
    m_grabber->Cancel();
    SetAnimation(false);
    butStop->setEnabled(false);
    if (!m_running) {
        timDownload->stop();
        QDialog::reject();
    }
}

void TfrmGrabPage::reject()
{
    // The disabled button marks a cancel already asked for, so a second Esc changes nothing.
    if (butStop->isEnabled())
        butStopClick();
}
