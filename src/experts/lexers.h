#pragma once
// The line lexers of the language experts.
//
// Each language is lexed one line at a time (the line without its line break) from a small state
// value: the state at the start of the next line is what LexLine answers. Everything that can span
// lines lives in that value: inside a tag, inside an attribute value and its quote kind, inside a
// comment or a declaration, inside a <script>, <style>, <textarea> or <title> body together with the
// embedded language's own state, inside <% %> server script with that script's state, a CSS comment
// or string, a JavaScript block comment, continued string or template. So a line can always be lexed
// on its own, which is what makes colouring on demand and incremental re-scanning possible.
//
// The tokens of a line tile it exactly and none is empty; the line break after a line is one token
// of its own whose kind is LineBreakKind of the line's end state.
//
// HTML state layout (32 bits):
//   bits 0-3   mode (text, in tag, after attribute name, before value, "value, ' value, end tag,
//              comment, declaration, processing instruction, script body, style body, raw text)
//   bits 4-6   the special element of the open tag (script, style, textarea, title)
//   bit 7      that script is VBScript (language or type attribute)
//   bit 8      the attribute being read is language or type
//   bits 9-16  the embedded script or style sheet state
//   bit 17     inside <% %> (ASP)
//   bit 18     the server script language is JScript (<%@ Language=JScript %>)
//   bits 19-26 the server script's own state
// The CSS, JavaScript and VBScript experts use the embedded state layout on its own.

#include <QtGlobal>

#include <vector>

enum class TExpertLanguage : quint8 { HTML, ASP, CSS, JavaScript, VBScript };

struct TToken {
    qint32 Start = 0; // relative to the line start, or to the text start where a caller says so
    qint32 Length = 0;
    qint16 Kind = 0;
};
using TTokenList = std::vector<TToken>;

// A place in a line where a lex can pause and go on later: the tokens lexed on from there in its
// state are those that a lex of the whole line gives.
struct TLexPoint {
    qsizetype Offset = 0; // in the line
    quint32 State = 0;
};

namespace kv::lex {

// The state at the start of a text.
quint32 InitialState(TExpertLanguage language);
// Lexes one line (without its line break) from its start state; appends its tokens to out when out
// is not null and answers the state at the start of the next line.
quint32 LexLine(TExpertLanguage language, quint32 state, const char16_t *text, qsizetype length, TTokenList *out);
// The kind of the token that holds the line break after a line that ended in that state.
qint16 LineBreakKind(TExpertLanguage language, quint32 state);

// Whether the lines of a language can be lexed in pieces (all of them can). Markup pauses between the
// steps of its lexer (a tag, a run of text, a comment); a script or style body in a page, and a line of
// a script or a style sheet, pause between tokens at the first place past each multiple of 1,024
// characters of the line, so a lex pauses at the same places wherever it began. A comment, a textarea
// or title body and a stretch of server script are one step each.
bool LexesInPieces(TExpertLanguage language);
// Lexes a piece of a line from a pause point: text holds length characters of the line from
// from.Offset on, toLineEnd when they reach its end. Appends the tokens (starts in the line) to out
// when it is not null, notes pause points at least spacing apart in points when that is not null,
// and answers where it paused: the first pause point at or past stopAt, else the line end with the
// state at the start of the next line. A piece that ends before its line does pauses before
// anything the rest of the line could change; answering from itself means it needs a longer piece.
// When before is not null, it is set to the last pause point before stopAt (from when there is none).
TLexPoint LexPiece(TExpertLanguage language, TLexPoint from, const char16_t *text, qsizetype length, bool toLineEnd,
                   qsizetype stopAt, TTokenList *out, std::vector<TLexPoint> *points = nullptr, qsizetype spacing = 0,
                   TLexPoint *before = nullptr);

// Whether a line ended inside <% %> (ASP) or inside a script body (tests and tooltips).
bool InServerScript(quint32 htmlState);

// The number of characters of the line break at pos (CR LF 2, CR or LF 1, otherwise 0).
inline qsizetype BreakLength(const char16_t *text, qsizetype pos, qsizetype length)
{
    if (pos >= length)
        return 0;
    if (text[pos] == u'\r')
        return pos + 1 < length && text[pos + 1] == u'\n' ? 2 : 1;
    return text[pos] == u'\n' ? 1 : 0;
}

// Tokens of a whole text, line breaks included, with starts relative to the text (tests, fuzzing,
// the error generator). Answers the state at its end.
quint32 LexText(TExpertLanguage language, const char16_t *text, qsizetype length, TTokenList &out);

} // namespace kv::lex
