/*
 * Runs one FTP connection for a site: it connects, keeps a transcript of the traffic, compares
 * local file times with the server's listing and downloads a remote folder tree. NewFtp builds the
 * component that ConnectServer then needs; what the component reports comes back through FtpInfo,
 * which feeds the transcript and the hooks. The flag m_cancelled joins the parts: CancelTransfer
 * and a reported error set it, and the download walk tests it between its steps to stop.
 * ConnectServer also measures the server's clock, and IsLocalNewerThanRemote uses that offset.
 * DownloadWebSite drives a whole run, from a new component to its release, with DownloadFolderTree
 * calling itself for the subfolders.
 */
#include "website/siteftp.h"

#include "core/fileutils.h"
#include "net/ftplist.h"
#include "net/transfers.h"
#include "platform/localname.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

TSiteFtpConnection::TSiteFtpConnection() = default;

TSiteFtpConnection::~TSiteFtpConnection() { FreeFtp(); }

// Lets pending events run, at most about once in 10 ms, so that a loop over many small files does
// not spend its time here. The timer restarts before the events run, so a nested call made within
// those 10 ms returns at once.
void TSiteFtpConnection::Pump()
{
    if (m_pumped.isValid() && m_pumped.elapsed() < 10)
        return;
    m_pumped.start();
    if (Hooks.ProcessMessages)
        Hooks.ProcessMessages();
    else
        ProcessMessages();
}

// Replaces any component still held, so a pointer returned earlier must no longer be used. The new
// one stays owned by m_ftp and is only set up here; nothing connects until ConnectServer.
// m_cancelled is left as it is.
TTolvaneFTP *TSiteFtpConnection::NewFtp(const QString &server, const QString &user, const QString &password,
                                        int port, int timeOutMs)
{
    FreeFtp();
    m_ftp = std::make_unique<TTolvaneFTP>();
    m_ftp->OnFtpInfo = [this](QObject *sender, tFtpInfo info, const QString &text) { FtpInfo(sender, info, text); };
    m_ftp->SetServer(server);
    m_ftp->SetUserName(user);
    m_ftp->SetUserPassword(password);
    m_ftp->SetPort(port);
    m_ftp->SetTimeOut(timeOutMs);
    return m_ftp.get();
}

void TSiteFtpConnection::FreeFtp()
{
    if (!m_ftp)
        return;
    // Abort comes first, so that a blocking call further up the stack can come to its end.
    if (m_ftp->InCall())
        m_ftp->Abort();
    // The handler captures this, and the component may outlive this object by deleteLater below,
    // so it must be cleared before anything else is reported. It also keeps the traffic of
    // Disconnect out of the transcript and the hooks.
    m_ftp->OnFtpInfo = nullptr;
    m_ftp->Disconnect();
    // A component still inside a blocking call (Cancel from a nested event) goes once that call ends.
    if (m_ftp->InCall())
        m_ftp.release()->deleteLater();
    else
        m_ftp.reset();
}

// Meant to be called from an event while a transfer runs. The flag stops the walk at its next
// test, and Abort ends the call now blocking; without the flag the walk would go on with the next
// file. DownloadWebSite clears it when a new run starts.
void TSiteFtpConnection::CancelTransfer()
{
    m_cancelled = true;
    if (m_ftp && m_ftp->InCall())
        m_ftp->Abort();
}

// --- transcript ---------------------------------------------------------------------------------------

void TSiteFtpConnection::AddTranscriptLine(const QString &text)
{
    // A name's byte that is not UTF-8 (in a command, a path, an error) shows as "\xFF".
    m_transcript << kv::ShownLocalName(text);
    if (LogFile.isEmpty())
        return;
    // The log is opened at the first line written and then kept open. When it can not be opened
    // the line stays in memory only, and the next line tries again.
    if (!m_log) {
        m_log = std::make_unique<QFile>(LogFile);
        if (!m_log->open(QIODevice::WriteOnly | QIODevice::Append)) {
            m_log.reset();
            return;
        }
    }
    m_log->write(m_transcript.constLast().toUtf8() + "\r\n");
    // Flushed line by line, so that the log can be followed during a run and holds the last
    // exchange if the program ends abruptly.
    m_log->flush();
}

