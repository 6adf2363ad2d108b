/*
 * Turns palette files into records of up to 256 colours, builds the two web-safe palettes and
 * finds the nearest entry to a colour. A load picks the kind from the extension, reads the bytes,
 * lets one format reader fill a default record and wraps a copy in a shared, constant object. The
 * RIFF and GIF readers return early on data they don't recognise, which leaves the default's 256
 * black entries as the result.
 */
#include "imaging/palettes.h"

#include "core/insidefolder.h"
#include "platform/dialogs.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

using namespace Qt::Literals::StringLiterals;

namespace {

// The RIFF palette header: "RIFF", size, "PAL ", "data", chunk size, version, count.
constexpr qsizetype RiffHeaderSize = 24;
// A GIF's logical screen descriptor ends at offset 13, where the global colour table starts.
constexpr qsizetype GifTableOffset = 13;
// The byte whose top bit tells that a global colour table is there and whose low three bits give
// its size.
constexpr qsizetype GifPackedOffset = 10;
constexpr int ActEntries = 256;

// Splits text into lines ending in CR LF, LF or CR, as a string list takes a text: a final line
// break does not start another line.
QList<QByteArrayView> splitLines(QByteArrayView text)
{
    // The views point into the caller's bytes, so the text must outlive the list. "a\r\nb\n" gives
    // "a" and "b", and an empty line in the middle is kept as an empty view.
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.append(text.sliced(start, i - start));
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(text.sliced(start));
    return lines;
}

// A decimal integer, or 0 when the text is not one (or does not fit).
int integerOrZero(QByteArrayView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

void readJasc(const QByteArray &data, TPaletteRecord &record)
{
    const QList<QByteArrayView> lines = splitLines(data);
    // Every access by number goes through this check, so a text with too few lines raises
    // EPaletteIndexError instead of reading past the list.
    const auto line = [&lines](qsizetype index) {
        if (index >= lines.size())
            throw EPaletteIndexError(u"List index out of bounds (%1)"_s.arg(index));
        return lines[index];
    };
    const int count = std::clamp(integerOrZero(line(2)), 0, MaxPaletteEntries);
    for (int i = 0; i < count; ++i) {
        const QByteArrayView text = line(3 + i);
        const QList<QByteArray> fields = text.toByteArray().split(' ');
        if (fields.size() < 3)
            throw EPaletteIndexError(u"List index out of bounds (%1)"_s.arg(fields.size()));
        TPaletteEntry &e = record.palPalEntry[i];
        e.peRed = quint8(integerOrZero(fields[0]));
        e.peGreen = quint8(integerOrZero(fields[1]));
        e.peBlue = quint8(integerOrZero(fields[2]));
        e.peFlags = 0;
    }
    record.palNumEntries = quint16(count);
}

quint16 readWord(const QByteArray &data, qsizetype offset)
{
    // Low byte first: 0x00 0x01 gives 256. The casts to quint8 keep a byte of 0x80 or more from
    // being sign-extended where char is signed.
    return quint16(quint8(data[offset]) | (quint8(data[offset + 1]) << 8));
}

void readRiff(const QByteArray &data, TPaletteRecord &record)
{
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "PAL ")
        return;
    if (data.size() < RiffHeaderSize) {
        // The header itself is cut short: there is no count to go by.
        MessageDlg(u"Stream read error"_s, mtError, mbOK);
        return;
    }
    // The count comes from the header word at offset 22; the chunk sizes before it are not
    // consulted. It replaces the default 256 even when the file turns out too short for its
    // entries.
    const int count = std::min<int>(readWord(data, 22), MaxPaletteEntries);
    record.palNumEntries = quint16(count);
    bool reported = false;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = RiffHeaderSize + 4 * qsizetype(i);
        // An entry is taken only when all four of its bytes are there, so a partly present one
        // stays black as well.
        if (at + 4 > data.size()) {
            // The entry stays black; one box tells of the whole shortfall.
            if (!reported)
                MessageDlg(u"Stream read error"_s, mtError, mbOK);
            reported = true;
            continue;
        }
        TPaletteEntry &e = record.palPalEntry[i];
        e.peRed = quint8(data[at]);
        e.peGreen = quint8(data[at + 1]);
        e.peBlue = quint8(data[at + 2]);
        e.peFlags = quint8(data[at + 3]);
    }
}

