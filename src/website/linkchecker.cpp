#include "website/linkchecker.h"

#include "core/ascii.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/previewfiles.h"
#include "core/taghelpers.h"
#include "platform/localname.h"
#include "website/sitereplace.h"
#include "website/websitefile.h"

#include <QScopeGuard>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

// --- result lists -----------------------------------------------------------------------------------

void TCustomDocList::AddDetails(quint8 kind, const QString &document, const QString &target, const QString &link,
                                const QString &tag, qint32 offset)
{
    m_items.append({kind, document, target, link, tag, offset});
}

const TResourceDetails *TCustomDocList::GetItem(int index) const
{
    return index >= 0 && index < m_items.size() ? &m_items[index] : nullptr;
}

void TCustomDocList::Delete(int index)
{
    if (index >= 0 && index < m_items.size())
        m_items.removeAt(index);
}

void FreeCheckResults(TCheckResults &results)
{
    results.Links.Clear();
    results.Resources.Clear();
}

void FreeCheckResultsSafely(TCheckResults &results) noexcept
{
    try {
        FreeCheckResults(results);
    } catch (...) {
    }
}

// --- classifying tags -------------------------------------------------------------------------------

namespace {

// Whether the tag, blanks trimmed, starts with "<base" once in lower case (no copy of it is made:
// each of the five characters in lower case is compared; none of them comes of a character whose
// lower case is longer than one).
bool isBaseTag(QStringView tag)
{
    static constexpr char16_t kBase[] = u"<base";
    const QStringView t = tag.trimmed();
    if (t.size() < 5)
        return false;
    for (qsizetype i = 0; i < 5; ++i)
        if (t[i].toLower() != QChar(kBase[i]))
            return false;
    return true;
}

bool tagStarts(const QString &lowered, QStringView name)
{
    // "<img" followed by a blank (or any white space: a tag may break its line after the name).
    return lowered.size() > name.size() + 1 && lowered.startsWith(u'<') && QStringView(lowered).mid(1).startsWith(name) &&
           lowered.at(name.size() + 1).isSpace();
}

// tagStarts with the name in lower case: an ASCII name (all of them in practice) is compared
// without making a lower-case copy of it.
bool tagStartsName(const QString &lowered, const QString &name)
{
    if (!kv::ascii::isAscii(name))
        return tagStarts(lowered, name.toLower());
    const qsizetype n = name.size();
    return lowered.size() > n + 1 && lowered[0] == u'<' && lowered[n + 1].isSpace() &&
           kv::ascii::equalsIgnoringCase(QStringView(lowered).sliced(1, n), name);
}

bool hasScheme(const QString &link) { return link.contains(u"://"_s); }

// The kind for "file://" / no scheme / other scheme, converting a file URL to its path.
int byScheme(QString &link, int local, int other)
{
    if (link.startsWith(u"file://"_s)) {
        link = FileURLToPath(link);
        return local;
    }
    return hasScheme(link) ? other : local;
}

} // namespace