// Receives what the component reports, sorted by its info number; numbers without a case are
// ignored. The component calls it in the middle of its own work, so the hooks reached from here
// run inside a transfer.
void TSiteFtpConnection::FtpInfo(QObject *, int info, const QString &text)
{
    switch (info) {
    case 4: {
        QString line = text;
        // The line ends go because AddTranscriptLine puts its own behind each line in the log.
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1);
        AddTranscriptLine(u"In: "_s + line);
        // Once set, the flag is not cleared by a later reply here, so it tells that some reply of
        // the connection held these words. The comparison is case-sensitive.
        if (text.contains(u"Permission denied"_s))
            PermissionedDenied = true;
        break;
    }
    case 5: {
        QString line = text;
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1);
        // The whole line is replaced, so that the password reaches neither the transcript nor the
        // log file. The test looks for "PASS" anywhere in the line: "PASV" does not match, but a
        // command naming a file "PASSAGE.txt" is masked too.
        AddTranscriptLine(line.contains(u"PASS"_s) ? u"Out: PASS *"_s : u"Out: "_s + line);
        break;
    }
    case 7:
        // Listings travel as transfers too; their bytes are kept out of the progress shown for
        // files.
        if (Hooks.Progress && m_ftp && !m_ftp->IsReceivingListing())
            Hooks.Progress(m_ftp->GetBytesTransferred(), m_ftp->GetElapsedTime());
        break;
    case 12:
        // The text is read as a decimal number and handed on as the second argument; text that is
        // no number gives 0.
        if (Hooks.StartFile && m_ftp)
            Hooks.StartFile(Publish ? m_ftp->RemoteFile() : m_ftp->LocalFile(), text.toLongLong(), UploadDirection);
        break;
    default:
        break;
    }
}

// --- connecting ---------------------------------------------------------------------------------------

void TSiteFtpConnection::ResetTranscript()
{
    m_transcript.clear();
    // The log must be closed before its file is removed: a handle left open would go on writing to
    // the removed file, and no new one would appear under the name.
    m_log.reset();
    if (!LogFile.isEmpty())
        QFile::remove(LogFile);
}

// False when NewFtp was not called or the connection failed; telling the user is left to the
// caller. A failed clock probe does not fail the connection.
bool TSiteFtpConnection::ConnectServer()
{
    ResetTranscript();
    if (!m_ftp || !m_ftp->Connect())
        return false;
    ProbeServerClock();
    return true;
}

// Finds how far the server's listed times lie from local ones by uploading a small file, listing
// it and taking the difference in seconds. A local file written at 10:00:00 UTC and listed as
// 12:00 gives 7200, which IsNewerThanListed takes off again. Run only for upload option 2.
void TSiteFtpConnection::ProbeServerClock()
{
    // Reset first, so that a probe that gives up on the way leaves plain, uncorrected comparing
    // and not the offset of an earlier server.
    m_clockOffset = 0;
    if (!m_ftp || !m_ftp->IsConnected() || UploadFileOption != 2)
        return;
    const QString probe = MakeTempFileName(u"~kv"_s);
    if (probe.isEmpty())
        return;
    // Removes the local probe file on each way out below.
    struct Remove {
        QString file;
        ~Remove() { QFile::remove(file); }
    } removeProbe{probe};
    {
        // The inner block closes the file, so that its contents are written out before Put reads
        // it.
        QFile f(probe);
        if (!f.open(QIODevice::WriteOnly) || f.write("Date/Time Check") < 0)
            return;
    }
    const QString remote = u"Tolvane.nfo"_s;
    if (!m_ftp->Put(probe, remote))
        return;
    QDateTime listed;
    // Without a listed date the offset stays 0. The remote probe is deleted below in either case.
    if (GetRemoteFileDate(remote, listed) && listed.isValid())
        m_clockOffset = QFileInfo(probe).lastModified().toUTC().secsTo(listed);
    m_ftp->DeleteFile(remote);
}

