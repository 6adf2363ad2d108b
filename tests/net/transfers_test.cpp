#include "net/transfers.h"

#include "common/testsupport.h"
#include "ftpservers.h"
#include "platform/localname.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Every file and folder below root, as paths relative to it, sorted.
QStringList Entries(const QString &root)
{
    return kvtest::pathsBelow(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// An empty output of diff -r (identical trees); the output otherwise.
QString DiffR(const QString &a, const QString &b)
{
    int code = -1;
    const QByteArray out = kvtest::runProgram(u"diff"_s, {u"-r"_s, a, b}, &code);
    return code == 0 ? QString() : QString::fromUtf8(out) + u"(exit "_s + QString::number(code) + u')';
}

// A tree of files in nested folders: 200 small files in 4 levels, names with blanks and dots.
void MakeTree(const QString &root, int files)
{
    const QStringList folders{u""_s, u"css"_s, u"img"_s, u"img/big ones"_s, u"a/b/c"_s, u"a/.hidden"_s, u"empty"_s};
    for (const QString &f : folders)
        QDir().mkpath(root + u'/' + f);
    for (int i = 0; i < files; ++i) {
        const QString folder = folders[i % (folders.size() - 1)];
        const QString name = QDir(root).filePath(folder + (folder.isEmpty() ? u""_s : u"/"_s) +
                                                 u"file %1.%2"_s.arg(i).arg(i % 3 ? u"htm"_s : u"gif"_s));
        ftptest::WriteRandomFile(name, 100 + i * 37, static_cast<quint32>(i + 1));
    }
}

enum class Server { Pyftpdlib, Vsftpd, PureFtpd };

// The tree tests run in the folder "pub" of each server's root, which the server's user owns.
class TreeTransfers : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(root.path()).mkdir(u"pub"_s));
        QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther);
        QString user = u"user"_s, password = u"secret"_s;
        if (GetParam() == Server::Pyftpdlib) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(py.Start(root.path())) << py.Output().toStdString();
            port = py.port;
        } else {
            if (GetParam() == Server::Vsftpd)
                KVTEST_REQUIRE_TEST_SERVER(ftptest::PrivateServer(u"vsftpd"_s));
            else
                KVTEST_REQUIRE_TEST_SERVER(ftptest::PrivateServer(u"pure-ftpd"_s));
            KVTEST_REQUIRE_ROOT_FOR_SERVER();
            ASSERT_EQ(kvtest::runProgram(u"chown"_s, {u"ftp:ftp"_s, pub()}), QByteArray());
            if (GetParam() == Server::Vsftpd) {
                ASSERT_TRUE(vs.Start(root.path())) << vs.Output().toStdString();
                port = vs.port;
                user = u"anonymous"_s;
            } else {
                ASSERT_TRUE(pure.Start(root.path())) << pure.Output().toStdString();
                port = pure.port;
            }
        }
        ftp.SetServer(u"127.0.0.1"_s);
        ftp.SetPort(port);
        ftp.SetUserName(user);
        ftp.SetUserPassword(password);
        ftp.SetTimeOut(20000);
        ASSERT_TRUE(ftp.Connect() && ftp.ChangeDir(u"pub"_s)) << ftp.LastErrorString();
        home = ftp.CurrentDirectory();
    }

    QString pub() const { return root.path() + u"/pub"_s; }
    // A file or folder of the server's "pub" folder.
    QString onServer(const QString &relative) const { return pub() + u'/' + relative; }
    // Files the test changes on the server must stay the server user's.
    void ServerOwns(const QString &path)
    {
        if (GetParam() != Server::Pyftpdlib)
            kvtest::runProgram(u"chown"_s, {u"-R"_s, u"ftp:ftp"_s, path});
    }

    QTemporaryDir root, local, download;
    ftptest::PyFtpd py;
    ftptest::Vsftpd vs;
    ftptest::PureFtpd pure;
    quint16 port = 0;
    QString home;
    TTolvaneFTP ftp;
};

} // namespace

