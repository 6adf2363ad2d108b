/*
 * Feeds short HTML sources through THtmlLexer and compares what comes out, token by token, with an
 * expected text. Lex starts the source, reads one character ahead, calls NextToken until EofSy and
 * joins what DumpToken makes of the tokens, so a row needs just a source and a line of text. Open
 * comments, text areas and files have loops of their own, because they end in an exception, use
 * NextTextAreaToken or begin with StartFile. ParseColor and DecodeHtmlBytes are checked directly,
 * without a lexer.
 */
#include "common/testsupport.h"
#include "preview/htmllexer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// One line per token: T"text", S"stray", <?>, <TAG attrs>, </TAG>, NL, </textarea>.
QString DumpToken(const THtmlLexer &lx)
{
    switch (lx.Sy) {
    case TextSy: return u"T\""_s + lx.LCToken + u'"';
    case StraySy: return u"S\""_s + lx.LCToken + u'"';
    case UnlistedTagSy: return u"<?"_s + lx.LCToken + u'>';
    case LineEndSy: return u"NL"_s;
    case TextAreaEndSy: return u"</textarea>"_s;
    case EndTagSy:
        return u"</"_s + HtmlTagName(lx.Tag) + (lx.HeadingLevel ? QString::number(lx.HeadingLevel) : QString()) + u'>';
    case StartTagSy: {
        QString s = u'<' + HtmlTagName(lx.Tag) + (lx.HeadingLevel ? QString::number(lx.HeadingLevel) : QString());
        // Attributes are printed just for tags that collect them, so a B tag with x=1 dumps as a
        // plain B. The text in quotes is the stored value, the number in parentheses is what was
        // read from it.
        if (TagCollectsAttributes(lx.Tag))
            for (const TAttribute &a : lx.Attributes)
                s += u' ' + (a.Which == UnlistedAttrSy ? u"?"_s : QString()) + a.Name + u"=\""_s + a.Str + u"\"("_s
                     + QString::number(a.Value) + u')';
        return s + u'>';
    }
    case EofSy: break;
    }
    return QString();
}

// The order of calls matters: the source first, then the Verbatim flag, then one NextChar before
// the first NextToken, so that the flag is already set when reading begins.
QString Lex(const QString &source, bool verbatim = false)
{
    THtmlLexer lx;
    lx.StartText(source);
    lx.Verbatim = verbatim;
    lx.NextChar();
    QStringList out;
    // Bounds the loop to 1000 tokens, so a lexer that does not get to EofSy fails the comparison
    // instead of hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        lx.NextToken();
        if (lx.Sy == EofSy)
            break;
        out << DumpToken(lx);
    }
    return out.join(u' ');
}

struct LexRow {
    const char *what;
    QString source;
    QString tokens;
};

