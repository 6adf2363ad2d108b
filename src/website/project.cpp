/*
 * Keeps one WebSite storage file open, serves its settings from the root handle m_root, and
 * coordinates with other processes that have the same file open. Two companion files carry that
 * coordination: the ".chk" file lists active processes, holds on documents and tasks, upload bans
 * and reload flags, and the ".dsk" file is rewritten so that its time changes. A timer polls that
 * time, and a change leads to a look at the reload flag left for this process. OpenWebSite
 * registers the process before the WebSite counts as open; CloseWebSite withdraws it and its holds
 * while the root and the check file are still there. Windows and dialogs of the program are
 * reached through the Host callbacks, each tested for being set before it is called.
 */
#include "website/project.h"

#include "core/insidefolder.h"
#include "core/strutils.h"
#include "core/fileutils.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/scrambler.h"
#include "platform/filewrites.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "website/leftout.h"
#include "website/structuredfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// kProcesses, kCheck, kTask and kUpload are sections of the check file. kActive serves twice: as
// the value that marks a process as running in "Processes", and as the name of the registry value
// that holds the open file's path.
const QString kProcesses = u"Processes"_s;
const QString kCheck = u"Check"_s;
const QString kTask = u"Task"_s;
const QString kUpload = u"Upload"_s;
const QString kActive = u"Active"_s;
const QString kPrevent = u"Prevent"_s;
const QString kProjectsKey = u"Projects"_s;

// Takes off the last suffix with its dot: "/w/site.v2.kws" becomes "/w/site.v2". A name with no
// suffix comes back unchanged.
QString withoutExtension(const QString &file)
{
    const QFileInfo fi(file);
    const QString suffix = fi.suffix();
    return suffix.isEmpty() ? file : file.left(file.size() - suffix.size() - 1);
}

// The open WebSite's root as a raw pointer for one helper call; the shared handle stays alive
// for the length of the call.
template <typename F>
auto withRoot(const std::shared_ptr<TPTStgStorage> &root, F f)
{
    std::shared_ptr<TPTStgStorage> hold = root;
    return f(hold.get());
}

// Writes a text value whole. The plain text writer overwrites from the start and keeps the old
// tail of a longer stored text, which would leave "Monday ..., 3:07pm07pm" behind a longer date;
// the old value is removed first. An empty text writes nothing, as with the plain writer.
void replaceStgString(TPTStgStorage *storage, const QString &path, const QString &name, const QString &text)
{
    // An empty text returns before the removal too, so the old value stays stored: a setting can
    // not be cleared through this helper.
    if (!storage || text.isEmpty())
        return;
    // The section is let go at the end of this statement, before the writer below is given the
    // same path.
    if (std::unique_ptr<TPTStgStorage> s = OpenValueStorage(storage, path, false))
        DeleteStgElement(s.get(), name);
    WriteStgString(storage, path, name, text);
}

} // namespace

TKorvexProject::TKorvexProject(QObject *owner) : QObject(owner)
{
    // Set up but not started: OpenWebSite starts it once the process is registered. One tick is
    // 60000 ms, which is why TimeOpenTimer adds exactly 1 minute.
    m_timeOpenTimer = new QTimer(this);
    m_timeOpenTimer->setInterval(60000);
    connect(m_timeOpenTimer, &QTimer::timeout, this, &TKorvexProject::TimeOpenTimer);

    // The process identifier: one per user, kept in the registry.
    try {
        TKorvexReg &reg = kv::CreateGateway();
        if (OpenProductKey(reg, kProjectsKey, true)) {
            // A stored identifier is used again, so the same user is known by the same text in the
            // check file from one run to the next; a new one is written just when none is stored
            // or it is empty.
            m_pid = reg.ValueExists(u"PID"_s) ? reg.ReadString(u"PID"_s) : QString();
            if (m_pid.isEmpty()) {
                m_pid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
                reg.WriteString(u"PID"_s, m_pid);
            }
            CloseProductKey(reg);
        }
    } catch (const Exception &) {
    }
    // Without the registry an identifier is made for this run alone. It must not stay empty: Hold
    // writes it as an entry's value, and IsHeld takes an empty value as not held.
    if (m_pid.isEmpty())
        m_pid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();

    // Gives the options code the open WebSite's folder without a pointer to the model. No value
    // means that no WebSite is open, which is different from an open one whose folder setting is
    // empty.
    TKorvexOptions::SetOpenWebSiteFolderQuery([this]() -> std::optional<QString> {
        if (!m_isOpen)
            return std::nullopt;
        return HTMLDirectory();
    });
    LoadHistory();
}

TKorvexProject::~TKorvexProject()
{
    // The query captures this object, so it is taken back first; a call after the destruction
    // would reach freed memory.
    TKorvexOptions::SetOpenWebSiteFolderQuery({});
    try {
        // An exception that left a destructor would end the program, so a history that can not be
        // saved is passed over.
        SaveHistory();
    } catch (const Exception &) {
    }
}

void TKorvexProject::Status(const QString &text)
{
    if (Host.ShowStatus)
        Host.ShowStatus(text);
}

// "/w/site.kws" gives "/w/site.chk" here and "/w/site.dsk" below. Both names follow from the
// WebSite's path alone, so everyone who opens that file under that path arrives at the same
// companions.
QString TKorvexProject::CheckFileName(const QString &webSiteFile) { return withoutExtension(webSiteFile) + u".chk"_s; }
QString TKorvexProject::SharedFileName(const QString &webSiteFile) { return withoutExtension(webSiteFile) + u".dsk"_s; }