TEST_P(TreeTransfers, ATreeGoesUpAndComesBackTheSame)
{
    const QString source = local.filePath(u"site"_s);
    MakeTree(source, 200);
    TFtpTransfers t(ftp);
    QStringList captions;
    t.OnCaption = [&](const QString &c) { captions << c; };
    int asked = 0;
    t.OnAskFolder = [&](const QString &) { return ++asked, int(TFtpTransfers::faYes); };
    EXPECT_EQ(t.UploadDirTree(source + u"/"_s), int(TFtpTransfers::faNone));
    EXPECT_EQ(t.FilesDone(), 200);
    EXPECT_TRUE(t.Failures().isEmpty()) << t.Failures().join(u", "_s);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(captions.contains(u"Creating Directory: big ones"_s));
    EXPECT_EQ(ftp.CurrentDirectory(), home);
    EXPECT_EQ(DiffR(source, onServer(u"site"_s)), QString());

    EXPECT_EQ(t.DownloadDirTree(home + u"/site/"_s, download.path()), int(TFtpTransfers::faNone));
    EXPECT_EQ(t.FilesDone(), 200);
    EXPECT_EQ(ftp.CurrentDirectory(), home);
    EXPECT_EQ(DiffR(source, download.filePath(u"site"_s)), QString());
    EXPECT_EQ(Entries(download.path()), QStringList{u"site"_s} + [&] {
                  QStringList l;
                  for (const QString &e : Entries(source))
                      l << u"site/"_s + e;
                  return l;
              }());

    // Again: every folder exists on the server and is asked for; the walk replaces nothing, so only
    // files missing there move.
    QFile::remove(onServer(u"site/css/file 1.htm"_s));
    nettest::WriteFile(onServer(u"site/file 0.gif"_s), "changed on the server");
    ServerOwns(onServer(u"site"_s));
    EXPECT_EQ(t.UploadDirTree(source), int(TFtpTransfers::faYes));
    EXPECT_EQ(asked, 9);
    EXPECT_EQ(t.FilesDone(), 1);
    EXPECT_EQ(nettest::ReadFile(onServer(u"site/file 0.gif"_s)), "changed on the server");
    // No at the top leaves the server alone; All answers every folder after it.
    QFile::remove(onServer(u"site/css/file 1.htm"_s));
    t.OnAskFolder = [&](const QString &) { return ++asked, int(TFtpTransfers::faNo); };
    EXPECT_EQ(t.UploadDirTree(source), int(TFtpTransfers::faNo));
    EXPECT_EQ(t.FilesDone(), 0);
    asked = 0;
    t.OnAskFolder = [&](const QString &) { return ++asked, int(TFtpTransfers::faAll); };
    EXPECT_EQ(t.UploadDirTree(source), int(TFtpTransfers::faAll));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.FilesDone(), 1);
    // Cancel ends the walk at once.
    t.OnAskFolder = [&](const QString &) { return int(TFtpTransfers::faCancel); };
    EXPECT_EQ(t.DownloadDirTree(home + u"/site"_s, download.path()), int(TFtpTransfers::faCancel));
    EXPECT_EQ(t.FilesDone(), 0);
    // A folder that is not there is a failure, not an empty success.
    t.OnAskFolder = nullptr;
    EXPECT_EQ(t.DownloadDirTree(home + u"/nowhere"_s, download.path()), int(TFtpTransfers::faNone));
    EXPECT_EQ(t.Failures(), QStringList{home + u"/nowhere"_s});
    EXPECT_FALSE(QFile::exists(download.filePath(u"nowhere"_s)));
}

