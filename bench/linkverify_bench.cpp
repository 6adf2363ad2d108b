// Remote link verification of 1,000 HTTP links on a local server, beside `linkchecker` checking the
// same links, in one run. A tenth of the links are broken (404) and a tenth answer after one second;
// the rest answer at once. Our verifier is timed over the list as the WebSites panel hands it over,
// with a timer ticking every 5 ms beside it: the longest gap between two ticks is the longest time
// the window could not answer. The aims: at most half of linkchecker's time, and no gap above 50 ms.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_linkverify && build-bench/bench/bench_linkverify
//
// The server is python3's threading HTTP server; linkchecker is the Debian package of that name (its
// row is left out without it). linkchecker runs with its own defaults (ten threads) from a page that
// links to every address.
// Links: korvex_website korvex_net korvex_core korvex_platform

#include "website/linkverify.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kLinks = 1000;

// /ok/N answers 200, /gone/N 404, /slow/N 200 after a second (plain text, which linkchecker does not
// read for further links); /index.html links to all of them.
const char *const kServer = R"PY(
import sys, time, threading
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
links = int(sys.argv[1])
def kind(i): return "gone" if i % 10 == 3 else "slow" if i % 10 == 7 else "ok"
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def log_message(self, *a): pass
    def answer(self, body):
        p = self.path
        if p == "/index.html":
            page = "<html><body>" + "".join('<a href="/%s/%d">l</a>\n' % (kind(i), i) for i in range(links)) + "</body></html>"
            data = page.encode(); code = 200; ctype = "text/html"
        elif p.startswith("/gone/"):
            data = b"gone"; code = 404; ctype = "text/plain"
        else:
            if p.startswith("/slow/"): time.sleep(1)
            data = b"ok"; code = 200; ctype = "text/plain"
        self.send_response(code); self.send_header("Content-Type", ctype); self.send_header("Content-Length", str(len(data))); self.end_headers()
        if body: self.wfile.write(data)
    def do_GET(self): self.answer(True)
    def do_HEAD(self): self.answer(False)
ThreadingHTTPServer.daemon_threads = True
s = ThreadingHTTPServer(("127.0.0.1", 0), H)
port = s.server_address[1]
print("PORT %d" % port, flush=True)
s.serve_forever()
)PY";

QString kindOf(int i) { return i % 10 == 3 ? u"gone"_s : i % 10 == 7 ? u"slow"_s : u"ok"_s; }

struct Server {
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
    bool Start()
    {
        QFile script(dir.filePath(u"server.py"_s));
        script.open(QIODevice::WriteOnly);
        script.write(kServer);
        script.close();
        process.start(u"python3"_s, {script.fileName(), QString::number(kLinks)});
        if (!process.waitForReadyRead(10000))
            return false;
        const QByteArray line = process.readLine().trimmed();
        port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
        return port > 0;
    }
    ~Server()
    {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Server server;
    if (!server.Start()) {
        std::printf("the local HTTP server did not start (python3)\n");
        return 1;
    }
    const QString base = u"http://127.0.0.1:%1/"_s.arg(server.port);

    // Ours: the list as the check tree holds it.
    std::vector<std::unique_ptr<TLinkDocList>> entries;
    QList<TLinkDocList *> list;
    for (int i = 0; i < kLinks; ++i) {
        auto entry = std::make_unique<TLinkDocList>();
        const QString url = base + kindOf(i) + u'/' + QString::number(i);
        entry->Kind = 3;
        entry->Target = url;
        entry->Link = url;
        entry->AddDetails(u"/site/index.htm"_s, url, url, u"<a href=\""_s + url + u"\">"_s, 0);
        list << entry.get();
        entries.push_back(std::move(entry));
    }
    TLinkVerifier verifier;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick, clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
    ticker.start(5);
    sinceTick.start();
    clock.start();
    verifier.VerifyLinks(list);
    const double oursS = double(clock.elapsed()) / 1000;
    longestGap = qMax(longestGap, sinceTick.elapsed());
    ticker.stop();
    int broken = 0, wrong = 0;
    for (int i = 0; i < kLinks; ++i) {
        const int expected = kindOf(i) == u"gone"_s ? 3 : 2;
        broken += entries[size_t(i)]->Status == 3 ? 1 : 0;
        wrong += entries[size_t(i)]->Status != expected ? 1 : 0;
    }

    // linkchecker over the same links.
    double theirsS = -1;
    int theirBroken = -1;
    const QString linkchecker = QStandardPaths::findExecutable(u"linkchecker"_s);
    if (!linkchecker.isEmpty()) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(linkchecker, {u"--no-status"_s, u"--no-warnings"_s, u"-o"_s, u"csv"_s,
                              base + u"index.html"_s});
        p.waitForFinished(-1);
        theirsS = double(t.elapsed()) / 1000;
        theirBroken = int(p.readAllStandardOutput().count(";False;"));
    }

    std::printf("%d links (%d broken, %d answering after 1 s), %d in flight at once\n", kLinks, kLinks / 10,
                kLinks / 10, TLinkVerifier::kRequestsAhead);
    std::printf("%-12s %10s %8s %22s\n", "checker", "seconds", "broken", "longest event-loop gap");
    std::printf("%-12s %10.1f %8d %19lld ms   (%d with the wrong state)\n", "korvex", oursS, broken,
                static_cast<long long>(longestGap), wrong);
    if (theirsS >= 0)
        std::printf("%-12s %10.1f %8d %22s\n", "linkchecker", theirsS, theirBroken, "-");
    else
        std::printf("linkchecker is missing (Debian package linkchecker)\n");
    if (theirsS > 0)
        std::printf("ratio %.2f (aim at most 0.50); longest gap %lld ms (aim at most 50)\n", oursS / theirsS,
                    static_cast<long long>(longestGap));
    return 0;
}