TEST(HtmlLexer, Tokens)
{
    // A unit spoils the number of an attribute, so 50px gives 0, while -3 stays -3 and 50% gives
    // 50. In the less-than row, the run from the sign to the next greater-than comes out as one
    // unlisted tag with empty text, and the blank after it starts the next text.
    const LexRow rows[] = {
        {"plain text collapses blanks", u"  a  b\r\n\tc "_s, u"T\" a b c \""_s},
        {"listed start and end tags", u"<b>x</B>"_s, u"<B> T\"x\" </B>"_s},
        {"end tag without an end symbol", u"<li>x</li>"_s, u"<LI> T\"x\" <?>"_s},
        {"unlisted tag", u"<span class=a>x</span>"_s, u"<?> T\"x\" <?>"_s},
        {"heading level on start and end", u"<H2 ALIGN=center>x</h2 >"_s,
         u"<H2 ALIGN=\"center\"(0)> T\"x\" </H2>"_s},
        {"heading level after blanks, no digit", u"<H 3>a</H>"_s, u"<H3> T\"a\" </H>"_s},
        {"less-than and blank swallows text to the next >", u"a < b c> d"_s, u"T\"a \" <?> T\" d\""_s},
        {"stray greater-than", u"a>b"_s, u"T\"a\" S\">\" T\"b\""_s},
        {"comments and declarations vanish", u"a<!-- x -- y -->b<!DOCTYPE html>c<!---->d"_s, u"T\"abcd\""_s},
        {"comment end with blanks before >", u"a<!-- x --  \r\n >b"_s, u"T\"ab\""_s},
        {"quoted value with > ends value and tag", u"<a href=\"x>y\">z"_s,
         u"<A HREF=\"x\"(0)> T\"y\"\" S\">\" T\"z\""_s},
        {"single quotes, entities and CR in quoted value", u"<a href=' a&amp;b\r\nc '>"_s,
         u"<A HREF=\"a&bc\"(0)>"_s},
        {"border without value is 1", u"<table border>"_s, u"<TABLE BORDER=\"\"(1)>"_s},
        {"width with percent, quoted and bare", u"<td width=\"50%\" height=50 %>"_s,
         u"<TD WIDTH=\"50%\"(50) HEIGHT=\"50%\"(50)>"_s},
        {"number with a unit gives 0", u"<img width=50px hspace=-3>"_s,
         u"<IMG WIDTH=\"50px\"(0) HSPACE=\"-3\"(-3)>"_s},
        {"unlisted attribute is stored", u"<img data=1 src=a.gif>"_s,
         u"<IMG ?DATA=\"1\"(1) SRC=\"a.gif\"(0)>"_s},
        {"attribute name must start with a letter", u"<img src=a -x alt=b>"_s, u"<IMG SRC=\"a\"(0)>"_s},
        {"names go on over digits, hyphens and colons", u"<a data-toggle=x aria-label=\"y\" xml:lang=en h2o=1 href=z>"_s,
         u"<A ?DATA-TOGGLE=\"x\"(0) ?ARIA-LABEL=\"y\"(0) ?XML:LANG=\"en\"(0) ?H2O=\"1\"(1) HREF=\"z\"(0)>"_s},
        {"tag that does not collect keeps the list", u"<p align=right><b x=1>t"_s,
         u"<P ALIGN=\"right\"(0)> <B> T\"t\""_s},
        {"end of input inside a tag", u"<p align=right"_s, u"<P ALIGN=\"right\"(0)>"_s},
        {"byte 26 ends the input", u"ab\x1A"_s u"cd<b>"_s, u"T\"ab\""_s},
    };
    for (const LexRow &row : rows)
        EXPECT_EQ(Lex(row.source), row.tokens) << row.what;
}

TEST(HtmlLexer, LineEndsAndVerbatim)
{
    // CR LF, LF CR, LF and CR each count as one line end and come out as a single CR; the tab
    // becomes a blank.
    EXPECT_EQ(Lex(u"a\r\nb\n\rc\nd\re\tf"_s, true), u"T\"a\rb\rc\rd\re f\""_s);
    EXPECT_EQ(Lex(u"a\r\n\r\nb"_s, true), u"T\"a\r\rb\""_s);
    EXPECT_EQ(Lex(u"a\r\n\r\nb"_s, false), u"T\"a b\""_s);

    THtmlLexer lines;
    // StartLines puts a line end after the last line too, hence the closing CR, and verbatim mode
    // keeps both blanks between x and y.
    lines.StartLines({u"x  y"_s, u"z"_s});
    lines.Verbatim = true;
    lines.NextChar();
    lines.NextToken();
    EXPECT_EQ(lines.LCToken, u"x  y\rz\r"_s);
}

TEST(HtmlLexer, TextTokenIsCutAfter100Characters)
{
    // 250 characters come out as 100, 100 and 50. The pattern has %1 twice, and both places take
    // the first argument.
    const QString long250 = QString(250, u'x');
    EXPECT_EQ(Lex(long250), u"T\"%1\" T\"%1\" T\"%2\""_s.arg(QString(100, u'x'), QString(50, u'x')));
}

