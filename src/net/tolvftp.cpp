/*
 * Turns the callbacks of the FTP engine into calls that return true or false. The handlers set in
 * the constructor record each outcome in m_done, m_failure and the error fields, then ask
 * ScheduleCheck for a look at them. Run clears those fields, starts one engine operation and waits
 * until CheckDone finds the awaited flag or a failure. The existence tests chain several such
 * calls with errors silenced, and LastErrorString words the last error for the user. Events are
 * handled during a wait and may free the object, so code that goes on after one must check a
 * QPointer before it touches a member.
 */
#include "net/tolvftp.h"

#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>

#include "platform/localname.h"

namespace {

// A refused name for people to read: its CR, LF and NUL show as "\r", "\n" and "\0" instead of
// breaking the message's line, a kept byte that is not UTF-8 as "\xFF".
QString ShownCommandName(const QString &name)
{
    // The name "a", CR, "b" comes out as the four visible characters a, backslash, r, b, so the
    // text built around it stays on one line.
    QString shown = kv::ShownLocalName(name);
    shown.replace(u'\r', QStringLiteral("\\r"));
    shown.replace(u'\n', QStringLiteral("\\n"));
    shown.replace(QChar(0), QStringLiteral("\\0"));
    return shown;
}

} // namespace

// The engine is a child of this object, so Qt deletes it along with its parent.
TTolvaneFTP::TTolvaneFTP(QObject *parent) : QObject(parent), m_ftp(new TStarFtp(this))
{
    // Builds one handler per operation. The inner lambda copies the flag, because it is called
    // long after the constructor's locals have gone.
    auto done = [this](DoneFlag flag) { return [this, flag](QObject *) { OperationDone(flag); }; };
    m_ftp->OnLoggedIn = done(dLoggedIn);
    m_ftp->OnDirectoryChanged = done(dDirChanged);
    m_ftp->OnDirectoryCreated = done(dDirCreated);
    m_ftp->OnDirectoryDeleted = done(dDirDeleted);
    m_ftp->OnFileReceived = done(dFileReceived);
    m_ftp->OnFileStored = done(dFileStored);
    m_ftp->OnFileRenamed = done(dFileRenamed);
    m_ftp->OnFileDeleted = done(dFileDeleted);
    m_ftp->OnListingDone = done(dListingDone);
    m_ftp->OnCommandIssued = done(dCommandIssued);
    // Quitting has no flag in m_done, so it can end a wait only by being unsuccessful, through
    // m_failure.
    m_ftp->OnFtpQuit = [this](QObject *) {
        m_loggedIn = false;
        m_failure = !m_ftp->Success();
        ScheduleCheck();
    };
    m_ftp->OnFtpInfo = [this](QObject *, FtpInfo info, const QString &addInfo) {
        // These four notices end a wait as a failure but set no error, so a call can return false
        // while LastError is still errNone.
        if (info == 1 || info == 6 || info == 13 || info == 19) {
            m_failure = true;
            ScheduleCheck();
        }
        if (OnFtpInfo)
            OnFtpInfo(this, info, addInfo);
    };
    m_ftp->OnFtpError = [this](QObject *, FtpError error, const QString &addInfo) {
        // The debug event sees every error, even those an existence test silences below.
        if (OnFtpDebugError)
            OnFtpDebugError(this, error, addInfo);
        m_failure = true;
        if (m_suppressErrors) {
            // During an existence test a refusal is an ordinary answer: the call still fails
            // through m_failure, but OnFtpError stays quiet and LastError reads errNone.
            m_lastError = errNone;
        } else {
            m_lastError = error;
            m_errorText = addInfo;
            m_refusedName = m_ftp->RefusedName();
            if (OnFtpError)
                OnFtpError(this, error, addInfo);
        }
        // Recorded for silenced errors too, so LastWSAError can be set while LastError is errNone.
        m_lastWSAError = m_ftp->LastSocketError();
        ScheduleCheck();
    };
    m_ftp->OnFtpNeedInfo = [this](QObject *, TFtpInfoNeeded need, QString &value) {
        // The value goes on by reference: what the handler writes into it is the answer the engine
        // gets. Without a handler it stays as the engine passed it.
        if (OnNeedInfo)
            OnNeedInfo(this, need, value);
    };
}

