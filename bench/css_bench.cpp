// The CSS rule engine and the tag splitter on large inputs. Times should grow linearly with the size
// (compare the 1 MB and 2 MB rows):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_css && build-bench/bench/bench_css
// Peers for a side-by-side look at the same sheet: csstidy, or python3 -m timeit with tinycss2.

#include "styles/cssrules.h"
#include "styles/cssstyle.h"
#include "styles/tagfunctions.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

// A style sheet of about `bytes` bytes: varied rules with shorthands, comments and @-rules.
QString makeSheet(qsizetype bytes)
{
    const QString rules[] = {
        u"body { margin: 0; padding: 0 10px; font: 14px/1.5 \"Helvetica Neue\", Arial, sans-serif; color: #333; }\n"_s,
        u"/* navigation */\nul.nav li a:hover, .menu > li { border: 1px solid #CCC; background: #fff url(img/Bg.png) no-repeat right top; }\n"_s,
        u"@media print { .noprint { display: none } }\n"_s,
        u"h1 { font-weight: bold; border-bottom: 2px dotted red; list-style: square inside; -webkit-box-shadow: 0 0 1px rgba(0,0,0,.5); }\n"_s,
        u"td.x { text-align: center; vertical-align: top; width: 50%; background: linear-gradient(#fff, #000); }\n"_s,
    };
    QString sheet;
    for (int i = 0; sheet.size() < bytes; ++i)
        sheet += rules[i % 5];
    return sheet;
}

QString makeHtml(qsizetype bytes)
{
    QString html;
    while (html.size() < bytes)
        html += u"<P ALIGN=\"left\">Some <B>bold</B> and <FONT COLOR=\"red\" SIZE=2>red</FONT> text.</P>\r\n"_s;
    return html;
}

void BM_SheetRoundTrip(benchmark::State &state)
{
    const QString sheet = makeSheet(state.range(0));
    for (auto _ : state) {
        qsizetype written = 0;
        for (const TCssSheetItem &item : SplitStyleSheet(sheet)) {
            if (!item.isRule)
                continue;
            QStringList rules{item.text};
            SplitGroupedSelectors(rules);
            for (const QString &rule : std::as_const(rules)) {
                TStyle style;
                style.ParseRule(NormaliseCssRule(rule));
                written += style.WriteRule().size();
            }
        }
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SheetRoundTrip)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

// One huge rule: the single-rule functions must not go quadratic either.
void BM_NormaliseOneHugeRule(benchmark::State &state)
{
    QString rule = u"p {"_s;
    while (rule.size() < state.range(0))
        rule += u" -x-prop: a b c; margin-left: 1px; color:Red;"_s;
    rule += u'}';
    for (auto _ : state) {
        const QString canonical = NormaliseCssRule(rule);
        TStyle style;
        style.ParseRule(canonical);
        benchmark::DoNotOptimize(style.WriteRule());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_NormaliseOneHugeRule)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

void BM_SplitIntoTagList(benchmark::State &state)
{
    const QString html = makeHtml(state.range(0));
    for (auto _ : state) {
        QStringList list;
        SplitIntoTagList(list, html);
        benchmark::DoNotOptimize(JoinTagList(list));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SplitIntoTagList)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