// --- listing dates ------------------------------------------------------------------------------------

int TSiteFtpConnection::MonthFromName(const QString &name)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (name == QLatin1String(months[i]))
            return i + 1;
    // A name not in the table, or one written in other case such as "JAN", counts as January;
    // callers get no sign of it.
    return 1;
}

// Reads the date text of a listing line in one of two layouts, chosen by nt. The result is
// labelled UTC though it is whatever clock the server lists by; the measured offset makes up for
// that later. Empty text gives an invalid date, and now supplies a year the text leaves out.
QDateTime TSiteFtpConnection::ParseListingDate(const QString &dateText, bool nt, const QDateTime &now)
{
    const QStringList w = dateText.simplified().split(u' ', Qt::SkipEmptyParts);
    if (w.isEmpty())
        return {};
    if (nt) {
        // mm-dd-yy  hh:mmAM
        const QString d = w[0];
        // Parts are cut at fixed positions: "03-07-24 02:15PM" gives month 3, day 7, year 2024
        // and, since PM adds 12 to the hour, 14:15. A part that is no number falls back to a
        // default instead of failing the line.
        bool ok = false;
        int month = d.mid(0, 2).toInt(&ok);
        if (!ok)
            month = 1;
        int day = d.mid(3, 2).toInt(&ok);
        if (!ok)
            day = 1;
        int year = d.mid(6, 2).toInt(&ok);
        if (!ok)
            year = now.date().year();
        else
            year += year < 70 ? 2000 : 1900;
        QTime time(12, 0);
        if (w.size() > 1) {
            const QString t = w[1];
            int hour = t.mid(0, 2).toInt(&ok);
            // AM and PM apply only to an hour that was really read; otherwise "AM" would turn the
            // fallback hour 12 into midnight. 12PM stays 12 and 12AM becomes 0.
            bool pmRule = ok;
            if (!ok)
                hour = 12;
            int minute = t.mid(3, 2).toInt(&ok);
            if (!ok)
                minute = 0;
            if (pmRule && t.mid(5).trimmed().compare(u"PM"_s, Qt::CaseInsensitive) == 0 && hour < 12)
                hour += 12;
            if (pmRule && t.mid(5).trimmed().compare(u"AM"_s, Qt::CaseInsensitive) == 0 && hour == 12)
                hour = 0;
            time = QTime(hour, minute);
            if (!time.isValid())
                time = QTime(12, 0);
        }
        QDate date(year, month, day);
        // An impossible date such as 02-30 becomes an old but valid one, so the local file will
        // normally count as newer than the listed one.
        if (!date.isValid())
            date = QDate(1981, 1, 1);
        return QDateTime(date, time, Qt::UTC);
    }
    // The other layout needs three words: month name, day, and either a year or a time.
    if (w.size() < 3)
        return {};
    const int month = MonthFromName(w[0]);
    bool ok = false;
    const int day = w[1].toInt(&ok);
    if (!ok)
        return {};
    // A third word without a colon is a year, as in "Mar 7 2023". No time is listed then, so noon
    // stands in for it.
    if (!w[2].contains(u':')) {
        const int year = w[2].toInt(&ok);
        if (!ok)
            return {};
        return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC);
    }
    bool okHour = false, okMinute = false;
    const int hour = w[2].section(u':', 0, 0).toInt(&okHour);
    const int minute = w[2].section(u':', 1).toInt(&okMinute);
    if (!okHour || !okMinute)
        return {};
    // The year is taken from now first and corrected below. With now at 10 January 2025, "Dec 20
    // 14:05" becomes 20 December 2025, which lies more than a day ahead and so turns into 2024.
    // The day of slack lets a server whose clock runs ahead keep the current year.
    QDateTime result(QDate(now.date().year(), month, day), QTime(hour, minute), Qt::UTC);
    // "ls" leaves the year out for the last six months: a date that would lie ahead is last year's.
    if (result.isValid() && result > now.addDays(1))
        result = result.addYears(-1);
    return result;
}

