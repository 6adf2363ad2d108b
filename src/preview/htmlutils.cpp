/*
 * Maps attribute names to symbols, joins and splits addresses, turns them into local paths, and
 * builds and hit-tests image map areas. The address functions work on the text alone, except that
 * AnchorStart and the conversions to local paths also ask the disk which files exist, so their
 * answers can change with it. The symbols drive the list lookups and the switch in AddArea. Areas
 * must be added in order of precedence, since AreaAt stops at the first one that holds the point.
 */
#include "preview/htmlutils.h"

#include "core/ascii.h"
#include "core/wholefile.h"
#include "platform/programfolder.h"
#include "preview/htmllexer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <array>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Indexed by AttrSymbol, so the order must be that of the enum.
const char *const kAttrNames[] = {
    "HREF", "NAME", "SRC", "ALT", "ALIGN", "TEXT", "BGCOLOR", "LINK", "BACKGROUND", "COLSPAN", "ROWSPAN",
    "BORDER", "CELLPADDING", "CELLSPACING", "VALIGN", "WIDTH", "START", "VALUE", "TYPE", "CHECKBOX", "RADIO",
    "METHOD", "ACTION", "CHECKED", "SIZE", "MAXLENGTH", "COLS", "ROWS", "MULTIPLE", "SELECTED", "FACE",
    "COLOR", "TRANSP", "CLEAR", "ISMAP", "BORDERCOLOR", "USEMAP", "SHAPE", "COORDS", "NOHREF", "HEIGHT",
    "PLAIN", "TARGET", "NORESIZE", "SCROLLING", "HSPACE",
};
// Checks only the count: two swapped names would still compile and give each other's symbols.
static_assert(sizeof(kAttrNames) / sizeof(kAttrNames[0]) == UnlistedAttrSy);

// A local path from the part of an address after its scheme: percent escapes are decoded unless the
// path exists as written.
QString localPath(const QString &path, bool fromFileUrl)
{
    // A plain name that exists with its "%" is kept, so a file really called "a%20b" can be
    // opened. A path from a file address is decoded without asking the disk.
    if (!path.contains(u'%') || (!fromFileUrl && QFile::exists(path)))
        return path;
    return QUrl::fromPercentEncoding(path.toUtf8());
}

} // namespace

AttrSymbol AttrSymbolByName(const QString &upperName)
{
    // Looked up for every attribute of every tag: a binary search over the sorted names, no allocation.
    using Row = std::pair<QLatin1StringView, AttrSymbol>;
    static const std::array<Row, UnlistedAttrSy> rows = [] {
        std::array<Row, UnlistedAttrSy> sorted;
        for (int i = 0; i < int(UnlistedAttrSy); ++i)
            sorted[size_t(i)] = {QLatin1StringView(kAttrNames[i]), AttrSymbol(i)};
        // The binary search below needs this same ordering.
        std::sort(sorted.begin(), sorted.end(), [](const Row &a, const Row &b) { return a.first < b.first; });
        return sorted;
    }();
    // The longest listed names, such as CELLSPACING, have 11 letters; a longer one added to the
    // table needs a higher limit here.
    if (upperName.isEmpty() || upperName.size() > 11)
        return UnlistedAttrSy;
    const QStringView name(upperName);
    const auto it = std::lower_bound(rows.begin(), rows.end(), name,
                                     [](const Row &row, QStringView n) { return row.first < n; });
    return it != rows.end() && it->first == name ? it->second : UnlistedAttrSy;
}

// The pointer leads into the list itself and is good only until the list changes.
const TAttribute *TAttributeList::Find(AttrSymbol which) const
{
    for (const TAttribute &a : *this)
        if (a.Which == which)
            return &a;
    return nullptr;
}

// Copies the attribute out; when none matches, the caller's record keeps its former contents.
bool TAttributeList::Find(AttrSymbol which, TAttribute &attribute) const
{
    const TAttribute *a = Find(which);
    if (a)
        attribute = *a;
    return a != nullptr;
}

void TUrlTarget::Assign(const QString &url, const QString &target)
{
    if (!url.isEmpty())
        Url = url;
    if (!target.isEmpty())
        Target = target;
}

QString TrimBlanks(const QString &text)
{
    return kv::ascii::trimmedControls(text).toString();
}

