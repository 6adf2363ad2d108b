/*
 * Runs the link checker and the collection of outside resources on small sites written to
 * temporary folders. The usual path is to write pages, let CheckFolder fill a TCheckResults plus
 * lists of errors and outside resources, then pass a resource to CollectResource, which copies the
 * file into the site's Resources folder and points the pages' tags at the copy. Collection relies
 * on what the check recorded, so several tests change pages or files between the two steps. One
 * fixture site with known defects is also compared with the linkchecker program, where that is
 * installed.
 */
#include "common/testsupport.h"
#include "sharedsite.h"
#include "website/linkchecker.h"
#include "website/resourcecollect.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Makes missing parent folders first, so a test can name a file in a folder that does not exist
// yet. The ASSERT leaves only this helper when the file can't be opened: the calling test goes on
// and fails later on the missing file.
void writeFile(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Each pair is a tag name and an "attribute,flag" text. LINK is listed twice, first with an empty
// attribute: that entry has to give way to the HREF one, or a stylesheet link would not be
// classified with its address.
const QList<QPair<QString, QString>> kUploadTags{{u"IMG"_s, u"SRC,True"_s}, {u"LINK"_s, u",True"_s},
                                                 {u"LINK"_s, u"HREF,True"_s}, {u"OBJECT"_s, u"DATA,False"_s}};

// A site with known defects: documents in <root>/docs, one existing picture outside it.
struct DefectSite {
    // Owns the whole tree and deletes it when the fixture goes out of scope, so the paths in root
    // and docs are good only as long as the DefectSite lives.
    QTemporaryDir dir;
    QString root, docs;
    DefectSite()
    {
        root = dir.path();
        docs = root + u"/docs"_s;
        // linkchecker drops to "nobody" when run as root: the tree must be readable by all.
        QFile::setPermissions(root, QFile::permissions(root) | QFile::ReadOther | QFile::ExeOther);
        // Lies beside docs, not in it. The pages reach it as "../outside.gif" from the top and
        // "../../outside.gif" from sub, two spellings of one file, which must end as one resource
        // with two uses.
        writeFile(root + u"/outside.gif"_s, "GIF89a");
        writeFile(docs + u"/logo.gif"_s, "GIF89a");
        // Six of these links name missing local files: nobg.gif, missing.htm, images/none.gif,
        // js/none.js, css/gone.css and tables/bg.gif. The tests count on that number, so a broken
        // link added here changes the total expected below. The two bad anchors, #nowhere and
        // sub/page.htm#part, are counted apart because their files exist.
        writeFile(docs + u"/index.html"_s,
                  "<html><body background=\"nobg.gif\">\n"
                  "<a name=\"top\"></a><a href=\"#top\">top</a> <a href=\"#nowhere\">x</a>\n"
                  "<a href=\"sub/page.htm\">page</a> <a href=\"missing.htm\">m</a>\n"
                  "<a href=\"sub/page.htm#part\">no such anchor</a> <a href=\"sub/page.htm#intro\">ok</a>\n"
                  "<img src=\"logo.gif\"> <img src=\"images/none.gif\"> <img src=\"../outside.gif\">\n"
                  "<a href=\"mailto:ann@example.org\">mail</a> <a href=\"javascript:go()\">js</a>\n"
                  "<a href=\"https://example.org/\">s</a> <a href=\"HTTP://EXAMPLE.ORG/\">caps</a>\n"
                  "<a href=\"http://example.org/a.htm\">remote</a> <img src=\"http://example.org/r.gif\">\n"
                  "<script src=\"js/none.js\"></script> <link rel=\"stylesheet\" href=\"css/gone.css\">\n"
                  "<table background=\"tables/bg.gif\"><tr><td>x</td></tr></table>\n"
                  "<!-- <a href=\"commented.htm\">not a link</a> -->\n"
                  "</body></html>\n");
        // Adds the seventh missing file, gone.html. The anchor is written "Intro" while index.html
        // links to "#intro", so the expected OK also shows that letter case does not matter when
        // an anchor is looked up.
        writeFile(docs + u"/sub/page.htm"_s,
                  "<html><body><a NAME=\"Intro\"></a>\n"
                  "<a href=\"../gone.html\">gone</a> <a href=\"../index.html\">home</a>\n"
                  "<img src=\"../../outside.gif\"> <img src=\"../logo.gif\">\n"
                  "</body></html>\n");
        // Holds a link but has an extension that settings() does not list, so ignored.htm must not
        // turn up in any result.
        writeFile(docs + u"/notes.txt"_s, "<a href=\"ignored.htm\">not a WebSite type</a>");
        QDir().mkpath(docs);
        // The capital X gives the right to enter folders without making the plain files
        // executable. It has to come after the last file is written, since files made later would
        // keep their own modes.
        kvtest::runProgram(u"chmod"_s, {u"-R"_s, u"a+rX"_s, root});
    }
    // The space in front of "html" is part of the test: index.html is read only if the checker
    // accepts an extension written that way, and nearly all the expected findings come from that
    // page.
    TCheckSettings settings() const { return {docs, {u"htm"_s, u" html"_s}, kUploadTags}; }
};

// Gives the local paths linkchecker calls broken, starting at one page and following its links.
// Paths rather than URLs are returned so that the set can be compared directly with the targets
// the checker records.
QSet<QString> brokenByLinkchecker(const QString &startPage)
{
    int exitCode = 0;
    const QByteArray csv = kvtest::runProgram(
        u"linkchecker"_s,
        {u"--no-status"_s, u"--no-warnings"_s, u"-o"_s, u"csv"_s, QUrl::fromLocalFile(startPage).toString()}, &exitCode);
    // Exit code 1 is how linkchecker reports that it found broken links. Another code means that
    // it found none or could not run, and the set returned would then prove nothing.
    EXPECT_EQ(exitCode, 1) << "linkchecker finds broken links: " << csv.toStdString();
    QSet<QString> broken;
    for (const QByteArray &line : csv.split('\n')) {
        // A plain split that knows nothing of CSV quoting: it works as long as no value in the
        // first eight columns holds a semicolon.
        const QList<QByteArray> fields = line.split(';');
        // Skips comment lines, the heading row and lines too short to hold column 7, then keeps
        // the rows whose validity column, number 6, says False. The size test has to stand before
        // the indexed reads, which would go past the end on the empty last line.
        if (line.startsWith('#') || fields.size() < 8 || fields[0] == "urlname" || fields[6] != "False")
            continue;
        broken.insert(QUrl(QString::fromUtf8(fields[7])).toLocalFile());
    }
    return broken;
}

QByteArray readAll(const QString &file)
{
    // The marker text keeps a file that can't be opened apart from one that is empty.
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString messageOf(const TCheckResults &r, const QString &target)
{
    const TLinkDocList *e = r.Links.Find(target);
    return e ? QString::number(e->Status) + u' ' + e->Message : u"<none>"_s;
}

} // namespace

TEST(LinkChecker, ClassifiesTagsByKind)
{
    struct Row {
        const char *tag;
        int kind;
        const char *link;
    } rows[] = {
        {"<IMG SRC=\"a.gif\">", 6, "a.gif"},
        {"<img src=\"file:///pics/a.gif\">", 6, "/pics/a.gif"},
        {"<img src=\"http://x.org/a.gif\">", 5, "http://x.org/a.gif"},
        {"<applet code=\"Clock\">", 0, "Clock"},
        {"<applet code=\"http://x.org/Clock.class\">", 11, "http://x.org/Clock.class"},
        {"<embed src=\"a.mid\">", 1, "a.mid"},
        {"<bgsound src=\"a.wav\">", 2, "a.wav"},
        {"<a href=\"http://x.org/\">", 3, "http://x.org/"},
        {"<area href=\"ftp://x.org/f\">", 3, "ftp://x.org/f"},
        {"<a href=\"file:///d/p.htm\">", 4, "/d/p.htm"},
        {"<a href=\"mailto:a@b\">", 7, "mailto:a@b"},
        {"<a href=\"JavaScript:go()\">", 7, "JavaScript:go()"},
        {"<a href=\"HTTP://X.ORG/\">", 7, "HTTP://X.ORG/"},
        {"<a href=\"#top\">", 8, "#top"},
        {"<a href=\"p.htm\">", 4, "p.htm"},
        {"<a href=\"\">", 11, ""},
        {"<a name=\"top\">", 11, ""},
        {"<body background=\"bg.gif\">", 6, "bg.gif"},
        {"<td background=\"http://x.org/bg.gif\">", 5, "http://x.org/bg.gif"},
        {"<frame src=\"f.htm\">", 4, "f.htm"},
        {"<iframe src=\"http://x.org/\">", 3, "http://x.org/"},
        {"<script src=\"a.js\">", 4, "a.js"},
        {"<link rel=\"x\" href=\"s.css\">", 9, "s.css"},
        {"<LINK\thref=\"s.css\">", 9, "s.css"},
        {"<linked href=\"s.css\">", 11, ""},
        {"<lin href=\"s.css\">", 11, ""},
        {"<object data=\"http://x.org/m\">", 10, "http://x.org/m"},
        {"<p class=\"x\">", 11, ""},
    };
    for (const Row &row : rows) {
        const TClassifiedTag c = ClassifyTag(QString::fromUtf8(row.tag), kUploadTags);
        EXPECT_EQ(c.Kind, row.kind) << row.tag;
        // Kind 11 does not always mean an empty link: the applet with a remote class keeps its
        // address, while a tag without a usable attribute gives an empty one.
        EXPECT_EQ(c.Link, QString::fromUtf8(row.link)) << row.tag;
    }
    // Counted from zero, 17 is the place of the "a" of a.gif, just after the opening quote. The
    // empty alt value before it makes sure that the offset belongs to the attribute that was
    // chosen and not to the first quoted text in the tag.
    EXPECT_EQ(ClassifyTag(u"<img alt=\"\" src=\"a.gif\">"_s, {}).Offset, 17);
    // A custom entry whose attribute the tag lacks gives way to the next entry for that tag.
    const TClassifiedTag codebase =
        ClassifyTag(u"<object codebase=\"m.cab\">"_s, {{u"OBJECT"_s, u"DATA,True"_s}, {u"OBJECT"_s, u"CODEBASE,True"_s}});
    EXPECT_EQ(codebase.Kind, 9);
    EXPECT_EQ(codebase.Link, u"m.cab"_s);
    // The attribute comes from the entry that matched, the second one, and not from the first
    // OBJECT entry that was tried.
    EXPECT_EQ(codebase.Attribute, u"CODEBASE"_s);
}

// Checks the texts and the keys of the results. A file is entered under its full path, a remote
// address as it stands in the page.
TEST(LinkChecker, ChecksLocalLinksAndListsOutsideResourcesOnce)
{
    DefectSite site;
    TLinkChecker checker(site.settings());
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    const int n = checker.CheckFolder(site.docs, true, errors, resources, results);
    const QString d = site.docs;
    EXPECT_EQ(messageOf(results, d + u"/logo.gif"_s), u"2 Local Image OK"_s);
    EXPECT_EQ(messageOf(results, d + u"/images/none.gif"_s), u"3 Cannot find Local Image \"images/none.gif\""_s);
    // An anchor in the page itself is entered under the page's full path plus "#top". An anchor in
    // another page is entered as the link was written, "sub/page.htm#part", so the two need
    // different lookups.
    EXPECT_EQ(messageOf(results, d + u"/index.html#top"_s), u"2 Internal Document Link OK"_s);
    EXPECT_EQ(messageOf(results, d + u"/index.html#nowhere"_s), u"3 Cannot find Internal Document Link \"nowhere\""_s);
    // The message names the document part of the link here, not the anchor, unlike the "nowhere"
    // case above, although it is the anchor that is missing.
    EXPECT_EQ(messageOf(results, u"sub/page.htm#part"_s), u"3 Cannot find Internal Document Link \"sub/page.htm\""_s);
    EXPECT_EQ(messageOf(results, u"sub/page.htm#intro"_s), u"2 Internal Document Link OK"_s);
    EXPECT_EQ(messageOf(results, d + u"/missing.htm"_s), u"3 Cannot find Local file \"missing.htm\""_s);
    EXPECT_EQ(messageOf(results, u"http://example.org/a.htm"_s), u"1 Unverified Resource"_s);
    EXPECT_EQ(messageOf(results, d + u"/css/gone.css"_s), u"3 Cannot find Custom Link \"css/gone.css\""_s);
    // Mail, script, https and upper-case HTTP links are left alone: they get no entry at all, not
    // even an unverified one.
    EXPECT_EQ(messageOf(results, u"mailto:ann@example.org"_s), u"<none>"_s);
    EXPECT_EQ(messageOf(results, u"https://example.org/"_s), u"<none>"_s);
    EXPECT_EQ(messageOf(results, d + u"/commented.htm"_s), u"<none>"_s) << "comments hold no links";
    EXPECT_EQ(messageOf(results, d + u"/ignored.htm"_s), u"<none>"_s) << "only WebSite file types are read";
    ASSERT_EQ(resources.size(), 1);
    EXPECT_EQ(resources[0]->Target, site.root + u"/outside.gif"_s);
    EXPECT_EQ(resources[0]->GetCount(), 2) << "one entry, one usage record per use";
    // The use in sub/page.htm is the second record because the top folder's pages are read before
    // those of its subfolder.
    EXPECT_EQ(resources[0]->GetItem(1)->Document, d + u"/sub/page.htm"_s);
    EXPECT_EQ(resources[0]->GetItem(1)->Kind, 6);
    // After a folder check the error list may hold broken and unverified links, but none that was
    // found in place.
    for (const TLinkDocList *e : errors)
        EXPECT_NE(e->Status, 2) << e->Target;
    // The number returned counts both lists together, so outside resources add to it although they
    // are not broken.
    EXPECT_EQ(n, errors.size() + resources.size());

    // A single document lists every entry whose target is not a file, OK anchors included.
    TCheckResults one;
    QList<const TLinkDocList *> oneErrors;
    QList<const TResourceDocList *> oneResources;
    checker.CheckDocumentFile(d + u"/index.html"_s, oneErrors, oneResources, one);
    QStringList targets;
    for (const TLinkDocList *e : oneErrors)
        targets << e->Target;
    // This anchor is OK and still listed, because its target with "#top" on the end is not the
    // name of a file. logo.gif is one, and is therefore left out.
    EXPECT_TRUE(targets.contains(d + u"/index.html#top"_s));
    EXPECT_FALSE(targets.contains(d + u"/logo.gif"_s));
    // Empties the results, so the entries in oneErrors are looked at before this call and not
    // after it.
    FreeCheckResultsSafely(one);
    EXPECT_EQ(one.Links.Count(), 0);
}

// A site five folders deep, with a broken and a good link, a broken and a good picture at every
// level, links up and down the tree, a folder that links back up to the top and a file of another
// type: every level is read, each finding names the document it came from, and the walk ends.
TEST(LinkChecker, EveryLevelOfADeepTreeIsChecked)
{
    QTemporaryDir dir;
    const QString docs = dir.filePath(u"docs"_s);
    // Each entry ends in a slash and begins with the entry before it. The loop relies on both:
    // taking the length of "one/" off "one/two/" leaves "two/", the way down from one level to the
    // next.
    const QStringList levels{u""_s, u"one/"_s, u"one/two/"_s, u"one/two/three/"_s, u"one/two/three/four/"_s};
    QSet<QString> broken;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const QString folder = docs + u'/' + levels[i];
        const QString n = QString::number(i);
        QByteArray page = "<html><body>\n<a href=\"missing" + n.toUtf8() + ".htm\">broken</a>\n"
                          "<img src=\"gone" + n.toUtf8() + ".gif\"> <img src=\"here.gif\">\n";
        if (i > 0)
            page += "<a href=\"../page.htm\">up</a>\n";
        if (i + 1 < levels.size())
            page += "<a href=\"" + levels[i + 1].mid(levels[i].size()).toUtf8() + "page.htm\">down</a>\n";
        page += "</body></html>\n";
        writeFile(folder + u"page.htm"_s, page);
        writeFile(folder + u"here.gif"_s, "GIF89a");
        writeFile(folder + u"notes.txt"_s, "<a href=\"not-read.htm\">x</a>");
        // Two broken targets for each of the five levels, ten in all, each in the same folder as
        // the page that names it.
        broken << folder + u"missing"_s + n + u".htm"_s << folder + u"gone"_s + n + u".gif"_s;
    }
    // A walk that followed this link would come back to the top and go round again, reading the
    // same pages under ever longer paths.
    ASSERT_TRUE(QFile::link(docs, docs + u"/one/two/three/back-to-top"_s));

    TLinkChecker checker({docs, {u"htm"_s}, kUploadTags});
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckFolder(docs, true, errors, resources, results);
    QSet<QString> found;
    for (const TLinkDocList *e : errors) {
        found.insert(e->Target);
        // Each broken name is used by one page, so a second use would mean that a page had been
        // read twice.
        ASSERT_EQ(e->GetCount(), 1) << e->Target;
        // Every broken link points beside its own page, so the folder of the document recorded
        // must equal the folder of the target. This catches a finding credited to a page on
        // another level.
        EXPECT_EQ(QFileInfo(e->GetItem(0)->Document).absolutePath(), QFileInfo(e->Target).absolutePath()) << e->Target;
    }
    EXPECT_EQ(found, broken);
    // A folder check lists no link found in place; a scan keeps every use.
    TCheckResults scanned;
    checker.ScanFolder(docs, true, scanned);
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const QString folder = docs + u'/' + levels[i];
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(messageOf(results, folder + u"missing"_s + QString::number(i) + u".htm"_s),
                  u"3 Cannot find Local file \"missing"_s + QString::number(i) + u".htm\""_s);
        EXPECT_EQ(messageOf(results, folder + u"here.gif"_s), u"2 Local Image OK"_s);
        EXPECT_EQ(messageOf(results, folder + u"page.htm"_s), u"2 Local File OK"_s);
        EXPECT_EQ(messageOf(results, folder + u"not-read.htm"_s), u"<none>"_s);
        // Every page but the deepest is linked from the level below it.
        if (i + 1 < levels.size()) {
            const TLinkDocList *page = scanned.Links.Find(folder + u"page.htm"_s);
            // The top page is linked only by the "up" link of level one, which gives 1. A page in
            // between has the "down" link from above and the "up" link from below, which gives 2.
            EXPECT_EQ(page ? page->GetCount() : 0, i == 0 ? 1 : 2);
        }
    }

    // Without the subfolders only the top's page is read.
    TCheckResults top;
    // Takes out the ten findings of the full check, so that the size below counts this run alone.
    errors.clear();
    checker.CheckFolder(docs, false, errors, resources, top);
    // The two are missing0.htm and gone0.gif. The link down to one/page.htm is still checked and
    // found, though that page is not read itself.
    EXPECT_EQ(errors.size(), 2);
}

