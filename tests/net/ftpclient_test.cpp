#include "common/testsupport.h"
#include "ftpservers.h"
#include "net/starsock.h"
#include "net/tolvftp.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <signal.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Points the client at a server on this machine with the log-in and the reply time-out.
void SetLogIn(TTolvaneFTP &ftp, quint16 port, const QString &user, const QString &password, int timeOutMs)
{
    ftp.SetServer(QStringLiteral("127.0.0.1"));
    ftp.SetPort(port);
    ftp.SetUserName(user);
    ftp.SetUserPassword(password);
    ftp.SetTimeOut(timeOutMs);
}

// Which real server a test runs against.
enum class Server { Pyftpdlib, Vsftpd, PureFtpd, ProFtpd };

std::string ServerName(const ::testing::TestParamInfo<Server> &info)
{
    switch (info.param) {
    case Server::Pyftpdlib: return "pyftpdlib";
    case Server::Vsftpd: return "vsftpd";
    case Server::PureFtpd: return "pureftpd";
    case Server::ProFtpd: return "proftpd";
    }
    return "?";
}

class RealServerTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid() && local.isValid());
        QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther);
        ASSERT_TRUE(QDir(root.path()).mkdir(u"pub"_s));
        if (GetParam() == Server::Pyftpdlib) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(py.Start(root.path())) << py.Output().toStdString();
            port = py.port;
            user = u"user"_s;
            password = u"secret"_s;
            return;
        }
        // The others run as root and hand the session to the system user "ftp", who must own the
        // folder written to.
        if (GetParam() == Server::Vsftpd) {
            KVTEST_REQUIRE_TEST_SERVER(ftptest::PrivateServer(u"vsftpd"_s));
        } else {
            const QString program = ftptest::PrivateServer(GetParam() == Server::PureFtpd ? u"pure-ftpd"_s : u"proftpd"_s);
            KVTEST_REQUIRE_TEST_SERVER(program);
        }
        KVTEST_REQUIRE_ROOT_FOR_SERVER();
        ASSERT_EQ(kvtest::runProgram(u"chown"_s, {u"ftp:ftp"_s, pub()}), QByteArray());
        user = u"anonymous"_s;
        password = u"test@example.com"_s;
        if (GetParam() == Server::Vsftpd) {
            ASSERT_TRUE(vs.Start(root.path())) << vs.Output().toStdString();
            port = vs.port;
        } else if (GetParam() == Server::PureFtpd) {
            ASSERT_TRUE(pure.Start(root.path())) << pure.Output().toStdString();
            port = pure.port;
            user = u"user"_s;
            password = u"secret"_s;
        } else {
            ASSERT_TRUE(pro.Start(root.path())) << pro.Output().toStdString();
            port = pro.port;
        }
    }

    // Files the test seeds in the server's folder must belong to the server's user too.
    void ServerOwns(const QString &path)
    {
        if (GetParam() != Server::Pyftpdlib)
            kvtest::runProgram(u"chown"_s, {u"-h"_s, u"ftp:ftp"_s, path});
    }

    bool Connect(TTolvaneFTP &ftp)
    {
        SetLogIn(ftp, port, user, password, 20000);
        return ftp.Connect() && ftp.ChangeDir(u"pub"_s);
    }

    QString pub() const { return root.path() + u"/pub"_s; }

    QTemporaryDir root, local;
    ftptest::PyFtpd py;
    ftptest::Vsftpd vs;
    ftptest::PureFtpd pure;
    ftptest::ProFtpd pro;
    quint16 port = 0;
    QString user, password;
};

TEST_P(RealServerTest, PutThenGetABigFileAndWorkWithNamesAndFolders)
{
    TTolvaneFTP ftp;
    QStringList sent;
    ftp.OnFtpInfo = [&](QObject *, tFtpInfo info, const QString &add) {
        if (info == 5)
            sent.append(add.trimmed());
    };
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    EXPECT_EQ(ftp.ServerType(), stUNIX);
    EXPECT_EQ(ftp.PWD(), u"/pub"_s);

    const qint64 size = 100 * 1024 * 1024 + 123;
    const QString source = local.filePath(u"source.bin"_s);
    ftptest::WriteRandomFile(source, size, 7);

    // The interface keeps running during the upload: a timer that fires whenever the loop is free
    // runs again and again inside the call, and sees the transfer at many different stages.
    int probesInCall = 0;
    QSet<qint64> stagesSeen;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!ftp.InCall())
            return;
        ++probesInCall;
        const qint64 n = ftp.GetBytesTransferred();
        if (n > 0 && n < size)
            stagesSeen.insert(n);
    });
    probe.start();
    ASSERT_TRUE(ftp.Put(source, u"big.bin"_s)) << ftp.LastErrorString();
    probe.stop();
    EXPECT_GE(stagesSeen.size(), 10) << "the loop ran " << probesInCall << " times during the upload";
    EXPECT_EQ(QFileInfo(pub() + u"/big.bin"_s).size(), size);

    const QString back = local.filePath(u"back.bin"_s);
    ftptest::WriteFile(back, "an older copy");
    ASSERT_TRUE(ftp.Get(back, u"big.bin"_s)) << ftp.LastErrorString();
    EXPECT_EQ(ftptest::Sha256(back), ftptest::Sha256(source));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left";

    ASSERT_TRUE(ftp.Rename(u"big.bin"_s, u"renamed big.bin"_s)) << ftp.LastErrorString();
    EXPECT_TRUE(QFileInfo::exists(pub() + u"/renamed big.bin"_s));
    EXPECT_TRUE(ftp.RemoteFileExists(u"renamed big.bin"_s));
    ASSERT_TRUE(ftp.DeleteFile(u"renamed big.bin"_s)) << ftp.LastErrorString();
    EXPECT_FALSE(QFileInfo::exists(pub() + u"/renamed big.bin"_s));

    // A name with a line break never reaches the server.
    const qsizetype before = sent.size();
    EXPECT_FALSE(ftp.DeleteFile(u"x\r\nRMD pub"_s));
    EXPECT_EQ(ftp.LastError(), errFileNotFound);
    EXPECT_EQ(sent.size(), before);

    ASSERT_TRUE(ftp.MakeDir(u"new folder"_s)) << ftp.LastErrorString();
    EXPECT_TRUE(QFileInfo(pub() + u"/new folder"_s).isDir());
    EXPECT_TRUE(ftp.MakeDir(u"new folder"_s)) << "an existing folder counts as made";
    EXPECT_TRUE(ftp.RemoteDirExists(u"."_s));
    ASSERT_TRUE(ftp.RemoveDir(u"new folder"_s)) << ftp.LastErrorString();
    EXPECT_FALSE(QFileInfo::exists(pub() + u"/new folder"_s));
    EXPECT_FALSE(ftp.RemoveDir(u"new folder"_s));

    // An absent name: False, no error shown, the filter as it was.
    int errorsShown = 0;
    ftp.OnFtpError = [&](QObject *, tFtpError, const QString &) { ++errorsShown; };
    ftp.SetFilter(u"*.htm"_s);
    EXPECT_FALSE(ftp.RemoteFileExists(u"absent.htm"_s));
    EXPECT_EQ(errorsShown, 0);
    EXPECT_EQ(ftp.LastError(), errNone);
    EXPECT_EQ(ftp.Filter(), u"*.htm"_s);
    ftp.SetFilter(QString());

    // Permissions: vsftpd gives SITE CHMOD to local users only, never to anonymous ones.
    ftptest::WriteFile(local.filePath(u"index.html"_s), "<html></html>");
    ASSERT_TRUE(ftp.Put(local.filePath(u"index.html"_s), u"index.html"_s));
    const bool changed = ftp.Chmod(u"index.html"_s, u"604"_s);
    EXPECT_EQ(sent.last(), u"SITE chmod 604 index.html"_s);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pub() + u"/index.html"_s).constData(), &st), 0);
    if (GetParam() != Server::Vsftpd) {
        EXPECT_TRUE(changed);
        EXPECT_EQ(st.st_mode & 0777, 0604u);
    } else {
        EXPECT_FALSE(changed);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    EXPECT_TRUE(ftp.List()) << "the connection is still in step";
}

