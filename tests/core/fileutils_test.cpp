/*
 * Exercises the path, link, URL and file helpers of core/fileutils and the folder check of
 * core/insidefolder. The pure text helpers are checked by tables of result and expected text
 * handed to expectRows, then by thousands of generated cases whose answers are worked out a second
 * time by Python. The helpers that touch the disk run on the FileUtilsFiles fixture, which gives a
 * test its own temporary folder. Those tests build their files first, call the helper, and then
 * look at the disk as well as the returned value, since a failure must also leave old content
 * alone.
 */
#include "common/testsupport.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRandomGenerator>
#include <QResource>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The result is computed while the table is being built, so a row holds finished texts and
// expectRows has nothing left to call.
struct Row {
    const char *what;
    QString got;
    QString expected;
};

void expectRows(const std::vector<Row> &rows)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. A row that expects
    // QString() also accepts an empty text that is not null, as Qt compares the two as equal.
    for (const Row &r : rows)
        EXPECT_EQ(r.got, r.expected) << r.what;
}

// A file that can not be opened gives the same empty result as an empty file, so compare with
// bytes that are not empty, or check the size separately.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // WriteOnly truncates, so an older file of the same name loses its content. The folder must
    // exist already, because QFile does not create it.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The Windows-path examples of the helpers' documentation, each translated once to the Linux case we
// build: "\" paths become "/" paths and drives are dropped ("C:\x\y" is "/x/y"); a target "on another
// drive" becomes a target below no shared root (a URL, or a relative path); <tmp> is an absolute
// folder, so its file URL is "file:///...". Each row is labelled with the Windows example it stands
// for; link texts keep their relative "/" forms.
TEST(FileUtilsTest, WindowsExamplesTranslatedToLinuxPaths)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir(tmp.path()).mkpath(u"a b"_s));
    // The file has to exist for the PathToFileURL row: for a missing file that function gives back
    // a plain path, as a row in JoiningAndTakingApart shows.
    const QString existing = tmp.path() + u"/a b/x.htm"_s; // C:\a b\x.htm
    ASSERT_TRUE(writeBytes(existing, "x"));
    ASSERT_TRUE(existing.startsWith(u'/'));

    // First row: both paths share /site/, the base has one more folder (pages), so one "../" is
    // followed by img/b.gif. In the old URL forms the drive, written "C|" or "C:", is dropped, and
    // so are quotes around the whole URL.
    expectRows({
        {R"(MakeRelativePath(C:\site\pages\a.htm, C:\site\img\b.gif) = ..\img\b.gif)",
         MakeRelativePath(u"/site/pages/a.htm"_s, u"/site/img/b.gif"_s), u"../img/b.gif"_s},
        {R"(MakeRelativePath(C:\site\pages\a.htm, D:\img\b.gif) = unchanged: a URL target)",
         MakeRelativePath(u"/site/pages/a.htm"_s, u"ftp://h/img/b.gif"_s), u"ftp://h/img/b.gif"_s},
        {R"(MakeRelativePath(C:\site\pages\a.htm, D:\img\b.gif) = unchanged: a relative target)",
         MakeRelativePath(u"/site/pages/a.htm"_s, u"img/b.gif"_s), u"img/b.gif"_s},
        {R"(MakeRelativePath(C:\site\a\p.htm, C:\site\b\i.gif) = ..\b\i.gif)",
         MakeRelativePath(u"/site/a/p.htm"_s, u"/site/b/i.gif"_s), u"../b/i.gif"_s},
        {R"(MakeRelativeLink(C:\site\, C:\site\img\b.gif) = img\b.gif)",
         MakeRelativeLink(u"/site/"_s, u"/site/img/b.gif"_s), u"img/b.gif"_s},
        {R"(MakeAbsolutePath(C:\site\pages\a.htm, ../img/b.gif) = C:\site\img\b.gif)",
         MakeAbsolutePath(u"/site/pages/a.htm"_s, u"../img/b.gif"_s), u"/site/img/b.gif"_s},
        {R"(PathToFileURL(existing C:\a b\x.htm) = file:///C|/a b/x.htm)",
         PathToFileURL(existing), u"file://"_s + existing},
        {R"(FileURLToPath(file:///C|/a b/x.htm) = C:\a b\x.htm)",
         FileURLToPath(u"file://"_s + existing), existing},
        {R"(FileURLToPath(file:///C|/a b/x.htm): the old form is still read)",
         FileURLToPath(u"file:///C|/a b/x.htm"_s), u"/a b/x.htm"_s},
        {R"(FileURLToPath("file:///C:/a b/x.htm"): the old form is still read)",
         FileURLToPath(u"\"file:///C:/a b/x.htm\""_s), u"/a b/x.htm"_s},
        {R"(JoinPath(C:\a\, "\b") = C:\a\b)", JoinPath(u"/a/"_s, u"/b"_s), u"/a/b"_s},
    });
}