// An unknown time on either side counts as newer, so that doubt leads to a transfer and not to a
// skipped file. The offset is taken off the remote time: listed 12:05 with 7200 seconds is 10:05,
// and a local 10:05:40 is cut to 10:05 and counts as newer.
bool TSiteFtpConnection::IsNewerThanListed(const QDateTime &localTime, const QDateTime &remoteTime,
                                           qint64 offsetSeconds)
{
    if (!remoteTime.isValid() || !localTime.isValid())
        return true;
    QDateTime local = localTime.toUTC();
    // Parsed listing times carry no seconds, so the local time is cut to the minute as well. Equal
    // times count as newer because the order within that minute can not be known.
    local.setTime(QTime(local.time().hour(), local.time().minute()));
    return remoteTime.addSecs(-offsetSeconds) <= local;
}

// Lists the one name and parses its line. False means the name was not found or its date could not
// be read; true with an invalid date means an entry that is a folder or has no date text, so
// callers must test the date too. The server's current folder and the component's filter are put
// back before the result is judged.
bool TSiteFtpConnection::GetRemoteFileDate(const QString &remoteName, QDateTime &date)
{
    date = {};
    if (!m_ftp)
        return false;
    // The folder part (when there is one) is listed, filtered by the name.
    const qsizetype slash = remoteName.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : remoteName.left(slash);
    const QString name = slash < 0 ? remoteName : remoteName.mid(slash + 1);
    // Asked before the change of folder, since it is the way back.
    const QString home = folder.isEmpty() ? QString() : m_ftp->PWD();
    if (!folder.isEmpty() && !m_ftp->ChangeDir(folder))
        return false;
    const QString filter = m_ftp->Filter();
    m_ftp->SetFilter(name);
    const bool listed = m_ftp->List();
    m_ftp->SetFilter(filter);
    const QStringList raw = m_ftp->GetRawListing();
    if (!folder.isEmpty())
        m_ftp->ChangeDir(home);
    if (!listed || raw.isEmpty())
        return false;
    int kind = 0;
    QString group, owner, permissions, dateText, size, listedName;
    // The last line that names the file (a server may ignore the filter and list the whole folder).
    bool parsed = false;
    for (qsizetype i = raw.size() - 1; i >= 0 && !parsed; --i) {
        dateText.clear();
        listedName.clear();
        // A lone line is taken even when its name differs from the one asked for, as the listing
        // was filtered to that name. With several lines only an exact match counts.
        parsed = m_ftp->ParseListingLine(m_ftp->ServerType(), raw[i], kind, group, owner, permissions, dateText,
                                         size, listedName) &&
                 (listedName == name || raw.size() == 1);
    }
    if (!parsed)
        return false;
    if (kind == ftpkDirectory || dateText.trimmed().isEmpty())
        return true;
    date = ParseListingDate(dateText, m_ftp->ServerType() == ftpstNT, QDateTime::currentDateTimeUtc());
    return date.isValid();
}

bool TSiteFtpConnection::IsLocalNewerThanRemote(const QString &localFile, const QString &remoteName)
{
    return IsLocalNewerThanRemote(QFileInfo(localFile).lastModified(), remoteName);
}

// A remote file that is missing or has no readable date makes the local one count as newer.
// Otherwise the times are compared with the clock offset ConnectServer measured, which is 0 when
// no probe was made.
bool TSiteFtpConnection::IsLocalNewerThanRemote(const QDateTime &localTime, const QString &remoteName)
{
    QDateTime remote;
    if (!GetRemoteFileDate(remoteName, remote) || !remote.isValid())
        return true;
    return IsNewerThanListed(localTime.toUTC(), remote, m_clockOffset);
}

// --- errors ---------------------------------------------------------------------------------------------