// The last part of the base address is dropped before the link is added: ".../site/index.htm" with
// "pics/a.gif" gives ".../site/pics/a.gif". The two spellings put the tag at the very start of the
// file and after a space, in lower and upper case, with a space or a tab before the attribute.
TEST(LinkChecker, ABaseAddressMakesMissingLocalLinksRemote)
{
    for (const QByteArray &base : {QByteArray("<base href="), QByteArray(" <BASE\tHREF=")}) {
        SCOPED_TRACE(base.toStdString());
        QTemporaryDir dir;
        writeFile(dir.filePath(u"p.htm"_s), base + "\"http://example.org/site/index.htm\">"
                                             "<img src=\"pics/a.gif\"><a href=\"here.htm\">h</a><embed src=\"m.mid\">");
        writeFile(dir.filePath(u"here.htm"_s), "x");
        TLinkChecker checker({dir.path(), {u"htm"_s}, {}});
        TCheckResults r;
        checker.ScanDocument(dir.filePath(u"p.htm"_s), r);
        const TLinkDocList *image = r.Links.Find(u"http://example.org/site/pics/a.gif"_s);
        ASSERT_NE(image, nullptr);
        // Without a base this picture would be a local one, kind 6. Made remote it takes the
        // remote picture's kind, and the embed below goes from 1 to 3 in the same way.
        EXPECT_EQ(image->Kind, 5);
        EXPECT_EQ(image->ImageIndex, 8);
        const TLinkDocList *embed = r.Links.Find(u"http://example.org/site/m.mid"_s);
        ASSERT_NE(embed, nullptr);
        EXPECT_EQ(embed->Kind, 3);
        EXPECT_EQ(embed->ImageIndex, 25);
        // The base does not apply to a file that exists beside the page: here.htm stays a local
        // link.
        EXPECT_EQ(messageOf(r, dir.filePath(u"here.htm"_s)), u"2 Local File OK"_s);
    }
}

