// Stored-password scrambler: unscrambling any text never faults, and scrambling then unscrambling
// any text gives it back.
//
// The input's first byte picks the unscrambling mode; the rest is read as UTF-16 code units (any
// value, unpaired surrogates included).

// Links: korvex_core
#include "core/scrambler.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QString modes[] = {u"DEC"_s, u"dec"_s, u""_s, u"XYZ"_s};
    const QString &mode = modes[data[0] % 4];
    ++data;
    --size;

    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    // Scrambled forms are mostly digits and commas: read the bytes as Latin-1 text too.
    const QString latin1 = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));

    for (const QString &input : {text, latin1}) {
        (void)ScramblePassword(input, mode);
        (void)ScrambleEditPassword(input, mode);
        if (ScramblePassword(ScramblePassword(input, u"ENC"_s), u"DEC"_s) != input)
            std::abort();
        if (ScrambleEditPassword(ScrambleEditPassword(input, u"ENC"_s), u"DEC"_s) != input)
            std::abort();
    }
    return 0;
}