// The modification time in nanoseconds: 5 s and 20 ns give 5000000020. A file that can not be
// looked up gives -1, so its appearing or vanishing also compares as a change.
qint64 TKorvexProject::FileTime(const QString &file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Undoes what OpenWebSite has set up so far, so that no root or file name of a half-opened WebSite
// is left, then tells the user. It returns false so that the caller can return its result
// directly.
bool TKorvexProject::OpenFailed(const QString &file, const QString &reason)
{
    m_root.reset();
    m_checkFile.reset();
    m_fileName.clear();
    MessageDlg(u"Korvex cannot open the WebSite \""_s + file + u"\".\r\n"_s + reason, mtError, mbOK);
    return false;
}

// --- opening and closing ------------------------------------------------------------------------

bool TKorvexProject::OpenWebSite(const QString &file)
{
    THourGlass hourGlass;
    // The WebSite open now is closed first, and its host may refuse because a document stays open;
    // then the old WebSite remains and the new one is not touched.
    if (m_isOpen && !CloseWebSite(true))
        return false;
    m_root.reset();

    // Runs on each way out below, early returns included: it clears the status text and both busy
    // flags, without which PollSharedFile would go on returning at once.
    struct Finally {
        TKorvexProject *p;
        ~Finally()
        {
            p->Status(QString());
            p->m_sharedBusy = false;
            p->m_busy = false;
        }
    } finally{this};

    if (!QFileInfo::exists(file))
        return OpenFailed(file, u"The file does not exist."_s);
    if (!IsStorageFile(file)) {
        try {
            if (!ConvertOlderWebSite(file))
                return false; // the conversion told the user why
        } catch (const Exception &e) {
            return OpenFailed(file, e.Message());
        }
    }

    Status(u"Opening WebSite File..."_s);
    m_isReadOnly = false;
    QString documents;
    try {
        m_root = std::shared_ptr<TPTStgStorage>(OpenStorageFile(file, WebSiteOpenMode).release());
        m_fileName = file;
        m_checkFile = std::make_unique<TCheckFile>(CheckFileName(file));
        // Taken at opening, so that the poll reacts to touches made from now on and not to those
        // made before.
        m_sharedFileTime = FileTime(SharedFileName(file));

        documents = ReadStgString(m_root.get(), u"Directories"_s, u"Documents"_s);
        // An empty folder setting is no folder either, so a WebSite that has none stored comes to
        // the same question.
        if (!QFileInfo(documents).isDir()) {
            const int answer = MessageDlg(
                u"The WebSite directory does not exist. Would you like to select a new one?\r\n"
                u"Warning: if this is a multi-user WebSite then this change may cause problems for other users."_s,
                mtWarning, mbYesNo);
            std::optional<QString> chosen;
            // The choice stays empty when the answer is No, when the host offers no chooser or
            // when the chooser gives nothing. Each of these gives up the opening without an error
            // message, as the user has just been asked.
            if (answer == mrYes && Host.ChooseDirectory)
                chosen = Host.ChooseDirectory();
            if (!chosen) {
                m_root.reset();
                m_checkFile.reset();
                m_fileName.clear();
                return false;
            }
            documents = *chosen;
            replaceStgString(m_root.get(), u"Directories"_s, u"Documents"_s, documents);
            KeepAgreement(); // the user chose the folder
            keepDocumentsFolder(documents, true);
        }
    } catch (const Exception &e) {
        return OpenFailed(file, e.Message());
    }

    // Both flags hold off PollSharedFile while the model is half set up; the guard at the top
    // clears them on the way out.
    m_sharedBusy = true;
    m_busy = true;
    m_currentDir = documents;
    // For a folder chosen just above this does nothing, as its name is already the kept one. If
    // keeping it failed there, m_keptDocuments is empty and it is tried once more.
    keepDocumentsFolder(documents, false);

    try {
        // Comes before the timers start and before m_isOpen is set, so a check file that can not
        // be written leaves neither behind.
        RegisterProcess();
    } catch (const Exception &e) {
        return OpenFailed(file, e.Message()); // the shared ".chk" file can not be written
    }
    SetLastOpen(QDateTime::currentDateTime());
    m_timeOpenTimer->start();
    // An earlier opening may have left a timer; deleting a null pointer does nothing. The poll
    // runs twice a second.
    delete m_pollTimer;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(500);
    connect(m_pollTimer, &QTimer::timeout, this, &TKorvexProject::PollSharedFile);
    m_pollTimer->start();
    // Set before the desktop and the tasks are loaded, because the folder query and DocumentClosed
    // and DocumentRenamed do their work only while it is set. A failure in the two loads leaves
    // the WebSite open.
    m_isOpen = true;

    try {
        RestoreDesktop();
    } catch (const Exception &) {
    }
    try {
        LoadTasks();
    } catch (const Exception &) {
    }
    MarkDocumentStatesStale();
    Q_EMIT WebSiteOpened(file);
    return true;
}

// Works in stages: desktop and tasks are written while the root is open, the documents are closed,
// the process leaves the check file, and the root is committed and let go last. The host's refusal
// to close the documents is the one way to get false; the WebSite then stays open. After that
// point there is no way back, so failures of the later stages are mostly passed over.
bool TKorvexProject::CloseWebSite(bool forget)
{
    try {
        SaveDesktop();
    } catch (const Exception &) {
    }
    try {
        WriteAllTasks();
    } catch (const Exception &) {
    }
    // Cleared before the documents close, so that DocumentClosed returns at once for each of them.
    // The desktop is already saved as a whole, and the check-outs are released together further
    // down.
    m_isOpen = false;
    if (Host.CloseAllDocuments && !Host.CloseAllDocuments()) {
        m_isOpen = true;
        return false;
    }

    m_nodeDelete = true;
    m_currentDir.clear();
    if (!m_keptDocuments.isEmpty())
        ForgetFolderIdentity(m_keptDocuments);
    m_keptDocuments.clear();
    m_nodeDelete = false;
    // The poll ends before the process is withdrawn, so it can not run on a WebSite that is partly
    // closed.
    delete m_pollTimer;
    m_pollTimer = nullptr;
    try {
        // From here on this process's holds count as free, since IsHeld asks for an active holder;
        // that is so even if the release of the entries below fails.
        UnregisterProcess();
    } catch (const Exception &) {
    }
    SetLastOpen(QDateTime::currentDateTime());
    m_timeOpenTimer->stop();
    if (!m_isReadOnly) {
        try {
            ReleaseMyCheckOuts();
            ReleaseMyTaskLocks();
        } catch (const Exception &) {
        }
        // Makes the other processes look again and see the released documents. It needs the root
        // and the file name, so it comes before both are cleared.
        TouchSharedFile();
    }
    try {
        if (m_root)
            m_root->Commit();
    } catch (const Exception &) {
    }
    m_root.reset();
    m_checkFile.reset();
    // Copied first: the signal at the end names the closed file after the member has been cleared.
    const QString closed = m_fileName;
    m_fileName.clear();
    m_tasks.clear();
    m_unwrittenTasks.clear();

    // m_isOpen is false by now, so this stores an empty "Current" and ReopenLastWebSite finds
    // nothing to open. Without forget the value stored earlier stands.
    if (forget)
        RememberCurrentWebSite();
    Q_EMIT WebSiteClosed(closed);
    return true;
}

void TKorvexProject::CloseAtShutdown()
{
    try {
        // Stored while the WebSite is still open, so "Current" gets its path; CloseWebSite(false)
        // then leaves that value for ReopenLastWebSite to use at the next start.
        RememberCurrentWebSite();
        if (m_isOpen)
            CloseWebSite(false);
    } catch (const Exception &) {
    }
}

// Opens the same file anew without the work of CloseWebSite: documents stay open, and the process
// entry and its holds stay in the check file. Clearing m_isOpen first keeps OpenWebSite from
// closing the WebSite itself.
void TKorvexProject::ReopenWebSite()
{
    // A copy, as m_fileName is cleared before the file is opened again.
    const QString file = m_fileName;
    m_isOpen = false;
    delete m_pollTimer;
    m_pollTimer = nullptr;
    m_timeOpenTimer->stop();
    try {
        if (m_root)
            m_root->Commit();
    } catch (const Exception &) {
    }
    m_root.reset();
    m_checkFile.reset();
    m_fileName.clear();
    OpenWebSite(file);
}

QString TKorvexProject::OpenAndRememberWebSite(const QString &file)
{
    if (!OpenWebSite(file))
        return QString();
    AddToHistory(file);
    return file;
}

void TKorvexProject::RememberCurrentWebSite()
{
    TKorvexReg &reg = kv::CreateGateway();
    if (OpenProductKey(reg, kProjectsKey, true)) {
        reg.WriteString(u"Current"_s, m_isOpen ? m_fileName : QString());
        CloseProductKey(reg);
    }
}

void TKorvexProject::ReopenLastWebSite()
{
    try {
        if (m_isOpen)
            return;
        TKorvexReg &reg = kv::CreateGateway();
        if (!OpenProductKey(reg, kProjectsKey, false))
            return;
        const QString current = reg.ValueExists(u"Current"_s) ? reg.ReadString(u"Current"_s) : QString();
        CloseProductKey(reg);
        // A WebSite file that has gone since the last run is passed over here; OpenWebSite would
        // greet the user with an error message.
        if (!current.isEmpty() && QFileInfo::exists(current))
            OpenWebSite(current);
    } catch (const Exception &) {
    }
}

bool TKorvexProject::RenameWebSite(const QString &newName)
{
    if (!m_root)
        return false;
    try {
        m_root->Commit();
    } catch (const Exception &) {
    }
    const QString oldFile = m_fileName;
    // The new name is a bare name without suffix, and the file stays in its folder: "/w/old.kws"
    // renamed to "new" becomes "/w/new.kws".
    const QString newFile = QFileInfo(oldFile).absolutePath() + u'/' + newName + u".kws"_s;
    // An agreement to the WebSite follows it to its new name: the user renamed it.
    const bool agreed = IsAgreedTo();
    // exists() follows links, so a link that leads nowhere would pass for a free name; isSymLink
    // catches it.
    if (QFileInfo::exists(newFile) || QFileInfo(newFile).isSymLink()) {
        MessageDlg(u"Error renaming WebSite"_s, mtError, mbOK);
        return false;
    }

    m_root.reset();
    // The WebSite file moves first; its companions follow only when it has moved. Nothing is ever
    // deleted: a failed move leaves the WebSite where it was, open under its old name.
    if (!QFile::rename(oldFile, newFile)) {
        try {
            m_root = std::shared_ptr<TPTStgStorage>(OpenStorageFile(oldFile, WebSiteOpenMode).release());
        } catch (const Exception &) {
        }
        MessageDlg(u"Error renaming WebSite"_s, mtError, mbOK);
        return false;
    }
    // Applies both naming functions in turn. A companion that does not exist is skipped, and a
    // failed move of one does not undo the rename.
    for (const auto &name : {&TKorvexProject::CheckFileName, &TKorvexProject::SharedFileName})
        if (QFileInfo::exists(name(oldFile)))
            QFile::rename(name(oldFile), name(newFile));
    m_fileName = newFile;
    // The check file object and the remembered time both belong to a path, so they are renewed for
    // the new name; the next poll then compares with the right file.
    m_checkFile = std::make_unique<TCheckFile>(CheckFileName(newFile));
    m_sharedFileTime = FileTime(SharedFileName(newFile));
    try {
        m_root = std::shared_ptr<TPTStgStorage>(OpenStorageFile(newFile, WebSiteOpenMode).release());
    } catch (const Exception &e) {
        MessageDlg(u"Error renaming WebSite"_s, mtError, mbOK);
        return false;
    }
    // The key of an agreement holds the WebSite file's path, so the one kept under the old name
    // does not match the new name. This waits until the new file is open.
    if (agreed)
        KeepAgreement();
    if (!m_isReadOnly) {
        TKorvexReg &reg = kv::CreateGateway();
        if (OpenProductKey(reg, kProjectsKey + u"\\Active"_s, false)) {
            reg.WriteString(kActive, newFile);
            CloseProductKey(reg);
        }
    }
    const qsizetype at = History.indexOf(oldFile);
    if (at >= 0) {
        // Replaced in place, so the WebSite keeps its position in the history.
        History[at] = newFile;
        SaveHistory();
        if (Host.FillHistoryList)
            Host.FillHistoryList();
        Q_EMIT HistoryChanged();
    }
    Q_EMIT WebSiteClosed(oldFile);
    Q_EMIT WebSiteOpened(newFile);
    return true;
}

void TKorvexProject::ShowPropertiesDialog()
{
    if (!m_root)
        return;
    // The window shows the hourglass while it makes the dialog, not while the user works in it.
    const bool ok = Host.RunPropertiesDialog && Host.RunPropertiesDialog();
    if (ok) {
        keepDocumentsFolder(HTMLDirectory(), false); // a folder of another name: the one the user chose
        // The two calls work together: the touch makes the other processes look, and the flag set
        // by SignalReload makes them open the root again instead of just refreshing document
        // states.
        TouchSharedFile();
        SignalReload();
    }
}

void TKorvexProject::keepDocumentsFolder(const QString &documents, bool chosen)
{
    // Read again (a shared WebSite another user changed) naming the same folder: the folder stays
    // the one it was opened with, whatever the name leads to now.
    if (documents == m_keptDocuments && !chosen)
        return;
    // At most one folder is kept at a time, so the earlier one is given up before the next is
    // taken. An empty m_keptDocuments means that none is kept, also when KeepFolderIdentity has
    // said no.
    if (!m_keptDocuments.isEmpty())
        ForgetFolderIdentity(m_keptDocuments);
    m_keptDocuments = KeepFolderIdentity(documents) ? documents : QString();
}

// --- properties ---------------------------------------------------------------------------------

QString TKorvexProject::HTMLDirectory() const
{
    // Read from the storage at each call and not cached, as with the other getters below, so a
    // root exchanged by ReloadSharedWebSite shows in the next call.
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgString(r, u"Directories"_s, u"Documents"_s); });
}

