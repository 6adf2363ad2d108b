#pragma once
// The checks shared by the tokenizer fuzz targets: the tokens of any text tile it exactly with no
// empty token, and the incremental lexer over a buffer, after an edit, answers what a fresh scan
// answers.

#include "components/textbuffer.h"
#include "experts/documentlexer.h"
#include "experts/lexers.h"

#include <QString>

#include <cstdlib>

inline void CheckTokenizer(TExpertLanguage language, const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    // The first byte chooses where the edit goes; the rest is the text (UTF-8), the edit being its
    // last quarter inserted at that place.
    const QString all = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype cut = all.size() - all.size() / 4;
    const QString base = all.left(cut), insert = all.mid(cut);
    const auto lex = [&](const QString &text) {
        TTokenList tokens;
        kv::lex::LexText(language, reinterpret_cast<const char16_t *>(text.utf16()), text.size(), tokens);
        qsizetype pos = 0;
        for (const TToken &t : tokens) {
            if (t.Length <= 0 || t.Start != pos)
                std::abort();
            pos += t.Length;
        }
        if (pos != text.size())
            std::abort();
        return tokens;
    };
    lex(all);
    TTextBuffer buffer(32);
    buffer.SetTextSilently(base);
    TDocumentLexer lexer(language);
    lexer.SetEagerBudget(data[0] & 1 ? 1 : TDocumentLexer::DefaultEagerBudget);
    if (data[0] & 2)
        lexer.SetLongLine(16, 8, 24); // lines past 16 characters read in pieces of a few characters
    lexer.Attach(&buffer);
    lexer.LineState(buffer.GetLineCount() / 2);
    if (data[0] & 2) {
        // Pause points to the end of a line, and where the lex pauses before its middle.
        const qsizetype line = buffer.GetLineCount() / 2;
        lexer.LineTokens(line, buffer.GetLineLength(line), -1);
        lexer.StepBefore(line, buffer.GetLineLength(line) / 2);
    }
    const qsizetype at = base.isEmpty() ? 0 : qsizetype(data[0]) * base.size() / 256;
    buffer.InsertText(at, insert);
    const TTokenList expected = lex(buffer.Text());
    const TTokenList got = lexer.AllTokens();
    if (got.size() != expected.size())
        std::abort();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].Start != expected[i].Start || got[i].Length != expected[i].Length || got[i].Kind != expected[i].Kind)
            std::abort();
}
