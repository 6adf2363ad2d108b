/*
 * Checks palette reading from JASC and RIFF .pal, .act and GIF data, the web-safe palettes and the
 * nearest-colour lookup. Small builders put the file bytes together in memory, with counts that
 * may disagree with the entries that follow. Most reading tests hand those bytes straight to
 * ReadPaletteData with the kind of file stated; one writes them to a temporary folder to check how
 * LoadPaletteFile picks the reader by extension. Data that is not recognised gives 256 black
 * entries, while some damaged or missing files raise an error, and the tests keep these outcomes
 * apart.
 */
#include "common/testsupport.h"
#include "imaging/palettes.h"
#include "platform/dialogs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TPaletteEntry rgb(int r, int g, int b, int flags = 0)
{
    return TPaletteEntry{quint8(r), quint8(g), quint8(b), quint8(flags)};
}

// The count is text, not a number, so a test can state "many", "-4" or a count that differs from
// the lines supplied.
QByteArray jasc(const QByteArray &count, const QList<QByteArray> &entries, const QByteArray &eol = "\r\n")
{
    QByteArray text = "JASC-PAL" + eol + "0100" + eol + count + eol;
    for (const QByteArray &e : entries)
        text += e + eol;
    return text;
}

// Builds a 24-byte header and then four bytes per entry. Both size fields stay zero, so reading
// must not depend on them. The stated count and the stored entries are separate, which allows a
// file that ends early.
QByteArray riff(int count, int storedEntries)
{
    QByteArray data = "RIFF" + QByteArray(4, '\0') + "PAL data" + QByteArray(4, '\0');
    data += char(0x00);
    data += char(0x03);
    // The count is stored low byte first: 400 is 0x190, written as 90 01.
    data += char(count & 0xFF);
    data += char(count >> 8);
    for (int i = 0; i < storedEntries; ++i) {
        // Entry i is i, 255 - i, 7 with flags i % 3, so a shifted read shows up in the red and
        // green values.
        data += char(i);
        data += char(255 - i);
        data += char(7);
        data += char(i % 3);
    }
    return data;
}

QList<QByteArray> greyLines(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i)
        lines.append(QByteArray::number(i % 256) + ' ' + QByteArray::number(i % 256) + ' ' + QByteArray::number(i % 256));
    return lines;
}

// The result for unrecognised data: a full count with black entries, not a count of zero.
void expectDefault(const TPaletteRecord &r)
{
    EXPECT_EQ(r.palNumEntries, 256);
    for (const TPaletteEntry &e : r.palPalEntry)
        ASSERT_EQ(e, rgb(0, 0, 0));
}

