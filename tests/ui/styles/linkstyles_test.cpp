// Linking HTML files to style sheets: the LINK line in the head, nothing else changed, files that
// must not be touched reported, open documents changed with them.

#include "core/previewfiles.h"
#include "ui/styles/linkstyles.h"
#include "platform/filewrites.h"

#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "ui/styles/stylewebsites.h"
#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::styles;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(LinkStyles, OneLinkLineGoesBeforeTheHeadEndAndNothingElseChanges)
{
    QTemporaryDir dir;
    const QString sheets = dir.path() + u"/css/"_s;
    const struct {
        const char *name;
        QByteArray before;
        TLinkResult result;
        QByteArray after;
    } cases[] = {
        {"lf.html", "<html><head><title>t</title>\n</HEAD>\n<body></body>", TLinkResult::Changed,
         "<html><head><title>t</title>\n<LINK REL=\"StyleSheet\" HREF=\"css/site.css\">\n</HEAD>\n<body></body>"},
        {"crlf.htm", "\r\n\r\n<head>\r\n</head>\r\n", TLinkResult::Changed,
         "\r\n\r\n<head>\r\n<LINK REL=\"StyleSheet\" HREF=\"css/site.css\">\r\n</head>\r\n"},
        {"linked.html", "<head><link rel=\"stylesheet\" href=\"css/site.css\"></head>", TLinkResult::Unchanged, {}},
        {"linkedcase.html", "<head><LINK REL=\"STYLESHEET\" HREF=\"CSS/SITE.CSS\"></head>", TLinkResult::Unchanged, {}},
        {"nohead.html", "<body>x</body>", TLinkResult::LeftOut, {}},
        {"wide.html", QByteArray("\xff\xfe<\0h\0e\0a\0d\0>\0<\0/\0h\0e\0a\0d\0>\0", 28), TLinkResult::NotText, {}},
        {"sub/deep.html", "<head></head>", TLinkResult::Changed,
         "<head><LINK REL=\"StyleSheet\" HREF=\"../css/site.css\">\r\n</head>"},
    };
    TLinkJob job;
    job.SheetsToAdd = {u"site.css"_s};
    job.SheetFolder = sheets;
    for (const auto &c : cases) {
        const QString path = dir.path() + u"/"_s + QString::fromLatin1(c.name);
        ASSERT_TRUE(kvtest::writeFile(path, c.before));
        EXPECT_EQ(LinkStylesIntoFile(path, job), c.result) << c.name;
        EXPECT_EQ(readAll(path), c.after.isNull() ? c.before : c.after) << c.name;
        // A second run adds nothing.
        LinkStylesIntoFile(path, job);
        EXPECT_EQ(readAll(path), c.after.isNull() ? c.before : c.after) << c.name;
    }
    // The page with no head is named with why.
    QString leftOut;
    EXPECT_EQ(LinkStylesIntoFile(dir.path() + u"/nohead.html"_s, job, &leftOut), TLinkResult::LeftOut);
    EXPECT_EQ(leftOut, u"nohead.html (no </HEAD> to put the style sheet's link before)"_s);
    const QString locked = dir.path() + u"/ro.html"_s;
    kvtest::writeFile(locked, "<head></head>");
    QFile::setPermissions(locked, QFile::ReadOwner);
    EXPECT_EQ(LinkStylesIntoFile(locked, job), TLinkResult::ReadOnly);
    EXPECT_EQ(readAll(locked), QByteArray("<head></head>"));
    job.CheckedOut = [](const QString &) { return true; };
    EXPECT_EQ(LinkStylesIntoFile(dir.path() + u"/crlf.htm"_s, job), TLinkResult::Locked);
}

TEST(LinkStyles, TwoSheetsInOrderAndRemovingLinksOfAnyCase)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/a.html"_s;
    kvtest::writeFile(path, "<head>\n<link rel=\"stylesheet\" href=\"OLD.css\">\n</head>\n");
    TLinkJob job;
    job.SheetFolder = dir.path();
    job.SheetsToAdd = {u"one.css"_s, u"two.css"_s};
    job.SheetsToRemove = {u"old.css"_s, u"absent.css"_s};
    EXPECT_EQ(LinkStylesIntoFile(path, job), TLinkResult::Changed);
    EXPECT_EQ(readAll(path), QByteArray("<head>\n\n<LINK REL=\"StyleSheet\" HREF=\"one.css\">\n"
                                        "<LINK REL=\"StyleSheet\" HREF=\"two.css\">\n</head>\n"));
}

