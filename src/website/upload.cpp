#include "website/upload.h"

#include "core/ascii.h"
#include "core/filetext.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/previewfiles.h"
#include "core/taghelpers.h"
#include "platform/filewrites.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "platform/programfolder.h"
#include "platform/readlimit.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tag's name as written ("img" of "<img src=...>"), a view of the tag's text.
QStringView uploadTagName(QStringView tagText)
{
    const QStringView t = QStringView(tagText).trimmed();
    qsizetype end = 1;
    while (end < t.size() && !t[end].isSpace() && t[end] != u'>')
        ++end;
    return t.mid(1, end - 1);
}

// The first entry of the upload tags whose name is the tag's in upper case. Names in ASCII (all of
// them in practice) are compared without making upper-case copies.
const QPair<QString, QString> *uploadTagEntry(const QList<QPair<QString, QString>> &uploadTags, QStringView name)
{
    const bool ascii = kv::ascii::isAscii(name);
    QString upperName;
    for (const auto &entry : uploadTags) {
        bool same = false;
        if (ascii && kv::ascii::isAscii(entry.first)) {
            same = kv::ascii::equalsIgnoringCase(entry.first, name);
        } else {
            if (upperName.isNull())
                upperName = name.toString().toUpper();
            same = entry.first.toUpper() == upperName;
        }
        if (same)
            return &entry;
    }
    return nullptr;
}

// Whether an upload tag's value ("ATTRIBUTE,True") sends what the tag links.
bool uploadTagSends(const QString &value)
{
    const qsizetype comma = value.indexOf(u',');
    return comma >= 0 && QStringView(value).mid(comma + 1).trimmed().compare(u"True", Qt::CaseInsensitive) == 0;
}

// Whether a LINK tag links a style sheet: its REL holds the word "stylesheet" (an alternate one too).
bool linksStyleSheet(const QString &tagText)
{
    const QString rel = GetTagAttribute(tagText, u"REL"_s).simplified();
    const auto words = QStringView(rel).split(u' ', Qt::SkipEmptyParts);
    return std::any_of(words.begin(), words.end(),
                       [](QStringView word) { return kv::ascii::equalsIgnoringCase(word, u"stylesheet"); });
}

// The attribute whose link the upload sends with a page for this tag ("SRC" of an IMG tag); empty
// when the tag sends nothing. A tag of the upload tags table goes by its entry. A style sheet's LINK
// tag with no entry of its own (a WebSite written before the table had one) goes with the images:
// a page whose pictures go up takes its style sheets too.
QString uploadTagAttribute(const QList<QPair<QString, QString>> &uploadTags, const QString &tagText)
{
    const QStringView name = uploadTagName(tagText);
    if (const auto *entry = uploadTagEntry(uploadTags, name))
        return uploadTagSends(entry->second) ? entry->second.section(u',', 0, 0).trimmed() : QString();
    if (kv::ascii::equalsIgnoringCase(name, u"LINK") && linksStyleSheet(tagText)) {
        const auto *images = uploadTagEntry(uploadTags, u"IMG");
        if (images && uploadTagSends(images->second))
            return u"HREF"_s;
    }
    return {};
}

// What is at the path, its links followed; false when nothing is. The name may hold bytes that are
// not UTF-8.
bool statLocalName(const QString &path, struct stat &info)
{
    return ::stat(kv::EncodeLocalName(path).constData(), &info) == 0;
}

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QList<QByteArray> pathParts(const QByteArray &path)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            parts << part;
    return parts;
}

const QString kLinksOut = u"the local upload folder links out of itself there"_s;

