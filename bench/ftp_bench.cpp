// FTP get and put of a 200 MB file on loopback, side by side with curl on the same server (active
// mode for both). The server is proftpd with KORVEX_BENCH_FTPD=proftpd, else vsftpd when it can run
// (root), else pyftpdlib; it is started here on a free port and stopped at the end. The aim is at
// least 0.95 of curl's throughput both ways.

#include "benchmain.h"
#include "net/tolvftp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include "benchnet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A whole number of the 1 MiB blocks that Env writes: 200 blocks, 209,715,200 bytes. A size
// between blocks would make the file larger than the byte count reported for each round.
constexpr qint64 kFileSize = 200LL * 1024 * 1024;

// The files and the server shared by the four benchmarks. A server that does not answer leaves its
// message in error, which each benchmark reads before its loop in order to skip.
struct Env {
    QTemporaryDir root, local, conf;
    QProcess server;
    quint16 port = kvbench::FreePort();
    QString user, password, error;

    Env()
    {
        {
            // The inner scope closes the file, and so flushes it, before it is copied below.
            QFile f(local.filePath(u"source.bin"_s));
            f.open(QIODevice::WriteOnly);
            QByteArray block(1 << 20, '\0');
            quint32 x = 5;
            for (qint64 done = 0; done < kFileSize; done += block.size()) {
                // The generator's state carries on from block to block, and its fixed start gives
                // the same file on every run. The top byte is taken because the low bits of such a
                // generator repeat after short periods.
                for (char &c : block)
                    c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
                f.write(block);
            }
        }
        const kvbench::FtpServer started = kvbench::StartFtpServer(server, conf.path(), root.path(), port);
        // Copied only after StartFtpServer, since nothing here makes the pub folder and
        // QFile::copy does not create folders.
        QFile::copy(local.filePath(u"source.bin"_s), root.path() + u"/pub/remote.bin"_s);
        if (started.vsftpd)
            QProcess::execute(u"chown"_s, {u"ftp:ftp"_s, root.path() + u"/pub/remote.bin"_s});
        user = started.user;
        password = started.password;
        if (!kvbench::WaitForPort(port))
            error = u"the FTP server did not start"_s;
        // The 400 MB just written must not still be flushing while the first benchmark runs.
        ::sync();
    }
    ~Env()
    {
        // This body runs before the members are destroyed, so the server is asked to stop while
        // its folders still exist.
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
    // Built at the first call, which is the error check ahead of a timed loop, so the set-up is
    // not measured.
    static Env e;
    return e;
}

// Stops at the first step that fails. On success the client stands in pub, so Get and Put can use
// bare file names.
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
    // The log-in is already done, so only the transfers are timed; each curl round also includes
    // process start and log-in.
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
    // "-P -" asks for active mode with the control connection's own local address; -S keeps error
    // messages that -s alone would hide.
    const QStringList common{u"-s"_s, u"-S"_s, u"-P"_s, u"-"_s, u"-u"_s, env().user + u':' + env().password};
    // execute waits for curl to end and returns a negative value if it cannot start or crashes, so
    // the test covers those cases too.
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

// Wall-clock time, because curl and the server work in other processes, whose CPU time this one's
// would not include.
BENCHMARK(BM_OurGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OurPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QCoreApplication>(argc, argv);
}