TEST(LinkStyles, AnOpenDocumentChangesWithItsFileInOneUndoStep)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/open.html"_s;
    const QByteArray text = "<html><head>\n</head><body>b</body></html>\n";
    kvtest::writeFile(path, text);
    TKVDocument document;
    document.FileName = path;
    document.ReplaceRange(0, 0, QString::fromLatin1(text));
    TLinkJob job;
    job.SheetFolder = dir.path();
    job.SheetsToAdd = {u"s.css"_s};
    job.OpenDocuments = [&](const QString &file, const TFileKey &) {
        return file == path ? QList<TKVDocument *>{&document} : QList<TKVDocument *>{};
    };
    job.CheckedOut = [](const QString &) { return true; }; // open here: not locked
    EXPECT_EQ(LinkStylesIntoFile(path, job), TLinkResult::Changed);
    const QString linked = u"<html><head>\n<LINK REL=\"StyleSheet\" HREF=\"s.css\">\n</head><body>b</body></html>\n"_s;
    EXPECT_EQ(readAll(path), linked.toUtf8());
    EXPECT_EQ(document.GetText(), linked);
    document.Undo();
    EXPECT_EQ(document.GetText(), QString::fromLatin1(text));
    EXPECT_EQ(readAll(path), linked.toUtf8());
}

TEST(LinkStyles, TheWalkSkipsLinkedFoldersSoALoopEnds)
{
    QTemporaryDir dir;
    kvtest::writeFile(dir.path() + u"/a/b.html"_s, "x");
    kvtest::writeFile(dir.path() + u"/c.htm"_s, "x");
    kvtest::writeFile(dir.path() + u"/d.txt"_s, "x");
    ASSERT_TRUE(QFile::link(dir.path() + u"/a"_s, dir.path() + u"/a/loop"_s));
    const QStringList files = CollectFilesBelow(dir.path(), [](const QString &f) { return f.contains(u".htm"_s); });
    EXPECT_EQ(files, (QStringList{dir.path() + u"/c.htm"_s, dir.path() + u"/a/b.html"_s}));
}

#include <QRandomGenerator>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A tree of pages of every kind the walk meets; answers the pages by what should happen to them.
struct TPageTree {
    QStringList linked, untouched;
    QMap<QString, QByteArray> original;
};

TPageTree makePageTree(const QString &root, int count)
{
    TPageTree tree;
    for (int i = 0; i < count; ++i) {
        const QString path = root + u"/d"_s + QString::number(i % 17) + u"/p"_s + QString::number(i) + u".html"_s;
        const char *nl = i % 2 ? "\r\n" : "\n";
        const char *head = i % 3 == 0 ? "</HEAD>" : i % 3 == 1 ? "</head>" : "</Head>";
        QByteArray text;
        if (i < 5)
            text = QByteArray("<html><body>no head ") + QByteArray::number(i) + nl + "</body></html>" + nl;
        else
            text = QByteArray("<html>") + nl + "<head>" + nl + "<title>page " + QByteArray::number(i) + "</title>" + nl
                   + head + nl + "<body><p>caf\xc3\xa9</p></body></html>" + nl;
        kvtest::writeFile(path, text);
        tree.original[path] = text;
        if (i >= 5 && i < 25) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
            tree.untouched << path;
        } else if (i < 5) {
            tree.untouched << path;
        } else {
            tree.linked << path;
        }
    }
    const QString wide = root + u"/wide.html"_s;
    QByteArray utf16("\xff\xfe");
    for (char c : QByteArray("<html><head></head></html>"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    kvtest::writeFile(wide, utf16);
    tree.original[wide] = utf16;
    tree.untouched << wide;
    QFile::link(root + u"/d1"_s, root + u"/d1/loop"_s);
    return tree;
}

// The text without the one LINK line that was put in (the line and the line break after it).
QByteArray withoutLink(QByteArray text)
{
    const qsizetype at = text.indexOf("<LINK REL=\"StyleSheet\"");
    if (at < 0)
        return text;
    qsizetype end = text.indexOf('\n', at);
    return text.remove(at, end + 1 - at);
}

} // namespace

