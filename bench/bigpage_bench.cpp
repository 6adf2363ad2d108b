// A big page in the real main window, beside `iconv` decoding the same file, in one run:
//   - open: from the File command's open of the page until the editor has painted it, for pages of
//     1, 10, 50 and 200 MB, all ASCII and UTF-8 with characters past ASCII, each beside
//     `iconv -f UTF-8 -t UTF-16LE` decoding the same (cached) file to /dev/null; the aim for 200 MB
//     is at most 1.3 times iconv's time, for either kind of page;
//   - the longest idle step: the page is then left to be validated in the idle steps, and the
//     longest event the window handled meanwhile (the window answers nothing else while it runs) is
//     taken; the aim is 16 ms at most on every page size;
//   - a keystroke in the middle of the validated page until the window has painted what it changed
//     (median and worst of 50); the aim is 4 ms at most in the 200 MB page. "whole view" is the
//     median of 50 more with the whole view painted after each key (more than the window paints);
//     "scattered" is the slowest of 100 keys typed at as many places in words.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_bigpage && scripts/with-xserver.sh build-bench/bench/bench_bigpage
//
// Arguments: sizes in MB (default 1 10 50 200), and "ascii" or "utf8" for pages of that kind only
// (default both: all-ASCII pages, and UTF-8 pages with a word past ASCII in some lines). Without
// DISPLAY the offscreen platform is used.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "experts/languageexperts.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype MB = 1024 * 1024;

// Times every event handed to a receiver from the event loop itself (not those sent from inside
// another event's handling): the longest is the longest time the window answered nothing else.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    qint64 LongestNs = 0;
    QString LongestWhat;
    bool Measuring = false;
    QWidget *PaintTarget = nullptr;
    bool Painted = false;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && receiver == PaintTarget)
            Painted = true;
        if (!Measuring || m_depth > 0)
            return QApplication::notify(receiver, event);
        // Named before it is handled: the receiver may be gone after it (a deferred delete).
        const char *className = receiver->metaObject()->className();
        const int type = int(event->type());
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        --m_depth;
        if (ns > LongestNs) {
            LongestNs = ns;
            LongestWhat = QString::fromLatin1(className) + u" event "_s + QString::number(type);
        }
        return result;
    }

private:
    int m_depth = 0;
};

TimingApplication *app() { return static_cast<TimingApplication *>(QCoreApplication::instance()); }

// Lines of HTML of varied length, about bytes long (as the editor benchmark makes them); a UTF-8 page
// has a word past ASCII in about one piece of sixteen, as real pages have (names, signs, quotes).
void makePage(const QString &path, qsizetype bytes, bool utf8)
{
    std::mt19937 rng(7);
    const char *pieces[] = {"<p class=\"note\">", "Lorem ipsum ", "dolor sit amet, ", "<a href=\"page.htm\">", "link</a> ",
                            "consectetur ", "</p>", "<td align=\"left\">cell</td>", "\t"};
    const char *beyondAscii[] = {"caf\xC3\xA9 ", "M\xC3\xBCller ", "\xC2\xA9 2026 ", "\xE2\x80\x9Cquoted\xE2\x80\x9D "};
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray data;
    data.reserve(4 * MB);
    data += "<html>\r\n<body>\r\n";
    qsizetype written = 0;
    while (written + data.size() < bytes) {
        if (utf8 && rng() % 16 == 0)
            data += beyondAscii[rng() % std::size(beyondAscii)];
        else
            data += pieces[rng() % std::size(pieces)];
        if (rng() % 5 == 0)
            data += "\r\n";
        if (data.size() >= 4 * MB - 64) {
            f.write(data);
            written += data.size();
            data.clear();
        }
    }
    data += "\r\n</body>\r\n</html>\r\n";
    f.write(data);
}

