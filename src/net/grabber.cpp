/*
 * Saves one web page and, unless only the page is wanted, the images, scripts and other resources
 * it refers to below a chosen local folder. The page is fetched and written first, then read back
 * from disk; its link tags are collected, turned into absolute URLs and filtered, and each
 * remaining URL is fetched in turn. URL folders are mapped to local folders without the host, so
 * different URLs can claim one file. Pages that are linked to are not fetched, so a grab goes one
 * level deep.
 */
#include "net/grabber.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/taghelpers.h"
#include "net/httpprot.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QIODevice>
#include <QScopeGuard>

namespace {

// Compared with the lower-cased tag. The blank at the end of "<a " keeps "<abbr>" out, and that of
// "<td " skips a cell without attributes.
const char *const kLinkPrefixes[] = {"<a ",      "<img ",   "<body ",  "<applet", "<area",    "<base",
                                     "<embed ",  "<frame ", "<iframe ", "<ilayer ", "<input ", "<layer ",
                                     "<link ",   "<object ", "<script ", "<table ", "<td ",    "<th "};

// The base URL up to and including its last "/".
QString BaseFolder(const QString &base)
{
    const qsizetype slash = base.lastIndexOf(u'/');
    return slash < 0 ? base : base.left(slash + 1);
}

// The bytes of a download handed to a file being written (TFolderBeneath::WriteFile).
class TGrabSinkDevice : public QIODevice {
public:
    // Keeps only a reference to the sink, so the sink must outlive the device; Fetch creates the
    // device inside the sink's own call.
    explicit TGrabSinkDevice(const kv::FileChunkSink &sink) : m_sink(sink) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // The sink answers only yes or no, so a write counts in full or fails with -1, which tells the
    // writer that the file could not take the data.
    qint64 writeData(const char *data, qint64 size) override { return m_sink(data, qsizetype(size)) ? size : -1; }

private:
    const kv::FileChunkSink &m_sink;
};

// A plain name that may stand in a local folder.
bool IsPlainName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

} // namespace

// Appends the matching tags in page order, in their own letter case, since URLs may depend on it.
// A "<" without a later ">" ends the scan.
void ExtractLinkTags(const QString &html, QStringList &list)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype lt = html.indexOf(u'<', from);
        if (lt < 0)
            return;
        const qsizetype gt = html.indexOf(u'>', from);
        if (gt < 0)
            return;
        const qsizetype close = html.indexOf(QStringLiteral("</"), from);
        // The first "<" is skipped when it opens a closing tag. A stray ">" before it fails the
        // second test, and the scan resumes right behind that ">" without losing the tag.
        if (lt != close && lt < gt) {
            QString tag = html.mid(lt, gt - lt + 1);
            tag.remove(QStringLiteral("\r\n"));
            const QString lower = tag.toLower();
            for (const char *prefix : kLinkPrefixes) {
                if (lower.startsWith(QLatin1String(prefix))) {
                    list.append(tag);
                    break;
                }
            }
        }
        from = gt + 1;
    }
}

// The first attribute with a value wins, in the order given. CODE and CLASSID come last because
// they may be relative to the tag's own CODEBASE rather than to the page.
QString GetTagURL(const QString &tagText)
{
    for (const QString &name : {QStringLiteral("HREF"), QStringLiteral("SRC"), QStringLiteral("BACKGROUND")}) {
        const QString v = GetTagAttribute(tagText, name);
        if (!v.isEmpty())
            return v;
    }
    for (const QString &name : {QStringLiteral("CODE"), QStringLiteral("CLASSID")}) {
        const QString v = GetTagAttribute(tagText, name);
        if (v.isEmpty())
            continue;
        const QString codeBase = GetTagAttribute(tagText, QStringLiteral("CODEBASE"));
        return codeBase.isEmpty() ? v : JoinURL(codeBase, v);
    }
    return {};
}