QString TSiteFtpConnection::FtpErrorMessage(tFtpError error, const QString &server, const QString &localFile,
                                            const QString &remoteFile, bool *withHelp)
{
    // Set on each call, so that a caller's old value does not survive; only the login errors below
    // turn it on.
    if (withHelp)
        *withHelp = false;
    switch (error) {
    case errWInsockNotInitialized:
        return u"Korvex could not initialize the winsock interface.\r\nPlease make sure that your system is "
               u"configured for Internet access."_s;
    case errNetworkDown:
    case errNetworkUnreachable:
    case errAddressNotAvailable:
    case errHostUnreachable:
        return u"Korvex could not connect to the Internet.\r\nPlease make sure that you have established a "
               u"connection to the Internet."_s;
    case errInternalError:
    case errGeneralWinsockError:
    case errUnknown:
        return u"Korvex has encountered an unexpected error. This connection will be closed."_s;
    case errConnAborted:
    case errConnReset:
    case errPrematureDisconnect:
        return u"The connection was unexpectedly closed by the Internet Site."_s;
    case errConnectTimeOut:
        return u"The connection attempt to the Internet Site has timed out."_s;
    case errOutofSockets:
        return u"The winsock is out of sockets. Please close another winsock application before trying again."_s;
    case errConnectionRefused:
        return u"The Internet Site has refused the connection.\r\nPlease make sure that you have entered the "
               u"correct details for this Internet Site."_s;
    case errProtocolError:
        return u"Korvex received an unexpected response from the Internet Site."_s;
    case errAddressResolutionError:
        return u"Korvex could not find the Internet Site named: "_s + server +
               u".\r\nPlease check that you have entered the correct details."_s;
    case errNoServer:
        return u"Korvex does not have an Internet Site name to connect to. Please make that you have entered an "
               u"Internet Site name."_s;
    case errFileOpen:
        return u"Korvex could not open the file named "_s + localFile +
               u"because it is already open or in use by another program."_s;
    case errFileWrite:
        return u"Korvex could not write to the file named "_s + localFile + u"."_s;
    case errFileRead:
        return u"Korvex could not read from the file named "_s + localFile + u"."_s;
    case errFileNotFound:
        return u"Korvex could not find the file named "_s + remoteFile + u"on the Internet Site."_s;
    case errServerDown:
        return u"Korvex cannot connect to the Internet Site because it appears to be down."_s;
    case errDataError:
        return u"Korvex has encountered an error while transferring data."_s;
    case errUserName:
    case errPassword:
        if (withHelp)
            *withHelp = true;
        return u"Korvex couldn't log in to your Internet Site because either the User Name was not valid for this "
               u"Site or the Password was incorrect for this User Name.\r\nPlease check that you have entered your "
               u"User Name and Password correctly."_s;
    // Errors without a text of their own, errCanceled among them, give an empty string, and
    // ReportFtpError then shows no message.
    default:
        return {};
    }
}

// Shows the component's last error, notes it in the transcript and marks the run as cancelled.
// That mark is what ends the walk: callers in DownloadFolderTree may simply go on, and the next
// test of m_cancelled stops them.
void TSiteFtpConnection::ReportFtpError()
{
    if (!m_ftp)
        return;
    const tFtpError error = m_ftp->LastError();
    bool withHelp = false;
    const QString text = FtpErrorMessage(error, m_ftp->Server(), kv::ShownLocalName(m_ftp->LocalFile()),
                                         kv::ShownLocalName(m_ftp->RemoteFile()), &withHelp);
    if (!text.isEmpty()) {
        if (Hooks.ShowError)
            Hooks.ShowError(text, withHelp);
        else
            MessageDlg(text, mtError, mbOK);
    }
    // Written even when no message was shown, so that the transcript has a line for each report.
    AddTranscriptLine(u"Error: "_s + (error == errNone ? QString() : m_ftp->LastErrorString()));
    if (error != errNone)
        m_cancelled = true;
}

// --- downloading a site -----------------------------------------------------------------------------------