// One file outside the WebSite is one resource, however the pages spell the way to it (a relative
// path, a file URL, a path through a linked folder, one with "." in it, a hard link to it): it is
// copied in once and every page points at that one copy. Two files whose names differ only in case
// are two resources, each with a copy of its own.
TEST(LinkChecker, OneOutsideFileIsCollectedOnceForEveryPageThatUsesIt)
{
    QTemporaryDir dir;
    const QString root = dir.path(), docs = root + u"/docs"_s, art = root + u"/art"_s;
    writeFile(art + u"/pic.png"_s, "PNG one");
    writeFile(art + u"/Pic.png"_s, "PNG two");
    ASSERT_TRUE(QFile::link(art, root + u"/artlink"_s));
    // A hard link is a second name with no trace of the first in its path, so only the identity of
    // the file itself can show that both names are one resource.
    ASSERT_EQ(::link(QFile::encodeName(art + u"/pic.png"_s).constData(), QFile::encodeName(root + u"/hard.png"_s).constData()), 0);
    const QStringList pages{u"a.htm"_s, u"b.htm"_s, u"sub/c.htm"_s, u"sub/d.htm"_s, u"e.htm"_s, u"f.htm"_s};
    writeFile(docs + u"/a.htm"_s, "<p>a</p><img src=\"../art/pic.png\">");
    writeFile(docs + u"/b.htm"_s, ("<img src=\"file://" + art + "/pic.png\"><p>b</p>").toUtf8());
    writeFile(docs + u"/sub/c.htm"_s, "<img src=\"../../artlink/pic.png\">");
    writeFile(docs + u"/sub/d.htm"_s, "<img src=\"../../art/./pic.png\"> <img src=\"../../art/pic.png\">");
    writeFile(docs + u"/e.htm"_s, "<img src=\"../hard.png\">");
    writeFile(docs + u"/f.htm"_s, "<img src=\"../art/Pic.png\">");
    TLinkChecker checker({docs, {u"htm"_s}, kUploadTags});
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckFolder(docs, true, errors, resources, results);
    ASSERT_EQ(resources.size(), 2);
    // The order of the two resources is not relied on: the one with more than one use is pic.png.
    const TResourceDocList *pic = resources[0]->GetCount() > 1 ? resources[0] : resources[1];
    const TResourceDocList *other = pic == resources[0] ? resources[1] : resources[0];
    // One use each in a.htm, b.htm, sub/c.htm and e.htm, and two in sub/d.htm.
    EXPECT_EQ(pic->GetCount(), 6);
    EXPECT_EQ(other->GetCount(), 1);
    EXPECT_EQ(other->Target, art + u"/Pic.png"_s);

    for (const TResourceDocList *resource : {pic, other})
        EXPECT_TRUE(CollectResource(*resource, docs));
    // Neither copy needed a numbered name, since pic.png and Pic.png can stand side by side where
    // file names differ by case. Sorting by name puts the capital first.
    EXPECT_EQ(QDir(docs + u"/Resources"_s).entryList(QDir::Files, QDir::Name),
              (QStringList{u"Pic.png"_s, u"pic.png"_s}))
        << "one copy per file";
    EXPECT_EQ(readAll(docs + u"/Resources/pic.png"_s), QByteArray("PNG one"));
    EXPECT_EQ(readAll(docs + u"/Resources/Pic.png"_s), QByteArray("PNG two"));
    EXPECT_EQ(readAll(docs + u"/a.htm"_s), QByteArray("<p>a</p><img src=\"Resources/pic.png\">"));
    EXPECT_EQ(readAll(docs + u"/b.htm"_s), QByteArray("<img src=\"Resources/pic.png\"><p>b</p>"));
    // The new address is relative to the page that holds the tag, so a page in sub gets
    // "../Resources/" where a page at the top gets "Resources/".
    EXPECT_EQ(readAll(docs + u"/sub/c.htm"_s), QByteArray("<img src=\"../Resources/pic.png\">"));
    // Both tags of one page are rewritten, although the new path differs in length from the old
    // one (19 characters become 20 in the first tag) and so shifts whatever follows it.
    EXPECT_EQ(readAll(docs + u"/sub/d.htm"_s),
              QByteArray("<img src=\"../Resources/pic.png\"> <img src=\"../Resources/pic.png\">"));
    EXPECT_EQ(readAll(docs + u"/e.htm"_s), QByteArray("<img src=\"Resources/pic.png\">"));
    EXPECT_EQ(readAll(docs + u"/f.htm"_s), QByteArray("<img src=\"Resources/Pic.png\">"));

    // A use whose tag has left its page since the check makes no copy.
    TResourceDocList gone;
    gone.Target = art + u"/pic.png"_s;
    gone.Found = FoundFileAt(gone.Target);
    // The tag text and its place, 8, right after "<p>a</p>", are those of a.htm before the
    // collection above. The page now points at Resources/pic.png, so this tag can't be found any
    // more.
    gone.AddDetails(6, docs + u"/a.htm"_s, gone.Target, u"../art/pic.png"_s, u"<img src=\"../art/pic.png\">"_s, 8);
    EXPECT_FALSE(CollectResource(gone, docs));
    EXPECT_EQ(QDir(docs + u"/Resources"_s).entryList(QDir::Files).size(), 2);

    // A use that leads to another file than the one found is never pointed at its copy.
    writeFile(docs + u"/g.htm"_s, "<img src=\"../art/pic.png\">");
    writeFile(docs + u"/h.htm"_s, "<img src=\"../art/Pic.png\">");
    // Three uses of one resource with three outcomes: g.htm is rewritten, h.htm leads to a
    // different file, and k.htm no longer has the tag.
    TResourceDocList mixed;
    mixed.Target = art + u"/pic.png"_s;
    mixed.Found = FoundFileAt(mixed.Target);
    mixed.AddDetails(6, docs + u"/g.htm"_s, mixed.Target, u"../art/pic.png"_s, u"<img src=\"../art/pic.png\">"_s, 0);
    mixed.AddDetails(6, docs + u"/h.htm"_s, art + u"/Pic.png"_s, u"../art/Pic.png"_s, u"<img src=\"../art/Pic.png\">"_s, 0);
    // A use whose tag the page lost since the check is named, the page left as it is.
    writeFile(docs + u"/k.htm"_s, "<p>no picture now</p>");
    mixed.AddDetails(6, docs + u"/k.htm"_s, mixed.Target, u"../art/pic.png"_s, u"<img src=\"../art/pic.png\">"_s, 0);
    QStringList statuses;
    TCollectHooks hooks;
    hooks.ShowCheckStatus = [&](const QString &text) { statuses << text; };
    // One use that could be pointed at the copy is enough for true. The uses that failed are told
    // only through the status messages, so a caller that wants to know of them needs the hook.
    EXPECT_TRUE(CollectResource(mixed, docs, hooks));
    // pic.png is already taken in Resources by the first collection, hence the number in the new
    // name.
    EXPECT_EQ(readAll(docs + u"/g.htm"_s), QByteArray("<img src=\"Resources/pic_1.png\">"));
    EXPECT_EQ(readAll(docs + u"/h.htm"_s), QByteArray("<img src=\"../art/Pic.png\">"));
    EXPECT_EQ(readAll(docs + u"/k.htm"_s), QByteArray("<p>no picture now</p>"));
    // One message for each use, in the reverse of the order in which they were added: k.htm, then
    // h.htm, then g.htm.
    ASSERT_EQ(statuses.size(), 3);
    EXPECT_EQ(statuses[0], u"k.htm: the link to ../art/pic.png is no longer where the WebSite check found it (the page "
                           u"changed since): it was not pointed at the collected file. Check the WebSite again."_s);
    EXPECT_TRUE(statuses[1].contains(u"is not the file the WebSite check found"_s)) << statuses[1].toStdString();
    EXPECT_EQ(statuses[2], u"Resource Collected."_s);
}