TEST(FileUtilsTest, RelativeLinksCompareNamesExactlyAndNeverHoldABackslash)
{
    // Shared folders are counted by whole names: /site/pages and /site/pages2 have just /site in
    // common, so the link climbs once. A comparison by characters would wrongly take "pages" as
    // shared. Where base and target have no common root, such as another host or protocol, the
    // target comes back unchanged.
    expectRows({
        {"folder names differing in case are different folders",
         MakeRelativePath(u"/site/Img/a.htm"_s, u"/site/img/b.gif"_s), u"../img/b.gif"_s},
        {"a shared name prefix is not a shared folder",
         MakeRelativePath(u"/site/pages/a.htm"_s, u"/site/pages2/b.gif"_s), u"../pages2/b.gif"_s},
        {"backslash paths give a slash link",
         MakeRelativePath(u"/site\\pages\\a.htm"_s, u"/site\\img\\b.gif"_s), u"../img/b.gif"_s},
        {"link with backslashes", MakeRelativeLink(u"/site\\a\\p.htm"_s, u"/site\\b\\i.gif"_s), u"../b/i.gif"_s},
        {"same folder", MakeRelativePath(u"/site/a.htm"_s, u"/site/b.htm"_s), u"b.htm"_s},
        {"deeper target", MakeRelativePath(u"/site/a.htm"_s, u"/site/x/y/b.htm"_s), u"x/y/b.htm"_s},
        {"empty target", MakeRelativePath(u"/site/a.htm"_s, QString()), QString()},
        {"link, empty base gives the target", MakeRelativeLink(QString(), u"/x/y.gif"_s), u"/x/y.gif"_s},
        {"link, empty target", MakeRelativeLink(u"/x/a.htm"_s, QString()), QString()},
        {"link between pages of one site",
         MakeRelativeLink(u"http://h/dir/sub/page.htm"_s, u"http://h/dir/img/a.gif"_s), u"../img/a.gif"_s},
        {"link to another host stays absolute",
         MakeRelativeLink(u"http://h/dir/page.htm"_s, u"http://g/dir/a.gif"_s), u"http://g/dir/a.gif"_s},
        {"link to another protocol stays absolute",
         MakeRelativeLink(u"https://h/dir/page.htm"_s, u"http://h/dir/a.gif"_s), u"http://h/dir/a.gif"_s},
        {"mailto stays as it is", MakeRelativeLink(u"/site/pages/a.htm"_s, u"mailto:x@y"_s), u"mailto:x@y"_s},
        {"a local target from a URL base stays", MakeRelativeLink(u"http://h/a.htm"_s, u"/site/b.htm"_s), u"/site/b.htm"_s},
    });
}

TEST(FileUtilsTest, AbsolutePathsFromLinks)
{
    // From /site/pages/ two climbs reach the root, and two more change nothing, so both links give
    // /b.gif. With the relative base a.htm there is no root to stop at, so "../" has to stay in
    // the result. Doubled slashes collapse when a link is joined to its base, but an absolute link
    // is passed through with them.
    expectRows({
        {"quoted link with backslashes", MakeAbsolutePath(u"/site/pages/a.htm"_s, u" \"..\\img\\b.gif\" "_s), u"/site/img/b.gif"_s},
        {"two climbs", MakeAbsolutePath(u"/site/pages/a.htm"_s, u"../../b.gif"_s), u"/b.gif"_s},
        {"climbs stop at the root", MakeAbsolutePath(u"/site/pages/a.htm"_s, u"../../../../b.gif"_s), u"/b.gif"_s},
        {"an absolute link is kept", MakeAbsolutePath(u"/site/a.htm"_s, u"/other//x.gif"_s), u"/other//x.gif"_s},
        {"a folder named ..x does not climb", MakeAbsolutePath(u"/site/a.htm"_s, u"..x/b.gif"_s), u"/site/..x/b.gif"_s},
        {"doubled slashes collapse", MakeAbsolutePath(u"/site//a.htm"_s, u"img//b.gif"_s), u"/site/img/b.gif"_s},
        {"a relative base keeps the climbs it can not make", MakeAbsolutePath(u"a.htm"_s, u"../x.gif"_s), u"../x.gif"_s},
        {"file name only", MakeAbsolutePath(u"/site/a.htm"_s, u"b.htm"_s), u"/site/b.htm"_s},
    });
}

