#pragma once
// Palettes of the image tools: the palette record and palette object, the four palette file formats
// (JASC-PAL text, RIFF, Photoshop colour table, a GIF's global colour table), the two web-safe
// palettes and the program's weighted colour distance.
//
// The palette object is our own immutable, shared palette record: whoever receives one simply lets
// it go. A null object stands for "no palette".

#include "platform/exception.h"

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

// One palette entry, in the platform's order: red, green, blue, flags.
struct TPaletteEntry {
    quint8 peRed = 0;
    quint8 peGreen = 0;
    quint8 peBlue = 0;
    quint8 peFlags = 0;
    friend bool operator==(const TPaletteEntry &, const TPaletteEntry &) = default;
};

inline constexpr int MaxPaletteEntries = 256;
inline constexpr quint16 PaletteVersion = 0x0300;

// A palette record with room for 256 entries; only the first palNumEntries belong to the palette.
struct TPaletteRecord {
    quint16 palVersion = PaletteVersion;
    quint16 palNumEntries = 0;
    std::array<TPaletteEntry, MaxPaletteEntries> palPalEntry{};
};

// The palette object handed between the image operations.
using TPalette = std::shared_ptr<const TPaletteRecord>;

// Raised when an entry line that a JASC palette's count promises is missing or too short.
class EPaletteIndexError : public Exception {
public:
    using Exception::Exception;
};

// The record every reader starts from: 256 black entries with flags 0.
TPaletteRecord DefaultPaletteRecord();

// Makes a palette object holding a copy of the record.
TPalette CreatePalette(const TPaletteRecord &record);

// The kinds of palette file, chosen by the file name's extension.
enum class TPaletteFileKind { Other, Pal, Act, Gif };
TPaletteFileKind PaletteFileKind(const QString &fileName);

// Reads palette data of the kind into a record (starting from the default record). Shared by
// LoadPaletteFile and anyone holding the bytes already. A JASC file with missing entry lines raises
// EPaletteIndexError; a RIFF file too short for its entries shows one "Stream read error" box and
// keeps the missing entries black.
TPaletteRecord ReadPaletteData(const QByteArray &data, TPaletteFileKind kind);

// Reads a palette file by its extension (".pal", ".act", ".gif", in any case). A file that can not be
// opened raises EFileError; any other extension gives the default palette.
TPalette LoadPaletteFile(const QString &fileName);

// The computed web-safe palette: 216 entries, entry 36i + 6j + k = (51i, 51j, 51k).
TPalette CreateWebSafePalette();

// The bytes of the "WEBSAFE" palette resource: a 1052-byte RIFF palette of 256 entries, the 216
// cube colours from white down to black (each channel 255, 204, ..., 0, red slowest), then 40 black.
QByteArray WebSafePaletteResource();

// Copies the palette object's entries into the record. A null object or one without entries leaves
// the record exactly as it was.
void ReadPaletteEntries(const TPalette &palette, TPaletteRecord &record);

// 10 x dg^2 + 3 x dr^2 + db^2, returning the partial sum early once it reaches the limit.
inline int WeightedColourDistance(int r1, int g1, int b1, int r2, int g2, int b2, int limit)
{
    const int dg = g1 - g2;
    int sum = 10 * dg * dg;
    if (sum >= limit)
        return sum;
    const int dr = r1 - r2;
    sum += 3 * dr * dr;
    if (sum >= limit)
        return sum;
    const int db = b1 - b2;
    return sum + db * db;
}

// The index of the entry nearest to the colour; among equals the highest index. 0 for no entries.
int NearestPaletteEntry(const TPaletteRecord &record, int red, int green, int blue);

// The palette's entries as a QImage colour table (opaque colours).
QList<QRgb> PaletteColorTable(const TPaletteRecord &record);