void readAct(const QByteArray &data, TPaletteRecord &record)
{
    // A byte the file lacks repeats the same channel of the entry before it.
    std::array<quint8, 3> previous{};
    for (int i = 0; i < ActEntries; ++i) {
        for (int c = 0; c < 3; ++c) {
            const qsizetype at = 3 * qsizetype(i) + c;
            if (at < data.size())
                previous[c] = quint8(data[at]);
        }
        record.palPalEntry[i] = TPaletteEntry{previous[0], previous[1], previous[2], 0};
    }
    record.palNumEntries = ActEntries;
}

void readGif(const QByteArray &data, TPaletteRecord &record)
{
    if (!data.startsWith("GIF") || data.size() <= GifPackedOffset)
        return;
    const quint8 packed = quint8(data[GifPackedOffset]);
    if (!(packed & 0x80))
        return;
    // Low bits of 3 give 1 << 4 = 16 entries. The record's count is not lowered to match: it stays
    // at the default 256, with black after the table's colours.
    const int entries = 1 << ((packed & 7) + 1); // at most 256
    for (int i = 0; i < entries; ++i) {
        const qsizetype at = GifTableOffset + 3 * qsizetype(i);
        if (at + 3 > data.size())
            break; // a cut-off table: the rest stays black
        record.palPalEntry[i] = TPaletteEntry{quint8(data[at]), quint8(data[at + 1]), quint8(data[at + 2]), 0};
    }
}

QByteArray readWholeFile(const QString &fileName)
{
    // Opened without blocking, a regular file only.
    const TOpenedFile opened = OpenRegularFile(fileName);
    if (!opened.IsOpen())
        throw EFileError(u"Cannot open file \"%1\". %2"_s.arg(fileName, opened.Error()));
    QFile file;
    // DontCloseHandle leaves the descriptor to opened, which is declared first and so outlives
    // this QFile.
    if (!file.open(opened.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw EFileError(u"Cannot open file \"%1\". %2"_s.arg(fileName, file.errorString()));
    // A palette needs no more than its header and 256 entries (a JASC text of 256 lines); whatever
    // lies beyond a generous cap is never read.
    constexpr qint64 enough = 1024 * 1024;
    return file.read(enough);
}

} // namespace

TPaletteRecord DefaultPaletteRecord()
{
    TPaletteRecord record;
    // A plain TPaletteRecord counts no entries; raising the count makes the black ones part of the
    // palette.
    record.palNumEntries = MaxPaletteEntries;
    return record;
}

TPalette CreatePalette(const TPaletteRecord &record)
{
    return std::make_shared<const TPaletteRecord>(record);
}

TPaletteFileKind PaletteFileKind(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"pal"_s)
        return TPaletteFileKind::Pal;
    if (suffix == u"act"_s)
        return TPaletteFileKind::Act;
    if (suffix == u"gif"_s)
        return TPaletteFileKind::Gif;
    return TPaletteFileKind::Other;
}

TPaletteRecord ReadPaletteData(const QByteArray &data, TPaletteFileKind kind)
{
    TPaletteRecord record = DefaultPaletteRecord();
    switch (kind) {
    case TPaletteFileKind::Pal:
        // Two formats share the .pal extension, so the first bytes decide between them.
        if (data.startsWith("JASC-PAL"))
            readJasc(data, record);
        else
            readRiff(data, record);
        break;
    case TPaletteFileKind::Act:
        readAct(data, record);
        break;
    case TPaletteFileKind::Gif:
        readGif(data, record);
        break;
    case TPaletteFileKind::Other:
        break;
    }
    return record;
}

