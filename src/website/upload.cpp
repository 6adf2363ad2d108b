#include "website/upload.h"

#include "core/filetext.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/taghelpers.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "platform/readlimit.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QDateTime>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tag's name: from the second character up to the first blank, upper-cased.
QString uploadTagName(const QString &tagText)
{
    const QString t = tagText.trimmed();
    qsizetype end = 1;
    while (end < t.size() && !t[end].isSpace() && t[end] != u'>')
        ++end;
    return t.mid(1, end - 1).toUpper();
}

// What is at the path, its links followed; false when nothing is. The name may hold bytes that are
// not UTF-8.
bool statLocalName(const QString &path, struct stat &info)
{
    return ::stat(kv::EncodeLocalName(path).constData(), &info) == 0;
}

} // namespace

TWebSiteUploader::TWebSiteUploader(TUploadSettings settings, TUploadHooks hooks)
    : Settings(std::move(settings)), UploadHooks(std::move(hooks))
{
    UploadFileOption = Settings.UploadFileOption;
    Publish = Settings.Publish;
}

// --- what may go up ------------------------------------------------------------------------------------

bool TWebSiteUploader::HasServerDetails(const tWWWServerType &server)
{
    return !server.Server.isEmpty() && !server.User.isEmpty();
}

bool TWebSiteUploader::IsWebSiteFileType(const QString &file) const
{
    return IsWebSiteDocumentName(file, Settings.Extensions);
}

bool TWebSiteUploader::CanUploadFile(const QString &file) const
{
    const QString name = QFileInfo(file).fileName();
    if (name == u"dareve.htm"_s || name == u"~dareve.htm"_s)
        return false;
    return !UploadHooks.UploadAllowed || UploadHooks.UploadAllowed(file);
}

