/*
 * Checks the conversion of Korvex Express documents to HTML. Input is built in memory with
 * TKVXWriter, passed through convert, and compared with the whole page, line ends included. The
 * cases separate three outcomes: a page, an empty string when the input is not such a document or
 * has nothing to convert, and an exception when it is one but is damaged.
 */
#include "ui/docwindow/kvxreader.h"
#include "common/testsupport.h"
#include "kvxwriter.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The fixed text around the converted records. Comparisons are exact, so a changed space or line
// end in the reader's frame fails nearly every test here.
const QString kHead = u"<HTML>\r\n<HEAD>\r\n<TITLE> Korvex Professional 4 HTML Document </TITLE>\r\n</HEAD>\r\n<BODY>\r\n\r\n"_s;
const QString kTail = u"\r\n</BODY>\r\n</HTML>"_s;

QString convert(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ConvertKVXToHTML(buffer);
}

// The count is written as given and not compared with the records, so tests can claim more records
// than follow, none, or a negative number. The result is returned by value because Data() refers
// into a temporary writer.
QByteArray file(const QByteArray &version, qint32 count, const TKVXWriter &records)
{
    return TKVXWriter::Header(version, count).Raw(records.Data()).Data();
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct RecordCase {
    const char *name;
    TKVXWriter records; // the records of a one-record file
    QString html;       // what they convert to
};

class KVXRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(KVXRecord, ConvertsToItsMarkup)
{
    const RecordCase &c = GetParam();
    // Version 1.06 puts two header strings before the count, so each case also passes through
    // them.
    EXPECT_EQ(convert(file("1.06", 1, c.records)), kHead + c.html + kTail);
}

INSTANTIATE_TEST_SUITE_P(
    Records, KVXRecord,
    ::testing::Values(
        RecordCase{"TextCentredWithCarriageReturnAndBreak", TKVXWriter().Text("a\rb", 2, true),
                   u"<P ALIGN=Center>\r\na<BR>\rb</P>\r\n<BR>\r\n"_s},
        RecordCase{"TextPlain", TKVXWriter().Text("hello", 0, false), u"hello"_s},
        RecordCase{"TextCarriageReturnsAtBothEndsAndInARow", TKVXWriter().Text("\rx\r\r", 0, false),
                   u"<BR>\rx<BR>\r<BR>\r"_s},
        RecordCase{"TextAlignByteOnly", TKVXWriter().Text("x", 0x103, false), u"<P ALIGN=Right>\r\nx</P>\r\n"_s},
        RecordCase{"TextOddAlignGivesEmptyWord", TKVXWriter().Text("x", 9, false), u"<P ALIGN=>\r\nx</P>\r\n"_s},
        RecordCase{"Link", TKVXWriter().Link("see", "http://a/", "here", "now", 0, false),
                   u"see <A HREF=\"http://a/\">here</A> now\r\n"_s},
        RecordCase{"LinkLeftWithBreak", TKVXWriter().Link("", "u", "t", "", 1, true),
                   u"<DIV ALIGN=Left>\r\n <A HREF=\"u\">t</A> \r\n</DIV>\r\n<BR>\r\n"_s},
        RecordCase{"ImageCentredBackslashNoLink", TKVXWriter().Image("img\\a.gif", "", "", "", "http://", 2, false),
                   u"<CENTER>\r\n<IMG SRC=\"img/a.gif\">\r\n</CENTER>\r\n"_s},
        RecordCase{"ImageAllFields", TKVXWriter().Image("a.gif", "10", "20", "alt", "x.htm", 3, true),
                   u"<A HREF=\"x.htm\">\r\n<IMG SRC=\"a.gif\" HEIGHT=10 WIDTH=20 ALIGN=Right ALT=\"alt\">\r\n</A>\r\n<BR>\r\n"_s},
        RecordCase{"Heading", TKVXWriter().Heading("2x", "Title", 2), u"<H2 ALIGN=Center>Title</H2>\r\n"_s},
        RecordCase{"HeadingWithoutLevel", TKVXWriter().Heading("", "T", 0), u"<H1>T</H1>\r\n"_s},
        RecordCase{"MailLeftEndsWithoutLineEnd", TKVXWriter().Mail("a@b", "x", "me", "y", 1, false),
                   u"<DIV ALIGN=Left>\r\nx <A HREF=\"mailto:a@b\">me</A> y\r\n</DIV>"_s},
        RecordCase{"Rule", TKVXWriter().Rule("50", "3px"), u"<HR WIDTH=50% SIZE=3>\r\n"_s},
        RecordCase{"RuleWithoutWidthOrSize", TKVXWriter().Rule("", ""), u"<HR SIZE=2>\r\n"_s},
        RecordCase{"AnsiBytes", TKVXWriter().Text("\x80\xe9", 0, false), u"\u20AC\u00E9"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// 1.00 has no header string, 1.01 and 1.02 have one, 1.06 has two. Reading the wrong number of
// them would take the record count from the wrong bytes.
TEST(KVXReader, HeaderStringsFollowTheMinorVersion)
{
    for (const QByteArray version : {"1.00", "1.01", "1.02", "1.06"})
        EXPECT_EQ(convert(file(version, 1, TKVXWriter().Text("t", 0, false))), kHead + u"t"_s + kTail) << version.data();
}

TEST(KVXReader, StringCountsStoreLengthMinusOne)
{
    // Count 4 is five characters; -1 is the empty string with no bytes after it.
    TKVXWriter records;
    // The fields are type 0 (text), the string, the alignment and the break byte, spelled out so
    // that the count does not depend on the writer's String.
    records.Integer(0).Integer(4).Raw("abcde").Integer(0).Byte(0);
    // The empty text adds nothing to the page, but its alignment and break byte still have to be
    // consumed.
    records.Integer(0).Integer(-1).Integer(0).Byte(0);
    EXPECT_EQ(convert(file("1.00", 2, records)), kHead + u"abcde"_s + kTail);
}

TEST(KVXReader, EndMarkerAndUnlistedTypeStopTheRecords)
{
    // The count promises three records, but the end marker comes second, so the third is not
    // converted.
    EXPECT_EQ(convert(file("1.00", 3, TKVXWriter().Text("one", 0, false).End().Text("three", 0, false))),
              kHead + u"one"_s + kTail);
    // 77 is no record type. It ends the page quietly, keeping what came before, instead of raising
    // an error.
    EXPECT_EQ(convert(file("1.00", 2, TKVXWriter().Text("one", 0, false).Integer(77))), kHead + u"one"_s + kTail);
    // The stop belongs to one conversion: the next one converts all its records.
    EXPECT_EQ(convert(file("1.00", 2, TKVXWriter().Text("a", 0, false).Text("b", 0, false))),
              kHead + u"ab"_s + kTail);
    // With no record converted the result is empty, without even the head and tail.
    EXPECT_EQ(convert(file("1.00", 1, TKVXWriter().End())), QString());
}

TEST(KVXReader, NotAKorvexExpressFileGivesNothing)
{
    // One letter short of the 19-character magic, then a wrong last letter.
    EXPECT_EQ(convert("Korvex Express Fil"), QString());
    EXPECT_EQ(convert("Korvex Express Filx1.00"), QString());
    // Only the major version differs from a good file; the next two have a good header, but a
    // count of zero or below.
    EXPECT_EQ(convert(file("2.00", 1, TKVXWriter().Text("t", 0, false))), QString());
    EXPECT_EQ(convert(file("1.00", 0, TKVXWriter().Text("t", 0, false))), QString());
    EXPECT_EQ(convert(file("1.00", -5, TKVXWriter().Text("t", 0, false))), QString());
    EXPECT_EQ(ConvertKVXFileToHTML(u"/nonexistent/x.kve"_s), QString());
}

TEST(KVXReader, VersionThatIsNotDigitsIsAConversionError)
{
    // The magic matches here, so the input counts as a document and a bad version throws instead
    // of giving an empty string: first the major digit, then the minor part.
    EXPECT_THROW(convert("Korvex Express FileX.00"), EConvertError);
    EXPECT_THROW(convert("Korvex Express File1.a0"), EConvertError);
}

TEST(KVXReader, TruncatedAndHugeCountsEndWithAnErrorWithoutAllocating)
{
    const QByteArray whole = file("1.06", 2, TKVXWriter().Text("first", 1, true).Image("a", "1", "2", "x", "l", 0, true));
    // Every cut after the magic, inside the header strings or the records, ends with an error,
    // never with a partial read; a cut before it is simply not a Korvex Express file.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        // 19 is the length of the magic. Cuts at 19 to 22 fall inside the four version characters
        // and already throw.
        if (cut < 19)
            EXPECT_EQ(convert(whole.left(cut)), QString()) << cut;
        else
            EXPECT_THROW(convert(whole.left(cut)), EKVXFormatError) << cut;
    }
    // A string that claims 2 GB in a tiny file, and a record count of 2^31-1 with one record.
    EXPECT_THROW(convert(TKVXWriter::Header("1.00", 1).Integer(0).Integer(0x7FFFFFFF).Raw("abc").Data()), EKVXFormatError);
    // left(23) keeps the magic and version (19 + 4), so the huge count stands where the header
    // string begins and claims 0x7FFFFFFF bytes. The 0x7FFFFFFF above is the harder case, as
    // adding one overflows a signed 32-bit integer.
    EXPECT_THROW(convert(file("1.01", 1, TKVXWriter()).left(23) + TKVXWriter().Integer(0x7FFFFFFE).Data()), EKVXFormatError);
    // The one record is good, but the next read meets the end of the data, and that is an error,
    // unlike an end marker.
    EXPECT_THROW(convert(file("1.00", 0x7FFFFFFF, TKVXWriter().Text("t", 0, false))), EKVXFormatError);
    // A huge count whose records end with the end marker is a page.
    EXPECT_EQ(convert(file("1.00", 0x7FFFFFFF, TKVXWriter().Text("t", 0, false).End())), kHead + u"t"_s + kTail);
}

TEST(KVXReader, ReadsAFileAndClosesIt)
{
    // The page goes through a real file to cover the entry point that takes a name; the other
    // tests reach it only with a path that does not exist.
    QTemporaryDir dir;
    const QString name = dir.filePath(u"page.kve"_s);
    ASSERT_TRUE(kvtest::writeFile(name, file("1.06", 1, TKVXWriter().Heading("1", "Hi", 0))));
    EXPECT_EQ(ConvertKVXFileToHTML(name), kHead + u"<H1>Hi</H1>\r\n"_s + kTail);
    // Closed: the file can be removed and written again at once.
    EXPECT_TRUE(QFile::remove(name));
}

} // namespace