QString ReplaceText(const QString &text, const QString &oldText, const QString &newText)
{
    // QString::replace with an empty search text would insert newText around every character.
    if (oldText.isEmpty())
        return text;
    QString out = text;
    return out.replace(oldText, newText, Qt::CaseInsensitive);
}

// Positions count from 1 and 0 means not found: "b" in "abcb" from 3 gives 4. A negative start
// gives -1, unless part is empty, which gives 0.
int PosFrom(const QString &part, const QString &text, int from)
{
    if (from < 0 || part.isEmpty())
        return part.isEmpty() ? 0 : -1;
    const qsizetype start = from > 0 ? from - 1 : 0;
    if (start > text.size())
        return 0;
    const qsizetype at = text.indexOf(part, start);
    return at < 0 ? 0 : int(at + 1);
}

bool IsRemoteName(const QString &name) { return name.contains(u"http://"_s) || name.contains(u"ftp://"_s); }

QString ServerPart(const QString &address)
{
    const qsizetype scheme = address.indexOf(u"://"_s);
    if (scheme < 0)
        return address;
    const qsizetype slash = address.indexOf(u'/', scheme + 3);
    return slash < 0 ? address : address.left(slash);
}

QString ResolveURL(const QString &base, const QString &relative)
{
    // Complete addresses, mail links and bare anchors do not depend on the base.
    if (base.isEmpty() || relative.contains(u"://"_s) || relative.contains(u"mailto:"_s)
        || relative.startsWith(u'#'))
        return relative;
    if (relative.isEmpty())
        return base;
    QString rel = relative;
    if (rel.startsWith(u"./"_s))
        rel.remove(0, 2);
    const qsizetype scheme = base.indexOf(u"://"_s);
    if (rel.startsWith(u'/')) {
        // A local page's root-relative name is an absolute local path.
        return scheme < 0 ? rel : ServerPart(base) + rel;
    }
    QString folder = base;
    const qsizetype from = scheme >= 0 ? scheme + 3 : 3;
    if (folder.indexOf(u'/', from) < 0)
        folder += u'/';
    const qsizetype lastSlash = folder.lastIndexOf(u'/');
    if (folder.lastIndexOf(u'.') > lastSlash)
        folder.truncate(lastSlash + 1);
    if (folder.isEmpty())
        return u'/' + rel;
    if (folder.endsWith(u'/'))
        return rel.startsWith(u'/') ? folder + rel.mid(1) : folder + rel;
    return folder + u'/' + rel;
}

QString URLFolder(const QString &address)
{
    QString out = address;
    const qsizetype scheme = out.indexOf(u"://"_s);
    if (scheme >= 0 && out.indexOf(u'/', scheme + 3) < 0)
        out += u'/';
    const qsizetype lastSlash = out.lastIndexOf(u'/');
    if (out.lastIndexOf(u'.') > lastSlash) {
        // A name with no slash is cut behind its last colon instead, and one with neither, such as
        // "index.htm", leaves an empty string.
        const qsizetype cut = std::max(lastSlash, out.lastIndexOf(u':'));
        out.truncate(cut + 1);
    }
    return out;
}

// The result includes the dot and runs to the end of the name, so an anchor or query behind it
// stays attached. A dot in a folder's name does not count.
QString URLExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot < name.lastIndexOf(u'/') || dot < name.lastIndexOf(u':'))
        return QString();
    return name.mid(dot);
}

QString URLToDosPath(const QString &address)
{
    if (!address.contains(u'/'))
        return address;
    if (address.startsWith(u"file:"_s, Qt::CaseInsensitive)) {
        QString rest = address.mid(5);
        if (rest.startsWith(u"//localhost/"_s, Qt::CaseInsensitive))
            rest = rest.mid(11);
        else if (rest.startsWith(u"///"_s))
            rest = rest.mid(2);
        else if (rest.startsWith(u"//"_s))
            rest = rest.mid(2);
        return localPath(rest, true);
    }
    return localPath(address, false);
}

qsizetype AnchorStart(const QString &name)
{
    const qsizetype first = name.indexOf(u'#');
    if (first < 0 || IsRemoteName(name))
        return first;
    if (QFileInfo::exists(name))
        return -1;
    // Tries the longest name first. With a file "/d#1/p.htm", the name "/d#1/p.htm#top" gives 10,
    // not 2. Stopping above first also keeps at - 1 from going negative, which lastIndexOf would
    // count from the end.
    for (qsizetype at = name.lastIndexOf(u'#'); at > first; at = name.lastIndexOf(u'#', at - 1))
        if (QFileInfo(name.left(at)).isFile())
            return at;
    return first;
}

