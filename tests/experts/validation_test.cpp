/*
 * Runs markup through the HTML validator and compares the findings with lists written by hand,
 * with tidy and with a second validation of the same text. The direct path lexes the text into
 * tokens and hands them to ValidateMarkup. The report path goes through generate(), whose lines
 * reportFindings() parses back into a set. The remaining tests put a buffer under a language
 * expert, edit it or ask for parts of it, and look at how far the incremental validation had to
 * walk. Those that measure a walk read LastWalked() straight after Validation(), since a further
 * call replaces the number.
 */
#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "experts/htmlerrorgenerator.h"
#include "experts/htmlvalidator.h"
#include "experts/languageexperts.h"
#include "experts/tokenkinds.h"
#include "fakesyntax.h"
#ifdef KV_EXPERTS_HAVE_SYNTAX_FILE
#include "syntax/elementsyntax.h"
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <random>

#include <gtest/gtest.h>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// An HTML expert with the test's element syntax, over a buffer that holds the text.
struct HtmlExpertOn {
    // The text is in the buffer and the syntax is set before the buffer is attached, so the expert
    // has its whole configuration when it first sees the text.
    explicit HtmlExpertOn(const QString &text)
    {
        buffer.SetTextSilently(text);
        expert.GetLanguageInterface()->SetElementSyntaxManager(&syntax);
        expert.SetTextBuffer(&buffer);
    }
    // The expert is given pointers to the two members above it. Members are destroyed in reverse
    // order, so declaring it last makes it go first, while the syntax and the buffer still exist.
    TFakeElementSyntax syntax;
    TTextBuffer buffer;
    THTMLExpert expert;
};