TEST(LinkStylesTree, EveryWritablePageWithAHeadGetsOneLinkAndTheRestAreReported)
{
    QTemporaryDir dir;
    TPageTree pages = makePageTree(dir.path(), 2000);
    TLinkJob job;
    job.SheetsToAdd = {u"site.css"_s};
    job.SheetFolder = dir.path();
    const QStringList files = CollectFilesBelow(dir.path(), [](const QString &f) { return f.endsWith(u".html"_s); });
    ASSERT_EQ(files.size(), pages.original.size());
    QStringList reported;
    for (int run = 0; run < 2; ++run)
        for (const QString &file : files) {
            const TLinkResult r = LinkStylesIntoFile(file, job);
            if (run == 0 && (r == TLinkResult::ReadOnly || r == TLinkResult::NotText))
                reported << file;
        }
    EXPECT_EQ(reported.size(), 21);
    for (const QString &file : pages.untouched)
        EXPECT_EQ(readAll(file), pages.original[file]) << file;
    for (const QString &file : pages.linked) {
        const QByteArray now = readAll(file);
        EXPECT_EQ(now.count("<LINK"), 1) << file;
        EXPECT_EQ(withoutLink(now), pages.original[file]) << file;
    }

    KVTEST_REQUIRE_PYTHON_MODULE("html5lib", "python3-html5lib");
    const QString script = dir.path() + u"/check.py"_s;
    kvtest::writeFile(script, "import sys, html5lib\n"
                              "bad = 0\n"
                              "for path in sys.stdin.read().split('\\0'):\n"
                              "    if not path: continue\n"
                              "    doc = html5lib.parse(open(path, 'rb'), namespaceHTMLElements=False)\n"
                              "    links = doc.findall('./head/link')\n"
                              "    if len(links) != 1 or links[0].get('href') != '../site.css':\n"
                              "        bad += 1; print(path, len(links))\n"
                              "print('bad', bad)\n");
    int exitCode = -1;
    const QByteArray out = kvtest::runProgram(kvtest::python3With("html5lib"), {script}, &exitCode, 120000,
                                              pages.linked.join(QChar(0)).toUtf8());
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(out.trimmed().endsWith("bad 0")) << out.toStdString();
}

TEST(LinkStylesTree, AKilledRunNeverLeavesAPageCutShort)
{
    QTemporaryDir dir;
    TPageTree pages = makePageTree(dir.path(), 2000);
    TLinkJob job;
    job.SheetsToAdd = {u"site.css"_s};
    job.SheetFolder = dir.path();
    const QStringList files = CollectFilesBelow(dir.path(), [](const QString &f) { return f.endsWith(u".html"_s); });
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As the linking walk writes: in one batch, flushed at its end.
            kv::TBatchedWrites batch;
            for (const QString &file : files)
                LinkStylesIntoFile(file, job);
            batch.Finish();
            _exit(0);
        }
        usleep(useconds_t(QRandomGenerator::global()->bounded(2000, 60000)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        for (const QString &file : pages.linked) {
            const QByteArray now = readAll(file);
            ASSERT_TRUE(now == pages.original[file] || withoutLink(now) == pages.original[file]) << file;
            ASSERT_LE(now.count("<LINK"), 1) << file;
        }
    }
}