TEST(HtmlLexer, CharacterReferences)
{
    // A reference is a token of its own, even next to another one. A name is cut after 8 letters
    // and a decimal number after 7 digits, and the rest follows as ordinary text: 12345678 gives
    // 1234567 and then 8. The number 1114112 is 0x110000, one past the last Unicode code point, so
    // it gives U+FFFD like the surrogate D800.
    const LexRow rows[] = {
        {"amp with and without semicolon", u"&amp;&amp"_s, u"T\"&\" T\"&\""_s},
        {"names are case-sensitive", u"&AMP;"_s, u"T\"&AMP;\""_s},
        {"Latin-1 names", u"&nbsp;&copy;&yuml;"_s, u"T\"\u00A0\" T\"\u00A9\" T\"\u00FF\""_s},
        {"times and divide", u"&times;&divide;"_s, u"T\"\u00D7\" T\"\u00F7\""_s},
        {"names beyond Latin-1", u"&rsquo;&mdash;&euro;&thetasym;&apos;"_s,
         u"T\"\u2019\" T\"\u2014\" T\"\u20AC\" T\"\u03D1\" T\"'\""_s},
        {"unknown name stays", u"&bogus;&x"_s, u"T\"&bogus;\" T\"&x\""_s},
        {"name too long stays, the rest follows", u"&abcdefghij;"_s, u"T\"&abcdefgh\" T\"ij;\""_s},
        {"lone ampersand", u"a & b"_s, u"T\"a \" T\"&\" T\" b\""_s},
        {"decimal 169", u"&#169;"_s, u"T\"\u00A9\""_s},
        {"decimal beyond 255", u"&#300;&#8217;"_s, u"T\"\u012C\" T\"\u2019\""_s},
        {"control value stays", u"&#8;"_s, u"T\"&#8;\""_s},
        {"tab reference is a space", u"&#9;"_s, u"T\" \""_s},
        {"65 then a letter", u"&#65B"_s, u"T\"A\" T\"B\""_s},
        {"no digits", u"&#;&#"_s, u"T\"&#;\" T\"&#\""_s},
        {"hexadecimal", u"&#x41;&#X263a;&#x1F600;"_s, u"T\"A\" T\"\u263A\" T\"\U0001F600\""_s},
        {"128-159 as Windows-1252", u"&#150;&#x80;"_s, u"T\"\u2013\" T\"\u20AC\""_s},
        {"no character gives the replacement", u"&#xD800;&#1114112;"_s, u"T\"\uFFFD\" T\"\uFFFD\""_s},
        {"too many digits", u"&#12345678"_s, u"T\"&#1234567\" T\"8\""_s},
    };
    for (const LexRow &row : rows)
        EXPECT_EQ(Lex(row.source), row.tokens) << row.what;
}

TEST(HtmlLexer, OpenCommentAtEndRaises)
{
    // Three ways to run out of input: inside a comment, inside a declaration, and after a double
    // hyphen that no greater-than sign follows.
    for (const QString &source : {u"a<!-- never closed"_s, u"<!DOCTYPE html"_s, u"x<!-- a -- b"_s}) {
        THtmlLexer lx;
        lx.StartText(source);
        try {
            lx.NextChar();
            for (int i = 0; i < 100; ++i) {
                lx.NextToken();
                if (lx.Sy == EofSy)
                    break;
            }
            ADD_FAILURE() << "no error for " << source;
        } catch (const EParseError &e) {
            EXPECT_EQ(e.Message(), u"Open Comment at End of HTML File"_s);
        }
    }
}

TEST(HtmlLexer, TextAreaContent)
{
    // The less-than sign and MaxTokenText + 20 letters are MaxTokenText + 21 characters. The token
    // takes the first MaxTokenText of them, so 21 letters are left over as text.
    const QString longName = u'<' + QString(THtmlLexer::MaxTokenText + 20, u'a');
    // References and runs of blanks stay as written here. The token for the B tag holds the
    // less-than sign and the name but not the closing sign, which opens the next text.
    const LexRow rows[] = {
        {"text, line end, a tag kept as text", u"a &amp;  b\r\n<b>x</TEXTAREA>y"_s,
         u"T\"a &amp;  b\" NL <?<b> T\">x\" </textarea>"_s},
        {"stray < before the end tag", u"<<</textarea>"_s, u"<?<> <?<> </textarea>"_s},
        {"a long tag-like run is cut", longName + u"</textarea>"_s,
         u"<?"_s + longName.left(THtmlLexer::MaxTokenText) + u"> T\""_s + QString(21, u'a') + u"\" </textarea>"_s},
    };
    for (const LexRow &row : rows) {
        THtmlLexer lx;
        lx.StartText(row.source);
        lx.NextChar();
        QStringList out;
        // Testing after the dump puts the end tag itself into the output, and EofSy stops the loop
        // when no end tag comes.
        do {
            lx.NextTextAreaToken();
            out << DumpToken(lx);
        } while (lx.Sy != TextAreaEndSy && lx.Sy != EofSy);
        EXPECT_EQ(out.join(u' '), row.tokens) << row.what;
    }
}