// Opens the folder at relative below base (a descriptor of a folder whose path, its links resolved,
// is baseName), one part at a time from its parent's descriptor. A link on the way is read and
// followed only while where it leads stays below base: a relative one from the folder it lies in, an
// absolute one when it names base or a folder below it; "..", in a link or in relative, never climbs
// above base. Missing folders are made when make is set. The descriptor (the caller closes it), and in
// resolved its path below base with no link in it; -1 with *why saying why, or with *why empty when
// a folder is missing and make is not set. climbed: when given, base is a folder below the one the
// walk stays in, and a way that climbs above base (a ".." there, an absolute link) is not taken here:
// -1 with *climbed set, for the caller to start again from the folder the walk stays in.
int openFolderBeneath(int base, const QByteArray &baseName, const QByteArray &relative, bool make,
                      QByteArray &resolved, QString &why, bool *climbed = nullptr)
{
    constexpr int MaxLinks = 40; // as the system follows at most
    std::vector<int> chain{::fcntl(base, F_DUPFD_CLOEXEC, 0)};
    QList<QByteArray> names;
    const auto closeChain = [&chain] {
        for (const int fd : chain)
            if (fd >= 0)
                ::close(fd);
        chain.clear();
    };
    const auto fail = [&](const QString &text) {
        closeChain();
        why = text;
        return -1;
    };
    if (chain.back() < 0)
        return fail(errnoText(errno));
    QList<QByteArray> todo = pathParts(relative);
    int links = 0, made = 0;
    while (!todo.isEmpty()) {
        const QByteArray part = todo.takeFirst();
        if (part == "..") {
            if (names.isEmpty() && climbed)
                *climbed = true;
            if (names.isEmpty())
                return fail(kLinksOut);
            ::close(chain.back());
            chain.pop_back();
            names.removeLast();
            continue;
        }
        const int here = chain.back();
        struct stat st {};
        if (::fstatat(here, part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int saved = errno;
            if (saved != ENOENT)
                return fail(errnoText(saved));
            if (!make)
                return fail(QString());
            // Made, then looked at again (one made by someone else meanwhile is taken as it is).
            if ((::mkdirat(here, part.constData(), 0777) != 0 && errno != EEXIST) || ++made > MaxLinks + 256)
                return fail(u"Cannot make the folder "_s + kv::ShownLocalName(kv::DecodeLocalName(part)) + u": "_s +
                            errnoText(errno));
            todo.prepend(part);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks)
                return fail(errnoText(ELOOP));
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(here, part.constData(), target.data(), target.size());
            if (n <= 0 || n >= target.size())
                return fail(errnoText(n < 0 ? errno : ENAMETOOLONG));
            target.truncate(n);
            if (target.startsWith('/') && climbed) {
                *climbed = true;
                return fail(kLinksOut);
            }
            if (target.startsWith('/')) {
                // Absolute: only a path that names base or lies below it, taken from base.
                if (target != baseName && !target.startsWith(baseName + '/'))
                    return fail(kLinksOut);
                target = target.mid(baseName.size());
                while (chain.size() > 1) {
                    ::close(chain.back());
                    chain.pop_back();
                }
                names.clear();
            }
            todo = pathParts(target) + todo;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return fail(kv::ShownLocalName(kv::DecodeLocalName(part)) + u" is a file, not a folder"_s);
        const int next = ::openat(here, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return fail(errno == ELOOP || errno == ENOTDIR ? u"it changed while Korvex was writing there"_s
                                                           : errnoText(errno));
        chain.push_back(next);
        names << part;
    }
    const int fd = chain.back();
    chain.pop_back();
    closeChain();
    resolved = names.join('/');
    return fd;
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

bool TWebSiteUploader::IsNeverSentName(const QString &file)
{
    const QStringView name = QStringView(file).mid(file.lastIndexOf(u'/') + 1);
    return name == u"dareve.htm" || name == u"~dareve.htm";
}

bool TWebSiteUploader::CanUploadFile(const QString &file) const
{
    // The names the upload never sends, and the preview pages the program wrote (by their mark).
    if (IsNeverSentName(file) || kv::preview::IsOwnPreviewPage(file))
        return false;
    return !UploadHooks.UploadAllowed || UploadHooks.UploadAllowed(file);
}

bool TWebSiteUploader::leftOutAsPreview(const QString &file, const QString &siteName, const TOpenedFile *opened)
{
    if (opened ? kv::preview::IsOwnPreviewPage(file, opened->Descriptor()) : kv::preview::IsOwnPreviewPage(file))
        return true; // the program's own page, no file of the site
    if (!IsNeverSentName(file))
        return false;
    LeaveOut(LeftOutPreviewNameText(siteName), QDir::cleanPath(file));
    return true;
}

bool TWebSiteUploader::leftOutAsPrevented(const QString &file, const QString &siteName)
{
    if (!UploadHooks.UploadAllowed || UploadHooks.UploadAllowed(file))
        return false;
    LeaveOut(LeftOutPreventedText(siteName), QDir::cleanPath(file));
    return true;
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
    return !uploadTagAttribute(Settings.UploadTags, tagText).isEmpty();
}

bool TWebSiteUploader::GetUploadTagLink(const QString &tagText, QString &link, qint32 &offset) const
{
    const auto *entry = uploadTagEntry(Settings.UploadTags, uploadTagName(tagText));
    const QString attribute =
        entry ? entry->second.section(u',', 0, 0).trimmed() : uploadTagAttribute(Settings.UploadTags, tagText);
    if (attribute.isEmpty())
        return false;
    link = GetTagAttribute(tagText, attribute);
    offset = link.isEmpty() ? 0 : qint32(qMax<qsizetype>(0, tagText.indexOf(link)));
    return true;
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
    const auto cut = std::find_if(path.cbegin(), path.cend(), [](QChar c) { return c == u'?' || c == u'#'; });
    if (cut != path.cend())
        path.truncate(cut - path.cbegin());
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

QString TWebSiteUploader::WalkedName(const QString &file) const
{
    if (Settings.DocumentsFolder.isEmpty() || !m_root.IsOpen() || m_rootName != Settings.DocumentsFolder)
        return {};
    const QString relative = NameBelowFolder(file, m_rootName);
    return relative.startsWith(u'/') || relative == u"."_s ? QString() : relative;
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
    CloseLocalFolders();
    m_root = TFolderBeneath();
    m_localFolder = TFolderBeneath();
}

void TWebSiteUploader::CloseLocalFolders()
{
    for (const TLocalFolder &folder : std::as_const(m_localFolders))
        ::close(folder.Fd);
    m_localFolders.clear();
}

const TWebSiteUploader::TLocalFolder *TWebSiteUploader::LocalFolder(const QString &relativeFolder, bool make,
                                                                    QString *why)
{
    why->clear();
    const auto known = m_localFolders.constFind(relativeFolder);
    if (known != m_localFolders.cend())
        return &known.value();
    // The nearest folder above it that the run has open: the rest is opened from there, so that a
    // walk opens each folder once, whatever its depth.
    QString above = relativeFolder;
    bool haveAbove = false;
    while (!above.isEmpty() && !haveAbove) {
        const qsizetype cut = above.lastIndexOf(u'/');
        above = cut < 0 ? QString() : above.left(cut);
        haveAbove = m_localFolders.contains(above);
    }
    // A walk writes folder by folder: once many are open, only the one it goes on from is kept.
    if (m_localFolders.size() >= 64) {
        for (auto it = m_localFolders.begin(); it != m_localFolders.end();) {
            if (haveAbove && it.key() == above) {
                ++it;
                continue;
            }
            ::close(it->Fd);
            it = m_localFolders.erase(it);
        }
    }
    TLocalFolder folder;
    if (haveAbove) {
        const TLocalFolder from = m_localFolders.value(above);
        const QString rest = above.isEmpty() ? relativeFolder : relativeFolder.mid(above.size() + 1);
        bool climbed = false;
        QByteArray resolved;
        folder.Fd = openFolderBeneath(from.Fd, QByteArray(), kv::EncodeLocalName(rest), make, resolved, *why, &climbed);
        if (folder.Fd >= 0)
            folder.Resolved = from.Resolved.isEmpty() ? resolved
                              : resolved.isEmpty()    ? from.Resolved
                                                      : from.Resolved + '/' + resolved;
        else if (!climbed)
            return nullptr;
    }
    if (folder.Fd < 0) {
        // From the upload folder itself: a way through ".." or an absolute link is decided there.
        const int base = m_localFolder.MakeFolders(QString(), why);
        if (base < 0)
            return nullptr;
        folder.Fd = openFolderBeneath(base, kv::EncodeLocalName(m_localFolder.ResolvedFolder()),
                                      kv::EncodeLocalName(relativeFolder), make, folder.Resolved, *why);
        ::close(base);
        if (folder.Fd < 0)
            return nullptr;
    }
    if (::fstat(folder.Fd, &folder.Info) != 0) {
        *why = errnoText(errno);
        ::close(folder.Fd);
        return nullptr;
    }
    why->clear();
    return &m_localFolders.insert(relativeFolder, folder).value();
}

void TWebSiteUploader::StartRun(const QString &root)
{
    ResetTranscript();
    m_leftOut.Clear();
    m_cancelled = false;
    m_overwriteAll = false;
    m_runList.clear();
    m_localCopies.clear();
    m_knownFolders.clear();
    m_uploadedOrder.clear();
    m_walking = false;
    m_walkedOthers.clear();
    m_handled.clear();
    m_unsentLinkWhy.clear();
    m_notedLinks.clear();
    PermissionedDenied = false;
    LocalUploadError = false;
    // Opened once for the run: every file of the run is opened below this descriptor.
    m_rootName = root;
    m_root = root.isEmpty() ? TFolderBeneath() : TFolderBeneath(root);
    m_localFolder = TFolderBeneath();
    CloseLocalFolders();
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
        // (What CanUploadFile refuses, the two before it have named or passed over.)
        if (leftOutAsChosen(file) || !isChosenDocument(file) || leftOutAsPreview(file, UploadName(file)) ||
            leftOutAsPrevented(file, UploadName(file)))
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
    m_walking = true;
    UploadFolderTree(folder, false);
    NameUnsentFiles();
    return true;
}

void TWebSiteUploader::CopyDocumentsToLocalDir(const QStringList &files)
{
    StartRun(Settings.DocumentsFolder);
    const auto release = qScopeGuard([this] { EndRun(); });
    if (Settings.LocalUploadDir.isEmpty() || !OpenLocalFolder())
        return;
    // The copies are flushed to disk together once the run is through.
    kv::TBatchedWrites batch;
    for (const QString &file : files) {
        if (m_cancelled)
            break;
        if (!leftOutAsChosen(file) && isChosenDocument(file) && !leftOutAsPreview(file, UploadName(file)) &&
            !leftOutAsPrevented(file, UploadName(file)))
            CopyDocumentFileToLocalDir(file);
    }
    FinishLocalWrites(batch);
}

void TWebSiteUploader::CopyFolderToLocalDir(const QString &folder)
{
    StartRun(Settings.DocumentsFolder);
    const auto release = qScopeGuard([this] { EndRun(); });
    if (Settings.DocumentsFolder.isEmpty() || Settings.LocalUploadDir.isEmpty() || !OpenLocalFolder())
        return;
    kv::TBatchedWrites batch;
    m_walking = true;
    UploadFolderTree(folder, true);
    NameUnsentFiles();
    FinishLocalWrites(batch);
}

void TWebSiteUploader::FinishLocalWrites(kv::TBatchedWrites &batch)
{
    QString error;
    if (batch.Finish(&error))
        return;
    AddTranscriptLine(u"Error: "_s + error);
    LocalUploadError = true;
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
    const auto note = [this](const QString &text, const QString &file) { LeaveOut(text, file); };
    NoteLeftOut(entries, m_rootName, note);
    // A link inside goes up as what it leads to, at that place: the link itself is no file to send.
    NoteAliases(entries, m_rootName, note);
    for (const QString &file : entries.Files) {
        if (m_cancelled)
            return;
        const QString name = QFileInfo(file).fileName();
        if (!IsWebSiteFileType(name)) {
            // Sent when a page sends it; else named at the end of the walk.
            struct stat info {};
            if (m_walking && ::lstat(kv::EncodeLocalName(file).constData(), &info) == 0 && S_ISREG(info.st_mode))
                m_walkedOthers.append({file, {quint64(info.st_dev), quint64(info.st_ino)}});
            continue;
        }
        // Earlier versions' preview page: a name the walk of a folder never sends.
        if (name == u"~kv4prev.htm"_s) {
            if (!kv::preview::IsOwnPreviewPage(file))
                LeaveOut(LeftOutPreviewNameText(SiteName(file)), QDir::cleanPath(file));
            continue;
        }
        SendDocument(file, local, true);
    }
    for (const QString &subfolder : entries.Folders) {
        if (m_cancelled)
            return;
        UploadFolderTree(subfolder, local);
    }
}

TOpenedFile TWebSiteUploader::OpenSource(const QString &file, bool toRead) const
{
    if (m_root.IsOpen() && !NameBelowFolder(file, m_rootName).startsWith(u'/'))
        return toRead ? m_root.OpenToRead(file) : m_root.Open(file);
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
    const QString &document, const QString &documentName, const TOpenedFile &source,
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
    const QString from = kv::ShownLocalName(documentName);
    // Each tag looked at where it stands in the text; only a tag whose link is sent is copied out.
    ForEachTag(read.Text, [&](qsizetype, QStringView tagText) {
        if (m_cancelled)
            return false;
        if (tagText.startsWith(u"<!--"))
            return true;
        // A tag the upload sends what it links (its entry looked up once, the link read only then).
        const QString tag = tagText.toString();
        const QString attribute = uploadTagAttribute(Settings.UploadTags, tag);
        if (attribute.isEmpty()) {
            if (m_walking)
                NoteUnsentLink(document, tag);
            return true;
        }
        const QString resolved = ResolveLocalLink(document, GetTagAttribute(tag, attribute));
        if (resolved.isEmpty())
            return true;
        // A folder is no file to send.
        struct stat info {};
        const bool there = statLocalName(resolved, info);
        if (there && S_ISDIR(info.st_mode))
            return true;
        const QString name = SiteName(resolved);
        // A picture that page after page shows, copied already in this run, is not opened again.
        if (there && !name.startsWith(u'/')) {
            const auto copied = m_localCopies.constFind(name);
            if (copied != m_localCopies.cend() && copied->first == info.st_dev && copied->second == info.st_ino)
                return true;
        }
        // Opened below the Documents folder: a file outside it, or that leads out of it by now, is
        // never opened.
        const TOpenedFile dependent = m_root.OpenToRead(resolved);
        TOpenRefusal refusal = dependent.Refusal();
        if (!m_root.IsOpen()) // no Documents folder: nothing lies inside
            refusal = IsDanglingLink(resolved) ? TOpenRefusal::Dangling
                      : EntryExists(resolved)  ? TOpenRefusal::Outside
                                               : TOpenRefusal::Missing;
        if (refusal == TOpenRefusal::Missing)
            return true; // a missing file is the link checker's to find
        if (refusal != TOpenRefusal::None) {
            LeaveOut(LeftOutRefusedText(name, refusal, from), resolved);
            return true;
        }
        // Sent, or named below: the end of the walk has nothing more to say of it.
        m_handled.insert({quint64(dependent.Info().st_dev), quint64(dependent.Info().st_ino)});
        if (leftOutAsPreview(resolved, name, &dependent) || leftOutAsPrevented(resolved, name))
            return true;
        // It goes up under the name it has in the site; one reached from elsewhere by its real place.
        QString relative = name;
        if (relative.startsWith(u'/'))
            relative = NameBelowFolder(dependent.Path(), m_root.ResolvedFolder());
        put(dependent, resolved, relative);
        return true;
    });
}

void TWebSiteUploader::SendDocument(const QString &file, bool local, bool walked)
{
    Pump();
    if (m_cancelled || leftOutAsPreview(file, SiteName(file)) || leftOutAsPrevented(file, SiteName(file)))
        return;
    // A file the walk found below the Documents folder was taken there only when it stays inside
    // (a link out is named by the walk), and it is opened below the folder's descriptor: its name
    // below the folder is its name in the site. A file chosen by name is looked at first.
    const QString walkedName = walked ? WalkedName(file) : QString();
    if (walkedName.isEmpty() && !DocumentStaysInside(file))
        return;
    if (Hooks.ShowItem)
        Hooks.ShowItem(kv::ShownLocalName(walkedName.isEmpty() ? UploadName(file) : walkedName));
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
    // Published in place, it is written back through what was opened.
    const TOpenedFile document = OpenSource(file, !(publish && Settings.PublishChoice == 1));
    if (!document.IsOpen()) {
        LeaveOut(LeftOutRefusedText(SiteName(file), document.Refusal()), QDir::cleanPath(file));
        return;
    }
    // Decided again on what was opened: a preview page put at the name since is not sent.
    if (kv::preview::IsOwnPreviewPage(file, document.Descriptor()))
        return;
    // The page goes up where it really is, and its links are read from there: one reached through a
    // link to its folder ("docs/page.html", "docs" leading to "products/widgets") is the page in
    // "products/widgets".
    bool inside = false;
    QString place = m_root.PlaceOf(document, &inside);
    if (!inside)
        place = file;
    const QString relative = !walkedName.isEmpty() ? NameBelowFolder(place, m_rootName) : UploadName(place);
    const bool fits = kv::FileFitsInMemory(QString(), document.Size());
    if ((publish || scan) && !fits) {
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
    // A walk reads its pages for their links also when none is sent: what they link is named.
    if (scan || (m_walking && walked && fits && IsWebSiteFileType(file)))
        ForEachDependency(place, relative, source, [this, local](const TOpenedFile &dependent, const QString &name,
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
        CopyToLocalUploadDir(source, sent, relative, age, &document);
    else
        PutRemoteFile(source, sent, relative, age);
}

void TWebSiteUploader::NoteUnsentLink(const QString &document, const QString &tagText)
{
    // An end tag, a declaration or a tag with no attribute links nothing.
    if (tagText.startsWith(u"</") || tagText.startsWith(u"<!") || !tagText.contains(u'='))
        return;
    const QString tag = uploadTagName(tagText).toString();
    QString attribute, why;
    if (const auto *entry = uploadTagEntry(Settings.UploadTags, tag)) {
        attribute = entry->second.section(u',', 0, 0).trimmed();
        why = LinkUploadOffReason(tag);
    } else if (kv::ascii::equalsIgnoringCase(tag, u"LINK") && linksStyleSheet(tagText) &&
               uploadTagEntry(Settings.UploadTags, u"IMG")) {
        // A style sheet with no entry of its own goes with the images, whose upload is off.
        attribute = u"HREF"_s;
        why = u"linked by a LINK tag, a style sheet, which goes up with the images, whose upload is off in this "
              u"WebSite's settings"_s;
    }
    QString link = attribute.isEmpty() ? QString() : GetTagAttribute(tagText, attribute);
    if (attribute.isEmpty()) {
        // A kind of tag the upload never sends what it links by.
        for (const QString &candidate : {u"SRC"_s, u"HREF"_s, u"DATA"_s, u"BACKGROUND"_s, u"POSTER"_s}) {
            link = GetTagAttribute(tagText, candidate);
            if (!link.isEmpty())
                break;
        }
        why = LinkNeverSentReason(tag);
    }
    const QString resolved = ResolveLocalLink(document, link);
    if (resolved.isEmpty() || m_notedLinks.contains(resolved))
        return;
    m_notedLinks.insert(resolved);
    // Only a name for the end of the walk: what is sent is decided on what the walk opened.
    struct stat info {};
    if (statLocalName(resolved, info) && S_ISREG(info.st_mode))
        m_unsentLinkWhy.insert({quint64(info.st_dev), quint64(info.st_ino)}, why);
}

void TWebSiteUploader::NameUnsentFiles()
{
    if (m_cancelled)
        return;
    for (const auto &[file, id] : std::as_const(m_walkedOthers)) {
        if (m_handled.contains(id))
            continue;
        LeaveOut(LeftOutNotSentText(SiteName(file), m_unsentLinkWhy.value(id, NotLinkedReason())),
                 QDir::cleanPath(file));
    }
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

bool TWebSiteUploader::LocalEntry(const QString &relativePath, struct stat &info)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    QString why;
    const TLocalFolder *folder = LocalFolder(slash < 0 ? QString() : relativePath.left(slash), false, &why);
    return folder &&
           ::fstatat(folder->Fd, kv::EncodeLocalName(relativePath.mid(slash + 1)).constData(), &info,
                     AT_SYMLINK_NOFOLLOW) == 0;
}

bool TWebSiteUploader::ConfirmLocalOverwrite(const QString &relativePath)
{
    struct stat info {};
    if (!LocalEntry(relativePath, info))
        return true;
    const int answer = AskOverwrite(kv::ShownLocalName(QDir::cleanPath(JoinPath(Settings.LocalUploadDir, relativePath))));
    if (answer == 8)
        m_overwriteAll = true;
    return answer == 6 || answer == 8;
}

bool TWebSiteUploader::IsSourceNewerThanTarget(qint64 sourceModifiedSeconds, const QString &relativePath)
{
    struct stat info {};
    if (!LocalEntry(relativePath, info))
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
    // A line break would end the command that names it, and the server would take what follows
    // for another command: such a file is named, and the run goes on with the rest.
    if (!IsNameSendableOverFtp(remotePath)) {
        LeaveOut(LeftOutServerNameText(remotePath), name);
        return false;
    }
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
                                            qint64 modifiedSeconds, const TOpenedFile *original)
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
    // A picture that many pages show is copied once per run.
    const auto copied = m_localCopies.constFind(relativePath);
    if (copied != m_localCopies.cend() && copied->first == file.Info().st_dev && copied->second == file.Info().st_ino)
        return false;
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const QString folderPart = slash < 0 ? QString() : relativePath.left(slash);
    const QString leaf = relativePath.mid(slash + 1);
    if (leaf.isEmpty() || leaf == u"."_s || leaf == u".."_s) {
        LeaveOut(LeftOutUnwrittenText(relativePath, u"it names no file"_s));
        return false;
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
    // Its folder, opened once for the run: neither the folders made nor the file written go through a
    // link that leads out of the upload folder; a file whose folder lies through one is left out.
    QString why;
    const TLocalFolder *folder = LocalFolder(folderPart, true, &why);
    if (!folder) {
        if (why == kLinksOut) {
            LeaveOut(kv::ShownLocalName(relativePath) + u" ("_s + kLinksOut + u')');
        } else {
            AddTranscriptLine(u"Error: "_s + kv::ShownLocalName(relativePath) + u": "_s + why);
            LeaveOut(LeftOutUnwrittenText(relativePath, why));
            LocalUploadError = true;
        }
        return false;
    }
    // Copied from the opened file into a new file beside the target and renamed over it, so that a
    // failed copy leaves the old file whole and a link at the name is replaced, not followed. The
    // copy is no more open than its source, its ACL included; one whose protection can not be read
    // is its writer's alone.
    kv::TWriteEntry entry;
    entry.Folder = folder->Fd;
    entry.FolderInfo = &folder->Info;
    const QByteArray uploadFolder = kv::EncodeLocalName(m_localFolder.ResolvedFolder());
    entry.FolderName = folder->Resolved.isEmpty() ? uploadFolder : uploadFolder + '/' + folder->Resolved;
    entry.Name = kv::EncodeLocalName(leaf);
    entry.Shown = kv::ShownLocalName(JoinPath(Settings.LocalUploadDir, relativePath));
    const TOpenedFile &protectedAs = original && original->IsOpen() ? *original : file;
    const std::optional<kv::TFileProtection> protection = kv::TFileProtection::Of(protectedAs.Descriptor());
    entry.Mode = int(protectedAs.Info().st_mode & 0700);
    entry.CopyOf = protection ? &*protection : nullptr;
    QString error, readError;
    if (!kv::writeFileAtomicallyAt(
            entry, [&file, &readError](const kv::FileChunkSink &sink) { return file.CopyTo(sink, &readError); },
            &error)) {
        const QString reason = readError.isEmpty() ? error : readError;
        AddTranscriptLine(u"Error: "_s + reason);
        LeaveOut(LeftOutUnwrittenText(relativePath, reason.isEmpty() ? u"the write failed"_s : reason));
        LocalUploadError = true;
        return false;
    }
    m_uploadedOrder << relativePath;
    m_localCopies.insert(relativePath, {file.Info().st_dev, file.Info().st_ino});
    return true;
}