QString TKorvexProject::CreateDate() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgString(r, u"History"_s, u"Created"_s); });
}

QString TKorvexProject::LastDate() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgString(r, u"History"_s, u"Last Open"_s); });
}

QString TKorvexProject::TimeOpen() const
{
    const qint32 m = withRoot(m_root, [](TPTStgStorage *r) { return ReadStgInteger(r, u"History"_s, u"Time Open"_s, 0); });
    // 125 minutes split into 2 hours and 5 minutes. A full 120 still names its 0 minutes, while 45
    // skips the hours and uses the last return.
    const QString minutes = CountText(m % 60, u"%1 minute"_s, u"%1 minutes"_s);
    if (m >= 60)
        return CountText(m / 60, u"%1 hour "_s, u"%1 hours "_s) + minutes;
    return CountText(m, u"%1 minute"_s, u"%1 minutes"_s);
}

tWWWServerType TKorvexProject::ServerDetails() const
{
    tWWWServerType details;
    std::shared_ptr<TPTStgStorage> root = m_root;
    const QString internet = u"Internet"_s;
    details.Server = ReadStgString(root.get(), internet, u"Server"_s);
    details.Directory = ReadStgString(root.get(), internet, u"Directory"_s);
    details.User = ReadStgString(root.get(), internet, u"User"_s);
    // The one field that is not handed on as stored: it goes through ScramblePassword with "DEC"
    // first.
    details.Password = ScramblePassword(ReadStgString(root.get(), internet, u"Password"_s), u"DEC"_s);
    details.Port = ReadStgInteger(root.get(), internet, u"Port"_s, DefaultServerPort);
    details.TimeOut = ReadStgInteger(root.get(), internet, u"TimeOut"_s, DefaultServerTimeOut);
    return details;
}

