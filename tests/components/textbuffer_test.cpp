#include "common/bytefixtures.h"
#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "buildpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>

#include <fcntl.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

bool sameFiles(const QString &a, const QString &b)
{
    int code = -1;
    kvtest::runProgram(u"cmp"_s, {a, b}, &code);
    return code == 0;
}

// Records every notification as a line of text.
class RecordingSink : public ITextBufferSink {
public:
    QStringList log;
    std::function<void()> onChange;

    qint32 Notify1(qint32 a, qint32 b, qint32 c) override { return rec(u"1 %1 %2 %3"_s.arg(a).arg(b).arg(c)); }
    qint32 Notify2(qint32, qint32) override { return rec(u"2"_s); }
    qint32 Notify3(qint32, qint32, qint32, qint32) override { return rec(u"3"_s); }
    qint32 Notify4() override { return rec(u"4"_s); }
    qint32 Notify5(qint32, qint32, qint32) override { return rec(u"5"_s); }
    qint32 Notify6() override { return rec(u"6"_s); }
    qint32 Notify7() override { return rec(u"7"_s); }
    qint32 Notify8(qint32, qint32, qint32) override { return rec(u"8"_s); }
    qint32 Notify9(qint32, qint32) override { return rec(u"9"_s); }
    qint32 Notify10(qint32, qint32, qint32, qint32) override { return rec(u"10"_s); }
    qint32 Notify11() override { return rec(u"11"_s); }
    qint32 Notify12(qint32, qint32, qint32) override { return rec(u"12"_s); }
    qint32 Notify13() override { return rec(u"13"_s); }
    qint32 Notify14() override { return rec(u"14"_s); }
    qint32 Notify15(qint32 a, qint32 b, qint32 c) override { return rec(u"15 %1 %2 %3"_s.arg(a).arg(b).arg(c)); }
    qint32 Notify16(qint32 a, qint32 b) override { return rec(u"16 %1 %2"_s.arg(a).arg(b)); }
    qint32 Notify17(qint32 a, qint32 b, qint32 c, qint32) override
    {
        if (onChange)
            onChange();
        return rec(u"17 %1 %2 %3"_s.arg(a).arg(b).arg(c));
    }
    qint32 Notify18() override { return rec(u"18"_s); }
    qint32 Notify19(qint32 a, qint32 b, qint32) override { return rec(u"19 %1 %2"_s.arg(a).arg(b)); }
    qint32 Notify20() override { return rec(u"20"_s); }
    qint32 Notify21() override { return rec(u"21"_s); }

private:
    qint32 rec(const QString &s)
    {
        log << s;
        return kv::S_OK;
    }
};

struct RoundTrip {
    const char *name;
    QByteArray bytes;
    TTextEncoding encoding;
    qint32 lineEndType;
    QString text;
};

class TextBufferFiles : public ::testing::TestWithParam<qsizetype> {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST_P(TextBufferFiles, FilesComeBackByteForByte)
{
    const RoundTrip cases[] = {
        {"crlf", "one\r\ntwo\r\n\r\nthree", TTextEncoding::Utf8, leWindows, u"one\r\ntwo\r\n\r\nthree"_s},
        {"lf", "one\ntwo\n", TTextEncoding::Utf8, leUnix, u"one\ntwo\n"_s},
        {"cr", "one\rtwo\r\r", TTextEncoding::Utf8, leMac, u"one\rtwo\r\r"_s},
        {"mixed", "a\r\nb\nc\rd\n\r\n", TTextEncoding::Utf8, leWindows, u"a\r\nb\nc\rd\n\r\n"_s},
        {"cp1252", "caf\xE9 \x80 \x81\x8D\x9F\xFF\r\n", TTextEncoding::Windows1252, leWindows,
         u"caf\u00E9 \u20AC \u0081\u008D\u0178\u00FF\r\n"_s},
        {"utf8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n", TTextEncoding::Utf8, leUnix,
         u"caf\u00E9 \u20AC \U0001F600\n"_s},
        {"utf8bom", "\xEF\xBB\xBF\xEF\xBB\xBFx\xC3\xA9\r\n", TTextEncoding::Utf8Bom, leWindows, u"\uFEFFx\u00E9\r\n"_s},
        {"utf16", QByteArray("\xFF\xFEh\0i\0\n\0", 8), TTextEncoding::Utf16LE, leUnix, u"hi\n"_s},
        {"empty", "", TTextEncoding::Utf8, leUnix, QString()},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = path(QString::fromLatin1(c.name) + u".in"_s);
        const QString out = path(QString::fromLatin1(c.name) + u".out"_s);
        writeAll(in, c.bytes);
        TTextBuffer buffer(GetParam());
        buffer.Load(in);
        EXPECT_EQ(buffer.Text(), c.text);
        EXPECT_EQ(buffer.GetEncoding(), c.encoding);
        EXPECT_EQ(buffer.GetProperties().LineEndType, c.lineEndType);
        EXPECT_TRUE(buffer.CheckBlocks());
        buffer.Save(out);
        EXPECT_TRUE(sameFiles(in, out));
    }
}

TEST_P(TextBufferFiles, ChangedLineEndTypeMatchesTheConversionTools)
{
    KVTEST_REQUIRE_PROGRAM(u"unix2dos"_s, "dos2unix");
    struct Case {
        const char *tool;
        QByteArray input;
        qint32 type;
    } cases[] = {
        {"unix2dos", "<p>caf\xC3\xA9</p>\nline two\n\nend", leWindows},
        {"unix2mac", "<p>caf\xC3\xA9</p>\nline two\n\nend\n", leMac},
        {"dos2unix", "<p>one</p>\r\nline two\r\n\r\nend\r\n", leUnix},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        const QString in = path(u"conv.in"_s), expected = path(u"conv.expected"_s), ours = path(u"conv.ours"_s);
        writeAll(in, c.input);
        int code = -1;
        kvtest::runProgram(QString::fromLatin1(c.tool), {u"-q"_s, u"-n"_s, in, expected}, &code);
        ASSERT_EQ(code, 0);
        TTextBuffer buffer(GetParam());
        buffer.Load(in);
        TTextBufferProperties p = buffer.GetProperties();
        p.LineEndType = c.type;
        buffer.SetProperties(p);
        buffer.Save(ours);
        EXPECT_TRUE(sameFiles(expected, ours)) << readAll(ours).toStdString();
    }
}

TEST_P(TextBufferFiles, EditsAreSavedInTheLineEndTypeAndCp1252NeverChangesByItself)
{
    const QString in = path(u"lf.txt"_s);
    writeAll(in, "a\nb\n");
    TTextBuffer buffer(GetParam());
    buffer.Load(in);
    buffer.InsertText(4, u"pasted\r\nline\r"_s);
    buffer.Save(in);
    EXPECT_EQ(readAll(in), QByteArray("a\nb\npasted\nline\n")) << "breaks of any kind are written in the type";

    // "\xC3\xA9" reads as two Windows-1252 characters; writing them as UTF-8 would double-encode them.
    writeAll(in, "caf\xC3\xA9 \xE9");
    buffer.Load(in);
    ASSERT_EQ(buffer.GetEncoding(), TTextEncoding::Windows1252);
    EXPECT_EQ(buffer.FirstUnencodable(), -1);
    buffer.InsertText(buffer.GetLength(), u" \u4E2D\U0001F600\u20AC"_s);
    EXPECT_EQ(buffer.FirstUnencodable(), 8);
    EXPECT_THROW(buffer.Save(in), ETextEncodingError);
    EXPECT_EQ(readAll(in), QByteArray("caf\xC3\xA9 \xE9")) << "nothing is written";
    buffer.SetUnencodable(TUnencodable::CharacterReference);
    buffer.Save(in);
    EXPECT_EQ(readAll(in), QByteArray("caf\xC3\xA9 \xE9 &#20013;&#128512;\x80"));
    EXPECT_EQ(buffer.GetEncoding(), TTextEncoding::Windows1252);
}

// The encodings a file is read in, against iconv's reading and file(1)'s naming of the same
// fixtures (both made by the build). Every file that is opened comes back byte for byte.
TEST(TextBufferEncodings, FixturesReadAsIconvReadsThemAndComeBackUnchanged)
{
    KVTEST_REQUIRE_PROGRAM(u"iconv"_s, "libc-bin");
    KVTEST_REQUIRE_PROGRAM(u"file"_s, "file");
    const QString fixtures = QStringLiteral(KORVEX_SOURCE_DIR) + u"/tests/fixtures/encodings/"_s;
    const QString made = QCoreApplication::applicationDirPath() + u"/encodings/"_s;
    struct Row {
        const char *name;
        TTextEncoding encoding;
        const char *fileCharset; // what file -i says, or nullptr where it cannot tell
    } rows[] = {
        {"utf8.html", TTextEncoding::Utf8, "utf-8"},
        {"utf16le-bom.html", TTextEncoding::Utf16LE, "utf-16le"},
        {"utf16be-bom.html", TTextEncoding::Utf16BE, "utf-16be"},
        {"utf16le.html", TTextEncoding::Utf16LENoBom, nullptr}, // file: "binary"
        {"utf16be.html", TTextEncoding::Utf16BENoBom, nullptr},
        {"utf32le-bom.html", TTextEncoding::Utf32LEBom, "utf-32le"},
        {"utf32be-bom.html", TTextEncoding::Utf32BEBom, "utf-32be"},
        {"meta-charset-1252.html", TTextEncoding::Windows1252, nullptr}, // file reads no <meta>: "utf-8"
        {"http-equiv-latin1.html", TTextEncoding::Windows1252, nullptr},
        {"utf8-stray-byte.html", TTextEncoding::Windows1252, "unknown-8bit"},
        // A Latin-1 and a KOI8-R declaration in a comment before the page's own: browsers pass over
        // comments when they look for it.
        {"utf8-commented-meta.html", TTextEncoding::Utf8, "utf-8"},
        // Astral characters put zero bytes in the low half of their low surrogates.
        {"utf16le-astral.html", TTextEncoding::Utf16LENoBom, nullptr},
        {"utf16be-astral.html", TTextEncoding::Utf16BENoBom, nullptr},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        const QByteArray iconv = readAll(made + name + u".iconv"_s);
        ASSERT_FALSE(iconv.isEmpty()) << "the build makes " << made + name + u".iconv"_s;
        TTextBuffer buffer(64);
        buffer.Load(fixtures + name);
        EXPECT_EQ(buffer.Text(), QString::fromUtf8(iconv));
        EXPECT_EQ(buffer.GetEncoding(), row.encoding);
        if (row.fileCharset) {
            EXPECT_TRUE(readAll(made + name + u".filei"_s).contains("charset=" + QByteArray(row.fileCharset)))
                << readAll(made + name + u".filei"_s).toStdString();
        }
        const QString out = dir.filePath(name);
        buffer.Save(out);
        EXPECT_TRUE(sameFiles(fixtures + name, out));
    }

    // UTF-16 with a byte too many: refused, and the text that was there stays.
    ASSERT_TRUE(readAll(made + u"utf16le-odd.html.filei"_s).contains("utf-16le"));
    TTextBuffer buffer;
    buffer.InsertText(0, u"kept"_s);
    try {
        buffer.Load(fixtures + u"utf16le-odd.html"_s);
        ADD_FAILURE() << "an odd UTF-16 file was opened";
    } catch (const ETextEncodingError &e) {
        EXPECT_TRUE(e.Message().contains(u"UTF-16"_s)) << e.Message();
    }
    EXPECT_EQ(buffer.Text(), u"kept"_s);
}

// The editor reads a file as every other reader does (kv::DecodeFileText): the same text in the
// same encoding, written back as the same bytes; a file no encoding reads whole is not opened.
TEST(TextBufferEncodings, TheEditorAndTheSharedReaderReadEveryFileAlike)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(u"in.htm"_s), out = dir.filePath(u"out.htm"_s);
    QList<QPair<QString, QByteArray>> files;
    for (const kvtest::ByteFixture &f : kvtest::ByteFixtures())
        files.append({QString::fromUtf8(f.what), f.bytes()});
    const QString fixtures = QStringLiteral(KORVEX_SOURCE_DIR) + u"/tests/fixtures/encodings/"_s;
    for (const QString &name : QDir(fixtures).entryList(QDir::Files, QDir::Name))
        files.append({name, readAll(fixtures + name)});
    for (const auto &[what, bytes] : std::as_const(files)) {
        SCOPED_TRACE(what.toStdString());
        writeAll(in, bytes);
        const kv::TFileText shared = kv::DecodeFileText(bytes);
        TTextBuffer buffer(64);
        if (!shared.Exact) {
            EXPECT_THROW(buffer.Load(in), ETextEncodingError);
            continue;
        }
        buffer.Load(in);
        EXPECT_EQ(buffer.Text(), shared.Text);
        EXPECT_EQ(buffer.GetEncoding(), shared.Encoding);
        EXPECT_EQ(buffer.GetCharset(), shared.Charset);
        buffer.Save(out);
        EXPECT_EQ(readAll(out), bytes);
    }
}