// The broken local links found equal what linkchecker reports for the same pages.
TEST(LinkChecker, BrokenLocalLinksEqualLinkcheckers)
{
    KVTEST_REQUIRE_PROGRAM(u"linkchecker"_s, "linkchecker");
    DefectSite site;
    TLinkChecker checker(site.settings());
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckFolder(site.docs, true, errors, resources, results);
    QSet<QString> ours;
    // Only missing files can be compared. Status 3 leaves out the unverified remote links, and the
    // test for "#" leaves out the anchors, whose entries are not plain file paths.
    for (const TLinkDocList *e : errors)
        if (e->Status == 3 && !e->Target.contains(u'#'))
            ours.insert(e->Target);

    const QSet<QString> theirs = brokenByLinkchecker(site.docs + u"/index.html"_s);
    EXPECT_EQ(ours, theirs);
    // Six from index.html and gone.html from sub/page.htm. The fixed number keeps the comparison
    // from passing on two sets that are equally short.
    EXPECT_EQ(ours.size(), 7);
}

TEST(LinkChecker, CollectingResourcesCopiesThemInAndRewritesTheTags)
{
    DefectSite site;
    const bool haveLinkchecker = kvtest::programAvailable(u"linkchecker"_s);
    // Has to be taken before the collection rewrites the pages, as it is the state that the last
    // comparison goes back to. Without linkchecker the rest of the test still runs.
    const QSet<QString> brokenBefore = haveLinkchecker ? brokenByLinkchecker(site.docs + u"/index.html"_s) : QSet<QString>();
    writeFile(site.docs + u"/Resources/outside.gif"_s, "taken"); // the first free name is outside_1.gif
    TLinkChecker checker(site.settings());
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckFolder(site.docs, true, errors, resources, results);
    ASSERT_EQ(resources.size(), 1);
    QStringList statuses;
    TCollectHooks hooks;
    hooks.ShowCheckStatus = [&](const QString &text) { statuses << text; };
    EXPECT_TRUE(CollectResource(*resources[0], site.docs, hooks));
    // One message for each use rewritten, not one for each file copied.
    EXPECT_EQ(statuses, (QStringList{u"Resource Collected."_s, u"Resource Collected."_s}));
    // One copy, under the first free name, and both uses pointed at it.
    EXPECT_EQ(readAll(site.docs + u"/Resources/outside_1.gif"_s), QByteArray("GIF89a"));
    EXPECT_EQ(QDir(site.docs + u"/Resources"_s).entryList(QDir::Files), (QStringList{u"outside.gif"_s, u"outside_1.gif"_s}));
    EXPECT_TRUE(readAll(site.docs + u"/sub/page.htm"_s).contains("<img src=\"../Resources/outside_1.gif\">"));
    EXPECT_TRUE(readAll(site.docs + u"/index.html"_s).contains("<img src=\"Resources/outside_1.gif\">"));

    TCheckResults again;
    errors.clear();
    resources.clear();
    checker.CheckFolder(site.docs, true, errors, resources, again);
    // Both tags now lead inside the site, so a new check must find nothing left to collect.
    EXPECT_TRUE(resources.isEmpty());
    if (haveLinkchecker) {
        // The rewritten tags must neither add a broken link nor hide one that was there before.
        EXPECT_EQ(brokenByLinkchecker(site.docs + u"/index.html"_s), brokenBefore);
    }
}