bool TKorvexProject::HasServer() const
{
    return !withRoot(m_root, [](TPTStgStorage *r) { return ReadStgString(r, u"Internet"_s, u"Server"_s); }).isEmpty();
}

qint32 TKorvexProject::UploadFileOption() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgInteger(r, u"Internet"_s, u"Upload"_s, 0); });
}

QString TKorvexProject::HomePage() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgString(r, u"Directories"_s, u"HomePage"_s); });
}

QString TKorvexProject::BackupDir() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgString(r, u"Directories"_s, u"Backup"_s); });
}

namespace {
bool readBool(const std::shared_ptr<TPTStgStorage> &root, const QString &section, const QString &name, bool def)
{
    // The setting is a byte, and a nonzero one counts as true; the default is turned into 1 or 0
    // to match.
    return ReadStgByte(root.get(), section, name, def ? 1 : 0) != 0;
}
} // namespace

// Stored the other way round: "NoPublish" set to 1 means false here. With nothing stored the
// default true is negated, so a WebSite does not publish until the value 0 has been written.
bool TKorvexProject::Publish() const { return !readBool(m_root, u"Publishing"_s, u"NoPublish"_s, true); }
bool TKorvexProject::PublishCR() const { return readBool(m_root, u"Publishing"_s, u"RemoveCR"_s, false); }
bool TKorvexProject::PublishExtChar() const { return readBool(m_root, u"Publishing"_s, u"ExtChar"_s, false); }
bool TKorvexProject::PublishSlash() const { return readBool(m_root, u"Publishing"_s, u"ReplaceSlash"_s, false); }

qint32 TKorvexProject::PublishFileFormat() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgInteger(r, u"Publishing"_s, u"FileFormat"_s, 0); });
}

qint32 TKorvexProject::PublishTagCase() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgInteger(r, u"Publishing"_s, u"TagCase"_s, 0); });
}

bool TKorvexProject::UploadToLocalDir() const { return readBool(m_root, u"Uploading"_s, u"UploadLocal"_s, false); }

void TKorvexProject::SetUploadToLocalDir(bool value)
{
    if (!m_isReadOnly)
        WriteStgByte(m_root.get(), u"Uploading"_s, u"UploadLocal"_s, value ? 1 : 0);
}

QString TKorvexProject::LocalUploadDir() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgString(r, u"Directories"_s, u"Upload"_s); });
}

void TKorvexProject::SetLocalUploadDir(const QString &value)
{
    if (!m_isReadOnly)
        replaceStgString(m_root.get(), u"Directories"_s, u"Upload"_s, value);
}

// --- settings and helpers -----------------------------------------------------------------------

void TKorvexProject::SetLastOpen(const QDateTime &date)
{
    if (!m_isReadOnly)
        replaceStgString(m_root.get(), u"History"_s, u"Last Open"_s, FormatWebSiteDate(date));
}

void TKorvexProject::AddTimeOpen(qint32 minutes)
{
    if (m_isReadOnly)
        return;
    std::shared_ptr<TPTStgStorage> root = m_root;
    if (!root)
        return;
    // Every user who has the WebSite open adds to the same total: the sum starts from what is in
    // the file now, not from this process's view of it as it was opened, or the minutes other users
    // added since would be lost.
    qint32 m = 0;
    // A second, short-lived opening gives the total as it is in the file. If the file says 40
    // while this process's root still says 30, one more minute makes 41 and not 31. When the file
    // can not be opened, the root's own figure has to do.
    try {
        auto current = OpenStorageFile(m_fileName, WebSiteOpenMode);
        m = ReadStgInteger(current.get(), u"History"_s, u"Time Open"_s, 0);
    } catch (const Exception &) {
        m = ReadStgInteger(root.get(), u"History"_s, u"Time Open"_s, 0);
    }
    WriteStgInteger(root.get(), u"History"_s, u"Time Open"_s, m + minutes);
}

void TKorvexProject::TimeOpenTimer() { AddTimeOpen(1); }

int TKorvexProject::GetReplacements(QList<TReplaceDetails> &list) const
{
    // Each storage below "Replace" is one rule. A rule with an empty "From" has nothing to search
    // for and is left out, so the count returned can be lower than the number of stored rules.
    list.clear();
    std::shared_ptr<TPTStgStorage> root = m_root;
    QStringList rules;
    ListStgStorages(root.get(), u"Replace"_s, rules);
    for (const QString &rule : rules) {
        const QString path = u"Replace\\"_s + rule;
        TReplaceDetails details;
        details.From = ReadStgString(root.get(), path, u"From"_s);
        if (details.From.isEmpty())
            continue;
        details.ReplaceText = ReadStgString(root.get(), path, u"ReplaceText"_s);
        details.UseFile = ReadStgByte(root.get(), path, u"UseFile"_s, 0) != 0;
        // The file name is read just for a rule that uses a file; for the others it stays empty
        // even if one is stored.
        if (details.UseFile)
            details.FileName = ReadStgString(root.get(), path, u"FileName"_s);
        list.append(details);
    }
    return int(list.size());
}