// However the dialog is run (the WebSites documents list gives it no check-out test of its own), a
// page another user of the open WebSite has checked out is left alone and reported.
TEST(LinkStylesDialog, PagesCheckedOutInTheOpenWebSiteAreSkipped)
{
    QTemporaryDir dir;
    const QString free = dir.path() + u"/free.html"_s, out = dir.path() + u"/out.html"_s;
    kvtest::writeFile(free, "<head></head>");
    kvtest::writeFile(out, "<head></head>");
    TStyleWebSiteHooks &hooks = StyleWebSiteHooks();
    hooks = {};
    hooks.PanelExists = [] { return true; };
    hooks.OpenFile = [&] { return dir.path() + u"/site.kws"_s; };
    hooks.IsCheckedOut = [&](const QString &file) { return file == out; };
    QStringList said;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        said << r.Text;
        return idOK;
    });
    TfrmLinkStyles link;
    link.Files = {free, out};
    link.Job.SheetsToAdd = {u"site.css"_s};
    link.Job.SheetFolder = dir.path();
    link.SetUpProgress();
    link.RunBatch();
    hooks = {};
    EXPECT_EQ(readAll(free), QByteArray("<head><LINK REL=\"StyleSheet\" HREF=\"site.css\">\r\n</head>"));
    EXPECT_EQ(readAll(out), QByteArray("<head></head>"));
    EXPECT_TRUE(link.SomeFilesLocked);
    EXPECT_TRUE(said.contains(u"Not all files were processed as some files locked by another user."_s));
}

// The window that owns the dialog can close while the pages are walked (events get their turn after
// each page): the walk ends there, the page done is written whole, the others are left as they were,
// and nothing of the dialog is read again.
TEST(LinkStylesDialog, AnOwnerClosedDuringTheWalkEndsIt)
{
    QTemporaryDir dir;
    QStringList pages;
    for (int i = 0; i < 4; ++i) {
        pages << dir.path() + u"/p%1.html"_s.arg(i);
        kvtest::writeFile(pages.last(), "<head></head>");
    }
    StyleWebSiteHooks() = {};
    QStringList said;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        said << r.Text;
        return idOK;
    });
    auto *owner = new QWidget;
    const QPointer<TfrmLinkStyles> link = new TfrmLinkStyles(owner);
    link->Files = pages;
    link->Job.SheetsToAdd = {u"site.css"_s};
    link->Job.SheetFolder = dir.path();
    link->SetUpProgress();
    // The owner goes once the first page is linked.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (readAll(pages[0]).contains("LINK")) {
            poll.stop();
            delete owner;
        }
    });
    poll.start(0);
    link->RunBatch();
    poll.stop();
    EXPECT_TRUE(link.isNull());
    EXPECT_EQ(readAll(pages[0]), QByteArray("<head><LINK REL=\"StyleSheet\" HREF=\"site.css\">\r\n</head>"));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(readAll(pages[i]), QByteArray("<head></head>")) << i;
    EXPECT_TRUE(said.isEmpty());
}

// --- a folder others can write in ------------------------------------------------------------------

#include "core/insidefolder.h"
#include "website/sharedsite.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QByteArray kSharedPage = "<html><head><title>t</title></head><body>MARK</body></html>";
const QByteArray kSharedLinked = "<html><head><title>t</title><LINK REL=\"StyleSheet\" HREF=\"site.css\">\r\n</head><body>MARK</body></html>";

// Fails the test when the run has not ended after a generous deadline, as one blocked opening a pipe
// never would; it then opens the pipes for writing, which lets such an open go on, so that the test
// ends with the failure instead of hanging.
class PipeWatchdog {
public:
    explicit PipeWatchdog(QList<QByteArray> pipes) : m_pipes(std::move(pipes))
    {
        m_thread = std::thread([this] {
            using namespace std::chrono_literals;
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_ended.wait_for(lock, 60s, [this] { return m_done; }))
                return;
            ADD_FAILURE() << "the run did not end: it is blocked on a pipe";
            while (!m_ended.wait_for(lock, 100ms, [this] { return m_done; }))
                for (const QByteArray &pipe : std::as_const(m_pipes)) {
                    const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
        });
    }
    ~PipeWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

private:
    QList<QByteArray> m_pipes;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

bool moveEntry(const QString &from, const QString &to)
{
    return ::rename(kv::EncodeLocalName(from).constData(), kv::EncodeLocalName(to).constData()) == 0;
}

// Links the pages to site.css through the dialog, as the export wizard does; what it said.
QStringList linkThroughTheDialog(const QString &folder, const QStringList &files, const QStringList &walkLeftOut)
{
    StyleWebSiteHooks() = {};
    QStringList said;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        said << r.Text;
        return idOK;
    });
    TfrmLinkStyles link;
    link.Folder = folder;
    link.Files = files;
    link.LeftOut = walkLeftOut;
    link.Job.SheetsToAdd = {u"site.css"_s};
    link.Job.SheetFolder = folder;
    link.SetUpProgress();
    link.RunBatch();
    return said;
}

} // namespace

