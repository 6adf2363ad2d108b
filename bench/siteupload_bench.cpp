// Uploading a WebSite of 200 files (62 pages in five folders, the images and sounds they link, and
// files no page links) to a local FTP server through the WebSite uploader (publishing each page
// into a copy, reading its tags, sending the linked files first, making each remote folder once),
// side by side with `lftp -e 'mirror -R'` sending the same 132 files (the pages as published and
// the linked files) in active mode to the same server. One run each: the aim is to be no slower
// than lftp. The server is vsftpd when it can run (root), else pyftpdlib.

#include "website/upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "benchnet.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPages = 62;
constexpr int kSent = 62 + 50 + 20;

void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

struct Env {
    QTemporaryDir root, local, conf;
    QProcess server;
    quint16 port = kvbench::FreePort();
    QString user, password, error;
    QString site, expected;

    Env()
    {
        site = local.filePath(u"site"_s);
        expected = local.filePath(u"expected"_s);
        QByteArray blob(8 * 1024, 'g');
        for (int i = 0; i < 80; ++i)
            writeText(site + u"/img/p%1.gif"_s.arg(i), blob + QByteArray::number(i));
        for (int i = 0; i < 20; ++i)
            writeText(site + u"/media/m%1.mid"_s.arg(i), blob + QByteArray::number(i));
        for (int i = 0; i < 38; ++i)
            writeText(site + u"/notes/n%1.txt"_s.arg(i), "note");
        for (int i = 0; i < kPages; ++i) {
            QByteArray page = "<html><body>\r\n<p>Page " + QByteArray::number(i) + "</p>\r\n";
            for (int k = 0; k < 40; ++k)
                page += "<p>Some text of the page, line " + QByteArray::number(k) + ".</p>\r\n";
            page += "<img src=\"../img/p" + QByteArray::number(i % 50) + ".gif\">\r\n";
            page += "<img src=\"../img/p" + QByteArray::number((i % 50 + 7) % 50) + ".gif\">\r\n";
            page += "<embed src=\"../media/m" + QByteArray::number(i % 20) + ".mid\">\r\n";
            page += "<a href=\"../notes/n" + QByteArray::number(i % 38) + ".txt\">note</a></body></html>\r\n";
            const QString name = u"d%1/page%2.htm"_s.arg(i % 5).arg(i);
            writeText(site + u'/' + name, page);
            writeText(expected + u'/' + name, QByteArray(page).replace("\r\n", ""));
            for (int img : {i % 50, (i % 50 + 7) % 50})
                writeText(expected + u"/img/p%1.gif"_s.arg(img), blob + QByteArray::number(img));
            writeText(expected + u"/media/m%1.mid"_s.arg(i % 20), blob + QByteArray::number(i % 20));
        }
        const kvbench::FtpServer started = kvbench::StartFtpServer(server, conf.path(), root.path(), port);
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
};

Env &env()
{
    static Env e;
    return e;
}

int filesBelow(const QString &folder)
{
    int n = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++n;
    return n;
}

void BM_WebSiteUpload(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    static int run = 0; // across repetitions too: every round uploads into a folder of its own
    for (auto _ : state) {
        TUploadSettings s;
        s.DocumentsFolder = env().site;
        s.Extensions = {u"htm"_s, u"html"_s};
        s.UploadTags = {{u"IMG"_s, u"SRC,True"_s}, {u"EMBED"_s, u"SRC,True"_s}, {u"A"_s, u"HREF,False"_s}};
        s.Publish = true;
        s.PublishSettings.PublishCR = true;
        s.Server.Server = u"127.0.0.1"_s;
        s.Server.User = env().user;
        s.Server.Password = env().password;
        s.Server.Port = env().port;
        s.Server.TimeOut = 60;
        const QString remote = u"ours%1"_s.arg(run++);
        s.Server.Directory = u"pub/"_s + remote;
        TWebSiteUploader up(s);
        const bool ok = up.UploadWebSite() && !up.Cancelled();
        state.PauseTiming();
        if (!ok || filesBelow(env().root.path() + u"/pub/"_s + remote) != kSent)
            state.SkipWithError("the site did not arrive whole");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSent);
}

void BM_LftpMirrorUpload(benchmark::State &state)
{
    if (!env().error.isEmpty())
        return state.SkipWithError(env().error.toStdString().c_str());
    kvbench::LftpMirrorRounds(state, env().user, env().password, env().port, env().expected, u"lftp"_s,
                              [&](const QString &remote) {
                                  if (filesBelow(env().root.path() + u"/pub/"_s + remote) != kSent)
                                      state.SkipWithError("the site did not arrive whole");
                              });
    state.SetItemsProcessed(state.iterations() * kSent);
}

BENCHMARK(BM_WebSiteUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LftpMirrorUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QCoreApplication>(argc, argv);
}