// A data connection that takes less than it is given (a slow link; on loopback the data connection
// is told to take only part): every byte of the upload arrives once and in order, and the progress
// still comes once per block. Each piece goes less one byte first, or the file 997 bytes at a time.
TEST_P(RealServerTest, UploadsThroughShortSendsArriveWhole)
{
    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    struct Unlimited {
        ~Unlimited() { SetSendLimit({}); }
    } unlimited;
    const struct {
        const char *name;
        int (*limit)(int wanted);
    } links[] = {{"a piece less one byte", [](int wanted) { return wanted - 1; }},
                 {"997 bytes at a time", [](int) { return 997; }}};
    int uploads = 0;
    for (const auto &link : links) {
        SCOPED_TRACE(link.name);
        int shortSends = 0;
        SetSendLimit([&](int socket, int wanted) {
            // The control connection is the one to the server's port.
            sockaddr_in peer {};
            socklen_t length = sizeof peer;
            if (::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && ntohs(peer.sin_port) == port)
                return wanted;
            const int most = link.limit(wanted);
            shortSends += most < wanted;
            return most;
        });
        for (const qint64 size : {qint64(1), qint64(8 * 8096), qint64(8 * 8096 + 1), qint64(300000)}) {
            SCOPED_TRACE(size);
            const QString file = local.filePath(u"f.bin"_s);
            ftptest::WriteRandomFile(file, size, quint32(size));
            QList<qint64> progress;
            ftp.OnFtpInfo = [&](QObject *, tFtpInfo info, const QString &) {
                if (info == 7)
                    progress.append(ftp.GetBytesTransferred());
            };
            // (Anonymous users of some servers may not write over a file.)
            const QString remote = u"f%1.bin"_s.arg(++uploads);
            const bool put = ftp.Put(file, remote);
            ftp.OnFtpInfo = nullptr;
            ASSERT_TRUE(put) << ftp.LastErrorString();
            const QByteArray sent = ftptest::ReadFile(file), arrived = ftptest::ReadFile(pub() + u'/' + remote);
            qsizetype same = 0;
            while (same < sent.size() && same < arrived.size() && sent[same] == arrived[same])
                ++same;
            EXPECT_EQ(arrived.size(), sent.size());
            EXPECT_TRUE(arrived == sent) << "the first " << same << " bytes arrived as sent";
            QList<qint64> expected;
            for (qint64 done = 0; done < size;)
                expected.append(done = qMin(done + 8096, size));
            EXPECT_EQ(progress, expected);
        }
        EXPECT_GT(shortSends, 10);
    }
}

// Names that look like options, patterns or link arrows, and blanks at either end, are listed and
// found exactly as they are on disk.
// A name holding CR, LF or NUL would reach the server as more than one command ("a" and then
// "DELE keep.html"): whichever operation it comes with, nothing of it is sent, the call fails naming
// the name, and the same connection goes on with the next command.
TEST_P(RealServerTest, NamesHoldingALineBreakAreNeverSent)
{
    ftptest::WriteFile(pub() + u"/keep.html"_s, "kept");
    ServerOwns(pub() + u"/keep.html"_s);
    const QString upload = local.filePath(u"up.html"_s), download = local.filePath(u"down.html"_s);
    ftptest::WriteFile(upload, "up");
    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();

    const struct {
        const char *what;
        std::function<bool(const QString &)> run;
    } operations[] = {
        {"delete", [&](const QString &n) { return ftp.DeleteFile(n); }},
        {"make folder", [&](const QString &n) { return ftp.MakeDir(n); }},
        {"remove folder", [&](const QString &n) { return ftp.RemoveDir(n); }},
        {"change folder", [&](const QString &n) { return ftp.ChangeDir(n); }},
        {"rename from", [&](const QString &n) { return ftp.Rename(n, u"renamed.html"_s); }},
        {"rename to", [&](const QString &n) { return ftp.Rename(u"keep.html"_s, n); }},
        {"upload", [&](const QString &n) { return ftp.Put(upload, n); }},
        {"download", [&](const QString &n) { return ftp.Get(download, n); }},
        {"command", [&](const QString &n) { return ftp.SendCommand(n); }},
        {"chmod", [&](const QString &n) { return ftp.Chmod(n, u"600"_s); }},
        {"list", [&](const QString &n) {
             ftp.SetFilter(n);
             const bool listed = ftp.List();
             ftp.SetFilter(QString());
             return listed;
         }},
    };
    const struct {
        QString name, shown;
    } names[] = {
        {u"a\r\nDELE keep.html"_s, u"a\\r\\nDELE keep.html"_s},
        {u"a\nb"_s, u"a\\nb"_s},
        {u"a\rDELE keep.html"_s, u"a\\rDELE keep.html"_s},
        {u"a"_s + QChar(0) + u"DELE keep.html"_s, u"a\\0DELE keep.html"_s},
    };
    for (const auto &op : operations) {
        for (const auto &n : names) {
            SCOPED_TRACE(std::string(op.what) + " " + n.shown.toStdString());
            EXPECT_FALSE(op.run(n.name));
            EXPECT_EQ(ftp.LastError(), errFileNotFound);
            EXPECT_TRUE(ftp.LastErrorString().contains(n.shown)) << ftp.LastErrorString().toStdString();
            EXPECT_FALSE(ftp.LastErrorString().contains(u'\n'));
            // The next command on the same connection is answered as its own.
            ASSERT_TRUE(ftp.List()) << ftp.LastErrorString().toStdString();
            EXPECT_EQ(ftp.GetFileList(), QStringList{u"keep.html"_s});
            EXPECT_EQ(QDir(pub()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"keep.html"_s});
            EXPECT_EQ(ftptest::ReadFile(pub() + u"/keep.html"_s), "kept");
            EXPECT_FALSE(QFile::exists(download));
        }
    }
    EXPECT_EQ(ftp.PWD(), u"/pub"_s);
    EXPECT_TRUE(ftp.Put(upload, u"up.html"_s)) << ftp.LastErrorString().toStdString();
    EXPECT_EQ(ftptest::ReadFile(pub() + u"/up.html"_s), "up");
}