bool TSiteFtpConnection::DownloadWebSite(const TSiteRecord &site, const QString &remoteFolder,
                                         const QString &localFolder)
{
    // What an earlier run left is cleared first: an old cancel would end this run at once, and old
    // names would show up in its closing message.
    m_cancelled = false;
    m_refused.clear();
    m_leftOut.clear();
    UploadDirection = false;
    // Ends the connection and lets go of the local folder on each way out, including the early
    // returns.
    struct Release {
        TSiteFtpConnection *self;
        ~Release()
        {
            self->FreeFtp();
            self->m_downloadRoot = TFolderBeneath();
        }
    } release{this};
    NewFtp(site.Server, site.Login, site.Password, site.Port, site.TimeOutMs);
    if (m_cancelled)
        return false;
    if (!ConnectServer()) {
        // A connection the user cancelled ends without a message.
        if (!m_cancelled)
            ReportFtpError();
        return false;
    }
    // An empty remote folder means staying where the login led.
    if (!remoteFolder.isEmpty() && !m_ftp->ChangeDir(remoteFolder)) {
        ReportFtpError();
        return false;
    }
    // The folder the user chose, made when missing and opened once: the download writes below it.
    if (!QFileInfo(localFolder).isDir()) {
        if (Hooks.ShowCaption)
            Hooks.ShowCaption(u"Creating Local Directory: "_s);
        QDir().mkpath(localFolder);
    }
    m_downloadRoot = TFolderBeneath(localFolder);
    if (!m_downloadRoot.IsOpen()) {
        AddTranscriptLine(u"Error: Could not make the local folder "_s + localFolder);
        return false;
    }
    // The server's name of the folder downloaded: the walk never goes into it again.
    m_remoteFolders = QStringList{m_ftp->PWD()};
    // The top folder has no name and asks no question. The 6 passed here does not allow replacing
    // by itself, since that also needs a question asked at the same level, so files already in the
    // chosen folder are kept.
    DownloadFolderTree(QString(), QString(), 6);
    m_remoteFolders.clear();
    // Success needs a walk that was not cancelled and that neither refused nor left out an item; a
    // run with such items tells the user and returns false even when the other files came.
    if (m_refused.isEmpty() && m_leftOut.isEmpty())
        return !m_cancelled;
    QString text;
    if (!m_refused.isEmpty()) {
        QStringList shown;
        for (const QString &name : std::as_const(m_refused))
            shown << QuotedListingName(name);
        text = u"Korvex did not download these items of the Internet Site: their names are no plain "
               u"file names (such as \"../x\" or \"a/b\"), or a link or a file of that name is in the "
               u"way in the local folder.\r\n\r\n"_s
               + shown.join(u"\r\n"_s);
    }
    if (!m_leftOut.isEmpty()) {
        if (!text.isEmpty())
            text += u"\r\n\r\n"_s;
        text += u"Korvex stopped the download of the Internet Site at these items, so that it ends:\r\n\r\n"_s
                + m_leftOut.join(u"\r\n"_s);
    }
    if (Hooks.ShowError)
        Hooks.ShowError(text, false);
    else
        MessageDlg(text, mtWarning, mbOK);
    return false;
}

