#include "website/resourcecollect.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/previewfiles.h"
#include "core/taghelpers.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "website/leftout.h"
#include "website/sitereplace.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kResourcesFolder = u"Resources"_s;

// A new file in the Resources folder, open below it: removed again unless kept.
struct TResourceCopyFile {
    int Folder = -1;
    QByteArray Name;
    QString Path;
    bool Kept = false;

    TResourceCopyFile() = default;
    TResourceCopyFile(const TResourceCopyFile &) = delete;
    TResourceCopyFile &operator=(const TResourceCopyFile &) = delete;
    ~TResourceCopyFile()
    {
        if (Folder < 0)
            return;
        if (!Kept && !Name.isEmpty())
            ::unlinkat(Folder, Name.constData(), 0);
        ::close(Folder);
    }
};

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Every byte of the source, from its start, into the new file.
bool copyBytes(int source, int target, const QString &sourceName, const QString &targetName, QString *error)
{
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(source, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            if (error)
                *error = systemError(saved) + u" : "_s + kv::ShownLocalName(sourceName);
            return false;
        }
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(target, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int saved = w < 0 ? errno : ENOSPC;
                if (error)
                    *error = u"Cannot write "_s + kv::ShownLocalName(targetName) + u": "_s + systemError(saved);
                return false;
            }
            done += w;
        }
        at += n;
    }
}

// A descriptor closed with the object.
struct TDescriptor {
    int Fd = -1;
    TDescriptor() = default;
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;
    ~TDescriptor()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

QString notTheFoundFileText(const QString &resource)
{
    return kv::ShownLocalName(resource) +
           u" is not the file the WebSite check found (it became a link or another file since): it was not "
           u"collected. Check the WebSite again."_s;
}

// Opens the resource the check found, for reading: the file at its place now must be that file
// (its device and inode), a regular file, and no link. Inside the Documents folder it is opened below
// the folder; elsewhere its folder is opened by its path and the file in it without following a
// link. False with *error (and *refused when it is another file than the one found, or a link).
bool openFoundResource(const QString &resource, const TFoundFile &found, const TFolderBeneath &documents,
                       TOpenedFile &inside, TDescriptor &outside, struct stat &info, QString *error, bool *refused)
{
    const auto fail = [&](const QString &why, bool notFound) {
        if (error)
            *error = why;
        if (refused)
            *refused = notFound;
        return false;
    };
    int fd = -1;
    if (documents.IsOpen() && !NameBelowFolder(resource, documents.Folder()).startsWith(u'/')) {
        inside = documents.Open(resource);
        if (!inside.IsOpen()) {
            const TOpenRefusal why = inside.Refusal();
            const bool becameALink = why == TOpenRefusal::Outside || why == TOpenRefusal::Changed || why == TOpenRefusal::Dangling;
            return fail(becameALink ? notTheFoundFileText(resource) : inside.Error(), becameALink);
        }
        fd = inside.Descriptor();
    } else {
        const QByteArray name = kv::EncodeLocalName(QDir::cleanPath(resource));
        const qsizetype slash = name.lastIndexOf('/');
        if (slash < 0)
            return fail(notTheFoundFileText(resource), true);
        const QByteArray folderName = slash == 0 ? QByteArray("/") : name.left(slash);
        TDescriptor folder;
        folder.Fd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder.Fd < 0) {
            const int saved = errno;
            return fail(systemError(saved) + u" : "_s + kv::ShownLocalName(resource), false);
        }
        // Without blocking on a pipe or a device, and never through a link.
        outside.Fd = ::openat(folder.Fd, name.mid(slash + 1).constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (outside.Fd < 0) {
            const int saved = errno;
            if (saved == ELOOP)
                return fail(notTheFoundFileText(resource), true);
            return fail(systemError(saved) + u" : "_s + kv::ShownLocalName(resource), false);
        }
        fd = outside.Fd;
    }
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        return fail(systemError(saved) + u" : "_s + kv::ShownLocalName(resource), false);
    }
    if (!S_ISREG(info.st_mode))
        return fail(kv::ShownLocalName(resource) + u" is not a file (a folder, a pipe, a device or a socket)."_s, false);
    if (!found.Known || found.WasLink || found.Type != S_IFREG || info.st_dev != found.Device || info.st_ino != found.Inode)
        return fail(notTheFoundFileText(resource), true);
    ::fcntl(fd, F_SETFL, O_RDONLY);
    return true;
}

// Whether the path (its links followed) leads to the file found; nothing is opened.
bool leadsToFile(const QString &path, const TFoundFile &found)
{
    struct stat st {};
    return ::stat(kv::EncodeLocalName(QDir::cleanPath(path)).constData(), &st) == 0 && st.st_dev == found.Device &&
           st.st_ino == found.Inode;
}