TEST_P(RealServerTest, OddNamesAreListedAndFoundExactly)
{
    const QStringList names = {u"with space.txt"_s, u"[brackets].txt"_s, u"-dash.txt"_s, u" lead.txt"_s,
                               u"trail.txt  "_s,    u"a->b.txt"_s,       u"*star?.txt"_s, u"caf\u00E9 \u6587.txt"_s};
    ASSERT_TRUE(QDir(pub()).mkdir(u"names"_s));
    ServerOwns(pub() + u"/names"_s);
    for (const QString &n : names) {
        ftptest::WriteFile(pub() + u"/names/"_s + n, "x");
        ServerOwns(pub() + u"/names/"_s + n);
    }
    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    for (const QString &n : names) {
        SCOPED_TRACE(n.toStdString());
        EXPECT_TRUE(ftp.RemoteFileExists(u"names/"_s + n));
        EXPECT_TRUE(ftp.RemoteFileExists(u"/pub/names/"_s + n));
    }
    for (const QString &absent : {u"-la"_s, u"-absent"_s, u"names/-la"_s, u"names/with"_s, u"names/brackets].txt"_s,
                                  u"names/a"_s, u"names/lead.txt"_s, u"absent/x.txt"_s, u"names"_s}) {
        SCOPED_TRACE(absent.toStdString());
        EXPECT_FALSE(ftp.RemoteFileExists(absent));
        EXPECT_EQ(ftp.LastError(), errNone);
    }
    EXPECT_TRUE(ftp.RemoteFileExists(u"names/*.txt"_s)) << "a mask still matches";
    EXPECT_TRUE(ftp.RemoteDirExists(u"names"_s));
    EXPECT_TRUE(ftp.RemoteDirExists(u"."_s));
    EXPECT_FALSE(ftp.RemoteDirExists(u"-la"_s));
    EXPECT_FALSE(ftp.RemoteDirExists(u"names/with space.txt"_s));
    EXPECT_EQ(ftp.PWD(), u"/pub"_s) << "the checks come back to the folder they started in";

    ASSERT_TRUE(ftp.ChangeDir(u"names"_s));
    ASSERT_TRUE(ftp.List()) << ftp.LastErrorString();
    QStringList listed = ftp.GetFileList(), expected = names;
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const QString &n : names) {
        ASSERT_TRUE(ftp.Get(local.filePath(u"copy"_s), n)) << n.toStdString() << ftp.LastErrorString().toStdString();
        EXPECT_EQ(ftptest::ReadFile(local.filePath(u"copy"_s)), "x");
    }

    // The same names go up as they are, and are deleted as they are.
    ASSERT_TRUE(ftp.MakeDir(u"/pub/up"_s) && ftp.ChangeDir(u"/pub/up"_s)) << ftp.LastErrorString();
    ftptest::WriteFile(local.filePath(u"up"_s), "y");
    for (const QString &n : names)
        EXPECT_TRUE(ftp.Put(local.filePath(u"up"_s), n)) << n.toStdString() << ftp.LastErrorString().toStdString();
    QStringList onDisk = QDir(pub() + u"/up"_s).entryList(QDir::Files), stored;
    onDisk.sort();
    for (QString n : names) {
        // pure-ftpd's own rule: blanks at either end of an uploaded name become underscores.
        if (GetParam() == Server::PureFtpd) {
            for (qsizetype i = 0; i < n.size() && n[i] == u' '; ++i)
                n[i] = u'_';
            for (qsizetype i = n.size() - 1; i >= 0 && n[i] == u' '; --i)
                n[i] = u'_';
        }
        stored.append(n);
    }
    stored.sort();
    EXPECT_EQ(onDisk, stored);
    for (const QString &n : stored)
        EXPECT_TRUE(ftp.DeleteFile(n)) << n.toStdString();
    EXPECT_EQ(QDir(pub() + u"/up"_s).entryList(QDir::Files), QStringList());
}