TClassifiedTag ClassifyTag(const QString &tagText, const QList<QPair<QString, QString>> &uploadTags)
{
    TClassifiedTag result;
    const QString t = tagText.trimmed().toLower();
    auto take = [&](const QString &attribute) {
        result.Link = GetTagAttribute(tagText, attribute);
        result.Attribute = attribute;
        result.Offset = result.Link.isEmpty() ? 0 : qint32(qMax<qsizetype>(0, tagText.indexOf(result.Link)));
        return !result.Link.isEmpty();
    };
    QString &link = result.Link;
    if (tagStarts(t, u"img")) {
        if (take(u"src"_s))
            result.Kind = byScheme(link, 6, 5);
    } else if (tagStarts(t, u"applet")) {
        if (take(u"code"_s))
            result.Kind = byScheme(link, 0, 11);
    } else if (tagStarts(t, u"embed")) {
        if (take(u"src"_s))
            result.Kind = byScheme(link, 1, 11);
    } else if (tagStarts(t, u"bgsound")) {
        if (take(u"src"_s))
            result.Kind = byScheme(link, 2, 11);
    } else if (tagStarts(t, u"a") || tagStarts(t, u"area")) {
        if (take(u"href"_s)) {
            if (link.startsWith(u"http://"_s) || link.startsWith(u"ftp://"_s))
                result.Kind = 3;
            else if (link.startsWith(u"file://"_s))
                result.Kind = byScheme(link, 4, 4);
            else if (link.startsWith(u"mailto:"_s))
                result.Kind = 7;
            else if (hasScheme(link))
                result.Kind = 7;
            else if (link.toLower().startsWith(u"javascript:"_s))
                result.Kind = 7;
            else if (link.startsWith(u'#'))
                result.Kind = 8;
            else
                result.Kind = 4;
        }
    } else if (tagStarts(t, u"body") || tagStarts(t, u"table") || tagStarts(t, u"td") || tagStarts(t, u"th")) {
        if (take(u"background"_s))
            result.Kind = byScheme(link, 6, 5);
    } else if (tagStarts(t, u"frame") || tagStarts(t, u"iframe") || tagStarts(t, u"script")) {
        if (take(u"src"_s)) {
            if (link.startsWith(u"http://"_s) || link.startsWith(u"ftp://"_s))
                result.Kind = 3;
            else if (hasScheme(link) && !link.startsWith(u"file://"_s))
                result.Kind = 7; // https and other schemes can not be checked on the disk
            else
                result.Kind = byScheme(link, 4, 4);
        }
    } else {
        for (const auto &[name, value] : uploadTags) {
            if (!tagStartsName(t, name))
                continue;
            // An entry whose attribute the tag does not carry gives way to the next one.
            const QString attribute = value.section(u',', 0, 0).trimmed();
            if (attribute.isEmpty() || !take(attribute))
                continue;
            result.Kind = byScheme(link, 9, 10);
            break;
        }
    }
    if (result.Link.isEmpty())
        result.Kind = 11;
    return result;
}

// --- the checker ------------------------------------------------------------------------------------

TLinkChecker::TLinkChecker(TCheckSettings settings, TCheckHooks hooks)
    : m_settings(std::move(settings)), m_hooks(std::move(hooks))
{
    if (!m_settings.DocumentsFolder.isEmpty())
        m_documents = TFolderBeneath(m_settings.DocumentsFolder);
}

bool TLinkChecker::IsWebSiteFileType(const QString &file) const
{
    return IsWebSiteDocumentName(file, m_settings.Extensions);
}

void TLinkChecker::ScanFolder(const QString &folder, bool recurse, TCheckResults &results)
{
    // The walk stays in the Documents folder, else in its own folder; that folder is opened once.
    if (!m_settings.DocumentsFolder.isEmpty()) {
        scanFolder(m_documents, folder, recurse, results);
        return;
    }
    const TFolderBeneath own(folder);
    scanFolder(own, folder, recurse, results);
}

void TLinkChecker::scanFolder(const TFolderBeneath &root, const QString &folder, bool recurse, TCheckResults &results)
{
    const TFolderInside entries = root.List(folder);
    NoteLeftOut(entries, root.Folder(), [this](const QString &text, const QString &file) { m_leftOut.Add(text, file); });
    for (const QString &file : entries.Files) {
        if (cancelled())
            return;
        if (!IsWebSiteFileType(file.mid(file.lastIndexOf(u'/') + 1)))
            continue;
        scanDocument(root, file, results);
    }
    if (!recurse)
        return;
    for (const QString &subfolder : entries.Folders) {
        if (cancelled())
            return;
        scanFolder(root, subfolder, true, results);
    }
}

void TLinkChecker::ScanDocument(const QString &file, TCheckResults &results)
{
    scanDocument(m_documents, file, results);
}