double iconvMs(const QString &path)
{
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(u"iconv"_s, {u"-f"_s, u"UTF-8"_s, u"-t"_s, u"UTF-16LE"_s, path});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            return -1;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Result {
    double openMs = -1, longestStepMs = -1, keyMedianMs = -1, keyWorstMs = -1, wholeKeyMedianMs = -1, scatteredWorstMs = 0;
    QString longestWhat;
};

Result measure(const QString &page)
{
    Result r;
    QTemporaryDir home;
    qputenv("KORVEX_HOME", home.path().toUtf8());
    InitialiseApplication({});
    KorvexOptions->SetStartWithNewDoc(false);
    KorvexOptions->SetWelcomeMessageShown(true);
    KorvexOptions->SetShowKorvexCrashed(false);
    {
        auto window = std::make_unique<TfrmMain>();
        window->resize(1024, 768);
        window->show();
        settle(500);
        TGenericTextEditor *pane = window->DocWindow()->ActiveEditor();
        // The file is in the page cache, as it is for iconv.
        {
            QFile f(page);
            f.open(QIODevice::ReadOnly);
            while (!f.read(16 * MB).isEmpty()) {
            }
        }
        app()->PaintTarget = pane ? pane->viewport() : nullptr;
        app()->Painted = false;
        QElapsedTimer t;
        t.start();
        window->OpenDocumentFile(page);
        if (!app()->PaintTarget)
            app()->PaintTarget = window->DocWindow()->ActiveEditor()->viewport();
        while (!app()->Painted && t.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        r.openMs = double(t.nsecsElapsed()) / 1e6;

        // The idle steps, until the whole page is validated.
        TKVDocument *doc = window->MDI()->ActiveDocument();
        auto *expert = doc ? dynamic_cast<TLanguageExpert *>(doc->GetExpert()) : nullptr;
        app()->LongestNs = 0;
        app()->Measuring = true;
        QElapsedTimer idle;
        idle.start();
        while (expert && !expert->IncrementalValidation().Complete() && idle.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        settle(300);
        app()->Measuring = false;
        r.longestStepMs = double(app()->LongestNs) / 1e6;
        r.longestWhat = app()->LongestWhat;

        // Keystrokes in the middle, each until painted: as the program paints it (what the key
        // changed), and again with the whole view painted after each key.
        TGenericTextEditor *editor = window->DocWindow()->ActiveEditor();
        const qsizetype middle = doc ? doc->GetLength() / 2 : 0;
        editor->SetRange(middle, middle);
        editor->setFocus();
        editor->viewport()->repaint();
        app()->PaintTarget = editor->viewport();
        const auto type = [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
            QApplication::sendEvent(editor, &press);
        };
        // A key, until the window has painted what it changed; in milliseconds.
        const auto typeUntilPainted = [&] {
            app()->Painted = false;
            QElapsedTimer k;
            k.start();
            type();
            while (!app()->Painted && k.elapsed() < 5000)
                QApplication::processEvents();
            return double(k.nsecsElapsed()) / 1e6;
        };
        std::vector<double> keys, wholeKeys;
        for (int i = 0; i < 50; ++i) {
            keys.push_back(typeUntilPainted());
            QApplication::processEvents();
        }
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer k;
            k.start();
            type();
            editor->viewport()->repaint();
            wholeKeys.push_back(double(k.nsecsElapsed()) / 1e6);
            QApplication::processEvents();
        }
        // Keys at 100 scattered places in words, each until painted: the slowest (the fold pairs
        // move in bulk after 64 such edits).
        std::mt19937 rng(11);
        for (int i = 0; i < 100; ++i) {
            qsizetype at = 0;
            for (int tries = 0; tries < 1000; ++tries) {
                at = qsizetype(rng() % quint64(doc->GetLength()));
                const QString around = doc->GetTextRange(at - 1, 2);
                if (around.size() == 2 && around[0].isLower() && around[1].isLower())
                    break;
            }
            editor->SetRange(at, at);
            QApplication::processEvents();
            r.scatteredWorstMs = std::max(r.scatteredWorstMs, typeUntilPainted());
        }
        std::sort(keys.begin(), keys.end());
        std::sort(wholeKeys.begin(), wholeKeys.end());
        r.keyMedianMs = keys[keys.size() / 2];
        r.keyWorstMs = keys.back();
        r.wholeKeyMedianMs = wholeKeys[wholeKeys.size() / 2];
        for (int i = 0; i < window->MDI()->DocumentCount(); ++i)
            window->MDI()->Document(i)->Modified = false;
    }
    FinaliseApplication();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication application(argc, argv);
    QList<int> sizes;
    bool ascii = false, utf8 = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "ascii")
            ascii = true;
        else if (arg == "utf8")
            utf8 = true;
        else if (const int mb = arg.toInt(); mb > 0)
            sizes << mb;
    }
    if (sizes.isEmpty())
        sizes = {1, 10, 50, 200};
    if (!ascii && !utf8)
        ascii = utf8 = true;
    QTemporaryDir work;
    std::printf("%8s %6s %10s %10s %7s %14s %12s %12s %14s %12s   longest event\n", "page MB", "text", "open ms", "iconv ms",
                "ratio", "longest step", "key median", "key worst", "whole view", "scattered");
    for (const int mb : sizes) {
        for (const bool beyondAscii : {false, true}) {
            if (!(beyondAscii ? utf8 : ascii))
                continue;
            const QString page = work.filePath(u"big-%1.htm"_s.arg(mb));
            makePage(page, mb * MB, beyondAscii);
            const double iconv = iconvMs(page);
            const Result r = measure(page);
            std::printf("%8d %6s %10.0f %10.0f %7.2f %11.1f ms %9.2f ms %9.2f ms %11.2f ms %9.2f ms   %s\n", mb,
                        beyondAscii ? "UTF-8" : "ASCII", r.openMs, iconv, iconv > 0 ? r.openMs / iconv : 0.0, r.longestStepMs,
                        r.keyMedianMs, r.keyWorstMs, r.wholeKeyMedianMs, r.scatteredWorstMs, qPrintable(r.longestWhat));
            std::fflush(stdout);
            QFile::remove(page);
        }
    }
    std::printf("aims: open within 1.3 x iconv (200 MB), longest step 16 ms, keystroke 4 ms (200 MB)\n");
    return 0;
}
