#include "core/filetext.h"

#include "core/charsetprescan.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace kv {

namespace {

// Windows-1252 in the range 0x80-0x9F.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The converter of a Unicode encoding, and the size of its code unit.
struct UnicodeForm {
    QStringConverter::Encoding converter;
    int unit;
};

std::optional<UnicodeForm> unicodeForm(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
    case TTextEncoding::Utf8Bom:
        return UnicodeForm{QStringConverter::Utf8, 1};
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16LENoBom:
        return UnicodeForm{QStringConverter::Utf16LE, 2};
    case TTextEncoding::Utf16BE:
    case TTextEncoding::Utf16BENoBom:
        return UnicodeForm{QStringConverter::Utf16BE, 2};
    case TTextEncoding::Utf32LEBom:
        return UnicodeForm{QStringConverter::Utf32LE, 4};
    case TTextEncoding::Utf32BEBom:
        return UnicodeForm{QStringConverter::Utf32BE, 4};
    case TTextEncoding::Windows1252:
    case TTextEncoding::Declared:
        break;
    }
    return std::nullopt;
}

QByteArrayView byteOrderMark(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8Bom:
        return "\xEF\xBB\xBF";
    case TTextEncoding::Utf16LE:
        return "\xFF\xFE";
    case TTextEncoding::Utf16BE:
        return "\xFE\xFF";
    case TTextEncoding::Utf32LEBom:
        return QByteArrayView("\xFF\xFE\0\0", 4);
    case TTextEncoding::Utf32BEBom:
        return QByteArrayView("\0\0\xFE\xFF", 4);
    default:
        return {};
    }
}

// The encoding a byte-order mark at the start names.
std::optional<TTextEncoding> markedEncoding(QByteArrayView bytes)
{
    // UTF-32 first: its little-endian mark begins with UTF-16's.
    for (const TTextEncoding e : {TTextEncoding::Utf32LEBom, TTextEncoding::Utf32BEBom, TTextEncoding::Utf8Bom,
                                  TTextEncoding::Utf16LE, TTextEncoding::Utf16BE})
        if (bytes.startsWith(byteOrderMark(e)))
            return e;
    return std::nullopt;
}

// The bytes after the mark in a Unicode encoding. A reading that does not give the bytes back is none.
// Without a whole number of code units, the whole ones are read and the rest is one U+FFFD, and the
// reading is not exact (an unfinished UTF-8 sequence at the end is invalid UTF-8 instead).
std::optional<TFileText> decodeUnicode(QByteArrayView bytes, TTextEncoding encoding)
{
    const UnicodeForm form = *unicodeForm(encoding);
    const QByteArrayView body = bytes.sliced(byteOrderMark(encoding).size());
    const qsizetype whole = body.size() - body.size() % form.unit;
    // A stateless decoder reports an unfinished sequence at the end; a kept first mark stays text.
    QStringDecoder decoder(form.converter, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    TFileText out;
    out.Text = decoder.decode(body.first(whole));
    out.Encoding = encoding;
    if (decoder.hasError())
        return std::nullopt;
    if (whole != body.size()) {
        out.Text.append(QChar(QChar::ReplacementCharacter));
        out.Exact = false;
        return out;
    }
    const std::optional<QByteArray> back = EncodeFileText(out.Text, encoding);
    if (!back || *back != bytes)
        return std::nullopt;
    return out;
}

// The text in the character set the page declares, when writing it back gives every byte.
std::optional<TFileText> decodeDeclared(QByteArrayView bytes, const QByteArray &charset)
{
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    TFileText out;
    out.Text = decoder.decode(bytes);
    out.Encoding = TTextEncoding::Declared;
    out.Charset = charset;
    if (decoder.hasError())
        return std::nullopt;
    const std::optional<QByteArray> back = EncodeFileText(out.Text, TTextEncoding::Declared, charset);
    if (!back || *back != bytes)
        return std::nullopt;
    return out;
}

} // namespace

char16_t Windows1252Char(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

int Windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    const char16_t *hit = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), c);
    return hit == std::end(kWindows1252High) ? -1 : int(0x80 + (hit - std::begin(kWindows1252High)));
}

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes)
        *out++ = QChar(Windows1252Char(static_cast<unsigned char>(b)));
    return text;
}