QString NormaliseLinkURL(const QString &url)
{
    // Must come first, so that ".\" and "\.\" are seen as "./" and "/./" below.
    QString u = BackslashesToSlashes(url);
    if (u.startsWith(QStringLiteral("./")))
        u.remove(0, 2);
    // One pass is not enough, because replaced matches don't overlap: "a/././b" becomes "a/./b"
    // and only then "a/b".
    while (u.contains(QStringLiteral("/./")))
        u.replace(QStringLiteral("/./"), QStringLiteral("/"));
    URLParts parts;
    if (u.contains(QStringLiteral("://")) && SplitURL(u, parts))
        u = parts.Protocol + parts.Host + parts.Folder + parts.File;
    return u;
}

bool IsGrabbableResource(const QStringList &result, const QString &url)
{
    URLParts parts;
    if (!SplitURL(url, parts))
        return false;
    const QString file = parts.File.trimmed();
    if (file.isEmpty() || file == QStringLiteral("/"))
        return false;
    if (result.contains(url, Qt::CaseInsensitive))
        return false;
    const QString lower = file.toLower();
    // The texts may stand anywhere in the file name, so ".htm" covers ".html" too. ".shtm" needs
    // its own entry, as ".shtml" does not contain ".htm".
    for (const char *skip : {".htm", ".txt", ".zip", ".exe", ".dll", ".shtm"})
        if (lower.contains(QLatin1String(skip)))
            return false;
    return true;
}

// Replaces the tags in list with the absolute URLs to fetch. Tags without a URL and filtered or
// repeated URLs drop out, so the result may be shorter than the input.
void ResolveLinkList(const QString &baseURL, QStringList &list)
{
    QString base = baseURL;
    QStringList result;
    for (const QString &tag : std::as_const(list)) {
        QString url = GetTagURL(tag);
        if (url.isEmpty())
            continue;
        if (url.endsWith(QStringLiteral(".."))) {
            QString folder = BaseFolder(base);
            folder.chop(1);
            url = BaseFolder(folder);
        } else if (url.endsWith(u'.')) {
            url = BaseFolder(base);
        }
        // Without its query, "a.gif?v=1" and "a.gif?v=2" are the same resource and the second is
        // dropped as a repeat.
        const qsizetype q = url.lastIndexOf(u'?');
        if (q >= 0)
            url.truncate(q);
        const qsizetype hash = url.lastIndexOf(u'#');
        if (hash >= 0 && hash > url.lastIndexOf(u'/'))
            url.truncate(hash);
        if (url.startsWith(QStringLiteral("./")))
            url.remove(0, 2);
        // A last part without a dot is taken for a folder: "pics/new" becomes "pics/new/". A bare
        // "logo" has neither character, so both searches give -1 and it stays.
        if (!url.endsWith(u'/') && url.lastIndexOf(u'.') < url.lastIndexOf(u'/'))
            url += u'/';
        url = NormaliseLinkURL(url);
        if (tag.toLower().contains(QStringLiteral("<base"))) {
            // A base tag changes how the tags after it are resolved and is not fetched itself.
            base = url;
            continue;
        }
        const QString absolute = ResolveRelativeURL(url, base);
        if (!absolute.isEmpty() && absolute != QStringLiteral(" ") && IsGrabbableResource(result, absolute))
            result.append(absolute);
    }
    list = result;
}