TEST_P(TreeTransfers, CancelLeavesNoPartialFileUnderAFinalName)
{
    const QString source = local.filePath(u"big"_s);
    QDir().mkpath(source + u"/sub"_s);
    for (int i = 0; i < 6; ++i)
        ftptest::WriteRandomFile(source + (i % 2 ? u"/sub"_s : u""_s) + u"/f%1.bin"_s.arg(i), 3 << 20, i + 7);
    TFtpTransfers t(ftp);
    int started = 0;
    t.OnProgress = [&](TFtpTransfers::TTransferDirection, const QString &, qint64 bytes) {
        if (bytes == 0)
            ++started;
        if (started == 3 && bytes > (1 << 20))
            t.Cancel();
    };
    EXPECT_EQ(t.UploadDirTree(source), int(TFtpTransfers::faCancel));
    EXPECT_EQ(t.FilesDone(), 2);
    // Whatever is on the server is whole.
    const QStringList up = Entries(onServer(u"big"_s));
    for (const QString &e : up) {
        if (QFileInfo(onServer(u"big/"_s + e)).isFile()) {
            EXPECT_EQ(ftptest::Sha256(onServer(u"big/"_s + e)), ftptest::Sha256(source + u'/' + e)) << e;
        }
    }
    // The connection goes on: finish the upload, then cancel a download part-way.
    started = 100;
    EXPECT_EQ(t.UploadDirTree(source), int(TFtpTransfers::faYes));
    EXPECT_EQ(DiffR(source, onServer(u"big"_s)), QString());
    started = 0;
    EXPECT_EQ(t.DownloadDirTree(home + u"/big"_s, download.path()), int(TFtpTransfers::faCancel));
    EXPECT_EQ(t.FilesDone(), 2);
    const QStringList down = Entries(download.path());
    EXPECT_FALSE(down.join(u' ').contains(u".~kv"_s)) << down.join(u", "_s);
    int files = 0;
    for (const QString &e : down) {
        if (QFileInfo(download.filePath(e)).isFile()) {
            ++files;
            EXPECT_EQ(ftptest::Sha256(download.filePath(e)), ftptest::Sha256(onServer(e))) << e;
        }
    }
    EXPECT_EQ(files, 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, TreeTransfers, ::testing::Values(Server::Pyftpdlib, Server::Vsftpd, Server::PureFtpd),
                         [](const ::testing::TestParamInfo<Server> &info) {
                             return info.param == Server::Pyftpdlib ? "pyftpdlib"
                                    : info.param == Server::Vsftpd  ? "vsftpd"
                                                                    : "pureftpd";
                         });

namespace {

// A tree download of the scripted server's "/site" into <outer>/in/target.
struct ScriptedTreeDownload {
    ftptest::ScriptedFtpd server;
    QTemporaryDir outer;
    TTolvaneFTP ftp;
    TFtpTransfers transfers{ftp};
    int answer = -1;

    QString target() const { return outer.filePath(u"in/target"_s); }
    ::testing::AssertionResult Run(const QString &mode)
    {
        if (!server.Start(mode))
            return ::testing::AssertionFailure() << "the scripted server did not start";
        QDir().mkpath(target());
        ftp.SetServer(u"127.0.0.1"_s);
        ftp.SetPort(server.port);
        ftp.SetUserName(u"user"_s);
        ftp.SetUserPassword(u"pw"_s);
        if (!ftp.Connect())
            return ::testing::AssertionFailure() << ftp.LastErrorString().toStdString();
        answer = transfers.DownloadDirTree(u"/site"_s, target());
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(TreeTransfersHostile, AHostileListingWritesNothingOutsideTheTarget)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ScriptedTreeDownload download;
    ASSERT_TRUE(download.Run(u"hostile_tree"_s));
    // Only plain names became local files: "../evil", "a/b", "." and ".." made nothing.
    EXPECT_EQ(Entries(download.outer.path()),
              (QStringList{u"in"_s, u"in/target"_s, u"in/target/site"_s, u"in/target/site/ok.txt"_s,
                           u"in/target/site/sub dir"_s, u"in/target/site/sub dir/ok.txt"_s,
                           u"in/target/site/sub dir/sub dir"_s}));
    EXPECT_EQ(nettest::ReadFile(download.target() + u"/site/ok.txt"_s).size(), 102400);
}

// Every name of a hostile listing that does not become a local file is named in Skipped(): a walk
// that left names out is not a whole copy. A leading dash is a plain name; "." and ".." as folders
// are the folder and its parent, no entries.
TEST(TreeTransfersHostile, EveryRefusedNameIsNamedInSkipped)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ScriptedTreeDownload download;
    ASSERT_TRUE(download.Run(u"hostile_names"_s));
    EXPECT_NE(download.answer, TFtpTransfers::faCancel);
    EXPECT_EQ(Entries(download.outer.path()),
              (QStringList{u"in"_s, u"in/target"_s, u"in/target/site"_s, u"in/target/site/-rf"_s,
                           u"in/target/site/after-nul.txt"_s, u"in/target/site/ok.txt"_s, u"in/target/site/sub dir"_s,
                           u"in/target/site/sub dir/-rf"_s, u"in/target/site/sub dir/after-nul.txt"_s,
                           u"in/target/site/sub dir/ok.txt"_s, u"in/target/site/sub dir/sub dir"_s}));
    const TFtpTransfers &t = download.transfers;
    EXPECT_TRUE(t.Failures().isEmpty()) << t.Failures().join(u", "_s).toStdString();
    // Each refused name of the two folders that listed them, as the server gave it.
    const QStringList refused{u"../../escape-file.txt"_s, u"a/b"_s,  u"/etc/passwd"_s,
                              u"/abs-folder"_s,           u".."_s,   u"nul"_s + QChar(0) + u"name"_s};
    QStringList expected = refused + refused;
    QStringList skipped = t.Skipped();
    expected.sort();
    skipped.sort();
    EXPECT_EQ(skipped, expected);
}

// A name that begins with ":" (which QDir takes for a path of its own, not one below its folder) is
// downloaded into the target like any other; nothing lands in the current folder.
TEST(TreeTransfersHostile, NamesThatBeginWithAColonStayInTheTarget)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"colon_names"_s));
    QTemporaryDir outer, current;
    const QString target = outer.filePath(u"target"_s);
    QDir().mkpath(target);
    TTolvaneFTP ftp;
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(server.port);
    ftp.SetUserName(u"user"_s);
    ftp.SetUserPassword(u"pw"_s);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    TFtpTransfers t(ftp);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    t.DownloadDirTree(u"/site"_s, target);
    QDir::setCurrent(before);
    EXPECT_EQ(Entries(current.path()), QStringList());
    EXPECT_EQ(Entries(outer.path()), (QStringList{u"target"_s, u"target/site"_s, u"target/site/:colon dir"_s,
                                                  u"target/site/:colon dir/inner.txt"_s, u"target/site/:colon.txt"_s}));
    EXPECT_TRUE(t.Failures().isEmpty()) << t.Failures().join(u", "_s).toStdString();
}