// Downloads the folder the server is in now; the caller has already changed into it. An empty name
// is the top folder. A return that lets the run go on must first change back to the parent, or the
// caller's next names would be looked up in the wrong folder. relativeFolder is the path below the
// chosen local folder, and incomingAnswer the parent's answer about replacing files.
int TSiteFtpConnection::DownloadFolderTree(const QString &name, const QString &relativeFolder, int incomingAnswer)
{
    if (m_cancelled || !m_ftp || !m_downloadRoot.IsOpen())
        return 0;
    // Joined as text: QDir::filePath takes a name that begins with ":" for a path of its own.
    const QString target = JoinPath(m_downloadRoot.Folder(), relativeFolder);
    int answer = incomingAnswer;
    bool asked = false;
    // A failed step back is reported, and the reported error ends the walk, since the place on the
    // server is no longer known.
    auto backToParent = [this] {
        if (!m_ftp->ChangeDir(u".."_s))
            ReportFtpError();
    };
    struct stat info {};
    const bool there = name.isEmpty() || m_downloadRoot.StatEntry(relativeFolder, info);
    if (!name.isEmpty() && there && S_ISLNK(info.st_mode)) {
        // A link in the local folder is never gone through: what it points at may lie anywhere.
        m_refused << name;
        AddTranscriptLine(u"Error: Left out the folder "_s + QuotedListingName(name)
                          + u": a link of that name is in the local folder."_s);
        backToParent();
        return answer;
    }
    if (!name.isEmpty() && there && S_ISDIR(info.st_mode)) {
        // An 8 from above is passed down and asks no more; with other answers each existing folder
        // asks for itself.
        if (incomingAnswer != 8) {
            const QString question = u"This folder already contains a folder called "_s + name +
                                     u"\"\r\n\r\nIf the files in the existing folder have the same names as files in "
                                     u"the folder you are downloading, do you want to replace the existing files?"_s;
            // Without a hook the answer is 7, so an existing folder is skipped rather than merged
            // into unasked.
            answer = Hooks.AskFolder ? Hooks.AskFolder(question) : 7;
            asked = true;
            if (answer == 7 || answer == 2) {
                // Cancel too goes back up, so that the rest of the download stays in step.
                backToParent();
                return answer;
            }
        }
    } else if (!name.isEmpty()) {
        if (Hooks.ShowCaption)
            Hooks.ShowCaption(u"Creating Local Directory: "_s + name);
        // Made below the local folder's descriptor, following no link on the way.
        QString why;
        // Gives an open descriptor, or a negative number on failure. Only the folder's existence
        // matters here, so the descriptor is closed right away.
        const int made = m_downloadRoot.MakeFolders(relativeFolder, &why);
        if (made < 0) {
            AddTranscriptLine(u"Error: Could not make the local folder "_s + kv::ShownLocalName(target) + u": "_s + why);
            m_refused << name; // a file or a link of that name is in the way, or the folder can not be written
            backToParent();
            return answer;
        }
        ::close(made);
        // A folder just made holds nothing to replace, so the parent's answer is not carried on.
        answer = 0;
    }
    if (m_cancelled)
        return answer;
    // The listing must show the whole folder, so the filter is emptied for this call and then put
    // back.
    const QString filter = m_ftp->Filter();
    m_ftp->SetFilter(QString());
    const bool listed = m_ftp->List();
    m_ftp->SetFilter(filter);
    if (!listed) {
        ReportFtpError();
        return answer;
    }
    // Kept as local lists because the recursion below lists other folders with the same component.
    const QStringList folders = m_ftp->GetDirList();
    const QStringList files = m_ftp->GetFileList();
    // The listing's names that are no plain names never reach the lists above.
    for (const QString &n : m_ftp->GetRefusedList()) {
        m_refused << n;
        AddTranscriptLine(u"Error: Refused the remote name "_s + QuotedListingName(n) + u"."_s);
    }
    // A file that came but can not be kept stops the run, as a failed transfer does.
    auto reportLocalFailure = [this](const QString &local, const QString &remote, const QString &why) {
        const QString text = FtpErrorMessage(errFileWrite, m_ftp->Server(), local, remote);
        if (Hooks.ShowError)
            Hooks.ShowError(text, false);
        else
            MessageDlg(text, mtError, mbOK);
        AddTranscriptLine(u"Error: "_s + text + (why.isEmpty() ? QString() : u" ("_s + why + u')'));
        m_cancelled = true;
    };
    // Sorts out names before they become part of a local path. "." and ".." are ordinary listing
    // entries and are passed over silently; other unfit names are noted for the closing message.
    auto plainName = [this](const QString &n) {
        if (n == u"."_s || n == u".."_s)
            return false;
        if (!IsSafeListingName(n) || n.contains(QChar(0))) {
            m_refused << n;
            AddTranscriptLine(u"Error: Refused the remote name "_s + QuotedListingName(n) + u"."_s);
            return false;
        }
        return true;
    };
    auto below = [&relativeFolder](const QString &n) { return relativeFolder.isEmpty() ? n : relativeFolder + u'/' + n; };
    auto leaveOut = [this](const QString &text) {
        m_leftOut << text;
        AddTranscriptLine(u"Error: "_s + text);
    };
    for (const QString &folder : folders) {
        if (m_cancelled || m_ftp->LastError() == errCanceled)
            break;
        if (!plainName(folder))
            continue;
        // Every walk ends: a folder too deep, or one whose local path the system can not name, is
        // left out before it is changed into (the downloaded folder is level 0).
        const QString sub = below(folder);
        const QString subLocal = JoinPath(m_downloadRoot.Folder(), sub);
        // The level is the number of names in the path: "a" has no slash and gives 1, "a/b/c" has
        // two and gives 3.
        const TDownloadStop stop = DownloadEntryStop(subLocal, int(sub.count(u'/')) + 1);
        if (stop != TDownloadStop::None) {
            leaveOut(DownloadStopText(stop, subLocal));
            continue;
        }
        if (!m_ftp->ChangeDir(folder)) {
            ReportFtpError();
            continue;
        }
        // The server's own name of the folder changed into: one the walk is inside already (a link
        // back up) is never walked again, and the walk goes back by this level's name, since ".."
        // from there is another folder's parent.
        const QString remote = m_ftp->PWD();
        // For example, a link "up" in "/site/a" that leads to "/site" makes PWD answer "/site",
        // which is in the list, so it is left out and the walk returns to "/site/a".
        if (!remote.isEmpty() && m_remoteFolders.contains(remote)) {
            leaveOut(DownloadStopText(TDownloadStop::MetBefore, subLocal, remote));
            const QString here = m_remoteFolders.constLast();
            if (here.isEmpty() || !m_ftp->ChangeDir(here)) {
                ReportFtpError();
                m_cancelled = true; // lost its place on the server: the rest would go elsewhere
            }
            continue;
        }
        if (m_cancelled)
            break;
        // The list holds just the path from the top folder to the current one, added before and
        // removed after the recursion. A folder reached twice from different branches is therefore
        // walked twice; only one that contains itself is stopped.
        m_remoteFolders << remote;
        // The returned answer is not used, so a refusal for one subfolder does not touch its
        // siblings.
        DownloadFolderTree(folder, sub, answer);
        m_remoteFolders.removeLast();
    }
    if (!m_cancelled && m_ftp->LastError() != errCanceled) {
        // Existing local files are replaced only when the user said so for this folder (or All above).
        const bool replace = answer == 8 || (answer == 6 && asked);
        for (const QString &file : files) {
            if (m_cancelled)
                break;
            if (!plainName(file))
                continue;
            const QString relative = below(file);
            const QString local = JoinPath(target, file);
            if (const TDownloadStop stop = DownloadEntryStop(local, 0); stop != TDownloadStop::None) {
                leaveOut(DownloadStopText(stop, local));
                continue;
            }
            struct stat existing {};
            // A local folder of the file's name is never replaced, and other entries only with
            // permission. These files are passed over silently and do not make the run fail.
            if (m_downloadRoot.StatEntry(relative, existing) && (S_ISDIR(existing.st_mode) || !replace))
                continue;
            if (Hooks.ShowItem)
                Hooks.ShowItem(file);
            UploadDirection = false;
            // Into a new file beside the target, renamed over it when whole: a link at the name is
            // replaced, never written through.
            TReceiveFailure failure = TReceiveFailure::None;
            QString why;
            if (!ReceiveBelowFolder(*m_ftp, m_downloadRoot, relative, file, &failure, &why)) {
                // A local failure gets its text from reportLocalFailure, with the cause found
                // while writing; other failures are taken from the component's last error.
                if (failure == TReceiveFailure::Local)
                    reportLocalFailure(local, file, why);
                else
                    ReportFtpError();
            }
            // Gives a click on Cancel its chance between two files; the loop tests the flag before
            // the next one.
            Pump();
        }
    }
    // A cancelled walk goes back no further: the connection ends with the run.
    if (!name.isEmpty() && !m_cancelled)
        backToParent();
    return answer;
}