void TLinkChecker::scanDocument(const TFolderBeneath &root, const QString &given, TCheckResults &results)
{
    const QString name = DocumentNameBelow(given, root);
    if (m_hooks.ShowItem)
        m_hooks.ShowItem(kv::ShownLocalName(name));
    if (m_hooks.ShowItemStatus)
        m_hooks.ShowItemStatus(u"Checking Document..."_s);
    // Opened once below the WebSite's folder and read through what was opened: a document that
    // leads out of it, a pipe or one too big is named and not read.
    const TOpenedFile opened = OpenWebSiteDocument(given, root, true);
    TDocumentText document;
    QString leftOut;
    // A preview page the program wrote (known by its mark) is no document of the WebSite.
    if (opened.IsOpen() && kv::preview::IsOwnPreviewPage(given, opened.Descriptor()))
        return;
    if (!ReadOpenedDocument(opened, name, document, leftOut)) {
        m_leftOut.Add(leftOut, given);
        return;
    }
    // Its links are read from where it really is: a page reached through a link to its folder
    // ("docs" leading to "products/widgets") is the page in "products/widgets".
    bool inside = false;
    QString file = root.PlaceOf(opened, &inside);
    if (!inside)
        file = given;
    const QString &text = document.Text;
    if (text.isEmpty())
        return;
    QString baseHref;
    ForEachTag(text, [&](qsizetype, QStringView tag) {
        if (!isBaseTag(tag))
            return true;
        baseHref = GetTagAttribute(tag.toString(), u"href"_s);
        return false;
    });
    ForEachTag(text, [&](qsizetype offset, QStringView tagText) {
        if (cancelled())
            return false;
        if (m_hooks.ShowProgress)
            m_hooks.ShowProgress(qint32(offset), qint32(text.size()));
        forget();
        if (tagText.startsWith(u"<!--"))
            return true;
        const QString tag = tagText.toString();
        const TClassifiedTag c = ClassifyTag(tag, m_settings.UploadTags);
        if (c.Kind == 11)
            return true;
        checkLocalLink(root, file, text, tag, qint32(offset), c.Kind, c.Link, baseHref, results);
        recordExternalResource(root, file, tag, qint32(offset), c.Kind, c.Link, results);
        return true;
    });
}

