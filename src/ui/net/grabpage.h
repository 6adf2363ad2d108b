#pragma once
// The "Download Web Page" window: copies a web page, and unless PageOnly the images, style sheets
// and scripts it refers to, below LocalFolder. The run starts by itself 100 ms after the window
// shows; "Downloading : " + the address names the file being fetched; Cancel skips the remaining
// resources (a file in flight is dropped, never left half written) and the window closes once the
// run has returned. A page that can not be fetched is reported with "Korvex was unable to download
// the page " + the address. After the run PageFile() names the local copy of the page, or is empty
// when there is none; the caller opens it as a document.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TPageGrabber;

class TfrmGrabPage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGrabPage(QWidget *parent = nullptr);
    ~TfrmGrabPage() override;

    QString LocalFolder;
    QString PageURL;
    bool PageOnly = false;

    bool Cancelled() const { return m_cancelled; }
    bool Running() const { return m_running; }
    // The local copy of the page after a run that wrote it.
    QString PageFile() const { return m_pageFile; }
    // The local files written by the last run, page first.
    QStringList Written() const;

    QLabel *lblExplain, *lblFile;
    QProgressBar *aviProgress;
    QPushButton *butStop;
    QTimer *timDownload;

    void FormCreate();
    void timDownloadTimer();
    void butStopClick();

    // Esc and the window's close box cancel; the window goes only once the run has returned.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void GrabPage();
    void SetAnimation(bool on);

    TPageGrabber *m_grabber;
    bool m_cancelled = false;
    bool m_running = false;
    bool m_started = false;
    QString m_pageFile;
};
