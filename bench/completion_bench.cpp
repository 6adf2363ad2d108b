// Code completion while typing: starting a completion in a large page (the context is found from
// the text before the caret), filtering 2,000 candidates per key, and element and attribute
// look-ups. The aims: a start well under 5 ms, a filter well under 5 ms.

#include "components/textbuffer.h"
#include "syntax/codecomplete.h"
#include "syntax/elementsyntax.h"

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Both managers load the same default syntax file, once per process, and the benchmarks here
// borrow them by pointer or reference.
struct Env {
    Env()
    {
        elements.Load(kv::syntax::DefaultSyntaxFile());
        scripts.Load(kv::syntax::DefaultSyntaxFile());
    }
    TElementSyntaxManager elements;
    TScriptSyntaxManager scripts;
};

Env &env()
{
    static Env e;
    return e;
}

void BM_StartInLargePage(benchmark::State &state, QString tail)
{
    QString page = u"<html><body>\n"_s;
    // Whole paragraphs are added until the page holds at least 1,000,000 characters; the tail then
    // goes last, so its unfinished markup ends the text.
    while (page.size() < 1000000)
        page += u"<p class=\"x\">Some text &amp; <b>more</b>.</p>\n"_s;
    page += tail;
    TTextBuffer buffer;
    buffer.SetTextSilently(page);
    TCandidateList list;
    // The engine gets pointers to the buffer and the list, so both are declared before it and are
    // destroyed after it.
    TCodeCompleteEngine engine(&buffer, TCompletionLanguage::Html, &env().elements, &env().scripts);
    engine.SetCandidateList(&list);
    engine.SetOptions(1 | kv::completion::HexColours);
    for (auto _ : state) {
        // Both offsets are the page's length, which is just past the tail.
        engine.Start(page.size(), page.size(), 1);
        benchmark::DoNotOptimize(list.VisibleCount());
    }
}
BENCHMARK_CAPTURE(BM_StartInLargePage, attribute, u"<a hr"_s);
BENCHMARK_CAPTURE(BM_StartInLargePage, endtag, u"<div><span>x</"_s);
BENCHMARK_CAPTURE(BM_StartInLargePage, inlinecolour, u"<p style=\"color: "_s);
BENCHMARK_CAPTURE(BM_StartInLargePage, scriptmember, u"<script>document.body.style."_s);

void BM_Filter2000(benchmark::State &state)
{
    TCandidateList list;
    for (int i = 0; i < 2000; ++i)
        list.AddCandidate(u"candidate%1"_s.arg(i), u"A candidate."_s, TCandidateKind::Value);
    // Of the 2,000 names, all begin with the first three texts, 1,111 with candidate1, 111 with
    // candidate19 and 11 with candidate199.
    const QStringList typed = {u"c"_s, u"ca"_s, u"cand"_s, u"candidate1"_s, u"candidate19"_s, u"candidate199"_s};
    qsizetype i = 0;
    for (auto _ : state) {
        // After the sixth text the index wraps to the first, so the typed text shortens again from
        // candidate199 to c.
        list.Filter(typed[i++ % typed.size()]);
        benchmark::DoNotOptimize(list.VisibleCount());
    }
}
BENCHMARK(BM_Filter2000);

void BM_FindElementAndAttribute(benchmark::State &state)
{
    const QStringView names[] = {u"TABLE", u"td", u"Input", u"blockquote", u"unknown"};
    qsizetype i = 0;
    for (auto _ : state) {
        // The 5 must equal the number of names above. A null result skips the attribute look-up,
        // which needs an element to refer to.
        const TElementInfo *e = env().elements.FindElement(names[i++ % 5]);
        if (e)
            benchmark::DoNotOptimize(env().elements.FindAttribute(*e, u"onMouseOver"));
    }
}
BENCHMARK(BM_FindElementAndAttribute);

} // namespace

BENCHMARK_MAIN();