TEST(LinkChecker, ATagThatMovedIsStillFoundAndAFailedCopyChangesNothing)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(u"p.htm"_s);
    writeFile(page, "<p>new text before</p><img src=\"../x.gif\">");
    // The new tag is passed before the old one. The place given, 0, is wrong on purpose: the tag
    // starts at 22, after "<p>new text before</p>", and has to be searched for.
    EXPECT_TRUE(ReplaceTagInDocument(0, page, u"<img src=\"y.gif\">"_s, u"<img src=\"../x.gif\">"_s));
    EXPECT_EQ(readAll(page), QByteArray("<p>new text before</p><img src=\"y.gif\">"));
    EXPECT_FALSE(ReplaceTagInDocument(0, page, u"<b>"_s, u"<img src=\"gone.gif\">"_s));

    TResourceDocList missing;
    // Here place and tag are right and the page could be rewritten, but the file to copy does not
    // exist. The page must stay as it is, or it would point at a copy that was never made.
    missing.AddDetails(6, page, dir.filePath(u"nothere.gif"_s), u"nothere.gif"_s, u"<img src=\"y.gif\">"_s, 22);
    QStringList statuses;
    TCollectHooks hooks;
    hooks.ShowCheckStatus = [&](const QString &text) { statuses << text; };
    EXPECT_FALSE(CollectResource(missing, dir.path(), hooks));
    EXPECT_EQ(statuses, QStringList{u"Error copying file."_s});
    EXPECT_EQ(readAll(page), QByteArray("<p>new text before</p><img src=\"y.gif\">"));

    // A use whose tag has left the document since the check: no copy stays behind.
    writeFile(dir.filePath(u"pic.gif"_s), "GIF89a");
    TResourceDocList gone;
    // The reverse case: the picture exists, but the page holds y.gif and not this tag.
    gone.AddDetails(6, page, dir.filePath(u"pic.gif"_s), u"pic.gif"_s, u"<img src=\"pic.gif\">"_s, 22);
    const QString site = dir.filePath(u"site"_s);
    EXPECT_FALSE(CollectResource(gone, site, hooks));
    // Holds whether the Resources folder was never made or was left empty.
    EXPECT_TRUE(QDir(site + u"/Resources"_s).isEmpty());
    EXPECT_EQ(readAll(page), QByteArray("<p>new text before</p><img src=\"y.gif\">"));
}