// Copies the resource the check found into a new file of the Resources folder (see CopyResourceIn).
bool copyResourceFile(const QString &resource, const TFoundFile &found, const TFolderBeneath &documents,
                      TResourceCopyFile &copy, QString *error, bool *refused = nullptr)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (refused)
        *refused = false;
    // A preview page the program wrote is never collected into the WebSite.
    if (kv::preview::IsOwnPreviewPage(resource))
        return fail(kv::ShownLocalName(resource) + u" is a preview page: it was not collected."_s);
    TOpenedFile inside;
    TDescriptor outside;
    struct stat info {};
    if (!openFoundResource(resource, found, documents, inside, outside, info, error, refused))
        return false;
    const int source = inside.IsOpen() ? inside.Descriptor() : outside.Fd;
    if (!documents.IsOpen())
        return fail(kv::ShownLocalName(documents.Folder()) + u" is not a folder."_s);
    QString why;
    const int folder = documents.MakeFolders(kResourcesFolder, &why);
    if (folder < 0)
        return fail(why);
    copy.Folder = folder;
    const QString cleaned = QDir::cleanPath(resource);
    const QString leaf = cleaned.mid(cleaned.lastIndexOf(u'/') + 1);
    const qsizetype dot = leaf.lastIndexOf(u'.');
    const QString base = dot > 0 ? leaf.left(dot) : leaf;
    const QString suffix = dot > 0 ? leaf.mid(dot) : QString();
    int fd = -1;
    QByteArray name;
    for (int n = 0; fd < 0 && n < 100000; ++n) {
        name = kv::EncodeLocalName(n == 0 ? leaf : base + u'_' + QString::number(n) + suffix);
        // A new file only: an entry of that name, a link too, is never opened or followed. It is
        // its writer's alone until it is given its original's protection below.
        fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(u"Cannot make a file in the folder "_s + kResourcesFolder + u": "_s + systemError(errno));
    }
    if (fd < 0)
        return fail(u"There is no free name for "_s + kv::ShownLocalName(leaf) + u" in the folder "_s + kResourcesFolder);
    copy.Name = name;
    copy.Path = JoinPath(JoinPath(documents.Folder(), kResourcesFolder), kv::DecodeLocalName(name));
    const bool copied = copyBytes(source, fd, resource, copy.Path, &why);
    // No more readable than the original, its ACL included, and with no set-id bit.
    if (copied) {
        if (const std::optional<kv::TFileProtection> protection = kv::TFileProtection::Of(source))
            kv::GiveCopyProtection(fd, *protection);
    }
    const bool flushed = copied && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!copied)
        return fail(why);
    if (!flushed || !closed)
        return fail(u"Cannot write "_s + kv::ShownLocalName(copy.Path) + u": "_s + systemError(errno));
    return true;
}

// Where the old tag stands in the text: at the offset, else its first occurrence; -1 when gone.
qsizetype oldTagAt(const QString &text, qint32 offset, const QString &oldTag)
{
    if (offset >= 0 && QStringView(text).mid(offset, oldTag.size()) == oldTag)
        return offset;
    return text.indexOf(oldTag);
}

// Opens the using document: below the Documents folder when there is one (a document outside it, a
// link out of it, a pipe or a file swapped in is refused), else as it is.
TOpenedFile openUsingDocument(const QString &file, const TFolderBeneath &documents)
{
    return !documents.Folder().isEmpty() ? documents.Open(file) : OpenRegularFile(file);
}

// Writes the document back with the tag replaced; false with *error when it was left as it was.
bool writeTagBack(const TOpenedFile &opened, const QString &name, TDocumentText &document, qsizetype at,
                  const QString &oldTag, const QString &newTag, QString *error)
{
    // A page the user may not write is left as it is, as the editor leaves it.
    if (!kv::MayWriteFile(opened.Descriptor())) {
        if (error)
            *error = LeftOutUnwrittenText(name, u"it is read-only"_s);
        return false;
    }
    document.Text.replace(at, oldTag.size(), newTag);
    QString why;
    if (WriteDocumentText(opened, document, &why))
        return true;
    if (error)
        *error = ChangedSinceOpened(opened) ? LeftOutRefusedText(name, TOpenRefusal::Changed) : why;
    return false;
}

} // namespace

QString MakeResourcesFolder(const QString &documentsFolder)
{
    const TFolderBeneath documents(documentsFolder);
    const int folder = documents.MakeFolders(kResourcesFolder);
    if (folder < 0)
        return {};
    ::close(folder);
    return JoinPath(documentsFolder, kResourcesFolder);
}

