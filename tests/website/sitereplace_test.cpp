#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "sharedsite.h"
#include "website/leftout.h"
#include "website/sitereplace.h"
#include "core/filetext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void writeFile(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// 1,000 documents in nested folders, with "foo" in every case and inside words, plus files of
// other types that must stay as they are.
void makeSite(const QString &root)
{
    QRandomGenerator random(35);
    const QByteArrayList words{"foo", "Foo", "FOO", "food", "xfoo", "foo_1", "bar", "<p>", "foofoo", "a-foo-b",
                               "\r\n", "\n", " ", "caf\xc3\xa9"};
    for (int i = 0; i < 1000; ++i) {
        QByteArray text = "<html><body>\n";
        const int n = int(random.bounded(5, 60));
        for (int w = 0; w < n; ++w)
            text += words[int(random.bounded(words.size()))] + ' ';
        text += "</body></html>\n";
        const QString folder = root + u'/' + QString::number(i % 7) + u'/' + QString::number(i % 3);
        writeFile(folder + u"/page"_s + QString::number(i) + (i % 2 ? u".htm"_s : u".html"_s), text);
        if (i % 100 == 0)
            writeFile(folder + u"/notes"_s + QString::number(i) + u".txt"_s, "foo stays foo\n");
    }
}

QStringList websiteFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(root, {u"*.htm"_s, u"*.html"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

} // namespace

// The same files as sed makes of a copy, and the count that grep finds.
TEST(SiteReplace, EqualsSedOverAThousandDocuments)
{
    KVTEST_REQUIRE_PROGRAM(u"sed"_s, "sed");
    struct Row {
        const char *name;
        bool wholeWord, matchCase;
        QString sedScript, grepPattern;
        QStringList grepFlags;
    } rows[] = {
        {"literal, case on", false, true, u"s/foo/bar/g"_s, u"foo"_s, {}},
        {"case off", false, false, u"s/foo/bar/gI"_s, u"foo"_s, {u"-i"_s}},
        {"whole words, case off", true, false, u"s/\\bfoo\\b/bar/gI"_s, u"\\bfoo\\b"_s, {u"-i"_s}},
    };
    for (const Row &row : rows) {
        QTemporaryDir dir;
        const QString ours = dir.filePath(u"ours"_s), theirs = dir.filePath(u"theirs"_s);
        makeSite(ours);
        ASSERT_EQ(kvtest::runProgram(u"cp"_s, {u"-r"_s, ours, theirs}), QByteArray());
        const QStringList theirFiles = websiteFiles(theirs);
        ASSERT_EQ(theirFiles.size(), 1000);
        int exitCode = 0;
        const QByteArray matches =
            kvtest::runProgram(u"grep"_s, QStringList{u"-o"_s, u"-h"_s} + row.grepFlags + QStringList{row.grepPattern} + theirFiles,
                               &exitCode);
        kvtest::runProgram(u"sed"_s, QStringList{u"-i"_s, row.sedScript} + theirFiles, &exitCode);
        ASSERT_EQ(exitCode, 0) << row.name;

        TSiteReplace replace(ours, {u"htm"_s, u"html"_s});
        const int count = replace.ReplaceInFolderTree(ours, u"foo"_s, row.wholeWord, row.matchCase, u"bar"_s);
        EXPECT_EQ(count, matches.count('\n')) << row.name;
        EXPECT_GT(count, 1000) << row.name;
        EXPECT_TRUE(replace.Failures().isEmpty()) << row.name;
        int differing = 0;
        QDirIterator it(ours, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString other = theirs + file.mid(ours.size());
            const QByteArray expected = file.endsWith(u".txt"_s) ? QByteArray("foo stays foo\n") : readAll(other);
            if (readAll(file) != expected && ++differing < 4)
                ADD_FAILURE() << row.name << ": " << file.toStdString();
        }
        EXPECT_EQ(differing, 0) << row.name;
    }
}

TEST(SiteReplace, KeepsTheEncodingAndChangesOpenDocumentsThroughTheHook)
{
    QTemporaryDir dir;
    const QString latin = dir.filePath(u"latin.htm"_s), bom = dir.filePath(u"bom.htm"_s),
                  none = dir.filePath(u"none.htm"_s);
    writeFile(latin, "caf\xe9 foo\r\n");
    writeFile(bom, "\xEF\xBB\xBF" "caf\xc3\xa9 foo\n");
    writeFile(none, "nothing here\n");
    QStringList calls;
    struct stat bomBefore {};
    ASSERT_EQ(::stat(QFile::encodeName(bom).constData(), &bomBefore), 0);
    TSiteReplaceHooks hooks;
    // The open document is found by the file the pass read, whatever name it was reached by.
    hooks.ReplaceInOpenDocument = [&](const QString &file, const TFileKey &read, const QString &find, bool, bool,
                                      const QString &with) {
        if (read == TFileKey::Of(bomBefore))
            calls << QFileInfo(file).fileName() + u':' + find + u'>' + with;
    };
    TSiteReplace replace(dir.path(), {u"htm"_s}, hooks);
    EXPECT_EQ(replace.ReplaceInFiles({latin, bom, none, dir.filePath(u"gone.htm"_s)}, u"foo"_s, false, true,
                                     u"b\u00e4r"_s),
              2);
    EXPECT_EQ(readAll(latin), QByteArray("caf\xe9 b\xe4r\r\n"));
    EXPECT_EQ(readAll(bom), QByteArray("\xEF\xBB\xBF" "caf\xc3\xa9 b\xc3\xa4r\n"));
    EXPECT_EQ(calls, QStringList{u"bom.htm:foo>b\u00e4r"_s});
    EXPECT_EQ(SiteReplaceResultText(0), u"Korvex did not make any changes."_s);
    EXPECT_EQ(SiteReplaceResultText(2), u"Korvex has made 2 changes."_s);
}

// A page is searched in the text it reads as, whatever its encoding and however its bytes spell what
// is looked for (UTF-16 and UTF-32 with and without a mark, Windows-1252, a declared set, characters
// that match an ASCII letter without case): the count and the page written are those of its text, and
// an open page gets the change in its buffer whether or not its file held a match.
TEST(SiteReplace, EveryPageIsSearchedInItsTextWhateverItsBytes)
{
    const auto utf16le = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    const auto utf32be = [](const QString &text) {
        QByteArray out("\x00\x00\xFE\xFF", 4);
        for (const char32_t c : text.toUcs4())
            for (const int shift : {24, 16, 8, 0})
                out.append(char(c >> shift));
        return out;
    };
    struct Row {
        const char *name;
        QByteArray bytes;
        QString find;
        bool matchCase;
        int expected;
    } rows[] = {
        {"UTF-16LE with a mark", "\xFF\xFE" + utf16le(u"<p>MARK</p>"_s), u"MARK"_s, true, 1},
        {"UTF-16LE without a mark", utf16le(u"<html><p>MARK and mark</p></html>"_s), u"MARK"_s, false, 2},
        {"UTF-32BE with a mark", utf32be(u"<p>MARK</p>"_s), u"MARK"_s, true, 1},
        {"Windows-1252", "caf\xe9 MARK", u"MARK"_s, true, 1},
        {"Windows-1252, a find of its own", "caf\xe9 MARK", u"caf\u00e9"_s, true, 1},
        {"a declared Shift_JIS", "<meta charset=\"shift_jis\"><p>\x93\xfa\x96\x7b MARK</p>", u"MARK"_s, true, 1},
        {"ASCII without case", "<p>mArK MARK</p>", u"mark"_s, false, 2},
        {"a long s without case", "<p>ma\xc5\xbfk</p>", u"MASK"_s, false, 1},
        {"a Kelvin sign without case", "<p>\xe2\x84\xaa" "ey</p>", u"key"_s, false, 1},
        {"ASCII, none there", "<p>nothing</p>", u"MARK"_s, false, 0},
        {"UTF-8, none there", "<p>caf\xc3\xa9</p>", u"MARK"_s, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString page = dir.filePath(u"page.htm"_s);
        writeFile(page, row.bytes);
        // What the page's text gives, read as every reader reads it.
        QString text = kv::DecodeFileText(row.bytes).Text;
        ASSERT_EQ(ReplaceTextCounted(text, row.find, false, row.matchCase, u"DONE"_s), row.expected);
        QStringList opened;
        TSiteReplaceHooks hooks;
        hooks.ReplaceInOpenDocument = [&](const QString &file, const TFileKey &, const QString &, bool, bool,
                                          const QString &) { opened << file; };
        TSiteReplace replace(dir.path(), {u"htm"_s}, hooks);
        EXPECT_EQ(replace.ReplaceInFolderTree(dir.path(), row.find, false, row.matchCase, u"DONE"_s), row.expected);
        EXPECT_TRUE(replace.Failures().isEmpty()) << replace.Failures().join(u" | "_s).toStdString();
        kv::TFileText written = kv::DecodeFileText(readAll(page));
        EXPECT_EQ(written.Text, text);
        if (row.expected == 0) {
            EXPECT_EQ(readAll(page), row.bytes);
        }
        EXPECT_EQ(opened, QStringList{page});
    }
}

TEST(SiteReplace, ABodyBackgroundByFullPathBecomesRelativeToEachDocument)
{
    QTemporaryDir dir;
    const QString top = dir.filePath(u"index.htm"_s), deep = dir.filePath(u"a/b/page.htm"_s),
                  bare = dir.filePath(u"bare.htm"_s);
    writeFile(top, "<html><BODY bgcolor=red>x</body></html>");
    writeFile(deep, "<html><body>\n<body>y</body></html>");
    writeFile(bare, "<html>no body tag</html>");
    TSiteReplace replace(dir.path(), {u"htm"_s});
    const QString tag = u"<BODY BACKGROUND=\"file://"_s + dir.filePath(u"img/bg.gif"_s) + u"\">"_s;
    EXPECT_EQ(replace.UpdateBodyInFolderTree(dir.path(), tag), 2);
    EXPECT_EQ(readAll(top), QByteArray("<html><BODY BACKGROUND=\"img/bg.gif\">x</body></html>"));
    EXPECT_EQ(readAll(deep), QByteArray("<html><BODY BACKGROUND=\"../../img/bg.gif\">\n<body>y</body></html>"));
    EXPECT_EQ(readAll(bare), QByteArray("<html>no body tag</html>"));
}

// The HEAD update gives each document's own head to the builder and writes back what it answers;
// a head without its end tag and an empty answer leave the document as it was, and the pass goes
// on to the next file.
TEST(SiteReplace, TheHeadInformationIsRebuiltPerDocument)
{
    QTemporaryDir dir;
    const QString upper = dir.filePath(u"upper.htm"_s), lower = dir.filePath(u"sub/lower.html"_s),
                  open = dir.filePath(u"open.htm"_s), unclosed = dir.filePath(u"unclosed.htm"_s),
                  keep = dir.filePath(u"keep.htm"_s), other = dir.filePath(u"notes.txt"_s);
    writeFile(upper, "<HTML><HEAD><TITLE>One</TITLE></HEAD><BODY>x</BODY></HTML>");
    writeFile(lower, "<html>\n<head>\n<title>Two</title>\n</head>\n<body>y</body></html>");
    writeFile(open, "<html><head><title>Three</title></head></html>");
    writeFile(unclosed, "<html><head><title>Four</title><body>the rest</body></html>");
    writeFile(keep, "<html><head><meta name=\"keep\"></head></html>");
    writeFile(other, "<head>not a document</head>");
    QStringList seen, openCalls;
    const THeadBuilder build = [&](const QString &head) {
        seen << head;
        if (head.contains(u"keep"_s))
            return QString();
        return head + u"<META NAME=\"Author\" CONTENT=\"Ann\">"_s;
    };
    TSiteReplaceHooks hooks;
    hooks.UpdateHeadInOpenDocument = [&](const QString &file, const TFileKey &, const THeadBuilder &b) {
        if (file == open)
            openCalls << QFileInfo(file).fileName() + u':' + b(u"<TITLE>buffer</TITLE>"_s);
    };
    TSiteReplace replace(dir.path(), {u"htm"_s, u"html"_s}, hooks);
    EXPECT_EQ(replace.UpdateHeadInFolderTree(dir.path(), build), 3);
    EXPECT_EQ(readAll(upper),
              QByteArray("<HTML><HEAD><TITLE>One</TITLE><META NAME=\"Author\" CONTENT=\"Ann\"></HEAD><BODY>x</BODY></HTML>"));
    EXPECT_EQ(readAll(lower), QByteArray("<html>\n<HEAD>\n<title>Two</title>\n<META NAME=\"Author\" CONTENT=\"Ann\"></HEAD>"
                                         "\n<body>y</body></html>"));
    EXPECT_EQ(readAll(unclosed), QByteArray("<html><head><title>Four</title><body>the rest</body></html>"));
    EXPECT_EQ(readAll(keep), QByteArray("<html><head><meta name=\"keep\"></head></html>"));
    EXPECT_EQ(readAll(other), QByteArray("<head>not a document</head>"));
    EXPECT_EQ(openCalls, QStringList{u"open.htm:<TITLE>buffer</TITLE><META NAME=\"Author\" CONTENT=\"Ann\">"_s});
    EXPECT_TRUE(replace.Failures().isEmpty());
    EXPECT_FALSE(seen.contains(u"<title>Four</title><body>the rest</body></html>"_s))
        << "a head without its end tag is not given to the builder";
}

// Someone who can write in the WebSite's folder swaps a page for a link to a private file right after
// the pass listed it (before it is opened), or between its reading and its writing back (while the
// HEAD builder works): the private file is neither rewritten nor its text written into the site, the
// link is left as it is and the page is named; the other pages are changed.
TEST(SiteReplace, APageSwappedForALinkAfterItWasListedIsLeftAsItIs)
{
    struct Row {
        const char *pass;
        bool swapWhileBuilding; // else right before the page is opened
        std::function<int(TSiteReplace &, const kvtest::SharedSite &, const THeadBuilder &)> run;
    };
    const auto chosen = [](const kvtest::SharedSite &s) {
        return QStringList{s.page(u"a.htm"_s), s.page(u"b.htm"_s), s.page(u"sub/c.htm"_s)};
    };
    const Row rows[] = {
        {"text over the folder", false,
         [](TSiteReplace &r, const kvtest::SharedSite &s, const THeadBuilder &) {
             return r.ReplaceInFolderTree(s.site, u"MARK"_s, false, true, u"DONE"_s);
         }},
        {"text over chosen documents", false,
         [&](TSiteReplace &r, const kvtest::SharedSite &s, const THeadBuilder &) {
             return r.ReplaceInFiles(chosen(s), u"MARK"_s, false, true, u"DONE"_s);
         }},
        {"BODY over the folder", false,
         [](TSiteReplace &r, const kvtest::SharedSite &s, const THeadBuilder &) {
             return r.UpdateBodyInFolderTree(s.site, u"<body bgcolor=\"red\">"_s);
         }},
        {"BODY over chosen documents", false,
         [&](TSiteReplace &r, const kvtest::SharedSite &s, const THeadBuilder &) {
             return r.UpdateBodyInFiles(chosen(s), u"<body bgcolor=\"red\">"_s);
         }},
        {"HEAD over the folder", true,
         [](TSiteReplace &r, const kvtest::SharedSite &s, const THeadBuilder &build) {
             return r.UpdateHeadInFolderTree(s.site, build);
         }},
        {"HEAD over chosen documents", true,
         [&](TSiteReplace &r, const kvtest::SharedSite &s, const THeadBuilder &build) {
             return r.UpdateHeadInFiles(chosen(s), build);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pass);
        kvtest::SharedSite s;
        for (const char *name : {"a", "b", "sub/c"})
            ASSERT_TRUE(kvtest::writeBytesAt(s.page(QString::fromLatin1(name) + u".htm"_s),
                                             QByteArray("<html><head><title>") + name +
                                                 "</title></head><body>MARK</body></html>"));
        const QString swapped = s.page(u"a.htm"_s);
        TSiteReplaceHooks hooks;
        hooks.ShowItem = [&](const QString &item) {
            if (!row.swapWhileBuilding && item == u"a.htm"_s) {
                ASSERT_TRUE(kvtest::plantLink(s.secret, swapped));
            }
        };
        const THeadBuilder build = [&](const QString &head) {
            if (row.swapWhileBuilding && head.contains(u"<title>a</title>"_s)) {
                EXPECT_TRUE(kvtest::plantLink(s.secret, swapped));
            }
            return head + u"<meta name=\"author\" content=\"Ann\">"_s;
        };
        TSiteReplace replace(s.site, {u"htm"_s}, hooks);
        EXPECT_EQ(row.run(replace, s, build), 2);
        EXPECT_TRUE(s.privateUntouched()) << kvtest::bytesAt(s.secret).toStdString();
        EXPECT_EQ(kvtest::filesHolding(s.site, "PRIVATE"), QStringList());
        EXPECT_EQ(kvtest::bytesAt(swapped), "<link>");
        EXPECT_TRUE(kvtest::namesLeftOut(replace.LeftOut(), u"a.htm"_s)) << replace.LeftOut().join(u" | "_s);
        EXPECT_NE(kvtest::bytesAt(s.page(u"sub/c.htm"_s)), "<html><head><title>sub/c</title></head><body>MARK</body></html>");
        EXPECT_EQ(replace.Failures(), QStringList());
    }
}

// A page of 100 GB that takes no disk space is named as too big and the pass replaces in the others;
// a page whose name is not UTF-8 is replaced in under its own bytes (not in the file Qt would reach
// for that name, whose name has U+FFFD in the byte's place) and shown with its byte escaped.
TEST(SiteReplace, APageTooBigIsNamedAndANameOfAnyBytesIsReplacedIn)
{
    kvtest::SharedSite s;
    const QString big = s.page(u"big.htm"_s), bad = s.page(kvtest::nameWithByteFF()),
                  neighbour = s.page(u"bad\uFFFD.htm"_s), plain = s.page(u"sub/plain.htm"_s);
    ASSERT_TRUE(kvtest::makeSparseFile(big, qint64(100) << 30));
    ASSERT_TRUE(kvtest::writeBytesAt(bad, "MARK ff"));
    ASSERT_TRUE(kvtest::writeBytesAt(neighbour, "MARK fffd"));
    ASSERT_TRUE(kvtest::writeBytesAt(plain, "MARK plain"));
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "over the folder" : "over chosen documents");
        QStringList shown;
        TSiteReplaceHooks hooks;
        hooks.ShowItem = [&](const QString &item) { shown << item; };
        TSiteReplace replace(s.site, {u"htm"_s}, hooks);
        const QString from = folder ? u"MARK"_s : u"DONE"_s, to = folder ? u"DONE"_s : u"MARK"_s;
        EXPECT_EQ(folder ? replace.ReplaceInFolderTree(s.site, from, false, true, to)
                         : replace.ReplaceInFiles({big, bad, neighbour, plain}, from, false, true, to),
                  folder ? 3 : 2);
        EXPECT_EQ(kvtest::bytesAt(bad), to.toUtf8() + " ff");
        EXPECT_EQ(kvtest::bytesAt(plain), to.toUtf8() + " plain");
        // Chosen from a list, the neighbour's name is also the name Qt gives the other page: it could
        // be either, and is named instead (the folder pass reached it under its own bytes).
        EXPECT_EQ(kvtest::bytesAt(neighbour), "DONE fffd");
        QStringList leftOut{u"big.htm (too big to read: 100 GB)"_s};
        if (!folder)
            leftOut << LeftOutLostByteText(neighbour);
        EXPECT_EQ(replace.LeftOut(), leftOut);
        EXPECT_TRUE(shown.contains(u"bad\\xFF.htm"_s)) << shown.join(u" | "_s);
        EXPECT_EQ(std::filesystem::file_size(kvtest::fsPath(big)), std::uintmax_t(100) << 30);
    }
}

// Pages the user may not write: a teammate's 0644 page in the shared folder (played as another
// account, so only as root) and the user's own page marked read-only (0444, even for root). Every
// pass leaves them as they are, names them, counts them not and changes the open document not;
// the other pages are changed.
TEST(SiteReplace, APageTheUserMayNotWriteIsLeftAndNamed)
{
    const bool root = ::geteuid() == 0;
    struct Row {
        const char *pass;
        std::function<int(TSiteReplace &, const QString &site)> run;
    };
    const THeadBuilder build = [](const QString &head) { return head + u"<meta name=\"author\" content=\"Ann\">"_s; };
    const Row rows[] = {
        {"text", [](TSiteReplace &r, const QString &site) { return r.ReplaceInFolderTree(site, u"MARK"_s, false, true, u"DONE"_s); }},
        {"BODY", [](TSiteReplace &r, const QString &site) { return r.UpdateBodyInFolderTree(site, u"<body bgcolor=\"red\">"_s); }},
        {"HEAD", [&](TSiteReplace &r, const QString &site) { return r.UpdateHeadInFolderTree(site, build); }},
    };
    const QByteArray text = "<html><head><title>t</title></head><body>MARK</body></html>";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pass);
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString site = dir.filePath(u"site"_s);
        ASSERT_TRUE(QDir().mkpath(site));
        const QString theirs = site + u"/theirs.htm"_s, own = site + u"/own.htm"_s, free = site + u"/free.htm"_s;
        for (const QString &page : {theirs, own, free})
            writeFile(page, text);
        ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0444), 0);
        uid_t writer = ::geteuid();
        if (root) {
            // The folder is the team's; the writer is a member; the teammate's page is 0644.
            ASSERT_EQ(::chown(QFile::encodeName(site).constData(), kvtest::kTeamOwner, kvtest::kTeam), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(site).constData(), 02775), 0);
            ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kvtest::kTeamOwner, kvtest::kTeam), 0);
            ASSERT_EQ(::chown(QFile::encodeName(own).constData(), kvtest::kTeamWriter, kvtest::kTeam), 0);
            ASSERT_EQ(::chown(QFile::encodeName(free).constData(), kvtest::kTeamWriter, kvtest::kTeam), 0);
            writer = kvtest::kTeamWriter;
        } else {
            std::cout << "[ skipped  ] the teammate's page: another account needs root\n";
            QFile::remove(theirs);
        }
        const auto pass = [&]() {
            QStringList opened;
            TSiteReplaceHooks hooks;
            hooks.ReplaceInOpenDocument = [&](const QString &file, const TFileKey &, const QString &, bool, bool,
                                              const QString &) { opened << file; };
            hooks.ReplaceTagInOpenDocument = [&](const QString &file, const TFileKey &, const QString &,
                                                 const QString &) { opened << file; };
            hooks.UpdateHeadInOpenDocument = [&](const QString &file, const TFileKey &, const THeadBuilder &) {
                opened << file;
            };
            TSiteReplace replace(site, {u"htm"_s}, hooks);
            const int count = row.run(replace, site);
            opened.sort();
            return u"%1|%2|%3|%4"_s.arg(count).arg(replace.LeftOut().join(u";"_s), replace.Failures().join(u";"_s),
                                         opened.join(u";"_s));
        };
        const QString said = root ? kvtest::RunAsMember(writer, kvtest::kWriterGroup, {kvtest::kTeam},
                                                        [&](const auto &) { return pass(); })
                                  : pass();
        const QStringList parts = said.split(u'|');
        ASSERT_EQ(parts.size(), 4) << said;
        EXPECT_EQ(parts[0], u"1"_s) << "only the page the user may write counts";
        QStringList named;
        if (root)
            named << LeftOutUnwrittenText(u"theirs.htm"_s, u"it is read-only"_s);
        named << LeftOutUnwrittenText(u"own.htm"_s, u"it is read-only"_s);
        QStringList leftOut = parts[1].split(u';');
        leftOut.sort();
        named.sort();
        EXPECT_EQ(leftOut, named);
        EXPECT_EQ(parts[2], QString()) << "no failures";
        EXPECT_EQ(parts[3], free) << "only the open document of the page written changes";
        EXPECT_EQ(readAll(own), text);
        EXPECT_NE(readAll(free), text);
        if (root) {
            EXPECT_EQ(readAll(theirs), text);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(theirs).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, kvtest::kTeamOwner) << "still the teammate's";
        }
    }
}