// A UTF-8 page that names other character sets in a comment before its own declaration: a
// character typed into it is saved as UTF-8, and the file stays UTF-8 as iconv reads it.
TEST(TextBufferEncodings, CommentedDeclarationsLeaveAPageInItsOwnSet)
{
    KVTEST_REQUIRE_PROGRAM(u"iconv"_s, "libc-bin");
    const QString fixture = QStringLiteral(KORVEX_SOURCE_DIR) + u"/tests/fixtures/encodings/utf8-commented-meta.html"_s;
    QTemporaryDir dir;
    const QString out = dir.filePath(u"page.html"_s);
    TTextBuffer buffer;
    buffer.Load(fixture);
    ASSERT_EQ(buffer.GetEncoding(), TTextEncoding::Utf8);
    const qsizetype at = buffer.Text().indexOf(u"</p>"_s);
    ASSERT_GT(at, 0);
    buffer.InsertText(at, u"\u00E9"_s);
    buffer.Save(out);
    int code = -1;
    kvtest::runProgram(u"iconv"_s, {u"-f"_s, u"utf-8"_s, u"-t"_s, u"utf-8"_s, out}, &code);
    EXPECT_EQ(code, 0) << "the saved page is not valid UTF-8";
    QByteArray expected = readAll(fixture);
    expected.insert(expected.indexOf("</p>"), "\xC3\xA9");
    EXPECT_EQ(readAll(out), expected);
}

// Pages in the character set they declare, made by iconv from UTF-8: each is read as iconv reads
// it and saved byte for byte; a character typed into it comes out in that set when it holds it, as a
// numeric character reference when it does not (and nothing is written under Refuse), and every
// byte around it is the file's own.
TEST(TextBufferEncodings, DeclaredCharsetsAgreeWithIconvAndKeepEveryUntouchedByte)
{
    KVTEST_REQUIRE_PROGRAM(u"iconv"_s, "libc-bin");
    auto iconv = [](const char *from, const char *to, const QByteArray &bytes) {
        int code = -1;
        const QByteArray out = kvtest::runProgram(u"iconv"_s, {u"-f"_s, QString::fromLatin1(from), u"-t"_s, QString::fromLatin1(to)},
                                                  &code, 60000, bytes);
        EXPECT_EQ(code, 0) << from << " -> " << to;
        return out;
    };
    struct Row {
        const char *declaration; // the <meta> that names the set
        const char *iconvName;
        const char *text;  // UTF-8
        const char *typed; // UTF-8
        bool held;         // the set holds the typed character
    } rows[] = {
        {"<meta charset=\"ISO-8859-2\">", "ISO-8859-2", "Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144", "\u20AC", false},
        {"<meta charset=koi8-r>", "KOI8-R", "\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451", "\u20AC", false},
        {"<meta charset='Shift_JIS'>", "SHIFT_JIS", "\u65E5\u672C\u8A9E\u306E\u30DA\u30FC\u30B8", "\U0001F600", false},
        {"<meta charset=\"euc-jp\" />", "EUC-JP", "\u65E5\u672C\u8A9E\u306E\u30DA\u30FC\u30B8", "\u4E2D", true},
        {"<meta charset=\"gb18030\">", "GB18030", "\u4E2D\u6587\u7F51\u9875 \u00E9", "\U0001F600", true},
        {"<meta charset=\"iso-8859-15\">", "ISO-8859-15", "Voil\u00E0 20 \u20AC, \u0153uvre", "\u03A9", false},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">", "WINDOWS-1251",
         "\u041F\u0440\u0438\u0432\u0435\u0442", "\u4E2D", false},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.iconvName);
        const QByteArray head = "<!DOCTYPE html>\r\n<html><head>" + QByteArray(row.declaration) + "<title>t</title></head>\r\n<body><p>";
        const QByteArray tail = "</p></body></html>\r\n";
        const QByteArray body = iconv("UTF-8", row.iconvName, row.text);
        const QByteArray page = head + body + tail;
        const QString in = dir.filePath(QString::fromLatin1(row.iconvName) + u".html"_s);
        writeAll(in, page);

        TTextBuffer buffer(64);
        buffer.Load(in);
        ASSERT_EQ(buffer.GetEncoding(), TTextEncoding::Declared);
        EXPECT_EQ(buffer.Text(), QString::fromUtf8(iconv(row.iconvName, "UTF-8", page)));
        const QString out = dir.filePath(u"out.html"_s);
        buffer.Save(out);
        EXPECT_TRUE(sameFiles(in, out)) << "an untouched page comes back byte for byte";

        const qsizetype at = head.size() + QString::fromUtf8(row.text).size();
        buffer.InsertText(at, QString::fromUtf8(row.typed));
        if (row.held) {
            EXPECT_EQ(buffer.FirstUnencodable(), -1);
            buffer.Save(out);
            EXPECT_EQ(readAll(out), head + body + iconv("UTF-8", row.iconvName, row.typed) + tail);
            continue;
        }
        EXPECT_EQ(buffer.FirstUnencodable(), at);
        EXPECT_THROW(buffer.Save(out), ETextEncodingError);
        EXPECT_TRUE(sameFiles(in, out)) << "a refused save writes nothing";
        buffer.SetUnencodable(TUnencodable::CharacterReference);
        buffer.Save(out);
        const QByteArray reference = "&#" + QByteArray::number(QString::fromUtf8(row.typed).toUcs4().front()) + ";";
        EXPECT_EQ(readAll(out), head + body + reference + tail);
        EXPECT_EQ(buffer.GetEncoding(), TTextEncoding::Declared);
    }

    // A name no converter knows, or bytes the named set cannot read back: read as a page that
    // declares nothing, and saved with no byte changed.
    const struct {
        const char *name;
        QByteArray bytes;
        TTextEncoding encoding;
    } fallbacks[] = {
        {"unknown name, UTF-8", "<meta charset=\"x-no-such-set\"><p>caf\xC3\xA9", TTextEncoding::Utf8},
        {"unknown name, 8-bit", "<meta charset=\"x-no-such-set\"><p>caf\xE9 \x80", TTextEncoding::Windows1252},
        {"not Shift_JIS", "<meta charset=\"shift_jis\"><p>\x81\x20\xA0\xFD", TTextEncoding::Windows1252},
        {"stateful set", "<meta charset=\"iso-2022-jp\"><p>\x1B$B$3\x1B(B", TTextEncoding::Utf8},
    };
    for (const auto &c : fallbacks) {
        SCOPED_TRACE(c.name);
        const QString in = dir.filePath(u"fallback.html"_s), out = dir.filePath(u"fallback-out.html"_s);
        writeAll(in, c.bytes);
        TTextBuffer buffer;
        buffer.Load(in);
        EXPECT_EQ(buffer.GetEncoding(), c.encoding);
        buffer.Save(out);
        EXPECT_TRUE(sameFiles(in, out));
    }
}