bool TKorvexProject::GetMakeBackup() const { return readBool(m_root, u"Directories"_s, u"MakeBackup"_s, false); }
bool TKorvexProject::GetBackupPrompt() const { return readBool(m_root, u"Directories"_s, u"BackupPrompt"_s, false); }

void TKorvexProject::SetStyleSheetList(const QString &text)
{
    if (m_isReadOnly || !m_root)
        return;
    try {
        std::shared_ptr<TPTStgStorage> root = m_root;
        // The value sits two levels down, in a "CSS" section inside the "CSS" storage, which is
        // the "CSS\\CSS" that GetStyleSheetList reads. The outer storage is opened here and the
        // helper handles the inner one.
        std::unique_ptr<TPTStgStorage> css = OpenValueStorage(root.get(), u"CSS"_s, true);
        if (css)
            replaceStgString(css.get(), u"CSS"_s, u"Files"_s, text);
    } catch (const Exception &) {
    }
}

QString TKorvexProject::GetStyleSheetList() const
{
    return withRoot(m_root, [](TPTStgStorage *r) { return ReadStgString(r, u"CSS\\CSS"_s, u"Files"_s); });
}

bool TKorvexProject::IsWebSiteDocument(const QString &file) const
{
    return IsWebSiteDocumentName(file, GetExtensions());
}

bool TKorvexProject::BackupWebSite(bool force)
{
    // The result says whether the caller may go on, not whether each file was copied. False comes
    // from an unusable backup folder alone; a backup that is switched off, declined, cancelled or
    // partly failed gives true. With force neither the setting nor the question counts.
    bool make = false;
    try {
        make = GetMakeBackup();
    } catch (const Exception &) {
    }
    if (!make && !force)
        return true;
    if (!force && GetBackupPrompt()) {
        const int answer = MessageDlg(u"Korvex may soon be making changes to files in your WebSite. Would you like Korvex "
                                      u"to backup your WebSite before making these changes?"_s,
                                      mtConfirmation, mbYesNo);
        // Just an explicit No skips the backup; any other way out of the message goes on with it.
        if (answer == mrNo)
            return true;
    }
    QString backup;
    try {
        backup = BackupDir();
    } catch (const Exception &) {
    }
    // The result of mkpath is not looked at: the test for a folder that follows decides for a
    // folder already there and a newly made one alike.
    if (!backup.isEmpty() && !QFileInfo(backup).isDir())
        QDir().mkpath(backup);
    if (backup.isEmpty() || !QFileInfo(backup).isDir()) {
        MessageDlg(u"Korvex was unable to Backup your WebSite. Please make sure you have set a valid WebSite Backup "
                   u"Directory in your WebSite Properties."_s,
                   mtError, mbOK);
        return false;
    }

    // Both folders are opened once: each document is opened below the Documents folder without
    // following a link or blocking (a link out of it, a pipe or a file swapped in meanwhile is
    // named, not copied), and copied from what was opened below the backup folder, its folders made
    // one part at a time, so that nothing is written through a link planted there.
    const TFolderBeneath documents(HTMLDirectory());
    const TFolderBeneath into(backup);
    // A backup folder inside the documents folder is not backed up into itself again.
    const bool backupInside = documents.Holds(backup);
    const QString backupBelow = backupInside ? documents.RelativeName(backup) : QString();
    QStringList files, leftOut, failures;
    // A std::function because the walk calls itself. It gathers the names before anything is
    // copied, so the progress has its total from the start and copies made later can not turn up
    // in the list.
    const std::function<void(const QString &)> walk = [&](const QString &folder) {
        const TFolderInside entries = documents.List(folder);
        // A page, and a folder (that may hold pages): a link out of the site to one, one that
        // could not be walked.
        const auto note = [&](const QString &text, const QString &file) {
            if (IsWebSiteDocument(file) || QFileInfo(file).isDir())
                leftOut << text;
        };
        NoteLeftOut(entries, documents.Folder(), note);
        // A link inside to a page or a folder is backed up as what it leads to, at that place.
        for (qsizetype i = 0; i < entries.Aliases.size(); ++i) {
            const QString target = entries.AliasTargets.value(i);
            if (IsWebSiteDocument(entries.Aliases[i]) || QFileInfo(JoinPath(documents.Folder(), target)).isDir())
                leftOut << LeftOutAliasText(entries.Aliases[i], target);
        }
        files << entries.Files;
        for (const QString &subfolder : entries.Folders)
            if (!backupInside || NameBelowFolder(subfolder, documents.Folder()) != backupBelow)
                walk(subfolder);
    };
    // An empty name below the documents folder means that both folders are the same. Nothing is
    // walked then, as each page would be copied onto itself.
    if (documents.IsOpen() && !(backupInside && backupBelow.isEmpty()))
        walk(documents.Folder());

    // Position -1 announces the start. The total is the last index, not the count: for 3 files it
    // is 2, and the positions run from 0 to 2.
    if (Host.BackupProgress)
        Host.BackupProgress(-1, int(files.size()) - 1, u"Backing Up WebSite Files..."_s);
    if (Host.EnableMainWindow)
        Host.EnableMainWindow(false);
    {
        THourGlass hourGlass;
        // The copies are made durable together once they are all made, not each as it is written.
        kv::TBatchedWrites batch;
        for (int i = 0; i < files.size(); ++i) {
            const QString &file = files[i];
            // Files that are not WebSite documents are passed over here and not in the walk, so
            // they count in the total and the positions may jump.
            if (!IsWebSiteDocument(file.mid(file.lastIndexOf(u'/') + 1)))
                continue;
            // False from the host means that the user cancelled. The copies made so far stay, and
            // the batch below is still finished for them.
            if (Host.BackupProgress &&
                !Host.BackupProgress(i, int(files.size()) - 1, u"File : "_s + kv::ShownLocalName(file)))
                break;
            const QString relative = NameBelowFolder(file, documents.Folder());
            const TOpenedFile opened = documents.Open(file);
            if (!opened.IsOpen()) {
                // A document that can not be opened is reported at the end with the reason, and
                // the others are still copied.
                leftOut << LeftOutRefusedText(relative, opened.Refusal());
                continue;
            }
            QString readError, writeError;
            // A backup is no more open than its page, its ACL included; one whose protection can
            // not be read is its writer's alone.
            const std::optional<kv::TFileProtection> protection = kv::TFileProtection::Of(opened.Descriptor());
            // The content comes from the descriptor opened above, so what was checked is what is
            // copied. The mask keeps the owner's bits alone, 0644 becoming 0600; access for others
            // is left to the protection passed beside it. If reading failed, that message is shown
            // before the writer's, as it names the cause.
            if (!into.WriteFile(
                    relative, [&](const kv::FileChunkSink &sink) { return opened.CopyTo(sink, &readError); },
                    int(opened.Info().st_mode & 0700), &writeError, protection ? &*protection : nullptr))
                failures << kv::ShownLocalName(relative) + u": "_s + (readError.isEmpty() ? writeError : readError);
        }
        QString flushError;
        // Reached after a cancelled loop too. A failure here concerns the batch as a whole, so its
        // text stands without a file name.
        if (!batch.Finish(&flushError))
            failures << flushError;
    }
    if (Host.EnableMainWindow)
        Host.EnableMainWindow(true);
    if (!leftOut.isEmpty() || !failures.isEmpty()) {
        QString text = LeftOutSummaryText(leftOut);
        if (!failures.isEmpty())
            text += (text.isEmpty() ? QString() : u"\r\n\r\n"_s) + u"Korvex could not back up these files:\r\n"_s +
                    failures.join(u"\r\n"_s);
        MessageDlg(text, mtWarning, mbOK);
    }
    return true;
}