TEST(FileUtilsTest, URLResolutionAndSplitting)
{
    // Unlike local paths, a relative URL that climbs too far gives an empty result: page.htm lies
    // two folders deep and the link asks for four climbs. A root link such as /../../x.htm just
    // loses its climbs. An empty result also stands for a relative link whose base is no absolute
    // URL.
    expectRows({
        {"climb one folder", ResolveRelativeURL(u"../img/a.gif"_s, u"ftp://h/dir/sub/page.htm"_s), u"ftp://h/dir/img/a.gif"_s},
        {"base without a path", ResolveRelativeURL(u"a.htm"_s, u"ftp://h"_s), u"ftp://h/a.htm"_s},
        {"root link with climbs", ResolveRelativeURL(u"/../../x.htm"_s, u"ftp://h/a/b.htm"_s), u"ftp://h/x.htm"_s},
        {"root link ending in a climb", ResolveRelativeURL(u"/a/../"_s, u"http://h/p.htm"_s), u"http://h/"_s},
        {"root link", ResolveRelativeURL(u"/x/y.htm"_s, u"http://h/a/b.htm"_s), u"http://h/x/y.htm"_s},
        {"home link", ResolveRelativeURL(u"~u/y.htm"_s, u"http://h/a/b.htm"_s), u"http://h/~u/y.htm"_s},
        {"climbing above the site", ResolveRelativeURL(u"../../../../a.gif"_s, u"ftp://h/dir/sub/page.htm"_s), QString()},
        {"relative link, base not absolute", ResolveRelativeURL(u"a.gif"_s, u"/site/page.htm"_s), QString()},
        {"absolute link needs no base", ResolveRelativeURL(u"http://x/y.htm"_s, u"page.htm"_s), u"http://x/y.htm"_s},
        {"absolute link", ResolveRelativeURL(u"mailto:a@b"_s, u"http://h/p.htm"_s), u"mailto:a@b"_s},
        {"./ stays", ResolveRelativeURL(u"./a.htm"_s, u"http://h/d/p.htm"_s), u"http://h/d/./a.htm"_s},
    });

    struct SplitRow {
        QString url, protocol, rest, host, folder, file;
    };
    // The protocol comes back in lower case, and a mailto address has no host, folder or file. A
    // "mailto:" further along in an http URL must not be taken for the protocol. A host alone gets
    // the folder "/", and in the last row the piece without a dot is counted as a folder and gets
    // a closing slash.
    const SplitRow splits[] = {
        {u"ftp://h/ver1.2/sub"_s, u"ftp://"_s, u"h/ver1.2/sub"_s, u"h"_s, u"/ver1.2/"_s, u"sub"_s},
        {u"ftp://h/dir/"_s, u"ftp://"_s, u"h/dir/"_s, u"h"_s, u"/dir/"_s, QString()},
        {u"http://h/a/b/c.htm"_s, u"http://"_s, u"h/a/b/c.htm"_s, u"h"_s, u"/a/b/"_s, u"c.htm"_s},
        {u"http://h"_s, u"http://"_s, u"h"_s, u"h"_s, u"/"_s, QString()},
        {u"MailTo:a@b.c"_s, u"mailto:"_s, u"a@b.c"_s, QString(), QString(), QString()},
        {u"http://h/cgi?to=mailto:x"_s, u"http://"_s, u"h/cgi?to=mailto:x"_s, u"h"_s, u"/cgi?to=mailto:x/"_s, QString()},
    };
    for (const SplitRow &s : splits) {
        URLParts p;
        // ASSERT, because after a failed split the fields of p would mean nothing.
        ASSERT_TRUE(SplitURL(s.url, p)) << s.url;
        EXPECT_EQ(p.Protocol, s.protocol) << s.url;
        EXPECT_EQ(p.Rest, s.rest) << s.url;
        EXPECT_EQ(p.Host, s.host) << s.url;
        EXPECT_EQ(p.Folder, s.folder) << s.url;
        EXPECT_EQ(p.File, s.file) << s.url;
    }
    // The fields start with recognisable values, so that a write to Host before the failure is
    // noticed.
    URLParts untouched{u"p"_s, u"r"_s, u"h"_s, u"f"_s, u"n"_s};
    EXPECT_FALSE(SplitURL(u"/site/a.htm"_s, untouched));
    EXPECT_EQ(untouched.Host, u"h"_s) << "a URL that is not absolute assigns nothing";
    // Backslashes count as slashes here: the literal is http:\\h\x.
    EXPECT_TRUE(IsAbsoluteURL(u"http:\\\\h\\x"_s));
    EXPECT_FALSE(IsAbsoluteURL(u"a/b.htm"_s));
}

TEST(FileUtilsTest, JoiningAndTakingApart)
{
    // A dot is no extension when it belongs to a folder name, starts a hidden file's name or is
    // the sole dot at the end, so those names stay whole. "a.b." on the other hand loses
    // everything from its first dot. The joining functions leave exactly one slash at the seam,
    // but an empty first part adds or removes none, so JoinPath of nothing and "/n" stays "/n".
    // The 300-letter name shows the cap of 255 characters.
    expectRows({
        {"JoinURL", JoinURL(u"ftp://h/"_s, u"/x"_s), u"ftp://h/x"_s},
        {"JoinURL adds the slash", JoinURL(u"ftp://h"_s, u"x"_s), u"ftp://h/x"_s},
        {"JoinURL empty base", JoinURL(QString(), u"/x"_s), u"/x"_s},
        {"JoinURL empty part", JoinURL(u"ftp://h"_s, QString()), u"ftp://h"_s},
        {"JoinPathOrURL", JoinPathOrURL(u"a/"_s, u"/b"_s), u"a/b"_s},
        {"JoinPathOrURL empty first", JoinPathOrURL(QString(), u"/b"_s), u"/b"_s},
        {"JoinPath empty folder", JoinPath(QString(), u"/n"_s), u"/n"_s},
        {"JoinPath adds the slash", JoinPath(u"/a"_s, u"n"_s), u"/a/n"_s},
        {"RemoveExtension final dot", RemoveExtension(u"name."_s), u"name."_s},
        {"RemoveExtension two dots", RemoveExtension(u"a.b."_s), u"a"_s},
        {"RemoveExtension last dot", RemoveExtension(u"a.b.htm"_s), u"a.b"_s},
        {"RemoveExtension no dot", RemoveExtension(u"readme"_s), u"readme"_s},
        {"RemoveExtension dot in a folder", RemoveExtension(u"/home/u/.config/file"_s), u"/home/u/.config/file"_s},
        {"RemoveExtension hidden file", RemoveExtension(u"/site/.htaccess"_s), u"/site/.htaccess"_s},
        {"RemoveExtension path", RemoveExtension(u"/site.v2/index.htm"_s), u"/site.v2/index"_s},
        {"TextBeforeFirstDot", TextBeforeFirstDot(u"site.one.kvp"_s), u"site"_s},
        {"TextBeforeFirstDot no dot", TextBeforeFirstDot(u"site"_s), u"site"_s},
        {"ExtractURLName no separator", ExtractURLName(u"name.htm"_s), u"name.htm"_s},
        {"ExtractURLName cap", ExtractURLName(QString(300, u'n')), QString(255, u'n')},
        {"ExtractURLName after colon", ExtractURLName(u"mailto:a@b"_s), u"a@b"_s},
        {"ExtractURLName URL", ExtractURLName(u"http://h/a/b.htm"_s), u"b.htm"_s},
        {"ExtractURLPath URL", ExtractURLPath(u"http://h/a/b.htm"_s), u"http://h/a/"_s},
        {"ExtractURLPath backslash", ExtractURLPath(u"a\\b.htm"_s), u"a\\"_s},
        {"ExtractURLPath without slash", ExtractURLPath(u"mailto:a"_s), QString()},
        {"URLFolderToLocal", URLFolderToLocal(u"/dir/sub/"_s), u"/dir/sub"_s},
        {"URLToLocalFolder", URLToLocalFolder(u"/srv/www/"_s, u"http://h/dir/sub/a.htm"_s), u"/srv/www/dir/sub"_s},
        {"BackslashesToSlashes", BackslashesToSlashes(u"a\\b\\c"_s), u"a/b/c"_s},
        {"PathToFileURL of a missing file", PathToFileURL(u"/no/such\\file.htm"_s), u"/no/such/file.htm"_s},
        {"FileURLToPath without ///", FileURLToPath(u"img\\a.gif"_s), u"img/a.gif"_s},
    });
    // Callers can append a file name directly only if the closing slash is there.
    EXPECT_TRUE(GetExeFolder().endsWith(u'/'));
    EXPECT_TRUE(QFileInfo(GetExeFolder()).isDir());
}