bool CopyResourceIn(const QString &resource, const TFoundFile &found, const QString &documentsFolder, QString &copy,
                    QString *error)
{
    TResourceCopyFile file;
    if (!copyResourceFile(resource, found, TFolderBeneath(documentsFolder), file, error))
        return false;
    file.Kept = true;
    copy = file.Path;
    return true;
}

bool ReplaceTagInDocument(qint32 offset, const QString &documentFile, const QString &newTag, const QString &oldTag,
                          const TCollectHooks &hooks, QString *error)
{
    if (oldTag.isEmpty())
        return false;
    const TFolderBeneath documents(hooks.DocumentsFolder);
    const QString name = DocumentNameBelow(documentFile, documents);
    const TOpenedFile opened = openUsingDocument(documentFile, documents);
    TDocumentText document;
    QString leftOut;
    if (!ReadOpenedDocument(opened, name, document, leftOut)) {
        if (error)
            *error = leftOut;
        return false;
    }
    const qsizetype at = oldTagAt(document.Text, offset, oldTag);
    if (at < 0 || !writeTagBack(opened, name, document, at, oldTag, newTag, error))
        return false;
    if (hooks.ReplaceTagInOpenDocument)
        hooks.ReplaceTagInOpenDocument(documentFile, TFileKey::Of(opened.Info()), qint32(at), oldTag, newTag);
    return true;
}

bool CollectResource(const TResourceDocList &resource, const QString &documentsFolder, const TCollectHooks &hooks)
{
    auto status = [&](const QString &text) {
        if (hooks.ShowCheckStatus)
            hooks.ShowCheckStatus(text);
    };
    bool any = false;
    const TFolderBeneath documents(documentsFolder);
    // One file, one copy: made for the first use that can take it, and every use pointed at it. It
    // goes again when no use could be pointed at it.
    std::unique_ptr<TResourceCopyFile> copy;
    for (int i = resource.GetCount() - 1; i >= 0; --i) {
        if (hooks.Cancelled && hooks.Cancelled())
            break;
        const TResourceDetails *use = resource.GetItem(i);
        // The using document first, opened once below the WebSite's folder: one that leads out of
        // it is not rewritten, so no copy is made for it.
        const QString name = DocumentNameBelow(use->Document, documents);
        const TOpenedFile opened = documents.Open(use->Document);
        TDocumentText document;
        QString leftOut;
        if (!documents.IsOpen() || !ReadOpenedDocument(opened, name, document, leftOut)) {
            status(documents.IsOpen() ? leftOut : u"Error copying file."_s);
            continue;
        }
        const qsizetype at = use->Tag.isEmpty() ? -1 : oldTagAt(document.Text, use->Offset, use->Tag);
        if (at < 0) {
            // The tag has left the document since the check: named, the document left as it is.
            status(kv::ShownLocalName(name) + u": the link to "_s + kv::ShownLocalName(use->Link) +
                   u" is no longer where the WebSite check found it (the page changed since): it was not pointed at "
                   u"the collected file. Check the WebSite again."_s);
            continue;
        }
        // The one copy is of the file the check found: a use whose way leads to another file now is
        // not pointed at it.
        if (resource.Found.Known && !leadsToFile(use->Target, resource.Found)) {
            status(notTheFoundFileText(use->Target));
            continue;
        }
        if (!copy) {
            // A failed try removes what it made as it goes.
            auto attempt = std::make_unique<TResourceCopyFile>();
            QString why;
            bool refused = false;
            // The file under the name the check listed it by (the first use's way to it).
            const QString source = resource.Target.isEmpty() ? use->Target : resource.Target;
            if (!copyResourceFile(source, resource.Found, documents, *attempt, &why, &refused)) {
                // Another file than the one the check found is never copied in, and the user is told.
                status(refused ? why : u"Error copying file."_s);
                continue;
            }
            copy = std::move(attempt);
        }
        // The link goes back into the attribute it was read from (src, href, background, code, ...).
        QString attribute = ClassifyTag(use->Tag, hooks.UploadTags).Attribute;
        if (attribute.isEmpty())
            attribute = use->Kind == 6 ? u"src"_s : u"href"_s;
        QString tag = use->Tag;
        SetTagAttribute(tag, attribute, MakeRelativePath(use->Document, copy->Path));
        QString error;
        if (!writeTagBack(opened, name, document, at, use->Tag, tag, &error)) {
            status(error); // the document left as it was says why; no tag points at the copy
            continue;
        }
        copy->Kept = true;
        if (hooks.ReplaceTagInOpenDocument)
            hooks.ReplaceTagInOpenDocument(use->Document, TFileKey::Of(opened.Info()), qint32(at), use->Tag, tag);
        any = true;
        status(u"Resource Collected."_s);
    }
    return any;
}
