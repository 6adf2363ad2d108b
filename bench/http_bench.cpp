// HTTP GET of a 100 MB file into a file on loopback, side by side with curl on the same lighttpd,
// which is started here on a free port and stopped at the end. The aim is to stay within 10% of
// curl's throughput.

#include "benchmain.h"
#include "net/httpprot.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include "benchnet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The file is written in whole 1 MiB blocks, so this must stay a multiple of 1 MiB, or the
// received size would not match it.
constexpr qint64 kFileSize = 100LL * 1024 * 1024;

// Shared set-up for both benchmarks. The constructor reports failure through error, and an empty
// error means the server answered on its port. Members are destroyed in reverse order, so the
// process object goes before the directories it serves from and logs to.
struct Env {
    QTemporaryDir root, local;
    QProcess server;
    quint16 port = kvbench::FreePort();
    QString error;

    Env()
    {
        const QString lighttpd = kvbench::TestServer(u"usr/sbin/lighttpd"_s);
        if (!QFileInfo(lighttpd).isExecutable()) {
            error = lighttpd + u" is missing: scripts/setup.sh --tests unpacks it"_s;
            return;
        }
        {
            QFile f(root.filePath(u"big.bin"_s));
            f.open(QIODevice::WriteOnly);
            QByteArray block(1 << 20, '\0');
            // A linear congruential generator that wraps modulo 2^32. The top byte is taken
            // because the low bits repeat with short periods. x carries over from block to block,
            // and its fixed start makes the same file each run.
            quint32 x = 9;
            for (qint64 done = 0; done < kFileSize; done += block.size()) {
                for (char &c : block)
                    c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
                f.write(block);
            }
        }
        QFile c(local.filePath(u"lighttpd.conf"_s));
        c.open(QIODevice::WriteOnly);
        c.write("server.modules-dir = \"" + kvbench::TestServer(u"usr/lib/lighttpd"_s).toUtf8() +
                "\"\nserver.document-root = \"" + root.path().toUtf8() + "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " +
                QByteArray::number(port) + "\nserver.errorlog = \"" + local.path().toUtf8() + "/error.log\"\n");
        // Closing flushes the configuration to disk before the server reads it.
        c.close();
        // With -D lighttpd stays in the foreground, so the child process is the server itself and
        // terminate() in the destructor reaches it.
        server.start(lighttpd, {u"-D"_s, u"-f"_s, c.fileName()});
        if (!kvbench::WaitForPort(port))
            error = u"lighttpd did not start"_s;
    }
    ~Env()
    {
        server.terminate();
        server.waitForFinished(5000);
    }
    QString Url() const { return u"http://127.0.0.1:%1/big.bin"_s.arg(port); }
};

// Built on the first call, which both benchmarks make before their timed loop, so writing the file
// and starting the server are not measured.
Env &env()
{
    static Env e;
    return e;
}

void BM_OurHttpGet(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    THttpCli cli;
    cli.URL = env().Url();
    for (auto _ : state) {
        QFile out(env().local.filePath(u"got.bin"_s));
        out.open(QIODevice::WriteOnly);
        cli.RcvdStream = &out;
        try {
            cli.Get();
        } catch (const EHttpException &) {
            state.SkipWithError("get failed");
        }
        // out dies at the end of this pass, so the client must not keep its address.
        cli.RcvdStream = nullptr;
        if (cli.RcvdCount() != kFileSize)
            state.SkipWithError("short document");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_CurlHttpGet(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    if (QStandardPaths::findExecutable(u"curl"_s).isEmpty())
        return state.SkipWithError("curl is missing: install the Debian package curl");
    // Each pass also pays for starting a curl process. A failed start or a crash gives a negative
    // result, so the test against 0 catches these too.
    for (auto _ : state)
        if (QProcess::execute(u"curl"_s, {u"-s"_s, u"-S"_s, u"-0"_s, u"-o"_s, env().local.filePath(u"curl.bin"_s), env().Url()}) != 0)
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Wall-clock time is needed because curl works in another process, whose CPU time would not be
// counted here.
BENCHMARK(BM_OurHttpGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlHttpGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QCoreApplication>(argc, argv);
}