namespace {

bool hasNamedAnchor(const QString &html, const QString &name)
{
    QStringList tags;
    SplitTags(html, tags, false, false);
    for (const QString &tag : std::as_const(tags))
        if (tag.trimmed().toLower().startsWith(u"<a "_s) &&
            GetTagAttribute(tag, u"name"_s).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString quoted(const QString &text) { return u'"' + text + u'"'; }

// Whether the path names a file (its links followed); the path's bytes as they are, so that a
// folder whose name is not UTF-8 is looked at under its own name.
bool isFileAt(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(kv::EncodeLocalName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// A link's target in a page of the walk is looked up from the folders the walk keeps open when it
// lies in the folder walked (a deep tree costs what a flat one does), else by name; the checks of one
// tag share what was found.
bool TLinkChecker::locate(const TFolderBeneath &root, const QString &path, TFolderBeneath::TPlace &place)
{
    if (!m_located.Valid || m_located.Path != path) {
        m_located.Found = root.Locate(path, m_located.Place);
        m_located.Path = path;
        m_located.Valid = true;
    }
    place = m_located.Place;
    return m_located.Found;
}

bool TLinkChecker::isFileBelow(const TFolderBeneath &root, const QString &path)
{
    TFolderBeneath::TPlace place;
    return locate(root, path, place) && S_ISREG(place.Info.st_mode);
}

bool TLinkChecker::existsBelow(const TFolderBeneath &root, const QString &path)
{
    TFolderBeneath::TPlace place;
    return locate(root, path, place);
}

bool TLinkChecker::targetHoldsAnchor(const TFolderBeneath &root, const QString &document, const QString &target,
                                     const QString &anchor)
{
    // Opened as the documents are: a target that leads out of the WebSite's folder is not read.
    const TOpenedFile opened = OpenWebSiteDocument(target, root, true);
    TDocumentText html;
    QString leftOut;
    if (!ReadOpenedDocument(opened, DocumentNameBelow(target, root), html, leftOut, DocumentNameBelow(document, root))) {
        m_leftOut.Add(leftOut, target);
        return false;
    }
    return hasNamedAnchor(html.Text, anchor);
}

void TLinkChecker::checkLocalLink(const TFolderBeneath &root, const QString &document, const QString &text,
                                  const QString &tag, qint32 tagOffset, int kind, QString link,
                                  const QString &baseHref, TCheckResults &results)
{
    if (kind == 7 || kind == 11 || link.isEmpty())
        return;
    int image = 0;
    int status = 1;
    QString message = u"Unverified Resource"_s;
    QString target;
    int joinedImage = -1;
    auto found = [&](bool ok, const QString &okText, const QString &missingText) {
        status = ok ? 2 : 3;
        message = ok ? okText : missingText;
    };
    // With a base address, a link that is not a file here is taken as remote, joined to the base.
    if (!baseHref.isEmpty() && (kind == 6 || kind == 4 || kind == 0 || kind == 1 || kind == 2 || kind == 9) &&
        !existsBelow(root, MakeAbsolutePath(document, link.section(u'#', 0, 0)))) {
        QString base = baseHref;
        const qsizetype cut = qMax(qMax(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\')), base.lastIndexOf(u':'));
        base = base.left(cut + 1);
        link = JoinURL(base, link);
        joinedImage = kind == 6 ? 8 : kind == 4 ? 7 : 25;
        kind = kind == 6 ? 5 : kind == 9 ? 10 : 3;
    }
    switch (kind) {
    case 6: {
        image = 5;
        target = MakeAbsolutePath(document, link);
        found(isFileBelow(root, target), u"Local Image OK"_s, u"Cannot find Local Image "_s + quoted(link));
        break;
    }
    case 4: {
        image = 4;
        const qsizetype hash = link.indexOf(u'#');
        const QString filePart = hash < 0 ? link : link.left(hash);
        const QString anchor = hash < 0 ? QString() : link.mid(hash + 1);
        target = MakeAbsolutePath(document, filePart);
        if (!anchor.isEmpty() && !root.Folder().isEmpty() && NameBelowFolder(target, root.Folder()).startsWith(u'/')) {
            // A page outside the WebSite's folder is not read, nor looked at, to find an anchor.
            target = link;
            found(false, {}, u"Local Link leads outside the WebSite's folder."_s);
        } else if (!isFileBelow(root, target)) {
            found(false, {}, u"Cannot find Local file "_s + quoted(filePart) + anchor);
        } else if (anchor.isEmpty()) {
            found(true, u"Local File OK"_s, {});
        } else {
            const bool holds = targetHoldsAnchor(root, document, target, anchor);
            target = link;
            found(holds, u"Internal Document Link OK"_s,
                  u"Cannot find Internal Document Link "_s + quoted(filePart));
        }
        break;
    }
    case 8: {
        image = 4;
        target = document + link;
        const QString name = link.mid(1);
        found(text.contains(u"<a name=\""_s + name, Qt::CaseInsensitive), u"Internal Document Link OK"_s,
              u"Cannot find Internal Document Link "_s + quoted(name));
        break;
    }
    case 1:
    case 0:
    case 2:
    case 9: {
        image = 24;
        QString path = link;
        if (kind == 0 && !path.endsWith(u".class"_s, Qt::CaseInsensitive))
            path += u".class"_s;
        target = MakeAbsolutePath(document, path);
        const bool ok = isFileBelow(root, target);
        if (kind == 1)
            found(ok, u"Embedded Local File OK"_s, u"Cannot find Local Embedded File "_s + quoted(link));
        else if (kind == 0)
            found(ok, u"Local Applet File OK"_s, u"Cannot find Local Applet File "_s + quoted(link));
        else if (kind == 2)
            found(ok, u"Local Background Sound File OK"_s, u"Cannot find Local Background Sound File "_s + quoted(link));
        else
            found(ok, u"Local Custom Link OK"_s, u"Cannot find Custom Link "_s + quoted(link));
        break;
    }
    case 3:
        image = 7;
        target = link;
        break;
    case 5:
        image = 8;
        target = link;
        break;
    case 10:
        image = 25;
        target = link;
        break;
    default:
        return;
    }
    if (joinedImage >= 0)
        image = joinedImage;
    bool created = false;
    TLinkDocList *entry = results.Links.FindOrAdd(target, created);
    if (created) {
        entry->Link = link;
        entry->Kind = kind;
        entry->Status = status;
        entry->ImageIndex = image;
        entry->Message = std::move(message);
    }
    if (entry->Status != 2 || m_keepUsesOfFound)
        entry->AddDetails(document, target, link, tag, tagOffset);
}

TFoundFile FoundFileAt(const QString &path)
{
    TFoundFile found;
    struct stat st {};
    if (path.isEmpty() || ::lstat(kv::EncodeLocalName(path).constData(), &st) != 0)
        return found;
    found.Known = true;
    found.WasLink = S_ISLNK(st.st_mode);
    found.Device = st.st_dev;
    found.Inode = st.st_ino;
    found.Type = st.st_mode & S_IFMT;
    return found;
}

void TLinkChecker::recordExternalResource(const TFolderBeneath &root, const QString &document, const QString &tag,
                                          qint32 tagOffset, int kind, const QString &link, TCheckResults &results)
{
    if (link.isEmpty() || kind == 3 || kind == 5 || kind == 7 || kind == 10 || kind == 8)
        return;
    QString target = MakeAbsolutePath(document, link.section(u'#', 0, 0));
    // A preview page is never collected into the WebSite.
    if (kv::preview::IsOwnPreviewPage(target))
        return;
    // An existing file is inside only when its real place is (a link in the site may lead out of
    // it), and is listed by its real place; a missing one by the path the link names.
    // The walk's root is the Documents folder, opened once, whenever there is one.
    TFolderBeneath::TPlace place;
    QString key;
    if (locate(root, target, place)) {
        if (!m_settings.DocumentsFolder.isEmpty() && place.Inside)
            return;
        target = place.Resolved;
        // One file is one resource, however the pages spell the way to it.
        key = u"file:"_s + QString::number(quint64(place.Info.st_dev)) + u':' +
              QString::number(quint64(place.Info.st_ino));
    } else {
        QString folder = m_settings.DocumentsFolder;
        if (!folder.endsWith(u'/'))
            folder += u'/';
        if (target.startsWith(folder, Qt::CaseInsensitive))
            return;
        key = target;
    }
    bool created = false;
    TResourceDocList *entry = results.Resources.FindOrAddKey(std::move(key), target, created);
    if (created) {
        entry->Link = link;
        entry->Status = 6;
        entry->ImageIndex = 6;
        entry->Found = FoundFileAt(target);
    }
    entry->AddDetails(quint8(kind), document, target, link, tag, tagOffset);
}

int TLinkChecker::CheckFolder(const QString &folder, bool recurse, QList<const TLinkDocList *> &errors,
                              QList<const TResourceDocList *> &resources, TCheckResults &results)
{
    if (m_hooks.ShowStatus)
        m_hooks.ShowStatus(u"Checking Documents..."_s);
    // The links found in place are not listed: their uses are not recorded.
    m_keepUsesOfFound = false;
    const auto keepAgain = qScopeGuard([this] { m_keepUsesOfFound = true; });
    ScanFolder(folder, recurse, results);
    if (m_hooks.ShowStatus)
        m_hooks.ShowStatus(u"Collating Results..."_s);
    const qsizetype before = errors.size() + resources.size();
    for (int i = 0; i < results.Links.Count(); ++i)
        if (results.Links.At(i)->Status != 2)
            errors.append(results.Links.At(i));
    for (int i = 0; i < results.Resources.Count(); ++i)
        if (isFileAt(results.Resources.At(i)->Target))
            resources.append(results.Resources.At(i));
    return int(errors.size() + resources.size() - before);
}

int TLinkChecker::CheckDocumentFile(const QString &file, QList<const TLinkDocList *> &errors,
                                    QList<const TResourceDocList *> &resources, TCheckResults &results)
{
    if (m_hooks.ShowStatus)
        m_hooks.ShowStatus(u"Checking Documents..."_s);
    ScanDocument(file, results);
    if (m_hooks.ShowStatus)
        m_hooks.ShowStatus(u"Collating Results..."_s);
    const qsizetype before = errors.size() + resources.size();
    for (int i = 0; i < results.Links.Count(); ++i)
        if (!isFileAt(results.Links.At(i)->Target))
            errors.append(results.Links.At(i));
    for (int i = 0; i < results.Resources.Count(); ++i)
        if (isFileAt(results.Resources.At(i)->Target))
            resources.append(results.Resources.At(i));
    return int(errors.size() + resources.size() - before);
}
