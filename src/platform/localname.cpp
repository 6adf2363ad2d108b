/*
 * Converts file names between bytes and UTF-16 so that decoding and then encoding gives back the
 * same bytes, and finds paths in which Qt replaced a byte. DecodeLocalName turns each byte outside
 * valid UTF-8 into a lone low surrogate, which EncodeLocalName, HasNonUtf8Bytes and ShownLocalName
 * recognise by its range. These must step over real surrogate pairs first, since the low half of a
 * pair can fall in that range. NameLostAByte instead reads folders on disk to look for a second
 * entry that Qt decodes alike.
 */
#include "platform/localname.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <dirent.h>

namespace {

// Adding the whole byte gives the unit: 0xFF becomes 0xDCFF, and subtracting the base gives 0xFF
// back.
constexpr char16_t kKeptByteBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

bool isKeptByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at p (RFC 3629, section 4: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when there is none.
int validSequence(const unsigned char *p, qsizetype left, char32_t &code)
{
    // Reads p[0] before looking at left, so the caller must have at least one byte.
    const unsigned char b = p[0];
    if (b < 0x80) {
        code = b;
        return 1;
    }
    int length = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and above would exceed U+10FFFF, so
    // they fall through to 0, as does a stray continuation byte.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(p[i]))
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Refusing surrogates keeps decoding reversible: ED B2 80 would give U+DC80, the same unit as
    // the single byte 0x80. The minimum catches overlong forms such as E0 80 80, which computes to
    // 0.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString kv::DecodeLocalName(QByteArrayView bytes)
{
    // Written in place: a byte gives one unit at most, a four-byte sequence two.
    const qsizetype n = bytes.size();
    QString name(n, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(name.data());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            *out++ = p[i++];
            continue;
        }
        char32_t code = 0;
        const int length = validSequence(p + i, n - i, code);
        // Only one byte is consumed, so decoding picks up again at the next one: E2 82 41 becomes
        // U+DCE2, U+DC82 and "A".
        if (length == 0) {
            *out++ = char16_t(kKeptByteBase + p[i]);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
        } else {
            *out++ = char16_t(code);
        }
        i += length;
    }
    name.truncate(out - reinterpret_cast<const char16_t *>(name.constData()));
    return name;
}

QByteArray kv::EncodeLocalName(QStringView name)
{
    // Written in place: a unit gives three bytes at most, a surrogate pair four.
    const qsizetype n = name.size();
    QByteArray bytes(3 * n, Qt::Uninitialized);
    char *out = bytes.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        if (c < 0x80) {
            *out++ = char(c);
            continue;
        }
        char32_t code = c;
        // The pair test comes before isKeptByte: U+1F480 is D83D DC80, and its second half alone
        // would be written as the byte 0x80.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(name[i + 1].unicode())) {
            code = QChar::surrogateToUcs4(c, name[i + 1].unicode());
            ++i;
        } else if (isKeptByte(c)) {
            *out++ = char(c - kKeptByteBase);
            continue;
        } else if (QChar::isSurrogate(c)) {
            code = 0xFFFD;
        }
        // The size of the code picks two, three or four bytes; U+20AC takes three, E2 82 AC.
        if (code < 0x800) {
            *out++ = char(0xC0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out++ = char(0xE0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        }
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

bool kv::HasNonUtf8Bytes(QStringView name)
{
    const qsizetype n = name.size();
    // Pairs are skipped whole, so a low half in the kept range is not taken for a byte.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(name[i + 1].unicode()))
            ++i;
        else if (isKeptByte(c))
            return true;
    }
    return false;
}

QString kv::ShownLocalName(QStringView name)
{
    // Most names keep no byte: they are shown as they are.
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return isKeptByte(c.unicode()); }))
        return name.toString();
    // A name may get here with only a real pair whose low half is in the kept range; the loop then
    // copies it unchanged.
    QString shown;
    shown.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(name[i + 1].unicode())) {
            shown += name[i];
            shown += name[++i];
        } else if (isKeptByte(c)) {
            // Kept bytes are 0x80 or more, so there are always two hex digits: U+DCE9 shows as
            // \xE9.
            shown += QLatin1String("\\x") + QString::number(int(c - kKeptByteBase), 16).toUpper();
        } else {
            shown += name[i];
        }
    }
    return shown;
}

bool kv::NameMayBeAnotherFile(const QString &path)
{
    // The test in memory goes first; the second one may have to read folders.
    return HasNonUtf8Bytes(path) || NameLostAByte(path);
}

bool kv::NameLostAByte(const QString &path)
{
    // Without U+FFFD nothing can have been lost, and no folder is read.
    if (!path.contains(QChar(0xFFFD)))
        return false;
    // The walk below starts at the root, so a relative path is completed first.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    const QStringList parts = absolute.split(QLatin1Char('/'));
    QString folder = QStringLiteral("/");
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        if (part.contains(QChar(0xFFFD))) {
            // These are the bytes Qt would use for this part. An entry with exactly them is a name
            // that really holds U+FFFD and does not count. For a part "a" plus U+FFFD they are 61
            // EF BF BD, while an entry 61 FF decodes alike and is the other file.
            const QByteArray own = EncodeLocalName(part);
            DIR *dir = ::opendir(EncodeLocalName(folder).constData());
            // A folder that can not be opened gives no evidence, and the walk goes on with the
            // next part.
            if (dir) {
                bool other = false;
                while (const dirent *e = ::readdir(dir)) {
                    const QByteArray bytes(e->d_name);
                    if (bytes != own && QFile::decodeName(bytes) == part) {
                        other = true;
                        break;
                    }
                }
                ::closedir(dir);
                if (other)
                    return true;
            }
        }
        // Grows after the check, so folder is always the parent of the part being looked at; the
        // root already ends in a slash and gets no second one.
        folder = folder.endsWith(QLatin1Char('/')) ? folder + part : folder + QLatin1Char('/') + part;
    }
    return false;
}

QString kv::NameNotUtf8Message(const QString &path)
{
    // The path goes through ShownLocalName so that kept bytes appear as readable escapes instead
    // of lone surrogates; a U+FFFD stays as it is.
    return QStringLiteral("Korvex did not open %1: its name is not valid UTF-8, and Korvex can not tell it from another "
                          "file whose name reads the same.")
        .arg(ShownLocalName(path));
}