// Linking the sheet into a folder another account can write in: a page that is a link to a private
// page (planted before the walk, or after it listed the page), a subfolder swapped for a link to a
// private folder after its level was listed, and one swapped after its pages were listed: none of them
// is followed, each is named, the private page is neither read nor changed, and the other pages are
// linked.
TEST(LinkStylesShared, NothingOutsideTheFolderIsReadOrWritten)
{
    kvtest::SharedSite s;
    for (const QString &name : {u"a.htm"_s, u"late.htm"_s, u"sub/b.htm"_s, u"deep/secret.htm"_s})
        ASSERT_TRUE(kvtest::writeBytesAt(s.page(name), kSharedPage));
    ASSERT_TRUE(kvtest::plantLink(s.secret, s.page(u"planted.htm"_s)));
    // The private folder a swapped subfolder leads to holds a page of the name listed there.
    ASSERT_TRUE(kvtest::writeBytesAt(s.root + u"/keys/b.htm"_s, "<head></head>PRIVATE KEY"));

    QStringList walkLeftOut;
    const QStringList files = CollectFilesBelow(
        s.site,
        [&](const QString &file) {
            // Once the first level is listed, "sub" becomes a link to a private folder.
            if (file == s.page(u"a.htm"_s) && kvtest::bytesAt(s.page(u"sub"_s)) != "<link>") {
                EXPECT_TRUE(moveEntry(s.page(u"sub"_s), s.root + u"/sub-moved"_s));
                EXPECT_TRUE(kvtest::plantLink(s.root + u"/keys"_s, s.page(u"sub"_s)));
            }
            return file.endsWith(u".htm"_s);
        },
        &walkLeftOut);
    EXPECT_EQ(files, (QStringList{s.page(u"a.htm"_s), s.page(u"late.htm"_s), s.page(u"deep/secret.htm"_s)}));
    EXPECT_TRUE(kvtest::namesLeftOut(walkLeftOut, u"planted.htm"_s)) << walkLeftOut.join(u" | "_s).toStdString();
    EXPECT_TRUE(kvtest::namesLeftOut(walkLeftOut, u"sub"_s)) << walkLeftOut.join(u" | "_s).toStdString();

    // After the listing, a page and a folder of pages become links out.
    ASSERT_TRUE(kvtest::plantLink(s.secret, s.page(u"late.htm"_s)));
    ASSERT_TRUE(moveEntry(s.page(u"deep"_s), s.root + u"/deep-moved"_s));
    ASSERT_TRUE(kvtest::plantLink(s.privateFolder, s.page(u"deep"_s)));
    const QStringList said = linkThroughTheDialog(s.site, files, walkLeftOut);

    EXPECT_EQ(kvtest::bytesAt(s.page(u"a.htm"_s)), kSharedLinked);
    EXPECT_TRUE(s.privateUntouched());
    EXPECT_EQ(kvtest::bytesAt(s.root + u"/keys/b.htm"_s), "<head></head>PRIVATE KEY");
    EXPECT_EQ(kvtest::bytesAt(s.root + u"/sub-moved/b.htm"_s), kSharedPage);
    const QString told = said.join(u" | "_s);
    for (const QString &name : {u"planted.htm"_s, u"sub"_s, u"late.htm"_s, u"deep/secret.htm"_s})
        EXPECT_TRUE(told.contains(u'\n' + name + u" ("_s)) << name.toStdString() << " not named in: " << told.toStdString();
}

