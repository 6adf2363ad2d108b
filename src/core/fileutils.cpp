/*
 * Works links, URLs and local paths into one another as plain text, and reads, writes and lists
 * files and folders. The relative-path functions bring both sides to "/" form, compare their roots
 * and cut at the last shared "/". A whole file is read as bytes first and decoded inside
 * decodeWithinMemory; writing a TFileText back encodes it first, so a text that cannot be encoded
 * never touches the file. The folder functions build on readFolder, whose sorted entries fix the
 * order of their lists. No variable here outlives a call, and an error pointer may be null.
 */
#include "core/fileutils.h"

#include "core/ascii.h"
#include "core/filetext.h"
#include "core/insidefolder.h"
#include "core/strutils.h"
#include "core/wholefile.h"

#include "platform/localname.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// 1-based position of "mailto:" ignoring ASCII case, 0 when absent.
qsizetype mailtoPos(const QString &text)
{
    return PosFromCaseOpt(u"mailto:"_s, text, 1, false);
}

// A letter first, then letters, digits, "+", "-" or ".". Text in front of a colon that breaks
// this, such as "my file", is part of a name and no scheme.
bool isScheme(QStringView s)
{
    if (s.isEmpty() || !kv::ascii::isLetter(s[0]))
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        return kv::ascii::isAlnum(c) || c == u'+' || c == u'-' || c == u'.';
    });
}

// The root a "/"-form path or link lies below: "/" for an absolute local path, protocol and host
// with the "/" after them for a URL with a path, empty for a relative path. None for a text that
// is never made relative: a URL without a path, or any other text with a scheme ("mailto:", a drive
// "C:").
std::optional<QString> rootOf(const QString &s)
{
    if (s.startsWith(u'/'))
        return u"/"_s;
    const qsizetype p = s.indexOf(u"://"_s);
    if (p > 0 && isScheme(QStringView(s).left(p))) {
        const qsizetype slash = s.indexOf(u'/', p + 3);
        if (slash < 0)
            return std::nullopt;
        return s.left(slash + 1);
    }
    const qsizetype colon = s.indexOf(u':');
    const qsizetype firstSlash = s.indexOf(u'/');
    // A colon behind the first "/" belongs to a name: "a/b:c" is a relative path, while "C:/x" and
    // "mailto:x" have a scheme and no root.
    if (colon > 0 && (firstSlash < 0 || colon < firstSlash) && isScheme(QStringView(s).left(colon)))
        return std::nullopt;
    return QString();
}

// The target relative to the base's folder, both in "/" form and below the same root: the shared
// leading folders are dropped (the comparison runs to the first differing character and the cut
// falls on the last "/" before it), then "../" for every "/" left in the base.
QString relativise(const QString &base, const QString &target)
{
    // With base "/a/b/c.htm" and target "/a/d/e.png" the texts agree for 3 characters, the cut is
    // at index 2, "b/c.htm" is left of the base with one "/", and the result is "../d/e.png".
    const qsizetype n = std::min(base.size(), target.size());
    qsizetype i = 0;
    while (i < n && base.at(i) == target.at(i))
        ++i;
    // Going back to a "/" keeps names whole: "/a/bc/x" and "/a/bd/y" agree up to "/a/b", yet the
    // cut falls after "/a/". With nothing in common the search is skipped, since a start of -1
    // would mean the end of the text; the cut of -1 then keeps both texts entire.
    const qsizetype cut = i > 0 ? base.lastIndexOf(u'/', i - 1) : -1;
    const QString baseRest = base.mid(cut + 1);
    return u"../"_s.repeated(baseRest.count(u'/')) + target.mid(cut + 1);
}

// relativise(base, to) when both lie below the same root, else the target as given.
QString relativeBelowSameRoot(const QString &base, const QString &to, const QString &target)
{
    const std::optional<QString> baseRoot = rootOf(base);
    const std::optional<QString> targetRoot = rootOf(to);
    if (!baseRoot || !targetRoot || *baseRoot != *targetRoot)
        return target;
    return relativise(base, to);
}

