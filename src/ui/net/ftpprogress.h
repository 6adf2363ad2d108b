#pragma once
// The progress window of FTP transfers and the remote file permissions dialog.
//
// TfrmFTPProgress: shown modeless and stay on top while a transfer runs; its creator feeds it
// (StartFile, UpdateProgress with the FTP component's byte count and elapsed time, EndFile) and frees
// it. At most one exists: FTPProgressForm() reaches it. Cancel calls the creator's handler.
//
// TfrmFTPProperties: a remote file's details with its UNIX permissions as nine check boxes;
// NewMode() gives three octal digits after OK with a change, else an empty text.

#include "ui/common/kvdialog.h"

#include <QDialog>
#include <QIcon>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The texts of the progress window, as functions of the figures.
// Size text: 0 stays "0KB", otherwise n div 1024 + 1 with thousands separators, then "KB".
QString TransferSizeText(qint64 bytes);
// "%2d:%2.2d:%2.2d" of hours, minutes and seconds.
QString TransferClockText(qint64 seconds);
// Seconds left of a file of size bytes with done bytes after elapsedMs.
qint64 TransferTimeLeft(qint64 size, qint64 done, qint64 elapsedMs);
// The per-file rate "%1d.%2d KB/Sec" and the overall rate ("x.y K/sec", "n bytes/sec" or "???").
QString TransferFileRateText(qint64 done, qint64 elapsedMs);
QString TransferOverallRateText(qint64 bytes, qint64 elapsedMs);

class TfrmFTPProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFTPProgress(QWidget *parent = nullptr);
    ~TfrmFTPProgress() override;

    std::function<void()> OnCancel;

    void StartFile(const QString &file, qint64 size, bool upload);
    void UpdateProgress(qint64 bytes, qint64 elapsedMs);
    void EndFile();
    void SetCurrentItem(const QString &text);
    void SetStatusText(const QString &text);

    QLabel *lblFileName, *lblTransfer, *TransferLbl, *lblRate, *TimeLeftLbl, *TotTransferLbl, *TotTimeLbl,
        *TransferRateLbl;
    QProgressBar *ProgressBar;
    // The busy animation: runs while the window shows.
    QProgressBar *animProgress;
    QPushButton *CancelBtn;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void CancelBtnClick();

    qint64 m_size = 0, m_done = 0, m_elapsed = 0, m_totalBytes = 0, m_totalMs = 0;
    bool m_upload = false;
};

// The progress window that exists now, or nullptr.
TfrmFTPProgress *FTPProgressForm();

class TfrmFTPProperties : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmFTPProperties(QWidget *parent = nullptr);

    QString FileName, FileType, Location, Size, Date, Owner, Group, Permissions;
    // The file's icon, shown beside its name.
    QIcon Icon;
    QString NewMode() const { return m_mode; }

    QCheckBox *chkOwRead, *chkOwWrite, *chkOwExe, *chkGrRead, *chkGrWrite, *chkGrExe, *chkOtRead, *chkOtWrite,
        *chkOtExe;

protected:
    void LoadValues() override;
    bool ValidateValues() override;
    void SaveValues() override;

private:
    void chkOwReadClick();
    QString ModeFromBoxes() const;

    QLabel *imgIcon, *lblFileName, *lblType, *lblLocation, *lblSize, *lblDate, *lblOwner, *lblGroup;
    bool m_filled = false, m_changed = false;
    QString m_mode;
};