bool TWebSiteUploader::HasUploadDependencies(const QString &file) const
{
    if (!IsWebSiteFileType(file))
        return false;
    for (const auto &[name, value] : Settings.UploadTags) {
        const qsizetype comma = value.indexOf(u',');
        if (comma >= 0 && value.mid(comma + 1).trimmed().compare(u"TRUE"_s, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TWebSiteUploader::IsUploadTagEnabled(const QString &tagText) const
{
    const QString name = uploadTagName(tagText);
    for (const auto &[key, value] : Settings.UploadTags) {
        if (key.toUpper() != name)
            continue;
        const qsizetype comma = value.indexOf(u',');
        return comma >= 0 && value.mid(comma + 1).trimmed().compare(u"True"_s, Qt::CaseInsensitive) == 0;
    }
    return false;
}

bool TWebSiteUploader::GetUploadTagLink(const QString &tagText, QString &link, qint32 &offset) const
{
    const QString name = uploadTagName(tagText);
    for (const auto &[key, value] : Settings.UploadTags) {
        if (key.toUpper() != name)
            continue;
        const QString attribute = value.section(u',', 0, 0).trimmed();
        if (attribute.isEmpty())
            return false;
        link = GetTagAttribute(tagText, attribute);
        offset = link.isEmpty() ? 0 : qint32(qMax<qsizetype>(0, tagText.indexOf(link)));
        return true;
    }
    return false;
}

QString TWebSiteUploader::ResolveLocalLink(const QString &document, const QString &link)
{
    QString path = link.trimmed();
    if (path.isEmpty() || path.startsWith(u'#'))
        return {};
    if (path.startsWith(u"file://"_s))
        path = FileURLToPath(path);
    else if (path.contains(u"://"_s) || path.startsWith(u"mailto:"_s, Qt::CaseInsensitive) ||
             path.startsWith(u"javascript:"_s, Qt::CaseInsensitive))
        return {};
    const qsizetype cut = path.indexOf(QRegularExpression(u"[?#]"_s));
    if (cut >= 0)
        path = path.left(cut);
    // Decoded to the bytes of a name: "%FF" stands for that byte, which need not be UTF-8.
    if (path.contains(u'%'))
        path = kv::DecodeLocalName(QByteArray::fromPercentEncoding(kv::EncodeLocalName(path)));
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(MakeAbsolutePath(document, path));
}

QString TWebSiteUploader::UploadName(const QString &file) const
{
    const QString relative = RelativeToDocuments(file);
    return relative.isEmpty() ? QFileInfo(file).fileName() : relative;
}

QString TWebSiteUploader::RelativeToDocuments(const QString &file) const
{
    const QString root = Settings.DocumentsFolder;
    if (root.isEmpty() || !IsPathInsideFolder(file, root))
        return {};
    // The name it has in the site; a path that reaches the site from elsewhere goes by its real place.
    QString relative = NameBelowFolder(file, root);
    if (relative.startsWith(u'/'))
        relative = NameBelowFolder(ResolvedPath(file), ResolvedPath(root));
    if (relative.startsWith(u'/') || relative == u"."_s)
        return {};
    return relative;
}

bool TWebSiteUploader::leftOutAsChosen(const QString &file)
{
    // A document chosen from a list that read its name with a byte lost could be another file.
    if (!kv::NameLostAByte(file))
        return false;
    LeaveOut(LeftOutLostByteText(file), file);
    return true;
}

void TWebSiteUploader::LeaveOut(const QString &text, const QString &file)
{
    if (m_leftOut.Add(text, file))
        AddTranscriptLine(u"Left out: "_s + text);
}

QString TWebSiteUploader::SiteName(const QString &file) const
{
    return m_rootName.isEmpty() ? QDir::cleanPath(file) : NameBelowFolder(file, m_rootName);
}

bool TWebSiteUploader::DocumentStaysInside(const QString &file)
{
    const QString leftOut = LeftOutDocumentText(file, Settings.DocumentsFolder);
    if (leftOut.isEmpty())
        return true;
    LeaveOut(leftOut, QDir::cleanPath(file));
    return false;
}

// --- a run ----------------------------------------------------------------------------------------------

// However a run ends, the "overwrite all" answer is forgotten, the connection released and the
// folders closed.
void TWebSiteUploader::EndRun()
{
    m_overwriteAll = false;
    FreeFtp();
    m_root = TFolderBeneath();
    m_localFolder = TFolderBeneath();
}

void TWebSiteUploader::StartRun(const QString &root)
{
    ResetTranscript();
    m_leftOut.Clear();
    m_cancelled = false;
    m_overwriteAll = false;
    m_runList.clear();
    m_knownFolders.clear();
    m_uploadedOrder.clear();
    PermissionedDenied = false;
    LocalUploadError = false;
    // Opened once for the run: every file of the run is opened below this descriptor.
    m_rootName = root;
    m_root = root.isEmpty() ? TFolderBeneath() : TFolderBeneath(root);
    m_localFolder = TFolderBeneath();
}

bool TWebSiteUploader::OpenLocalFolder()
{
    // The folder the user chose for the upload, made when missing; what goes into it is written
    // below its descriptor.
    QDir().mkpath(Settings.LocalUploadDir);
    m_localFolder = TFolderBeneath(Settings.LocalUploadDir);
    if (m_localFolder.IsOpen())
        return true;
    AddTranscriptLine(u"Error: Cannot open the local upload folder "_s + Settings.LocalUploadDir);
    LocalUploadError = true;
    return false;
}

bool TWebSiteUploader::ConnectForUpload()
{
    const tWWWServerType &s = Settings.Server;
    NewFtp(s.Server, s.User, s.Password, s.Port > 0 ? s.Port : 21, s.TimeOut * 1000);
    if (Hooks.ShowStatus)
        Hooks.ShowStatus(u"Connecting to Server..."_s);
    bool ok = ConnectServer();
    if (ok) {
        if (Hooks.ShowStatus)
            Hooks.ShowStatus(u"Connected to Server..."_s);
        if (!s.Directory.isEmpty()) {
            if (Hooks.ShowStatus)
                Hooks.ShowStatus(u"Preparing to Upload to Server..."_s);
            if (!Ftp()->ChangeDir(s.Directory))
                ok = Ftp()->MakeDir(s.Directory) && Ftp()->ChangeDir(s.Directory);
        }
    }
    if (!ok)
        ReportFtpError();
    return ok;
}

namespace {

// A chosen document that is there and no folder (its link followed): anything else is passed over.
// Whether it is read is decided when it is opened.
bool isChosenDocument(const QString &file)
{
    struct stat info {};
    return statLocalName(file, info) && !S_ISDIR(info.st_mode);
}

} // namespace

bool TWebSiteUploader::UploadDocuments(const QStringList &files)
{
    StartRun(Settings.DocumentsFolder);
    const auto release = qScopeGuard([this] { EndRun(); });
    if (!ConnectForUpload())
        return false;
    for (const QString &file : files) {
        if (m_cancelled)
            break;
        if (leftOutAsChosen(file) || !isChosenDocument(file) || !CanUploadFile(file))
            continue;
        try {
            UploadDocumentFile(file);
        } catch (...) {
            // One document that fails does not stop the others.
        }
    }
    return true;
}

bool TWebSiteUploader::UploadFolder(const QString &folder)
{
    StartRun(Settings.DocumentsFolder.isEmpty() ? folder : Settings.DocumentsFolder);
    const auto release = qScopeGuard([this] { EndRun(); });
    if (!ConnectForUpload())
        return false;
    UploadFolderTree(folder, false);
    return true;
}

void TWebSiteUploader::CopyDocumentsToLocalDir(const QStringList &files)
{
    StartRun(Settings.DocumentsFolder);
    const auto release = qScopeGuard([this] { EndRun(); });
    if (Settings.LocalUploadDir.isEmpty() || !OpenLocalFolder())
        return;
    for (const QString &file : files) {
        if (m_cancelled)
            break;
        if (!leftOutAsChosen(file) && isChosenDocument(file) && CanUploadFile(file))
            CopyDocumentFileToLocalDir(file);
    }
}

void TWebSiteUploader::CopyFolderToLocalDir(const QString &folder)
{
    StartRun(Settings.DocumentsFolder);
    const auto release = qScopeGuard([this] { EndRun(); });
    if (Settings.DocumentsFolder.isEmpty() || Settings.LocalUploadDir.isEmpty() || !OpenLocalFolder())
        return;
    UploadFolderTree(folder, true);
}

void TWebSiteUploader::UploadFolderTree(const QString &folder, bool local)
{
    if (m_cancelled)
        return;
    if (!m_root.IsOpen()) {
        // Called on its own: the run's folder is this one.
        m_rootName = Settings.DocumentsFolder.isEmpty() ? folder : Settings.DocumentsFolder;
        m_root = TFolderBeneath(m_rootName);
    }
    const TFolderInside entries = m_root.List(folder);
    NoteLeftOut(entries, m_rootName, [this](const QString &text, const QString &file) { LeaveOut(text, file); });
    for (const QString &file : entries.Files) {
        if (m_cancelled)
            return;
        const QString name = QFileInfo(file).fileName();
        if (name == u"~kv4prev.htm"_s || !IsWebSiteFileType(name))
            continue;
        SendDocument(file, local);
    }
    for (const QString &subfolder : entries.Folders) {
        if (m_cancelled)
            return;
        UploadFolderTree(subfolder, local);
    }
}

TOpenedFile TWebSiteUploader::OpenSource(const QString &file) const
{
    if (m_root.IsOpen() && !NameBelowFolder(file, m_rootName).startsWith(u'/'))
        return m_root.Open(file);
    return OpenRegularFile(file);
}

const TOpenedFile &TWebSiteUploader::PublishedSource(const QString &file, const TOpenedFile &document,
                                                     TOpenedFile &published, QString &copy)
{
    QString error;
    if (Settings.PublishChoice == 1) {
        // Written back through the opened file, only while its name still names it.
        if (PublishInPlace(Settings.PublishSettings, document, file, UploadHooks.Publishing, &error, &published) &&
            published.IsOpen())
            return published;
    } else {
        copy = PublishToTempCopy(Settings.PublishSettings, document, file, UploadHooks.Publishing, &error, &published);
        if (!copy.isEmpty() && published.IsOpen())
            return published;
    }
    if (!error.isEmpty())
        AddTranscriptLine(u"Error: "_s + error);
    return document;
}

void TWebSiteUploader::ForEachDependency(
    const QString &document, const TOpenedFile &source,
    const std::function<void(const TOpenedFile &, const QString &, const QString &)> &put)
{
    if (Hooks.ShowStatus)
        Hooks.ShowStatus(u"Parsing HTML Tags..."_s);
    kv::TFileText read;
    QString error;
    if (!kv::ReadFileText(source, read, &error)) {
        AddTranscriptLine(u"Error: "_s + error);
        return;
    }
    QStringList tags;
    SplitTags(read.Text, tags, true, false);
    const QString from = kv::ShownLocalName(UploadName(document));
    for (const QString &entry : std::as_const(tags)) {
        if (m_cancelled)
            return;
        const QString tag = entry.mid(entry.indexOf(u',') + 1);
        if (tag.startsWith(u"<!--"_s))
            continue;
        QString link;
        qint32 offset = 0;
        if (!GetUploadTagLink(tag, link, offset) || !IsUploadTagEnabled(tag))
            continue;
        const QString resolved = ResolveLocalLink(document, link);
        if (resolved.isEmpty())
            continue;
        // A folder is no file to send.
        struct stat info {};
        if (statLocalName(resolved, info) && S_ISDIR(info.st_mode))
            continue;
        const QString name = SiteName(resolved);
        // Opened below the Documents folder: a file outside it, or that leads out of it by now, is
        // never opened.
        const TOpenedFile dependent = m_root.Open(resolved);
        TOpenRefusal refusal = dependent.Refusal();
        if (!m_root.IsOpen()) // no Documents folder: nothing lies inside
            refusal = IsDanglingLink(resolved) ? TOpenRefusal::Dangling
                      : EntryExists(resolved)  ? TOpenRefusal::Outside
                                               : TOpenRefusal::Missing;
        if (refusal == TOpenRefusal::Missing)
            continue; // a missing file is the link checker's to find
        if (refusal != TOpenRefusal::None) {
            LeaveOut(LeftOutRefusedText(name, refusal, from), resolved);
            continue;
        }
        // It goes up under the name it has in the site; one reached from elsewhere by its real place.
        QString relative = name;
        if (relative.startsWith(u'/'))
            relative = NameBelowFolder(dependent.Path(), m_root.ResolvedFolder());
        put(dependent, resolved, relative);
    }
}

void TWebSiteUploader::SendDocument(const QString &file, bool local)
{
    Pump();
    if (!CanUploadFile(file) || m_cancelled || !DocumentStaysInside(file))
        return;
    const QString relative = UploadName(file);
    if (Hooks.ShowItem)
        Hooks.ShowItem(kv::ShownLocalName(relative));
    const bool scan = HasUploadDependencies(file);
    bool publish = Settings.Publish && (local ? IsWebSiteFileType(file) : scan);
    // Publishing in place writes back to the file that was opened: an open document's edits are
    // saved before it is opened.
    const TPublishingHooks &publishing = UploadHooks.Publishing;
    if (publish && Settings.PublishChoice == 1 && publishing.SaveOpenDocument && !publishing.SaveOpenDocument(file)) {
        AddTranscriptLine(u"Error: The open document "_s + kv::ShownLocalName(file) +
                          u" could not be saved before publishing."_s);
        publish = false;
    }
    // Opened once: published, scanned and sent through what was opened.
    const TOpenedFile document = OpenSource(file);
    if (!document.IsOpen()) {
        LeaveOut(LeftOutRefusedText(SiteName(file), document.Refusal()), QDir::cleanPath(file));
        return;
    }
    if ((publish || scan) && !kv::FileFitsInMemory(QString(), document.Size())) {
        LeaveOut(LeftOutTooBigText(SiteName(file), document.Size()), QDir::cleanPath(file));
        return;
    }
    TOpenedFile published;
    QString copy;
    const auto removeCopy = qScopeGuard([&copy] {
        if (!copy.isEmpty())
            QFile::remove(copy);
    });
    const TOpenedFile &source = publish ? PublishedSource(file, document, published, copy) : document;
    if (scan)
        ForEachDependency(file, source, [this, local](const TOpenedFile &dependent, const QString &name,
                                                      const QString &target) {
            if (local) {
                Pump();
                CopyToLocalUploadDir(dependent, name, target);
            } else {
                PutRemoteFile(dependent, name, target);
            }
        });
    if (m_cancelled)
        return;
    // A published copy is as old as its document: "only if newer" looks at the document (one
    // published in place is as old as it is now).
    const QString sent = copy.isEmpty() ? file : copy;
    const qint64 age = copy.isEmpty() ? source.ModifiedSeconds() : document.ModifiedSeconds();
    if (local)
        CopyToLocalUploadDir(source, sent, relative, age);
    else
        PutRemoteFile(source, sent, relative, age);
}

// --- single files ---------------------------------------------------------------------------------------

int TWebSiteUploader::AskOverwrite(const QString &path)
{
    const QString question = u"Do you want to overwrite the file "_s + path + u"?"_s;
    if (UploadHooks.AskOverwrite)
        return UploadHooks.AskOverwrite(question);
    return MessageDlg(question, mtConfirmation, mbYesNo);
}

bool TWebSiteUploader::ConfirmRemoteOverwrite(const QString &remotePath)
{
    if (!Ftp() || !Ftp()->RemoteFileExists(remotePath))
        return true;
    const int answer = AskOverwrite(kv::ShownLocalName(remotePath));
    if (answer == 8)
        m_overwriteAll = true;
    return answer == 6 || answer == 8;
}

bool TWebSiteUploader::ConfirmLocalOverwrite(const QString &relativePath)
{
    struct stat info {};
    if (!m_localFolder.StatEntry(relativePath, info))
        return true;
    const int answer = AskOverwrite(kv::ShownLocalName(QDir::cleanPath(JoinPath(Settings.LocalUploadDir, relativePath))));
    if (answer == 8)
        m_overwriteAll = true;
    return answer == 6 || answer == 8;
}

bool TWebSiteUploader::IsSourceNewerThanTarget(qint64 sourceModifiedSeconds, const QString &relativePath) const
{
    struct stat info {};
    if (!m_localFolder.StatEntry(relativePath, info))
        return true;
    // File ages count in whole seconds.
    return qint64(info.st_mtim.tv_sec) < sourceModifiedSeconds;
}

bool TWebSiteUploader::MakeRemoteDir(QString remoteFolder)
{
    if (remoteFolder.endsWith(u'/') || remoteFolder.endsWith(u'\\'))
        remoteFolder.chop(1);
    if (remoteFolder.isEmpty() || m_knownFolders.contains(remoteFolder))
        return true;
    if (!Ftp())
        return false;
    if (Ftp()->RemoteDirExists(remoteFolder)) {
        m_knownFolders.insert(remoteFolder);
        return true;
    }
    const qsizetype cut = qMax(remoteFolder.lastIndexOf(u'/'), remoteFolder.lastIndexOf(u'\\'));
    if (cut > 0)
        MakeRemoteDir(remoteFolder.left(cut + 1));
    if (!Ftp()->MakeDir(remoteFolder)) {
        ReportFtpError();
        return false;
    }
    m_knownFolders.insert(remoteFolder);
    return true;
}

bool TWebSiteUploader::PutRemoteFile(const TOpenedFile &file, const QString &name, QString remotePath,
                                     qint64 modifiedSeconds)
{
    Pump();
    if (!CanUploadFile(name))
        return false;
    UploadDirection = true;
    if (m_cancelled || !file.IsOpen() || !Ftp())
        return false;
    remotePath.replace(u'\\', u'/');
    const QString key = remotePath.toLower();
    if (m_runList.value(key) == name)
        return false;
    if (Hooks.ShowItem)
        Hooks.ShowItem(kv::ShownLocalName(remotePath));
    if (Hooks.ShowStatus)
        Hooks.ShowStatus(u"Preparing to Upload File..."_s);
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    if (slash >= 0 && !MakeRemoteDir(remotePath.left(slash + 1)))
        return false;
    bool upload = false;
    switch (Settings.UploadFileOption) {
    case 1:
        upload = m_overwriteAll || ConfirmRemoteOverwrite(remotePath);
        break;
    case 2:
        upload = IsLocalNewerThanRemote(
            QDateTime::fromSecsSinceEpoch(modifiedSeconds < 0 ? file.ModifiedSeconds() : modifiedSeconds, Qt::UTC),
            remotePath);
        break;
    default:
        upload = true;
        break;
    }
    bool stored = false;
    if (upload) {
        if (Hooks.ShowStatus)
            Hooks.ShowStatus(u"Uploading File..."_s);
        // Sent from the opened file; the remote name goes as its own bytes.
        stored = Ftp()->Put(file.Descriptor(), remotePath, kv::ShownLocalName(name));
    }
    if (stored || m_cancelled) {
        m_runList.insert(key, name);
        if (stored)
            m_uploadedOrder << remotePath;
    } else {
        // A file skipped by the Upload option comes here too: with no error it only leaves a line.
        ReportFtpError();
    }
    return stored;
}

bool TWebSiteUploader::CopyToLocalUploadDir(const TOpenedFile &file, const QString &name, const QString &relativePath,
                                            qint64 modifiedSeconds)
{
    if (!CanUploadFile(name))
        return false;
    UploadDirection = true;
    if (m_cancelled || !file.IsOpen())
        return false;
    if (Hooks.ShowItem)
        Hooks.ShowItem(kv::ShownLocalName(relativePath));
    if (Hooks.ShowStatus)
        Hooks.ShowStatus(u"Uploading File..."_s);
    if (!m_localFolder.IsOpen()) {
        LocalUploadError = true;
        return false;
    }
    // Neither the folders made nor the file written go through a link: a file whose folder is a
    // link in the upload folder is left out. (The writing below decides; this only names it.)
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    QString folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder += (folder.isEmpty() ? QString() : u"/"_s) + parts[i];
        struct stat info {};
        if (m_localFolder.StatEntry(folder, info) && S_ISLNK(info.st_mode)) {
            LeaveOut(kv::ShownLocalName(relativePath) + u" (the local upload folder links out of itself there)"_s);
            return false;
        }
    }
    bool copy = false;
    switch (Settings.UploadFileOption) {
    case 1:
        copy = m_overwriteAll || ConfirmLocalOverwrite(relativePath);
        break;
    case 2:
        copy = IsSourceNewerThanTarget(modifiedSeconds < 0 ? file.ModifiedSeconds() : modifiedSeconds, relativePath);
        break;
    default:
        copy = true;
        break;
    }
    if (!copy)
        return false;
    // Copied from the opened file into a new file beside the target and renamed over it, so that a
    // failed copy leaves the old file whole and a link at the name is replaced, not followed. The
    // copy keeps the source's permission bits.
    QString error;
    const int mode = int(file.Info().st_mode & 0777);
    if (!m_localFolder.WriteFile(relativePath, [&file](const kv::FileChunkSink &sink) { return file.CopyTo(sink); },
                                 mode, &error)) {
        AddTranscriptLine(u"Error: "_s + error);
        LocalUploadError = true;
        return false;
    }
    m_uploadedOrder << relativePath;
    return true;
}
