/*
 * Checks how the bytes of a file become text and how edited text becomes bytes again, over several
 * encodings. Bytes are written to a temporary file, read into a TFileText, changed in its Text and
 * written back, and the file is then compared byte for byte. The Exact flag set while decoding
 * links the two directions: it foretells whether the write is accepted. The last test covers the
 * step before that, telling UTF-16 from other bytes when no mark is present.
 */
#include "common/bytefixtures.h"
#include "common/testsupport.h"
#include "core/filetext.h"
#include "core/fileutils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

using kvtest::fileBytes;

// Every reader of whole files gives every character of the file (the last one too), and a text read
// exactly comes back as the same bytes; one that can not be is never written.
TEST(FileText, EveryReaderKeepsEveryByteAndWritingBackGivesTheSameBytes)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.htm"_s);
    for (const kvtest::ByteFixture &f : kvtest::ByteFixtures()) {
        SCOPED_TRACE(f.what);
        const QByteArray bytes = f.bytes();
        const kv::TFileText read = kv::DecodeFileText(bytes);
        EXPECT_EQ(read.Text, f.text);
        EXPECT_EQ(read.Exact, f.exact);
        ASSERT_TRUE(kvtest::writeFile(file, bytes));
        QString whole, lines;
        ASSERT_TRUE(LoadFileToString(file, whole));
        ASSERT_TRUE(LoadTextFile(file, lines));
        EXPECT_EQ(whole, f.text);
        // Line breaks are the one expected difference between the two loaders: LoadFileToString
        // keeps them as they are in the file, LoadTextFile ends lines with CR LF.
        EXPECT_EQ(lines, LinesEndedWithCrLf(f.text));

        kv::TFileText text;
        ASSERT_TRUE(kv::ReadFileText(file, text));
        // DONE is one character longer than KEY, so in a fixture that holds KEY a write that
        // silently did nothing, or kept the old length, would not match.
        text.Text.replace(u"KEY"_s, u"DONE"_s);
        QString error;
        EXPECT_EQ(kv::WriteFileText(file, text, &error), f.exact) << error.toStdString();
        // After a refusal the file must still hold the original bytes, not a partly converted
        // text.
        EXPECT_EQ(fileBytes(file), f.exact ? f.with(u"DONE"_s) : bytes);
        if (!f.exact) {
            EXPECT_TRUE(error.startsWith(file + u" was left as it was"_s)) << error.toStdString();
        }
    }
}

TEST(FileText, ANewCharacterTheEncodingCanNotHoldLeavesTheFileAsItWas)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.htm"_s);
    struct Row {
        const char *what;
        QByteArray bytes;
        QString added;
        bool writes;
    } rows[] = {
        {"Windows-1252 and the euro sign", "caf\xE9", u"\u20AC"_s, true},
        {"Windows-1252 and a CJK character", "caf\xE9", u"\u65E5"_s, false},
        {"Shift_JIS and a Latin letter it lacks", "<meta charset=\"shift_jis\">\x93\xFA", u"\u0153"_s, false},
        {"UTF-8 and a lone surrogate", "caf\xC3\xA9", QString(QChar(0xD800)), false},
        {"UTF-32 and a lone surrogate", QByteArray("\xFF\xFE\0\0a\0\0\0", 8), QString(QChar(0xDC00)), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(kvtest::writeFile(file, row.bytes));
        kv::TFileText text;
        ASSERT_TRUE(kv::ReadFileText(file, text));
        // Without this, a refused write could be due to the original bytes and would say nothing
        // about the added character.
        ASSERT_TRUE(text.Exact);
        text.Text += row.added;
        QString error;
        EXPECT_EQ(kv::WriteFileText(file, text, &error), row.writes);
        if (row.writes) {
            EXPECT_EQ(kv::DecodeFileText(fileBytes(file)).Text, text.Text);
        } else {
            EXPECT_EQ(fileBytes(file), row.bytes);
            EXPECT_TRUE(error.contains(u"cannot write"_s)) << error.toStdString();
        }
    }
}

// UTF-16 without a byte order mark is told by the zero halves of its code units; text of astral
// characters alone, whose units need hold no zero byte, by its surrogate pairs.
TEST(FileText, UnicodeWithoutAMarkIsToldByItsUnits)
{
    // In the last row the little-endian units are D83D, 4241, 4443: a high surrogate with no low
    // one after it, so it does not count as a pair.
    const struct {
        const char *what;
        QByteArray bytes;
        std::optional<TTextEncoding> expected;
    } rows[] = {
        {"markup in UTF-16LE", QByteArray("<\0p\0>\0h\0i\0", 10), TTextEncoding::Utf16LENoBom},
        {"markup in UTF-16BE", QByteArray("\0<\0p\0>\0h\0i", 10), TTextEncoding::Utf16BENoBom},
        // U+1F601 three times: D83D DE01, no zero byte in either order.
        {"astral characters in UTF-16LE", "\x3D\xD8\x01\xDE\x3D\xD8\x01\xDE\x3D\xD8\x01\xDE", TTextEncoding::Utf16LENoBom},
        {"astral characters in UTF-16BE", "\xD8\x3D\xDE\x01\xD8\x3D\xDE\x01\xD8\x3D\xDE\x01", TTextEncoding::Utf16BENoBom},
        {"astral characters in UTF-8", "\xF0\x9F\x98\x81\xF0\x9F\x98\x81", std::nullopt},
        {"markup in UTF-8", "<p>caf\xC3\xA9</p>", std::nullopt},
        {"a lone high surrogate first", "\x3D\xD8\x41\x42\x43\x44", std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(kv::Utf16WithoutBom(row.bytes), row.expected);
        if (row.expected) {
            // Rows without an expected value leave open which encoding DecodeFileText falls back
            // to.
            EXPECT_EQ(kv::DecodeFileText(row.bytes).Encoding, *row.expected);
        }
    }
}