QString fixture(const QString &name)
{
    // The path is compiled in, so the tests can run from any working directory. A file that does
    // not open fails the test but still returns an empty string, because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    QFile f(QStringLiteral(KORVEX_SOURCE_DIR "/tests/experts/fixtures/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

// "<line> <class>" of every finding in a report of the error generator.
QSet<QString> reportFindings(const QString &report, const QSet<QString> &classes)
{
    static const QRegularExpression line(u"^line (\\d+) \\((\\d+),(\\d+)\\) ([a-z-]+): HTML Element (.+)$"_s);
    // A set drops order and repeats: two unknown elements on one line count as one entry. Columns
    // are left out too, so reports can agree without pointing at the same character.
    QSet<QString> found;
    for (const QString &l : report.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
        const auto m = line.match(l);
        EXPECT_TRUE(m.hasMatch()) << "report line in its format: " << l;
        // The report prints the line number twice, before and inside the brackets, and the two
        // must agree.
        EXPECT_EQ(m.captured(1), m.captured(2));
        if (classes.contains(m.captured(4)))
            found.insert(m.captured(1) + u' ' + m.captured(4));
    }
    return found;
}

// Mode is a sum of bits, 2 for accessibility and 1 for markup, so the default asks for both.
// Without a manager the fake syntax is used.
QString generate(const QString &text, int mode = 2 | 1, int limit = 255, IElementSyntaxManager *manager = nullptr)
{
    TFakeElementSyntax fake;
    // A reference lets one variable stand for the caller's manager or the local fake, which lives
    // until the function returns and so outlasts the generator.
    IElementSyntaxManager &syntax = manager ? *manager : fake;
    TTextBuffer input, output;
    input.SetTextSilently(text);
    THTMLErrorGenerator generator;
    generator.SetElementSyntaxManager(&syntax);
    generator.SetScriptSyntaxManager(nullptr);
    generator.SetMode(mode);
    generator.SetLimit(limit);
    generator.SetInputBuffer(&input);
    generator.SetOutputBuffer(&output);
    // Run() comes after the whole configuration. On a generator that has been given nothing it
    // throws EExpertError, as a later test checks.
    generator.Run();
    return output.Text();
}

// These are the classes that tidy's messages are translated into below. Other classes, such as
// missing-attribute, are filtered out of our report before the comparison.
const QSet<QString> AgreedClasses = {u"unknown-element"_s, u"unknown-attribute"_s, u"missing-end-tag"_s};

TEST(Validation, AgreesWithTidyOnTheFixture)
{
    // The table file holds one "<line> <class>" entry per line, in the form reportFindings()
    // builds. Blank lines are skipped, as are lines with # in the first column; an indented #
    // would be read as an entry.
    QSet<QString> table;
    for (const QString &l : fixture(u"validation-agreement.txt"_s).split(u'\n'))
        if (!l.trimmed().isEmpty() && !l.startsWith(u'#'))
            table.insert(l.trimmed());
    // An empty table would equal an empty report, and the comparison would then prove nothing.
    ASSERT_FALSE(table.isEmpty());
    const QString page = fixture(u"validation.html"_s);
    EXPECT_EQ(reportFindings(generate(page), AgreedClasses), table) << "our findings";

    // Our findings are compared with the table before this point, so that half does not depend on
    // tidy being installed.
    KVTEST_REQUIRE_PROGRAM(u"tidy"_s, "tidy");
    int exitCode = 0;
    // The file path is passed as $0 of the shell command, in quotes, so spaces in it do no harm.
    // Tidy writes its messages to standard error, hence the redirection. The exit code is not
    // checked, since tidy returns a nonzero one for mere warnings.
    const QString tidyOut = QString::fromUtf8(kvtest::runProgram(
        u"sh"_s, {u"-c"_s, u"tidy -e -q \"$0\" 2>&1"_s, QStringLiteral(KORVEX_SOURCE_DIR "/tests/experts/fixtures/validation.html")}, &exitCode));
    static const QRegularExpression tidyLine(u"^line (\\d+) column \\d+ - (?:Warning|Error): (.*)$"_s);
    QSet<QString> fromTidy;
    for (const QString &l : tidyOut.split(u'\n')) {
        const auto m = tidyLine.match(l);
        if (!m.hasMatch())
            continue;
        const QString message = m.captured(2);
        // Stays empty for messages that fit none of the three classes, and those are then dropped
        // instead of counted as a disagreement.
        QString cls;
        if (message.contains(u"is not recognized"_s))
            cls = u"unknown-element"_s;
        else if (message.contains(u"proprietary attribute"_s) || message.contains(u"unknown attribute"_s))
            cls = u"unknown-attribute"_s;
        else if (message.startsWith(u"missing </"_s))
            cls = u"missing-end-tag"_s;
        if (!cls.isEmpty())
            fromTidy.insert(m.captured(1) + u' ' + cls);
    }
    EXPECT_EQ(fromTidy, table) << "tidy's findings:\n" << tidyOut;
}

#ifdef KV_EXPERTS_HAVE_SYNTAX_FILE
// The same agreement with the program's own syntax data.
TEST(Validation, TheProgramsSyntaxDataGivesTheAgreedFindings)
{
    QSet<QString> table;
    for (const QString &l : fixture(u"validation-agreement.txt"_s).split(u'\n'))
        if (!l.trimmed().isEmpty() && !l.startsWith(u'#'))
            table.insert(l.trimmed());
    TElementSyntaxManager syntax;
    syntax.Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
    // The table was agreed under HTML 4 rules, so the loaded data is narrowed to them before the
    // page is validated.
    syntax.SetFilter(u"HTML4"_s);
    EXPECT_EQ(reportFindings(generate(fixture(u"validation.html"_s), 3, 255, &syntax), AgreedClasses), table);
}
#endif

TEST(Validation, TheClassesOfFindings)
{
    struct Case {
        const char *Name;
        QString Text;
        QStringList Expected; // "class offset"
    };
    // Offsets count from zero and point at the name, not at the bracket. In "<zz>a</zz>" the start
    // tag's name is at 1 and the end tag's at 7, past "</". For an attribute the offset is that of
    // its name, so zap in "<p zap=1>" is at 3.
    const Case cases[] = {
        {"clean", u"<p>a <b>b</b></p>"_s, {}},
        {"unknown element, start and end", u"<zz>a</zz>"_s, {u"unknown-element 1"_s, u"unknown-element 7"_s}},
        {"unknown attribute", u"<p zap=1>x"_s, {u"unknown-attribute 3"_s}},
        {"bad enumerated value", u"<p align=middle>x"_s, {u"bad-value 3"_s}},
        {"good enumerated value, any case", u"<p ALIGN=\"Center\">x"_s, {}},
        {"boolean with its own name", u"<input type=checkbox checked=checked>"_s, {}},
        {"value made by server script is not judged", u"<p align=\"<%= a %>\">x"_s, {}},
        {"missing end tag at the start tag", u"<div><b>x</div>"_s, {u"missing-end-tag 6"_s}},
        {"optional end tags", u"<ul><li>a<li>b</ul><p>x<p>y<div>z</div>"_s, {}},
        {"end tag with nothing open", u"<p>x</p></b>"_s, {u"unexpected-end-tag 10"_s}},
        {"self-closed element", u"<div/>x"_s, {}},
        {"required attribute missing", u"<img src=a.gif>"_s, {u"missing-attribute 1"_s}},
        {"forbidden end tag elements", u"<br><img src=x alt=y><hr>"_s, {}},
        {"script content is not markup", u"<script>if (a<b) x = \"<zz>\";</script>"_s, {}},
    };
    TFakeElementSyntax syntax;
    for (const Case &c : cases) {
        TTokenList tokens;
        // The cases are lexed as ASP because one of them holds a <%= %> block, which has to arrive
        // as server script. The size is in UTF-16 units, as QString counts it.
        kv::lex::LexText(TExpertLanguage::ASP, reinterpret_cast<const char16_t *>(c.Text.utf16()), c.Text.size(), tokens);
        QStringList got;
        for (const TFinding &f : ValidateMarkup(c.Text, tokens, syntax).Findings)
            got.append(FindingClassName(f.Class) + u' ' + QString::number(f.Offset));
        // Lists are compared, not sets, so the order and the number of findings matter as well.
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

#ifdef KV_EXPERTS_HAVE_SYNTAX_FILE
// Inline SVG and MathML as the current standard writes them: their own element and attribute names
// (camel case, namespaced) are taken inside <svg> and <math>, HTML rules come back inside
// foreignObject and after the island, and an element left open inside it is still a finding.
TEST(Validation, InlineSvgAndMathMLAreTakenAsBrowsersTakeThem)
{
    struct Case {
        const char *Name;
        QString Text;
        QStringList Expected; // "class text-at-offset"
    };
    // Findings come in the order of their place in the text, not of their discovery. When <p>
    // breaks out of "<div><svg><g>", svg is listed before g although g is the inner element. After
    // <b> has closed the math island, the later </math> finds nothing open and becomes a finding
    // of its own.
    const Case cases[] = {
        {"svg drawing",
         u"<p><svg viewBox=\"0 0 10 10\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><defs><linearGradient id=g "
         "gradientUnits=userSpaceOnUse><stop offset=0 stop-color=red /></linearGradient></defs>"
         "<circle cx=5 cy=5 r=4 fill=\"url(#g)\"/><use xlink:href=\"#c\"></use><text x=1 y=9>Hi</text></svg></p>"_s,
         {}},
        {"mathml formula",
         u"<math display=block><mrow><msup><mi>x</mi><mn>2</mn></msup><mo>+</mo><mfrac><mi mathvariant=bold>a</mi>"
         "<mi>b</mi></mfrac></mrow></math>"_s,
         {}},
        {"html inside foreignObject is html again",
         u"<svg><foreignObject width=10 height=10><div zap=1>x</div><zz></zz></foreignObject></svg>"_s,
         {u"unknown-attribute zap"_s, u"unknown-element zz"_s, u"unknown-element zz"_s}},
        {"after the island html rules hold", u"<svg><g></g></svg><zz></zz><b zap=1>x</b>"_s,
         {u"unknown-element zz"_s, u"unknown-element zz"_s, u"unknown-attribute zap"_s}},
        {"an element left open in the island", u"<div><svg><g><rect/></svg></div>"_s, {u"missing-end-tag g"_s}},
        {"a stray end tag in the island", u"<svg></path></svg>"_s, {u"unexpected-end-tag path"_s}},
        // An HTML element that breaks out of foreign content closes the island where it stands.
        {"a paragraph breaks out of svg", u"<div><svg><g><p zap=1>x</p></div>"_s,
         {u"missing-end-tag svg"_s, u"missing-end-tag g"_s, u"unknown-attribute zap"_s}},
        {"bold breaks out of math", u"<math><mi>x</mi><b>y</b></math>"_s,
         {u"missing-end-tag math"_s, u"unexpected-end-tag math"_s}},
        {"font breaks out only with color, face or size", u"<svg><font>x</font><font color=red zap=1>y</font>"_s,
         {u"missing-end-tag svg"_s, u"unknown-attribute zap"_s}},
        {"nothing breaks out of foreignObject", u"<svg><foreignObject><p>x</p><table></table></foreignObject></svg>"_s, {}},
        {"an svg element named like no html one stays", u"<svg><textPath>x</textPath><title>t</title></svg>"_s, {}},
    };
    TElementSyntaxManager syntax;
    // No filter is set here, unlike in the HTML4 test above: these cases need the SVG and MathML
    // names to be accepted.
    syntax.Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
    for (const Case &c : cases) {
        TTokenList tokens;
        kv::lex::LexText(TExpertLanguage::HTML, reinterpret_cast<const char16_t *>(c.Text.utf16()), c.Text.size(), tokens);
        QStringList got;
        // Cutting the text out by offset and length checks both at once: a finding one character
        // too long would show a bracket or a space after the name.
        for (const TFinding &f : ValidateMarkup(c.Text, tokens, syntax).Findings)
            got.append(FindingClassName(f.Class) + u' ' + c.Text.mid(f.Offset, f.Length));
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}
#endif

TEST(Validation, TheReportHasModesALimitAndTheCheckerFormat)
{
    const QString page = u"<p>\r\n  <img src=a.gif><zz>\n<img src=b.gif>"_s;
    const QString all = generate(page, 3, 255);
    EXPECT_EQ(all, u"line 2 (2,3) missing-attribute: HTML Element <img> lacks the attribute \"alt\"\r\n"
                   u"line 2 (2,18) unknown-element: HTML Element <zz> is not a known element\r\n"
                   u"line 3 (3,1) missing-attribute: HTML Element <img> lacks the attribute \"alt\"\r\n"_s);
    // Of the three findings, the two missing alt attributes belong to accessibility and the
    // unknown <zz> to markup, so the two modes together make up the full report.
    EXPECT_EQ(generate(page, 2, 255).count(u"\r\n"_s), 2) << "accessibility only";
    EXPECT_EQ(generate(page, 1, 255).count(u"\r\n"_s), 1) << "markup only";
    EXPECT_EQ(generate(page, 3, 1).count(u"\r\n"_s), 1) << "the limit";
    // Without findings the report is empty; no heading or summary is written.
    EXPECT_EQ(generate(u"<p>fine</p>"_s), QString());

    THTMLErrorGenerator unconfigured;
    EXPECT_THROW(unconfigured.Run(), EExpertError);
}

// Validation that follows the edits equals a fresh validation of the whole text, marker for marker,
// on real pages (from packages the set-up script installs or unpacks) and our own fixtures, after random edits
// that open and close elements, comments and scripts. Small segments make the walk resume and stop
// at many places.
TEST(Validation, IncrementalValidationEqualsAFreshOneAfterRandomEdits)
{
    // The path is also the label in failure messages, and its length goes into the random seed. If
    // text is filled in, no file is opened.
    struct Page {
        QString path;
        TExpertLanguage language;
        bool minified = false; // its line breaks made spaces, read by the lexer in small pieces
        QString text;          // made here, instead of a file's
    };
    QList<Page> pages;
    // Pages that are not installed are left out, so coverage varies with the machine; the fixtures
    // and the generated pages below are used in any case.
    for (const QString &path : {u"/usr/share/doc/dos2unix/dos2unix.htm"_s, kvtest::testServer(u"usr/share/lighttpd/index.html"_s),
                                u"/usr/share/doc/libjs-bootstrap4/examples/navbars/index.html"_s,
                                u"/usr/share/doc/libjs-bootstrap4/examples/checkout/index.html"_s})
        if (QFile::exists(path))
            pages.append({path, TExpertLanguage::HTML, false, {}});
    pages.append({QStringLiteral(KORVEX_SOURCE_DIR "/tests/experts/fixtures/validation.html"), TExpertLanguage::HTML, false, {}});
    pages.append({QStringLiteral(KORVEX_SOURCE_DIR "/tests/experts/fixtures/page.asp"), TExpertLanguage::ASP, false, {}});
    pages.append({QStringLiteral(KORVEX_SOURCE_DIR "/tests/experts/fixtures/validation.html"), TExpertLanguage::HTML, true, {}});
    // Elements opened on every line and never closed, nested thousands deep, with stray end tags
    // and an SVG island among them.
    QString nested;
    for (int line = 0; line < 1500; ++line)
        nested += line % 97 == 50 ? u"<svg><g>\n"_s : line % 7 == 3 ? u"<font color=red>x</span>\n"_s : u"<div><b>line\n"_s;
    pages.append({u"nested"_s, TExpertLanguage::HTML, false, nested});
    // Tags whose ">" is missing: the page is one tag of many lines' attributes.
    QString unterminated = u"<p>x\n"_s;
    for (int line = 0; line < 600; ++line)
        unterminated += line % 5 == 2 ? u"<img class=\"c\" alt=x zap=%1\n"_s.arg(line) : u"<div class=\"c\" title=\"line %1\"\n"_s.arg(line);
    pages.append({u"unterminated"_s, TExpertLanguage::HTML, false, unterminated});
#ifdef KV_EXPERTS_HAVE_SYNTAX_FILE
    // The followed and the fresh validation share this one manager, so a difference between them
    // cannot come from the syntax data.
    TElementSyntaxManager syntax;
    syntax.Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
#else
    TFakeElementSyntax syntax;
#endif
    // Several pieces are halves: a lone quote, "<!--" or "<script>" can change the meaning of all
    // the text after it, and a later edit may undo that. These are the edits where stopping the
    // walk too early would show.
    const QStringList pieces = {u"<div>"_s, u"</div>"_s, u"<p>"_s, u"</p>"_s, u"<blink2>"_s, u"</table>"_s,
                                u"<table><tr><td>"_s, u"<!--"_s, u"-->"_s, u"<script>"_s, u"</script>"_s,
                                u"\n"_s, u"\r\n"_s, u"\""_s, u"'"_s, u"<img src=x alt"_s, u" align=middle"_s,
                                u" zap=1"_s, u">"_s, u"<a href='#'>"_s, u"</a>"_s, u"text "_s, u"<%= x %>"_s,
                                u"</ul>"_s, u"<li>"_s, u"\n\n\n"_s, u"<svg><g>"_s, u"</svg>"_s, u"<math>"_s,
                                u"<font color=red>"_s};
    for (const Page &page : pages) {
        SCOPED_TRACE(page.path.toStdString() + (page.minified ? " minified" : ""));
        QString content = page.text;
        if (content.isEmpty()) {
            QFile f(page.path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            content = QString::fromUtf8(f.readAll());
        }
        TTextBuffer buffer(256);
        // Each break becomes one space, so the text keeps its length while turning into a single
        // line. Edits may bring line breaks back.
        if (page.minified)
            content.replace(u'\r', u' ').replace(u'\n', u' ');
        buffer.SetTextSilently(content);
        TLanguageExpert expert(page.language);
        expert.GetLanguageInterface()->SetElementSyntaxManager(&syntax);
        expert.IncrementalValidation().SetSegmentSize(6, 300);
        expert.SetTextBuffer(&buffer);
        if (page.minified)
            expert.Lexer().SetLongLine(200, 64, 300);
        expert.Refresh(true);
        // The seed is fixed, so a failure can be repeated. The two passes over validation.html
        // have the same path and therefore start from the same seed.
        std::mt19937 random(20261212u + unsigned(page.path.size()));
        for (int edit = 0; edit < 1000; ++edit) {
            // The added one makes the end of the text a possible place and keeps the divisor above
            // zero when the buffer is empty.
            const qsizetype at = qsizetype(random() % quint32(buffer.GetLength() + 1));
            switch (random() % 3) {
            case 0:
                buffer.InsertText(at, pieces[random() % pieces.size()]);
                break;
            case 1:
                // Removes up to 39 characters. Near the end of the buffer that may ask for more
                // than is left, and a length of zero changes nothing.
                buffer.ReplaceText(at, qsizetype(random() % 40), QString());
                break;
            default:
                buffer.BeginEdit(); // two replacements in one step
                buffer.ReplaceText(at, qsizetype(random() % 8), pieces[random() % pieces.size()]);
                // This place is drawn from the length after the first replacement, so it may fall
                // before or behind it, and one step then holds two separate changes.
                buffer.InsertText(qsizetype(random() % quint32(buffer.GetLength() + 1)), pieces[random() % pieces.size()]);
                buffer.EndEdit();
                break;
            }
            if (edit % 5 == 1) {
                // A walk that stops early, as a paint or an idle step makes it, and goes on later.
                expert.IncrementalValidation().Update(expert.Lexer(), syntax, qsizetype(random() % quint32(buffer.GetLength() + 1)),
                                                      qsizetype(random() % 3));
            }
            // Compares after edits 0, 3, 6 and so on to 999. The edits in between pile up, so one
            // validation has to catch up with several changes at once.
            if (edit % 3 != 0 && edit != 999)
                continue;
            const QString text = buffer.Text();
            TTokenList tokens;
            kv::lex::LexText(page.language, reinterpret_cast<const char16_t *>(text.utf16()), text.size(), tokens);
            const TValidation fresh = ValidateMarkup(text, tokens, syntax);
            const TValidation &followed = expert.Validation();
            // The sizes are asserted first because the loop reads both lists with the same index.
            ASSERT_EQ(followed.Findings.size(), fresh.Findings.size()) << "edit " << edit;
            for (qsizetype i = 0; i < fresh.Findings.size(); ++i) {
                const TFinding &a = followed.Findings[i], &b = fresh.Findings[i];
                ASSERT_TRUE(a.Offset == b.Offset && a.Length == b.Length && a.Class == b.Class && a.Message == b.Message)
                    << "edit " << edit << " finding " << i << ": " << a.Message << " at " << a.Offset << " / "
                    << b.Message << " at " << b.Offset;
            }
            ASSERT_EQ(followed.ValidNames, fresh.ValidNames) << "edit " << edit;
            // What the markers of a stretch of text read.
            const qsizetype from = qsizetype(random() % quint32(text.size() + 1));
            // The stretch takes in from but not to. It may be empty, or reach past the end of the
            // text.
            const qsizetype to = from + qsizetype(random() % 2000);
            QList<QPair<qsizetype, qsizetype>> wanted;
            for (const auto &n : fresh.ValidNames)
                if (n.first >= from && n.first < to)
                    wanted.append(n);
            ASSERT_EQ(expert.IncrementalValidation().NamesIn(expert.Lexer(), from, to), wanted) << "edit " << edit;
            qsizetype firstIn = 0, countIn = 0;
            for (const TFinding &f : fresh.Findings) {
                // Findings are sorted by offset, so those inside the stretch follow one another.
                // With offsets 5, 20, 30 and 90 and a stretch from 10 to 50, firstIn is 1 and
                // countIn is 2, and the answer must match findings 1 and 2.
                firstIn += f.Offset < from;
                countIn += f.Offset >= from && f.Offset < to;
            }
            const QList<TFinding> in = expert.IncrementalValidation().FindingsIn(from, to);
            ASSERT_EQ(in.size(), countIn) << "edit " << edit;
            for (qsizetype i = 0; i < in.size(); ++i)
                ASSERT_TRUE(in[i].Offset == fresh.Findings[firstIn + i].Offset && in[i].Class == fresh.Findings[firstIn + i].Class)
                    << "edit " << edit;
        }
    }
}

// The pages are large so that a walk over the whole text could not pass for a local one. The limit
// of two leaves room for a neighbouring segment.
TEST(Validation, TypingInTextWalksOneSegment)
{
    for (const QString &lineEnd : {u"\n"_s, QString()}) { // a page of lines, and a minified one
        SCOPED_TRACE(lineEnd.isEmpty() ? "one line" : "lines");
        QString text = u"<html><body>"_s + lineEnd;
        for (int i = 0; i < 20000; ++i)
            text += u"<div class=\"c\"><p>line %1 <blink2>x</blink2></div>"_s.arg(i) + lineEnd;
        text += u"</body></html>\n"_s;
        HtmlExpertOn page(text);
        TTextBuffer &buffer = page.buffer;
        THTMLExpert &expert = page.expert;
        // The first validation covers the whole page and gives the number of findings to compare
        // with after the edits.
        expert.Refresh(true);
        const qsizetype findings = expert.Validation().Findings.size();
        const qsizetype at = text.indexOf(u"line 10000"_s);
        buffer.InsertText(at, u"x"_s);
        // The edit alone gives no number to read; this call brings the validation up to date, and
        // LastWalked() then tells how many segments that took.
        expert.Validation();
        EXPECT_LE(expert.IncrementalValidation().LastWalked(), 2);
        EXPECT_EQ(expert.Validation().Findings.size(), findings);
        buffer.InsertText(at, u"<blink2>"_s); // one more unknown element
        expert.Validation();
        EXPECT_LE(expert.IncrementalValidation().LastWalked(), 2);
        // One more finding, not two: the added <blink2> is reported as unknown, but its lack of an
        // end tag is not.
        EXPECT_EQ(expert.Validation().Findings.size(), findings + 1);
    }
    { // elements opened on every line and never closed, 60,000 deep: typing walks one segment
        QString text = u"<html><body>\n"_s;
        for (int i = 0; i < 30000; ++i)
            text += u"<div><b>line %1\n"_s.arg(i);
        HtmlExpertOn page(text);
        THTMLExpert &expert = page.expert;
        expert.Refresh(true);
        const qsizetype findings = expert.Validation().Findings.size();
        EXPECT_EQ(findings, 2 * 30000); // html and body may be left open
        page.buffer.InsertText(text.indexOf(u"line 15000"_s), u"x"_s);
        expert.Validation();
        EXPECT_LE(expert.IncrementalValidation().LastWalked(), 2);
        EXPECT_EQ(expert.Validation().Findings.size(), findings);
    }
    { // tags without their ">", one tag of 30,000 lines: typing in it walks one segment
        QString text = u"<p>x\n"_s;
        for (int i = 0; i < 30000; ++i)
            text += u"<img class=\"c\" title=\"line %1\"\n"_s.arg(i);
        HtmlExpertOn page(text);
        THTMLExpert &expert = page.expert;
        expert.Refresh(true);
        // A copy, not a reference, since the expert's own list changes with the edit below.
        const QList<TFinding> before = expert.Validation().Findings;
        // The place is inside a quoted title value, in the middle of the unfinished tags.
        page.buffer.InsertText(text.indexOf(u"line 15000"_s), u"x"_s);
        expert.Validation();
        EXPECT_LE(expert.IncrementalValidation().LastWalked(), 2);
        EXPECT_EQ(expert.Validation().Findings.size(), before.size());
    }
    { // a minified page with a long inline script: typing in the script
        QString script;
        for (int i = 0; i < 20000; ++i)
            script += u"var a%1=f(b,\"c\")/2;"_s.arg(i);
        const QString text = u"<html><body><script>"_s + script + u"</script><blink2>x</blink2></body></html>"_s;
        HtmlExpertOn page(text);
        THTMLExpert &expert = page.expert;
        expert.Refresh(true);
        const qsizetype findings = expert.Validation().Findings.size();
        // The one unknown element stands after the script, so a count above zero shows that the
        // validation got past it, and the comparison below is not one of zero with zero.
        EXPECT_GT(findings, 0);
        page.buffer.InsertText(text.indexOf(u"a10000="_s), u"x"_s);
        expert.Validation();
        EXPECT_LE(expert.IncrementalValidation().LastWalked(), 2);
        EXPECT_EQ(expert.Validation().Findings.size(), findings);
    }
}

// A large page is validated as far as it is shown: the markers of the first lines come from a walk
// of a few segments, text further on shows none until the walk gets there, and the findings about
// elements left open wait for the end of the text.
TEST(Validation, ALargePageIsValidatedAsFarAsItIsShown)
{
    QString text = u"<html><body><div>\n"_s;
    for (int i = 0; i < 20000; ++i)
        text += u"<p class=\"c\">line %1 <blink2>x</blink2></p>\n"_s.arg(i);
    text += u"</body></html>\n"_s; // the div is never closed: </body> closes it
    HtmlExpertOn page(text);
    THTMLExpert &expert = page.expert;
    const QList<TStyleRun> first = expert.LineMarkers(1);
    TIncrementalValidation &v = expert.IncrementalValidation();
    EXPECT_LT(v.ValidatedTo(), text.size() / 10);
    EXPECT_FALSE(v.Complete());
    EXPECT_LT(expert.Lexer().ValidLines(), 20000 / 10);
    ASSERT_EQ(first.size(), 4); // p, blink2 (invalid), /blink2 (invalid), /p
    EXPECT_EQ(first[1].Style, kv::markers::Invalid);
    // Asking for a far line returns nothing at this point; the same call gives four markers at the
    // end of the test.
    EXPECT_TRUE(expert.LineMarkers(19000).isEmpty());
    EXPECT_TRUE(v.RemoteFindings().isEmpty());
    // The idle steps walk on to the end and tell the views, in steps.
    struct View : ITextFormatter {
        void ClearFormatting() override {}
        // Records where each notification starts, so the test can count them.
        void InvalidateLines(qsizetype first, qsizetype) override { firsts.append(first); }
        QList<qsizetype> firsts;
    } view;
    ISyntaxColourConnection *connection = expert.ConnectView(&view);
    QElapsedTimer clock;
    clock.start();
    // The idle steps run from the event loop, so the test has to keep it turning. The clock ends
    // the wait after 20 seconds if the walk does not finish.
    while (!v.Complete() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(v.Complete());
    // At least two notifications show that the rest of the page was not walked in one go.
    EXPECT_GE(view.firsts.size(), 2);
    EXPECT_FALSE(v.RemoteFindings().isEmpty());
    // The view is a local declared after the page, so it is destroyed first; it is disconnected
    // while both still exist.
    expert.DisconnectView(connection);
    // Reading every finding now walks no more, and the open div is known.
    const TValidation all = expert.Validation();
    EXPECT_EQ(v.LastWalked(), 0);
    EXPECT_TRUE(v.Complete());
    EXPECT_EQ(v.ValidatedTo(), text.size());
    // Both tags of <blink2> on each of the 20000 lines, and the one open div.
    EXPECT_EQ(all.Findings.size(), 2 * 20000 + 1);
    EXPECT_EQ(all.Findings.first().Class, TFindingClass::MissingEndTag); // the div, found at </body>
    EXPECT_EQ(expert.LineMarkers(19000).size(), 4);
}

// A window of a minified page's one long line is coloured and marked as the whole line is, there.
TEST(Validation, AWindowOfALongLineIsColouredAsTheWholeLine)
{
    QString text = u"<html><body>"_s;
    for (int i = 0; i < 3000; ++i)
        text += u"<div class=\"c\"><a href=\"x.htm\">link %1</a><blink2>t</blink2><!-- c --><p align=middle>x</div>"_s.arg(i);
    text += u"</body></html>"_s;
    HtmlExpertOn page(text);
    THTMLExpert &expert = page.expert;
    expert.Refresh(true);
    const QList<TStyleRun> styles = expert.LineStyles(0);
    const QList<TStyleRun> markers = expert.LineMarkers(0);
    // Keeps the runs that overlap the window. A run from 4090 to 4100 reaches into the window from
    // 0 to 4096, while one that ends exactly at from does not. Both sides pass through this
    // filter, so runs outside the window do not affect the result.
    auto reaching = [](const QList<TStyleRun> &runs, qsizetype from, qsizetype to) {
        QList<TStyleRun> in;
        for (const TStyleRun &r : runs)
            if (r.Start < to && r.Start + r.Length > from)
                in.append(r);
        return in;
    };
    auto same = [](const QList<TStyleRun> &a, const QList<TStyleRun> &b) {
        // The sizes are compared first, because std::equal with a single end iterator reads the
        // second list as far as the first one goes.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const TStyleRun &x, const TStyleRun &y) {
                   return x.Start == y.Start && x.Length == y.Length && x.Style == y.Style;
               });
    };
    // One window at the start, one in the middle from an uneven offset, and one that ends with the
    // text.
    for (const auto &[from, to] : {std::pair<qsizetype, qsizetype>{0, 4096}, {100003, 104099}, {text.size() - 3000, text.size()}}) {
        SCOPED_TRACE(from);
        EXPECT_TRUE(same(reaching(expert.LineStyles(0, from, to), from, to), reaching(styles, from, to)));
        const QList<TStyleRun> part = reaching(expert.LineMarkers(0, from, to), from, to);
        // Guards against a window without markers, where two empty lists would agree.
        EXPECT_FALSE(part.isEmpty());
        // A run cut at the window's end is the same run.
        const QList<TStyleRun> whole = reaching(markers, from, to);
        ASSERT_EQ(part.size(), whole.size());
        for (qsizetype i = 0; i < part.size(); ++i)
            EXPECT_TRUE(part[i].Start == whole[i].Start && part[i].Style == whole[i].Style) << i;
    }
}

} // namespace
