// Walking a folder tree below a folder: every folder the walk passes over is walked or named with
// why, links inside are other names of what is walked at its own place, and every walk ends (loops of links
// or mounts, a chain of folders deeper than the system's path limit, one that grows while it is
// walked). The folder a walk starts from is the one kept for its name.

#include "common/testsupport.h"
#include "core/insidefolder.h"
#include "core/previewfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Walked {
    QStringList files;    // relative to the walk's folder
    QStringList notWalked; // "name: why"
    QStringList changed;
    QStringList outside;
    int folders = 0;
};

// The whole tree below folder, as the walks of a WebSite go: one level at a time, files then
// subfolders.
void walk(const TFolderBeneath &root, const QString &folder, Walked &into)
{
    const TFolderInside level = root.List(folder);
    ++into.folders;
    for (const QString &file : level.Files)
        into.files << NameBelowFolder(file, root.Folder());
    for (qsizetype i = 0; i < level.NotWalked.size(); ++i)
        into.notWalked << level.NotWalked[i] + u": "_s + level.NotWalkedWhy.value(i);
    into.changed << level.Changed;
    into.outside << level.Outside;
    for (const QString &subfolder : level.Folders)
        walk(root, subfolder, into);
}

Walked walkAll(const QString &folder)
{
    Walked walked;
    const TFolderBeneath root(folder);
    walk(root, folder, walked);
    walked.files.sort();
    walked.notWalked.sort();
    return walked;
}

bool link(const QString &target, const QString &at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

int openDescriptors()
{
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// While it lives, this thread's file access is checked as another account's ("nobody"): root reads
// any folder, whatever its mode, and a test of what the walk may not list runs as someone it binds.
// For any other account the test's own access is already bound by the modes.
class AsAnotherAccount {
public:
    AsAnotherAccount()
    {
        if (::geteuid() != 0)
            return;
        m_group = ::setfsgid(65534);
        m_user = ::setfsuid(65534);
        m_changed = true;
    }
    ~AsAnotherAccount()
    {
        if (!m_changed)
            return;
        ::setfsuid(m_user);
        ::setfsgid(m_group);
    }
    AsAnotherAccount(const AsAnotherAccount &) = delete;
    AsAnotherAccount &operator=(const AsAnotherAccount &) = delete;

private:
    bool m_changed = false;
    int m_user = 0, m_group = 0;
};

// Removes a chain of folders "d/d/d/..." deeper than any path can name, a level at a time from the
// top: the folder below the first is moved up in its place.
void removeChain(const QString &top)
{
    const int topFd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (topFd < 0)
        return;
    for (;;) {
        const int d = ::openat(topFd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (d < 0)
            break;
        const bool deeper = ::renameat(d, "d", topFd, "next") == 0;
        ::close(d);
        if (::unlinkat(topFd, "d", AT_REMOVEDIR) != 0 || !deeper || ::renameat(topFd, "next", topFd, "d") != 0)
            break;
    }
    ::close(topFd);
}

} // namespace

// Folders that can not be listed or entered are named with the system's reason, each with what lies
// below it left unwalked; the walk goes on with the rest.
TEST(FolderWalk, FoldersThatCanNotBeListedOrEnteredAreNamedWithWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                      QFile::ExeGroup));
    const QString site = dir.path() + u"/site"_s;
    kvtest::writeFile(site + u"/page.html"_s, "<p>page</p>");
    const struct {
        QString folder;
        mode_t mode;
    } rows[] = {
        {u"private"_s, 0000}, // neither listed nor entered
        {u"noread"_s, 0311},  // entered, not listed
        {u"noexec"_s, 0644},  // listed, not entered
    };
    for (const auto &row : rows)
        kvtest::writeFile(site + u'/' + row.folder + u"/inner.html"_s, "<p>inner</p>");
    for (const auto &row : rows)
        ASSERT_EQ(::chmod(QFile::encodeName(site + u'/' + row.folder).constData(), row.mode), 0);
    Walked walked;
    {
        const AsAnotherAccount other;
        walked = walkAll(site);
    }
    for (const auto &row : rows)
        ::chmod(QFile::encodeName(site + u'/' + row.folder).constData(), 0755);
    EXPECT_EQ(walked.files, QStringList{u"page.html"_s});
    EXPECT_EQ(walked.notWalked, (QStringList{u"noexec: Permission denied"_s, u"noread: Permission denied"_s,
                                             u"private: Permission denied"_s}));
}