// --- differential tests against Python's os.path and urllib.parse ----------------------------------

QStringList runPython(const QString &script, const QStringList &inputLines)
{
    int code = -1;
    // The cases travel as one line each through standard input, so thousands of them need a single
    // Python process. The last line gets its newline too.
    const QByteArray out = kvtest::runProgram(kvtest::python3With("urllib"), {u"-c"_s, script}, &code, 120000,
                                              inputLines.join(u'\n').toUtf8() + '\n');
    // This function returns a value, so the fatal ASSERT macros can not be used in it. On failure
    // the run goes on, and the callers stop when the number of lines is wrong.
    EXPECT_EQ(code, 0) << "python3 failed";
    QStringList lines = QString::fromUtf8(out).split(u'\n');
    // The newline after the last result leaves an empty piece after splitting. Kept, it would make
    // the count one more than the number of cases.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString pick(QRandomGenerator &rng, const QStringList &from)
{
    // The list must not be empty; bounded(n) gives an index from 0 to n - 1.
    return from.at(rng.bounded(int(from.size())));
}

QString randomFolders(QRandomGenerator &rng, const QStringList &names, int maxDepth)
{
    QString s;
    // bounded leaves out its upper limit, so the 1 is added to make maxDepth itself possible.
    // Depth 0 gives an empty text; otherwise the result ends in a slash, as in "a/img/", and a
    // file name can follow directly.
    const int depth = rng.bounded(maxDepth + 1);
    for (int i = 0; i < depth; ++i)
        s += pick(rng, names) + u'/';
    return s;
}

// Links made here are resolved by Python and must lead back to the target, and links made by
// Python's relpath must lead there through MakeAbsolutePath. Neither direction compares the link
// texts themselves, so a different but equally good spelling would pass.
TEST(FileUtilsTest, RelativePathsRoundTripThroughPythonOsPath)
{
    KVTEST_REQUIRE_PYTHON_MODULE("urllib", "python3");
    // Folder names share prefixes and differ in case; file names have an extension so that no
    // target is a folder of the base.
    const QStringList folders = {u"a"_s, u"ab"_s, u"A"_s, u"img"_s, u"Img"_s, u"x y"_s, u"über"_s, u"s-1"_s};
    const QStringList files = {u"a.htm"_s, u"b.gif"_s, u"ab.htm"_s, u"A.htm"_s, u"i n.png"_s};
    // A fixed seed gives the same cases in each run, so a failure can be repeated.
    QRandomGenerator rng(4711);
    struct Case {
        QString base, target, rel, link;
    };
    std::vector<Case> cases;
    QStringList input;
    for (int i = 0; i < 5000; ++i) {
        Case c;
        c.base = u'/' + randomFolders(rng, folders, 4) + pick(rng, files);
        c.target = u'/' + randomFolders(rng, folders, 4) + pick(rng, files);
        c.rel = MakeRelativePath(c.base, c.target);
        // MakeRelativeLink gets the folder with its closing slash, /a/img/ for the page
        // /a/img/a.htm, which covers a base without a file name.
        c.link = MakeRelativeLink(c.base.left(c.base.lastIndexOf(u'/') + 1), c.target);
        // Two absolute paths share at least the root, so a relative form exists for each pair.
        ASSERT_FALSE(c.rel.startsWith(u'/')) << c.base << " -> " << c.target;
        // Tabs separate the fields because some of the names contain spaces; none contains a tab
        // or a line break.
        input << (QStringList{c.base, c.target, c.rel, c.link}.join(u'\t'));
        cases.push_back(c);
    }
    // For each line the script answers with three fields: where the path leads from the base's
    // folder, where the link leads, and Python's own relative path to the target. Input and output
    // are handled as UTF-8 bytes, so the locale can not spoil names such as über.
    const QString script = uR"(
import sys, os.path
for line in sys.stdin.buffer.read().decode('utf-8').split('\n'):
    if not line:
        continue
    base, target, rel, link = line.split('\t')
    d = os.path.dirname(base)
    out = [os.path.normpath(os.path.join(d, rel)), os.path.normpath(os.path.join(d, link)),
           os.path.relpath(target, d)]
    sys.stdout.buffer.write(('\t'.join(out) + '\n').encode('utf-8'))
)"_s;
    const QStringList results = runPython(script, input);
    // Results are matched to cases by position, so the counts must agree before any index is used.
    ASSERT_EQ(results.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const QStringList r = results[qsizetype(i)].split(u'\t');
        ASSERT_EQ(r.size(), 3);
        EXPECT_EQ(r[0], c.target) << "MakeRelativePath(" << c.base << ", " << c.target << ") = " << c.rel;
        EXPECT_EQ(r[1], c.target) << "MakeRelativeLink(folder of " << c.base << ", " << c.target << ") = " << c.link;
        // Here the input is Python's link rather than ours, so an error shared by MakeRelativePath
        // and MakeAbsolutePath can not hide itself.
        EXPECT_EQ(MakeAbsolutePath(c.base, r[2]), c.target) << "MakeAbsolutePath(" << c.base << ", " << r[2] << ")";
        // One broken rule could fail thousands of cases; stopping at the first keeps the report
        // readable.
        if (HasFailure())
            return;
    }
}