// A folder whose name holds quotes: the server names it in its answers with each quote doubled, and the
// tree comes down into folders of the same names, each file in its own folder.
TEST(TreeTransfersNames, AFolderNameWithQuotesComesDownUnderItsOwnName)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"site/a\"b\"/c\""_s));
    QDir().mkpath(root.filePath(u"site/a"_s));
    nettest::WriteFile(root.filePath(u"site/a\"b\"/x.htm"_s), "quoted");
    nettest::WriteFile(root.filePath(u"site/a\"b\"/c\"/y.htm"_s), "deeper");
    nettest::WriteFile(root.filePath(u"site/a/x.htm"_s), "plain");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    TTolvaneFTP ftp;
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(server.port);
    ftp.SetUserName(u"user"_s);
    ftp.SetUserPassword(u"secret"_s);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    TFtpTransfers t(ftp);
    t.DownloadDirTree(u"/site"_s, local.path());
    EXPECT_TRUE(t.Failures().isEmpty()) << t.Failures().join(u", "_s).toStdString();
    EXPECT_EQ(nettest::ReadFile(local.filePath(u"site/a\"b\"/x.htm"_s)), "quoted");
    EXPECT_EQ(nettest::ReadFile(local.filePath(u"site/a\"b\"/c\"/y.htm"_s)), "deeper");
    EXPECT_EQ(nettest::ReadFile(local.filePath(u"site/a/x.htm"_s)), "plain");
}

// Links planted in the local folder while a tree comes down: one where a folder is about to be made,
// as the walk says it makes it; one in place of a folder the walk made, as its file starts to come;
// and one at a file's name as the file starts to come. Nothing is written where they lead: the
// folder made a link before the walk went in is named among the failures; a folder the walk is in
// stays open while it is below it, so a file coming into it lands in that folder, under whatever name
// it was moved to; the file's link is replaced by the file.
TEST(TreeTransfersLinks, LinksPlantedDuringADownloadLeadNowhere)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"site/new"_s));
    QDir().mkpath(root.filePath(u"site/sub"_s));
    nettest::WriteFile(root.filePath(u"site/index.htm"_s), "home");
    nettest::WriteFile(root.filePath(u"site/new/x.htm"_s), "x");
    nettest::WriteFile(root.filePath(u"site/sub/page.htm"_s), "page");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    TTolvaneFTP ftp;
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(server.port);
    ftp.SetUserName(u"user"_s);
    ftp.SetUserPassword(u"secret"_s);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    const QString parent = local.filePath(u"in"_s), victim = local.filePath(u"victim.txt"_s),
                  elsewhere = local.filePath(u"elsewhere"_s);
    QDir().mkpath(parent);
    QDir().mkpath(elsewhere);
    nettest::WriteFile(victim, "VICTIM");
    TFtpTransfers t(ftp);
    t.OnCaption = [&](const QString &caption) {
        if (caption == u"Creating Local Directory: new"_s)
            QFile::link(elsewhere, parent + u"/site/new"_s);
    };
    t.OnProgress = [&](TFtpTransfers::TTransferDirection, const QString &name, qint64 bytes) {
        if (bytes != 0)
            return;
        if (name == u"index.htm"_s)
            QFile::link(victim, parent + u"/site/index.htm"_s);
        if (name == u"page.htm"_s) {
            QDir().rename(parent + u"/site/sub"_s, parent + u"/site/sub.moved"_s);
            QFile::link(elsewhere, parent + u"/site/sub"_s);
        }
    };
    t.DownloadDirTree(u"/site"_s, parent);
    EXPECT_EQ(nettest::ReadFile(victim), "VICTIM");
    EXPECT_EQ(Entries(elsewhere), QStringList());
    EXPECT_FALSE(QFileInfo(parent + u"/site/index.htm"_s).isSymLink());
    EXPECT_EQ(nettest::ReadFile(parent + u"/site/index.htm"_s), "home");
    EXPECT_EQ(nettest::ReadFile(parent + u"/site/sub.moved/page.htm"_s), "page");
    EXPECT_EQ(t.Failures(), (QStringList{parent + u"/site/new"_s}));
}

namespace {

// A connection to the server whose tree never ends.
void ConnectEndless(TTolvaneFTP &ftp, const ftptest::EndlessFtpd &server)
{
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(server.port);
    ftp.SetUserName(u"user"_s);
    ftp.SetUserPassword(u"secret"_s);
    ftp.SetTimeOut(20000);
}

} // namespace