// Transfers through an open file: what goes up is the file that was opened, whatever its offset and
// though its name names another file by then; what comes down is written into the file given, from
// its start. A remote name goes as its bytes, one that is not UTF-8 too, and the server keeps the
// file under them. No descriptor: nothing is opened by the name that shows the file.
TEST_P(RealServerTest, TransfersThroughAnOpenFileUnderTheNamesOwnBytes)
{
    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    const QString source = local.filePath(u"page.htm"_s), other = local.filePath(u"other"_s);
    ftptest::WriteRandomFile(source, 300000, 3);
    const QByteArray sent = ftptest::ReadFile(source);
    const int opened = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    ::lseek(opened, 0, SEEK_END);
    ftptest::WriteFile(other, "OTHER");
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(source).constData()), 0);
    const QString name = u"bad"_s + QChar(char16_t(0xDCFF)) + u".htm"_s;
    EXPECT_TRUE(ftp.Put(opened, name, source)) << ftp.LastErrorString();
    ::close(opened);
    const QByteArray onServer = QFile::encodeName(pub()) + "/bad\xFF.htm";
    QFile stored;
    const int storedFd = ::open(onServer.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(storedFd, 0) << "no file under the name's own bytes";
    ASSERT_TRUE(stored.open(storedFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(stored.readAll(), sent);

    const QString into = local.filePath(u"into"_s);
    ftptest::WriteFile(into, QByteArray(400000, 'x'));
    const int target = ::open(QFile::encodeName(into).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(target, 0);
    EXPECT_TRUE(ftp.Get(target, name, into)) << ftp.LastErrorString();
    ::close(target);
    EXPECT_EQ(ftptest::ReadFile(into), sent);

    EXPECT_FALSE(ftp.Get(-1, name, source));
    EXPECT_EQ(ftp.LastError(), errFileOpen);
    EXPECT_EQ(ftptest::ReadFile(source), "OTHER");
}

// ASCII mode gives local files LF line ends both ways, whatever the server does with its own copy;
// lines cross block boundaries many times.
TEST_P(RealServerTest, AsciiTransfersKeepLocalLineEnds)
{
    QByteArray text;
    for (int i = 0; i < 60000; ++i)
        text += "line " + QByteArray::number(i) + (i % 7 ? "\n" : "\t\n");
    ftptest::WriteFile(pub() + u"/served.txt"_s, text);
    ServerOwns(pub() + u"/served.txt"_s);
    ftptest::WriteFile(local.filePath(u"mine.txt"_s), text);

    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    ftp.SetTransferMode(AsciiTransfer);
    ASSERT_TRUE(ftp.Get(local.filePath(u"got.txt"_s), u"served.txt"_s)) << ftp.LastErrorString();
    EXPECT_TRUE(ftptest::ReadFile(local.filePath(u"got.txt"_s)) == text);
    ASSERT_TRUE(ftp.Put(local.filePath(u"mine.txt"_s), u"up.txt"_s)) << ftp.LastErrorString();
    ASSERT_TRUE(ftp.Get(local.filePath(u"back.txt"_s), u"up.txt"_s)) << ftp.LastErrorString();
    EXPECT_TRUE(ftptest::ReadFile(local.filePath(u"back.txt"_s)) == text);
}

TEST_P(RealServerTest, ListingNamesSizesAndDatesMatchTheServer)
{
    struct Seed {
        QString name;
        qint64 size;
        QDateTime modified; // invalid: now
    };
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime earlier(QDate(now.date().year() - 3, 3, 14), QTime(9, 26));
    const QDateTime thisYear = now.addDays(-2);
    const Seed seeds[] = {
        {u"plain.txt"_s, 123, thisYear},
        {u"name with blanks.htm"_s, 4567, earlier},
        {u"old file.gif"_s, 89012, earlier},
    };
    for (const Seed &s : seeds) {
        const QString path = pub() + u'/' + s.name;
        ftptest::WriteFile(path, QByteArray(s.size, 'k'));
        const qint64 secs = s.modified.toSecsSinceEpoch();
        struct timeval tv[2] = {{secs, 0}, {secs, 0}};
        ::utimes(QFile::encodeName(path).constData(), tv);
        ServerOwns(path);
    }
    ASSERT_TRUE(QDir(pub()).mkdir(u"sub folder"_s));
    ASSERT_TRUE(QFile::link(u"plain.txt"_s, pub() + u"/link.htm"_s));
    ServerOwns(pub() + u"/sub folder"_s);
    ServerOwns(pub() + u"/link.htm"_s);

    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    ASSERT_TRUE(ftp.List()) << ftp.LastErrorString();

    QStringList files, dirs, links;
    QHash<QString, qint64> sizes;
    QHash<QString, QDateTime> dates;
    for (const QString &line : ftp.GetRawListing()) {
        int kind = 0;
        QString group, owner, permissions, date, size, name;
        if (!ftp.ParseListingLine(ftp.ServerType(), line, kind, group, owner, permissions, date, size, name))
            continue;
        (kind == ftpkDirectory ? dirs : kind == ftpkLink ? links : files).append(name);
        sizes.insert(name, size.toLongLong());
        dates.insert(name, ListingDateToDateTime(date));
    }
    files.sort();
    QStringList expectedFiles{u"plain.txt"_s, u"name with blanks.htm"_s, u"old file.gif"_s};
    expectedFiles.sort();
    EXPECT_EQ(files, expectedFiles);
    EXPECT_EQ(dirs, QStringList{u"sub folder"_s});
    EXPECT_EQ(links, QStringList{u"link.htm"_s});
    QStringList engineFiles = ftp.GetFileList();
    engineFiles.sort();
    EXPECT_EQ(engineFiles, expectedFiles);
    EXPECT_EQ(ftp.GetDirList(), QStringList{u"sub folder"_s});

    for (const Seed &s : seeds) {
        const QString &name = s.name;
        EXPECT_EQ(sizes.value(name), s.size) << name;
        const QDateTime parsed = dates.value(name);
        ASSERT_TRUE(parsed.isValid()) << name;
        if (s.modified.date().year() == now.date().year())
            EXPECT_LE(qAbs(parsed.secsTo(s.modified.toUTC().toLocalTime())), 24 * 3600 + 60) << name;
        else
            EXPECT_EQ(parsed.date().year(), s.modified.date().year()) << name;
        EXPECT_LE(parsed, now.addDays(1)) << name;
    }

    // A peer client's view of the same folder.
    if (kvtest::programAvailable(u"lftp"_s)) {
        const QString script =
            u"set ftp:passive-mode off; set net:max-retries 1; open -u %1,%2 ftp://127.0.0.1:%3; cls -l pub/"_s
                .arg(user, password)
                .arg(port);
        int code = -1;
        const QByteArray out = kvtest::runProgram(u"lftp"_s, {u"-c"_s, script}, &code, 30000);
        ASSERT_EQ(code, 0) << out.toStdString();
        // lftp shows no size for a folder it learnt of through MLSD.
        static const QRegularExpression row(uR"(^\S+\s+(?:\d+\s+)?\S+\s+\S+\s+(\d*)\s+\S+\s+\S+\s+\S+\s+pub/(.*?)[/@]?(?: -> .*)?$)"_s);
        QStringList peer;
        for (const QByteArray &l : out.split('\n')) {
            const QRegularExpressionMatch m = row.match(QString::fromUtf8(l));
            if (!m.hasMatch())
                continue;
            peer.append(m.captured(2));
            if (files.contains(m.captured(2))) {
                EXPECT_EQ(sizes.value(m.captured(2)), m.captured(1).toLongLong()) << m.captured(2);
            }
        }
        peer.sort();
        QStringList ours = files + dirs + links;
        ours.sort();
        EXPECT_EQ(ours, peer) << out.toStdString();
    }
}

TEST_P(RealServerTest, AbortDuringALargeDownloadThenListOnTheSameConnection)
{
    const qint64 size = 200LL * 1024 * 1024;
    ftptest::WriteRandomFile(pub() + u"/huge.bin"_s, size, 3);
    ServerOwns(pub() + u"/huge.bin"_s);
    ftptest::WriteFile(pub() + u"/small.txt"_s, "small");
    ServerOwns(pub() + u"/small.txt"_s);

    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    const QString target = local.filePath(u"huge.bin"_s);
    ftptest::WriteFile(target, "the user's own file");
    bool aborted = false;
    QStringList sentAfterAbort;
    ftp.OnFtpInfo = [&](QObject *, tFtpInfo info, const QString &add) {
        if (info == 5 && aborted)
            sentAfterAbort.append(add.trimmed().section(u' ', 0, 0));
        if (info == 7 && !aborted && ftp.GetBytesTransferred() > 4 * 1024 * 1024) {
            aborted = true;
            ftp.Abort();
        }
    };
    EXPECT_FALSE(ftp.Get(target, u"huge.bin"_s));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(ftp.LastError(), errCanceled);
    EXPECT_EQ(ftp.LastErrorString(), u"The transaction was canceled."_s);
    EXPECT_EQ(ftptest::ReadFile(target), "the user's own file");
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files), QStringList{u"huge.bin"_s});

    ASSERT_TRUE(ftp.List()) << ftp.LastErrorString();
    QStringList names = ftp.GetFileList();
    names.sort();
    EXPECT_EQ(names, (QStringList{u"huge.bin"_s, u"small.txt"_s}));
    ASSERT_TRUE(ftp.Get(local.filePath(u"small.txt"_s), u"small.txt"_s));
    EXPECT_EQ(ftptest::ReadFile(local.filePath(u"small.txt"_s)), "small");
    // Every server answers the plain ABOR: it is never repeated behind the Telnet interrupt.
    EXPECT_EQ(sentAfterAbort,
              (QStringList{u"ABOR"_s, u"PWD"_s, u"TYPE"_s, u"PORT"_s, u"LIST"_s, u"TYPE"_s, u"PORT"_s, u"RETR"_s}));
}

TEST_P(RealServerTest, AbortDuringALargeUploadThenWorkOnWithAbsentNames)
{
    const qint64 size = 200LL * 1024 * 1024;
    const QString source = local.filePath(u"huge.bin"_s);
    ftptest::WriteRandomFile(source, size, 4);
    ftptest::WriteFile(pub() + u"/small.txt"_s, "small");
    ServerOwns(pub() + u"/small.txt"_s);

    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    bool aborted = false;
    QStringList sentAfterAbort;
    ftp.OnFtpInfo = [&](QObject *, tFtpInfo info, const QString &add) {
        if (info == 5 && aborted)
            sentAfterAbort.append(add.trimmed());
        if (info == 7 && !aborted && ftp.GetBytesTransferred() > 4 * 1024 * 1024) {
            aborted = true;
            ftp.Abort();
        }
    };
    EXPECT_FALSE(ftp.Put(source, u"up.bin"_s));
    EXPECT_TRUE(aborted);
    EXPECT_EQ(ftp.LastError(), errCanceled);
    EXPECT_LT(QFileInfo(pub() + u"/up.bin"_s).size(), size) << "the upload stopped";

    // Absent names fail one by one, each with the session kept in step.
    EXPECT_FALSE(ftp.Get(local.filePath(u"x"_s), u"absent.bin"_s));
    EXPECT_EQ(ftp.LastError(), errFileNotFound);
    EXPECT_FALSE(ftp.DeleteFile(u"absent.bin"_s));
    EXPECT_FALSE(ftp.RemoveDir(u"absent folder"_s));
    EXPECT_FALSE(ftp.ChangeDir(u"absent folder"_s));
    EXPECT_FALSE(ftp.Rename(u"absent.bin"_s, u"other.bin"_s));
    EXPECT_FALSE(ftp.RemoteFileExists(u"absent.bin"_s));
    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_EQ(ftp.PWD(), u"/pub"_s);
    ASSERT_TRUE(ftp.Get(local.filePath(u"small.txt"_s), u"small.txt"_s)) << ftp.LastErrorString();
    EXPECT_EQ(ftptest::ReadFile(local.filePath(u"small.txt"_s)), "small");
    EXPECT_EQ(sentAfterAbort.first(), u"ABOR"_s);
    EXPECT_EQ(sentAfterAbort.count(u"ABOR"_s), 1) << "the plain ABOR was answered";
}

// The server's session ends in the middle of a download without a word (its process killed, as
// when a server machine goes down): the call fails as a premature disconnect, the session is
// closed, and the local file is as it was.
TEST_P(RealServerTest, TheSessionDiesInTheMiddleOfADownload)
{
    ftptest::WriteRandomFile(pub() + u"/huge.bin"_s, 200LL * 1024 * 1024, 5);
    ServerOwns(pub() + u"/huge.bin"_s);
    TTolvaneFTP ftp;
    ASSERT_TRUE(Connect(ftp)) << ftp.LastErrorString();
    const QString target = local.filePath(u"huge.bin"_s);
    ftptest::WriteFile(target, "the user's own file");
    ftptest::ServerProcess *server = GetParam() == Server::Pyftpdlib ? static_cast<ftptest::ServerProcess *>(&py)
                                     : GetParam() == Server::Vsftpd  ? &vs
                                     : GetParam() == Server::PureFtpd ? static_cast<ftptest::ServerProcess *>(&pure)
                                                                      : &pro;
    bool killed = false;
    ftp.OnFtpInfo = [&](QObject *, tFtpInfo info, const QString &) {
        if (info != 7 || killed || ftp.GetBytesTransferred() < 4 * 1024 * 1024)
            return;
        killed = true;
        // pyftpdlib serves every session in its one process; the others fork one per session.
        QList<qint64> victims = nettest::Descendants(server->Pid());
        if (GetParam() == Server::Pyftpdlib)
            victims = {server->Pid()};
        for (const qint64 pid : victims)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    };
    EXPECT_FALSE(ftp.Get(target, u"huge.bin"_s));
    EXPECT_TRUE(killed);
    EXPECT_EQ(ftp.LastError(), errPrematureDisconnect) << ftp.LastErrorString();
    EXPECT_FALSE(ftp.LastErrorString().isEmpty());
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_FALSE(ftp.Engine()->Busy());
    EXPECT_EQ(ftptest::ReadFile(target), "the user's own file");
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"huge.bin"_s});
    EXPECT_FALSE(ftp.List()) << "no session to list on";
}