TEST_P(TextBufferFiles, FailedSavesLeaveTheOldFile)
{
    const QString file = path(u"ro.txt"_s);
    writeAll(file, "old");
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    TTextBuffer buffer(GetParam());
    buffer.InsertText(0, u"new"_s);
    EXPECT_THROW(buffer.Save(file), EFileError);
    EXPECT_EQ(readAll(file), QByteArray("old"));
    EXPECT_THROW(buffer.Save(path(u"missing/x.txt"_s)), EFileError);
    EXPECT_THROW(buffer.Load(path(u"missing.txt"_s)), EFileError);
    EXPECT_EQ(buffer.Text(), u"new"_s) << "a failed load keeps the text";
}

TEST_P(TextBufferFiles, LineBreaksAcrossReadChunksStayWhole)
{
    // The file is read a mebibyte at a time: put a CR LF across that boundary.
    for (qsizetype at : {qsizetype(1 << 20) - 1, qsizetype(1 << 20) - 2}) {
        QByteArray bytes(at, 'a');
        bytes += "\r\nb\xC3\xA9";
        const QString in = path(u"chunk.in"_s), out = path(u"chunk.out"_s);
        writeAll(in, bytes);
        TTextBuffer buffer(GetParam());
        buffer.Load(in);
        EXPECT_EQ(buffer.GetLineCount(), 2);
        EXPECT_EQ(buffer.GetLineStart(1), at + 2);
        EXPECT_TRUE(buffer.CheckBlocks());
        buffer.Save(out);
        EXPECT_TRUE(sameFiles(in, out));
    }
}

// Read chunks of plain ASCII are taken as they are; the chunks around them decode as UTF-8. Whatever
// the mix, the text is the file's, and a file that is not UTF-8 after all is read as Windows-1252.
TEST_P(TextBufferFiles, PlainAndOtherReadChunksJoinUp)
{
    const qsizetype chunk = 1 << 20;
    const QByteArray plain(chunk, 'a');
    auto ending = [&](const QByteArray &tail) { return QByteArray(chunk - tail.size(), 'b') + tail; };
    const struct {
        const char *name;
        QByteArray bytes;
        TTextEncoding encoding;
    } cases[] = {
        {"plain then wide", plain + "x\xE2\x82\xAC\r\n", TTextEncoding::Utf8},
        {"latin, plain, wide", ending("caf\xC3\xA9") + plain + "\xE2\x82\xAC", TTextEncoding::Utf8},
        {"wide then plain", ending("\xE2\x82\xAC\r") + "\n" + plain, TTextEncoding::Utf8},
        {"a character across chunks", ending("\xE2") + "\x82\xAC" + plain, TTextEncoding::Utf8},
        {"plain then a bad byte", plain + "x\xFF", TTextEncoding::Windows1252},
        {"a cut character then plain", ending("\xC3\xA9\xE2\x82") + plain, TTextEncoding::Windows1252},
        {"plain then a cut character", plain + "x\xE2\x82", TTextEncoding::Windows1252},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = path(u"mix.in"_s), out = path(u"mix.out"_s);
        writeAll(in, c.bytes);
        TTextBuffer buffer(GetParam());
        buffer.Load(in);
        EXPECT_EQ(buffer.GetEncoding(), c.encoding);
        const QString expected = c.encoding == TTextEncoding::Utf8
                                     ? QString::fromUtf8(c.bytes)
                                     : QStringDecoder("windows-1252").decode(c.bytes).operator QString();
        EXPECT_TRUE(buffer.Text() == expected);
        EXPECT_TRUE(buffer.CheckBlocks());
        buffer.Save(out);
        EXPECT_TRUE(sameFiles(in, out));
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TextBufferFiles, ::testing::Values(TTextBuffer::DefaultBlockSize, 4));

// The disk fills up in the middle of a save of a few mebibytes, each piece written going a bit
// further: the save fails, the old file is kept as it was (with every name of a file of two hard
// links, which is written in place), no hidden file is left, and the text stays. In each of the
// encodings whose pieces are made by a loop of their own.
TEST(TextBufferSave, ASaveThatFillsTheDiskFailsAndKeepsTheOldFile)
{
    struct Case {
        const char *name;
        TTextEncoding encoding;
        QString line;
        bool secondLink;
        const char *codec;
        QByteArray bom;
    } cases[] = {
        {"UTF-8, replaced", TTextEncoding::Utf8, u"<p>plain ASCII text of a long page</p>\n"_s, false, "UTF-8", {}},
        {"UTF-8, written in place", TTextEncoding::Utf8, u"<p>caf\u00E9 \u20AC wide text</p>\n"_s, true, "UTF-8", {}},
        {"UTF-16, replaced", TTextEncoding::Utf16LE, u"<p>caf\u00E9 text</p>\n"_s, false, "UTF-16LE", "\xFF\xFE"},
        {"Windows-1252, written in place", TTextEncoding::Windows1252, u"<p>caf\u00E9 \u20AC</p>\n"_s, true,
         "windows-1252", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"page.htm"_s), link = dir.filePath(u"link.htm"_s);
        const QByteArray old = "<p>the old text</p>\n";
        writeAll(file, old);
        if (c.secondLink) {
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
        }
        const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

        TTextBuffer buffer;
        buffer.SetEncoding(c.encoding);
        const QString text = c.line.repeated(3 * (1 << 20) / c.line.size());
        buffer.InsertText(0, text);
        {
            kvtest::ScopedFileSizeLimit full((3 << 20) / 2);
            ASSERT_TRUE(full.valid());
            EXPECT_THROW(buffer.Save(file), EFileError);
        }
        EXPECT_TRUE(readAll(file) == old) << "the file holds " << readAll(file).size() << " bytes";
        if (c.secondLink) {
            EXPECT_TRUE(readAll(link) == old) << "its other name holds " << readAll(link).size() << " bytes";
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), names) << "no new file is left";
        EXPECT_TRUE(buffer.Text() == text);

        // With room on the disk the same save writes all of it.
        buffer.Save(file);
        const QByteArray whole = c.bom + QStringEncoder(c.codec).encode(text).operator QByteArray();
        EXPECT_EQ(readAll(file).size(), whole.size());
        EXPECT_TRUE(readAll(file) == whole);
    }
}

TEST(TextBuffer, LinesOfEveryBreakKind)
{
    TTextBuffer buffer(3);
    buffer.InsertText(0, u"a\r\nbb\rc\n\nd"_s);
    ASSERT_EQ(buffer.GetLineCount(), 5);
    const qsizetype starts[] = {0, 3, 6, 8, 9};
    const qsizetype lengths[] = {1, 2, 1, 0, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buffer.GetLineStart(i), starts[i]) << i;
        EXPECT_EQ(buffer.GetLineLength(i), lengths[i]) << i;
    }
    const qsizetype lineOf[] = {0, 0, 0, 1, 1, 1, 2, 2, 3, 4, 4};
    for (int offset = 0; offset <= 10; ++offset)
        EXPECT_EQ(buffer.GetLineFromOffset(offset), lineOf[offset]) << offset;
    EXPECT_THROW(buffer.GetLineStart(5), ETextBufferError);
    EXPECT_THROW(buffer.GetLineFromOffset(11), ETextBufferError);

    // Splitting and joining a CR LF pair changes the line count.
    buffer.InsertText(2, u"x"_s);
    EXPECT_EQ(buffer.GetLineCount(), 6);
    buffer.ReplaceText(2, 1, QString());
    EXPECT_EQ(buffer.GetLineCount(), 5);
    EXPECT_TRUE(buffer.CheckBlocks());
}

TEST(TextBuffer, ReadsClipAtTheEndAndBadRangesThrow)
{
    TTextBuffer buffer;
    buffer.InsertText(0, u"hello"_s);
    char16_t out[10] = {};
    EXPECT_EQ(buffer.ReadText(3, 9, out), 2);
    EXPECT_EQ(std::u16string(out, 2), u"lo");
    EXPECT_EQ(buffer.ReadText(5, 3, out), 0);
    EXPECT_EQ(buffer.GetText(1, 100), u"ello"_s);
    buffer.ReplaceText(3, 100, u"p!"_s);
    EXPECT_EQ(buffer.Text(), u"help!"_s) << "the count is clipped at the end";
    EXPECT_THROW(buffer.InsertText(6, u"x"_s), ETextBufferError);
    EXPECT_THROW(buffer.InsertText(-1, u"x"_s), ETextBufferError);
    EXPECT_THROW(buffer.GetText(-1, 1), ETextBufferError);
}