// The check reads each document through what it opened below the WebSite's folder: a page swapped
// for a link to a private page after it was listed is not read (none of its links reach the
// results), a target document that is a link out is not searched for an anchor, a page of 100 GB is
// named as too big; each is named, and the check goes on, a page whose name is not UTF-8 included.
TEST(LinkChecker, ADocumentThatCanNotBeReadIsNamedAndTheCheckGoesOn)
{
    kvtest::SharedSite s;
    const QString bad = s.page(kvtest::nameWithByteFF());
    ASSERT_TRUE(kvtest::writeBytesAt(s.page(u"index.htm"_s),
                                     "<a href=\"target.htm#private\">t</a> <a href=\"inside.htm#here\">i</a>"));
    ASSERT_TRUE(kvtest::writeBytesAt(s.page(u"inside.htm"_s), "<a name=\"here\">h</a>"));
    ASSERT_TRUE(kvtest::plantLink(s.secret, s.page(u"target.htm"_s)));
    ASSERT_TRUE(kvtest::writeBytesAt(s.page(u"swapped.htm"_s), "<img src=\"public.png\">"));
    // 100 shifted left by 30 bits is 100 GB. The file is sparse, so it has that size without
    // taking up the space on the disk.
    ASSERT_TRUE(kvtest::makeSparseFile(s.page(u"big.htm"_s), qint64(100) << 30));
    ASSERT_TRUE(kvtest::writeBytesAt(bad, "<a href=\"missing-ff.htm\">m</a>"));
    TCheckHooks hooks;
    // The hook runs when the checker announces a page, after the folder was listed and before the
    // page is read, which is the moment the swap has to hit.
    hooks.ShowItem = [&](const QString &item) {
        if (item == u"swapped.htm"_s) {
            ASSERT_TRUE(kvtest::plantLink(s.secret, s.page(u"swapped.htm"_s)));
        }
    };
    TLinkChecker checker({s.site, {u"htm"_s}, kUploadTags}, hooks);
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckFolder(s.site, true, errors, resources, results);

    EXPECT_EQ(messageOf(results, u"target.htm#private"_s), u"3 Cannot find Internal Document Link \"target.htm\""_s);
    EXPECT_EQ(messageOf(results, u"inside.htm#here"_s), u"2 Internal Document Link OK"_s);
    // The page's own picture must be missing from the results too, which shows that the swapped
    // page was not read with its old content either.
    EXPECT_EQ(messageOf(results, s.page(u"public.png"_s)), u"<none>"_s);
    const TLinkDocList *missing = results.Links.Find(s.page(u"missing-ff.htm"_s));
    ASSERT_NE(missing, nullptr);
    // The name that is not UTF-8 must come back unchanged, or the finding would name a document
    // that can't be opened.
    EXPECT_EQ(missing->GetItem(0)->Document, bad);
    // Goes through both lists in full, since a link taken from the private page could have been
    // entered as a link or as an outside resource.
    for (int i = 0; i < results.Links.Count(); ++i)
        EXPECT_FALSE(results.Links.At(i)->Target.contains(u"PRIVATE"_s)) << results.Links.At(i)->Target;
    for (int i = 0; i < results.Resources.Count(); ++i)
        EXPECT_FALSE(results.Resources.At(i)->Target.contains(u"PRIVATE"_s)) << results.Resources.At(i)->Target;
    for (const QString &name : {u"target.htm"_s, u"swapped.htm"_s})
        EXPECT_TRUE(kvtest::namesLeftOut(checker.LeftOut(), name)) << name << ": " << checker.LeftOut().join(u" | "_s);
    EXPECT_TRUE(checker.LeftOut().contains(u"big.htm (too big to read: 100 GB)"_s)) << checker.LeftOut().join(u" | "_s);
    EXPECT_TRUE(s.privateUntouched());
}