// --- multi-user sharing -------------------------------------------------------------------------

void TKorvexProject::RegisterProcess()
{
    if (!m_checkFile)
        return;
    // IsProcessActive looks for this entry; without it the holds of this process would count as
    // free for everyone.
    m_checkFile->WriteString(kProcesses, m_pid, kActive);
    TKorvexReg &reg = kv::CreateGateway();
    if (OpenProductKey(reg, kProjectsKey + u"\\Active"_s, true)) {
        reg.WriteString(kActive, m_fileName);
        CloseProductKey(reg);
    }
}

void TKorvexProject::UnregisterProcess()
{
    if (!m_checkFile)
        return;
    m_checkFile->DeleteKey(kProcesses, m_pid);
    TKorvexReg &reg = kv::CreateGateway();
    if (OpenProductKey(reg, kProjectsKey, false)) {
        reg.DeleteKey(u"Active"_s);
        CloseProductKey(reg);
    }
    try {
        // The section named by the identifier holds the reload flags other processes left. The
        // identifier is the same in the next run, so a flag left here would cause a needless
        // reload then.
        m_checkFile->EraseSection(m_pid);
    } catch (const Exception &) {
    }
}

bool TKorvexProject::IsProcessActive(const QString &pid) const
{
    return m_checkFile && m_checkFile->ReadString(kProcesses, pid, QString()) == kActive;
}

// Writes the entry without asking who has it, and would replace another holder. Callers that must
// respect one ask IsHeld first, as CheckOutIfFree does; in the same way Release removes any
// holder's entry, and CheckInIfMine tests the owner before it.
void TKorvexProject::Hold(const QString &section, const QString &key)
{
    if (m_checkFile)
        m_checkFile->WriteString(section, key, m_pid);
}

void TKorvexProject::Release(const QString &section, const QString &key)
{
    if (m_checkFile)
        m_checkFile->DeleteKey(section, key);
}

QString TKorvexProject::Holder(const QString &section, const QString &key) const
{
    return m_checkFile ? m_checkFile->ReadString(section, key, QString()) : QString();
}

bool TKorvexProject::IsHeld(const QString &section, const QString &key) const
{
    const QString holder = Holder(section, key);
    // An entry alone is not enough: one left behind by a process that is no longer registered
    // counts as free.
    return !holder.isEmpty() && IsProcessActive(holder);
}

void TKorvexProject::CheckOutDocument(const QString &file) { Hold(kCheck, file); }
void TKorvexProject::CheckInDocument(const QString &file) { Release(kCheck, file); }
QString TKorvexProject::GetCheckOutOwner(const QString &file) const { return Holder(kCheck, file); }
bool TKorvexProject::IsDocumentCheckedOut(const QString &file) const { return IsHeld(kCheck, file); }

void TKorvexProject::ReadHolders(const QString &section, QList<TCheckedFile> &list) const
{
    list.clear();
    if (!m_checkFile)
        return;
    // Lists entries by what is written and does not ask whether the holder is active, so an entry
    // that IsHeld takes as free can still appear here.
    for (const auto &[key, pid] : m_checkFile->ReadSectionValues(section))
        if (!pid.isEmpty())
            list.append({key, pid});
}

void TKorvexProject::ReleaseMine(const QString &section)
{
    if (!m_checkFile)
        return;
    const QString pid = m_pid;
    // One edit of the whole content removes this process's entries together. Section names compare
    // without case, identifiers exactly, so other users' holds stay.
    m_checkFile->Modify([&](TCheckFile::Content &content) {
        for (auto &s : content)
            if (s.Name.compare(section, Qt::CaseInsensitive) == 0)
                s.Values.removeIf([&](const auto &p) { return p.second == pid; });
    });
}

void TKorvexProject::ReadCheckOuts(QList<TCheckedFile> &list) const { ReadHolders(kCheck, list); }
void TKorvexProject::ReleaseMyCheckOuts() { ReleaseMine(kCheck); }

void TKorvexProject::LockTask(const QString &key) { Hold(kTask, key); }
void TKorvexProject::UnlockTask(const QString &key) { Release(kTask, key); }
QString TKorvexProject::GetTaskLockOwner(const QString &key) const { return Holder(kTask, key); }
bool TKorvexProject::IsTaskLocked(const QString &key) const { return IsHeld(kTask, key); }
void TKorvexProject::ReadTaskLocks(QList<TCheckedFile> &list) const { ReadHolders(kTask, list); }
void TKorvexProject::ReleaseMyTaskLocks() { ReleaseMine(kTask); }

// The entry holds a fixed word and no process identifier, so a ban belongs to nobody: it outlasts
// the process that set it, and ReleaseMine does not remove it.
void TKorvexProject::PreventUpload(const QString &file)
{
    if (m_checkFile)
        m_checkFile->WriteString(kUpload, file, kPrevent);
}

void TKorvexProject::AllowUpload(const QString &file)
{
    if (m_checkFile)
        m_checkFile->DeleteKey(kUpload, file);
}

bool TKorvexProject::IsUploadPrevented(const QString &file) const
{
    return m_checkFile && !m_checkFile->ReadString(kUpload, file, QString()).isEmpty();
}