// A server whose tree never ends: the download ends all the same, at the depth bound with short
// names and at the path limit with long ones, and does not go into the folder the server names as
// the one downloaded ("again"). Where it stopped is named, and the run is no plain success.
TEST(TreeTransfersEndless, ADownloadOfATreeThatNeverEndsEndsAndSaysWhere)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    struct Case {
        const char *what;
        int nameLength;
    } cases[] = {{"short names", 0}, {"long names", 250}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir serverRoot, outer;
        ftptest::EndlessFtpd server;
        ASSERT_TRUE(server.Start(serverRoot.path(), c.nameLength)) << server.Output().toStdString();
        TTolvaneFTP ftp;
        ConnectEndless(ftp, server);
        ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
        const QString home = ftp.CurrentDirectory();
        TFtpTransfers t(ftp);
        const ftptest::WalkWatchdog watchdog(120000, [&] { t.Cancel(); });
        EXPECT_EQ(t.DownloadDirTree(u"/site"_s, outer.path()), int(TFtpTransfers::faNone));
        ASSERT_FALSE(watchdog.Fired()) << "the download did not end";
        EXPECT_EQ(ftp.CurrentDirectory(), home);

        const QString site = outer.filePath(u"site"_s);
        const int levels = ftptest::EndlessFtpd::LevelsBelow(site, c.nameLength);
        QString deepest = site;
        for (int n = 1; n <= levels; ++n)
            deepest += u'/' + ftptest::EndlessFtpd::LevelName(n, c.nameLength);
        const QString next = deepest + u'/' + ftptest::EndlessFtpd::LevelName(levels + 1, c.nameLength);
        if (c.nameLength == 0) {
            EXPECT_EQ(levels, 64);
            EXPECT_TRUE(t.LeftOut().contains(next + u" was not downloaded: it lies more than 64 folders deep."_s))
                << t.LeftOut().join(u"\n"_s);
            // Every level's page came.
            EXPECT_EQ(nettest::ReadFile(deepest + u"/page.htm"_s), "<p>level</p>\n");
            EXPECT_EQ(t.FilesDone(), 65);
        } else {
            EXPECT_LT(levels, 64);
            EXPECT_LT(QFile::encodeName(deepest).size(), PATH_MAX);
            EXPECT_GE(QFile::encodeName(next).size(), PATH_MAX);
            EXPECT_TRUE(t.LeftOut().contains(
                next + u" was not downloaded: its path would be longer than the system allows (4096 bytes)."_s))
                << t.LeftOut().join(u"\n"_s).left(2000);
        }
        EXPECT_TRUE(t.Failures().contains(next));
        // "again" is "/site" once changed into: named, never made, and the walk went on in step.
        EXPECT_TRUE(t.LeftOut().contains(site + u"/again was not downloaded: the server's folder /site is one the "
                                                u"download is already inside."_s));
        EXPECT_FALSE(QFileInfo::exists(site + u"/again"_s));
        EXPECT_EQ(nettest::ReadFile(site + u"/page.htm"_s), "<p>site</p>\n");
        EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{u"site"_s});
    }
}

// Cancel ends a download of a tree that never ends at once: no folder is listed, no file asked for
// and no level gone back up after it; the connection goes back to where it started.
TEST(TreeTransfersEndless, CancelEndsTheWalkAtOnce)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir serverRoot, outer;
    ftptest::EndlessFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path(), 0)) << server.Output().toStdString();
    TTolvaneFTP ftp;
    ConnectEndless(ftp, server);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    const QString home = ftp.CurrentDirectory();
    TFtpTransfers t(ftp);
    t.OnCaption = [&](const QString &caption) {
        if (caption == u"Creating Local Directory: d10"_s)
            t.Cancel();
    };
    const ftptest::WalkWatchdog watchdog(120000, [&] { t.Cancel(); });
    EXPECT_EQ(t.DownloadDirTree(u"/site"_s, outer.path()), int(TFtpTransfers::faCancel));
    ASSERT_FALSE(watchdog.Fired());
    EXPECT_EQ(ftp.CurrentDirectory(), home);
    EXPECT_LE(ftptest::EndlessFtpd::LevelsBelow(outer.filePath(u"site"_s), 0), 10);
    const QString commands = server.Commands();
    const QString after = commands.mid(commands.lastIndexOf(u"CWD d10"_s));
    for (const QString &command : {u"LIST"_s, u"RETR"_s, u"CWD .."_s, u"CWD d11"_s})
        EXPECT_FALSE(after.contains(command)) << after.toStdString();
}