// Two things are compared with urljoin: the direct result of ResolveRelativeURL, and whether a
// link from MakeRelativeLink leads back to the page it was made for.
TEST(FileUtilsTest, URLResolutionAgreesWithPythonUrljoin)
{
    KVTEST_REQUIRE_PYTHON_MODULE("urllib", "python3");
    // The domain the resolution is defined on: folder names without "." and files with one, links
    // whose "../" steps lead and do not climb above the site, no "./" steps, no query or fragment.
    const QStringList schemes = {u"http://"_s, u"https://"_s, u"ftp://"_s};
    const QStringList hosts = {u"h"_s, u"www.example.org"_s, u"g:8080"_s};
    const QStringList folders = {u"a"_s, u"ab"_s, u"A"_s, u"img"_s, u"x-y"_s, u"~u"_s, u"%20"_s};
    const QStringList files = {u"a.htm"_s, u"b.gif"_s, u"index.html"_s, u"v1.2.txt"_s};
    QRandomGenerator rng(1234);
    struct Case {
        QString base, link, resolved, target, relative;
    };
    std::vector<Case> cases;
    QStringList input;
    for (int i = 0; i < 5000; ++i) {
        Case c;
        const QString site = pick(rng, schemes) + pick(rng, hosts);
        const QString folder = randomFolders(rng, folders, 4);
        const int depth = int(folder.count(u'/'));
        // One case in four is a bare site without even a slash, one is a folder, and the other two
        // are pages.
        switch (rng.bounded(4)) {
        case 0: c.base = site; break;
        case 1: c.base = site + u'/' + folder; break;
        default: c.base = site + u'/' + folder + pick(rng, files); break;
        }
        // A bare site has no folder to leave. Otherwise the climbs run from 0 to the depth of the
        // base: for a/img/ that is 0, 1 or 2, where 2 reaches the site's root.
        const int climbs = c.base == site ? 0 : rng.bounded(depth + 1);
        // One link in five starts at the root, one is a complete URL, and the remaining three are
        // relative with the chosen climbs.
        switch (rng.bounded(5)) {
        case 0: c.link = u'/' + randomFolders(rng, folders, 3) + pick(rng, files); break;
        case 1: c.link = pick(rng, schemes) + pick(rng, hosts) + u'/' + pick(rng, files); break;
        default: c.link = u"../"_s.repeated(climbs) + randomFolders(rng, folders, 3) + pick(rng, files); break;
        }
        c.resolved = ResolveRelativeURL(c.link, c.base);
        // A page of the same site (or of another) to link to from the base.
        c.target = (rng.bounded(4) == 0 ? pick(rng, schemes) + pick(rng, hosts) : site) + u'/'
            + randomFolders(rng, folders, 4) + pick(rng, files);
        // With a target on another site the link is the whole URL, which urljoin gives back as it
        // is, so the same check serves both kinds of target.
        c.relative = MakeRelativeLink(c.base, c.target);
        // The target itself is not sent: Python has to arrive at it from the base and the link.
        input << QStringList{c.base, c.link, c.relative}.join(u'\t');
        cases.push_back(c);
    }
    const QString script = uR"(
import sys
from urllib.parse import urljoin
for line in sys.stdin.buffer.read().decode('utf-8').split('\n'):
    if not line:
        continue
    base, link, rel = line.split('\t')
    sys.stdout.buffer.write((urljoin(base, link) + '\t' + urljoin(base, rel) + '\n').encode('utf-8'))
)"_s;
    const QStringList results = runPython(script, input);
    ASSERT_EQ(results.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const QStringList r = results[qsizetype(i)].split(u'\t');
        ASSERT_EQ(r.size(), 2);
        if (!c.link.startsWith(u'~')) { // a leading "~" is a root link here, a folder name to Python
            EXPECT_EQ(c.resolved, r[0]) << "ResolveRelativeURL(" << c.link << ", " << c.base << ")";
        }
        // The expected value is the generated target, not an answer of Python's, so links with a
        // leading "~" need no exception here.
        EXPECT_EQ(r[1], c.target) << "MakeRelativeLink(" << c.base << ", " << c.target << ") = " << c.relative;
        if (HasFailure())
            return;
    }
}

// --- files ------------------------------------------------------------------------------------------

class FileUtilsFiles : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    // Joins the names and nothing more; folders inside name have to be made by the test.
    QString path(const QString &name) const { return dir.path() + u'/' + name; }
};