TEST_P(RealServerTest, AWrongLogInFailsAndAMissingStartFolderDoesNot)
{
    TTolvaneFTP ftp;
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(port);
    // pyftpdlib refuses the password, vsftpd (anonymous only) the user name.
    ftp.SetUserName(GetParam() == Server::Pyftpdlib ? u"user"_s : u"nobody-here"_s);
    ftp.SetUserPassword(u"wrong"_s);
    EXPECT_FALSE(ftp.Connect());
    EXPECT_EQ(ftp.LastError(), GetParam() == Server::Vsftpd ? errUserName : errPassword);
    EXPECT_EQ(ftp.LastErrorString(), u"Couldn't log in.  Please check that the UserName and Password are correct."_s);

    // A start folder that is not there is reported, and the log-in still holds.
    TTolvaneFTP second;
    QList<int> infos;
    second.OnFtpInfo = [&](QObject *, tFtpInfo info, const QString &) { infos.append(info); };
    second.Engine()->InitialDirectory = u"no such folder"_s;
    ASSERT_TRUE(Connect(second)) << second.LastErrorString();
    EXPECT_TRUE(infos.contains(13));
    EXPECT_EQ(second.PWD(), u"/pub"_s);

    // An empty file goes both ways.
    ftptest::WriteFile(local.filePath(u"empty.txt"_s), QByteArray());
    ASSERT_TRUE(second.Put(local.filePath(u"empty.txt"_s), u"empty.txt"_s)) << second.LastErrorString();
    EXPECT_EQ(QFileInfo(pub() + u"/empty.txt"_s).size(), 0);
    ftptest::WriteFile(local.filePath(u"back.txt"_s), "old");
    ASSERT_TRUE(second.Get(local.filePath(u"back.txt"_s), u"empty.txt"_s)) << second.LastErrorString();
    EXPECT_EQ(QFileInfo(local.filePath(u"back.txt"_s)).size(), 0);
    EXPECT_EQ(ftptest::Sha256(local.filePath(u"back.txt"_s)), ftptest::Sha256(pub() + u"/empty.txt"_s));
    EXPECT_EQ(ftptest::Sha256(local.filePath(u"back.txt"_s)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // A download the server refuses leaves the local file alone.
    EXPECT_FALSE(second.Get(local.filePath(u"back.txt"_s), u"absent.txt"_s));
    EXPECT_EQ(second.LastError(), errFileNotFound);
    EXPECT_EQ(second.LastErrorString(), u"Error opening absent.txt"_s);
    EXPECT_TRUE(QFileInfo::exists(local.filePath(u"back.txt"_s)));
    EXPECT_TRUE(second.List()) << "the connection is still in step";
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTest, ::testing::Values(Server::Pyftpdlib, Server::Vsftpd, Server::PureFtpd, Server::ProFtpd),
                         ServerName);

// pyftpdlib going down in the middle of a transfer, either way: "421" on the control connection,
// both connections closed. The call fails with that error and its text, the session is closed (a
// new one can start), and the local file is as it was.
TEST(FtpClient, AServerGoingDownMidTransferClosesTheSession)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    const qint64 size = 64LL * 1024 * 1024;
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "STOR" : "RETR");
        QTemporaryDir root, local;
        ASSERT_TRUE(QDir(root.path()).mkdir(u"pub"_s));
        const QString mine = local.filePath(u"mine.bin"_s);
        if (upload)
            ftptest::WriteRandomFile(mine, size, 11);
        else
            ftptest::WriteFile(mine, "the user's own file");
        ftptest::WriteRandomFile(root.path() + u"/pub/big.bin"_s, size, 12);
        ftptest::PyFtpd server;
        ASSERT_TRUE(server.Start(root.path(), 2 * 1024 * 1024)) << server.Output().toStdString();

        TTolvaneFTP ftp;
        SetLogIn(ftp, server.port, u"user"_s, u"secret"_s, 20000);
        int errorEvents = 0;
        ftp.OnFtpError = [&](QObject *, tFtpError, const QString &) { ++errorEvents; };
        ASSERT_TRUE(ftp.Connect() && ftp.ChangeDir(u"pub"_s)) << ftp.LastErrorString();
        const QByteArray before = ftptest::Sha256(mine);
        EXPECT_FALSE(upload ? ftp.Put(mine, u"up.bin"_s) : ftp.Get(mine, u"big.bin"_s));
        EXPECT_EQ(ftp.LastError(), errServerDisconnected);
        EXPECT_EQ(ftp.LastErrorString(), u"The FTP server is closing the connection. This connection will be closed."_s);
        EXPECT_EQ(errorEvents, 1) << "the failure is reported once";
        EXPECT_FALSE(ftp.IsConnected());
        EXPECT_EQ(ftp.Engine()->State(), 100) << "idle";
        EXPECT_FALSE(ftp.Engine()->Busy());
        EXPECT_EQ(ftptest::Sha256(mine), before);
        EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"mine.bin"_s});
        const QString expected = u"USER user, PASS secret, SYST, CWD pub, TYPE I, PORT, "_s +
                                 (upload ? u"STOR up.bin"_s : u"RETR big.bin"_s);
        EXPECT_EQ(server.CommandsWhenComplete(expected), expected);

        // The next call finds no session; a new log-in works.
        EXPECT_FALSE(ftp.List());
        ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
        EXPECT_TRUE(ftp.List()) << ftp.LastErrorString();
    }
}