// A link with an anchor to a page outside the WebSite's folder is reported as leading outside, and
// the page is not read to look the anchor up: the private page does hold the anchor, so a read would
// tell "OK". A name that climbs out and back into the folder is still looked up.
TEST(LinkChecker, AnAnchorOutsideTheSiteIsNotLookedUp)
{
    kvtest::SharedSite s;
    ASSERT_TRUE(kvtest::writeBytesAt(s.page(u"inside.htm"_s), "<a name=\"here\">h</a>"));
    // In the second row "sub/.." cancels out, which leaves ../private/secret.htm as in the first.
    // A check that looked only at how the link begins would miss it. The third row names another
    // private page and gets the same answer.
    const struct {
        QString link, expected;
    } rows[] = {
        {u"../private/secret.htm#private"_s, u"3 Local Link leads outside the WebSite's folder."_s},
        {u"sub/../../private/secret.htm#private"_s, u"3 Local Link leads outside the WebSite's folder."_s},
        {u"../private/none.htm#private"_s, u"3 Local Link leads outside the WebSite's folder."_s},
        {u"../site/inside.htm#here"_s, u"2 Internal Document Link OK"_s},
    };
    QByteArray page;
    for (const auto &row : rows)
        page += "<a href=\"" + row.link.toUtf8() + "\">x</a>\n";
    ASSERT_TRUE(kvtest::writeBytesAt(s.page(u"index.htm"_s), page));
    TLinkChecker checker({s.site, {u"htm"_s}, kUploadTags});
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckFolder(s.site, true, errors, resources, results);
    for (const auto &row : rows)
        EXPECT_EQ(messageOf(results, row.link), row.expected) << row.link.toStdString();
    EXPECT_TRUE(s.privateUntouched());
}