TEST_F(FileUtilsFiles, TextFilesReadLinesAndDecodeAndWriteUtf8)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        QString lines; // LoadTextFile
        QString whole; // LoadFileToString
    };
    // LoadTextFile ends the last line as well, so "a\nb\rc\r\nd" becomes four lines with CR LF
    // each, yet an empty file stays empty. In "\n\r\r\n" there are three breaks, LF, CR and CR LF,
    // since a CR followed by LF is one break. The bytes 80 E9 9F are no valid UTF-8 and are read
    // as Windows-1252: the euro sign, U+00E9 and U+0178.
    const Case cases[] = {
        {"empty file", "", u""_s, u""_s},
        {"LF, CR and CR LF all end lines", "a\nb\rc\r\nd", u"a\r\nb\r\nc\r\nd\r\n"_s, u"a\nb\rc\r\nd"_s},
        {"a final break adds no line", "a\r\n", u"a\r\n"_s, u"a\r\n"_s},
        {"empty lines stay", "\n\r\r\n", u"\r\n\r\n\r\n"_s, u"\n\r\r\n"_s},
        {"UTF-8 with its mark", "\xEF\xBB\xBF\xC3\xA9", u"\u00E9\r\n"_s, u"\u00E9"_s},
        {"UTF-8", "\xE2\x82\xAC", u"\u20AC\r\n"_s, u"\u20AC"_s},
        {"Windows-1252 when not UTF-8", "\x80 \xE9\x9F", u"\u20AC \u00E9\u0178\r\n"_s, u"\u20AC \u00E9\u0178"_s},
        {"UTF-16 with its mark", QByteArray("\xFF\xFEh\0i\0", 6), u"hi\r\n"_s, u"hi"_s},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeBytes(path(u"in.txt"_s), c.bytes));
        // Both texts start with old content, so the empty file shows that a successful load
        // replaces it instead of leaving or extending it.
        QString lines = u"old"_s;
        QString whole = u"old"_s;
        EXPECT_TRUE(LoadTextFile(path(u"in.txt"_s), lines)) << c.what;
        EXPECT_TRUE(LoadFileToString(path(u"in.txt"_s), whole)) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
        EXPECT_EQ(whole, c.whole) << c.what;
    }

    // The text mixes CR LF and LF on purpose: saving must keep the breaks as given and put no byte
    // order mark in front.
    const QString text = u"<p>\u20AC \u00FC</p>\r\nline\n"_s;
    // A success has to clear an older message, or a caller that looks at the text alone would
    // report an error that did not happen.
    QString error = u"stale"_s;
    ASSERT_TRUE(SaveTextFile(path(u"out.htm"_s), text, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(readBytes(path(u"out.htm"_s)), text.toUtf8());
    // The file still holds the previous text, so this also shows that the old content is dropped.
    // The error argument may be left out.
    ASSERT_TRUE(SaveTextFile(path(u"out.htm"_s), QString()));
    EXPECT_EQ(QFileInfo(path(u"out.htm"_s)).size(), 0) << "an empty text leaves an empty file";
}

// A page's link or field may name any path. Only a regular file is read, and no more of it than
// its size: a device is refused (it may block or never end), and a file of the system's own that
// says it is empty reads as empty (some of those never end, as /proc/self/pagemap).
TEST_F(FileUtilsFiles, OnlyWhatARegularFileHoldsIsRead)
{
    QString text = u"kept"_s;
    QString error;
    EXPECT_FALSE(LoadFileToString(u"/dev/null"_s, text, &error));
    EXPECT_TRUE(error.endsWith(u" : /dev/null"_s)) << error;
    EXPECT_FALSE(LoadTextFile(u"/dev/null"_s, text));
    EXPECT_EQ(text, u"kept"_s);
    // The next check depends on this: the file reports size 0 although reading it would give text.
    // A different size would make the expected empty result wrong.
    ASSERT_EQ(QFileInfo(u"/proc/self/status"_s).size(), 0);
    // This counts as a success, so the text is emptied, whereas the refused device above left
    // "kept" in place.
    EXPECT_TRUE(LoadFileToString(u"/proc/self/status"_s, text));
    EXPECT_EQ(text, QString());
}

TEST_F(FileUtilsFiles, FailuresAreReportedNotShown)
{
    const QString missing = path(u"missing.txt"_s);
    QString text = u"kept"_s;
    QString error;
    EXPECT_FALSE(LoadTextFile(missing, text, &error));
    EXPECT_EQ(text, u"kept"_s) << "a missing file leaves the text untouched";
    EXPECT_EQ(error, missing + u" not found."_s);
    EXPECT_FALSE(LoadFileToString(missing, text, &error));
    EXPECT_EQ(error, missing + u" not found."_s);
    // A folder exists, so its message is not the "not found" one; it ends in the path, as for the
    // device.
    EXPECT_FALSE(LoadFileToString(dir.path(), text, &error));
    EXPECT_TRUE(error.endsWith(u" : "_s + dir.path())) << error;
    EXPECT_EQ(text, u"kept"_s);

    // A file that can not be written is reported, and an old file is left as it was.
    EXPECT_FALSE(SaveTextFile(path(u"no/such/folder/x.htm"_s), u"x"_s, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(writeBytes(path(u"old.htm"_s), "old text"));
    // Root is not bound by permission bits, so the save would succeed and the check would prove
    // nothing.
    if (::geteuid() != 0) {
        // Mode 0500 forbids new entries in the folder while the mode of old.htm itself is
        // unchanged, so saving has to depend on the folder being writable. The mode is put back
        // straight after the call, because the steps below make a folder here and the temporary
        // folder must be removable at the end.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
        EXPECT_FALSE(SaveTextFile(path(u"old.htm"_s), u"new"_s, &error));
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        EXPECT_EQ(readBytes(path(u"old.htm"_s)), "old text");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.htm"_s));
    EXPECT_FALSE(SaveTextFile(path(u"folder.htm"_s), u"x"_s, &error)) << "a folder is not overwritten";
    EXPECT_TRUE(QFileInfo(path(u"folder.htm"_s)).isDir());

    // This test registers no such resource. The message names both the resource and the target.
    EXPECT_FALSE(ExtractResourceToFile(path(u"pal/websafe.pal"_s), u"WEBSAFE"_s, u"PALETTE"_s, &error));
    EXPECT_TRUE(error.startsWith(u"An error occurred while trying to extract WEBSAFE to "_s + path(u"pal/websafe.pal"_s)
                                 + u".\n\n"_s))
        << error;
    // A failed extraction must not leave an empty or partial file that a later look would take for
    // the palette.
    EXPECT_FALSE(QFileInfo::exists(path(u"pal/websafe.pal"_s)));
}

TEST_F(FileUtilsFiles, ResourcesAreWrittenWithTheirFolders)
{
    // rcc packs files into a resource that can be loaded at run time, so the test brings its own
    // resource and does not depend on what is built into the program.
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u"/rcc"_s;
    KVTEST_REQUIRE(QFileInfo(rcc).isExecutable(), "rcc is missing: install the Debian package qt6-base-dev-tools");
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"res/PALETTE"_s));
    const QByteArray palette("JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 255 255\r\n");
    // The resource path is the type followed by the name, PALETTE/WEBSAFE, while
    // ExtractResourceToFile takes the name first.
    ASSERT_TRUE(writeBytes(path(u"res/PALETTE/WEBSAFE"_s), palette));
    // rcc looks up the listed file relative to the .qrc file, so the working directory of the test
    // does not matter.
    ASSERT_TRUE(writeBytes(path(u"res/test.qrc"_s),
                           "<RCC><qresource prefix=\"/\"><file>PALETTE/WEBSAFE</file></qresource></RCC>"));
    int code = -1;
    kvtest::runProgram(rcc, {u"--binary"_s, path(u"res/test.qrc"_s), u"-o"_s, path(u"res/test.rcc"_s)}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(QResource::registerResource(path(u"res/test.rcc"_s)));

    QString error = u"stale"_s;
    // None of the three folders exists yet; the extraction has to make them.
    const QString target = path(u"deep/new/folder/websafe.pal"_s);
    EXPECT_TRUE(ExtractResourceToFile(target, u"WEBSAFE"_s, u"PALETTE"_s, &error)) << error;
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(readBytes(target), palette);
    // Registration holds for the whole process. Left in place, it would let a later test find
    // WEBSAFE where it must be missing. The checks just above use EXPECT so that a mismatch does
    // not skip this line, and the path must be the one that was registered.
    QResource::unregisterResource(path(u"res/test.rcc"_s));
}

TEST_F(FileUtilsFiles, TemporaryFilesAreNewAndPrivate)
{
    // The folder's name ends in a slash, which the preview file name and the comparison of folders
    // below rely on.
    const QString temp = kv::privateTempFolder();
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_EQ(GetTempFolder(), temp);
    EXPECT_EQ(GetTempPathText(), temp);
    EXPECT_EQ(GetPreviewTempFile(), temp + u"~dareve.htm"_s);
    // There is no system folder of the Windows kind here, so the answer is empty.
    EXPECT_TRUE(GetSystemDir().isEmpty());

    // The folder is accepted with or without a closing slash. The first file stays on disk, so the
    // second call has to find another name.
    const QString a = CreateTempFileIn(dir.path());
    const QString b = CreateTempFileIn(dir.path() + u'/');
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    for (const QString &f : {a, b}) {
        const QFileInfo info(f);
        EXPECT_TRUE(info.isFile() && info.size() == 0) << f;
        EXPECT_TRUE(info.fileName().startsWith(u"~kv"_s)) << f;
        EXPECT_EQ(info.absolutePath(), QFileInfo(dir.path()).absoluteFilePath()) << f;
    }
    // A missing folder is not created, and an empty name does not fall back to the current or the
    // temporary folder; both give an empty path.
    EXPECT_TRUE(CreateTempFileIn(path(u"missing"_s)).isEmpty());
    EXPECT_TRUE(CreateTempFileIn(QString()).isEmpty());

    // An empty prefix becomes "tmp" and a long one is cut to three characters, "abcdef" to "abc".
    // The prefix "../x" must not lead to the parent folder: its dots may start the file name, but
    // its slash must not act as a separator.
    const struct {
        QString prefix, start;
    } prefixes[] = {{QString(), u"tmp"_s}, {u"abcdef"_s, u"abc"_s}, {u"../x"_s, u".._"_s}};
    for (const auto &p : prefixes) {
        const QString f = MakeTempFileName(p.prefix);
        const QFileInfo info(f);
        EXPECT_TRUE(info.isFile()) << f;
        EXPECT_EQ(info.absolutePath() + u'/', temp) << "stays in the temporary folder: " << f;
        EXPECT_TRUE(info.fileName().startsWith(p.start)) << f;
    }
}

TEST_F(FileUtilsFiles, FolderTreesAreListedAndDeletedWithoutFollowingLinks)
{
    // The tree holds a nested folder, a hidden folder, a hidden file and a link to a folder
    // outside, because listing and deleting treat these differently.
    const QString root = path(u"tree"_s);
    ASSERT_TRUE(QDir().mkpath(root + u"/a/b"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/c"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/.git"_s));
    ASSERT_TRUE(QDir().mkpath(path(u"outside"_s)));
    ASSERT_TRUE(writeBytes(root + u"/a/b/f1.htm"_s, "1"));
    ASSERT_TRUE(writeBytes(root + u"/f2.htm"_s, "2"));
    ASSERT_TRUE(writeBytes(root + u"/.hidden"_s, "h"));
    ASSERT_TRUE(writeBytes(path(u"outside/keep.htm"_s), "k"));
    ASSERT_TRUE(QFile::link(path(u"outside"_s), root + u"/link"_s));

    // The entry "x" is there beforehand to show that the list is added to, not replaced, and that
    // sorting leaves earlier entries where they were.
    QStringList subfolders{u"x"_s};
    QStringList files;
    EXPECT_EQ(ListFolder(root, subfolders, files), 0);
    EXPECT_EQ(subfolders, (QStringList{u"x"_s, u".git"_s, u"a"_s, u"c"_s})) << "appended, sorted";
    // The link leads to a folder but is listed among the files. That keeps the recursive functions
    // from walking into it.
    EXPECT_EQ(files, (QStringList{u".hidden"_s, u"f2.htm"_s, u"link"_s}));

    QStringList folders;
    ListSubfoldersRecursive(root, folders);
    // A folder comes before its own subfolders, and the link's target does not appear.
    EXPECT_EQ(folders, (QStringList{root + u"/.git"_s, root + u"/a"_s, root + u"/a/b"_s, root + u"/c"_s}));

    QStringList all;
    ListFilesRecursive(all, root + u'/');
    const QString r = root + u'/';
    // The subfolders come first, in the order of ListSubfoldersRecursive, and the entries of the
    // root itself come last. The names "." and ".." are part of the result, and a subfolder
    // appears as an entry of its parent too, so a caller that wants files alone has to filter.
    EXPECT_EQ(all, (QStringList{r + u".git/."_s, r + u".git/.."_s,
                                r + u"a/."_s, r + u"a/.."_s, r + u"a/b"_s,
                                r + u"a/b/."_s, r + u"a/b/.."_s, r + u"a/b/f1.htm"_s,
                                r + u"c/."_s, r + u"c/.."_s,
                                r + u"."_s, r + u".."_s, r + u".git"_s, r + u".hidden"_s, r + u"a"_s,
                                r + u"c"_s, r + u"f2.htm"_s, r + u"link"_s}));

    // Deleting follows a different rule for hidden entries than listing: the hidden folder .git
    // goes, but the hidden file stays and keeps the root from being removed.
    DeleteFolderTree(root);
    EXPECT_TRUE(QFileInfo::exists(path(u"outside/keep.htm"_s))) << "a link is removed, not followed";
    // isSymLink looks at the entry itself. A test of existence would follow the link and could not
    // tell a removed link from one whose target is gone.
    EXPECT_FALSE(QFileInfo(root + u"/link"_s).isSymLink());
    QStringList left = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{u".hidden"_s}) << "only the hidden file stays, and so does its folder";

    ASSERT_TRUE(QFile::remove(root + u"/.hidden"_s));
    // With the hidden file out of the way the second call finds an empty root and removes that as
    // well.
    DeleteFolderTree(root);
    EXPECT_FALSE(QFileInfo::exists(root));
}

} // namespace

// A place to write named by others is compared with its links resolved as opening it would resolve
// them: a link out of the folder, a ".." after a link, a link to nothing (the write would make its
// target) and a loop all leave it; a name that starts with "-" is never an option.
TEST(FileUtilsTest, PlacesAreComparedWithTheirLinksResolved)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u"/site"_s, outside = dir.path() + u"/private"_s;
    ASSERT_TRUE(QDir().mkpath(root + u"/sub"_s));
    ASSERT_TRUE(QDir().mkpath(outside + u"/deep"_s));
    ASSERT_TRUE(QFile::link(outside, root + u"/out"_s));
    // A relative link target is read from the folder that holds the link, so this one means
    // private/new.txt, which does not exist.
    ASSERT_TRUE(QFile::link(u"../private/new.txt"_s, root + u"/dangling"_s));
    ASSERT_TRUE(QFile::link(u"sub"_s, root + u"/inner"_s));
    // The link names itself, so resolving it has no end and must be given up rather than followed
    // forever.
    ASSERT_TRUE(QFile::link(root + u"/loop"_s, root + u"/loop"_s));
    // This link makes ".." ambiguous: sub/up/.. is sub when the text is shortened first, but
    // private when the link is followed first.
    ASSERT_TRUE(QFile::link(outside + u"/deep"_s, root + u"/sub/up"_s));
    ASSERT_TRUE(QFile::link(root, dir.path() + u"/site-link"_s));
    struct Row {
        QString path;
        bool inside;
    };
    // Parts that do not exist yet are allowed, as in new/folder/a.htm, since a write may create
    // them. The folder sitex begins with the same letters as site but is a different folder, so
    // the comparison has to respect whole names.
    const Row rows[] = {
        {root + u"/a.htm"_s, true},
        {root + u"/new/folder/a.htm"_s, true},
        {root + u"/inner/a.htm"_s, true},
        {root + u"/sub/../a.htm"_s, true},
        {root, true},
        {dir.path() + u"/site-link/a.htm"_s, true},
        {root + u"/out/a.htm"_s, false},
        {root + u"/out"_s, false},
        {root + u"/dangling"_s, false},
        {root + u"/sub/up/../x"_s, false}, // ".." from where the link leads: private/x
        {root + u"/../private/a.htm"_s, false},
        {root + u"/loop/a.htm"_s, false},
        {dir.path() + u"/sitex/a.htm"_s, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(IsWriteInsideFolder(r.path, root), r.inside) << r.path.toStdString();
        // The folder is now given through a link to it. The answers must be the same, so both
        // sides need resolving: comparing a resolved path with the unresolved site-link would put
        // them all outside.
        EXPECT_EQ(IsWriteInsideFolder(r.path, dir.path() + u"/site-link"_s), r.inside) << r.path.toStdString();
    }
    EXPECT_EQ(ResolvedPath(root + u"/sub/up/.."_s), outside);
    // An empty result means that no place could be determined, which callers must not mistake for
    // a usable path.
    EXPECT_EQ(ResolvedPath(root + u"/dangling"_s), QString());

    // The leading "./" names the same file, but a command that gets it as an argument no longer
    // sees a "-" in front.
    EXPECT_EQ(NotAnOption(u"-rf --help.htm"_s), u"./-rf --help.htm"_s);
    // A dash elsewhere in the text is harmless to option parsing, so these names, and the empty
    // one, come back unchanged.
    for (const QString &kept : {u"/abs/-x"_s, u"file:///-x"_s, u"a-b"_s, QString()})
        EXPECT_EQ(NotAnOption(kept), kept);
}