TEST(HtmlLexer, ParseColor)
{
    // The digits are read as one hexadecimal number and not as the short CSS form, so F00 is
    // 0x000F00. Of eight digits the low six count: 12345678 gives 0x345678. Nine digits fail, and
    // rgb is then not looked at.
    const struct {
        QString value;
        bool ok;
        QRgb rgb;
    } rows[] = {
        {u"red"_s, true, 0xFF0000},         {u"Fuchsia"_s, true, 0xFF00FF},   {u"#00ff80"_s, true, 0x00FF80},
        {u"00FF80"_s, true, 0x00FF80},      {u"F00"_s, true, 0x000F00},       {u"12#3456"_s, true, 0x123456},
        {u"12345678"_s, true, 0x345678},    {u"#123456789"_s, false, 0},      {u""_s, false, 0},
        {u"#"_s, false, 0},                 {u"zz"_s, false, 0},              {u"silverfish"_s, false, 0},
    };
    for (const auto &row : rows) {
        QColor c(1, 2, 3);
        EXPECT_EQ(ParseColor(row.value, c), row.ok) << row.value;
        if (row.ok) {
            // QColor::rgb() carries an opaque alpha of 0xFF in the top byte, which the mask
            // removes.
            EXPECT_EQ(c.rgb() & 0xFFFFFF, row.rgb) << row.value;
        }
    }
}

TEST(HtmlLexer, PagesAreDecodedByCharset)
{
    // The rows fix which source of the charset wins: a byte order mark, then the declared name,
    // then META, then UTF-8 if the bytes are valid, and last Windows-1252. The UTF-16 rows give
    // their length because the literals contain zero bytes, and split the literal so that the
    // letter a is not taken into the hex escape before it.
    const struct {
        const char *what;
        QByteArray bytes;
        QString declared;
        QString text;
    } rows[] = {
        {"valid UTF-8", "caf\xC3\xA9", QString(), u"caf\u00E9"_s},
        {"not UTF-8 falls back to Windows-1252", "\x93hi\x94 caf\xE9", QString(), u"\u201Chi\u201D caf\u00E9"_s},
        {"META charset wins over UTF-8", "<meta charset=windows-1252>\xC3\xA9", QString(),
         u"<meta charset=windows-1252>\u00C3\u00A9"_s},
        {"META http-equiv form", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\x80",
         QString(), u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\u20AC"_s},
        {"declared charset wins over META", "<meta charset=windows-1252>\xC3\xA9", u"utf-8"_s,
         u"<meta charset=windows-1252>\u00E9"_s},
        {"unknown charset name falls through", "\xC3\xA9", u"no-such-charset"_s, u"\u00E9"_s},
        {"UTF-8 BOM", "\xEF\xBB\xBF\xC3\xA9", u"windows-1252"_s, u"\u00E9"_s},
        {"UTF-16 BOM", QByteArray("\xFF\xFE" "a\0b\0", 6), QString(), u"ab"_s},
        // Nothing at the end is dropped unseen: an odd last byte of UTF-16 shows as U+FFFD, and a
        // declared set that does not read the bytes to their end is not theirs.
        {"UTF-16 of odd length", QByteArray("\xFF\xFE" "a\0b\0c", 7), QString(), u"ab\uFFFD"_s},
        {"declared Shift_JIS", "\x93\xFA\x96\x7B", u"shift_jis"_s, u"\u65E5\u672C"_s},
        {"declared Shift_JIS ending inside a character", "\x93\xFA\x96", u"shift_jis"_s, u"\u201C\u00FA\u2013"_s},
    };
    for (const auto &row : rows)
        EXPECT_EQ(DecodeHtmlBytes(row.bytes, row.declared), row.text) << row.what;
}

TEST(HtmlLexer, FileSource)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(u"Page.htm"_s);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<p>\x93quoted\x94</p>");
    // Closing writes the buffered bytes out before the lexer opens the file. The bytes 0x93 and
    // 0x94 are not valid UTF-8 here, so they are read as Windows-1252 quotation marks.
    f.close();
    THtmlLexer lx;
    lx.StartFile(name);
    lx.NextChar();
    QStringList out;
    for (lx.NextToken(); lx.Sy != EofSy; lx.NextToken())
        out << DumpToken(lx);
    EXPECT_EQ(out.join(u' '), u"<P> T\"\u201Cquoted\u201D\" </P>"_s);

    EXPECT_THROW(lx.StartFile(dir.filePath(u"missing.htm"_s)), EFileError);
}

} // namespace