// A server that closes an idle session ("421 Timeout" or the like, then the connection): that is
// reported once, the next call fails at once as on a connection that is not there, and a new
// log-in works.
TEST(FtpClient, AnIdleSessionClosedByTheServer)
{
    for (const bool pro : {false, true}) {
        SCOPED_TRACE(pro ? "proftpd" : "vsftpd");
        if (pro)
            KVTEST_REQUIRE_TEST_SERVER(ftptest::PrivateServer(u"proftpd"_s));
        else
            KVTEST_REQUIRE_TEST_SERVER(ftptest::PrivateServer(u"vsftpd"_s));
        KVTEST_REQUIRE_ROOT_FOR_SERVER();
        QTemporaryDir root;
        QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        ftptest::Vsftpd vs;
        ftptest::ProFtpd proftpd;
        quint16 port = 0;
        if (pro) {
            ASSERT_TRUE(proftpd.Start(root.path(), "TimeoutIdle 3\n")) << proftpd.Output().toStdString();
            port = proftpd.port;
        } else {
            ASSERT_TRUE(vs.Start(root.path(), "idle_session_timeout=3\n")) << vs.Output().toStdString();
            port = vs.port;
        }
        TTolvaneFTP ftp;
        SetLogIn(ftp, port, u"anonymous"_s, u"test@example.com"_s, 20000);
        QList<tFtpError> errors;
        ftp.OnFtpError = [&](QObject *, tFtpError e, const QString &) { errors.append(e); };
        ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ftp.IsConnected(); }, 20000)) << "the server closed the session";
        EXPECT_FALSE(ftp.Engine()->Busy());
        // What the server said is reported once.
        EXPECT_EQ(errors, QList<tFtpError>{errServerDisconnected});
        EXPECT_FALSE(ftp.List());
        EXPECT_EQ(errors.size(), 1);
        ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
        EXPECT_TRUE(ftp.List()) << ftp.LastErrorString();
        EXPECT_TRUE(ftp.IsConnected());
    }
}

// An upload reports progress once per 8096-byte block, however many blocks go with one send.
TEST(FtpClient, UploadProgressComesPerBlock)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    TTolvaneFTP ftp;
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(server.port);
    ftp.SetUserName(u"user"_s);
    ftp.SetUserPassword(u"secret"_s);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    for (const qint64 size : {qint64(0), qint64(8096), qint64(8097), qint64(8 * 8096 + 1), qint64(100000)}) {
        SCOPED_TRACE(size);
        const QString file = local.filePath(u"f.bin"_s);
        ftptest::WriteRandomFile(file, size, 2);
        QList<qint64> progress;
        ftp.OnFtpInfo = [&](QObject *, tFtpInfo info, const QString &) {
            if (info == 7)
                progress.append(ftp.GetBytesTransferred());
        };
        ASSERT_TRUE(ftp.Put(file, u"f.bin"_s)) << ftp.LastErrorString();
        QList<qint64> expected;
        for (qint64 done = 0; done < size;)
            expected.append(done = qMin(done + 8096, size));
        EXPECT_EQ(progress, expected);
        EXPECT_EQ(ftptest::Sha256(root.path() + u"/f.bin"_s), ftptest::Sha256(file));
    }
}

TEST(FtpClient, FailuresBeforeAnyServerAnswers)
{
    {
        TTolvaneFTP ftp;
        EXPECT_FALSE(ftp.Connect());
        EXPECT_EQ(ftp.LastError(), errNoServer);
        EXPECT_EQ(ftp.LastErrorString(), u"No server specified"_s);
        EXPECT_FALSE(ftp.Get(u"/tmp/x"_s, u"x"_s));
        EXPECT_EQ(ftp.LastError(), errNone) << "not connected is a notice, not an error";
    }
    {
        // Nobody listens: refused at once, also without a connect timer.
        TTolvaneFTP ftp;
        ftp.SetServer(u"127.0.0.1"_s);
        ftp.SetPort(ftptest::FreePort());
        ftp.SetTimeOut(0);
        EXPECT_FALSE(ftp.Connect());
        EXPECT_EQ(ftp.LastError(), errConnectionRefused);
        EXPECT_EQ(ftp.LastWSAErrorString(), u"WSAECONNREFUSED"_s);
        EXPECT_FALSE(ftp.IsConnected());
    }
    {
        TTolvaneFTP ftp;
        ftp.SetServer(u"no-such-host.invalid"_s);
        EXPECT_FALSE(ftp.Connect());
        EXPECT_EQ(ftp.LastError(), errAddressResolutionError);
        EXPECT_EQ(ftp.LastErrorString(),
                  u"Couldn't find Internet Site no-such-host.invalid.\r\nPlease check that your details are correct."_s);
    }
    {
        // A name that only starts with a digit is a host name, not an address.
        TTolvaneFTP ftp;
        ftp.SetServer(u"1host.invalid"_s);
        EXPECT_FALSE(ftp.Connect());
        EXPECT_EQ(ftp.LastError(), errAddressResolutionError);
    }
}

TEST(FtpEngine, SystRepliesAndPortArguments)
{
    const struct {
        QString reply;
        FTPServerType type;
    } rows[] = {
        {u"215 UNIX Type: L8"_s, ftpstUNIX},
        {u"215 Windows_NT"_s, ftpstNT},
        {u"215 windows_nt version 5.0"_s, ftpstNT},
        {u"215 VMS MultiNet V4.4"_s, ftpstVmsMultinet},
        {u"215 VMS"_s, ftpstVmsUcx},
        {u"215 VM/VPS"_s, ftpstVMVPS},
        {u"215 VM is the operating system"_s, ftpstVM},
        {u"215 MVS is the operating system"_s, ftpstMVS},
        {u"500 UNIX command unknown"_s, ftpstDefault},
        {u"215 something else"_s, ftpstDefault},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ServerTypeFromSystReply(r.reply), r.type) << r.reply;
    EXPECT_EQ(TStarFtp::PortArgument(u"127.0.0.1"_s, 1025), u"127,0,0,1,4,1"_s);
    EXPECT_EQ(TStarFtp::PortArgument(u"10.1.2.3"_s, 65535), u"10,1,2,3,255,255"_s);
}

