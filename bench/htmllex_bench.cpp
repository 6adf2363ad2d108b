// The HTML engine on big pages: tokenising pages of 1, 5 and 25 MB (time should grow linearly with
// the size), and laying out one paragraph of 1 MB with the fixed container and with Qt's font engine.

#include "benchmain.h"
#include "preview/htmldocument.h"
#include "preview/htmllexer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

// The fixed seed gives the same page on each run, so timings can be compared. Pieces are drawn at
// random, so tags need not nest or close. The last piece may overshoot the size by less than its
// own length, which the 128 spare bytes cover without a reallocation.
QByteArray generatePage(qsizetype bytes)
{
    std::mt19937 rng(7);
    const char *pieces[] = {"<p align=center>", "Lorem ipsum ", "dolor sit amet, ", "caf\xC3\xA9 &amp; ",
                            "</p>\r\n", "<a href=\"page.htm\" target=_top>", "</a>", "<img src=a.gif width=\"50%\" border>",
                            "<!-- a comment -->", "<table border=1><tr><td bgcolor=#ff0000>", "&#8217;&rsquo;"};
    QByteArray data;
    data.reserve(bytes + 128);
    while (data.size() < bytes)
        data += pieces[rng() % std::size(pieces)];
    return data;
}

void BM_Tokenise(benchmark::State &state)
{
    // The argument counts MiB: 5 << 20 is 5,242,880 bytes. Generating and decoding stay outside
    // the timed loop, so only the lexer is measured.
    const QByteArray page = generatePage(state.range(0) << 20);
    const QString text = DecodeHtmlBytes(page);
    for (auto _ : state) {
        THtmlLexer lx;
        lx.StartText(text);
        lx.NextChar();
        qint64 tokens = 0;
        do {
            lx.NextToken();
            ++tokens;
        } while (lx.Sy != EofSy);
        benchmark::DoNotOptimize(tokens);
    }
    // The rate is in undecoded bytes of the page, not in the UTF-16 units the lexer walks through.
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_Tokenise)->Arg(1)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);

template <class Container>
void BM_LayoutLongParagraph(benchmark::State &state)
{
    // Declared before doc, which takes its address, so it is destroyed after doc.
    Container canvas;
    TSectionList doc(&canvas);
    auto section = std::make_unique<TSection>(&doc, 0, TSection::Left, nullptr, doc.DefaultFont());
    const QString words = u"lorem ipsum dolor sit amet "_s.repeated(40);
    while (section->Len < (1 << 20))
        section->AppendText(words);
    doc.AddSection(std::move(section));
    for (auto _ : state) {
        // Reset on each pass so that every Arrange call starts from the same values.
        int curs = 0, needed = 0;
        benchmark::DoNotOptimize(doc.Arrange(canvas, 0, curs, needed, 800));
    }
}
BENCHMARK(BM_LayoutLongParagraph<TFixedContainer>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutLongParagraph<TQtContainer>)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QGuiApplication>(argc, argv);
}
