#include "website/upload.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/taghelpers.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Removes the published copy of a document, when one was made, as the upload of the document ends.
struct TRemovePublishedCopy {
    const QString *file;
    const bool *temporary;
    ~TRemovePublishedCopy()
    {
        if (*temporary)
            QFile::remove(*file);
    }
};

// The tag's name: from the second character up to the first blank, upper-cased.
QString tagName(const QString &tagText)
{
    const QString t = tagText.trimmed();
    qsizetype end = 1;
    while (end < t.size() && !t[end].isSpace() && t[end] != u'>')
        ++end;
    return t.mid(1, end - 1).toUpper();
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
    const QString name = tagName(tagText);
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
    const QString name = tagName(tagText);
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
    if (path.contains(u'%'))
        path = QUrl::fromPercentEncoding(path.toUtf8());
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

void TWebSiteUploader::LeaveOut(const QString &text, const QString &file)
{
    if (m_leftOut.Add(text, file))
        AddTranscriptLine(u"Left out: "_s + text);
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

// However a run ends, the "overwrite all" answer is forgotten and the connection released.
void TWebSiteUploader::EndRun()
{
    m_overwriteAll = false;
    FreeFtp();
}

void TWebSiteUploader::StartRun()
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

bool TWebSiteUploader::UploadDocuments(const QStringList &files)
{
    StartRun();
    const auto release = qScopeGuard([this] { EndRun(); });
    if (!ConnectForUpload())
        return false;
    for (const QString &file : files) {
        if (m_cancelled)
            break;
        if (!QFileInfo(file).isFile() || !CanUploadFile(file))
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
    StartRun();
    const auto release = qScopeGuard([this] { EndRun(); });
    if (!ConnectForUpload())
        return false;
    UploadFolderTree(folder, false);
    return true;
}

void TWebSiteUploader::CopyDocumentsToLocalDir(const QStringList &files)
{
    StartRun();
    if (Settings.LocalUploadDir.isEmpty())
        return;
    for (const QString &file : files) {
        if (m_cancelled)
            break;
        if (QFileInfo(file).isFile() && CanUploadFile(file))
            CopyDocumentFileToLocalDir(file);
    }
    m_overwriteAll = false;
}

void TWebSiteUploader::CopyFolderToLocalDir(const QString &folder)
{
    StartRun();
    if (Settings.DocumentsFolder.isEmpty() || Settings.LocalUploadDir.isEmpty())
        return;
    UploadFolderTree(folder, true);
    m_overwriteAll = false;
}

void TWebSiteUploader::UploadFolderTree(const QString &folder, bool local)
{
    if (m_cancelled)
        return;
    const QString root = Settings.DocumentsFolder.isEmpty() ? folder : Settings.DocumentsFolder;
    const TFolderInside entries = ListFolderInside(folder, root);
    NoteLeftOut(entries, root, [this](const QString &text, const QString &file) { LeaveOut(text, file); });
    for (const QString &file : entries.Files) {
        if (m_cancelled)
            return;
        const QString name = QFileInfo(file).fileName();
        if (name == u"~kv4prev.htm"_s || !IsWebSiteFileType(name))
            continue;
        if (local)
            CopyDocumentFileToLocalDir(file);
        else
            UploadDocumentFile(file);
    }
    for (const QString &subfolder : entries.Folders) {
        if (m_cancelled)
            return;
        UploadFolderTree(subfolder, local);
    }
}

QString TWebSiteUploader::PublishedSource(const QString &file, bool &temporary)
{
    temporary = false;
    if (!Settings.Publish)
        return file;
    QString error;
    if (Settings.PublishChoice == 1) {
        if (!PublishInPlace(Settings.PublishSettings, file, UploadHooks.Publishing, &error))
            AddTranscriptLine(u"Error: "_s + error);
        return file;
    }
    const QString copy = PublishToTempCopy(Settings.PublishSettings, file, UploadHooks.Publishing, &error);
    if (copy.isEmpty()) {
        AddTranscriptLine(u"Error: "_s + error);
        return file;
    }
    temporary = true;
    return copy;
}

void TWebSiteUploader::ForEachDependency(const QString &document, const QString &source,
                                         const std::function<void(const QString &, const QString &)> &put)
{
    if (Hooks.ShowStatus)
        Hooks.ShowStatus(u"Parsing HTML Tags..."_s);
    QString text;
    if (!LoadFileToString(source, text))
        return;
    QStringList tags;
    SplitTags(text, tags, true, false);
    const QString from = UploadName(document);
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
        if (IsDanglingLink(resolved)) {
            LeaveOut(LeftOutDanglingText(NameBelowFolder(resolved, Settings.DocumentsFolder), from), resolved);
            continue;
        }
        if (!QFileInfo(resolved).isFile())
            continue; // a missing file is the link checker's to find
        const QString relative = RelativeToDocuments(resolved);
        if (relative.isEmpty())
            LeaveOut(LeftOutOutsideText(NameBelowFolder(resolved, Settings.DocumentsFolder), from), resolved);
        else
            put(resolved, relative);
    }
}

void TWebSiteUploader::UploadDocumentFile(const QString &file)
{
    Pump();
    if (!CanUploadFile(file) || m_cancelled || !DocumentStaysInside(file))
        return;
    const QString relative = UploadName(file);
    if (Hooks.ShowItem)
        Hooks.ShowItem(relative);
    QString source = file;
    bool temporary = false;
    const TRemovePublishedCopy removeCopy{&source, &temporary};
    if (HasUploadDependencies(file)) {
        source = PublishedSource(file, temporary);
        ForEachDependency(file, source, [this](const QString &dependent, const QString &remote) {
            PutRemoteFile(dependent, remote);
        });
    }
    // A published copy is as old as its document: "only if newer" looks at the document.
    if (!m_cancelled)
        PutRemoteFile(source, relative, file);
}

void TWebSiteUploader::CopyDocumentFileToLocalDir(const QString &file)
{
    Pump();
    if (!CanUploadFile(file) || m_cancelled || !DocumentStaysInside(file))
        return;
    const QString relative = UploadName(file);
    if (Hooks.ShowItem)
        Hooks.ShowItem(relative);
    QString source = file;
    bool temporary = false;
    const TRemovePublishedCopy removeCopy{&source, &temporary};
    if (IsWebSiteFileType(file))
        source = PublishedSource(file, temporary);
    if (HasUploadDependencies(file))
        ForEachDependency(file, source, [this](const QString &dependent, const QString &target) {
            Pump();
            CopyToLocalUploadDir(dependent, target);
        });
    if (!m_cancelled)
        CopyToLocalUploadDir(source, relative, file);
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
    const int answer = AskOverwrite(remotePath);
    if (answer == 8)
        m_overwriteAll = true;
    return answer == 6 || answer == 8;
}

bool TWebSiteUploader::ConfirmLocalOverwrite(const QString &target)
{
    if (!QFileInfo::exists(target))
        return true;
    const int answer = AskOverwrite(target);
    if (answer == 8)
        m_overwriteAll = true;
    return answer == 6 || answer == 8;
}

bool TWebSiteUploader::IsSourceNewerThanTarget(const QString &source, const QString &target)
{
    const QFileInfo t(target);
    if (!t.exists())
        return true;
    // File ages count in whole seconds.
    return t.lastModified().toSecsSinceEpoch() < QFileInfo(source).lastModified().toSecsSinceEpoch();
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

bool TWebSiteUploader::PutRemoteFile(const QString &localFile, QString remotePath, const QString &dateFile)
{
    Pump();
    if (!CanUploadFile(localFile))
        return false;
    UploadDirection = true;
    if (m_cancelled || !QFileInfo(localFile).isFile() || !Ftp())
        return false;
    remotePath.replace(u'\\', u'/');
    const QString key = remotePath.toLower();
    if (m_runList.value(key) == localFile)
        return false;
    if (Hooks.ShowItem)
        Hooks.ShowItem(remotePath);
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
        upload = IsLocalNewerThanRemote(dateFile.isEmpty() ? localFile : dateFile, remotePath);
        break;
    default:
        upload = true;
        break;
    }
    bool stored = false;
    if (upload) {
        if (Hooks.ShowStatus)
            Hooks.ShowStatus(u"Uploading File..."_s);
        stored = Ftp()->Put(localFile, remotePath);
    }
    if (stored || m_cancelled) {
        m_runList.insert(key, localFile);
        if (stored)
            m_uploadedOrder << remotePath;
    } else {
        // A file skipped by the Upload option comes here too: with no error it only leaves a line.
        ReportFtpError();
    }
    return stored;
}

bool TWebSiteUploader::CopyToLocalUploadDir(const QString &localFile, const QString &relativePath,
                                            const QString &dateFile)
{
    if (!CanUploadFile(localFile))
        return false;
    UploadDirection = true;
    if (m_cancelled || !QFileInfo(localFile).isFile())
        return false;
    if (Hooks.ShowItem)
        Hooks.ShowItem(relativePath);
    if (Hooks.ShowStatus)
        Hooks.ShowStatus(u"Uploading File..."_s);
    const QString target = QDir::cleanPath(QDir(Settings.LocalUploadDir).filePath(relativePath));
    const QString folder = QFileInfo(target).absolutePath();
    // Neither the folders made nor the file written go through a link out of the upload folder.
    QDir().mkpath(Settings.LocalUploadDir);
    if (QFileInfo(Settings.LocalUploadDir).isDir() && !IsWriteInsideFolder(target, Settings.LocalUploadDir)) {
        LeaveOut(relativePath + u" (the local upload folder links out of itself there)"_s);
        return false;
    }
    QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir()) {
        LocalUploadError = true;
        return false;
    }
    bool copy = false;
    switch (Settings.UploadFileOption) {
    case 1:
        copy = m_overwriteAll || ConfirmLocalOverwrite(target);
        break;
    case 2:
        copy = IsSourceNewerThanTarget(dateFile.isEmpty() ? localFile : dateFile, target);
        break;
    default:
        copy = true;
        break;
    }
    if (!copy)
        return false;
    // Copied beside the target and renamed over it, so a failed copy leaves the old file whole.
    const QString part = CreateTempFileIn(folder);
    bool ok = !part.isEmpty() && QFile::remove(part) && QFile::copy(localFile, part);
    if (ok) {
        ok = ::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0;
    }
    if (!ok) {
        if (!part.isEmpty())
            QFile::remove(part);
        LocalUploadError = true;
    } else {
        m_uploadedOrder << relativePath;
    }
    return QFileInfo::exists(target);
}