// Gives the local folder for a URL, never above root: ".." removes the last kept part and does
// nothing when none is left, so "/a/../../b" ends in root/b. An unreadable URL gives root itself.
QString GrabLocalFolder(const QString &root, const QString &url)
{
    QString folder = root;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    URLParts parts;
    if (!SplitURL(BackslashesToSlashes(url), parts))
        return folder;
    QStringList kept;
    for (const QString &segment : parts.Folder.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QStringLiteral("."))
            continue;
        if (segment == QStringLiteral("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        if (segment.contains(QChar(0)))
            continue;
        kept.append(segment);
    }
    for (const QString &segment : kept)
        folder += u'/' + segment;
    return folder;
}

// An empty result means that the URL has no place on disk, and callers must not fetch it. A URL
// ending in "/" is stored as index.html in its folder.
QString GrabLocalFile(const QString &root, const QString &url)
{
    URLParts parts;
    if (!SplitURL(BackslashesToSlashes(url), parts))
        return {};
    // A URL that ends in "." or ".." names a folder.
    if (parts.File == QStringLiteral(".") || parts.File == QStringLiteral(".."))
        return GrabLocalFile(root, BackslashesToSlashes(url) + QStringLiteral("/index.html"));
    const QString name = parts.File.isEmpty() ? QStringLiteral("index.html") : parts.File;
    if (!IsPlainName(name))
        return {};
    return GrabLocalFolder(root, url) + u'/' + name;
}

TPageGrabber::TPageGrabber(QObject *parent) : QObject(parent), m_http(new THttpCli(this)) {}

TPageGrabber::~TPageGrabber() = default;

void TPageGrabber::Cancel()
{
    // Set before the abort, so that a download ended by it finds the flag, is not accepted, and
    // the loop in GrabPage stops.
    m_cancelled = true;
    m_http->Abort();
}

bool TPageGrabber::Fetch(const TFolderBeneath &chosen, const QString &url, const QString &localFile)
{
    // Written below the chosen folder, opened once: the file's folders made or opened one part at a
    // time without following a link (a link there to elsewhere is not written through), and the
    // file received into a new hidden file beside its place, renamed over it only once complete (a
    // link at its name is replaced, never written through).
    const QString relative = NameBelowFolder(localFile, LocalFolder);
    if (!chosen.IsOpen() || relative.isEmpty() || relative.startsWith(u'/'))
        return false;
    bool ok = false;
    try {
        ok = chosen.WriteFile(relative, [&](const kv::FileChunkSink &sink) {
            TGrabSinkDevice device(sink);
            m_http->URL = url;
            m_http->RcvdStream = &device;
            // The device lives only in this call. The guard detaches it even when Get throws, so
            // the client is never left with a dangling pointer.
            const auto detach = qScopeGuard([this] { m_http->RcvdStream = nullptr; });
            m_http->Get();
            // Tells WriteFile whether to keep what came. The body of a 404 answer is refused, and
            // so is a cancelled download whose status was already 200.
            return m_http->StatusCode() >= 200 && m_http->StatusCode() < 300 && !m_cancelled;
        });
    } catch (const Exception &) {
        ok = false;
    }
    return ok;
}

// True means that the page itself was saved; resources that could not be fetched only show up in
// m_failures. Each run starts by clearing the results and the cancel flag of the one before.
bool TPageGrabber::GrabPage()
{
    m_cancelled = false;
    m_written.clear();
    m_failures.clear();
    m_errorText.clear();
    m_pageFile = GrabLocalFile(LocalFolder, PageURL);
    if (OnFile)
        OnFile(PageURL);
    const TFolderBeneath chosen(LocalFolder);
    if (m_pageFile.isEmpty() || !Fetch(chosen, PageURL, m_pageFile)) {
        m_errorText = QStringLiteral("Korvex was unable to download the page ") + PageURL;
        return false;
    }
    m_written.append(m_pageFile);
    if (PageOnly || m_cancelled)
        return true;
    // Read back through the chosen folder as it was written: a link swapped in meanwhile is not read.
    const TOpenedFile page = chosen.Open(m_pageFile);
    QByteArray bytes;
    // The page is already saved, so failing to read it back only means that no resources are
    // fetched.
    if (!page.IsOpen() || !page.ReadAll(bytes))
        return true;
    const QString html = QString::fromUtf8(bytes);
    QStringList links;
    ExtractLinkTags(html, links);
    ResolveLinkList(PageURL, links);
    for (const QString &url : std::as_const(links)) {
        // URLs not reached before a cancel appear in neither list.
        if (m_cancelled)
            break;
        const QString local = GrabLocalFile(LocalFolder, url);
        // First writer wins: a second URL that maps to a file already written is not fetched.
        if (local.isEmpty() || m_written.contains(local)) {
            m_failures.append(url);
            continue;
        }
        if (OnFile)
            OnFile(url);
        if (Fetch(chosen, url, local))
            m_written.append(local);
        else
            m_failures.append(url);
    }
    return true;
}