// A named pipe at a page's name is named and never read; one put where a page was, after the page was
// linked and before the batch flushes it, does not hold the flush either.
TEST(LinkStylesShared, APipeAtAPageNameNeverHoldsTheRun)
{
    kvtest::SharedSite s;
    const QString listed = s.page(u"listed.htm"_s), written = s.page(u"written.htm"_s);
    ASSERT_TRUE(kvtest::makePipe(listed));
    ASSERT_TRUE(kvtest::writeBytesAt(written, kSharedPage));
    PipeWatchdog watchdog({kv::EncodeLocalName(listed), kv::EncodeLocalName(written)});

    QStringList walkLeftOut;
    const QStringList files = CollectFilesBelow(s.site, {}, &walkLeftOut);
    EXPECT_EQ(files, (QStringList{listed, written}));
    const QStringList said = linkThroughTheDialog(s.site, {listed}, walkLeftOut);
    EXPECT_TRUE(said.join(u" | "_s).contains(u"listed.htm (not a file"_s)) << said.join(u" | "_s).toStdString();

    TLinkJob job;
    job.SheetsToAdd = {u"site.css"_s};
    job.SheetFolder = s.site;
    const TFolderBeneath root(s.site);
    kv::TBatchedWrites batch;
    EXPECT_EQ(LinkStylesIntoFile(root, written, job), TLinkResult::Changed);
    EXPECT_EQ(kvtest::bytesAt(written), kSharedLinked);
    ASSERT_TRUE(moveEntry(written, s.root + u"/written-moved.htm"_s));
    ASSERT_TRUE(kvtest::makePipe(written));
    // It ends; when it tells of the pipe, it names the page.
    QString why;
    if (!batch.Finish(&why)) {
        EXPECT_TRUE(why.contains(u"written.htm"_s)) << why.toStdString();
    }
}

// Linking a sheet to a site with a link "docs" to its folder "products/widgets" and preview pages
// beside its pages: each page gets one LINK, its path to the sheet written from where the page really
// is, also a page chosen by a name through the link; no preview page is listed or changed.
TEST(LinkStyles, EachPageIsLinkedOnceFromItsOwnPlaceAndNoPreviewPageIsTouched)
{
    QTemporaryDir dir;
    const QString site = dir.path() + u"/site"_s;
    const QByteArray head = "<html><head><title>t</title>\n</head><body>x</body></html>\n";
    kvtest::writeFile(site + u"/site.css"_s, "p {}");
    kvtest::writeFile(site + u"/index.html"_s, head);
    kvtest::writeFile(site + u"/products/widgets/page.html"_s, head);
    // The user's own page with a preview page's name: linked like any other.
    kvtest::writeFile(site + u"/about/dareve.html"_s, head);
    const QStringList previews{u"dareve.html"_s, u"dareve.htm"_s, u"products/widgets/dareve.html"_s, u"~dareve.htm"_s};
    const QByteArray preview = QByteArray(kv::preview::kPreviewMark) + '\n' + head;
    for (const QString &name : previews)
        kvtest::writeFile(site + u'/' + name, preview);
    ASSERT_TRUE(QFile::link(u"products/widgets"_s, site + u"/docs"_s));

    const QStringList files = CollectFilesBelow(site, [](const QString &f) { return f.contains(u".htm"_s); });
    EXPECT_EQ(files, (QStringList{site + u"/index.html"_s, site + u"/about/dareve.html"_s,
                                  site + u"/products/widgets/page.html"_s}));
    const QStringList said =
        linkThroughTheDialog(site, QStringList{site + u"/docs/page.html"_s, site + u"/dareve.html"_s} + files, {});
    EXPECT_TRUE(said.isEmpty()) << said.join(u" | "_s).toStdString();
    const QString page = QString::fromUtf8(readAll(site + u"/products/widgets/page.html"_s));
    EXPECT_EQ(page.count(u"<LINK"_s), 1) << page.toStdString();
    EXPECT_TRUE(page.contains(u"<LINK REL=\"StyleSheet\" HREF=\"../../site.css\">"_s)) << page.toStdString();
    EXPECT_TRUE(readAll(site + u"/index.html"_s).contains("<LINK REL=\"StyleSheet\" HREF=\"site.css\">"));
    EXPECT_TRUE(readAll(site + u"/about/dareve.html"_s).contains("<LINK REL=\"StyleSheet\" HREF=\"../site.css\">"));
    for (const QString &name : previews)
        EXPECT_EQ(readAll(site + u'/' + name), preview) << name.toStdString();
}
