// Upload of a tree of 1,000 small files (1 to 20 KB in 10 folders) to a local FTP server, with our
// blocking client (one connection, active mode, a folder made and entered for each folder, one Put
// per file) side by side with `lftp -e 'mirror -R'` on the same server, also in active mode. The
// server is vsftpd when it can run (root), else pyftpdlib; it is started here on a free port and
// stopped at the end. One run each: the aim is to be no slower than lftp. BM_OurTreeUpload does the
// same through the program's tree walk (TFtpTransfers).

#include "net/tolvftp.h"
#include "net/transfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "benchnet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kFolders = 10;
constexpr int kFilesPerFolder = 100;

struct Env {
    QTemporaryDir root, local, conf;
    QProcess server;
    quint16 port = kvbench::FreePort();
    QString user, password, error;
    QString tree; // the local tree to upload
    qint64 treeBytes = 0;
    bool vsftpd = false;

    Env()
    {
        tree = local.filePath(u"site"_s);
        quint32 x = 11;
        for (int d = 0; d < kFolders; ++d) {
            const QString folder = tree + u"/folder%1"_s.arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                x = x * 1664525u + 1013904223u;
                const int size = 1024 + int(x % (19 * 1024));
                QByteArray data(size, '\0');
                for (char &c : data)
                    c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
                QFile out(folder + u"/page%1.htm"_s.arg(f));
                out.open(QIODevice::WriteOnly);
                out.write(data);
                treeBytes += size;
            }
        }
        const kvbench::FtpServer started = kvbench::StartFtpServer(server, conf.path(), root.path(), port);
        vsftpd = started.vsftpd;
        user = started.user;
        password = started.password;
        if (!kvbench::WaitForPort(port))
            error = u"the FTP server did not start"_s;
    }
    ~Env()
    {
        server.terminate();
        server.waitForFinished(5000);
    }
    QString Pub() const { return root.path() + u"/pub"_s; }
};

Env &env()
{
    static Env e;
    return e;
}

// Files and bytes below a server folder, to check that a run uploaded the whole tree.
qint64 BytesBelow(const QString &folder, int &files)
{
    qint64 bytes = 0;
    files = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
        bytes += it.fileInfo().size();
    }
    return bytes;
}

void CheckTree(benchmark::State &state, const QString &remote)
{
    int files = 0;
    const qint64 bytes = BytesBelow(env().Pub() + u'/' + remote, files);
    if (files != kFolders * kFilesPerFolder || bytes != env().treeBytes)
        state.SkipWithError("the tree did not arrive whole");
}

// Logs in to the benchmark's server and makes and enters a new folder below "pub".
bool EnterNewFolder(TTolvaneFTP &ftp, const QString &remote)
{
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(env().port);
    ftp.SetUserName(env().user);
    ftp.SetUserPassword(env().password);
    return ftp.Connect() && ftp.ChangeDir(u"pub"_s) && ftp.MakeDir(remote) && ftp.ChangeDir(remote);
}

// Ends one round: logs out, and checks the tree outside the timed part.
void FinishUpload(benchmark::State &state, TTolvaneFTP &ftp, bool ok, const QString &remote)
{
    ftp.Disconnect();
    if (!ok)
        return state.SkipWithError(("upload failed: " + ftp.LastErrorString()).toStdString().c_str());
    state.PauseTiming();
    CheckTree(state, remote);
    state.ResumeTiming();
}

void CountUploads(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
    state.SetBytesProcessed(state.iterations() * env().treeBytes);
}

void BM_OurMirrorUpload(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    static int run = 0; // across repetitions too: every round uploads into a folder of its own
    for (auto _ : state) {
        const QString remote = u"ours%1"_s.arg(run++);
        TTolvaneFTP ftp;
        bool ok = EnterNewFolder(ftp, remote);
        for (int d = 0; ok && d < kFolders; ++d) {
            const QString folder = u"folder%1"_s.arg(d);
            ok = ftp.MakeDir(folder) && ftp.ChangeDir(folder);
            for (int f = 0; ok && f < kFilesPerFolder; ++f) {
                const QString name = u"page%1.htm"_s.arg(f);
                ok = ftp.Put(env().tree + u'/' + folder + u'/' + name, name);
            }
            ok = ok && ftp.ChangeDir(u".."_s);
        }
        FinishUpload(state, ftp, ok, remote);
    }
    CountUploads(state);
}

// The same upload through the tree walk the program uses (a listing of each folder first, names
// checked, progress reported).
void BM_OurTreeUpload(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    static int run = 0; // across repetitions too: every round uploads into a folder of its own
    for (auto _ : state) {
        const QString remote = u"tree%1"_s.arg(run++);
        TTolvaneFTP ftp;
        bool ok = EnterNewFolder(ftp, remote);
        TFtpTransfers transfers(ftp);
        qint64 progress = 0;
        transfers.OnProgress = [&](TFtpTransfers::TTransferDirection, const QString &, qint64 bytes) { progress += bytes; };
        ok = ok && transfers.UploadDirTree(env().tree) == TFtpTransfers::faNone && transfers.Failures().isEmpty();
        FinishUpload(state, ftp, ok, remote);
    }
    CountUploads(state);
}

void BM_LftpMirrorUpload(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    kvbench::LftpMirrorRounds(state, env().user, env().password, env().port, env().tree, u"lftp"_s,
                              [&](const QString &remote) { CheckTree(state, remote); });
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
    state.SetBytesProcessed(state.iterations() * env().treeBytes);
}

BENCHMARK(BM_OurMirrorUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OurTreeUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LftpMirrorUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QCoreApplication>(argc, argv);
}
