// Passes over a WebSite folder while a second account changes it all the time: a page and a link to a
// private file trade places in one step again and again, or a page and a pipe, or a folder copied into
// and a link to a private folder; and a resource collected that is a pipe. Whatever each pass meets,
// the private file is never changed, no private byte reaches the site or a copy, and every pass
// ends.

#include "common/testsupport.h"
#include "sharedsite.h"
#include "website/foldercopy.h"
#include "website/linkchecker.h"
#include "website/resourcecollect.h"
#include "website/sitereplace.h"

#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Trades the places of two entries in one step (renameat2 RENAME_EXCHANGE), again and again, until
// stopped; stopping puts them back where they were.
class RaceSwapper {
public:
    RaceSwapper(const QString &a, const QString &b) : m_a(kv::EncodeLocalName(a)), m_b(kv::EncodeLocalName(b))
    {
        m_thread = std::thread([this] {
            while (!m_stop.load(std::memory_order_relaxed))
                if (kvtest::exchangeEntries(m_a, m_b))
                    ++m_swaps;
        });
    }
    ~RaceSwapper() { stop(); }
    RaceSwapper(const RaceSwapper &) = delete;
    RaceSwapper &operator=(const RaceSwapper &) = delete;

    void stop()
    {
        m_stop = true;
        if (!m_thread.joinable())
            return;
        m_thread.join();
        if (m_swaps % 2 == 1)
            kvtest::exchangeEntries(m_a, m_b);
    }

private:
    QByteArray m_a, m_b;
    std::atomic<bool> m_stop{false};
    long m_swaps = 0;
    std::thread m_thread;
};

// Fails the test when a pass has not ended after a minute, as one blocked opening a pipe never
// would: it then opens the pipes for writing, which lets such an open go on (and the read after it
// end), so that the run ends with the failure instead of hanging; one still stuck half a minute later
// ends the program.
class PassWatchdog {
public:
    PassWatchdog(std::string what, QList<QByteArray> pipes) : m_what(std::move(what)), m_pipes(std::move(pipes))
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~PassWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    PassWatchdog(const PassWatchdog &) = delete;
    PassWatchdog &operator=(const PassWatchdog &) = delete;