// A hostile or broken server: every case ends with an error, without a hang, and the user's local
// file keeps its content with nothing written beside it.
TEST(FtpClient, ScriptedServerFaults)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");

    // The failing step; StepNone: every step succeeds. Get and Put each follow List.
    enum Step { StepConnect, StepList, StepGet, StepPut, StepNone };
    const struct {
        const char *mode;
        Step failingStep;
        tFtpError error;
        int abortAfterMs; // 0: no abort
        bool listAfter = false; // the session still lists after the failure
        int replyTimeOut = 0;   // 0: the default
        const char *abortCommands = "ABOR"; // what the server receives for the abort
    } rows[] = {
        {"garbage_greeting", StepConnect, errServerDown, 0},
        {"stall_greeting", StepConnect, errConnectTimeOut, 0},
        {"bad_pwd", StepList, errProtocolError, 0},
        {"long_line", StepList, errProtocolError, 0},
        {"list_reset", StepList, errDataError, 0},
        {"drop_data", StepGet, errDataError, 0},
        {"drop_control", StepGet, errPrematureDisconnect, 0},
        {"stall_transfer", StepGet, errCanceled, 300},
        // How the data connection ends against the reply to RETR, in either order.
        {"reset_data", StepGet, errDataError, 0},
        {"reset_no_data", StepGet, errDataError, 0},
        {"reset_no_reply", StepGet, errDataError, 0},
        {"reset_after_reply", StepGet, errDataError, 0},
        {"close_then_426", StepGet, errDataError, 0},
        {"reply_426_then_close", StepGet, errDataError, 0},
        {"reply_then_drop_control", StepGet, errPrematureDisconnect, 0},
        {"reply_before_data", StepNone, errNone, 0},
        // The data connection never comes: a time-out ends the wait.
        {"reply_without_data", StepGet, errDataError, 0},
        {"stor_reset", StepPut, errDataError, 0},
        {"stor_426", StepPut, errDataError, 0},
        // 421 while the file goes up, the data connection reset: the session is over.
        {"stor_421", StepPut, errServerDisconnected, 0},
        // The plain ABOR is never answered, nor the one behind the Telnet interrupt that follows
        // it: a SYST marks the end of what is owed, and the next operation gets its own replies.
        {"abort_silent", StepGet, errCanceled, 300, true, 0, "ABOR, IP ABOR, SYST"},
        // The replies owed to the aborted transfer come after the SYST marker has gone: none of
        // them answers the next operation's commands.
        {"abort_late", StepGet, errCanceled, 300, true, 0, "ABOR, IP ABOR, SYST"},
        // pure-ftpd's way: the transfer ends with a second 150 line, the plain ABOR is answered.
        {"abort_like_pureftpd", StepGet, errCanceled, 300, true},
        // 150 then 450 for a LIST: nothing listed, the session goes on.
        {"list_450", StepList, errFileNotFound, 0, true},
        {"retr_421", StepGet, errServerDisconnected, 0},
        // A server that goes silent after log-in.
        {"silent_pwd", StepList, errTimeOut, 0, false, 800},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.mode);
        ftptest::ScriptedFtpd server;
        ASSERT_TRUE(server.Start(QString::fromLatin1(r.mode))) << server.Output().toStdString();
        QTemporaryDir local;
        const QString target = local.filePath(u"page.htm"_s);
        ftptest::WriteFile(target, "keep me");

        TTolvaneFTP ftp;
        SetLogIn(ftp, server.port, u"u"_s, u"p"_s, 1500);
        if (r.replyTimeOut)
            ftp.SetReplyTimeOut(r.replyTimeOut);
        int errorEvents = 0;
        ftp.OnFtpError = [&](QObject *, tFtpError, const QString &) { ++errorEvents; };
        QTimer abortTimer;
        abortTimer.setSingleShot(true);
        QObject::connect(&abortTimer, &QTimer::timeout, [&] { ftp.Abort(); });

        bool ok = ftp.Connect();
        if (r.failingStep == StepConnect) {
            EXPECT_FALSE(ok);
        } else {
            ASSERT_TRUE(ok) << ftp.LastErrorString();
            ok = ftp.List();
            if (r.failingStep == StepList) {
                EXPECT_FALSE(ok);
            } else {
                ASSERT_TRUE(ok) << ftp.LastErrorString();
                if (r.abortAfterMs)
                    abortTimer.start(r.abortAfterMs);
                if (r.failingStep == StepPut) {
                    // Large enough that the server's reset comes long before the last byte.
                    QTemporaryDir upload;
                    const QString big = upload.filePath(u"big.bin"_s);
                    ftptest::WriteFile(big, QByteArray(32 << 20, 'u'));
                    EXPECT_FALSE(ftp.Put(big, u"up.bin"_s));
                } else {
                    EXPECT_EQ(ftp.Get(target, u"page.htm"_s), r.failingStep == StepNone) << ftp.LastErrorString();
                }
            }
        }
        EXPECT_EQ(ftp.LastError(), r.error) << ftp.LastErrorString();
        EXPECT_EQ(ftp.LastErrorString().isEmpty(), r.error == errNone) << "every failure has a text";
        EXPECT_EQ(errorEvents, r.error == errNone ? 0 : 1) << "a failure is reported once";
        if (r.listAfter) {
            EXPECT_TRUE(ftp.IsConnected());
            EXPECT_TRUE(ftp.List()) << ftp.LastErrorString();
            EXPECT_TRUE(ftp.GetFileList().contains(u"ok.txt"_s));
        } else if (r.error == errServerDisconnected || r.error == errTimeOut || r.error == errPrematureDisconnect) {
            EXPECT_FALSE(ftp.IsConnected()) << "the failure closed the session";
        }
        // The exact commands the server received (PORT without its argument).
        const QString login = u"USER u, PASS p, SYST"_s, list = u", PWD, TYPE A, PORT, LIST"_s;
        QString expected;
        if (r.failingStep != StepConnect) {
            expected = login;
            const bool stopsAtPwd = r.failingStep == StepList && r.error != errDataError && r.error != errFileNotFound;
            expected += stopsAtPwd ? u", PWD"_s : list;
            if (r.failingStep == StepGet || r.failingStep == StepNone)
                expected += u", TYPE I, PORT, RETR page.htm"_s +
                            (r.abortAfterMs ? u", "_s + QString::fromLatin1(r.abortCommands) : QString());
            if (r.failingStep == StepPut)
                expected += u", TYPE I, PORT, STOR up.bin"_s;
            // The type goes again only when the server holds another one.
            if (r.listAfter)
                expected += expected.lastIndexOf(u"TYPE A"_s) > expected.lastIndexOf(u"TYPE I"_s)
                                ? u", PWD, PORT, LIST"_s
                                : list;
        }
        EXPECT_EQ(server.CommandsWhenComplete(expected), expected);
        if (r.failingStep == StepNone)
            EXPECT_EQ(ftptest::ReadFile(target).size(), 102400);
        else
            EXPECT_EQ(ftptest::ReadFile(target), "keep me");
        EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"page.htm"_s});
    }
}

// A server that opens the data connection as soon as it has the PORT gets the file only once it
// has answered STOR: bytes that come before (with the command, or ahead of it on a lossy link) are
// dropped by some servers, and the upload would then wait for good.
TEST(FtpClient, TheFileWaitsForTheAnswerToStor)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"connect_at_port"_s)) << server.Output().toStdString();
    TTolvaneFTP ftp;
    SetLogIn(ftp, server.port, u"u"_s, u"p"_s, 5000);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    QTemporaryDir local;
    const QString file = local.filePath(u"up.bin"_s);
    ftptest::WriteRandomFile(file, 100000, 3);
    EXPECT_TRUE(ftp.Put(file, u"up.bin"_s)) << ftp.LastErrorString();
    const QString expected = u"USER u, PASS p, SYST, TYPE I, PORT, STOR up.bin"_s;
    EXPECT_EQ(server.CommandsWhenComplete(expected), expected);
}