TPalette LoadPaletteFile(const QString &fileName)
{
    const TPaletteFileKind kind = PaletteFileKind(fileName);
    // Decided before the file is touched, so a name with another extension raises nothing even
    // when no such file exists.
    if (kind == TPaletteFileKind::Other)
        return CreatePalette(DefaultPaletteRecord());
    return CreatePalette(ReadPaletteData(readWholeFile(fileName), kind));
}

TPalette CreateWebSafePalette()
{
    TPaletteRecord record;
    record.palNumEntries = 216;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                record.palPalEntry[36 * i + 6 * j + k] =
                    TPaletteEntry{quint8(51 * i), quint8(51 * j), quint8(51 * k), 0};
    return CreatePalette(record);
}

QByteArray WebSafePaletteResource()
{
    QByteArray bytes;
    bytes.reserve(1052);
    const auto word = [&bytes](quint16 v) {
        bytes.append(char(v & 0xFF));
        bytes.append(char(v >> 8));
    };
    const auto dword = [&word](quint32 v) {
        word(quint16(v & 0xFFFF));
        word(quint16(v >> 16));
    };
    bytes.append("RIFF");
    // Both sizes count the bytes after their own field: 1052 - 8 = 1044 here, and 1052 - 20 = 1032
    // for the data chunk. A change to the number of entries or to the padding must change both.
    dword(1044);
    bytes.append("PAL data");
    dword(1032);
    word(PaletteVersion);
    word(256);
    for (int r = 5; r >= 0; --r)
        for (int g = 5; g >= 0; --g)
            for (int b = 5; b >= 0; --b) {
                bytes.append(char(51 * r));
                bytes.append(char(51 * g));
                bytes.append(char(51 * b));
                bytes.append('\0');
            }
    // Forty black entries fill the palette up to the 256 declared above; the four further zero
    // bytes are part of the chunk size of 1032: 4 + 4 x 256 + 4.
    bytes.append(QByteArray(4 * (256 - 216) + 4, '\0'));
    return bytes;
}

void ReadPaletteEntries(const TPalette &palette, TPaletteRecord &record)
{
    if (!palette || palette->palNumEntries == 0)
        return;
    const int count = std::min<int>(palette->palNumEntries, MaxPaletteEntries);
    record.palVersion = PaletteVersion;
    record.palNumEntries = quint16(count);
    // Entries from count on keep what the caller had there: a palette of 16 leaves entries 16 to
    // 255 untouched, though no longer counted.
    std::copy_n(palette->palPalEntry.begin(), count, record.palPalEntry.begin());
}

int NearestPaletteEntry(const TPaletteRecord &record, int red, int green, int blue)
{
    int best = INT_MAX;
    int result = 0;
    // Running downward with a strict comparison is what lets the highest index win a tie.
    for (int i = std::min<int>(record.palNumEntries, MaxPaletteEntries) - 1; i >= 0; --i) {
        const TPaletteEntry &e = record.palPalEntry[i];
        // best doubles as the limit: a sum cut short is already at least best, so it fails the
        // test below and a partial distance is never stored.
        const int d = WeightedColourDistance(red, green, blue, e.peRed, e.peGreen, e.peBlue, best);
        if (d < best) {
            best = d;
            result = i;
            if (d == 0)
                break;
        }
    }
    return result;
}

QList<QRgb> PaletteColorTable(const TPaletteRecord &record)
{
    QList<QRgb> table;
    const int count = std::min<int>(record.palNumEntries, MaxPaletteEntries);
    table.reserve(count);
    for (int i = 0; i < count; ++i) {
        const TPaletteEntry &e = record.palPalEntry[i];
        table.append(qRgb(e.peRed, e.peGreen, e.peBlue));
    }
    return table;
}
