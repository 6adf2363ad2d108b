// FTP get and put of a 200 MB file on loopback, side by side with curl on the same server (active
// mode for both). The server is vsftpd when it can run (root), else pyftpdlib; it is started here on a
// free port and stopped at the end. The aim is to stay within 10% of curl's throughput.

#include "net/tolvftp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kFileSize = 200LL * 1024 * 1024;

quint16 FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

bool PortOpen(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

struct Env {
    QTemporaryDir root, local, conf;
    QProcess server;
    quint16 port = FreePort();
    QString user, password, error;

    Env()
    {
        QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther);
        QDir(root.path()).mkdir(u"pub"_s);
        const QString pub = root.path() + u"/pub"_s;
        {
            QFile f(local.filePath(u"source.bin"_s));
            f.open(QIODevice::WriteOnly);
            QByteArray block(1 << 20, '\0');
            quint32 x = 5;
            for (qint64 done = 0; done < kFileSize; done += block.size()) {
                for (char &c : block)
                    c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
                f.write(block);
            }
        }
        QFile::copy(local.filePath(u"source.bin"_s), pub + u"/remote.bin"_s);
        if (::geteuid() == 0 && !QStandardPaths::findExecutable(u"vsftpd"_s).isEmpty()) {
            QProcess::execute(u"chown"_s, {u"-R"_s, u"ftp:ftp"_s, pub});
            QFile c(conf.filePath(u"vsftpd.conf"_s));
            c.open(QIODevice::WriteOnly);
            c.write("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + QByteArray::number(port) +
                    "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=" +
                    root.path().toUtf8() +
                    "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                    "allow_writeable_chroot=YES\npasv_enable=NO\nseccomp_sandbox=NO\nisolate=NO\n"
                    "isolate_network=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n");
            c.close();
            server.start(u"vsftpd"_s, {c.fileName()});
            user = u"anonymous"_s;
            password = u"bench@example.com"_s;
        } else {
            QFile s(conf.filePath(u"pyftpd.py"_s));
            s.open(QIODevice::WriteOnly);
            s.write("import sys\nfrom pyftpdlib.authorizers import DummyAuthorizer\n"
                    "from pyftpdlib.handlers import FTPHandler\nfrom pyftpdlib.servers import FTPServer\n"
                    "a = DummyAuthorizer()\na.add_user('user', 'secret', sys.argv[2], perm='elradfmwMT')\n"
                    "FTPHandler.authorizer = a\nFTPServer(('127.0.0.1', int(sys.argv[1])), FTPHandler).serve_forever()\n");
            s.close();
            server.start(u"/usr/bin/python3"_s, {s.fileName(), QString::number(port), root.path()});
            user = u"user"_s;
            password = u"secret"_s;
        }
        for (int i = 0; i < 200 && !PortOpen(port); ++i)
            QThread::msleep(25);
        if (!PortOpen(port))
            error = u"the FTP server did not start"_s;
    }
    ~Env()
    {
        server.terminate();
        server.waitForFinished(5000);
    }
    QString Url(const QString &name) const
    {
        return u"ftp://127.0.0.1:%1/pub/%2"_s.arg(port).arg(name);
    }
};

Env &env()
{
    static Env e;
    return e;
}

bool Connect(TTolvaneFTP &ftp)
{
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(env().port);
    ftp.SetUserName(env().user);
    ftp.SetUserPassword(env().password);
    return ftp.Connect() && ftp.ChangeDir(u"pub"_s);
}

void BM_OurGet(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    TTolvaneFTP ftp;
    if (!Connect(ftp))
        return state.SkipWithError("log-in failed");
    for (auto _ : state)
        if (!ftp.Get(env().local.filePath(u"got.bin"_s), u"remote.bin"_s))
            state.SkipWithError("get failed");
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_OurPut(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    TTolvaneFTP ftp;
    if (!Connect(ftp))
        return state.SkipWithError("log-in failed");
    for (auto _ : state)
        if (!ftp.Put(env().local.filePath(u"source.bin"_s), u"put.bin"_s))
            state.SkipWithError("put failed");
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void RunCurl(benchmark::State &state, const QStringList &args)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    if (QStandardPaths::findExecutable(u"curl"_s).isEmpty())
        return state.SkipWithError("curl is missing: install the Debian package curl");
    const QStringList common{u"-s"_s, u"-S"_s, u"-P"_s, u"-"_s, u"-u"_s, env().user + u':' + env().password};
    for (auto _ : state)
        if (QProcess::execute(u"curl"_s, common + args) != 0)
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_CurlGet(benchmark::State &state)
{
    RunCurl(state, {u"-o"_s, env().local.filePath(u"curl.bin"_s), env().Url(u"remote.bin"_s)});
}

void BM_CurlPut(benchmark::State &state)
{
    RunCurl(state, {u"-T"_s, env().local.filePath(u"source.bin"_s), env().Url(u"curlput.bin"_s)});
}

BENCHMARK(BM_OurGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OurPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