TTolvaneFTP::~TTolvaneFTP()
{
    // Run may still be on the stack with its loop waiting. Quitting lets exec return there, and
    // Run then finds its QPointer null and leaves without using a member.
    if (m_loop)
        m_loop->quit();
}

// The text is put together at the time of the call from the current Server, LocalFile and
// RemoteFile, so ask for it before changing them for the next operation.
QString TTolvaneFTP::LastErrorString() const
{
    static const QString unexpected = QStringLiteral("An unexpected error has occured. This connection will be closed.");
    static const QString closed =
        QStringLiteral("The connection was unexpectedly closed by the remote server. This connection will be closed.");
    static const QString network =
        QStringLiteral("The network is down. Make sure that you have established a connection to the network.");
    static const QString login =
        QStringLiteral("Couldn't log in.  Please check that the UserName and Password are correct.");
    // The file texts end with the file they speak of: the local file for 21 to 23, the remote for 24.
    const QString local = LocalFile().isEmpty() ? m_errorText : LocalFile();
    const QString remote = RemoteFile().isEmpty() ? m_errorText : RemoteFile();
    switch (m_lastError) {
    case errWInsockNotInitialized:
        return QStringLiteral(
            "The winsock interface could not be initialized. Make sure that winsock is installed on your system.");
    case errNetworkDown:
    case errNetworkUnreachable:
    case errAddressNotAvailable:
    case errHostUnreachable: return network;
    case errInternalError:
    case errGeneralWinsockError:
    case errUnknown: return unexpected;
    case errConnAborted:
    case errConnReset:
    case errPrematureDisconnect: return closed;
    case errConnectTimeOut: return QStringLiteral("The connection attempt to the server timed out.");
    case errOutofSockets:
        return QStringLiteral("The winsock is out of sockets. Close a winsock application before trying again.");
    case errConnectionRefused:
        return QStringLiteral("The server refused the connection. Make sure that you have entered the correct value "
                              "in setup for your FTP server.");
    case errProtocolError: return QStringLiteral("The FTP server has returned an invalid response.");
    case errCanceled: return QStringLiteral("The transaction was canceled.");
    case errAddressResolutionError:
        return QStringLiteral("Couldn't find Internet Site ") + Server() + QStringLiteral(".\r\n") +
               QStringLiteral("Please check that your details are correct.");
    case errNoServer: return QStringLiteral("No server specified");
    case errFileOpen: return QStringLiteral("Error opening ") + local;
    case errFileWrite: return QStringLiteral("Error writing to ") + local;
    case errFileRead: return QStringLiteral("Error reading from ") + local;
    case errFileNotFound:
        // A name that was never sent gets its own explanation, since the server had no part in
        // this failure. Run clears m_refusedName, so an old name can't turn up in a later error.
        if (!m_refusedName.isEmpty())
            return QStringLiteral("Error opening ") + ShownCommandName(m_refusedName) +
                   QStringLiteral(": a name sent to an FTP server can not hold a line break.");
        return QStringLiteral("Error opening ") + remote;
    case errServerDown: return QStringLiteral("The FTP server is down.");
    case errAccessDenied: return QStringLiteral("Access denied. Check your user ID and password.");
    case errDataError: return QStringLiteral("An error occured while transferring data.");
    case errUserName:
    case errPassword: return login;
    // Every other failure says what happened too.
    case errInvalidAddress: return QStringLiteral("The server address is not valid.");
    case errBadURL: return QStringLiteral("The address is not a valid FTP address.");
    case errTimeOut:
        return QStringLiteral("The FTP server did not answer in time. This connection will be closed.");
    case errAbortion: return QStringLiteral("The transaction was aborted.");
    case errAccount: return QStringLiteral("The FTP server refused the account.");
    case errServerDisconnected:
        return QStringLiteral("The FTP server is closing the connection. This connection will be closed.");
    case errPermissionDenied: return QStringLiteral("The FTP server refused permission for ") + remote;
    case errAlreadyBusy: return QStringLiteral("Another operation is still running on this connection.");
    // There is no default case, which lets compilers warn when a new error code has no text here.
    case errNone: return QString();
    }
    return QString();
}