bool IsWindows1252Label(QByteArrayView name)
{
    static const char *const labels[] = {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819",
                                         "iso-8859-1", "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1",
                                         "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"};
    for (const char *label : labels)
        if (name.compare(QByteArrayView(label), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsNamedCharsetReadable(const QByteArray &name)
{
    if (name.isEmpty() || IsWindows1252Label(name))
        return false;
    const QByteArray lower = name.toLower();
    static const char *const excluded[] = {"utf", "ucs", "2022", "hz", "x-user-defined", "replacement", "csunicode", "unicode"};
    for (const char *part : excluded)
        if (lower.contains(part))
            return false;
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return false;
    static const QByteArray ascii = [] {
        QByteArray a;
        for (int c = 0x09; c < 0x7F; ++c)
            if (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D)
                a.append(char(c));
        return a;
    }();
    const QString back = decoder.decode(ascii);
    return !decoder.hasError() && back == QLatin1StringView(ascii);
}

// Markup and Latin text put a zero byte in the high half of most code units, which text in any
// 8-bit encoding or UTF-8 never holds. Surrogate pairs are read as pairs first (the low surrogate of
// U+1F600 is DE00, whose low byte is zero too), and a byte order in which a surrogate stands alone
// is not the text's.
std::optional<TTextEncoding> Utf16WithoutBom(QByteArrayView head)
{
    const qsizetype n = qMin<qsizetype>(head.size(), 4096) & ~qsizetype(1);
    if (n < 4)
        return std::nullopt;
    // Without a zero byte no unit has a zero half, so only text of surrogate pairs alone could be
    // read so, and it starts with a high surrogate in one byte order or the other: most files are
    // told at the cost of a search for a zero byte.
    if (!head.first(n).contains('\0')) {
        const auto highSurrogateByte = [](char b) { return quint8(b) >= 0xD8 && quint8(b) <= 0xDB; };
        if (!highSurrogateByte(head[0]) && !highSurrogateByte(head[1]))
            return std::nullopt;
    }
    struct Reading {
        qsizetype units = 0; // outside surrogate pairs
        qsizetype zeroHigh = 0, zeroLow = 0, pairs = 0;
        bool broken = false;
    };
    auto read = [&](bool littleEndian) {
        Reading r;
        auto unit = [&](qsizetype i) {
            const auto a = quint8(head[i]), b = quint8(head[i + 1]);
            return littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        };
        for (qsizetype i = 0; i < n; i += 2) {
            const char16_t u = unit(i);
            if (QChar::isHighSurrogate(u)) {
                if (i + 2 < n && QChar::isLowSurrogate(unit(i + 2))) {
                    ++r.pairs;
                    i += 2;
                } else if (i + 2 < n) {
                    r.broken = true; // a pair cut by the end of the head is no sign either way
                }
                continue;
            }
            if (QChar::isLowSurrogate(u)) {
                r.broken = true;
                continue;
            }
            ++r.units;
            r.zeroHigh += (u >> 8) == 0 && u != 0;
            r.zeroLow += (u & 0xFF) == 0 && u != 0;
        }
        return r;
    };
    auto fits = [&](const Reading &r) {
        if (r.broken)
            return false;
        if (r.units == 0)
            return r.pairs > 0 && !head.first(n).isValidUtf8();
        return r.zeroHigh * 4 >= r.units && r.zeroLow * 64 <= r.units;
    };
    const Reading le = read(true), be = read(false);
    const bool inLe = fits(le), inBe = fits(be);
    // Text of nothing but astral characters may fit both orders: the one that reads pairs holds.
    if (inLe && (!inBe || le.pairs > be.pairs))
        return TTextEncoding::Utf16LENoBom;
    if (inBe && (!inLe || be.pairs > le.pairs))
        return TTextEncoding::Utf16BENoBom;
    return std::nullopt;
}

TFileText DecodeFileText(QByteArrayView bytes)
{
    std::optional<TFileText> read;
    if (const std::optional<TTextEncoding> marked = markedEncoding(bytes))
        read = decodeUnicode(bytes, *marked);
    else if (const std::optional<TTextEncoding> utf16 = Utf16WithoutBom(bytes))
        read = decodeUnicode(bytes, *utf16);
    else if (const QByteArray declared = kv::charset::DeclaredCharset(bytes); IsWindows1252Label(declared)) {
        // Declared as Windows-1252: read so even when the bytes are valid UTF-8, as browsers do.
    } else {
        if (IsNamedCharsetReadable(declared))
            read = decodeDeclared(bytes, declared);
        if (!read)
            read = decodeUnicode(bytes, TTextEncoding::Utf8);
    }
    if (read)
        return std::move(*read);
    TFileText out;
    out.Text = DecodeWindows1252(bytes);
    out.Encoding = TTextEncoding::Windows1252;
    return out;
}

std::optional<QByteArray> EncodeFileText(QStringView text, TTextEncoding encoding, const QByteArray &charset)
{
    if (encoding == TTextEncoding::Windows1252) {
        QByteArray bytes(text.size(), Qt::Uninitialized);
        char *out = bytes.data();
        for (const QChar c : text) {
            const int b = Windows1252Byte(c.unicode());
            if (b < 0)
                return std::nullopt;
            *out++ = char(b);
        }
        return bytes;
    }
    if (encoding == TTextEncoding::Declared) {
        QStringEncoder encoder(charset.constData(), QStringConverter::Flag::Stateless);
        if (!encoder.isValid())
            return std::nullopt;
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            return std::nullopt;
        // A character the set has no byte for may come out as a stand-in without an error.
        QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
        const QString back = decoder.decode(bytes);
        if (decoder.hasError() || back != text)
            return std::nullopt;
        return bytes;
    }
    const UnicodeForm form = *unicodeForm(encoding);
    QStringEncoder encoder(form.converter, QStringConverter::Flag::Stateless);
    QByteArray bytes = byteOrderMark(encoding).toByteArray();
    bytes += encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    if (form.unit == 4) {
        // A lone surrogate has no UTF-32 form: the encoder writes a stand-in for it.
        QStringDecoder decoder(form.converter, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString back = decoder.decode(QByteArrayView(bytes).sliced(byteOrderMark(encoding).size()));
        if (decoder.hasError() || back != text)
            return std::nullopt;
    }
    return bytes;
}

QString EncodingName(TTextEncoding encoding, const QByteArray &charset)
{
    switch (encoding) {
    case TTextEncoding::Utf8:
    case TTextEncoding::Utf8Bom:
        return u"UTF-8"_s;
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16LENoBom:
    case TTextEncoding::Utf16BE:
    case TTextEncoding::Utf16BENoBom:
        return u"UTF-16"_s;
    case TTextEncoding::Utf32LEBom:
    case TTextEncoding::Utf32BEBom:
        return u"UTF-32"_s;
    case TTextEncoding::Windows1252:
        return u"Windows-1252"_s;
    case TTextEncoding::Declared:
        return QString::fromLatin1(charset);
    }
    return QString();
}

} // namespace kv
