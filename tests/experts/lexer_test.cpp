/*
 * Checks the lexers by comparing two ways of reading the same text. A single pass of LexText over
 * the whole text, through lexAll, is the reference; a TDocumentLexer attached to a TTextBuffer
 * must give the same tokens after edits, for single lines, for stretches of long lines and for
 * single offsets. What the reference itself must satisfy is checked by checkTokens, for tiling and
 * word shapes, and by a table of tricky places with their expected kinds. The random tests use
 * fixed seeds, so a failure comes back on the next run.
 */
#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "experts/documentlexer.h"
#include "experts/lexers.h"
#include "experts/tokenkinds.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;
using namespace kv::tokens;

namespace {

QString fixturePath(const QString &name) { return QStringLiteral(KORVEX_SOURCE_DIR "/tests/experts/fixtures/") + name; }

// Uses EXPECT because a function with a return value cannot use ASSERT. If the file is missing the
// failure is recorded and the text is empty, so a test that would pass on an empty text has to
// check for that itself.
QString readFixture(const QString &name)
{
    QFile f(fixturePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

// The ending is compared with case, and a name with none of the four endings counts as HTML.
TExpertLanguage languageOf(const QString &name)
{
    if (name.endsWith(u".asp"_s))
        return TExpertLanguage::ASP;
    if (name.endsWith(u".css"_s))
        return TExpertLanguage::CSS;
    if (name.endsWith(u".js"_s))
        return TExpertLanguage::JavaScript;
    if (name.endsWith(u".vbs"_s))
        return TExpertLanguage::VBScript;
    return TExpertLanguage::HTML;
}

// The reference for the other tests: one call over the whole text, with no buffer and no state
// kept from before. Starts and lengths count UTF-16 units, as QString does.
TTokenList lexAll(TExpertLanguage language, const QString &text)
{
    TTokenList tokens;
    kv::lex::LexText(language, reinterpret_cast<const char16_t *>(text.utf16()), text.size(), tokens);
    return tokens;
}

// The tokens tile the text exactly, none is empty, and the markup kinds hold only words whose case
// does not matter. Answers an empty string when all holds, else what went wrong.
QString checkTokens(const QString &text, const TTokenList &tokens)
{
    // The switch below picks an entry by its position, so the order here and the shape numbers
    // there must change together. In the colour pattern the back reference makes both quotes
    // equal: "#FFF" with two double quotes or with none passes, one of each kind does not. Static,
    // so the patterns are compiled once for all the texts.
    static const QRegularExpression markupShapes[] = {
        QRegularExpression(u"^<[A-Za-z][^\\s<>/\"'=]*$"_s),  // 5
        QRegularExpression(u"^</[A-Za-z][^\\s<>/\"'=]*$"_s), // 6
        QRegularExpression(u"^/?>$"_s),                      // 7
        QRegularExpression(u"^=$"_s),                        // 8
        QRegularExpression(u"^[^\\s/>=]+$"_s),               // 11
        QRegularExpression(u"^([\"']?)#[0-9A-Fa-f]{3,8}\\1$"_s), // 16
        QRegularExpression(u"^<![A-Za-z]+$"_s),              // 17
    };
    // The offset at which the next token has to start. Tokens of lengths 2, 5 and 2 must start at
    // 0, 2 and 7 and leave it at 9, the length of their text.
    qsizetype pos = 0;
    for (const TToken &t : tokens) {
        // Tested before the position, because an empty token in the right place would leave no gap
        // and slip through the next check.
        if (t.Length <= 0)
            return u"empty token at %1"_s.arg(t.Start);
        if (t.Start != pos)
            return u"gap or overlap at %1 (token starts at %2)"_s.arg(pos).arg(t.Start);
        pos += t.Length;
        const QString s = text.mid(t.Start, t.Length);
        // Kinds without a pattern, such as text and comments, keep -1 and are checked for their
        // position alone.
        int shape = -1;
        switch (t.Kind) {
        case tkTagOpen: shape = 0; break;
        case tkEndTagOpen: shape = 1; break;
        case tkTagClose: shape = 2; break;
        case tkEquals: shape = 3; break;
        case tkAttributeName: shape = 4; break;
        case tkColourValue: shape = 5; break;
        case tkDeclarationOpen: shape = 6; break;
        default: break;
        }
        if (shape >= 0 && !markupShapes[shape].match(s).hasMatch())
            return u"markup kind %1 on \"%2\" at %3"_s.arg(t.Kind).arg(s).arg(t.Start);
    }
    // Catches tokens that stop early, which the loop cannot see. An empty text with no tokens
    // passes.
    if (pos != text.size())
        return u"tokens end at %1 of %2"_s.arg(pos).arg(text.size());
    return QString();
}

struct Expected {
    const char16_t *Text;
    int Kind;
};

// The token holding the first occurrence of a piece of text, and its kind.
int kindAt(const QString &text, const TTokenList &tokens, const QString &piece, QString *tokenText = nullptr)
{
    // If the piece does not occur, at is -1; the check fails and, as no token holds that offset,
    // the answer is -1 and tokenText stays as it was. Only the first occurrence counts, so a piece
    // must be chosen long enough to be found in the right place.
    const qsizetype at = text.indexOf(piece);
    EXPECT_GE(at, 0) << piece;
    for (const TToken &t : tokens)
        if (at >= t.Start && at < t.Start + t.Length) {
            if (tokenText)
                *tokenText = text.mid(t.Start, t.Length);
            return t.Kind;
        }
    return -1;
}

TEST(Lexers, FixturesTileAndKeepTheMarkupKindsToMarkupWords)
{
    for (const QString &name : {u"nasty.html"_s, u"crlf.html"_s, u"page.asp"_s, u"style.css"_s, u"script.js"_s,
                               u"script.vbs"_s, u"validation.html"_s}) {
        const QString text = readFixture(name);
        ASSERT_FALSE(text.isEmpty()) << name;
        // Each fixture is also read as HTML and as ASP, whatever it really is: tokens have to tile
        // any input, even a script read as markup.
        for (TExpertLanguage language : {languageOf(name), TExpertLanguage::HTML, TExpertLanguage::ASP})
            EXPECT_EQ(checkTokens(text, lexAll(language, text)), QString()) << name << " as " << int(language);
    }
}

TEST(Lexers, TheKindsOfTheTrickyPlaces)
{
    struct Case {
        const char *Name;
        TExpertLanguage Language;
        QString Text;
        QString Piece; // the first character of the piece is looked up
        int Kind;
        QString Token; // the whole token, when it matters
    };
    const QString nasty = readFixture(u"nasty.html"_s);
    const QString asp = readFixture(u"page.asp"_s);
    // The piece finds the place by its first character, and the token is what the lexer made of
    // it. "End Sub" looks at its "E" and expects the token "End"; "</b> is" looks at a "<" that
    // must belong to the whole script string around it. Several rows come in pairs that differ in
    // one thing, such as "#FFfFFF", a colour, and "#1 hit", which is none.
    const Case cases[] = {
        {"tag name with its <", TExpertLanguage::HTML, u"<P CLASS=x>"_s, u"<P"_s, tkTagOpen, u"<P"_s},
        {"attribute name", TExpertLanguage::HTML, u"<P CLASS=x>"_s, u"CLASS"_s, tkAttributeName, u"CLASS"_s},
        {"unquoted value", TExpertLanguage::HTML, u"<P CLASS=x>"_s, u"x>"_s, tkAttributeValue, u"x"_s},
        {"tag close", TExpertLanguage::HTML, u"<P CLASS=x>"_s, u">"_s, tkTagClose, u">"_s},
        {"colour value", TExpertLanguage::HTML, u"<body bgcolor=\"#FFfFFF\">"_s, u"\"#"_s, tkColourValue, u"\"#FFfFFF\""_s},
        {"not a colour", TExpertLanguage::HTML, u"<a title=\"#1 hit\">"_s, u"\"#"_s, tkAttributeValue, u"\"#1 hit\""_s},
        {"entity", TExpertLanguage::HTML, u"a &amp; b"_s, u"&"_s, tkEntity, u"&amp;"_s},
        {"lone ampersand is text", TExpertLanguage::HTML, u"a & b"_s, u"&"_s, tkText, u"a & b"_s},
        {"doctype keyword", TExpertLanguage::HTML, nasty, u"<!DOCTYPE"_s, tkDeclarationOpen, u"<!DOCTYPE"_s},
        {"doctype body is no markup word", TExpertLanguage::HTML, nasty, u"\"-//W3C"_s, tkDeclaration, QString()},
        {"title content is raw text", TExpertLanguage::HTML, nasty, u"<b>page"_s, tkRawText, QString()},
        {"end tag inside a script string", TExpertLanguage::HTML, nasty, u"</b> is"_s, tkScriptString,
         u"\"</b> is not the end\""_s},
        {"regular expression", TExpertLanguage::HTML, nasty, u"/<\\/?"_s, tkScriptRegex, u"/<\\/?[a-z]+>/g"_s},
        {"end tag inside a script block comment", TExpertLanguage::HTML, nasty, u"</div>"_s, tkScriptComment, QString()},
        {"template over lines", TExpertLanguage::HTML, nasty, u"plate"_s, tkScriptTemplate, QString()},
        {"script end tag", TExpertLanguage::HTML, nasty, u"</script"_s, tkEndTagOpen, u"</script"_s},
        {"CSS selector", TExpertLanguage::HTML, nasty, u"p.intro"_s, tkCssSelector, u"p.intro"_s},
        {"CSS property", TExpertLanguage::HTML, nasty, u"background:"_s, tkCssProperty, u"background"_s},
        {"CSS colour", TExpertLanguage::HTML, nasty, u"#FF0000"_s, tkColourValue, u"#FF0000"_s},
        {"CSS url", TExpertLanguage::HTML, nasty, u"url("_s, tkCssUrl, u"url(img/x.png)"_s},
        {"CSS inside @media", TExpertLanguage::HTML, nasty, u"font-size"_s, tkCssProperty, u"font-size"_s},
        {"value over two lines", TExpertLanguage::HTML, nasty, u"line value"_s, tkAttributeValue, u"line value\""_s},
        {"unclosed comment runs on", TExpertLanguage::HTML, nasty, u"<p>still"_s, tkComment, QString()},
        {"server script in a value", TExpertLanguage::ASP, asp, u"<%= Request"_s, tkServerDelimiter, u"<%="_s},
        {"VBScript string in server script", TExpertLanguage::ASP, asp, u"\"url\""_s, tkScriptString, u"\"url\""_s},
        {"value goes on after server script", TExpertLanguage::ASP, asp, u"\" title"_s, tkAttributeValue, u"\""_s},
        {"percent inside a server string", TExpertLanguage::ASP, asp, u"\"%\""_s, tkScriptString, u"\"%\""_s},
        {"server comment ends at %>", TExpertLanguage::ASP, asp, u"' a comment"_s, tkScriptComment, u"' a comment "_s},
        {"VBScript client script", TExpertLanguage::ASP, asp, u"' comment"_s, tkScriptComment, u"' comment"_s},
        {"VBScript keyword", TExpertLanguage::ASP, asp, u"End Sub"_s, tkScriptKeyword, u"End"_s},
        {"Rem remark", TExpertLanguage::ASP, asp, u"Rem a"_s, tkScriptComment, u"Rem a remark"_s},
        {"JScript server script by directive", TExpertLanguage::ASP, u"<%@ Language=JScript %>\n<% /* a\n b */ x %>"_s,
         u" b */"_s, tkScriptComment, u" b */"_s},
        {"server script inside a comment", TExpertLanguage::ASP, u"<!-- a <%= b %> c -->"_s, u"b %"_s, tkScriptIdentifier, u"b"_s},
        {"comment goes on after it", TExpertLanguage::ASP, u"<!-- a <%= b %> c -->"_s, u" c"_s, tkComment, u" c -->"_s},
        {"<% is text in HTML", TExpertLanguage::HTML, u"a <% b %> c"_s, u"<%"_s, tkText, u"a <% b %> c"_s},
        {"CSS string continued", TExpertLanguage::CSS, readFixture(u"style.css"_s), u"on the next"_s, tkCssString, QString()},
        {"CSS comment over lines", TExpertLanguage::CSS, readFixture(u"style.css"_s), u"over lines"_s, tkCssComment, QString()},
        {"JS division is no regex", TExpertLanguage::JavaScript, readFixture(u"script.js"_s), u"/ b /"_s, tkScriptOperator, u"/"_s},
        {"JS string continued", TExpertLanguage::JavaScript, readFixture(u"script.js"_s), u"continued'"_s, tkScriptString, QString()},
        {"JS keyword", TExpertLanguage::JavaScript, readFixture(u"script.js"_s), u"typeof"_s, tkScriptKeyword, u"typeof"_s},
        {"VBS date literal", TExpertLanguage::VBScript, readFixture(u"script.vbs"_s), u"#1/1"_s, tkScriptNumber, u"#1/1/2000#"_s},
        {"VBS hex number", TExpertLanguage::VBScript, readFixture(u"script.vbs"_s), u"&HFF"_s, tkScriptNumber, u"&HFF"_s},
        {"VBS doubled quotes", TExpertLanguage::VBScript, readFixture(u"script.vbs"_s), u"\"a \"\""_s, tkScriptString,
         u"\"a \"\"quoted\"\" string\""_s},
    };
    for (const Case &c : cases) {
        const TTokenList tokens = lexAll(c.Language, c.Text);
        QString token;
        EXPECT_EQ(kindAt(c.Text, tokens, c.Piece, &token), c.Kind) << c.Name << ": token \"" << token << '"';
        // Rows with a null token check the kind alone, mostly where the token is long or ends far
        // from the piece.
        if (!c.Token.isNull()) {
            EXPECT_EQ(token, c.Token) << c.Name;
        }
    }
}

TEST(Lexers, LineBreaksAreTokensOfTheirOwnLength)
{
    const QString text = readFixture(u"crlf.html"_s);
    const TTokenList tokens = lexAll(TExpertLanguage::HTML, text);
    // Lengths of the tokens that begin with a line break character. CR LF must be one token of
    // length 2, while a CR or LF on its own has length 1.
    QList<int> breaks;
    for (const TToken &t : tokens)
        if (text[t.Start] == u'\r' || text[t.Start] == u'\n')
            breaks.append(t.Length);
    EXPECT_EQ(breaks, (QList<int>{2, 2, 1, 1, 2, 2})) << "CR LF, CR LF, lone CR, LF, CR LF inside a value, CR LF";
    // The piece starts with the CR, so this looks up the break token itself and not the text after
    // it.
    EXPECT_EQ(kindAt(text, tokens, u"\r\ny\""_s), tkAttributeValue) << "a break inside a value belongs to it";

    TTextBuffer buffer;
    buffer.SetTextSilently(text);
    TDocumentLexer lexer(TExpertLanguage::HTML);
    // The buffer divides the text into lines and the document lexer works line by line. If its
    // lines ended elsewhere than LexText breaks them, the tokens would differ from the list above.
    lexer.Attach(&buffer);
    const TTokenList incremental = lexer.AllTokens();
    ASSERT_EQ(incremental.size(), tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i)
        EXPECT_TRUE(incremental[i].Start == tokens[i].Start && incremental[i].Length == tokens[i].Length &&
                    incremental[i].Kind == tokens[i].Kind) << i;
}

QByteArray readDocFile(const QString &path)
{
    // gzip -dc writes the unpacked page to its output and leaves the packed file alone.
    if (path.endsWith(u".gz"_s))
        return kvtest::runProgram(u"gzip"_s, {u"-dc"_s, path});
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every page of the HTML corpus: the line lexer over the whole text, and the incremental lexer over
// a buffer, agree and tile the text.
TEST(Lexers, EveryPageOfTheHtmlCorpus)
{
    QStringList files;
    KVTEST_REQUIRE_PACKAGES(files, kvtest::htmlCorpusPackages(), (QStringList{u".htm"_s, u".html"_s, u".html.gz"_s}));
    qsizetype characters = 0;
    for (const QString &path : files) {
        const QByteArray bytes = readDocFile(path);
        const QString text = QString::fromUtf8(bytes);
        characters += text.size();
        const TTokenList tokens = lexAll(TExpertLanguage::HTML, text);
        ASSERT_EQ(checkTokens(text, tokens), QString()) << path;
        TTextBuffer buffer;
        buffer.SetTextSilently(text);
        TDocumentLexer lexer(TExpertLanguage::HTML);
        lexer.Attach(&buffer);
        const TTokenList incremental = lexer.AllTokens();
        ASSERT_EQ(incremental.size(), tokens.size()) << path;
        // Lengths are not compared: where tokens follow each other without gaps, equal starts give
        // equal lengths.
        for (size_t i = 0; i < tokens.size(); ++i)
            ASSERT_TRUE(incremental[i].Start == tokens[i].Start && incremental[i].Kind == tokens[i].Kind) << path << " token " << i;
        // The ASP pass tests the tiling alone. Its kinds may differ from the HTML ones, since "<%"
        // opens server script in one and is text in the other.
        ASSERT_EQ(checkTokens(text, lexAll(TExpertLanguage::ASP, text)), QString()) << path << " as ASP";
    }
    // The totals go into the test report, so that a run over a small or incomplete corpus can be
    // told from a full one.
    RecordProperty("files", int(files.size()));
    RecordProperty("characters", int(characters));
}

// 1,000 random edits with a fixed seed: after each one the incremental lexer answers what a fresh
// scan of the whole text answers, for every language.
TEST(Lexers, IncrementalRescanEqualsAFullScanAfterRandomEdits)
{
    // One text with markup, server script, style sheet and script, read in turn as each of the
    // five languages, so each lexer also meets text that is not its own.
    const QString seedText = readFixture(u"nasty.html"_s) + readFixture(u"page.asp"_s) + readFixture(u"style.css"_s) +
                             readFixture(u"script.js"_s) + readFixture(u"crlf.html"_s);
    // Mostly pieces that open or close a state reaching over lines: comments, strings, raw
    // elements, server script. CR and LF are also there singly, so an edit can join them to a CR
    // LF or split one. The directive and the script tag change the script language of what
    // follows.
    const QStringList pieces = {u"<!--"_s, u"-->"_s, u"<script>"_s, u"</script>"_s, u"<style>"_s, u"</style>"_s,
                                u"\""_s, u"'"_s, u"`"_s, u"\r\n"_s, u"\r"_s, u"\n"_s, u"<%"_s, u"%>"_s, u"/*"_s,
                                u"*/"_s, u"<p class="_s, u">"_s, u"word "_s, u"{"_s, u"}"_s, u"\\"_s, u"<title>"_s,
                                u"<script language=vbscript>"_s, u"<%@ language=jscript %>"_s, u"\n\n\n"_s};
    // Both budgets have to give the same tokens. With 2 most lines are still stale when the checks
    // ask for them, which tests the work on demand; the default tests the work done straight after
    // the edit.
    for (const qsizetype budget : {qsizetype(2), TDocumentLexer::DefaultEagerBudget})
    for (TExpertLanguage language : {TExpertLanguage::HTML, TExpertLanguage::ASP, TExpertLanguage::CSS,
                                     TExpertLanguage::JavaScript, TExpertLanguage::VBScript}) {
        SCOPED_TRACE(budget == 2 ? "mostly re-scanned on demand" : "re-scanned after each edit");
        // The seed depends on the language and not on the budget, so both budgets see the same
        // edits. The numbers are cut down with % because the sequence of mt19937 is fixed by the
        // standard, while that of the library's distributions is not.
        std::mt19937 random(20261212u + unsigned(language));
        TTextBuffer buffer(64); // tiny blocks: line breaks move between blocks too
        buffer.SetTextSilently(seedText);
        TDocumentLexer lexer(language);
        lexer.SetEagerBudget(budget);
        lexer.Attach(&buffer);
        // Brings every line up to date first, so that the edits meet kept states and not an unread
        // text.
        lexer.EnsureAll();
        for (int edit = 0; edit < 1000; ++edit) {
            const qsizetype length = buffer.GetLength();
            // The + 1 allows an edit at the very end and keeps the divisor from being 0 when the
            // text is empty.
            const qsizetype at = qsizetype(random() % quint32(length + 1));
            switch (random() % 3) {
            case 0:
                buffer.InsertText(at, pieces[random() % pieces.size()]);
                break;
            case 1:
                // Up to 23 characters are removed. Near the end the count may reach past the text,
                // so the buffer has to accept that.
                buffer.ReplaceText(at, qsizetype(random() % 24), QString());
                break;
            default: {
                // A count of 0 to 7 replaced in one step, so that a delimiter can vanish and
                // another appear in the same change.
                const qsizetype count = qsizetype(random() % 8);
                buffer.ReplaceText(at, count, pieces[random() % pieces.size()]);
                break;
            }
            }
            // True for edits 3, 10, 17 and so on, mostly between the full comparisons below, when
            // several edits may have left stale lines. At edit 24 both checks run, this one first.
            if (edit % 7 == 3) {
                // A line asked for on its own, before the rest is brought up to date.
                const qsizetype line = qsizetype(random() % quint32(buffer.GetLineCount()));
                const TTokenList &lineTokens = lexer.LineTokens(line);
                const QString text = buffer.Text();
                const TTokenList full = lexAll(language, text);
                const qsizetype start = buffer.GetLineStart(line);
                // Line breaks are tokens of their own, so a line always begins with a token. Line
                // tokens count from the line's start: with a line at 120, a token at 5 must match
                // the full list's token at 125. An empty last line has no tokens and the loop does
                // not run.
                auto f = std::find_if(full.begin(), full.end(), [&](const TToken &t) { return t.Start == start; });
                for (const TToken &t : lineTokens) {
                    ASSERT_NE(f, full.end()) << "edit " << edit << " line " << line;
                    ASSERT_TRUE(f->Start == start + t.Start && f->Length == t.Length && f->Kind == t.Kind)
                        << "language " << int(language) << " edit " << edit << " line " << line;
                    ++f;
                }
            }
            // Comparing everything at every fifth edit lets changes pile up in between, and
            // AllTokens has to catch up with all of them.
            if (edit % 5 == 4 || edit == 999) {
                const QString text = buffer.Text();
                const TTokenList full = lexAll(language, text);
                const TTokenList incremental = lexer.AllTokens();
                ASSERT_EQ(checkTokens(text, incremental), QString()) << "edit " << edit;
                // Compares the common part before the sizes: the first token that differs, with
                // its line, tells more than two unequal counts would.
                for (size_t i = 0; i < std::min(full.size(), incremental.size()); ++i)
                    ASSERT_TRUE(incremental[i].Start == full[i].Start && incremental[i].Length == full[i].Length &&
                                incremental[i].Kind == full[i].Kind)
                        << "language " << int(language) << " edit " << edit << " token " << i << " at line "
                        << buffer.GetLineFromOffset(full[i].Start) << " of " << buffer.GetLineCount();
                ASSERT_EQ(incremental.size(), full.size()) << "language " << int(language) << " edit " << edit;
                for (size_t i = 0; i < full.size(); ++i)
                    ASSERT_TRUE(incremental[i].Start == full[i].Start && incremental[i].Length == full[i].Length &&
                                incremental[i].Kind == full[i].Kind)
                        << "language " << int(language) << " edit " << edit << " token " << i;
            }
        }
    }
}

// Minified pages: lines far longer than the piece the lexer reads at a time, lexed from pause points
// and kept across edits. After random edits, any stretch of a line, any single token and the whole
// text read as a fresh lex of the whole text reads them.
TEST(Lexers, LongLinesReadInPiecesEqualAWholeLex)
{
    // CR LF is replaced first, or it would become two blanks. The text is then built again as
    // three lines: three copies, half a copy and two copies, with an LF and a CR LF between them.
    QString seedText = readFixture(u"nasty.html"_s) + readFixture(u"page.asp"_s) + readFixture(u"crlf.html"_s);
    seedText.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
    seedText = seedText.repeated(3) + u"\n"_s + seedText.left(seedText.size() / 2) + u"\r\n"_s + seedText.repeated(2);
    const QStringList pieces = {u"<!--"_s, u"-->"_s, u"<script>"_s, u"</script>"_s, u"<style>"_s, u"</style>"_s,
                                u"\""_s, u"'"_s, u"\r\n"_s, u"<%"_s, u"%>"_s, u"<%@ language=jscript %>"_s,
                                u"<p class="_s, u">"_s, u"word "_s, u"&amp;"_s, u"<!DOCTYPE"_s, u"<title>"_s,
                                u"</title>"_s, u"<script language=vbscript>"_s};
    // Script and style sheet lines, joined from the fixtures, long enough to be read in many steps.
    const auto oneLine = [](QString text) {
        text.replace(u"//"_s, u"/ /"_s).replace(u"<!--"_s, u"<!-"_s);
        return text.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
    };
    const QString js = oneLine(readFixture(u"script.js"_s)).repeated(60);
    const QString css = oneLine(readFixture(u"style.css"_s)).repeated(40);
    const QString scriptPage = u"<p>a</p><script>"_s + js + u"</script><style>"_s + css + u"</style><p>b</p>"_s;
    const QStringList scriptPieces = {u"/*"_s, u"*/"_s, u"//"_s, u"\""_s, u"'"_s, u"`"_s, u"/"_s, u"\\"_s,
                                      u"{"_s, u"}"_s, u"-->"_s, u"<!--"_s, u"\n"_s, u" return /x/ "_s, u"a = b"_s};
    const QStringList cssPieces = {u"/*"_s, u"*/"_s, u"\""_s, u"'"_s, u"{"_s, u"}"_s, u";"_s, u":"_s,
                                   u"@media x {"_s, u"url("_s, u")"_s, u"\n"_s, u"#abc "_s};
    // Runs of one token kind many cuts long: text (with astral characters), a data: URI, a comment.
    QString runs = u"<p>"_s;
    for (int i = 0; i < 3000; ++i)
        runs += i % 50 == 7 ? u"\U0001F600 "_s : u"word "_s;
    runs += u"<img src=\"data:image/png;base64,"_s + u"iVBORw0KGgo"_s.repeated(2000) + u"\"><!-- "_s + u"- -> -"_s.repeated(3000) +
            u" --><p>end"_s;
    const QStringList runPieces = pieces + QStringList{u"\U0001F600"_s, u"-"_s, u"<"_s, u"&"_s};
    struct Case {
        TExpertLanguage Language;
        QString Seed;
        QStringList Pieces;
        int Edits;
    };
    // The last four cases have longer lines and each edit is followed by a full lex, so they make
    // fewer edits than the first two.
    const Case cases[] = {
        {TExpertLanguage::HTML, seedText, pieces, 1000},
        {TExpertLanguage::ASP, seedText, pieces, 1000},
        {TExpertLanguage::HTML, scriptPage + u"\n"_s + scriptPage, scriptPieces + cssPieces + pieces, 400},
        {TExpertLanguage::JavaScript, js + u"\n"_s + js, scriptPieces, 400},
        {TExpertLanguage::CSS, css + u"\r\n"_s + css, cssPieces, 400},
        {TExpertLanguage::HTML, runs + u"\n"_s + runs, runPieces, 400},
    };
    for (const Case &c : cases) {
        const TExpertLanguage language = c.Language;
        // The position of the case in the array is added to the seed, so each case has its own
        // edits. This needs c to be a reference into the array; the address of a copy would give a
        // meaningless difference.
        std::mt19937 random(20261213u + unsigned(&c - cases));
        TTextBuffer buffer(64);
        buffer.SetTextSilently(c.Seed);
        TDocumentLexer lexer(language);
        lexer.SetLongLine(100, 40, 50); // pieces shorter than a step of the lexer may be
        lexer.Attach(&buffer);
        // Asks for no more than the end of the first line. To know the state there the lexer has
        // to pass over the whole line, and it must leave pause points on the way.
        lexer.LineTokens(0, buffer.GetLineLength(0) - 1, -1);
        EXPECT_GT(lexer.PausePoints(), 10) << "case " << (&c - cases);
        for (int edit = 0; edit < c.Edits; ++edit) {
            const qsizetype length = buffer.GetLength();
            const qsizetype at = qsizetype(random() % quint32(length + 1));
            if (random() % 2)
                buffer.InsertText(at, c.Pieces[random() % c.Pieces.size()]);
            else
                buffer.ReplaceText(at, qsizetype(random() % 24), QString());
            const QString text = buffer.Text();
            const TTokenList full = lexAll(language, text);
            // A stretch of a line.
            const qsizetype line = qsizetype(random() % quint32(buffer.GetLineCount()));
            const qsizetype start = buffer.GetLineStart(line);
            const qsizetype lineLength = buffer.GetLineLength(line);
            // May be equal to the line's length, which is where the break begins, so the break
            // alone can be asked for too.
            const qsizetype from = qsizetype(random() % quint32(lineLength + 1));
            // In one of eight cases the stretch is open, with -1 for the end of the line and its
            // break. Otherwise it is 0 to 299 long and may reach past the line.
            const qsizetype to = random() % 8 ? from + qsizetype(random() % 300) : -1;
            TTokenList wanted;
            for (const TToken &t : full) {
                const qsizetype rel = t.Start - start; // the line's own tokens: 0 .. its break
                // A token is wanted if it overlaps the stretch, even in part, and it is given
                // whole. An empty stretch counts as one character: with from and to both 10, a
                // token from 8 to 12 is wanted because 12 > 10 and 8 < 11. A start equal to the
                // line's length is the break, which still belongs to the line.
                if (rel >= 0 && rel <= lineLength && rel + t.Length > from && (to < 0 || rel < std::max(to, from + 1)))
                    wanted.push_back(TToken{qint32(rel), t.Length, t.Kind});
            }
            const std::span<const TToken> got = lexer.LineTokens(line, from, to);
            ASSERT_EQ(got.size(), wanted.size()) << "language " << int(language) << " edit " << edit << " line " << line
                                                 << " [" << from << ", " << to << ")";
            for (size_t i = 0; i < wanted.size(); ++i)
                ASSERT_TRUE(got[i].Start == wanted[i].Start && got[i].Length == wanted[i].Length && got[i].Kind == wanted[i].Kind)
                    << "language " << int(language) << " edit " << edit << " token " << i;
            // One token.
            if (length > 0) {
                const qsizetype offset = qsizetype(random() % quint32(buffer.GetLength()));
                TToken token;
                ASSERT_TRUE(lexer.TokenAt(offset, token));
                // Finds the first token that starts after the offset and steps back one. With
                // starts 0, 2 and 7, offset 4 finds 7 and steps back to 2, the token that holds
                // it, since the tokens leave no gaps.
                auto f = std::upper_bound(full.begin(), full.end(), qint32(offset),
                                          [](qint32 value, const TToken &t) { return value < t.Start; }) - 1;
                ASSERT_TRUE(token.Start == f->Start && token.Length == f->Length && token.Kind == f->Kind) << "edit " << edit;
            }
            if (edit % 50 == 49) {
                const TTokenList all = lexer.AllTokens();
                ASSERT_EQ(all.size(), full.size()) << "edit " << edit;
                for (size_t i = 0; i < full.size(); ++i)
                    ASSERT_TRUE(all[i].Start == full[i].Start && all[i].Length == full[i].Length && all[i].Kind == full[i].Kind)
                        << "edit " << edit << " token " << i;
            }
        }
        if (language == TExpertLanguage::JavaScript || language == TExpertLanguage::CSS)
            continue; // an open comment may well run to the end of a line by now
        // The edits may have split the first lines, so the longest line left is looked for.
        // Without a long line the check for pause points would say nothing.
        qsizetype longest = 0;
        for (qsizetype line = 1; line < buffer.GetLineCount(); ++line)
            if (buffer.GetLineLength(line) > buffer.GetLineLength(longest))
                longest = line;
        ASSERT_GT(buffer.GetLineLength(longest), 300);
        // As at the start, asking for the end of the line makes the lexer go through it, now with
        // whatever the edits have left of its points.
        lexer.LineTokens(longest, buffer.GetLineLength(longest) - 1, -1);
        EXPECT_GT(lexer.PausePoints(), 3) << "the line's end was read from a pause point; case " << (&c - cases)
                                          << ", a line of " << buffer.GetLineLength(longest);
    }
}

// A step of a long script line pauses where what came before still counts: "-->" after blanks that
// follow code is no comment, and a regular expression may close far past a step.
TEST(Lexers, AStepOfAScriptLineKnowsWhatCameBefore)
{
    // Both texts are far longer than one step: 5,000 blanks, and a regular expression of about
    // 3,000 characters. The lexer has to remember across its pauses that code stood before the
    // blanks, and that "return" allows a regular expression where a name would make the slash a
    // division.
    const QString blanks(5000, u' ');
    const QString farRegex = u"x = 1; return /"_s + u"a "_s.repeated(1500) + u"/g; y = 2"_s;
    // The script texts are also wrapped in a script element, where the same steps are taken inside
    // an HTML line. The last text is a VBScript date literal whose closing "#" lies 3,000
    // characters on.
    const struct {
        TExpertLanguage Language;
        QString Text;
    } cases[] = {
        {TExpertLanguage::JavaScript, u"a"_s + blanks + u"--> b"_s},
        {TExpertLanguage::JavaScript, farRegex},
        {TExpertLanguage::HTML, u"<script>a"_s + blanks + u"--> b</script><p>"_s},
        {TExpertLanguage::HTML, u"<script>"_s + farRegex + u"</script><p>"_s},
        {TExpertLanguage::VBScript, u"x = #"_s + u"1 "_s.repeated(1500) + u"# : y = 2"_s},
    };
    for (const auto &c : cases) {
        TTextBuffer buffer(64);
        buffer.SetTextSilently(c.Text);
        TDocumentLexer lexer(c.Language);
        lexer.SetLongLine(100, 40, 50);
        lexer.Attach(&buffer);
        const TTokenList full = lexAll(c.Language, c.Text);
        const TTokenList all = lexer.AllTokens();
        ASSERT_EQ(all.size(), full.size()) << c.Text.left(20).toStdString();
        for (size_t i = 0; i < full.size(); ++i)
            ASSERT_TRUE(all[i].Start == full[i].Start && all[i].Length == full[i].Length && all[i].Kind == full[i].Kind)
                << c.Text.left(20).toStdString() << " token " << i;
        // Makes sure that the line was really read in pieces. If it had been read in one go, the
        // comparison above would prove nothing about pausing.
        EXPECT_GT(lexer.PausePoints(), 0) << c.Text.left(20).toStdString();
    }
}

TEST(Lexers, AnEditThatChangesNoStateRescansOneLine)
{
    // All lines have the same form and end in the same state, so an edit inside the text of one
    // line cannot change how the next one begins.
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += u"<p class=\"c\">line %1</p>\n"_s.arg(i);
    TTextBuffer buffer;
    buffer.SetTextSilently(text);
    TDocumentLexer lexer(TExpertLanguage::HTML);
    lexer.Attach(&buffer);
    lexer.EnsureAll();
    QList<QPair<qsizetype, qsizetype>> changed;
    // Set after EnsureAll, so that the first reading of the text is not recorded and the list
    // holds the effects of the edits alone.
    lexer.OnLinesChanged = [&](qsizetype first, qsizetype last) { changed.append({first, last}); };
    // The tag takes the first 13 characters of the line, so offset 14 lies behind the "l" of
    // "line" and the insertion stays within plain text.
    buffer.InsertText(buffer.GetLineStart(2500) + 14, u"x"_s);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_LE(changed[0].first, 2500);
    EXPECT_GE(changed[0].second, 2500);
    EXPECT_LE(changed[0].second, 2502) << "the colouring of the lines below stays";
    EXPECT_EQ(lexer.ValidLines(), buffer.GetLineCount());

    changed.clear();
    // No "-->" follows anywhere in the text, so the comment takes in every line below and the
    // state of each of them changes.
    buffer.InsertText(buffer.GetLineStart(10), u"<!--"_s);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0].second, -1) << "an opened comment recolours everything below";
    EXPECT_LT(lexer.ValidLines(), buffer.GetLineCount()) << "the eager re-scan is bounded";
    // Both lines lie far below the part read after the edit. Asking for their states makes the
    // lexer go on to them, and both must now be inside the comment.
    EXPECT_EQ(lexer.LineState(4999), lexer.LineState(4998)) << "the rest follows on demand";
    TToken last;
    // The text ends with a line break, so length - 2 is the ">" of the last end tag, which has
    // become part of the comment.
    ASSERT_TRUE(lexer.TokenAt(buffer.GetLength() - 2, last));
    EXPECT_EQ(last.Kind, tkComment);
}

} // namespace

// A token of megabytes (text, a data: URI, a comment) is read from near the place asked for, not
// from its start: typing in it lexes a few thousand characters.
TEST(Lexers, ARunOfMegabytesIsReadFromNearThePlaceAskedFor)
{
    // 8 characters times 131,072 gives 1,048,576.
    const QString run = u"abcdefgh"_s.repeated(1 << 17); // 1 M characters
    // The same run as text after a tag, as an attribute value, as a comment and as a page without
    // markup. In each it is one kind of content with no natural place to stop.
    const QString pages[] = {u"<p>"_s + run + u"</p>"_s, u"<img src=\"data:image/png;base64,"_s + run + u"\">"_s,
                             u"<!-- "_s + run + u" -->"_s, run};
    for (const QString &page : pages) {
        SCOPED_TRACE(page.left(12).toStdString());
        TTextBuffer buffer;
        buffer.SetTextSilently(page);
        TDocumentLexer lexer(TExpertLanguage::HTML);
        lexer.Attach(&buffer);
        // Reading the end first makes the lexer pass over the run once and leave its points there;
        // the question about the middle then uses them.
        lexer.LineTokens(0, page.size() - 10, -1);
        const qsizetype middle = page.size() / 2;
        const TLexPoint step = lexer.StepBefore(0, middle);
        EXPECT_LE(step.Offset, middle);
        // The point has to be near the middle and not just before it. If points could lie only
        // between tokens, the nearest would be the start of the run, half a million characters
        // back, and each edit in the middle would read all of that again.
        EXPECT_GT(step.Offset, middle - 3 * TDocumentLexer::DefaultPointSpacing);
    }
}