TEST(FtpClient, ADataConnectionFromAnotherAddressIsNotTaken)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"intruder"_s)) << server.Output().toStdString();
    TTolvaneFTP ftp;
    SetLogIn(ftp, server.port, u"u"_s, u"p"_s, 5000);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    QTemporaryDir local;
    ASSERT_TRUE(ftp.Get(local.filePath(u"f.bin"_s), u"f.bin"_s)) << ftp.LastErrorString();
    const QByteArray got = ftptest::ReadFile(local.filePath(u"f.bin"_s));
    EXPECT_EQ(got.size(), 102400);
    EXPECT_FALSE(got.contains("EVIL"));
    const QString expected = u"USER u, PASS p, SYST, TYPE I, PORT, RETR f.bin"_s;
    EXPECT_EQ(server.CommandsWhenComplete(expected), expected);
}

TEST(FtpClient, LineFeedRepliesMultiLineRepliesAndHostileListingNames)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"lf_only"_s)) << server.Output().toStdString();
    TTolvaneFTP ftp;
    SetLogIn(ftp, server.port, u"u"_s, u"p"_s, 5000);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    EXPECT_EQ(ftp.ServerType(), stUNIX);
    ASSERT_TRUE(ftp.List()) << ftp.LastErrorString();
    EXPECT_EQ(ftp.GetRawListing().size(), 7);
    EXPECT_EQ(ftp.GetFileList(), QStringList{u"ok.txt"_s});
    EXPECT_EQ(ftp.GetDirList(), QStringList{u"sub dir"_s});

    QTemporaryDir local;
    ASSERT_TRUE(ftp.Get(local.filePath(u"f.bin"_s), u"f.bin"_s)) << ftp.LastErrorString();
    QByteArray expected;
    for (int i = 0; i < 400; ++i)
        for (int b = 0; b < 256; ++b)
            expected.append(static_cast<char>(b));
    EXPECT_EQ(ftptest::ReadFile(local.filePath(u"f.bin"_s)), expected);

    // A second blocking call from an event during the wait is refused and leaves the first alone.
    bool nestedResult = true;
    tFtpError nestedError = errNone;
    QTimer::singleShot(0, [&] {
        nestedResult = ftp.List();
        nestedError = ftp.LastError();
    });
    EXPECT_TRUE(ftp.SendCommand(u"NOOP"_s));
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(nestedError, errAlreadyBusy);
    EXPECT_FALSE(ftp.SendCommand(u"SITE NOTHING"_s)) << "an unknown command is answered 500";
    EXPECT_EQ(ftp.LastError(), errNone);
    const QString commands =
        u"USER u, PASS p, SYST, PWD, TYPE A, PORT, LIST, TYPE I, PORT, RETR f.bin, NOOP, SITE NOTHING"_s;
    EXPECT_EQ(server.CommandsWhenComplete(commands), commands);
}

// Nothing of a log-in whose user name or password holds a line break is sent: the log-in fails
// with its own error and the session is closed; a refused name in a session sends nothing either.
TEST(FtpClient, ALineBreakInTheLogInOrANameSendsNothingOfIt)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"plain"_s)) << server.Output().toStdString();
    {
        TTolvaneFTP ftp;
        SetLogIn(ftp, server.port, u"u\r\nDELE keep.html"_s, u"p"_s, 5000);
        EXPECT_FALSE(ftp.Connect());
        EXPECT_EQ(ftp.LastError(), errUserName);
        EXPECT_FALSE(ftp.IsConnected());
        EXPECT_EQ(ftp.Engine()->RefusedName(), u"u\r\nDELE keep.html"_s);
    }
    {
        TTolvaneFTP ftp;
        SetLogIn(ftp, server.port, u"u"_s, u"p\nDELE keep.html"_s, 5000);
        EXPECT_FALSE(ftp.Connect());
        EXPECT_EQ(ftp.LastError(), errPassword);
        EXPECT_FALSE(ftp.IsConnected());
        EXPECT_EQ(ftp.Engine()->RefusedName(), QString()) << "a password is never shown";
    }
    TTolvaneFTP ftp;
    SetLogIn(ftp, server.port, u"u"_s, u"p"_s, 5000);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    EXPECT_FALSE(ftp.DeleteFile(u"a\r\nDELE keep.html"_s));
    EXPECT_FALSE(ftp.SendCommand(u"NOOP\r\nDELE keep.html"_s));
    EXPECT_EQ(ftp.Engine()->RefusedName(), u"NOOP\r\nDELE keep.html"_s);
    EXPECT_TRUE(ftp.SendCommand(u"NOOP"_s)) << ftp.LastErrorString();
    const QString expected = u"USER u, USER u, PASS p, SYST, NOOP"_s;
    EXPECT_EQ(server.CommandsWhenComplete(expected), expected);
}

// The representation type goes to the server only when it changes: consecutive uploads and
// downloads share one TYPE I, a listing switches to A and the next file back to I, and a raw
// command of the caller's own makes the type unknown again.
TEST(FtpClient, TheTypeIsSentOnlyWhenItChanges)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"plain"_s)) << server.Output().toStdString();
    QTemporaryDir local;
    const QString source = local.filePath(u"up.bin"_s);
    ftptest::WriteFile(source, QByteArray(3000, 'x'));
    TTolvaneFTP ftp;
    SetLogIn(ftp, server.port, u"u"_s, u"p"_s, 5000);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    EXPECT_TRUE(ftp.Put(source, u"a.bin"_s)) << ftp.LastErrorString();
    EXPECT_TRUE(ftp.Put(source, u"b.bin"_s)) << ftp.LastErrorString();
    EXPECT_TRUE(ftp.Get(local.filePath(u"f.bin"_s), u"f.bin"_s)) << ftp.LastErrorString();
    EXPECT_TRUE(ftp.List()) << ftp.LastErrorString();
    EXPECT_TRUE(ftp.List()) << ftp.LastErrorString();
    EXPECT_TRUE(ftp.Put(source, u"c.bin"_s)) << ftp.LastErrorString();
    EXPECT_TRUE(ftp.SendCommand(u"NOOP"_s));
    EXPECT_TRUE(ftp.Put(source, u"d.bin"_s)) << ftp.LastErrorString();
    const QString expected = u"USER u, PASS p, SYST, TYPE I, PORT, STOR a.bin, PORT, STOR b.bin, PORT, RETR f.bin, "
                             u"PWD, TYPE A, PORT, LIST, PWD, PORT, LIST, TYPE I, PORT, STOR c.bin, NOOP, "
                             u"TYPE I, PORT, STOR d.bin"_s;
    EXPECT_EQ(server.CommandsWhenComplete(expected), expected);
}

} // namespace

// A listing line of 10 MB is no entry: it is dropped whole, and the lines around it are read.
TEST(FtpClient, AHugeListingLineIsDroppedWhole)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"huge_listing_line"_s)) << server.Output().toStdString();
    TTolvaneFTP ftp;
    SetLogIn(ftp, server.port, u"u"_s, u"p"_s, 20000);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString();
    ASSERT_TRUE(ftp.List()) << ftp.LastErrorString();
    EXPECT_EQ(ftp.GetRawListing(), (QStringList{u"-rw-r--r-- 1 u g 10 Jan 1 2020 before.txt"_s,
                                                u"-rw-r--r-- 1 u g 10 Jan 1 2020 after.txt"_s}));
    EXPECT_EQ(ftp.GetFileList(), (QStringList{u"before.txt"_s, u"after.txt"_s}));
}