// A server of type NT may still list in Unix style. If the first raw line reads "-rw-r--r-- 1
// Owner Group 12 a.txt", the lower-cased copy contains "group" and the answer becomes stUNIX. The
// result can therefore change with each listing.
tFTPServerType TTolvaneFTP::ServerType() const
{
    const FTPServerType t = m_ftp->ServerType;
    if (t == ftpstNT && !m_ftp->RawListing().isEmpty()) {
        const QString first = m_ftp->RawListing().first().toLower();
        if (first.contains(u"group") || first.contains(u"owner"))
            return stUNIX;
    }
    return t;
}

void TTolvaneFTP::OperationDone(DoneFlag flag)
{
    // A success also clears m_failure. That is how a success notice that follows a failure notice
    // turns the waiting call's result back to true.
    m_done[flag] = m_ftp->Success();
    m_failure = !m_ftp->Success();
    if (flag == dLoggedIn)
        m_loggedIn = m_ftp->Success();
    ScheduleCheck();
}

// The wait ends once the notices already queued have been handled, as "pump all waiting messages,
// then look at the flags" does: a done notice queued right behind a failure notice still counts.
void TTolvaneFTP::ScheduleCheck()
{
    // Without a loop there is nothing to wake: Run reads the flags itself once start returns.
    // While a check is on its way, further notices share it.
    if (!m_loop || m_checkQueued)
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, [this] { CheckDone(0); }, Qt::QueuedConnection);
}

// Takes two trips through the event queue. Say a failure notice is being handled with a done
// notice queued behind it: stage 0 lands behind the done notice, and stage 1 behind whatever that
// notice's handlers have posted meanwhile. Only stage 1 reads the flags.
void TTolvaneFTP::CheckDone(int stage)
{
    if (stage == 0) {
        // Everything queued before this point is handled before the flags are read.
        QMetaObject::invokeMethod(this, [this] { CheckDone(1); }, Qt::QueuedConnection);
        return;
    }
    m_checkQueued = false;
    // Only the awaited flag counts, so the success of some other operation doesn't end the wait.
    if (m_loop && (m_done[m_waiting] || m_failure))
        m_loop->quit();
}

bool TTolvaneFTP::Run(DoneFlag flag, const std::function<void()> &start)
{
    // A refused call changes nothing but m_lastError; the flags belong to the call that is
    // waiting.
    if (m_inCall) {
        m_lastError = errAlreadyBusy;
        return false;
    }
    m_inCall = true;
    // All of this is reset before start, because the engine may report its result while start is
    // still running.
    m_failure = false;
    m_lastError = errNone;
    m_refusedName.clear();
    m_done[flag] = false;
    m_waiting = flag;
    QPointer<TTolvaneFTP> self(this);
    start();
    // An operation that ended inside start must not enter the loop: its notice came while m_loop
    // was null, so no check was queued and nothing would end the wait.
    if (self && !m_done[flag] && !m_failure) {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        if (!self)
            return false;
        // The loop is a local of this block, so the pointer must not outlive it.
        m_loop = nullptr;
    }
    m_inCall = false;
    return m_done[flag] && !m_failure;
}

bool TTolvaneFTP::Connect() { return Run(dLoggedIn, [this] { m_ftp->Login(); }); }

// Capturing the arguments by reference holds here because Run calls the lambda before it begins to
// wait.
bool TTolvaneFTP::ChangeDir(const QString &path) { return Run(dDirChanged, [&] { m_ftp->ChangeDir(path); }); }

