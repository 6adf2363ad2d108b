// Colouring a 10 MB page: the full scan of the language expert's tokenizer and the re-scan after a
// one-character edit in its middle, side by side with libxml2's HTML parser over the same bytes.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_colouring && build-bench/bench/bench_colouring

#include "components/textbuffer.h"
#include "experts/documentlexer.h"
#include "experts/languageexperts.h"
#include "experts/lexers.h"

#include <benchmark/benchmark.h>

#ifdef KV_HAVE_LIBXML2
#include <libxml/HTMLparser.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// A page of ordinary markup with scripts, styles, comments and entities, about 10 MB.
const QString &page()
{
    static const QString text = [] {
        const QString block = uR"(<div class="entry" id="e%1">
  <h2><a href="/articles/%1.html" title="Article %1">Article number %1</a></h2>
  <p>Some <b>bold</b> and <i>italic</i> text with &amp; entities &#169; and a <span style="color: #FF0000">span</span>.</p>
  <!-- a comment about entry %1 -->
  <table border="0" cellpadding="2"><tr><td align="left">cell</td><td bgcolor="#EEEEEE">%1</td></tr></table>
  <script type="text/javascript">
    var n%1 = "string </p> inside"; /* block
       comment */ if (n%1.length < 3) { document.write('<b>' + n%1 + '</b>'); }
  </script>
  <style>p.x%1 { margin: 0 auto; background: url(img/%1.png) no-repeat; }</style>
</div>
)"_s;
        QString t = u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>Big</title></head><body>\n"_s;
        t.reserve(10'600'000);
        for (int i = 0; t.size() < 10'000'000; ++i)
            t += block.arg(i);
        t += u"</body></html>\n"_s;
        return t;
    }();
    return text;
}

void BM_FullScanLineStates(benchmark::State &state)
{
    TTextBuffer buffer;
    buffer.SetTextSilently(page());
    for (auto _ : state) {
        TDocumentLexer lexer(TExpertLanguage::HTML);
        lexer.Attach(&buffer);
        lexer.EnsureAll();
        benchmark::DoNotOptimize(lexer.ValidLines());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * page().size() * 2);
}
BENCHMARK(BM_FullScanLineStates)->Unit(benchmark::kMillisecond);

void BM_FullScanAllTokens(benchmark::State &state)
{
    const QString &text = page();
    TTokenList tokens;
    for (auto _ : state) {
        tokens.clear();
        kv::lex::LexText(TExpertLanguage::HTML, reinterpret_cast<const char16_t *>(text.utf16()), text.size(), tokens);
        benchmark::DoNotOptimize(tokens.data());
    }
    state.counters["tokens"] = double(tokens.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_FullScanAllTokens)->Unit(benchmark::kMillisecond);

// One character typed in the middle and taken back: each edit re-scans from its line until the
// states agree again and colours the edited line, as a view would.
void BM_RescanAfterOneCharacterEdit(benchmark::State &state)
{
    TTextBuffer buffer;
    buffer.SetTextSilently(page());
    THTMLExpert expert;
    expert.SetTextBuffer(&buffer);
    expert.Refresh(true);
    const qsizetype middle = buffer.GetLineStart(buffer.GetLineCount() / 2) + 5;
    const qsizetype line = buffer.GetLineFromOffset(middle);
    for (auto _ : state) {
        buffer.InsertText(middle, u"x"_s);
        benchmark::DoNotOptimize(expert.LineStyles(line));
        buffer.ReplaceText(middle, 1, QString());
        benchmark::DoNotOptimize(expert.LineStyles(line));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    state.counters["per_edit_us"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RescanAfterOneCharacterEdit)->Unit(benchmark::kMicrosecond);

#ifdef KV_HAVE_LIBXML2
void BM_Libxml2HtmlReadMemory(benchmark::State &state)
{
    const QByteArray bytes = page().toUtf8();
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), "page.html", "UTF-8",
                                        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_Libxml2HtmlReadMemory)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