TEST(TextBuffer, Words)
{
    TTextBuffer buffer;
    buffer.InsertText(0, u"<p>héllo_2 wörld</p>"_s);
    struct Case {
        qsizetype offset;
        bool found;
        qsizetype start, length;
    } cases[] = {{3, true, 3, 7}, {6, true, 3, 7}, {10, true, 3, 7}, {11, true, 11, 5}, {0, false, 0, 0}, {20, false, 20, 0}};
    for (const Case &c : cases) {
        qsizetype start = -1, length = -1;
        EXPECT_EQ(buffer.FindWord(c.offset, start, length), c.found) << c.offset;
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.offset;
            EXPECT_EQ(length, c.length) << c.offset;
        }
    }
    qsizetype pos = 0;
    EXPECT_TRUE(buffer.FindWordStart(10, pos));
    EXPECT_EQ(pos, 3);
    EXPECT_FALSE(buffer.FindWordStart(3, pos));
    EXPECT_TRUE(buffer.FindWordEnd(11, pos));
    EXPECT_EQ(pos, 16);
    EXPECT_FALSE(buffer.FindWordEnd(10, pos));
}

TEST(TextBuffer, NotificationsArriveInsideTheEditInOrder)
{
    TTextBuffer buffer;
    RecordingSink sink;
    QString seen;
    sink.onChange = [&] { seen = buffer.Text(); };
    const qint32 cookie = buffer.Advise(&sink);
    buffer.InsertText(0, u"ab\ncd"_s);
    EXPECT_EQ(seen, u"ab\ncd"_s);
    EXPECT_EQ(sink.log, QStringList({u"4"_s, u"1 0 0 5"_s, u"15 0 0 5"_s, u"16 0 1"_s, u"17 0 0 5"_s, u"18"_s}));

    sink.log.clear();
    buffer.BeginEdit();
    buffer.ReplaceText(3, 2, u"x"_s);
    buffer.ReplaceText(0, 3, QString());
    buffer.EndEdit();
    EXPECT_EQ(sink.log, QStringList({u"4"_s, u"1 3 2 1"_s, u"15 3 2 1"_s, u"16 1 0"_s, u"17 3 2 1"_s, u"1 0 3 0"_s,
                                     u"15 0 3 0"_s, u"16 0 -1"_s, u"17 0 3 0"_s, u"18"_s}));

    sink.log.clear();
    TTextBufferProperties p = buffer.GetProperties();
    p.LineEndType = leMac;
    buffer.SetProperties(p);
    buffer.SetProperties(p);
    EXPECT_EQ(sink.log, QStringList({u"19 1 0"_s}));
    p.LineEndType = 3;
    EXPECT_THROW(buffer.SetProperties(p), ETextBufferError);

    sink.log.clear();
    buffer.Unadvise(cookie);
    buffer.InsertText(0, u"y"_s);
    EXPECT_TRUE(sink.log.isEmpty());
    EXPECT_THROW(buffer.Unadvise(cookie), ETextBufferError);
}

// Random edits (fixed seed) against a plain string; the line index must always agree with one
// computed from the text, also with blocks so small that every edit splits or joins them. Blocks
// of Latin-1 text are kept a byte a character until a wider character comes in: the second alphabet
// mixes them.
TEST(TextBuffer, LineIndexAgreesWithARebuildAfterRandomEdits)
{
    for (const QString &alphabet : {u"ab\r\n\r\nxy z\n\r"_s, u"a\u00e9\r\n\r\n\u20acy \u00ff\n\r\U0001F600"_s})
    for (qsizetype blockSize : {qsizetype(4), qsizetype(64), TTextBuffer::DefaultBlockSize}) {
        SCOPED_TRACE(blockSize);
        std::mt19937 rng(20240);
        TTextBuffer buffer(blockSize);
        QString model;
        for (int i = 0; i < 10000; ++i) {
            const qsizetype start = std::uniform_int_distribution<qsizetype>(0, model.size())(rng);
            const qsizetype count = rng() % 3 == 0 ? std::uniform_int_distribution<qsizetype>(0, qMin<qsizetype>(40, model.size() - start))(rng) : 0;
            QString text;
            const int n = int(rng() % (i % 50 == 0 ? 200 : 6));
            for (int k = 0; k < n; ++k)
                text.append(alphabet[int(rng() % alphabet.size())]);
            buffer.ReplaceText(start, count, text);
            model.replace(start, count, text);
            if (i % 500 == 0) {
                ASSERT_TRUE(buffer.CheckBlocks()) << i;
            }
        }
        ASSERT_EQ(buffer.Text(), model);
        ASSERT_TRUE(buffer.CheckBlocks());
        // Saved as UTF-8 with every line break a LF, as the whole text is encoded at once (a
        // surrogate pair the edits split is a replacement character in both).
        QTemporaryDir dir;
        buffer.Save(dir.filePath(u"saved"_s));
        QString unix = model;
        unix.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
        QStringEncoder utf8(QStringConverter::Utf8);
        ASSERT_EQ(readAll(dir.filePath(u"saved"_s)), QByteArray(utf8.encode(unix)));
        const QList<qsizetype> starts = buffer.LineStartsFromScratch();
        ASSERT_EQ(buffer.GetLineCount(), starts.size());
        for (qsizetype line = 0; line < starts.size(); ++line) {
            ASSERT_EQ(buffer.GetLineStart(line), starts[line]) << line;
            const qsizetype end = line + 1 < starts.size() ? starts[line + 1] : model.size() + 1;
            QStringView content = QStringView(model).mid(starts[line], qMin(end, model.size()) - starts[line]);
            content.chop(content.endsWith(u"\r\n") ? 2 : content.endsWith(u'\n') || content.endsWith(u'\r') ? 1 : 0);
            ASSERT_EQ(buffer.GetLineLength(line), content.size()) << line;
            for (qsizetype off = starts[line]; off < end; ++off) {
                ASSERT_EQ(buffer.GetLineFromOffset(off), line) << off;
            }
        }
        // The long lines, found from the blocks' ends, are those the line starts give.
        for (qsizetype span : {2, 9, 60}) {
            std::vector<qsizetype> longer;
            for (qsizetype line = 0; line < starts.size(); ++line)
                if ((line + 1 < starts.size() ? starts[line + 1] : model.size()) - starts[line] > span)
                    longer.push_back(line);
            ASSERT_EQ(buffer.LinesLongerThan(span), longer) << span;
        }
    }
}

TEST(TextBuffer, EditsAreRecordedAsUndoUnits)
{
    TTextBuffer buffer(4);
    TGenericUndoManager undo;
    buffer.SetUndoManager(&undo);
    buffer.InsertText(0, u"hello world"_s);
    buffer.ReplaceText(0, 5, u"goodbye"_s);
    buffer.ReplaceText(7, 6, QString());
    ASSERT_EQ(undo.EnumUndoable().size(), 3);
    EXPECT_EQ(undo.EnumUndoable()[0]->GetDescription(), u"Delete"_s);
    EXPECT_EQ(undo.EnumUndoable()[1]->GetDescription(), u"Replace"_s);
    EXPECT_EQ(undo.EnumUndoable()[2]->GetDescription(), u"Insert"_s);
    undo.UndoTo(undo.EnumUndoable()[1]);
    EXPECT_EQ(buffer.Text(), u"hello world"_s);
    EXPECT_EQ(undo.EnumRedoable().size(), 2);
    undo.RedoTo(undo.EnumRedoable()[1]);
    EXPECT_EQ(buffer.Text(), u"goodbye"_s);
    EXPECT_TRUE(buffer.CheckBlocks());

    // Loading a file drops the history: its units belong to the old text.
    QTemporaryDir dir;
    writeAll(dir.filePath(u"f"_s), "file");
    buffer.Load(dir.filePath(u"f"_s));
    EXPECT_TRUE(undo.EnumUndoable().isEmpty());
    EXPECT_TRUE(undo.EnumRedoable().isEmpty());
}

} // namespace