bool TTolvaneFTP::MakeDir(const QString &name) { return Run(dDirCreated, [&] { m_ftp->MakeDir(name); }); }

bool TTolvaneFTP::RemoveDir(const QString &name) { return Run(dDirDeleted, [&] { m_ftp->RemoveDir(name); }); }

bool TTolvaneFTP::DeleteFile(const QString &name) { return Run(dFileDeleted, [&] { m_ftp->DeleteFile(name); }); }

bool TTolvaneFTP::Rename(const QString &oldName, const QString &newName)
{
    return Run(dFileRenamed, [&] { m_ftp->RenameFile(oldName, newName); });
}

bool TTolvaneFTP::Get(const QString &local, const QString &remote)
{
    // Run refuses the call and never calls the empty lambda. Leaving here keeps LocalFile and
    // RemoteFile of the running transfer from being overwritten. The other methods that change
    // state before Run begin the same way.
    if (m_inCall)
        return Run(dFileReceived, [] {});
    m_ftp->LocalFile = local;
    m_ftp->RemoteFile = remote;
    return Run(dFileReceived, [this] { m_ftp->GetFile(); });
}

bool TTolvaneFTP::Put(const QString &local, const QString &remote)
{
    if (m_inCall)
        return Run(dFileStored, [] {});
    m_ftp->LocalFile = local;
    m_ftp->RemoteFile = remote;
    return Put();
}

// Sends whatever LocalFile and RemoteFile hold; the form with two names sets them first.
bool TTolvaneFTP::Put() { return Run(dFileStored, [this] { m_ftp->PutFile(); }); }

bool TTolvaneFTP::Get(int descriptor, const QString &remote, const QString &shownLocal)
{
    if (m_inCall)
        return Run(dFileReceived, [] {});
    if (descriptor < 0) {
        // No file: never the name, which only shows it.
        m_lastError = errFileOpen;
        return false;
    }
    // Only a label for messages, as the data goes through the descriptor. If it is empty,
    // LastErrorString uses the engine's own error text in its place.
    m_ftp->LocalFile = shownLocal;
    m_ftp->RemoteFile = remote;
    return Run(dFileReceived, [this, descriptor] { m_ftp->GetFile(descriptor); });
}

bool TTolvaneFTP::Put(int descriptor, const QString &remote, const QString &shownLocal)
{
    if (m_inCall)
        return Run(dFileStored, [] {});
    if (descriptor < 0) {
        // No file: never the name, which only shows it.
        m_lastError = errFileOpen;
        return false;
    }
    m_ftp->LocalFile = shownLocal;
    m_ftp->RemoteFile = remote;
    return Run(dFileStored, [this, descriptor] { m_ftp->PutFile(descriptor); });
}

bool TTolvaneFTP::List() { return Run(dListingDone, [this] { m_ftp->List(); }); }

bool TTolvaneFTP::SendCommand(const QString &text) { return Run(dCommandIssued, [&] { m_ftp->SendCommand(text); }); }

bool TTolvaneFTP::Chmod(const QString &name, const QString &mode)
{
    // Mode "755" and name "a.txt" give "SITE chmod 755 a.txt".
    return SendCommand(QStringLiteral("SITE chmod ") + mode + u' ' + name);
}

bool TTolvaneFTP::RemoteDirExists(QString mask)
{
    // A mask can't be entered as a folder, so it is matched against a listing. This comes before
    // the silencing below, because RemoteEntryExists sets and lifts its own.
    if (mask.contains(u'*') || mask.contains(u'?'))
        return RemoteEntryExists(mask, true);
    if (m_inCall)
        return Run(dDirChanged, [] {});
    // A folder exists when the server lets us into it; we go back where we were. The component can
    // be freed while it waits (its window went): then nothing of it is touched again.
    struct Restore {
        QPointer<TTolvaneFTP> self;
        ~Restore()
        {
            // Runs on every way out, so errors can't stay silenced for later calls.
            if (self)
                self->m_suppressErrors = false;
        }
    } restore{this};
    m_suppressErrors = true;
    const QString home = PWD();
    // Without a known home there would be no way back, so the folder isn't tried. The pointer is
    // tested first, before ChangeDir would use the object.
    if (!restore.self || home.isEmpty() || mask.isEmpty() || !ChangeDir(mask))
        return false;
    // The answer is already known, so the result of going back doesn't alter it.
    ChangeDir(home);
    return true;
}