void TKorvexProject::ToggleUploadPrevention(const QString &file)
{
    if (m_isReadOnly || !m_checkFile || !QFileInfo::exists(file))
        return;
    // One locked read-modify-write, so two users toggling at once do not undo each other.
    m_checkFile->Modify([&](TCheckFile::Content &content) {
        auto it = std::find_if(content.begin(), content.end(),
                               [](const auto &s) { return s.Name.compare(kUpload, Qt::CaseInsensitive) == 0; });
        if (it == content.end()) {
            content.append({kUpload, {}});
            // Fetched again because append may move the list's elements, which makes the iterator
            // found before it invalid.
            it = content.end() - 1;
        }
        auto &values = it->Values;
        auto entry = std::find_if(values.begin(), values.end(),
                                  [&](const auto &p) { return p.first.compare(file, Qt::CaseInsensitive) == 0; });
        // An entry with text is a ban and is removed. One with an empty text counts as no ban in
        // IsUploadPrevented, so it is filled in and not erased; with no entry a new one is added.
        if (entry != values.end() && !entry->second.isEmpty())
            values.erase(entry);
        else if (entry != values.end())
            entry->second = kPrevent;
        else
            values.append({file, kPrevent});
    });
    MarkDocumentStatesStale();
    TouchSharedFile();
}

void TKorvexProject::TouchSharedFile()
{
    if (!m_root || m_fileName.isEmpty())
        return;
    const QString dsk = SharedFileName(m_fileName);
    // Keeps the poll off while events run below: it would take this process's own touch for
    // another user's change.
    m_sharedBusy = true;
    // Events get their turn below, and the model can be freed meanwhile (its window closed).
    const QPointer<TKorvexProject> self(this);
    const QScopeGuard clear([&self] {
        if (self)
            self->m_sharedBusy = false;
    });
    // What is written does not matter to SharedFileChanged, which compares the file's time alone.
    QFile::remove(dsk);
    QFile f(dsk);
    if (f.open(QIODevice::WriteOnly)) {
        f.write("Tolvane Software\r\n");
        f.close();
    }
    QCoreApplication::processEvents();
    // Records the new time as seen, so the next poll does not answer to this touch. If the model
    // was freed while events ran, no member may be used any more.
    if (self)
        m_sharedFileTime = FileTime(dsk);
}

void TKorvexProject::SignalReload()
{
    if (!m_checkFile)
        return;
    // The flag goes into a section named after each other process, where it waits until that
    // process finds it in ReloadSharedWebSite. This process is left out, as its own root already
    // has the change.
    for (const QString &pid : m_checkFile->ReadSection(kProcesses))
        if (pid != m_pid)
            m_checkFile->WriteString(pid, u"Reload"_s, u"1"_s);
}

void TKorvexProject::SignalTaskReload()
{
    if (!m_checkFile)
        return;
    for (const QString &pid : m_checkFile->ReadSection(kProcesses))
        if (pid != m_pid) {
            // Both values are needed: ReloadSharedWebSite looks at "Tasks" only after it has found
            // "Reload" set.
            m_checkFile->WriteString(pid, u"Reload"_s, u"1"_s);
            m_checkFile->WriteString(pid, u"Tasks"_s, u"1"_s);
        }
}

bool TKorvexProject::SharedFileChanged() const
{
    if (m_fileName.isEmpty())
        return false;
    // Tested for difference and not for a later time, so a clock that went back or a file that was
    // removed is noticed too.
    return FileTime(SharedFileName(m_fileName)) != m_sharedFileTime;
}

void TKorvexProject::PollSharedFile()
{
    if (!m_root || m_sharedBusy || m_busy)
        return;
    // Stopped during the reload, so that a slow one can not be entered a second time from the
    // timer.
    if (m_pollTimer)
        m_pollTimer->stop();
    if (SharedFileChanged()) {
        m_sharedBusy = true;
        try {
            ReloadSharedWebSite();
        } catch (...) {
        }
        m_sharedBusy = false;
        // Taken after a failed reload as well, so the same touch is not tried again twice a
        // second; the next touch brings the next attempt.
        m_sharedFileTime = FileTime(SharedFileName(m_fileName));
    }
    if (m_pollTimer)
        m_pollTimer->start();
}

void TKorvexProject::ReloadSharedWebSite()
{
    Status(u"Updating shared WebSite..."_s);
    // A missing flag reads as an empty text, which toInt turns into 0. Then just the document
    // states are refreshed, which is enough when another user has checked a document in or out.
    if (m_checkFile && m_checkFile->ReadString(m_pid, u"Reload"_s, QString()).toInt() != 0) {
        // What this process wrote through an opened section (desktop entries, the style sheets)
        // waits for the root's commit; it is committed before the root is let go, or it would be
        // lost. The commit keeps the other users' changes.
        try {
            if (m_root)
                m_root->Commit();
        } catch (const Exception &) {
        }
        m_root.reset();
        m_root = std::shared_ptr<TPTStgStorage>(OpenStorageFile(m_fileName, WebSiteOpenMode).release());
        if (m_checkFile->ReadString(m_pid, u"Tasks"_s, QString()).toInt() != 0)
            ReadTasks(m_root.get());
        // Removes "Reload" and "Tasks" together once they have been acted on; a later touch opens
        // the root again only if someone sets them anew.
        m_checkFile->EraseSection(m_pid);
    }
    MarkDocumentStatesStale();
    Status(QString());
}

void TKorvexProject::OpenListDocument(const QString &file, bool mark)
{
    if (!QFileInfo::exists(file)) {
        MessageDlg(u"Korvex cannot find this file."_s, mtError, mbOK);
        return;
    }
    const QString suffix = QFileInfo(file).suffix();
    // The dot belongs to the extension: "page.html" gives ".html", and a name without a suffix
    // gives an empty text.
    const QString ext = suffix.isEmpty() ? QString() : u"."_s + suffix;
    if (!m_options)
        m_options = std::make_unique<TKorvexOptions>();
    if (!m_options->IsDocumentExtension(ext)) {
        MessageDlg(u"Sorry. Korvex can't edit files of type \""_s + ext + u"\""_s, mtError, mbOK);
        return;
    }
    // A document open in this process is checked out by it, and without this test the user would
    // be told that another user is editing it.
    const bool openHere = Host.IsDocumentOpen && Host.IsDocumentOpen(file);
    if (!openHere && IsDocumentCheckedOut(file)) {
        MessageDlg(u"This document is currently being edited by another user."_s, mtInformation, mbOK);
        return;
    }
    if (!Host.OpenDocumentFile || !Host.OpenDocumentFile(file))
        return;
    // Not checked out at this point means newly opened: its desktop entry is restored and the hold
    // taken. A document that was already open here keeps its state and its hold.
    if (!IsDocumentCheckedOut(file)) {
        RestoreDesktopEntry(file);
        CheckOutDocument(file);
    }
    if (mark)
        MarkDocumentStatesStale();
    TouchSharedFile();
}