// The check found a picture beside the site; before it is collected, a second account puts a link to
// a private file at its name, or another file: collection refuses and says so, copies nothing and
// leaves the page as it was. The picture the check found is collected, its copy no more readable than
// it and without its set-id bit.
TEST(ResourceCollection, OnlyTheFileTheCheckFoundIsCopied)
{
    // Kept in a variable because the refused cases compare the page with it byte for byte
    // afterwards.
    const QByteArray pageText = "<html><body><img src=\"../assets/logo.png\"></body></html>";
    const struct {
        const char *name;
        std::function<bool(const kvtest::SharedSite &, const QString &)> change; // empty: none
    } rows[] = {
        {"a link to a private file", [](const kvtest::SharedSite &s, const QString &logo) { return kvtest::plantLink(s.secret, logo); }},
        {"another file",
         [](const kvtest::SharedSite &s, const QString &logo) {
             // Renaming over the picture leaves the path the same but puts another file behind it,
             // so a comparison of names alone would notice nothing.
             return kvtest::writeBytesAt(s.root + u"/assets/other.png"_s, "OTHER") &&
                    ::rename(kv::EncodeLocalName(s.root + u"/assets/other.png"_s).constData(), kv::EncodeLocalName(logo).constData()) == 0;
         }},
        {"its folder a link to a private folder",
         [](const kvtest::SharedSite &s, const QString &) {
             // Here the last part of the path is an ordinary file, and it is the folder above it
             // that has become a link.
             return kvtest::writeBytesAt(s.root + u"/keys/logo.png"_s, "PRIVATE KEY") &&
                    kvtest::plantLink(s.root + u"/keys"_s, s.root + u"/assets"_s);
         }},
        {"no change", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new site for each row, since every change spoils the picture or its folder for the
        // next one.
        kvtest::SharedSite s;
        const QString logo = s.root + u"/assets/logo.png"_s, page = s.page(u"index.htm"_s);
        ASSERT_TRUE(kvtest::writeBytesAt(logo, "PNG"));
        // Owner may read and write, the group may read, and the set-group-ID bit is on, so the
        // copy's mode can show both that it gives no further rights and that the bit is dropped.
        ASSERT_EQ(::chmod(kv::EncodeLocalName(logo).constData(), 02640), 0);
        ASSERT_TRUE(kvtest::writeBytesAt(page, pageText));
        TLinkChecker checker({s.site, {u"htm"_s}, kUploadTags});
        TCheckResults results;
        QList<const TLinkDocList *> errors;
        QList<const TResourceDocList *> resources;
        checker.CheckFolder(s.site, true, errors, resources, results);
        ASSERT_EQ(resources.size(), 1);
        ASSERT_EQ(resources[0]->Target, logo);
        // Must come after the check has recorded the file and before the collection. Calling an
        // empty function would throw, hence the test for the row without a change.
        if (row.change) {
            ASSERT_TRUE(row.change(s, logo));
        }
        QStringList statuses;
        TCollectHooks hooks;
        hooks.ShowCheckStatus = [&](const QString &text) { statuses << text; };
        const bool collected = CollectResource(*resources[0], s.site, hooks);
        if (!row.change) {
            EXPECT_TRUE(collected);
            EXPECT_EQ(statuses, QStringList{u"Resource Collected."_s});
            const QString copy = s.page(u"Resources/logo.png"_s);
            EXPECT_EQ(kvtest::bytesAt(copy), "PNG");
            struct stat st {};
            ASSERT_EQ(::stat(kv::EncodeLocalName(copy).constData(), &st), 0);
            // The mask can only be read by setting it, so it is set to 0 and put back at once. A
            // file made in between would get wider rights.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            // The expected mode is 0640 less what the mask takes away: 0640 with a mask of 022,
            // 0600 with 077.
            EXPECT_EQ(st.st_mode & 07777, 0640 & ~mask);
            continue;
        }
        EXPECT_FALSE(collected);
        ASSERT_EQ(statuses.size(), 1);
        EXPECT_TRUE(statuses[0].contains(u"is not the file the WebSite check found"_s)) << statuses[0].toStdString();
        // Searches the whole site and not just Resources, so a copy left under another name would
        // be found as well.
        EXPECT_TRUE(kvtest::filesHolding(s.site, "PRIVATE").isEmpty());
        EXPECT_TRUE(kvtest::filesHolding(s.site, "OTHER").isEmpty());
        EXPECT_EQ(kvtest::bytesAt(page), pageText);
        EXPECT_TRUE(s.privateUntouched());
    }
}