TEST(TreeTransfersNames, OnlyPlainNamesBecomeLocalPaths)
{
    for (const QString &name : {u""_s, u"."_s, u".."_s, u"../evil"_s, u"a/b"_s, u"/etc"_s, u"a\\b"_s, u"x"_s + QChar(0)})
        EXPECT_FALSE(TFtpTransfers::IsSafeRemoteName(name)) << name;
    for (const QString &name : {u"ok.txt"_s, u"...x"_s, u"..."_s, u".hidden"_s, u"sub dir"_s})
        EXPECT_TRUE(TFtpTransfers::IsSafeRemoteName(name)) << name;
}

TEST(RemoteSave, BackupRenameThenOneAsciiStorAndAFailedStorPutsTheBackupBack)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    const QByteArray live = "<html>live page</html>\n";
    QByteArray edited;
    for (int i = 0; i < 4000; ++i)
        edited += "<p>edited line " + QByteArray::number(i) + "</p>\n";
    const QString doc = local.filePath(u"~kv1.tmp"_s);
    nettest::WriteFile(doc, edited);
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        QDir(root.path()).removeRecursively();
        QDir().mkpath(root.filePath(u"www"_s));
        nettest::WriteFile(root.filePath(u"www/index.htm"_s), live);
        ftptest::PyFtpd server;
        ASSERT_TRUE(server.Start(root.path(), failing ? 20000 : 0)) << server.Output().toStdString();
        TTolvaneFTP ftp;
        ftp.SetServer(u"127.0.0.1"_s);
        ftp.SetPort(server.port);
        ftp.SetUserName(u"user"_s);
        ftp.SetUserPassword(u"secret"_s);
        ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
        TFtpTransfers t(ftp);
        QString error;
        EXPECT_EQ(t.SaveRemoteFile(doc, u"/www/index.htm"_s, true, &error), !failing) << error;
        const QString log = server.Commands();
        EXPECT_TRUE(log.contains(u"RNFR /www/index.htm, RNTO /www/index.htm.bak, TYPE A, PORT, STOR /www/index.htm"_s))
            << log;
        EXPECT_EQ(log.count(u"STOR"_s), 1) << log;
        if (failing) {
            EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm"_s)), live);
            EXPECT_FALSE(QFile::exists(root.filePath(u"www/index.htm.bak"_s)));
        } else {
            EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm"_s)), edited);
            EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm.bak"_s)), live);
        }
    }
    // A local copy that has gone sends nothing.
    TTolvaneFTP idle;
    TFtpTransfers t(idle);
    QString error;
    EXPECT_FALSE(t.SaveRemoteFile(local.filePath(u"gone.htm"_s), u"/www/x.htm"_s, true, &error));
    EXPECT_EQ(error, u"Could not find file: "_s + local.filePath(u"gone.htm"_s));
}

namespace {

// Files named by their bytes, which need not be UTF-8: Qt's file functions would reach another name.
void writeBytes(const QByteArray &path, const QByteArray &content)
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(content.constData(), content.size());
}

// What the regular file (not a link) at the path's bytes holds; "<no file>" when there is none.
QByteArray regularFileBytes(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return "<no file>";
    std::ifstream in(path.toStdString(), std::ios::binary);
    return QByteArray::fromStdString(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Every entry below folder by its bytes (links not followed), relative to it, sorted; the regular
// files' names that hold mark are also put in *holding.
QList<QByteArray> entriesByBytes(const QByteArray &folder, const QByteArray &mark = {}, QList<QByteArray> *holding = nullptr)
{
    namespace fs = std::filesystem;
    QList<QByteArray> found;
    std::error_code error;
    const fs::path root(folder.toStdString());
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const QByteArray relative = QByteArray::fromStdString(fs::relative(it->path(), root).string());
        found << relative;
        if (holding && fs::is_regular_file(it->symlink_status()) && regularFileBytes(QByteArray::fromStdString(it->path().string())).contains(mark))
            *holding << relative;
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A temporary folder whose names may be of any bytes, which QTemporaryDir can not remove.
struct ByteNamedDir {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QByteArray bytes(const QByteArray &relative = {}) const
    {
        return QFile::encodeName(dir.path()) + (relative.isEmpty() ? QByteArray() : '/' + relative);
    }
    ~ByteNamedDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(bytes().toStdString()), ignored);
    }
};

// pyftpdlib (which keeps names as their bytes) over a folder of its own, and a session logged in.
struct ByteServer {
    ByteNamedDir root;
    ftptest::PyFtpd server;
    TTolvaneFTP ftp;
    QString home;

    ::testing::AssertionResult Start()
    {
        if (!server.Start(root.path()))
            return ::testing::AssertionFailure() << server.Output().toStdString();
        ftp.SetServer(u"127.0.0.1"_s);
        ftp.SetPort(server.port);
        ftp.SetUserName(u"user"_s);
        ftp.SetUserPassword(u"secret"_s);
        ftp.SetTimeOut(20000);
        if (!ftp.Connect())
            return ::testing::AssertionFailure() << ftp.LastErrorString().toStdString();
        home = ftp.CurrentDirectory();
        return ::testing::AssertionSuccess();
    }
};

const QByteArray kPrivateMark = "PRIVATE-51c9";

} // namespace