namespace {

// UTF-16 code units of the UTF-8 bytes before at: one for each first byte of a character, two for
// those of four bytes.
qsizetype unitsBefore(const QByteArray &bytes, qsizetype from, qsizetype at)
{
    qsizetype units = 0;
    for (qsizetype i = from; i < at; ++i) {
        const auto b = quint8(bytes[i]);
        units += (b & 0xC0) == 0x80 ? 0 : b >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

// A file long enough to be read and decoded in pieces side by side: every character lands in its
// place, whether the pieces' bytes are all ASCII (shown where they were read), Latin-1 or wider;
// characters of two, three and four bytes (a surrogate pair) and CR LF pairs cut by a boundary
// between pieces, for two, three or four of them, are read whole; bytes that are not UTF-8 in any
// piece send the whole file down the Windows-1252 reading; a byte-order mark is kept. Saving gives
// the file's bytes again, and again after edits in blocks of each kind.
TEST(TextBuffer, ALongFileReadInPiecesKeepsEveryByteInItsPlace)
{
    QTemporaryDir dir;
    // Lines of letters with mixed line breaks, in stretches of a few mebibytes that are ASCII,
    // Latin-1 ("é") and wider ("€", an emoji), so that blocks of every kind lie side by side.
    QByteArray bytes;
    std::mt19937 rng(5);
    const char *breaks[] = {"\r\n", "\r\n", "\n", "\r"};
    const char *wider[] = {"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    while (bytes.size() < 36 * 1024 * 1024) {
        const int stretch = int(bytes.size() / (3 * 1024 * 1024)) % 4;
        bytes += QByteArray(int(rng() % 90), char('a' + rng() % 26));
        if (stretch > 0 && rng() % 3 == 0)
            bytes += stretch == 3 && rng() % 2 ? wider[2] : wider[stretch];
        bytes += breaks[rng() % 4];
    }
    // Where the pieces begin for two, three or four threads, after a byte-order mark or without
    // one: the bytes around those places are made plain letters, for the cases to put theirs there.
    const auto boundaries = [&](qsizetype from) {
        std::set<qsizetype> at;
        for (qsizetype pieces = 2; pieces <= 4; ++pieces)
            for (qsizetype k = 1; k < pieces; ++k)
                at.insert(from + (bytes.size() - from) * k / pieces);
        return at;
    };
    const auto isContinuation = [&](qsizetype i) { return (quint8(bytes[i]) & 0xC0) == 0x80; };
    for (const qsizetype from : {0, 3}) {
        for (const qsizetype b : boundaries(from)) {
            qsizetype first = b - 8, last = b + 8;
            while (isContinuation(first))
                --first;
            while (isContinuation(last))
                ++last;
            bytes.replace(first, last - first, QByteArray(last - first, 'x'));
        }
    }
    QByteArray ascii = bytes;
    for (char &b : ascii)
        b = quint8(b) < 0x80 ? b : 'x';
    // The first byte of a character at or after at.
    const auto characterAt = [](const QByteArray &text, qsizetype at) {
        while ((quint8(text[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    };

    const QString path = dir.filePath(u"long.htm"_s);
    struct Case {
        const char *what;
        QByteArray put;   // written over the bytes that end where a piece begins, and those after
        qsizetype before; // how many of them lie before it
        bool bom = false;
        qsizetype at = -1; // or at this one place only
        TTextEncoding encoding = TTextEncoding::Utf8;
    };
    for (const Case &c : {Case{"two bytes across each boundary", "\xC3\xA9", 1},
                          Case{"three bytes, two before", "\xE2\x82\xAC", 2},
                          Case{"three bytes, one before", "\xE2\x82\xAC", 1},
                          Case{"four bytes, three before", "\xF0\x9F\x98\x80", 3},
                          Case{"four bytes, two before", "\xF0\x9F\x98\x80", 2},
                          Case{"four bytes, one before", "\xF0\x9F\x98\x80", 1},
                          Case{"CR LF across each boundary", "\r\n", 1},
                          Case{"a byte-order mark", "\xC3\xA9", 1, true},
                          Case{"an overlong form in the third piece", "\xC0\xAF", 0, false, 20 * 1024 * 1024,
                               TTextEncoding::Windows1252},
                          Case{"a surrogate in UTF-8 in the second piece", "\xED\xA0\x80", 0, false, 10 * 1024 * 1024,
                               TTextEncoding::Windows1252},
                          Case{"a sequence cut by the end", "\xE2\x82", 0, false, bytes.size() - 2, TTextEncoding::Windows1252},
                          Case{"all ASCII", {}, 0},
                          Case{"UTF-8 in the last piece of ASCII", "\xC3\xA9", 0, false, 30 * 1024 * 1024},
                          Case{"a byte no UTF-8 has in the middle of ASCII", "\xE9", 0, false, 17 * 1024 * 1024 + 3,
                               TTextEncoding::Windows1252}}) {
        const bool plain = QByteArrayView(c.what).contains("ASCII");
        QByteArray file = plain ? ascii : bytes;
        if (c.bom)
            file.replace(0, 3, "\xEF\xBB\xBF");
        const qsizetype from = c.bom ? 3 : 0;
        std::vector<qsizetype> places;
        if (c.at >= 0)
            places.push_back(c.at);
        else
            for (const qsizetype b : boundaries(from))
                places.push_back(b - c.before);
        for (const qsizetype at : places)
            file.replace(at, c.put.size(), c.put);
        ASSERT_TRUE(kvtest::writeFile(path, file));
        TTextBuffer buffer;
        buffer.Load(path);
        EXPECT_EQ(buffer.GetEncoding(), c.bom ? TTextEncoding::Utf8Bom : c.encoding) << c.what;
        if (c.encoding == TTextEncoding::Windows1252) {
            EXPECT_EQ(buffer.GetLength(), file.size()) << c.what;
        } else {
            EXPECT_EQ(buffer.GetLength(), unitsBefore(file, from, file.size())) << c.what;
            const QString put = QString::fromUtf8(c.put);
            for (const qsizetype at : places)
                EXPECT_EQ(buffer.GetText(unitsBefore(file, from, at), put.size()), put) << c.what << " at " << at;
        }
        EXPECT_TRUE(buffer.CheckBlocks()) << c.what;
        EXPECT_EQ(buffer.GetLineCount(), buffer.LineStartsFromScratch().size()) << c.what;
        // Every byte back in its place when saved, the mixed line breaks as they were.
        buffer.Save(dir.filePath(u"same.htm"_s));
        EXPECT_TRUE(readAll(dir.filePath(u"same.htm"_s)) == file) << c.what;
        if (c.encoding != TTextEncoding::Utf8 || plain || c.bom)
            continue;
        // Edits (from the end on) across the last boundary, in a wide block, a Latin-1 one and an
        // ASCII one.
        struct Edit {
            qsizetype at, removed; // bytes
            QByteArray put;
        };
        for (const Edit &e : {Edit{places.back(), c.put.size(), "\xC3\xBC\r"},
                              Edit{characterAt(file, 6 * 1024 * 1024 + 1000), 0, "<p>"},
                              Edit{characterAt(file, 3 * 1024 * 1024 + 1000), 0, "\xC3\xBC"}, Edit{1000, 1, "\xE2\x82\xAC"}}) {
            const qsizetype start = unitsBefore(file, 0, e.at);
            const qsizetype count = unitsBefore(file, e.at, e.at + e.removed);
            buffer.ReplaceText(start, count, QString::fromUtf8(e.put));
            file.replace(e.at, e.removed, e.put);
        }
        EXPECT_TRUE(buffer.CheckBlocks()) << c.what;
        buffer.Save(dir.filePath(u"edited.htm"_s));
        EXPECT_TRUE(readAll(dir.filePath(u"edited.htm"_s)) == file) << c.what;
    }
}

// A large ASCII file is read whole and its blocks show it until they change: the text, the line
// index and the bytes saved are those of the file, and edits that widen a block, cross blocks or
// join them change only what they change. A large file with one character past ASCII at its end
// is read as UTF-8 as before.
TEST(TextBuffer, LargeAsciiFileRoundTripsThroughEdits)
{
    QTemporaryDir dir;
    QByteArray bytes;
    std::mt19937 rng(11);
    while (bytes.size() < 5 * 1024 * 1024) {
        bytes += QByteArray(int(rng() % 120), char('a' + rng() % 26));
        bytes += rng() % 9 == 0 ? "<p>\t{x}\r\n" : "\r\n";
    }
    const QString path = dir.filePath(u"big.htm"_s);
    ASSERT_TRUE(kvtest::writeFile(path, bytes));
    QString model = QString::fromLatin1(bytes);

    TTextBuffer buffer;
    buffer.Load(path);
    EXPECT_EQ(buffer.GetEncoding(), TTextEncoding::Utf8);
    ASSERT_EQ(buffer.Text(), model);
    ASSERT_TRUE(buffer.CheckBlocks());
    ASSERT_EQ(buffer.GetLineCount(), buffer.LineStartsFromScratch().size());
    buffer.Save(dir.filePath(u"same.htm"_s));
    EXPECT_EQ(readAll(dir.filePath(u"same.htm"_s)), bytes);

    struct Edit {
        qsizetype start, count;
        QString text;
    };
    const qsizetype middle = model.size() / 2;
    for (const Edit &e : {Edit{middle, 0, u"\u00e9\u20ac"_s}, Edit{10, 0, u"x"_s}, Edit{middle - 20000, 30000, QString()},
                          Edit{model.size() - 40000, 3, u"\r\n"_s}, Edit{0, 1, u"<"_s}}) {
        buffer.ReplaceText(e.start, e.count, e.text);
        model.replace(e.start, e.count, e.text);
    }
    ASSERT_EQ(buffer.Text(), model);
    ASSERT_TRUE(buffer.CheckBlocks());
    ASSERT_EQ(buffer.LineStartsFromScratch().size(), buffer.GetLineCount());
    // Saved with every line break in the file's type, CR LF.
    buffer.Save(dir.filePath(u"edited.htm"_s));
    QString windows = model;
    windows.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
    EXPECT_EQ(readAll(dir.filePath(u"edited.htm"_s)), windows.toUtf8());

    // Past ASCII at the very end: read as UTF-8 from the start.
    ASSERT_TRUE(kvtest::writeFile(path, bytes + "\xC3\xA9"));
    TTextBuffer other;
    other.Load(path);
    EXPECT_EQ(other.GetEncoding(), TTextEncoding::Utf8);
    EXPECT_EQ(other.Text(), QString::fromLatin1(bytes) + u"\u00e9"_s);
    EXPECT_TRUE(other.CheckBlocks());
}

// --- files the editor must not hold --------------------------------------------------------------

namespace {

// Loads the file into a buffer that holds "kept", in a child process with little memory to spare
// that an alarm ends (tests/common: runInSmallChild): "loaded", or the error's kind and message and
// whether the buffer kept its text ("too big|<message>|kept", "refused|<message>|kept").
QString loadInSmallChild(const QString &path)
{
    return kvtest::runInSmallChild([&path] {
        QString result;
        TTextBuffer buffer;
        buffer.InsertText(0, u"kept"_s);
        try {
            buffer.Load(path);
            return u"loaded"_s;
        } catch (const ETextBufferOutOfMemory &e) {
            result = u"too big|"_s + e.Message();
        } catch (const EFileError &e) {
            result = u"refused|"_s + e.Message();
        } catch (const std::exception &e) {
            result = u"other|"_s + QString::fromUtf8(e.what());
        }
        return result + (buffer.Text() == u"kept"_s ? u"|kept"_s : u"|lost"_s);
    });
}

} // namespace

// A sparse file of 100 GB (it takes no disk space; an archive can hold one) is refused before
// anything is read, with its name and size; a pipe and a device are opened without blocking and
// refused; so is a folder. The buffer keeps the text it had each time.
TEST(TextBufferLoad, AFileTooBigOrNoFileIsRefusedAtOnceAndTheTextStays)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(u"big.htm"_s);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(100) << 30));
    }
    const QString pipe = dir.filePath(u"pipe.htm"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString notAFile = u" is not a file (a folder, a pipe, a device or a socket).|kept"_s;
    const struct {
        QString path;
        QString start, end;
    } rows[] = {
        {big, u"too big|"_s + big + u" is too big to read: it holds 100 GB (107,374,182,400 bytes), and this computer "_s,
         u" now.|kept"_s},
        {pipe, u"refused|"_s + pipe + notAFile, {}},
        {u"/dev/zero"_s, u"refused|/dev/zero"_s + notAFile, {}},
        {dir.path(), u"refused|"_s + dir.path() + notAFile, {}},
    };
    for (const auto &row : rows) {
        const QString result = loadInSmallChild(row.path);
        EXPECT_TRUE(result.startsWith(row.start)) << row.path << ": " << result;
        EXPECT_TRUE(result.endsWith(row.end)) << row.path << ": " << result;
    }
}

// A long page that memory holds opens whole (300 MB, a few characters past ASCII among them); a name
// with a byte that is not UTF-8 opens its own file, not the one Qt would reach for it.
TEST(TextBufferLoad, WhatMemoryHoldsOpensWholeUnderItsOwnName)
{
    QTemporaryDir dir;
    const QByteArray line = "<p class=\"row\">Some text of a long page, row after row.</p>\r\n";
    QByteArray bytes;
    bytes.reserve(qsizetype(300) << 20);
    while (bytes.size() < (qsizetype(300) << 20))
        bytes += line;
    bytes += "<p>caf\xC3\xA9 \xE2\x82\xAC</p>\r\n";
    const QString page = dir.filePath(u"long.htm"_s);
    ASSERT_TRUE(kvtest::writeFile(page, bytes));
    {
        TTextBuffer buffer;
        buffer.Load(page);
        EXPECT_EQ(buffer.GetEncoding(), TTextEncoding::Utf8);
        EXPECT_EQ(buffer.GetLength(), bytes.size() - 3);
        EXPECT_EQ(buffer.GetLineCount(), bytes.count('\n') + 1);
        EXPECT_EQ(buffer.GetText(buffer.GetLength() - 15, 15), u"<p>caf\u00E9 \u20AC</p>\r\n"_s);
        EXPECT_TRUE(buffer.CheckBlocks());
    }
    bytes.clear();
    bytes.squeeze();

    const QByteArray own = QFile::encodeName(dir.path()) + "/bad\xFF.htm";
    ASSERT_TRUE(kvtest::writeFile(dir.filePath(u"bad\uFFFD.htm"_s), "NEIGHBOUR"));
    const int fd = ::open(own.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "<p>own</p>", 10), 10);
    ::close(fd);
    TTextBuffer buffer;
    buffer.Load(dir.path() + u"/bad"_s + QChar(char16_t(0xDCFF)) + u".htm"_s);
    EXPECT_EQ(buffer.Text(), u"<p>own</p>"_s);
    ::unlink(own.constData()); // Qt's clean-up would reach the neighbour's name
}

namespace {

// Every entry of the folder as "name=link:<text>" or "name=file:<bytes>", in name order.
QStringList folderState(const QString &folder)
{
    QStringList state;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString full = folder + u'/' + name;
        const QFileInfo info(full);
        state << (info.isSymLink() ? name + u"=link:"_s + info.symLinkTarget()
                                   : name + u"=file:"_s + QString::fromUtf8(readAll(full)));
    }
    return state;
}

// Moves a file over another, as rename(2) does (QFile::rename does not replace).
bool moveOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void makeLink(const QString &target, const QString &link)
{
    QFile::remove(link);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// A page and its neighbours: real.htm (the target of page.htm when it is opened through a link),
// other.htm, and a private file.
struct SwapFolder {
    explicit SwapFolder(bool openedThroughLink)
    {
        writeAll(real, "<p>real</p>");
        writeAll(other, "<p>other</p>");
        writeAll(secret, "SECRET");
        QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (openedThroughLink)
            makeLink(u"real.htm"_s, page);
        else
            writeAll(page, "<p>page</p>");
    }
    QTemporaryDir dir;
    QString page = dir.filePath(u"page.htm"_s), real = dir.filePath(u"real.htm"_s);
    QString other = dir.filePath(u"other.htm"_s), secret = dir.filePath(u"secret.txt"_s);
};

} // namespace

// The name of an open page comes to lead to another file before it is saved (a link planted by
// someone who may write in its folder, another file renamed over it, the page's own link pointed
// elsewhere): the save writes nothing and says what is there. Written over once the user agreed,
// the text goes to the name itself, never through a link that was not the page's own.
TEST(TextBufferSave, AnotherFileAtTheNameIsNotWrittenUntilAgreedAndThenOnlyAtTheName)
{
    enum Written { AtTheName, ThroughTheOwnLink };
    const struct {
        const char *name;
        bool openedThroughLink;
        std::function<void(SwapFolder &)> swap;
        TFileSwap expected;
        Written written;
    } cases[] = {
        {"a link planted", false, [](SwapFolder &f) { makeLink(f.secret, f.page); }, TFileSwap::NowLink, AtTheName},
        {"a link to nothing planted", false, [](SwapFolder &f) { makeLink(f.dir.filePath(u"made.txt"_s), f.page); },
         TFileSwap::NowLink, AtTheName},
        {"another file renamed over it", false, [](SwapFolder &f) { ASSERT_TRUE(moveOver(f.other, f.page)); },
         TFileSwap::OtherFile, AtTheName},
        {"its own link led elsewhere", true, [](SwapFolder &f) { makeLink(f.secret, f.page); }, TFileSwap::Relinked,
         AtTheName},
        {"its own link replaced by a file", true,
         [](SwapFolder &f) {
             QFile::remove(f.page);
             writeAll(f.page, "<p>planted</p>");
         },
         TFileSwap::OtherFile, AtTheName},
        {"the file of its own link swapped", true, [](SwapFolder &f) { ASSERT_TRUE(moveOver(f.other, f.real)); },
         TFileSwap::OtherFile, ThroughTheOwnLink},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SwapFolder f(c.openedThroughLink);
        TTextBuffer buffer;
        buffer.Load(f.page);
        buffer.InsertText(0, u"NEW "_s);
        c.swap(f);
        const QStringList before = folderState(f.dir.path());

        TFileIdentity agreed;
        try {
            buffer.Save(f.page);
            ADD_FAILURE() << "saved without a word";
        } catch (const ETextFileSwapped &e) {
            EXPECT_EQ(e.Swap, c.expected);
            EXPECT_TRUE(e.Message().contains(f.page)) << e.Message().toStdString();
            agreed = e.Now;
        }
        EXPECT_EQ(folderState(f.dir.path()), before) << "nothing was written";

        buffer.SaveOver(f.page, agreed);
        // Only the page changed: at its name a file with the text (a link there replaced, where it
        // led left as it was), or the file of its own link.
        const QString changed = c.written == AtTheName ? u"page.htm="_s : u"real.htm="_s;
        QStringList after = before;
        for (QString &entry : after) {
            if (entry.startsWith(changed))
                entry = changed + u"file:"_s + buffer.Text();
        }
        EXPECT_EQ(folderState(f.dir.path()), after) << "only the page was written";
        // What was written is the file from now on.
        buffer.InsertText(0, u"2 "_s);
        EXPECT_NO_THROW(buffer.Save(f.page));
    }
}

// Nothing else stands at the name: the page is written without a word, through the link it was
// opened by, again after each save, and anew when it was deleted.
TEST(TextBufferSave, TheSameFileOrADeletedOneIsWrittenWithoutAWord)
{
    {
        SwapFolder f(false);
        TTextBuffer buffer;
        buffer.Load(f.page);
        for (const char16_t *text : {u"1", u"2"}) {
            buffer.InsertText(0, QStringView(text));
            EXPECT_NO_THROW(buffer.Save(f.page));
        }
        EXPECT_EQ(readAll(f.page), QByteArray("21<p>page</p>"));
        // Deleted since it was last saved: written anew.
        ASSERT_TRUE(QFile::remove(f.page));
        buffer.InsertText(0, u"3"_s);
        EXPECT_NO_THROW(buffer.Save(f.page));
        EXPECT_EQ(readAll(f.page), QByteArray("321<p>page</p>"));
    }
    {
        SwapFolder f(true);
        TTextBuffer buffer;
        buffer.Load(f.page);
        for (const char16_t *text : {u"1", u"2"}) {
            buffer.InsertText(0, QStringView(text));
            EXPECT_NO_THROW(buffer.Save(f.page));
        }
        EXPECT_EQ(QFileInfo(f.page).symLinkTarget(), f.real) << "the page's own link stays";
        EXPECT_EQ(readAll(f.real), QByteArray("21<p>real</p>"));
        // The link's file deleted: written anew where the link leads.
        ASSERT_TRUE(QFile::remove(f.real));
        buffer.InsertText(0, u"3"_s);
        EXPECT_NO_THROW(buffer.Save(f.page));
        EXPECT_EQ(readAll(f.real), QByteArray("321<p>real</p>"));
        EXPECT_EQ(QFileInfo(f.page).symLinkTarget(), f.real);
    }
    {
        // A name the buffer has not met (Save As) is written as it stands: through a link there.
        SwapFolder f(false);
        makeLink(u"real.htm"_s, f.dir.filePath(u"alias.htm"_s));
        TTextBuffer buffer;
        buffer.Load(f.page);
        buffer.InsertText(0, u"1"_s);
        buffer.Save(f.dir.filePath(u"alias.htm"_s));
        EXPECT_EQ(readAll(f.real), QByteArray("1<p>page</p>"));
        EXPECT_EQ(readAll(f.page), QByteArray("<p>page</p>"));
    }
}

// The user agreed to write over one thing; by the time the text goes, another stands there.
TEST(TextBufferSave, SaveOverWritesOnlyOverWhatWasAgreedTo)
{
    SwapFolder f(false);
    TTextBuffer buffer;
    buffer.Load(f.page);
    buffer.InsertText(0, u"NEW "_s);
    makeLink(f.other, f.page);
    TFileIdentity agreed;
    try {
        buffer.Save(f.page);
    } catch (const ETextFileSwapped &e) {
        agreed = e.Now;
    }
    ASSERT_TRUE(agreed.IsLink);
    makeLink(f.secret, f.page);
    const QStringList before = folderState(f.dir.path());
    try {
        buffer.SaveOver(f.page, agreed);
        ADD_FAILURE() << "written over what was not agreed to";
    } catch (const ETextFileSwapped &e) {
        EXPECT_EQ(e.Swap, TFileSwap::Relinked);
        EXPECT_EQ(e.Now.LinkText, QFile::encodeName(f.secret));
    }
    EXPECT_EQ(folderState(f.dir.path()), before);
}

// A copy saved under another name (a working copy sent to a server) leaves the page's own file
// known: a link put at the page's name is still noticed.
TEST(TextBufferSave, ACopySavedElsewhereLeavesThePageKnown)
{
    SwapFolder f(false);
    TTextBuffer buffer;
    buffer.Load(f.page);
    buffer.InsertText(0, u"1"_s);
    buffer.Save(f.dir.filePath(u"copy.htm"_s));
    makeLink(f.secret, f.page);
    EXPECT_THROW(buffer.Save(f.page), ETextFileSwapped);
    EXPECT_EQ(readAll(f.secret), QByteArray("SECRET"));
}

namespace {

// Runs a shell command line of the test's own (the tools another program would use on a page).
void shell(const QString &line)
{
    ASSERT_EQ(::system(QFile::encodeName(line).constData()), 0) << line;
}

QString quoted(const QString &path)
{
    return u"'"_s + path + u"'"_s;
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Deletes the file and writes another in its place; true when the system gave the new file the old
// one's inode number (ext4 hands a freed number out again only after a while, tmpfs never).
bool rewriteWithTheSameInode(const QString &path, const QByteArray &text)
{
    const ino_t was = inodeOf(path);
    QFile::remove(path);
    writeAll(path, text);
    return inodeOf(path) == was;
}

} // namespace

// The program itself wrote the page again (a WebSite-wide replace) over the file the buffer read:
// the file there now is taken as the page's. Not when someone else wrote the page in between (the
// program's write went over a text the buffer never saw, and the next save asks), nor a link that
// stands where none was.
TEST(TextBufferSave, APageTheProgramRewroteIsAdoptedOnlyOverWhatTheBufferRead)
{
    SwapFolder f(false);
    const auto keyOf = [](const QString &path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return TFileKey::Of(st);
    };
    // The program's write: read, then a new file put at the name.
    const auto rewrite = [&](const QByteArray &text) {
        const TFileKey read = keyOf(f.page);
        const QString made = f.dir.filePath(u"made.htm"_s);
        QFile out(made);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
        out.close();
        EXPECT_TRUE(moveOver(made, f.page));
        return read;
    };
    TTextBuffer buffer;
    buffer.Load(f.page);
    buffer.InsertText(0, u"1"_s);
    buffer.AdoptRewrittenFile(f.page, rewrite("<p>replaced</p>"));
    EXPECT_NO_THROW(buffer.Save(f.page));

    shell(u"printf '<p>theirs</p>' > "_s + quoted(f.page));
    buffer.InsertText(0, u"2"_s);
    buffer.AdoptRewrittenFile(f.page, rewrite("<p>theirs, replaced</p>"));
    EXPECT_THROW(buffer.Save(f.page), ETextFileSwapped);
    EXPECT_EQ(readAll(f.page), QByteArray("<p>theirs, replaced</p>"));

    makeLink(f.secret, f.page);
    buffer.AdoptRewrittenFile(f.page, keyOf(f.secret));
    EXPECT_THROW(buffer.Save(f.page), ETextFileSwapped);
    EXPECT_EQ(readAll(f.secret), QByteArray("SECRET"));
}

// Another program writes the open page in place (printf >, cat >>, cp over it, an editor that writes
// in place), or deletes it and writes it again under the same inode number, between the read and the
// save: the save writes nothing and says so; once the user agreed, the page goes to its name as a
// new file with the mode it had, and what is there from then on is known again.
TEST(TextBufferSave, APageWrittenInPlaceSinceItWasReadIsNotWrittenUntilAgreed)
{
    const struct {
        const char *name;
        std::function<bool(const QString &page, const QString &other)> change;
        QByteArray theirs;
    } cases[] = {
        {"printf >", [](const QString &page, const QString &) {
             shell(u"printf '<p>theirs</p>' > "_s + quoted(page));
             return true;
         }, "<p>theirs</p>"},
        {"the same size, in the same second", [](const QString &page, const QString &) {
             shell(u"printf '<p>PAGE</p>' > "_s + quoted(page));
             return true;
         }, "<p>PAGE</p>"},
        {"cat >>", [](const QString &page, const QString &other) {
             shell(u"cat "_s + quoted(other) + u" >> "_s + quoted(page));
             return true;
         }, "<p>page</p><p>other</p>"},
        {"cp over it", [](const QString &page, const QString &other) {
             shell(u"cp "_s + quoted(other) + u" "_s + quoted(page));
             return true;
         }, "<p>other</p>"},
        {"deleted and written again under its inode number", [](const QString &page, const QString &) {
             return rewriteWithTheSameInode(page, "<p>again</p>");
         }, "<p>again</p>"},
    };
    // The number is the old one's when the system gave it again; else the buffer is told that it
    // read the new file's number, which is what it sees when the system does.
    const auto sameNumber = [](TTextBuffer &buffer, const QString &page) {
        TFileIdentity read = *buffer.KnownFile(page);
        read.Inode = quint64(inodeOf(page));
        buffer.RememberFile(page, read);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SwapFolder f(false);
        ASSERT_TRUE(QFile::setPermissions(f.page, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        TTextBuffer buffer;
        buffer.Load(f.page);
        buffer.InsertText(0, u"NEW "_s);
        const ino_t read = inodeOf(f.page);
        if (!c.change(f.page, f.other))
            sameNumber(buffer, f.page);
        else
            ASSERT_EQ(inodeOf(f.page), read) << "the same inode";

        TFileIdentity agreed;
        try {
            buffer.Save(f.page);
            ADD_FAILURE() << "saved over their text without a word";
        } catch (const ETextFileSwapped &e) {
            EXPECT_EQ(e.Swap, TFileSwap::Changed);
            EXPECT_TRUE(e.Message().contains(f.page)) << e.Message().toStdString();
            agreed = e.Now;
        }
        EXPECT_EQ(readAll(f.page), c.theirs) << "nothing was written";

        buffer.SaveOver(f.page, agreed);
        EXPECT_EQ(readAll(f.page), QByteArray("NEW <p>page</p>"));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(f.page).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode the page had";
        EXPECT_EQ(readAll(f.other), QByteArray("<p>other</p>"));
        buffer.InsertText(0, u"2 "_s);
        EXPECT_NO_THROW(buffer.Save(f.page)) << "what was written is known";
        EXPECT_EQ(readAll(f.page), QByteArray("2 NEW <p>page</p>"));
    }
}

// An ext4 file system that keeps whole seconds (128-byte inodes have no room for nanoseconds), as
// FAT, SMB and older NFS give: a loop image the test mounts, for root (a test that can not mount one
// is skipped, as where no other disk can be mounted). why says what was missing.
struct SecondsDisk {
    SecondsDisk()
    {
        if (::geteuid() != 0) {
            why = u"mounting a loop image needs root"_s;
            return;
        }
        const QString image = dir.filePath(u"seconds.img"_s);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20)) {
            why = u"no room for the image"_s;
            return;
        }
        file.close();
        int code = -1;
        kvtest::runProgram(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, u"-I"_s, u"128"_s, image}, &code);
        if (code != 0) {
            why = u"mkfs.ext4 -I 128 failed"_s;
            return;
        }
        folder = dir.filePath(u"mnt"_s);
        QDir().mkpath(folder);
        const QByteArray errors = kvtest::runProgram(u"mount"_s, {u"-o"_s, u"loop"_s, image, folder}, &code);
        if (code != 0) {
            why = u"cannot mount a loop image here: "_s + QString::fromLocal8Bit(errors);
            folder.clear();
            return;
        }
        mounted = true;
    }
    ~SecondsDisk()
    {
        if (mounted)
            kvtest::runProgram(u"umount"_s, {u"-l"_s, folder});
    }
    QTemporaryDir dir;
    QString folder;
    QString why;
    bool mounted = false;
};

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Waits for the start of the next second, so that what follows falls in one second.
void waitForANewSecond()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::usleep(useconds_t((1000000000 - now.tv_nsec) / 1000 + 20000));
}

// On a file system with one-second times, another program writes the page in place with a text of
// the same size in the second in which it was read (also while the read goes on), or last written:
// its size and times are what they were. The save sees the other bytes, asks, and writes nothing; a
// page no one changed is saved without a question.
TEST(TextBufferSave, ASameSizeWriteInTheSecondOfTheReadOnOneSecondTimesIsSeen)
{
    KVTEST_REQUIRE_PROGRAM("mkfs.ext4", "e2fsprogs");
    SecondsDisk disk;
    if (!disk.mounted)
        GTEST_SKIP() << disk.why.toStdString();
    const QString page = disk.folder + u"/page.htm"_s;
    const struct {
        const char *name;
        bool afterASave;
        bool theyWrite;
        bool whileItIsRead = false;
    } cases[] = {
        {"written in the second it was read", false, true},
        {"written while it was read, in that second", false, true, true},
        {"written in the second it was saved", true, true},
        {"left alone, read in the same second", false, false},
        {"left alone, saved in the same second", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A run that crossed into the next second shows nothing of this: it is made again.
        bool oneSecond = false;
        for (int attempt = 0; attempt < 5 && !oneSecond; ++attempt) {
            waitForANewSecond();
            writeAll(page, "<p>page</p>");
            // Their text has the size of what the file holds.
            QByteArray ours = "NEW <p>page</p>", theirs = "<p>PAGE</p>";
            const struct stat asRead = statOf(page);
            TTextBuffer buffer;
            if (c.whileItIsRead)
                SetLoadReadHook([&] { writeAll(page, theirs); });
            buffer.Load(page);
            SetLoadReadHook({});
            if (c.whileItIsRead) {
                ASSERT_EQ(buffer.Text(), u"<p>page</p>"_s) << "what was read before their write";
            }
            buffer.InsertText(0, u"NEW "_s);
            if (c.afterASave) {
                buffer.Save(page);
                buffer.InsertText(0, u"2 "_s);
                ours = "2 NEW <p>page</p>";
                theirs = "NEW <p>PAGE</p>";
            }
            const struct stat before = c.whileItIsRead ? asRead : statOf(page);
            if (c.theyWrite && !c.whileItIsRead) {
                QFile file(page);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_EQ(file.write(theirs), theirs.size());
                file.close();
            }
            const struct stat after = statOf(page);
            ASSERT_EQ(after.st_mtim.tv_nsec, 0) << "a file system with one-second times";
            ASSERT_EQ(after.st_ino, before.st_ino);
            ASSERT_EQ(after.st_size, before.st_size);
            if (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_ctim.tv_sec != before.st_ctim.tv_sec)
                continue;
            oneSecond = true;
            if (c.theyWrite) {
                try {
                    buffer.Save(page);
                    ADD_FAILURE() << "saved over their text without a word";
                } catch (const ETextFileSwapped &e) {
                    EXPECT_EQ(e.Swap, TFileSwap::Changed);
                }
                EXPECT_EQ(readAll(page), theirs) << "their text stays";
            } else {
                EXPECT_NO_THROW(buffer.Save(page));
                EXPECT_EQ(readAll(page), ours);
            }
        }
        EXPECT_TRUE(oneSecond) << "no run fell within one second";
    }
}

// A page read from a file system mounted read-only (here a read-only view of a folder another program
// writes through): Yes to "changed by another program" is refused with the system's reason, not as a
// page marked read-only, which the user could change.
TEST(TextBufferSave, YesOnAReadOnlyFileSystemSaysTheFileSystemIsReadOnly)
{
    KVTEST_REQUIRE(::geteuid() == 0, "only root mounts a read-only view of a folder");
    QTemporaryDir mounts;
    const QString writable = mounts.filePath(u"writable"_s), view = mounts.filePath(u"view"_s);
    ASSERT_TRUE(QDir().mkpath(writable) && QDir().mkpath(view));
    ASSERT_EQ(::mount("kvtest-pages", QFile::encodeName(writable).constData(), "tmpfs", 0, "mode=0755"), 0)
        << std::strerror(errno);
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmountWritable{QFile::encodeName(writable)};
    ASSERT_EQ(::mount(QFile::encodeName(writable).constData(), QFile::encodeName(view).constData(), nullptr, MS_BIND,
                      nullptr), 0)
        << std::strerror(errno);
    Unmount unmountView{QFile::encodeName(view)};
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(view).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    writeAll(writable + u"/page.htm"_s, "<p>old</p>\n");
    const QString page = view + u"/page.htm"_s;
    TTextBuffer buffer;
    buffer.Load(page);
    buffer.InsertText(0, u"<p>typed</p>\n"_s);
    writeAll(writable + u"/page.htm"_s, "<p>old</p>\n<p>another program's line</p>\n");
    TFileIdentity agreed;
    try {
        buffer.Save(page);
        ADD_FAILURE() << "written without a question";
    } catch (const ETextFileSwapped &e) {
        agreed = e.Now;
    }
    try {
        buffer.SaveOver(page, agreed);
        ADD_FAILURE() << "written on a read-only file system";
    } catch (const ETextFileReadOnly &e) {
        ADD_FAILURE() << "refused as a read-only page: " << qPrintable(e.Message());
    } catch (const EFileError &e) {
        EXPECT_EQ(e.Message(), u"Cannot write %1: %2"_s.arg(page, QString::fromLocal8Bit(std::strerror(EROFS))));
    }
    EXPECT_EQ(readAll(page), "<p>old</p>\n<p>another program's line</p>\n");
}

// The file at the name changed its state but holds the very bytes read or last written: a touch, a
// change of mode, a copy of the same bytes moved over it, a hard link to another page of the same
// bytes. The save asks nothing; a file in the page's place is replaced, never written into.
TEST(TextBufferSave, TheSameBytesRaiseNoQuestion)
{
    const struct {
        const char *name;
        std::function<void(SwapFolder &)> change;
    } cases[] = {
        {"touch", [](SwapFolder &f) { shell(u"touch -d '+1 hour' "_s + quoted(f.page)); }},
        {"chmod", [](SwapFolder &f) { shell(u"chmod 600 "_s + quoted(f.page)); }},
        {"cp and mv of the same bytes", [](SwapFolder &f) {
             shell(u"cp "_s + quoted(f.page) + u" "_s + quoted(f.page + u".tmp"_s) + u" && mv "_s + quoted(f.page + u".tmp"_s)
                   + u" "_s + quoted(f.page));
         }},
        {"a hard link to another page of the same bytes", [](SwapFolder &f) {
             writeAll(f.other, "<p>page</p>");
             shell(u"ln -f "_s + quoted(f.other) + u" "_s + quoted(f.page));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SwapFolder f(false);
        TTextBuffer buffer;
        buffer.Load(f.page);
        buffer.InsertText(0, u"NEW "_s);
        c.change(f);
        const QByteArray other = readAll(f.other);
        EXPECT_NO_THROW(buffer.Save(f.page));
        EXPECT_EQ(readAll(f.page), QByteArray("NEW <p>page</p>"));
        EXPECT_EQ(readAll(f.other), other) << "the other page is not written into";
    }
    // The bytes last written count as those read did.
    SwapFolder f(false);
    TTextBuffer buffer;
    buffer.Load(f.page);
    buffer.InsertText(0, u"1 "_s);
    buffer.Save(f.page);
    shell(u"touch -d '+2 hours' "_s + quoted(f.page));
    buffer.InsertText(0, u"2 "_s);
    EXPECT_NO_THROW(buffer.Save(f.page));
    EXPECT_EQ(readAll(f.page), QByteArray("2 1 <p>page</p>"));
}