// Each page is walked once, at its real place: a link inside to a folder or a file is another name
// of what the walk takes where it really is, listed with where it leads and not walked; a link back
// up the path walked is named, not followed round; a link out is named as outside. Preview
// pages the program writes are no walk's, whatever their extension.
TEST(FolderWalk, LinksInsideAreOtherNamesOfWhatIsWalkedAtItsPlaceAndPreviewPagesAreNotTaken)
{
    QTemporaryDir dir;
    const QString site = dir.path() + u"/site"_s;
    kvtest::writeFile(dir.path() + u"/private/secret.html"_s, "PRIVATE");
    kvtest::writeFile(site + u"/home.html"_s, "<img src=\"assets/logo.gif\">");
    kvtest::writeFile(site + u"/shared/logo.gif"_s, "GIF89a");
    kvtest::writeFile(site + u"/archive/2024/post.html"_s, "<p>post</p>");
    for (const QString &preview : {u"dareve.html"_s, u"dareve.htm"_s, u"dareve"_s, u"archive/2024/dareve.php"_s,
                                   u"~dareve.htm"_s, u"~kv4prev.htm"_s, u"KVTMP.HTM"_s, u".dareve.html.kvnew-1x2"_s})
        kvtest::writeFile(site + u'/' + preview, QByteArray(kv::preview::kPreviewMark) + "\npreview");
    kvtest::writeFile(site + u"/dareve-notes.html"_s, "the user's"); // not a preview name
    // The user's own files with a preview page's name: no mark, so the walk takes them.
    kvtest::writeFile(site + u"/shared/dareve.png"_s, "PNG");
    kvtest::writeFile(site + u"/about/dareve.htm"_s, "<p>the user's</p>");
    ASSERT_TRUE(link(u"shared"_s, site + u"/assets"_s));
    ASSERT_TRUE(link(u"archive/2024"_s, site + u"/blog"_s));
    ASSERT_TRUE(link(u"archive/2024/post.html"_s, site + u"/latest.html"_s));
    ASSERT_TRUE(link(u".."_s, site + u"/archive/up"_s));      // back to the folder walked
    ASSERT_TRUE(link(u"../assets"_s, site + u"/shared/again"_s)); // through a link, to itself
    ASSERT_TRUE(link(u"../private"_s, site + u"/out"_s));

    const Walked walked = walkAll(site);
    EXPECT_EQ(walked.files, (QStringList{u"about/dareve.htm"_s, u"archive/2024/post.html"_s, u"dareve-notes.html"_s,
                                         u"home.html"_s, u"shared/dareve.png"_s, u"shared/logo.gif"_s}));
    EXPECT_EQ(walked.notWalked, (QStringList{u"archive/up: a link to a folder above it"_s,
                                             u"shared/again: a link to a folder above it"_s}));
    EXPECT_EQ(walked.outside, QStringList{u"out"_s});
    const TFolderBeneath root(site);
    const TFolderInside top = root.List(site);
    EXPECT_EQ(top.Aliases, (QStringList{u"assets"_s, u"blog"_s, u"latest.html"_s}));
    EXPECT_EQ(top.AliasTargets, (QStringList{u"shared"_s, u"archive/2024"_s, u"archive/2024/post.html"_s}));

    // A file named through such a link is opened where it lies, below the folder, and read; its real
    // place is named below the folder as given.
    const TOpenedFile logo = root.Open(site + u"/assets/logo.gif"_s);
    QByteArray bytes;
    ASSERT_TRUE(logo.ReadAll(bytes)) << logo.Error();
    EXPECT_EQ(bytes, "GIF89a");
    EXPECT_EQ(logo.Path(), site + u"/shared/logo.gif"_s);
    EXPECT_EQ(root.PlaceOf(logo), site + u"/shared/logo.gif"_s);
    const TOpenedFile latest = root.Open(site + u"/latest.html"_s);
    EXPECT_EQ(root.PlaceOf(latest), site + u"/archive/2024/post.html"_s);
    EXPECT_EQ(root.Open(site + u"/out/secret.html"_s).Refusal(), TOpenRefusal::Outside);
    // A link inside that became a link out since it was listed is not walked through.
    ASSERT_TRUE(QFile::remove(site + u"/blog"_s));
    ASSERT_TRUE(link(u"../private"_s, site + u"/blog"_s));
    EXPECT_EQ(root.List(site + u"/blog"_s).Changed, QStringList{u"blog"_s});
    EXPECT_EQ(root.Open(site + u"/blog/secret.html"_s).Refusal(), TOpenRefusal::Outside);
}