// A tree upload while a second account changes the folder: right after the walk has listed the
// folder (as it makes the folder on the server) the page is traded for a link to a private file, or
// for a pipe; links out of the folder and to nothing stand in it from the start. No private byte
// reaches the server, the walk neither blocks on the pipe nor sends it, it ends back where it
// started, the rest goes up, and every entry left out is told. A watchdog opens the pipe's other end
// when the walk has not ended after a while, so that a walk blocked on it ends and the test fails
// instead of hanging.
TEST(TreeUploadRace, NothingButTheRegularFilesInsideTheFolderGoesUp)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    const struct Row {
        const char *what;
        bool pipe;
        const char *told;
    } rows[] = {{"a link to a private file traded in", false, "page.htm leads out of the folder it was read in."},
                {"a pipe traded in", true, "page.htm is not a file (a folder, a pipe, a device or a socket)."}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ByteServer up;
        ASSERT_TRUE(up.Start());
        QTemporaryDir local;
        const QString site = local.filePath(u"site"_s);
        const QByteArray page = QFile::encodeName(site + u"/page.htm"_s), swapped = QFile::encodeName(local.filePath(u"swap"_s));
        QDir().mkpath(site + u"/sub"_s);
        QDir().mkpath(local.filePath(u"private"_s));
        nettest::WriteFile(local.filePath(u"private/secret.htm"_s), "<html>" + kPrivateMark + "</html>");
        nettest::WriteFile(site + u"/page.htm"_s, "PAGE");
        nettest::WriteFile(site + u"/other.htm"_s, "OTHER");
        nettest::WriteFile(site + u"/sub/deep.htm"_s, "DEEP");
        ASSERT_EQ(::symlink("../private/secret.htm", QFile::encodeName(site + u"/out.htm"_s).constData()), 0);
        ASSERT_EQ(::symlink("../private", QFile::encodeName(site + u"/outdir"_s).constData()), 0);
        ASSERT_EQ(::symlink("gone.htm", QFile::encodeName(site + u"/nowhere.htm"_s).constData()), 0);
        // Links inside: what they lead to goes at its own place, and they are named.
        ASSERT_EQ(::symlink("other.htm", QFile::encodeName(site + u"/alias.htm"_s).constData()), 0);
        ASSERT_EQ(::symlink("sub", QFile::encodeName(site + u"/subalias"_s).constData()), 0);
        if (row.pipe)
            ASSERT_EQ(::mkfifo(swapped.constData(), 0600), 0);
        else
            ASSERT_EQ(::symlink("../private/secret.htm", swapped.constData()), 0);

        TFtpTransfers t(up.ftp);
        bool traded = false;
        t.OnCaption = [&](const QString &caption) {
            // renameat2 RENAME_EXCHANGE: the page and the other entry trade places in one step.
            if (caption == u"Creating Directory: site"_s && !traded)
                traded = ::syscall(SYS_renameat2, AT_FDCWD, page.constData(), AT_FDCWD, swapped.constData(),
                                   2 /* RENAME_EXCHANGE */) == 0;
        };
        kvtest::PipeUnblocker watchdog(page);
        const int answer = t.UploadDirTree(site);
        watchdog.End();

        ASSERT_TRUE(traded) << "renameat2 RENAME_EXCHANGE is not available";
        EXPECT_FALSE(watchdog.Unblocked()) << "the walk blocked on the pipe";
        EXPECT_EQ(answer, int(TFtpTransfers::faNone));
        EXPECT_EQ(up.ftp.CurrentDirectory(), up.home);
        QList<QByteArray> holding;
        EXPECT_EQ(entriesByBytes(up.root.bytes(), kPrivateMark, &holding),
                  (QList<QByteArray>{"site", "site/other.htm", "site/sub", "site/sub/deep.htm"}));
        EXPECT_EQ(holding, QList<QByteArray>());
        EXPECT_EQ(regularFileBytes(up.root.bytes("site/other.htm")), "OTHER");
        EXPECT_EQ(regularFileBytes(up.root.bytes("site/sub/deep.htm")), "DEEP");
        EXPECT_EQ(t.FilesDone(), 2);
        QStringList failures = t.Failures();
        failures.sort();
        EXPECT_EQ(failures, (QStringList{site + u"/alias.htm"_s, site + u"/nowhere.htm"_s, site + u"/out.htm"_s,
                                         site + u"/outdir"_s, site + u"/page.htm"_s, site + u"/subalias"_s}));
        const QString told = t.LeftOut().join(u'\n');
        EXPECT_TRUE(told.contains(site + u'/' + QString::fromUtf8(row.told))) << told;
        EXPECT_TRUE(told.contains(site + u"/out.htm leads out of the folder it was read in."_s)) << told;
        EXPECT_TRUE(told.contains(site + u"/outdir leads out of the folder it was read in."_s)) << told;
        EXPECT_TRUE(told.contains(site + u"/nowhere.htm is a link to nothing."_s)) << told;
        EXPECT_TRUE(told.contains(site + u"/subalias is a link to "_s + site +
                                  u"/sub, which is sent at its own place, not under this name."_s))
            << told;
        EXPECT_TRUE(told.contains(site + u"/alias.htm is a link to "_s + site + u"/other.htm"_s)) << told;
        EXPECT_EQ(nettest::ReadFile(local.filePath(u"private/secret.htm"_s)), "<html>" + kPrivateMark + "</html>");
    }
}