QString FileURLToDosPath(const QString &address)
{
    const QString trimmed = address.trimmed();
    const qsizetype at = trimmed.indexOf(u"///"_s);
    if (at < 0)
        return localPath(trimmed, false);
    return localPath(trimmed.mid(at + 2), true);
}

QString TempFolder() { return kv::privateTempFolder(); }

QString NewTempFileName(const QString &suffix)
{
    QString folder = TempFolder();
    if (folder.isEmpty())
        return QString();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder + u"~kv"_s + QString::number(QRandomGenerator::global()->generate(), 36) + suffix;
        // O_EXCL makes the call fail on a name already taken, and the loop then draws another. Any
        // other failure is retried too, up to 100 times, before a null string is returned.
        const int fd = ::open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
    }
    return QString();
}

QString ReadTextFileToString(const QString &fileName)
{
    // Opened without blocking, a regular file only, refused when memory can not hold it.
    QByteArray bytes;
    if (!kv::ReadWholeFile(fileName, bytes))
        return QString();
    // The text is built while the bytes are still held, so memory can run out here even after a
    // successful read.
    try {
        return DecodeHtmlBytes(bytes);
    } catch (const std::bad_alloc &) {
        return QString();
    }
}

void TMapItem::AddArea(const TAttributeList &attributes)
{
    QString url, target, shape;
    QList<int> coords;
    for (const TAttribute &a : attributes) {
        switch (a.Which) {
        case HrefSy: url = a.Str; break;
        // Attributes apply in source order, so a later HREF sets the address again.
        case NoHrefSy: url.clear(); break;
        case TargetSy: target = a.Str; break;
        // Four letters make "circle" equal "circ" and "polygon" equal "poly"; any other shape, or
        // none, is a rectangle.
        case ShapeSy: shape = a.Str.toLower().left(4); break;
        case CoordsSy: {
            coords.clear();
            const QStringList pieces = a.Str.split(u',');
            for (const QString &piece : pieces) {
                if (coords.size() >= 201)
                    break;
                bool ok = false;
                const int n = piece.left(15).trimmed().toInt(&ok);
                // An unreadable piece counts as 0 rather than being dropped, so the numbers after
                // it keep their places: "10,x,30" gives 10, 0, 30.
                coords.append(ok ? n : 0);
            }
            break;
        }
        default: break;
        }
    }
    QPainterPath region;
    region.setFillRule(Qt::WindingFill);
    if (shape == u"circ"_s) {
        if (coords.size() < 3)
            return;
        const qreal x = coords[0], y = coords[1], r = coords[2];
        // The extra 1 centres the circle on the middle of its pixel: x 10 and r 2 span 8 to 13,
        // pixels 8 to 12.
        region.addEllipse(QRectF(x - r, y - r, 2 * r + 1, 2 * r + 1));
    } else if (shape == u"poly"_s) {
        if (coords.size() < 6)
            return;
        QPolygonF polygon;
        // An odd number left over at the end is ignored.
        for (qsizetype i = 0; i + 1 < coords.size(); i += 2)
            polygon << QPointF(coords[i], coords[i + 1]);
        region.addPolygon(polygon);
        region.closeSubpath();
    } else {
        if (coords.size() < 4)
            return;
        // The right and bottom edges are inclusive: "0,0,9,9" covers pixels 0 to 9 both ways.
        region.addRect(QRectF(QPointF(coords[0], coords[1]), QPointF(coords[2] + 1, coords[3] + 1)));
    }
    // An area without an address is stored too, since it masks the areas added after it.
    Areas.push_back({url, target, region});
}

bool TMapItem::AreaAt(int x, int y, TUrlTarget &target) const
{
    // Pixel (x, y) is hit when its centre lies in the region.
    const QPointF point(x + 0.5, y + 0.5);
    for (const Area &area : Areas) {
        if (!area.Region.contains(point))
            continue;
        if (area.Url.isEmpty())
            return false;
        // Assign skips empty parts, so without clearing, an area with no target would keep the
        // frame of an earlier link.
        target.Clear();
        target.Assign(area.Url, area.Target);
        return true;
    }
    return false;
}