// A link made below a folder leads only where a path inside it leads from the link's place, and the
// same link made again is no failure.
TEST(FolderWalk, ALinkIsMadeOnlyToAPlaceInsideTheFolder)
{
    QTemporaryDir dir;
    const QString copy = dir.path() + u"/copy"_s;
    kvtest::writeFile(copy + u"/products/widgets/page.html"_s, "page");
    const TFolderBeneath into(copy);
    QString error;
    EXPECT_TRUE(into.MakeLink(u"docs"_s, u"products/widgets"_s, &error)) << error.toStdString();
    EXPECT_TRUE(into.MakeLink(u"docs"_s, u"products/widgets"_s, &error)) << "the same link again";
    EXPECT_EQ(QFile::symLinkTarget(copy + u"/docs"_s), copy + u"/products/widgets"_s);
    EXPECT_TRUE(into.MakeLink(u"a/b/up"_s, u"../../products"_s, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(copy + u"/a/b/up/widgets/page.html"_s).size(), 4);
    for (const auto &[at, text] : {std::pair{u"out"_s, u".."_s}, {u"a/out"_s, u"../../x"_s}, {u"abs"_s, u"/etc"_s},
                                   {u"docs"_s, u"products"_s}, {u"products/widgets/page.html"_s, u"x"_s}}) {
        EXPECT_FALSE(into.MakeLink(at, text, &error)) << at.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(QFile::symLinkTarget(copy + u"/docs"_s), copy + u"/products/widgets"_s);
    EXPECT_FALSE(QFileInfo(copy + u"/out"_s).isSymLink());
}

// A folder mounted below itself is the same folder as one on the path: named, not walked again and
// again. Needs a mount namespace of the test's own (root).
TEST(FolderWalk, AFolderMountedBelowItselfIsNamedNotWalked)
{
    QTemporaryDir dir;
    const QString site = dir.path() + u"/site"_s;
    kvtest::writeFile(site + u"/page.html"_s, "x");
    ASSERT_TRUE(QDir().mkpath(site + u"/sub/mnt"_s));
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of the test's own";
    const QByteArray at = QFile::encodeName(site + u"/sub/mnt"_s);
    ASSERT_EQ(::mount(QFile::encodeName(site).constData(), at.constData(), nullptr, MS_BIND, nullptr), 0);
    const Walked walked = walkAll(site);
    ::umount2(at.constData(), MNT_DETACH);
    EXPECT_EQ(walked.files, QStringList{u"page.html"_s});
    EXPECT_EQ(walked.notWalked, QStringList{u"sub/mnt: the same folder as one above it"_s});
}

// A chain of folders that grows below the walk while it runs: the walk goes down to the system's path
// limit, names where it stopped and ends, holding few descriptors however deep it goes (a low limit
// on them is enough) and none once it is done.
TEST(FolderWalk, AChainOfFoldersThatKeepsGrowingIsWalkedToThePathLimitAndTheWalkEnds)
{
    QTemporaryDir dir;
    const QString site = dir.path() + u"/site"_s;
    kvtest::writeFile(site + u"/page.html"_s, "x");
    ASSERT_TRUE(QDir().mkpath(site + u"/chain"_s));
    struct Cleanup {
        QString top;
        ~Cleanup() { removeChain(top); }
    } cleanup{site + u"/chain"_s};
    // The walk starts once the chain is deeper than a path can name, and it goes on growing (to a
    // bound of the test's own, so that it can be removed).
    const int deepEnough = int(PATH_MAX - QFile::encodeName(site + u"/chain"_s).size()) / 2 + 2;
    const int kMostLevels = deepEnough + 256;
    const int before = openDescriptors();
    std::atomic<bool> stop{false};
    std::atomic<int> grown{0};
    std::thread grower([&] {
        int fd = ::open(QFile::encodeName(site + u"/chain"_s).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && !stop.load() && grown.load() < kMostLevels) {
            if (::mkdirat(fd, "d", 0755) != 0)
                break;
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            ++grown;
        }
        if (fd >= 0)
            ::close(fd);
    });
    for (const QDeadlineTimer deadline(60000); grown.load() < deepEnough && !deadline.hasExpired();)
        std::this_thread::yield();
    ASSERT_GE(grown.load(), deepEnough);
    struct rlimit limits {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    const rlim_t was = limits.rlim_cur;
    limits.rlim_cur = rlim_t(before + 48);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);
    const Walked walked = walkAll(site);
    limits.rlim_cur = was;
    ::setrlimit(RLIMIT_NOFILE, &limits);
    stop = true;
    grower.join();

    ASSERT_EQ(walked.notWalked.size(), 1) << walked.notWalked.join(u'\n').left(400).toStdString();
    EXPECT_TRUE(walked.notWalked[0].endsWith(u": too deep: the system's path limit"_s));
    const QString deepest = site + u'/' + walked.notWalked[0].section(u": "_s, 0, 0);
    EXPECT_LT(QFile::encodeName(deepest).size(), PATH_MAX);
    EXPECT_GT(QFile::encodeName(deepest).size(), PATH_MAX - 8);
    EXPECT_EQ(walked.files, QStringList{u"page.html"_s});
    EXPECT_TRUE(walked.changed.isEmpty()) << walked.changed.join(u", "_s).left(200).toStdString();
    EXPECT_EQ(openDescriptors(), before);
}

// The folder a walk starts from, kept when the WebSite was opened: swapped for a link to another
// folder since (or a folder above it swapped so), it is not walked, read or written, and the walk
// says why; a link above it that was there when it was kept still leads to it.
TEST(FolderWalk, AKeptFolderSwappedForALinkSinceIsNotWalkedAndTheWalkSaysSo)
{
    QTemporaryDir dir;
    const QString team = dir.path() + u"/team"_s, docs = team + u"/docs"_s, secret = dir.path() + u"/private/secret.html"_s;
    kvtest::writeFile(docs + u"/index.html"_s, "<p>site</p>");
    kvtest::writeFile(secret, "PRIVATE");
    ASSERT_TRUE(link(team, dir.path() + u"/through"_s)); // the WebSite reached through a link of its own
    const QString spelled = dir.path() + u"/through/docs"_s;
    ASSERT_TRUE(KeepFolderIdentity(docs));
    ASSERT_TRUE(KeepFolderIdentity(spelled));
    struct Forget {
        QStringList names;
        ~Forget()
        {
            for (const QString &name : names)
                ForgetFolderIdentity(name);
        }
    } forget{{docs, spelled}};
    for (const QString &name : {docs, spelled}) {
        const TFolderBeneath kept(name);
        EXPECT_TRUE(kept.IsOpen()) << name;
        EXPECT_EQ(walkAll(name).files, QStringList{u"index.html"_s}) << name;
    }

    const auto bytes = [](const QByteArray &data) {
        return [data](const kv::FileChunkSink &sink) { return sink(data.constData(), data.size()); };
    };
    const auto expectRefused = [&](const QString &name, const char *how) {
        const TFolderBeneath swapped(name);
        EXPECT_FALSE(swapped.IsOpen()) << how;
        EXPECT_TRUE(swapped.Error().startsWith(name + u" is no longer the folder it was when the WebSite was opened"_s))
            << how << ": " << swapped.Error().toStdString();
        const TFolderInside level = swapped.List(name);
        EXPECT_TRUE(level.Files.isEmpty()) << how;
        ASSERT_EQ(level.NotWalked.size(), 1) << how;
        EXPECT_EQ(level.NotWalkedWhy[0], swapped.Error()) << how;
        EXPECT_FALSE(swapped.Open(name + u"/secret.html"_s).IsOpen()) << how;
        QString error;
        EXPECT_FALSE(swapped.WriteFile(u"secret.html"_s, bytes("OVER"), -1, &error)) << how;
        EXPECT_EQ(error, swapped.Error()) << how;
        EXPECT_EQ(bytesOf(secret), "PRIVATE") << how;
    };
    // The documents folder becomes a link to the private folder.
    ASSERT_TRUE(QFile::rename(docs, team + u"/docs.old"_s));
    ASSERT_TRUE(link(dir.path() + u"/private"_s, docs));
    expectRefused(docs, "docs swapped");
    expectRefused(spelled, "docs swapped, spelled through a link");
    ASSERT_TRUE(QFile::remove(docs));
    ASSERT_TRUE(QFile::rename(team + u"/docs.old"_s, docs));
    EXPECT_TRUE(TFolderBeneath(docs).IsOpen());

    // The folder above it becomes a link to a tree whose "docs" is the private folder.
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/elsewhere"_s));
    ASSERT_TRUE(link(dir.path() + u"/private"_s, dir.path() + u"/elsewhere/docs"_s));
    ASSERT_TRUE(QFile::rename(team, dir.path() + u"/team.old"_s));
    ASSERT_TRUE(link(dir.path() + u"/elsewhere"_s, team));
    expectRefused(docs, "the folder above swapped");

    // A folder no longer kept is the folder its name leads to, as for any walk.
    ForgetFolderIdentity(docs);
    EXPECT_TRUE(TFolderBeneath(docs).IsOpen());
}