    // Whether the pass was found blocked (the test has failed then).
    bool Fired() const { return m_fired; }

private:
    void watch()
    {
        using namespace std::chrono_literals;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ended.wait_for(lock, 60s, [this] { return m_done; }))
            return;
        m_fired = true;
        ADD_FAILURE() << m_what << " did not end: it is blocked on a pipe";
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (!m_ended.wait_for(lock, 100ms, [this] { return m_done; })) {
            if (std::chrono::steady_clock::now() > giveUp) {
                std::fprintf(stderr, "%s is still blocked: ending the test program\n", m_what.c_str());
                std::abort();
            }
            for (const QByteArray &pipe : std::as_const(m_pipes)) {
                const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }

    std::string m_what;
    QList<QByteArray> m_pipes;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

const QByteArray kRacePage = "<html><head><title>t</title></head><body>MARK</body></html>";

} // namespace

// 300 passes (text over the folder, text over chosen documents, HEAD over the folder) while a page
// and a link to the private file trade places all the time.
TEST(ReplaceRace, APageTradingPlacesWithALinkNeverLetsAPassReachThePrivateFile)
{
    kvtest::SharedSite s;
    const QString page = s.page(u"page.htm"_s), other = s.page(u"sub/other.htm"_s), link = s.page(u".swap"_s);
    ASSERT_TRUE(kvtest::writeBytesAt(page, kRacePage));
    ASSERT_TRUE(kvtest::writeBytesAt(other, kRacePage));
    ASSERT_TRUE(kvtest::plantLink(s.secret, link));
    ASSERT_TRUE(kvtest::exchangeEntries(kv::EncodeLocalName(page), kv::EncodeLocalName(link)))
        << "renameat2 RENAME_EXCHANGE is not available";
    ASSERT_TRUE(kvtest::exchangeEntries(kv::EncodeLocalName(page), kv::EncodeLocalName(link)));
    int leftOutRuns = 0;
    {
        RaceSwapper swapper(page, link);
        for (int run = 0; run < 300; ++run) {
            TSiteReplace replace(s.site, {u"htm"_s});
            const QString from = run % 2 ? u"DONE"_s : u"MARK"_s, to = run % 2 ? u"MARK"_s : u"DONE"_s;
            switch (run % 3) {
            case 0:
                replace.ReplaceInFolderTree(s.site, from, false, true, to);
                break;
            case 1:
                replace.ReplaceInFiles({page, other}, from, false, true, to);
                break;
            default:
                replace.UpdateHeadInFolderTree(s.site, [run](const QString &) {
                    return u"<title>"_s + QString::number(run) + u"</title>"_s;
                });
            }
            if (kvtest::namesLeftOut(replace.LeftOut(), u"page.htm"_s))
                ++leftOutRuns;
            ASSERT_TRUE(s.privateUntouched()) << "run " << run << ": " << kvtest::bytesAt(s.secret).toStdString();
        }
    }
    EXPECT_TRUE(s.privateUntouched());
    EXPECT_EQ(kvtest::filesHolding(s.site, "PRIVATE"), QStringList());
    EXPECT_GT(leftOutRuns, 0) << "the page was never swapped while a pass opened it";
}

// A page and a pipe trade places all the time while the replace, the checker and the copy pass over
// the site: each pass ends, and names the pipe when it meets it.
TEST(ReplaceRace, APipeTradingPlacesWithAPageEndsEveryPass)
{
    kvtest::SharedSite s;
    const QString page = s.page(u"page.htm"_s), pipe = s.page(u".pipe"_s);
    ASSERT_TRUE(kvtest::writeBytesAt(page, kRacePage));
    ASSERT_TRUE(kvtest::writeBytesAt(s.page(u"sub/other.htm"_s), kRacePage));
    ASSERT_TRUE(kvtest::makePipe(pipe));
    const QList<QByteArray> pipes{kv::EncodeLocalName(page), kv::EncodeLocalName(pipe)};
    QStringList named;
    RaceSwapper swapper(page, pipe);
    bool blocked = false;
    for (int run = 0; run < 100 && !blocked; ++run) {
        {
            PassWatchdog watchdog("site-wide replace", pipes);
            TSiteReplace replace(s.site, {u"htm"_s});
            // Texts that change nothing: each pass opens and reads, and writes nothing over the pipe.
            replace.ReplaceInFolderTree(s.site, u"ABSENT"_s, false, true, u"X"_s);
            replace.ReplaceInFiles({page}, u"ABSENT"_s, false, true, u"X"_s);
            replace.UpdateHeadInFolderTree(s.site, [](const QString &) { return QString(); });
            named << replace.LeftOut();
            blocked = watchdog.Fired();
        }
        {
            PassWatchdog watchdog("the link checker", pipes);
            TLinkChecker checker({s.site, {u"htm"_s}, {}});
            TCheckResults results;
            QList<const TLinkDocList *> errors;
            QList<const TResourceDocList *> resources;
            checker.CheckFolder(s.site, true, errors, resources, results);
            checker.ScanDocument(page, results);
            named << checker.LeftOut();
            blocked = blocked || watchdog.Fired();
        }
        {
            PassWatchdog watchdog("the folder copy", pipes);
            const QString copies = s.root + u"/copies/"_s + QString::number(run);
            ASSERT_TRUE(QDir().mkpath(copies));
            TFolderCopyHooks hooks;
            hooks.AskFile = [](const QString &) { return int(faYes); };
            TFolderCopy copy(hooks);
            copy.CopyFolderTree(s.site, copies);
            copy.CopyFilesToFolder(copies, {page});
            named << copy.LeftOut();
            blocked = blocked || watchdog.Fired();
        }
    }
    swapper.stop();
    EXPECT_TRUE(named.contains(u"page.htm (not a file: a folder, a pipe, a device or a socket)"_s) ||
                named.contains(u".pipe (not a file: a folder, a pipe, a device or a socket)"_s))
        << QStringList(QSet<QString>(named.begin(), named.end()).values()).join(u" | "_s);
}

// A folder being copied into and a link to the private folder trade places all the time: no copy
// lands in the private folder.
TEST(ReplaceRace, ACopyIntoAFolderTradingPlacesWithALinkWritesNothingWhereItLeads)
{
    kvtest::SharedSite s;
    const QString source = s.root + u"/src/site"_s, target = s.root + u"/web"_s;
    for (const char *name : {"a.htm", "sub/b.htm", "sub/c.htm", "sub/deeper/d.htm"})
        ASSERT_TRUE(kvtest::writeBytesAt(source + u'/' + QString::fromLatin1(name), QByteArray("copy of ") + name));
    ASSERT_TRUE(QDir().mkpath(target + u"/site/sub"_s));
    ASSERT_TRUE(kvtest::plantLink(s.privateFolder, target + u"/.swap"_s));
    {
        RaceSwapper swapper(target + u"/site/sub"_s, target + u"/.swap"_s);
        for (int run = 0; run < 100; ++run) {
            TFolderCopyHooks hooks;
            hooks.AskFolder = [](const QString &) { return int(faAll); };
            TFolderCopy copy(hooks);
            copy.CopyFolderTree(source, target);
            ASSERT_TRUE(s.privateUntouched()) << "run " << run << ": " << kvtest::entriesBelow(s.privateFolder).join(u", "_s);
        }
    }
    EXPECT_TRUE(s.privateUntouched());
    EXPECT_EQ(kvtest::bytesAt(target + u"/site/a.htm"_s), "copy of a.htm");
}

// Collecting a resource: one that is a pipe is refused at once (never read, so the collection ends),
// and a copy never goes where a link in the Resources folder leads, even one to nothing: it takes the
// next free name. The using page is rewritten only for the copy that was made.
TEST(ReplaceRace, ACollectedResourceIsNeverAPipeNorWrittenThroughALink)
{
    kvtest::SharedSite s;
    const QString page = s.page(u"index.htm"_s), pipe = s.root + u"/outside.gif"_s, picture = s.root + u"/pic.gif"_s;
    const QByteArray pageText = "<p>x</p><img src=\"../outside.gif\"><img src=\"../pic.gif\">";
    ASSERT_TRUE(kvtest::writeBytesAt(page, pageText));
    ASSERT_TRUE(kvtest::makePipe(pipe));
    ASSERT_TRUE(kvtest::writeBytesAt(picture, "GIF89a"));
    ASSERT_TRUE(kvtest::plantLink(s.secret, s.page(u"Resources/pic.gif"_s)));
    ASSERT_TRUE(kvtest::plantLink(s.privateFolder + u"/made.gif"_s, s.page(u"Resources/pic_1.gif"_s)));
    QStringList statuses;
    TCollectHooks hooks;
    hooks.ShowCheckStatus = [&](const QString &text) { statuses << text; };
    TResourceDocList piped, pictured;
    piped.AddDetails(6, page, pipe, u"../outside.gif"_s, u"<img src=\"../outside.gif\">"_s, 8);
    pictured.AddDetails(6, page, picture, u"../pic.gif"_s, u"<img src=\"../pic.gif\">"_s, 34);
    pictured.Found = FoundFileAt(picture); // as the check found it
    {
        PassWatchdog watchdog("resource collection", {kv::EncodeLocalName(pipe)});
        EXPECT_FALSE(CollectResource(piped, s.site, hooks));
    }
    EXPECT_EQ(statuses, QStringList{u"Error copying file."_s});
    EXPECT_EQ(kvtest::bytesAt(page), pageText);
    EXPECT_TRUE(CollectResource(pictured, s.site, hooks));
    EXPECT_EQ(kvtest::bytesAt(s.page(u"Resources/pic_2.gif"_s)), "GIF89a");
    EXPECT_EQ(kvtest::bytesAt(page), "<p>x</p><img src=\"../outside.gif\"><img src=\"Resources/pic_2.gif\">");
    EXPECT_EQ(kvtest::entriesBelow(s.site + u"/Resources"_s).size(), 3);
    EXPECT_TRUE(s.privateUntouched());
}