bool TTolvaneFTP::RemoteFileExists(QString mask) { return RemoteEntryExists(mask, false); }

// Lists the folder the name is in and looks for the name among the entries. Handing the name itself
// to LIST does not hold: servers read a leading "-" as options and blanks or brackets as patterns.
bool TTolvaneFTP::RemoteEntryExists(const QString &path, bool directory)
{
    if (m_inCall)
        return Run(dListingDone, [] {});
    struct Restore {
        QPointer<TTolvaneFTP> self;
        QString filter;
        ~Restore()
        {
            if (!self)
                return;
            self->SetFilter(filter);
            self->m_suppressErrors = false;
        }
    } restore{this, Filter()};
    m_suppressErrors = true;

    QString folder, name = path;
    // "/pub/docs/" becomes "/pub/docs", then folder "/pub" and name "docs". "/a" gives folder "/"
    // and name "a", while a plain "a" leaves the folder empty and is looked up in the current
    // directory. A lone "/" keeps its slash, ends with an empty name and returns false below.
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    if (const qsizetype slash = name.lastIndexOf(u'/'); slash >= 0) {
        folder = slash == 0 ? QStringLiteral("/") : name.left(slash);
        name = name.mid(slash + 1);
    }
    if (name.isEmpty())
        return false;
    QString home;
    if (!folder.isEmpty()) {
        home = PWD();
        if (home.isEmpty() || !ChangeDir(folder))
            return false;
    }
    // The caller's filter is set aside for this listing; Restore puts it back.
    SetFilter(QString());
    const bool listed = List();
    // Needed before the lists are read. A listing that merely failed goes on instead, because the
    // way back to home is still due.
    if (!restore.self)
        return false;
    bool found = false;
    if (listed) {
        const QStringList names = directory ? GetDirList() : GetFileList();
        // The literal name is tried first, so an entry that really contains "*" is found as
        // itself. The comparison is case-sensitive, as is the mask below.
        found = names.contains(name);
        if (!found && (name.contains(u'*') || name.contains(u'?'))) {
            // A mask: "*" and "?" are its only wildcards, everything else stands for itself.
            QString pattern;
            // The mask "a*.t?t" becomes the pattern "a.*\.t.t". Anchored at both ends, it matches
            // "abc.txt" but not "abc.txt.bak".
            for (const QChar ch : name)
                pattern += ch == u'*' ? QStringLiteral(".*")
                           : ch == u'?' ? QStringLiteral(".")
                                        : QRegularExpression::escape(QString(ch));
            const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
            for (const QString &n : names)
                found = found || re.match(n).hasMatch();
        }
    }
    // This waits again, and the object may be gone afterwards. The result is a local and Restore
    // checks its pointer, so no member is needed from here on.
    if (!folder.isEmpty())
        ChangeDir(home);
    return found;
}

void TTolvaneFTP::Abort()
{
    m_ftp->Abort();
    m_failure = true;
    // Set after the engine's Abort, so that it replaces an error the engine reports during that
    // call. With no call waiting it stays readable until the next Run clears it.
    m_lastError = errCanceled;
    ScheduleCheck();
}

bool TTolvaneFTP::ParseListingLine(tFTPServerType serverType, const QString &line, int &kind, QString &group,
                                   QString &owner, QString &permissions, QString &date, QString &size, QString &name)
{
    // Works on this object's own parser and leaves the engine alone. The caller chooses the server
    // type, which ServerType can supply.
    return m_parser.ParseListingLine(serverType, line, kind, group, owner, permissions, date, size, name);
}
