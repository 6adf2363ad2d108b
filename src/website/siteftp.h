#pragma once
// The FTP connection services of the WebSite: one connection at a time, used by the upload and by
// the site downloader. A connect resets the transcript and measures the server's clock; the FTP
// component's info events write the transcript ("WebSite.log": "In: " for replies, "Out: " for
// commands, with any password command as "Out: PASS *", "Error: " for failures) and drive the
// progress window; a remote file's listed date is compared with the local file for "only if newer";
// and one error report turns the component's error code into a message and stops the run.
//
// The transcript is appended to its file line by line, so a long run writes it once, not once per
// line; the file always holds exactly the transcript of the connection so far.
//
// Downloading a site (DownloadWebSite) walks the remote folders the way the tree copy walks local
// ones, with the same folder question; names from the server's listing that are not plain names
// ("..", "a/b", "/etc/passwd") are skipped and reported, and a preview page that went up with a
// site (core/previewfiles.h) is not brought down. Everything is written below the target
// folder opened once (core/insidefolder.h): its folders made or opened without following a link (a
// link where a folder would go is skipped and reported), each file received into a new file beside
// its place and renamed into place, so that a link planted at its name is replaced and nothing is
// written where a link leads. The walk ends whatever the server lists (net/transfers.h:
// TDownloadStop): what it leaves out so is in LeftOut().

#include "core/insidefolder.h"
#include "net/tolvftp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What the connection asks of the windows around it. Empty hooks do nothing.
struct TSiteFtpHooks {
    std::function<void(const QString &)> ShowItem;    // the progress window's current item
    std::function<void(const QString &)> ShowStatus;  // the progress window's status line
    std::function<void(const QString &)> ShowCaption; // "Creating Local Directory: x"
    std::function<void(const QString &file, qint64 size, bool upload)> StartFile;
    std::function<void(qint64 bytes, qint64 elapsedMs)> Progress;
    // An error box (the text of the error table); empty: the message-box service.
    std::function<void(const QString &text, bool withHelp)> ShowError;
    // A folder question (Yes 6, No 7, Cancel 2, All 8); empty: No.
    std::function<int(const QString &question)> AskFolder;
    // Lets the interface run between two steps; empty: the event loop's waiting events.
    std::function<void()> ProcessMessages;
};

// The site record of a download: server, log-in and time-out in milliseconds.
struct TSiteRecord {
    QString Server, Login, Password;
    int Port = 21;
    int TimeOutMs = 60000;
};

class TSiteFtpConnection {
public:
    TSiteFtpConnection();
    virtual ~TSiteFtpConnection();
    TSiteFtpConnection(const TSiteFtpConnection &) = delete;
    TSiteFtpConnection &operator=(const TSiteFtpConnection &) = delete;

    TSiteFtpHooks Hooks;

    // Where the transcript goes; empty: no file (the lines are still kept).
    QString LogFile;
    // "Only if newer" (2) makes the connect measure the server's clock.
    qint32 UploadFileOption = 0;
    // The progress window names the remote file while publishing (the local one is a temporary copy).
    bool Publish = false;

    // The connection's component: made by the run, freed at its end. Null between runs.
    TTolvaneFTP *Ftp() const { return m_ftp.get(); }
    // Makes a new component for a run and routes its info events to FtpInfo.
    TTolvaneFTP *NewFtp(const QString &server, const QString &user, const QString &password, int port,
                        int timeOutMs);
    // Disconnects (without QUIT) and frees the component.
    void FreeFtp();

    bool ConnectServer();
    void ProbeServerClock();
    // The listed date of a remote file in the current remote folder; false when it is not listed or
    // its line does not parse. A folder or an entry without a date gives true with an invalid date.
    bool GetRemoteFileDate(const QString &remoteName, QDateTime &date);
    static int MonthFromName(const QString &name);
    // The date texts of the listings: "01-05-01 03:04PM" (NT) and "Mar 7 2001" / "Mar 7 10:15" (UNIX).
    // Two-digit NT years below 70 are 20xx, the others 19xx; a UNIX date without a year that would lie
    // more than a day after now is of the year before.
    static QDateTime ParseListingDate(const QString &dateText, bool nt, const QDateTime &now);
    // Whether a local file changed at localTime is newer than its remote copy listed at remoteTime,
    // on a server whose clock runs offsetSeconds ahead; compared to the minute.
    static bool IsNewerThanListed(const QDateTime &localTime, const QDateTime &remoteTime, qint64 offsetSeconds);
    bool IsLocalNewerThanRemote(const QString &localFile, const QString &remoteName);
    bool IsLocalNewerThanRemote(const QDateTime &localTime, const QString &remoteName);
    void FtpInfo(QObject *sender, int info, const QString &text);
    void AddTranscriptLine(const QString &text);
    void ReportFtpError();
    // The message of an error code of the error table; empty for codes that show no box.
    static QString FtpErrorMessage(tFtpError error, const QString &server, const QString &localFile,
                                   const QString &remoteFile, bool *withHelp = nullptr);

    const QStringList &Transcript() const { return m_transcript; }
    qint64 ClockOffsetSeconds() const { return m_clockOffset; }
    bool PermissionedDenied = false;

    // The run's cancel flag: set by Cancel, by an error report with an error code; cleared by a run.
    bool Cancelled() const { return m_cancelled; }
    void CancelTransfer();
    bool UploadDirection = true;

    // Downloads the remote folder's tree into localFolder (made when missing). Files that exist
    // locally are replaced only when the folder question was answered Yes or All. Every name it
    // left out is in Refused() and told to the user (ShowError, else a message box). True only when
    // the run was neither cancelled nor stopped by an error and left nothing out.
    bool DownloadWebSite(const TSiteRecord &site, const QString &remoteFolder, const QString &localFolder);
    // One remote folder (the current one, called name; empty for the downloaded folder itself) into
    // relativeFolder below the download's local folder.
    int DownloadFolderTree(const QString &name, const QString &relativeFolder, int incomingAnswer);
    // Remote names skipped because they were not plain names (as the server listed them; the
    // folders "." and ".." of a listing are no entries), or because a link of that name stands in
    // the local folder.
    const QStringList &Refused() const { return m_refused; }
    // What the download did not go into so that it ends whatever the server lists (net/transfers.h:
    // TDownloadStop): a folder too deep, a local path too long, a folder the server names as one the
    // download is already inside; one text for each (DownloadStopText), also told and logged.
    const QStringList &LeftOut() const { return m_leftOut; }

protected:
    // Lets the window answer (a Cancel, a repaint) during a run; a walk calls it for each file, and
    // the events are taken at most every few milliseconds.
    void Pump();
    // A new transcript: the lines and the log file of the last run are dropped.
    void ResetTranscript();
    void ClearCancel() { m_cancelled = false; }

    bool m_cancelled = false;

private:
    std::unique_ptr<TTolvaneFTP> m_ftp;
    QStringList m_transcript;
    std::unique_ptr<QFile> m_log;
    qint64 m_clockOffset = 0;
    QElapsedTimer m_pumped;
    QStringList m_refused;
    QStringList m_leftOut;
    TFolderBeneath m_downloadRoot; // the local folder of the download running
    // The download's server folders from the one downloaded down to the current one, as the server
    // names them (PWD; empty where it gave no name).
    QStringList m_remoteFolders;
};
