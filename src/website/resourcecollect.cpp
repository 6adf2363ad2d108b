#include "website/resourcecollect.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/taghelpers.h"
#include "platform/localname.h"
#include "website/sitereplace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

// Copies the resource into a new file of the Resources folder (see CopyResourceIn).
bool copyResourceFile(const QString &resource, const TFolderBeneath &documents, TResourceCopyFile &copy,
                      QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Opened once where its links lead, regular files only, without blocking on a pipe or a device.
    const QString real = ResolvedPath(resource);
    const TOpenedFile source = OpenRegularFile(real.isEmpty() ? resource : real);
    if (!source.IsOpen())
        return fail(source.Error());
    if (!documents.IsOpen())
        return fail(kv::ShownLocalName(documents.Folder()) + u" is not a folder."_s);
    QString why;
    const int folder = documents.MakeFolders(kResourcesFolder, &why);
    if (folder < 0)
        return fail(why);
    copy.Folder = folder;
    const QString leaf = source.Path().mid(source.Path().lastIndexOf(u'/') + 1);
    const qsizetype dot = leaf.lastIndexOf(u'.');
    const QString base = dot > 0 ? leaf.left(dot) : leaf;
    const QString suffix = dot > 0 ? leaf.mid(dot) : QString();
    int fd = -1;
    QByteArray name;
    for (int n = 0; fd < 0 && n < 100000; ++n) {
        name = kv::EncodeLocalName(n == 0 ? leaf : base + u'_' + QString::number(n) + suffix);
        // A new file only: an entry of that name, a link too, is never opened or followed.
        fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(u"Cannot make a file in the folder "_s + kResourcesFolder + u": "_s + systemError(errno));
    }
    if (fd < 0)
        return fail(u"There is no free name for "_s + kv::ShownLocalName(leaf) + u" in the folder "_s + kResourcesFolder);
    copy.Name = name;
    copy.Path = JoinPath(JoinPath(documents.Folder(), kResourcesFolder), kv::DecodeLocalName(name));
    const bool copied = source.CopyTo(
        [fd](const char *data, qsizetype size) {
            while (size > 0) {
                const ssize_t n = ::write(fd, data, size_t(size));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                data += n;
                size -= n;
            }
            return true;
        },
        &why);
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

bool CopyResourceIn(const QString &resource, const QString &documentsFolder, QString &copy, QString *error)
{
    TResourceCopyFile file;
    if (!copyResourceFile(resource, TFolderBeneath(documentsFolder), file, error))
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
    if (hooks.IsDocumentOpen && hooks.ReplaceTagInOpenDocument && hooks.IsDocumentOpen(documentFile))
        hooks.ReplaceTagInOpenDocument(documentFile, qint32(at), oldTag, newTag);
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
        if (at < 0)
            continue; // the tag has left the document since the check
        TResourceCopyFile copy;
        if (!copyResourceFile(use->Target, documents, copy, nullptr)) {
            status(u"Error copying file."_s);
            continue;
        }
        // The link goes back into the attribute it was read from (src, href, background, code, ...).
        QString attribute = ClassifyTag(use->Tag, hooks.UploadTags).Attribute;
        if (attribute.isEmpty())
            attribute = use->Kind == 6 ? u"src"_s : u"href"_s;
        QString tag = use->Tag;
        SetTagAttribute(tag, attribute, MakeRelativePath(use->Document, copy.Path));
        QString error;
        if (!writeTagBack(opened, name, document, at, use->Tag, tag, &error)) {
            status(error); // the document left as it was says why; no tag points at the copy
            continue;
        }
        copy.Kept = true;
        if (hooks.IsDocumentOpen && hooks.ReplaceTagInOpenDocument && hooks.IsDocumentOpen(use->Document))
            hooks.ReplaceTagInOpenDocument(use->Document, qint32(at), use->Tag, tag);
        any = true;
        status(u"Resource Collected."_s);
    }
    return any;
}