TEST(PaletteFiles, JascCountsFieldsAndLineEnds)
{
    struct Case {
        const char *name;
        QByteArray data;
        int count;
        int index;
        TPaletteEntry entry;
    };
    // The count is limited to 0 to 256, and text that is not a number reads as 0. In "12  34 56"
    // the second blank makes an empty green field, so 34 becomes blue and 56 is left over. Values
    // are cut to eight bits: 300 - 256 = 44, 256 gives 0 and -1 gives 255.
    const Case cases[] = {
        {"count above 256 reads 256", jasc("300", greyLines(300)), 256, 255, rgb(255, 255, 255)},
        {"count 16", jasc("16", greyLines(300)), 16, 15, rgb(15, 15, 15)},
        {"double blank is an empty field", jasc("1", {"12  34 56"}), 1, 0, rgb(12, 0, 34)},
        {"values keep their low eight bits", jasc("1", {"300 256 -1 9"}), 1, 0, rgb(44, 0, 255)},
        {"LF line ends", jasc("2", {"1 2 3", "4 5 6"}, "\n"), 2, 1, rgb(4, 5, 6)},
        {"CR line ends", jasc("2", {"1 2 3", "4 5 6"}, "\r"), 2, 1, rgb(4, 5, 6)},
        {"count not a number", jasc("many", {"1 2 3"}), 0, 0, rgb(0, 0, 0)},
        {"negative count", jasc("-4", {"1 2 3"}), 0, 0, rgb(0, 0, 0)},
        {"field not a number", jasc("1", {"x 2 y"}), 1, 0, rgb(0, 2, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TPaletteRecord r = ReadPaletteData(c.data, TPaletteFileKind::Pal);
        EXPECT_EQ(r.palNumEntries, c.count);
        EXPECT_EQ(r.palPalEntry[c.index], c.entry);
    }
}

TEST(PaletteFiles, JascWithMissingOrShortEntryLinesIsAnError)
{
    // Three ways to run out of text: two of three promised lines, an entry of two fields, and a
    // file that ends after its signature. A short JASC file throws, whereas a short RIFF file
    // below reports its error in a box and keeps what it read.
    for (const QByteArray &data : {jasc("3", {"1 2 3", "4 5 6"}), jasc("1", {"1 2"}), QByteArray("JASC-PAL\r\n")})
        EXPECT_THROW(ReadPaletteData(data, TPaletteFileKind::Pal), EPaletteIndexError) << data.constData();
}

TEST(PaletteFiles, RiffEntriesSignatureAndTruncation)
{
    const TPaletteRecord r = ReadPaletteData(riff(3, 3), TPaletteFileKind::Pal);
    EXPECT_EQ(r.palNumEntries, 3);
    EXPECT_EQ(r.palPalEntry[2], rgb(2, 253, 7, 2)) << "the flags byte is kept";
    EXPECT_EQ(r.palPalEntry[3], rgb(0, 0, 0));

    // The count is capped at 256, and the 300 stored entries are enough to fill it.
    EXPECT_EQ(ReadPaletteData(riff(400, 300), TPaletteFileKind::Pal).palNumEntries, 256);

    QByteArray wrong = riff(3, 3);
    // Byte 9 is the A of "PAL", so the signature no longer matches.
    wrong[9] = 'X';
    expectDefault(ReadPaletteData(wrong, TPaletteFileKind::Pal));
    expectDefault(ReadPaletteData(QByteArray(), TPaletteFileKind::Pal));

    // The hook answers the message box in place of a user and counts the calls.
    int boxes = 0;
    ScopedMessageBoxHook hook([&boxes](const MessageBoxRequest &request) {
        EXPECT_EQ(request.Text, u"Stream read error"_s);
        ++boxes;
        return idOK;
    });
    // 200 entries are promised and two stored. The count stays at 200, the two are kept and the
    // others are black.
    const TPaletteRecord cut = ReadPaletteData(riff(200, 2), TPaletteFileKind::Pal);
    EXPECT_EQ(boxes, 1) << "one box for the whole shortfall";
    EXPECT_EQ(cut.palNumEntries, 200);
    EXPECT_EQ(cut.palPalEntry[1], rgb(1, 254, 7, 1));
    EXPECT_EQ(cut.palPalEntry[2], rgb(0, 0, 0));
}

TEST(PaletteFiles, ActTablesRepeatTheLastColourOfAShortFile)
{
    QByteArray full(768, '\0');
    // 768 bytes are 256 entries of three. The values wrap at 256, so the last entry is 235, 242,
    // 249.
    for (int i = 0; i < 768; ++i)
        full[i] = char(i * 7);
    TPaletteRecord r = ReadPaletteData(full + "ignored", TPaletteFileKind::Act);
    EXPECT_EQ(r.palNumEntries, 256);
    EXPECT_EQ(r.palPalEntry[0], rgb(0, 7, 14));
    EXPECT_EQ(r.palPalEntry[255], rgb(quint8(765 * 7), quint8(766 * 7), quint8(767 * 7)));

    // Five bytes make one whole entry, 1 2 3, and two channels of the next. Its blue is missing
    // and stays 3 from the entry before, and the resulting 4 5 3 fills the rest of the table.
    r = ReadPaletteData(QByteArray("\x01\x02\x03\x04\x05", 5), TPaletteFileKind::Act);
    EXPECT_EQ(r.palNumEntries, 256);
    EXPECT_EQ(r.palPalEntry[1], rgb(4, 5, 3)) << "a missing byte keeps the channel of the entry before";
    EXPECT_EQ(r.palPalEntry[255], rgb(4, 5, 3));
}

TEST(PaletteFiles, GifGlobalColourTable)
{
    QByteArray gif = QByteArray("GIF89a") + QByteArray(7, '\0');
    // Byte 10 holds the flags: the high bit says that a global table follows, and the low three
    // bits n give 2 << n colours. 0xF1 has n = 1 and so 4 colours, starting at byte 13.
    gif[10] = char(0xF1);
    for (int i = 0; i < 4; ++i)
        gif += QByteArray(3, char(10 * (i + 1)));
    TPaletteRecord r = ReadPaletteData(gif, TPaletteFileKind::Gif);
    // The count is 256 even for a table of four colours; the entries after them are black.
    EXPECT_EQ(r.palNumEntries, 256);
    EXPECT_EQ(r.palPalEntry[3], rgb(40, 40, 40));
    EXPECT_EQ(r.palPalEntry[4], rgb(0, 0, 0));

    QByteArray cut = gif;
    cut[10] = char(0x87); // 256 colours promised, 4 present
    r = ReadPaletteData(cut, TPaletteFileKind::Gif);
    EXPECT_EQ(r.palPalEntry[3], rgb(40, 40, 40));
    EXPECT_EQ(r.palPalEntry[4], rgb(0, 0, 0));

    QByteArray noTable = gif;
    // 0x71 is the same byte with the high bit clear, so the colours that follow are not taken for
    // a table.
    noTable[10] = char(0x71);
    expectDefault(ReadPaletteData(noTable, TPaletteFileKind::Gif));
    expectDefault(ReadPaletteData("PNG" + gif.mid(3), TPaletteFileKind::Gif));
    // Five bytes are less than the signature, let alone the flags at byte 10.
    expectDefault(ReadPaletteData("GIF89", TPaletteFileKind::Gif));
}

TEST(PaletteFiles, LoadChoosesTheReaderByExtensionInAnyCase)
{
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so its bytes are on disk before LoadPaletteFile
    // opens the path.
    const auto write = [&dir](const QString &name, const QByteArray &data) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    };
    QByteArray gif = QByteArray("GIF87a") + QByteArray(7, '\0');
    gif[10] = char(0x80);
    gif += "\x01\x02\x03\x04\x05\x06";

    EXPECT_EQ(LoadPaletteFile(write(u"a.PAL"_s, jasc("2", {"1 2 3", "4 5 6"})))->palNumEntries, 2);
    EXPECT_EQ(LoadPaletteFile(write(u"b.Pal"_s, riff(5, 5)))->palNumEntries, 5);
    EXPECT_EQ(LoadPaletteFile(write(u"c.ACT"_s, "\x09\x08\x07"))->palPalEntry[0], rgb(9, 8, 7));
    EXPECT_EQ(LoadPaletteFile(write(u"d.GIF"_s, gif))->palPalEntry[1], rgb(4, 5, 6));
    // The contents are a valid JASC palette, but only the extension counts, and .bmp has no
    // reader.
    expectDefault(*LoadPaletteFile(write(u"e.bmp"_s, jasc("2", {"1 2 3", "4 5 6"}))));
    // An extension without a reader gives the default even when the file does not exist; with a
    // known one a missing file is an error.
    expectDefault(*LoadPaletteFile(dir.filePath(u"missing.txt"_s)));
    for (const char *missing : {"none.pal", "none.act", "none.gif"})
        EXPECT_THROW(LoadPaletteFile(dir.filePath(QString::fromLatin1(missing))), EFileError) << missing;
}

TEST(WebSafePalettes, ComputedOrderAndResourceBytes)
{
    // Blue changes fastest, then green, then red, so the index is 36r + 6g + b with levels of 0 to
    // 5 in steps of 51: entry 36 is the first with red 51.
    const TPalette computed = CreateWebSafePalette();
    EXPECT_EQ(computed->palNumEntries, 216);
    EXPECT_EQ(computed->palPalEntry[0], rgb(0, 0, 0));
    EXPECT_EQ(computed->palPalEntry[1], rgb(0, 0, 51));
    EXPECT_EQ(computed->palPalEntry[36], rgb(51, 0, 0));
    EXPECT_EQ(computed->palPalEntry[215], rgb(255, 255, 255));

    const QByteArray resource = WebSafePaletteResource();
    ASSERT_EQ(resource.size(), 1052);
    // The length is stated because the text holds zero bytes and would end at the first. The size
    // field 0x0414 is 1044, the 1052 bytes less the eight before its count begins.
    EXPECT_EQ(resource.left(24), QByteArray("RIFF\x14\x04\0\0PAL data\x08\x04\0\0\0\x03\0\x01", 24));
    const TPaletteRecord r = ReadPaletteData(resource, TPaletteFileKind::Pal);
    EXPECT_EQ(r.palNumEntries, 256);
    // The resource runs the other way from the computed palette, from white down to black at 215,
    // and black fills it up to 256 entries.
    EXPECT_EQ(r.palPalEntry[0], rgb(255, 255, 255));
    EXPECT_EQ(r.palPalEntry[1], rgb(255, 255, 204));
    EXPECT_EQ(r.palPalEntry[6], rgb(255, 204, 255));
    EXPECT_EQ(r.palPalEntry[215], rgb(0, 0, 0));
    EXPECT_EQ(r.palPalEntry[255], rgb(0, 0, 0));
}

TEST(PaletteLookups, WeightedDistanceAndNearestEntry)
{
    // The squared differences are weighted 3 for red, 10 for green and 1 for blue.
    EXPECT_EQ(WeightedColourDistance(0, 0, 0, 10, 0, 0, INT_MAX), 300);
    EXPECT_EQ(WeightedColourDistance(0, 0, 0, 0, 10, 0, INT_MAX), 1000);
    EXPECT_EQ(WeightedColourDistance(0, 0, 0, 0, 0, 10, INT_MAX), 100);
    // Green is added first, and its 1000 already exceeds 500, so red and blue are left out.
    EXPECT_EQ(WeightedColourDistance(0, 0, 0, 10, 10, 10, 500), 1000) << "returns early once past the limit";
    // Green gives 10 and red 300; their 310 is past the limit of 100, so blue's 100 is not added.
    // A result above the limit only says "too far" and is not the full distance.
    EXPECT_EQ(WeightedColourDistance(0, 0, 0, 10, 1, 10, 100), 310);

    TPaletteRecord r;
    r.palNumEntries = 8;
    r.palPalEntry[3] = rgb(10, 20, 30);
    r.palPalEntry[7] = rgb(10, 20, 30);
    r.palPalEntry[5] = rgb(200, 200, 200);
    EXPECT_EQ(NearestPaletteEntry(r, 10, 20, 30), 7) << "equals go to the highest index";
    // The nearest is entry 5 at 3 * 100 + 10 * 100 = 1300, not an exact match.
    EXPECT_EQ(NearestPaletteEntry(r, 190, 210, 200), 5);
    r.palNumEntries = 0;
    // Without entries the answer is still index 0, so a caller cannot tell it from a match there.
    EXPECT_EQ(NearestPaletteEntry(r, 1, 2, 3), 0);
}

TEST(PaletteLookups, ReadPaletteEntriesLeavesTheRecordForNoEntries)
{
    TPaletteRecord record;
    // Version 1 differs from the 0x0300 written by a real read, so an overwritten record would
    // show.
    record.palVersion = 1;
    record.palNumEntries = 3;
    record.palPalEntry[0] = rgb(9, 9, 9);
    ReadPaletteEntries(nullptr, record);
    TPaletteRecord empty;
    empty.palNumEntries = 0;
    ReadPaletteEntries(CreatePalette(empty), record);
    EXPECT_EQ(record.palVersion, 1);
    EXPECT_EQ(record.palNumEntries, 3);
    EXPECT_EQ(record.palPalEntry[0], rgb(9, 9, 9));

    // With entries to read, the version, count and colours are replaced together.
    ReadPaletteEntries(CreateWebSafePalette(), record);
    EXPECT_EQ(record.palVersion, 0x0300);
    EXPECT_EQ(record.palNumEntries, 216);
    EXPECT_EQ(record.palPalEntry[1], rgb(0, 0, 51));
}

} // namespace