void TKorvexProject::CheckOutIfFree(const QString &file)
{
    if (QFileInfo::exists(file) && !IsDocumentCheckedOut(file))
        CheckOutDocument(file);
}

bool TKorvexProject::CheckInIfMine(const QString &file)
{
    // The first test also fails for a hold whose process is no longer active. True means that a
    // hold of this process was released, which DocumentClosed takes as the sign to save the
    // desktop entry.
    if (!IsDocumentCheckedOut(file) || GetCheckOutOwner(file) != m_pid)
        return false;
    CheckInDocument(file);
    return true;
}

void TKorvexProject::DocumentClosed(const QString &file)
{
    if (!m_isOpen || file.isEmpty())
        return;
    try {
        if (CheckInIfMine(file))
            SaveDesktopEntry(file);
        MarkDocumentStatesStale();
        TouchSharedFile();
    } catch (...) {
    }
}

void TKorvexProject::DocumentRenamed(const QString &oldFile, const QString &newFile)
{
    if (!m_isOpen)
        return;
    try {
        // An empty old name means that the document had no file before, so there is nothing to
        // check in. The new name is taken just when the file exists and nobody active holds it.
        if (!oldFile.isEmpty())
            CheckInIfMine(oldFile);
        CheckOutIfFree(newFile);
        MarkDocumentStatesStale();
        TouchSharedFile();
    } catch (...) {
    }
}

void TKorvexProject::EditTaskFile(const QString &key)
{
    for (const TTaskDetails &task : m_tasks) {
        if (task.Key != key)
            continue;
        if (!task.FileName.isEmpty() && QFileInfo::exists(task.FileName))
            OpenListDocument(task.FileName, true);
        // The first task with the key settles it, even when its file is not set or no longer
        // exists.
        return;
    }
}

void TKorvexProject::AddTaskForFile(const QString &file) { NewTask(u"Please edit this file."_s, file); }

bool TKorvexProject::AskForHomePage()
{
    if (MessageDlg(u"You don't currently have a Home Page specified for this WebSite. Would you like to add this now?"_s,
                   mtConfirmation, mbYesNo) != idYes)
        return false;
    if (Host.RunPropertiesPage && Host.RunPropertiesPage(u"Directories"_s)) {
        TouchSharedFile();
        SignalReload();
    }
    // The answer is read back from the storage and not taken from the dialog, so true means that a
    // home page is set now and its file exists.
    const QString home = HomePage();
    return !home.isEmpty() && QFileInfo::exists(home);
}

int TKorvexProject::GetDocumentStateIcon(const QString &file) const
{
    // The icon number joins two facts. Not checked out: 2 with an upload ban, otherwise -1 for no
    // icon. Checked out by another user: 1, or 3 with a ban. Checked out by this process: 4, or 5
    // with a ban.
    const bool checkedOut = IsDocumentCheckedOut(file);
    const bool prevented = IsUploadPrevented(file);
    if (!checkedOut)
        return prevented ? 2 : -1;
    const bool mine = GetCheckOutOwner(file) == m_pid;
    if (prevented)
        return mine ? 5 : 3;
    return mine ? 4 : 1;
}

// --- recently used WebSites ---------------------------------------------------------------------

void TKorvexProject::AddToHistory(const QString &file)
{
    // Local file names compare exactly: two names that differ in case are two files.
    if (file.isEmpty() || History.contains(file))
        return;
    History.append(file);
    SaveHistory();
    if (Host.FillHistoryList)
        Host.FillHistoryList();
    Q_EMIT HistoryChanged();
}

void TKorvexProject::SaveHistory()
{
    TKorvexReg &reg = kv::CreateGateway();
    if (!OpenProductKey(reg, kProjectsKey, true))
        return;
    // The whole key goes first. If a list of three shrank to two, writing over it would leave the
    // old value "2" in place, and it would return at the next start.
    reg.DeleteKey(u"RecentFiles"_s);
    if (OpenProductKey(reg, kProjectsKey + u"\\RecentFiles"_s, true)) {
        // A file that is missing is not written, and its number is skipped with it, so the names
        // may run "0", "2". LoadHistory needs just their order, not an unbroken row.
        for (qsizetype i = 0; i < History.size(); ++i)
            if (QFileInfo::exists(History[i]))
                reg.WriteString(QString::number(i), History[i]);
    }
    CloseProductKey(reg);
}

void TKorvexProject::LoadHistory()
{
    try {
        TKorvexReg &reg = kv::CreateGateway();
        if (!OpenProductKey(reg, kProjectsKey + u"\\RecentFiles"_s, false)) {
            CloseProductKey(reg);
            return;
        }
        QStringList names;
        reg.GetValueNames(names);
        // The values are named by their positions; the list keeps that order.
        std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            // Numbers compare as numbers, so "10" comes after "9" and not after "1". A name that
            // is no number goes behind them, and the stable sort keeps such names in the order the
            // registry gave them.
            bool okA = false, okB = false;
            const qlonglong na = a.toLongLong(&okA), nb = b.toLongLong(&okB);
            if (okA != okB)
                return okA;
            return okA ? na < nb : false;
        });
        for (const QString &name : names) {
            // Values that are not text are skipped before ReadString is asked for them.
            if (reg.GetDataType(name) != rdString && reg.GetDataType(name) != rdExpandString)
                continue;
            const QString file = reg.ReadString(name);
            // Empty, vanished and repeated entries are dropped, so the list holds each path once,
            // as AddToHistory also ensures.
            if (!file.isEmpty() && QFileInfo::exists(file) && !History.contains(file))
                History.append(file);
        }
        CloseProductKey(reg);
    } catch (const Exception &) {
    }
}

bool TKorvexProject::OpenHistoryWebSite(const QString &file)
{
    // The WebSite that is open already is not opened again; false then means that nothing was
    // done, not that something failed.
    if (file == m_fileName || !QFileInfo::exists(file))
        return false;
    return OpenWebSite(file);
}

bool TKorvexProject::RemoveHistoryWebSite(const QString &file)
{
    const QString question = QFileInfo::exists(file)
        ? u"Are you sure you want to remove this WebSite from the history list?"_s
        : u"Korvex couldn't find this WebSite file. Do you want to remove it from the list?"_s;
    if (MessageDlg(question, mtConfirmation, mbYesNo) != mrYes)
        return false;
    // Takes the path from the list in memory and leaves the WebSite file itself alone. The
    // registry follows when SaveHistory next runs, at the latest in the destructor.
    History.removeAll(file);
    if (Host.FillHistoryList)
        Host.FillHistoryList();
    Q_EMIT HistoryChanged();
    return true;
}
