// A whole-document spelling check of a 5 MB page beside hunspell's own HTML mode in one run:
// `hunspell -l -H -d en_US page.html` (loading the dictionary, reading the page, listing the
// misspelled words) against our walk (loading the dictionary, lexing the page, checking the words
// of its text). The aim: no slower than hunspell.
//
// The page is made of paragraphs, links, comments and scripts whose words are drawn from the
// dictionary itself with a fixed seed (one word in twenty misspelled on purpose), so both sides
// meet a realistic spread of distinct words.

#include "spelling/spellengine.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Page {
    Page()
    {
        QFile dic(u"/usr/share/hunspell/en_US.dic"_s);
        QStringList words;
        if (dic.open(QIODevice::ReadOnly)) {
            dic.readLine(); // the count
            while (!dic.atEnd()) {
                const QString w = QString::fromUtf8(dic.readLine()).section(u'/', 0, 0).trimmed();
                if (!w.isEmpty())
                    words << w;
            }
        }
        if (words.isEmpty())
            words << u"word"_s;
        QRandomGenerator random(42);
        auto word = [&] {
            QString w = words[int(random.bounded(int(words.size())))];
            if (random.bounded(20) == 0 && w.size() > 3)
                std::swap(w[1], w[2]); // a typing slip
            return w;
        };
        text = u"<!DOCTYPE html>\n<html><head><title>Bench</title></head><body>\n"_s;
        while (text.size() < 5 * 1024 * 1024) {
            text += u"<p class=\"para\">"_s;
            for (int i = 0; i < 40; ++i)
                text += word() + (i % 9 == 8 ? u", "_s : u" "_s);
            text += u"<a href=\"page.html\">"_s + word() + u"</a>.</p>\n<!-- "_s + word() + u" -->\n"_s;
            if (random.bounded(10) == 0)
                text += u"<script>var x = \""_s + word() + u"\";</script>\n"_s;
        }
        text += u"</body></html>\n"_s;
        path = dir.path() + u"/page.html"_s;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(text.toUtf8());
    }
    QTemporaryDir dir;
    QString text;
    QString path;
};

Page &page()
{
    static Page p;
    return p;
}

void BM_KorvexSpellingWalk(benchmark::State &state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        // The page is read from its file and the engine opened, as the hunspell run does.
        QFile f(page().path);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        TSpellEngine engine;
        if (!engine.IsAvailable()) {
            state.SkipWithError("no en_US dictionary (hunspell-en-us)");
            return;
        }
        found = engine.MisspelledInHtml(text).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["misspelled"] = double(found);
    state.SetBytesProcessed(qint64(state.iterations()) * page().text.size() * 2);
}

void BM_HunspellListHtml(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(u"hunspell"_s).isEmpty()) {
        state.SkipWithError("hunspell is not installed (package hunspell)");
        return;
    }
    qsizetype found = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(u"hunspell"_s, {u"-l"_s, u"-H"_s, u"-d"_s, u"en_US"_s, page().path});
        p.waitForFinished(-1);
        found = p.readAllStandardOutput().count('\n');
    }
    state.counters["misspelled"] = double(found);
    state.SetBytesProcessed(qint64(state.iterations()) * page().text.size() * 2);
}

} // namespace

BENCHMARK(BM_KorvexSpellingWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HunspellListHtml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