// Names that are not UTF-8 keep their bytes both ways: a local file and folder named with the byte
// 0xFF go up under those bytes, the server lists them so that they are asked for under the same
// bytes, and a tree download and a single file download write local files of those bytes.
TEST(TreeTransferNames, NamesThatAreNotUtf8GoBothWaysUnderTheirOwnBytes)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    ByteServer server;
    ASSERT_TRUE(server.Start());
    ByteNamedDir local, down, single;
    ASSERT_EQ(::mkdir(local.bytes("site").constData(), 0700), 0);
    ASSERT_EQ(::mkdir(local.bytes("site/d\xFE").constData(), 0700), 0);
    writeBytes(local.bytes("site/caf\xFF.htm"), "CAFE");
    writeBytes(local.bytes("site/d\xFE/in\xFF.txt"), "INNER");
    writeBytes(local.bytes("site/plain.htm"), "PLAIN");

    TFtpTransfers t(server.ftp);
    QStringList captions;
    t.OnCaption = [&](const QString &caption) { captions << caption; };
    EXPECT_EQ(t.UploadDirTree(local.path() + u"/site"_s), int(TFtpTransfers::faNone));
    EXPECT_TRUE(t.Failures().isEmpty()) << t.Failures().join(u", "_s);
    EXPECT_EQ(t.FilesDone(), 3);
    const QList<QByteArray> tree{"site", "site/caf\xFF.htm", "site/d\xFE", "site/d\xFE/in\xFF.txt", "site/plain.htm"};
    EXPECT_EQ(entriesByBytes(server.root.bytes()), tree);
    EXPECT_EQ(regularFileBytes(server.root.bytes("site/caf\xFF.htm")), "CAFE");
    EXPECT_EQ(regularFileBytes(server.root.bytes("site/d\xFE/in\xFF.txt")), "INNER");
    // Shown to people with the byte written out.
    EXPECT_TRUE(captions.contains(u"Creating Directory: d\\xFE"_s)) << captions.join(u", "_s);

    // The listing names the entries by their bytes.
    ASSERT_TRUE(server.ftp.ChangeDir(u"site"_s));
    ASSERT_TRUE(server.ftp.List());
    const QString cafe = kv::DecodeLocalName("caf\xFF.htm");
    EXPECT_TRUE(server.ftp.GetFileList().contains(cafe)) << server.ftp.GetFileList().join(u", "_s);
    EXPECT_TRUE(server.ftp.GetDirList().contains(kv::DecodeLocalName("d\xFE"))) << server.ftp.GetDirList().join(u", "_s);

    // One file, and the whole tree.
    EXPECT_TRUE(t.ReceiveFile(single.path() + u'/' + cafe, cafe)) << server.ftp.LastErrorString();
    EXPECT_EQ(entriesByBytes(single.bytes()), QList<QByteArray>{"caf\xFF.htm"});
    EXPECT_EQ(regularFileBytes(single.bytes("caf\xFF.htm")), "CAFE");
    EXPECT_EQ(t.DownloadDirTree(server.home + u"/site"_s, down.path()), int(TFtpTransfers::faNone));
    EXPECT_TRUE(t.Failures().isEmpty() && t.Skipped().isEmpty()) << (t.Failures() + t.Skipped()).join(u", "_s);
    EXPECT_EQ(entriesByBytes(down.bytes()), tree);
    EXPECT_EQ(regularFileBytes(down.bytes("site/caf\xFF.htm")), "CAFE");
    EXPECT_EQ(regularFileBytes(down.bytes("site/d\xFE/in\xFF.txt")), "INNER");
}
