// The HTML lexer on arbitrary page bytes: decoding, tokens in normal and verbatim reading, TEXTAREA
// content and colour values. Every token must consume input, so a run always ends.
// Its seeds are the shared HTML pages: htmllex_fuzz -max_total_time=60 new-corpus tests/fuzz/corpus/html
// Links: korvex_preview

#include "preview/htmllexer.h"

#include <QByteArray>
#include <QColor>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void lexAll(const QByteArray &bytes, bool verbatim, bool textArea)
{
    THtmlLexer lx;
    lx.StartBuffer(bytes);
    lx.Verbatim = verbatim;
    // Each token reads at least one character, and decoding never makes more characters than bytes.
    const qsizetype limit = 2 * bytes.size() + 16;
    try {
        lx.NextChar();
        for (qsizetype n = 0;; ++n) {
            if (n > limit)
                std::abort();
            if (textArea)
                lx.NextTextAreaToken();
            else
                lx.NextToken();
            if (lx.Sy == EofSy)
                break;
            if (lx.LCToken.size() > THtmlLexer::MaxTokenText + 1)
                std::abort();
            QColor colour;
            for (const TAttribute &a : lx.Attributes)
                (void)ParseColor(a.Str, colour);
        }
    } catch (const EParseError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    lexAll(bytes, false, false);
    lexAll(bytes, true, false);
    lexAll(bytes, false, true);
    return 0;
}