// Takes off one "/" and no more; "/" itself becomes empty, which callers count on when they put a
// text starting with "/" behind it.
QString dropOneTrailingSlash(QString s)
{
    if (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

// --- files ------------------------------------------------------------------------------------------

bool readFileBytes(const QString &fileName, QByteArray &bytes, QString *error)
{
    // Sets the message only for a caller that asked for one, and returns false so that a failing
    // branch is a single return.
    const auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    // Opened once without blocking, then looked at (fstat) and read through that descriptor: only a
    // regular file is read, and no more of it than its size. A device or a pipe may block or never
    // end, the system's own files (under /proc) say they hold nothing while some of them produce
    // without end, and a name looked at before may stand for another file by the time it is opened.
    // A file bigger than memory allows is refused before anything is allocated.
    const TOpenedFile file = OpenRegularFile(fileName);
    switch (file.Refusal()) {
    case TOpenRefusal::None:
        break;
    case TOpenRefusal::Missing:
    case TOpenRefusal::Dangling:
        return fail(fileName + u" not found."_s);
    case TOpenRefusal::NotAFile: {
        struct stat st {};
        // This second look at the name only picks the message, "is a directory" or "invalid
        // argument"; the refusal has already been decided on the opened file.
        const bool folder = ::stat(kv::EncodeLocalName(fileName).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        return fail(QString::fromLocal8Bit(std::strerror(folder ? EISDIR : EINVAL)) + u" : "_s + fileName);
    }
    default:
        return fail(file.Error());
    }
    return file.ReadAll(bytes, error);
}

struct DirEntry {
    QString name;
    bool folder = false;
};

// The entries of the folder except "." and "..", sorted by name; a symbolic link is never a folder.
// False when the folder can not be read; what was read before an error is kept.
bool readFolder(const QString &folder, QList<DirEntry> &entries)
{
    // An empty name is refused here, so the recursive functions get no entries for it.
    if (folder.isEmpty())
        return false;
    const QByteArray path = kv::EncodeLocalName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return false;
    const int dfd = ::dirfd(dir);
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        // Looked up through the open folder's descriptor, so the entry is the one in the folder
        // being read even if its path is renamed meanwhile. Not following links keeps the
        // recursive walks inside the tree and free of loops. An entry that can not be examined
        // counts as a file.
        const bool folderEntry = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        entries.append({kv::DecodeLocalName(e->d_name), folderEntry});
    }
    ::closedir(dir);
    // Compares UTF-16 code units and not by language rules: "B" comes before "a". The order
    // readdir gives is arbitrary, so without this the lists would differ between runs or disks.
    std::sort(entries.begin(), entries.end(), [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
    return true;
}

} // namespace

// --- URLs -------------------------------------------------------------------------------------------

bool IsAbsoluteURL(const QString &url)
{
    // Either mark counts wherever it stands in the text, not just at its start, and "://" may be
    // written with backslashes.
    return BackslashesToSlashes(url).contains(u"://"_s) || mailtoPos(url) > 0;
}

// Fills parts only on success; on false they keep what the caller had in them. The fields are
// gathered in a local value and copied over at the end.
bool SplitURL(const QString &url, URLParts &parts)
{
    if (!IsAbsoluteURL(url))
        return false;
    URLParts r;
    const qsizetype p = url.indexOf(u"://"_s);
    // From a 1-based position to an index, so an absent "mailto:" becomes -1.
    const qsizetype m = mailtoPos(url) - 1;
    if (m >= 0 && (p < 0 || m < p)) {
        r.Protocol = u"mailto:"_s;
        r.Rest = url.mid(m + 7);
        parts = r;
        return true;
    }
    if (p >= 0) {
        r.Protocol = url.left(p + 3);
        r.Rest = url.mid(p + 3);
    }
    QString rest = r.Rest;
    if (rest.size() > 1)
        rest = dropOneTrailingSlash(rest);
    const qsizetype q = rest.indexOf(u'/');
    if (q >= 0) {
        r.Host = rest.left(q);
        const QString path = rest.mid(q + 1);
        // A dot anywhere in the path means that its last part is a file: "h/a/b.htm" gives folder
        // "/a/" and file "b.htm". Without a dot the whole path is a folder: "h/a/b" gives "/a/b/".
        if (path.contains(u'.')) {
            // With no "/" in the path this is -1, so the whole path becomes the file and the
            // folder is "/".
            const qsizetype last = path.lastIndexOf(u'/');
            r.File = path.mid(last + 1);
            r.Folder = u'/' + path.left(last + 1);
        } else {
            r.Folder = u'/' + path;
            if (!path.endsWith(u'/'))
                r.Folder += u'/';
        }
    } else {
        r.Host = rest;
        r.Folder = u"/"_s;
    }
    parts = r;
    return true;
}

QString ResolveRelativeURL(const QString &link, const QString &baseURL)
{
    URLParts base;
    // The result is not needed here: when the base is no absolute URL its parts stay as
    // constructed, and a link from the root is still answered below. Other relative links are
    // refused by the later test.
    SplitURL(baseURL, base);
    QString l = link;
    if (l.startsWith(u'/') || l.startsWith(u'~')) {
        // LastPos, not LastPosBefore: a "../" that ends the link counts.
        const qsizetype last = LastPos(u"../"_s, l);
        // The 1-based position of "../" plus one is the index of its own "/", so the rest starts
        // with a slash. For "/a/../b.htm" the position is 4 and the rest from index 5 is "/b.htm",
        // put straight behind the host.
        if (last > 0)
            return base.Protocol + base.Host + l.mid(last + 1);
        // "~user/x" becomes "/~user/x", as the host carries no "/" at its end.
        if (l.startsWith(u'~'))
            l.prepend(u'/');
        return base.Protocol + base.Host + l;
    }
    // An absolute link needs no base.
    if (IsAbsoluteURL(l))
        return l;
    if (!IsAbsoluteURL(baseURL))
        return QString();
    // For the base folder "/a/b/" and the link "../c.htm", the folder starts as "/a/b", one turn
    // leaves "/a/" and the link "c.htm", and the result ends in "/a/c.htm".
    QString folder = dropOneTrailingSlash(base.Folder);
    while (l.contains(u"../"_s)) {
        if (!folder.contains(u'/'))
            return QString(); // above the top of the site
        l = l.mid(l.indexOf(u"../"_s) + 3);
        // An earlier turn leaves the folder with a "/" at its end; it has to go first, or the
        // search for the last "/" would find that one and cut nothing off.
        folder = dropOneTrailingSlash(folder);
        folder = folder.left(folder.lastIndexOf(u'/') + 1);
    }
    folder = dropOneTrailingSlash(folder);
    return base.Protocol + base.Host + folder + u'/' + l;
}

// --- relative and absolute paths --------------------------------------------------------------------

QString MakeRelativePath(const QString &baseFile, const QString &target)
{
    if (target.isEmpty())
        return QString();
    // The target is passed twice: in "/" form for the comparison, and as given for the case where
    // no relative path exists.
    return relativeBelowSameRoot(BackslashesToSlashes(baseFile), BackslashesToSlashes(target), target);
}

QString MakeRelativeLink(const QString &base, const QString &target)
{
    if (base.isEmpty())
        return target;
    if (target.isEmpty())
        return QString();
    QString from = BackslashesToSlashes(base);
    // A base that ends in "/" is a folder, so a file name is put below it to give it the form of a
    // page's path. Only the slashes of the base reach the result, so this name never shows in it.
    if (from.endsWith(u'/'))
        from = JoinPathOrURL(from, u"dummy.dum"_s);
    return relativeBelowSameRoot(from, BackslashesToSlashes(target), target);
}

// Only the link is brought to "/" form; baseFile has to use "/" already, as its folder is found by
// that character. Base "/a/b/c.htm" and link "../img/x.png" give "/a/img/x.png".
QString MakeAbsolutePath(const QString &baseFile, const QString &link)
{
    const QString l = StripQuotes(BackslashesToSlashes(link));
    if (l.startsWith(u'/'))
        return l;
    QString folder = baseFile.left(baseFile.lastIndexOf(u'/') + 1);
    const qsizetype slash = l.lastIndexOf(u'/');
    QString linkFolder = l.left(slash + 1);
    const QString name = l.mid(slash + 1);
    // Only "../" at the start of the link is worked off. Below an absolute base, surplus ones stop
    // at "/"; a relative base can run out, and the "../" still left then stay in the result.
    while (linkFolder.startsWith(u"../"_s) && !folder.isEmpty()) {
        linkFolder.remove(0, 3);
        // The "/" before the one that ends the folder; a folder that ends at the root stays there.
        const qsizetype p = LastPosBefore(0, folder, u"/"_s);
        folder = p > 0 ? folder.left(p) : folder.startsWith(u'/') ? u"/"_s : QString();
    }
    QString result = JoinPath(JoinPath(folder, linkFolder), name);
    // Runs of "/" made one, in place.
    QChar *const text = result.data();
    // out counts the characters kept and never passes i, so no character is overwritten before it
    // is read. The truncation afterwards drops the leftover tail.
    qsizetype out = 0;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (text[i] == u'/' && out > 0 && text[out - 1] == u'/')
            continue;
        text[out++] = text[i];
    }
    result.truncate(out);
    return result;
}

// --- joining and splitting ------------------------------------------------------------------------

QString NotAnOption(const QString &pathOrAddress)
{
    // A name such as "-x" handed to a program as an argument would be read as an option; "./-x"
    // names the same file.
    return pathOrAddress.startsWith(u'-') ? u"./"_s + pathOrAddress : pathOrAddress;
}

// One "/" stands between the two however they come. With an empty folder the name is returned
// untouched, leading "/" included, so an absolute name stays absolute.
QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    const QString tail = name.startsWith(u'/') ? name.mid(1) : name;
    return folder.endsWith(u'/') ? folder + tail : folder + u'/' + tail;
}

QString JoinPathOrURL(const QString &first, const QString &second)
{
    if (first.isEmpty())
        return second;
    const QString head = first.endsWith(u'/') ? first.chopped(1) : first;
    const QString tail = second.startsWith(u'/') ? second.mid(1) : second;
    return head + u'/' + tail;
}

QString JoinURL(const QString &base, const QString &part)
{
    if (base.isEmpty())
        return part;
    if (part.isEmpty())
        return base;
    const QString tail = part.startsWith(u'/') ? part.mid(1) : part;
    return base.endsWith(u'/') ? base + tail : base + u'/' + tail;
}

namespace {
// The index of the rightmost "/", "\" or ":", or -1 when there is none. Callers add one, so -1
// turns into an empty path and a whole name.
qsizetype lastSeparator(const QString &text)
{
    return std::max({text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'), text.lastIndexOf(u':')});
}
} // namespace

QString ExtractURLPath(const QString &pathOrURL)
{
    // A colon alone makes no path: for "C:x" this gives an empty text, though ExtractURLName still
    // cuts behind the colon and gives "x".
    if (!pathOrURL.contains(u'/') && !pathOrURL.contains(u'\\'))
        return QString();
    return pathOrURL.left(lastSeparator(pathOrURL) + 1);
}

QString ExtractLinkFolder(const QString &pathOrURL)
{
    return ExtractURLPath(pathOrURL);
}

QString ExtractURLName(const QString &pathOrURL)
{
    // A name is held to 255 characters; a longer one loses its end, extension included.
    return pathOrURL.mid(lastSeparator(pathOrURL) + 1).left(255);
}

QString RemoveExtension(const QString &fileName)
{
    const qsizetype dot = LastPosBefore(0, fileName, u"."_s); // 1-based
    const qsizetype segmentStart = fileName.lastIndexOf(u'/') + 1; // 0-based
    // The dot has to lie inside the last part and not at its start: "/a.b/c" and "/a/.profile"
    // come back unchanged, while "x/y.tar.gz" loses only ".gz".
    if (dot == 0 || dot - 1 <= segmentStart)
        return fileName;
    return fileName.left(dot - 1);
}

QString TextBeforeFirstDot(const QString &fileName)
{
    // The first dot counts, so "x.tar.gz" gives "x", where RemoveExtension gives "x.tar".
    const qsizetype dot = fileName.indexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

QString GetExeFolder()
{
    // Qt needs its application object to tell the program's folder. Before that object exists, the
    // kernel's link to the running program is resolved instead.
    QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                  : QFileInfo(u"/proc/self/exe"_s).canonicalPath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString URLFolderToLocal(const QString &urlFolder)
{
    return dropOneTrailingSlash(urlFolder);
}

QString URLToLocalFolder(const QString &rootFolder, const QString &url)
{
    URLParts parts;
    SplitURL(url, parts);
    return URLFolderToLocal(rootFolder) + URLFolderToLocal(parts.Folder);
}

QString BackslashesToSlashes(const QString &text)
{
    if (!text.contains(u'\\'))
        return text;
    return ReplaceAllCaseOpt(text, u"\\"_s, u"/"_s, true);
}

QString FileURLToPath(const QString &fileURL)
{
    const QString url = StripQuotes(fileURL);
    const qsizetype p = url.indexOf(u"///"_s);
    // Without "///" the text is taken for a plain path and only its slashes are changed.
    if (p < 0)
        return BackslashesToSlashes(url);
    QString path = BackslashesToSlashes(url.mid(p + 3));
    // The old drive forms: "C|/..." and "C:/...".
    if (path.size() >= 2 && path.at(0).isLetter() && path.at(0).unicode() < 0x80
        && (path.at(1) == u'|' || path.at(1) == u':') && (path.size() == 2 || path.at(2) == u'/'))
        path.remove(0, 2);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    return path;
}

QString PathToFileURL(const QString &path)
{
    const QString p = BackslashesToSlashes(path);
    if (p.startsWith(u'/')) {
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            return u"file://"_s + p;
    }
    return p;
}

// --- temporary and system folders -----------------------------------------------------------------

QString GetTempFolder()
{
    return kv::privateTempFolder();
}

QString GetTempDir()
{
    return kv::privateTempFolder();
}

QString GetTempPathText()
{
    return kv::privateTempFolder();
}

QString GetSystemDir()
{
    return QString();
}

QString GetPreviewTempFile()
{
    // The name is put directly behind the folder, without JoinPath, so this relies on the folder's
    // text ending in "/".
    return GetTempDir() + u"~dareve.htm"_s;
}

namespace {
// Creates the file as well as naming it: the name returned belongs to an existing empty file,
// which the caller has to delete. Choosing and creating in one step keeps two processes from
// getting the same name. An empty result means that nothing was created.
QString createUniqueFile(const QString &folder, const QString &prefix)
{
    if (folder.isEmpty())
        return QString();
    QString safePrefix = prefix;
    // A "/" in the prefix would move the file into another folder.
    safePrefix.replace(u'/', u'_');
    QByteArray name = QFile::encodeName(JoinPath(folder, safePrefix + u"XXXXXX"_s));
    // The C call stops at a zero byte, which would cut the name short and lose the "XXXXXX" it
    // must end with.
    if (name.contains('\0'))
        return QString();
    // Writes the chosen letters over the "XXXXXX" in this very buffer, which is why name is not
    // const. O_CLOEXEC keeps a program started meanwhile by another thread from inheriting the
    // descriptor.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return QString();
    ::close(fd);
    return QFile::decodeName(name);
}
} // namespace

QString MakeTempFileName(const QString &prefix)
{
    // At most three characters of the prefix are used: "report" gives a name of "rep" and six
    // chosen characters.
    return createUniqueFile(GetTempFolder(), prefix.isEmpty() ? u"tmp"_s : prefix.left(3));
}

QString CreateTempFileIn(const QString &folder)
{
    return createUniqueFile(folder, u"~kv"_s);
}

// --- whole files ----------------------------------------------------------------------------------

// Runs a decoding step of a whole-file reader: the size limit leaves room for it, and should memory
// run out all the same the reader fails with a message instead of ending the program.
namespace {
// Only running out of memory is caught; other exceptions pass through. The steps given to it
// decode first and assign last, so when decoding fails the caller's text is still the old one.
template <typename Step>
bool decodeWithinMemory(const QString &fileName, const QByteArray &bytes, QString *error, Step step)
{
    try {
        step();
        return true;
    } catch (const std::bad_alloc &) {
        if (error)
            *error = kv::NoMemoryToReadText(fileName, bytes.size());
        return false;
    }
}
} // namespace

// Gives the text alone. Its encoding, and whether it was read exactly, are dropped here, so a
// caller that wants to write the file back in its own encoding needs ReadFileText.
bool LoadFileToString(const QString &fileName, QString &text, QString *error)
{
    QByteArray bytes;
    if (!readFileBytes(fileName, bytes, error))
        return false;
    return decodeWithinMemory(fileName, bytes, error, [&] { text = kv::DecodeFileText(bytes).Text; });
}

bool LoadTextFile(const QString &fileName, QString &text, QString *error)
{
    QByteArray bytes;
    if (!readFileBytes(fileName, bytes, error))
        return false;
    // The line ends are changed inside the guarded step because that builds a second text about as
    // long as the first and can run out of memory too.
    return decodeWithinMemory(fileName, bytes, error, [&] { text = LinesEndedWithCrLf(kv::DecodeFileText(bytes).Text); });
}

// Takes CR LF, a lone CR and a lone LF each as one line end. A last line without one gets it:
// "a\nb" becomes "a\r\nb\r\n". Empty content stays empty, and a final line end adds no further
// line.
QString LinesEndedWithCrLf(const QString &content)
{
    QString lines;
    // Room for some growth, one part in sixteen, as each lone CR or LF becomes two characters. It
    // is only an estimate; with shorter lines the string grows by itself.
    lines.reserve(content.size() + content.size() / 16 + 2);
    const qsizetype n = content.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype e = pos;
        while (e < n && content.at(e) != u'\r' && content.at(e) != u'\n')
            ++e;
        lines += QStringView(content).mid(pos, e - pos);
        lines += u"\r\n"_s;
        // Both characters of a pair are skipped together; taken singly, "\r\n" would add an empty
        // line after each line.
        if (e < n && content.at(e) == u'\r' && e + 1 < n && content.at(e + 1) == u'\n')
            pos = e + 2;
        else
            pos = e + 1;
    }
    return lines;
}

bool kv::ReadFileText(const QString &fileName, TFileText &text, QString *error)
{
    QByteArray bytes;
    if (!readFileBytes(fileName, bytes, error))
        return false;
    return decodeWithinMemory(fileName, bytes, error, [&] { text = DecodeFileText(bytes); });
}

bool kv::ReadFileText(const TOpenedFile &file, TFileText &text, QString *error)
{
    QByteArray bytes;
    if (!file.ReadAll(bytes, error))
        return false;
    return decodeWithinMemory(file.Path(), bytes, error, [&] { text = DecodeFileText(bytes); });
}

namespace {
// The text in its encoding for writing back; none, with *error saying why, when it can not be.
std::optional<QByteArray> bytesToWriteBack(const QString &shownName, const kv::TFileText &text, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = shownName + u" was left as it was: "_s + why;
        return std::optional<QByteArray>();
    };
    const QString encoding = kv::EncodingName(text.Encoding, text.Charset);
    // Tested before encoding, because encoding could succeed here: the U+FFFD that stands for the
    // unfinished last bytes would be written in their place.
    if (!text.Exact)
        return fail(u"it is %1 text whose last bytes make no whole character, and writing it would lose them."_s
                        .arg(encoding));
    std::optional<QByteArray> bytes = kv::EncodeFileText(text.Text, text.Encoding, text.Charset);
    if (!bytes)
        return fail(u"it would hold characters that %1, the encoding of the file, cannot write."_s.arg(encoding));
    return bytes;
}
} // namespace

bool kv::WriteFileText(const QString &fileName, const TFileText &text, QString *error)
{
    const std::optional<QByteArray> bytes = bytesToWriteBack(fileName, text, error);
    // With no bytes the write is not tried, and *error keeps the reason bytesToWriteBack gave.
    return bytes && kv::writeFileAtomically(fileName, *bytes, error);
}

bool kv::WriteFileText(const TOpenedFile &file, const TFileText &text, QString *error)
{
    const std::optional<QByteArray> bytes = bytesToWriteBack(ShownLocalName(file.Path()), text, error);
    return bytes && file.WriteBack(*bytes, error);
}

bool SaveTextFile(const QString &fileName, const QString &text, QString *error)
{
    // Writes UTF-8 without a byte-order mark, whatever encoding an existing file of that name has;
    // WriteFileText is the one that keeps it. Line ends are written as they stand in the text.
    return kv::writeFileAtomically(fileName, text.toUtf8(), error);
}

bool WriteTextToHandle(QIODevice &device, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Fewer bytes taken than offered counts as failure, as does the -1 of an error. A buffered
    // device may still hold the bytes when this returns true.
    return device.write(bytes) == bytes.size();
}

bool ExtractResourceToFile(const QString &fileName, const QString &resourceName, const QString &resourceType,
                           QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = u"An error occurred while trying to extract "_s + resourceName + u" to "_s + fileName
                + u".\n\n"_s + reason;
        return false;
    };
    QFile resource(u":/"_s + resourceType + u'/' + resourceName);
    if (!resource.open(QIODevice::ReadOnly))
        return fail(u"Resource "_s + resourceName + u" of type "_s + resourceType + u" not found"_s);
    const QByteArray data = resource.readAll();
    const QString folder = QFileInfo(fileName).absolutePath();
    // mkpath also succeeds when the folder is already there, so only a folder that can not be made
    // ends the extraction.
    if (!QDir().mkpath(folder))
        return fail(u"Cannot create the folder "_s + folder);
    // Caught in a variable of its own so that fail can put the name of the resource and of the
    // file in front of it.
    QString why;
    if (!kv::writeFileAtomically(fileName, data, &why))
        return fail(why);
    // A message left from an earlier call is removed, so after success the text is empty.
    if (error)
        error->clear();
    return true;
}

// --- folder trees ---------------------------------------------------------------------------------

void DeleteFolderTree(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QList<DirEntry> entries;
    // The result is not looked at: entries read before an error are still deleted, and a folder
    // that can not be read gives none.
    readFolder(folder, entries);
    // Subfolders go first, since rmdir removes only empty folders. Symbolic links count as files,
    // so a link is removed itself and what it points to stays.
    for (const DirEntry &e : entries) {
        if (e.folder)
            DeleteFolderTree(JoinPath(folder, e.name));
    }
    for (const DirEntry &e : entries) {
        // Files whose name starts with "." are kept. Their folder is then not empty, so rmdir
        // leaves it and the folders above it in place; nothing reports this to the caller.
        if (!e.folder && !e.name.startsWith(u'.'))
            ::unlink(kv::EncodeLocalName(JoinPath(folder, e.name)).constData());
    }
    ::rmdir(kv::EncodeLocalName(folder).constData());
}

// Adds to both lists without clearing them, so one pair can collect several folders. The result is
// 0 in every case: an unreadable folder looks like an empty one.
int ListFolder(const QString &folder, QStringList &subfolders, QStringList &files)
{
    QList<DirEntry> entries;
    readFolder(folder, entries);
    for (const DirEntry &e : entries)
        (e.folder ? subfolders : files).append(e.name);
    return 0;
}

void ListSubfoldersRecursive(const QString &folder, QStringList &list)
{
    QList<DirEntry> entries;
    readFolder(folder, entries);
    for (const DirEntry &e : entries) {
        if (!e.folder)
            continue;
        const QString path = JoinPath(folder, e.name);
        // Added before its own subfolders are walked, so a parent stands ahead of its children,
        // and each path starts with the folder text the caller gave.
        list.append(path);
        ListSubfoldersRecursive(path, list);
    }
}

void ListFilesRecursive(QStringList &list, const QString &folder)
{
    if (folder.isEmpty())
        return;
    QStringList folders;
    ListSubfoldersRecursive(folder, folders);
    // The starting folder comes last, behind its subfolders. For "/a" holding folder "b" and file
    // "f", with "b" empty, the list is "/a/b/.", "/a/b/..", "/a/.", "/a/..", "/a/b", "/a/f".
    folders.append(folder);
    for (const QString &f : std::as_const(folders)) {
        QList<DirEntry> entries;
        if (!readFolder(f, entries))
            continue;
        // readFolder leaves out "." and "..", so they are put back here. Every readable folder
        // thus gives at least two entries, and a caller working through the list has to expect
        // them, as well as the subfolders named among the files.
        list.append(JoinPath(f, u"."_s));
        list.append(JoinPath(f, u".."_s));
        for (const DirEntry &e : entries)
            list.append(JoinPath(f, e.name));
    }
}
