#include "website/resourcecollect.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/taghelpers.h"
#include "website/sitereplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

bool CopyToFreeName(const QString &source, QString &target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString candidate = target;
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = folder + u'/' + base + u'_' + QString::number(n) + suffix;
    if (!QFile::copy(source, candidate))
        return false;
    target = candidate;
    return true;
}

QString MakeResourcesFolder(const QString &documentsFolder)
{
    const QString folder = JoinPath(documentsFolder, u"Resources"_s);
    if (!IsWriteInsideFolder(folder, documentsFolder))
        return {};
    QDir().mkpath(folder);
    return IsPathInsideFolder(folder, documentsFolder) && QFileInfo(folder).isDir() ? folder : QString();
}

bool ReplaceTagInDocument(qint32 offset, const QString &documentFile, const QString &newTag, const QString &oldTag,
                          const TCollectHooks &hooks, QString *error)
{
    TDocumentText document;
    if (oldTag.isEmpty())
        return false;
    if (!hooks.DocumentsFolder.isEmpty() && !IsPathInsideFolder(documentFile, hooks.DocumentsFolder))
        return false;
    if (!ReadDocumentText(documentFile, document, error))
        return false;
    qsizetype at = -1;
    if (offset >= 0 && QStringView(document.Text).mid(offset, oldTag.size()) == oldTag)
        at = offset;
    else
        at = document.Text.indexOf(oldTag);
    if (at < 0)
        return false;
    document.Text.replace(at, oldTag.size(), newTag);
    if (!WriteDocumentText(documentFile, document, error))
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
    TCollectHooks inside = hooks;
    inside.DocumentsFolder = documentsFolder;
    for (int i = resource.GetCount() - 1; i >= 0; --i) {
        if (hooks.Cancelled && hooks.Cancelled())
            break;
        const TResourceDetails *use = resource.GetItem(i);
        const QString folder = MakeResourcesFolder(documentsFolder);
        // A document that leads out of the WebSite is not rewritten, so no copy is made for it.
        if (folder.isEmpty() || !IsPathInsideFolder(use->Document, documentsFolder)) {
            status(u"Error copying file."_s);
            continue;
        }
        QString target = JoinPath(folder, QFileInfo(use->Target).fileName());
        if (!CopyToFreeName(use->Target, target)) {
            status(u"Error copying file."_s);
            continue;
        }
        // The link goes back into the attribute it was read from (src, href, background, code, ...).
        QString attribute = ClassifyTag(use->Tag, hooks.UploadTags).Attribute;
        if (attribute.isEmpty())
            attribute = use->Kind == 6 ? u"src"_s : u"href"_s;
        QString tag = use->Tag;
        SetTagAttribute(tag, attribute, MakeRelativePath(use->Document, target));
        QString error;
        if (ReplaceTagInDocument(use->Offset, use->Document, tag, use->Tag, inside, &error)) {
            any = true;
            status(u"Resource Collected."_s);
        } else {
            QFile::remove(target); // no tag points at this copy
            if (!error.isEmpty())
                status(error); // a document left as it was says why
        }
    }
    return any;
}
