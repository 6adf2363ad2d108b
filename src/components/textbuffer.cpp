#include "components/textbuffer.h"

#include "core/charsetprescan.h"
#include "core/insidefolder.h"
#include "core/wholefile.h"

#include "platform/localname.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "platform/readlimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

void decodeCp1252(const char *bytes, qsizetype n, std::u16string &out)
{
    for (qsizetype i = 0; i < n; ++i)
        out.push_back(kv::Windows1252Char(static_cast<unsigned char>(bytes[i])));
}

// Writes text as Windows-1252, a block at a time. A character without a byte becomes a numeric
// character reference when references are allowed; a surrogate pair split between two blocks is
// joined first. Answers false at the first character it cannot write.
class Cp1252Writer {
public:
    Cp1252Writer(QByteArray &out, bool references) : m_out(out), m_references(references) {}

    bool write(std::u16string_view text)
    {
        for (char16_t c : text) {
            if (m_high) {
                const char16_t high = m_high;
                m_high = 0;
                if (QChar::isLowSurrogate(c)) {
                    reference(QChar::surrogateToUcs4(high, c));
                    continue;
                }
                reference(high);
            }
            const int b = kv::Windows1252Byte(c);
            if (b >= 0) {
                m_out.append(char(b));
                continue;
            }
            if (!m_references)
                return false;
            if (QChar::isHighSurrogate(c))
                m_high = c;
            else
                reference(c);
        }
        return true;
    }
    void finish()
    {
        if (m_high)
            reference(m_high);
        m_high = 0;
    }

private:
    void reference(char32_t code)
    {
        m_out.append("&#");
        m_out.append(QByteArray::number(quint32(code)));
        m_out.append(';');
    }

    QByteArray &m_out;
    bool m_references;
    char16_t m_high = 0;
};

// Writes text in a character set named by the page. A block is encoded and read back; one that
// does not come back as it was is written a character at a time, where a character the set cannot
// hold becomes a numeric character reference when references are allowed. A surrogate pair split
// between two blocks is joined first. Answers false at the first character it cannot write.
class CharsetWriter {
public:
    CharsetWriter(QByteArray &out, const QByteArray &name, bool references)
        : m_out(out), m_name(name), m_references(references)
    {
    }

    bool write(std::u16string_view text)
    {
        QString piece;
        piece.reserve(qsizetype(text.size()) + 1);
        if (m_high)
            piece.append(QChar(m_high));
        const qsizetype carried = m_high ? 1 : 0;
        piece.append(QStringView(text.data(), qsizetype(text.size())));
        m_high = 0;
        if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
            m_high = piece.back().unicode();
            piece.chop(1);
        }
        const qsizetype base = m_fed - carried;
        m_fed += qsizetype(text.size());
        if (piece.isEmpty())
            return true;
        if (const auto bytes = encodeChecked(piece)) {
            m_out.append(*bytes);
            return true;
        }
        for (qsizetype i = 0; i < piece.size();) {
            const qsizetype n = piece[i].isHighSurrogate() && i + 1 < piece.size() && piece[i + 1].isLowSurrogate() ? 2 : 1;
            if (!writeCharacter(QStringView(piece).sliced(i, n))) {
                m_failedAt = base + i;
                return false;
            }
            i += n;
        }
        return true;
    }
    bool finish()
    {
        if (!m_high)
            return true;
        const char16_t high = m_high;
        m_high = 0;
        if (writeCharacter(QStringView(&high, 1)))
            return true;
        m_failedAt = m_fed - 1;
        return false;
    }
    // The offset, counted over everything written, of the character that could not be written.
    qsizetype failedAt() const { return m_failedAt; }

private:
    std::optional<QByteArray> encodeChecked(QStringView text) const
    {
        QStringEncoder encoder(m_name.constData());
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError())
            return std::nullopt;
        QStringDecoder decoder(m_name.constData());
        const QString back = decoder.decode(bytes);
        if (decoder.hasError() || back != text)
            return std::nullopt;
        return bytes;
    }
    bool writeCharacter(QStringView character)
    {
        const char32_t code = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1]) : character[0].unicode();
        auto hit = m_cache.find(code);
        if (hit == m_cache.end())
            hit = m_cache.insert(code, encodeChecked(character));
        if (*hit) {
            m_out.append(**hit);
            return true;
        }
        if (!m_references)
            return false;
        m_out.append("&#");
        m_out.append(QByteArray::number(quint32(code)));
        m_out.append(';');
        return true;
    }

    QByteArray &m_out;
    QByteArray m_name;
    bool m_references;
    char16_t m_high = 0;
    qsizetype m_fed = 0;
    qsizetype m_failedAt = -1;
    QHash<char32_t, std::optional<QByteArray>> m_cache;
};

// Appends Latin-1 text as UTF-8.
void appendLatin1AsUtf8(QByteArray &out, std::u8string_view text)
{
    const qsizetype used = out.size();
    out.resize(used + 2 * qsizetype(text.size()));
    char *d = out.data() + used;
    const char8_t *p = text.data();
    const char8_t *const end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                std::memcpy(d, p, 8);
                p += 8;
                d += 8;
                continue;
            }
        }
        const char8_t c = *p++;
        if (c < 0x80) {
            *d++ = char(c);
        } else {
            *d++ = char(0xC0 | (c >> 6));
            *d++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(d - out.constData());
}

// Counts the line breaks that end inside [from, to) of a block: an LF always ends one, a CR ends one
// unless an LF follows it in the block (a CR at the block's end always does: the next block never
// starts with the LF of a CR LF).
template <typename View>
qsizetype breaksInView(View text, qsizetype from, qsizetype to)
{
    const auto *p = text.data();
    const qsizetype size = qsizetype(text.size());
    qsizetype n = 0;
    for (qsizetype j = from; j < to; ++j) {
        const char16_t c = p[j];
        if (c > CR)
            continue;
        if (c == LF || (c == CR && (j + 1 == size || p[j + 1] != LF)))
            ++n;
    }
    return n;
}

// The line-break bytes of [from, to) of one-byte text: its LFs, its CRs, and how many of those CRs an
// LF follows (looked for up to the text's end, past to). Sixteen bytes a step where the processor
// has SSE2.
struct BreakBytes {
    qsizetype lfs = 0, crs = 0, pairs = 0;
};
BreakBytes countBreakBytes(std::u8string_view text, qsizetype from, qsizetype to)
{
    const char8_t *p = text.data();
    const qsizetype size = qsizetype(text.size());
    BreakBytes count;
    qsizetype j = from;
#if defined(__SSE2__)
    // Each byte lane counts its matches, up to 255 steps; the lanes are then summed. A step also
    // reads the byte after its sixteen, so it stops one short of the text's end.
    const __m128i cr = _mm_set1_epi8(char(CR));
    const __m128i lf = _mm_set1_epi8(char(LF));
    const __m128i zero = _mm_setzero_si128();
    const auto sum = [&](__m128i lanes) {
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        return qsizetype(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    };
    while (to - j >= 16 && size - j >= 17) {
        __m128i lfs = zero, crs = zero, pairs = zero;
        for (int k = 0; k < 255 && to - j >= 16 && size - j >= 17; ++k, j += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j + 1));
            const __m128i isCR = _mm_cmpeq_epi8(here, cr);
            lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(here, lf));
            crs = _mm_sub_epi8(crs, isCR);
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(isCR, _mm_cmpeq_epi8(next, lf)));
        }
        count.lfs += sum(lfs);
        count.crs += sum(crs);
        count.pairs += sum(pairs);
    }
#endif
    for (; j < to; ++j) {
        count.lfs += p[j] == LF;
        if (p[j] == CR) {
            ++count.crs;
            count.pairs += j + 1 < size && p[j + 1] == LF;
        }
    }
    return count;
}

// The same for one-byte text: the LFs, and the CRs no LF follows.
qsizetype breaksInView(std::u8string_view text, qsizetype from, qsizetype to)
{
    const BreakBytes count = countBreakBytes(text, from, to);
    return count.lfs + count.crs - count.pairs;
}

template <typename Text>
qsizetype breaksIn(const Text &text, qsizetype from, qsizetype to)
{
    return text.visit([&](auto view) { return breaksInView(view, from, to); });
}

// Copies Latin-1 text as UTF-16, sixteen characters a step where the processor has SSE2.
void widenLatin1(const char8_t *from, qsizetype n, char16_t *to)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < n; ++i)
        to[i] = from[i];
}

// Whether every character fits in one byte.
bool allNarrow(const char16_t *chars, qsizetype n)
{
    char16_t high = 0;
    for (qsizetype i = 0; i < n; ++i)
        high |= chars[i];
    return high < 0x100;
}

// Whether every byte is below 0x80.
bool isAscii(const char *bytes, qsizetype n)
{
    qsizetype i = 0;
    unsigned char high = 0;
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)));
    if (_mm_movemask_epi8(any) != 0)
        return false;
#endif
    for (; i < n; ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return high < 0x80;
}

// How many pieces of at least minPiece a text of n is cut into, one for each of up to four threads:
// reading and counting a few hundred megabytes goes several times faster so.
qsizetype pieceCount(qsizetype n, qsizetype minPiece)
{
    const qsizetype threads = std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, 4);
    return std::clamp<qsizetype>(n / qMax<qsizetype>(1, minPiece), 1, threads);
}

// Runs work(k) for every k below pieces, each on a thread of its own (the calling thread takes the
// first). work must not throw. Where no thread can be started, the pieces run here.
template <typename Work>
void onThreads(qsizetype pieces, Work &&work)
{
    std::vector<std::thread> helpers;
    qsizetype started = 1;
    try {
        helpers.reserve(size_t(pieces - 1));
        for (; started < pieces; ++started)
            helpers.emplace_back(work, started);
    } catch (...) {
    }
    work(0);
    for (qsizetype k = started; k < pieces; ++k)
        work(k);
    for (std::thread &helper : helpers)
        helper.join();
}

// Runs work(from, to) over the pieces of [0, n), each at least minPiece long, side by side.
template <typename Work>
void inPieces(qsizetype n, qsizetype minPiece, Work &&work)
{
    const qsizetype pieces = pieceCount(n, minPiece);
    onThreads(pieces, [&](qsizetype k) { work(n * k / pieces, n * (k + 1) / pieces); });
}

// Files at least this long that are UTF-8 are read whole into one piece of memory, and its pieces
// decoded side by side; the blocks show the characters of one byte where they were read.
constexpr qint64 WholeReadMin = qint64(4) << 20;

// The bytes of a file read whole, in memory that is the blocks' to show and to write over.
struct WholeFile {
    std::shared_ptr<char> bytes;
    qint64 size = 0;
};

// Reads a file of the size given after its first bytes (head) into memory of its own, with large
// pages where the system gives them (a few hundred megabytes are made ready much faster so), in
// pieces side by side, leaving the file's position where it is. Answers nothing when it cannot be
// read so (a read error, a file cut short or grown meanwhile); the memory then goes at once.
WholeFile readWhole(QFile &file, qint64 size, QByteArrayView head)
{
    if (size < head.size())
        return {};
    void *memory = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    madvise(memory, size_t(size), MADV_HUGEPAGE);
    std::shared_ptr<char> whole(static_cast<char *>(memory), [length = size_t(size)](char *p) { munmap(p, length); });
    char *bytes = whole.get();
    std::memcpy(bytes, head.data(), size_t(head.size()));
    const int fd = file.handle();
    const qint64 start = head.size();
    std::atomic<bool> failed = false;
    inPieces(size - start, qint64(16) << 20, [&](qint64 from, qint64 to) {
        for (qint64 at = start + from; at < start + to && !failed;) {
            const ssize_t n = ::pread(fd, bytes + at, size_t(std::min<qint64>(start + to - at, qint64(16) << 20)), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                failed = true; // a read error, or a file cut short meanwhile
            else
                at += n;
        }
    });
    char more = 0;
    if (failed || ::pread(fd, &more, 1, size) != 0) // the file grew meanwhile
        return {};
    return {std::move(whole), size};
}

// The first place at or after at where a piece of UTF-8 text may begin: a character's first byte,
// and not the LF of a CR LF.
qsizetype pieceStart(const char *bytes, qsizetype size, qsizetype at)
{
    while (at < size && ((static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80 || (at > 0 && bytes[at] == '\n' && bytes[at - 1] == '\r')))
        ++at;
    return at;
}

// Reads UTF-8 from p (a character's first byte) up to end, until at least want UTF-16 code units
// lie behind it or the text ends, one whole character at a time. Answers how many bytes it read,
// or -1 at bytes that are not well-formed UTF-8 (a sequence cut by end among them); units is the
// count of code units read, widest the largest character.
qsizetype scanUtf8(const char8_t *p, const char8_t *end, qsizetype want, qsizetype &units, char32_t &widest)
{
    const char8_t *q = p;
    qsizetype u = 0;
    char32_t high = 0;
    while (u < want && q < end) {
#if defined(__SSE2__)
        if (end - q >= 16 && want - u >= 16) {
            const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q)));
            const int ascii = mask == 0 ? 16 : std::countr_zero(unsigned(mask));
            q += ascii;
            u += ascii;
            if (ascii == 16)
                continue;
        }
#endif
        const char8_t lead = *q;
        if (lead < 0x80) {
            ++q;
            ++u;
            continue;
        }
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        int more = 0;
        char32_t code = 0;
        char8_t low = 0x80, top = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            top = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            top = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return -1;
        }
        if (end - q <= more || q[1] < low || q[1] > top)
            return -1;
        for (int k = 1; k <= more; ++k) {
            if ((q[k] & 0xC0) != 0x80)
                return -1;
            code = (code << 6) | (q[k] & 0x3F);
        }
        q += more + 1;
        u += code >= 0x10000 ? 2 : 1;
        high = std::max(high, code);
    }
    units = u;
    widest = high;
    return q - p;
}

// Decodes well-formed UTF-8 into out, which has room for its code units.
void decodeUtf8(const char8_t *p, const char8_t *end, char16_t *out)
{
    while (p < end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (_mm_movemask_epi8(chunk) == 0) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(chunk, zero));
                p += 16;
                out += 16;
                continue;
            }
        }
#endif
        const char8_t lead = *p;
        if (lead < 0x80) {
            *out++ = lead;
            ++p;
            continue;
        }
        const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        char32_t code = lead & (0x3F >> more);
        for (int k = 1; k <= more; ++k)
            code = (code << 6) | (p[k] & 0x3F);
        p += more + 1;
        if (code >= 0x10000) {
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
        } else {
            *out++ = char16_t(code);
        }
    }
}

// Rewrites well-formed UTF-8 whose characters are all below U+0100 as one byte a character, in place
// (the text only shrinks); answers the characters' end.
char8_t *latin1InPlace(char8_t *p, const char8_t *end)
{
    char8_t *out = p;
    while (p < end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            // Sixteen bytes are read before any is written, so a copy onto itself is safe.
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (_mm_movemask_epi8(chunk) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), chunk);
                p += 16;
                out += 16;
                continue;
            }
        }
#endif
        if (*p < 0x80) {
            *out++ = *p++;
        } else {
            *out++ = char8_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        }
    }
    return out;
}

// True when the text ends with an incomplete UTF-8 sequence (which a stateful decoder keeps waiting
// for instead of reporting).
bool endsInsideSequence(const QByteArray &bytes)
{
    qsizetype i = bytes.size() - 1;
    int continuation = 0;
    while (i >= 0 && continuation < 4 && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i < 0)
        return false;
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int needed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    return needed > continuation;
}

bool isWordChar(char16_t c)
{
    const QChar ch(c);
    return c == u'_' || ch.isLetterOrNumber() || ch.isMark();
}

enum BreakKinds { SeenCR = 1, SeenLF = 2, SeenCRLF = 4 };

template <typename View>
int breakKindsIn(View text)
{
    int kinds = 0;
    const qsizetype size = qsizetype(text.size());
    for (qsizetype j = 0; j < size; ++j) {
        const char16_t c = text[size_t(j)];
        if (c == LF)
            kinds |= SeenLF;
        else if (c == CR) {
            if (j + 1 < size && text[size_t(j + 1)] == LF) {
                kinds |= SeenCRLF;
                ++j;
            } else
                kinds |= SeenCR;
        }
    }
    return kinds;
}

// The kinds of line break of a text with these counts of LFs, CRs and CR LF pairs.
int breakKindsOf(const BreakBytes &count)
{
    return (count.lfs > count.pairs ? SeenLF : 0) | (count.crs > count.pairs ? SeenCR : 0) | (count.pairs > 0 ? SeenCRLF : 0);
}

// The same for one-byte text.
int breakKindsIn(std::u8string_view text)
{
    return breakKindsOf(countBreakBytes(text, 0, qsizetype(text.size())));
}

template <typename View>
int firstBreakKind(View text)
{
    size_t lf = 0;
    while (lf < text.size() && text[lf] != CR && text[lf] != LF)
        ++lf;
    if (lf == text.size())
        return 0;
    if (text[lf] == LF)
        return SeenLF;
    return lf + 1 < text.size() && text[lf + 1] == LF ? SeenCRLF : SeenCR;
}

// Cuts loaded text into pieces of three quarters of a block, never between a CR and its LF, and
// hands each to add as [from, to). Answers how much was cut: unless the text is final, what is left
// may still join the next text.
template <typename Text, typename Add>
qsizetype cutLoaded(const Text &pending, qsizetype blockSize, bool final, Add &&add)
{
    const qsizetype target = qMax<qsizetype>(1, blockSize * 3 / 4);
    const qsizetype size = qsizetype(pending.size());
    qsizetype pos = 0;
    while (size - pos > target || (final && pos < size)) {
        qsizetype cut = qMin(size, pos + target);
        if (cut < size && pending[size_t(cut - 1)] == CR && pending[size_t(cut)] == LF)
            ++cut;
        else if (cut == size && !final && pending[size_t(cut - 1)] == CR)
            break; // wait: the next text may start with its LF
        add(pos, cut);
        pos = cut;
    }
    return pos;
}

} // namespace

// One recorded replacement: start, the text it removed and the text it wrote.
class TTextEditUnit : public IUndoUnit {
public:
    TTextEditUnit(TTextBuffer *buffer, qsizetype start, QString removed, QString inserted)
        : m_buffer(buffer), m_start(start), m_removed(std::move(removed)), m_inserted(std::move(inserted))
    {
    }
    QString GetDescription() const override
    {
        if (m_removed.isEmpty())
            return u"Insert"_s;
        return m_inserted.isEmpty() ? u"Delete"_s : u"Replace"_s;
    }
    void Undo() override { m_buffer->replaceRaw(m_start, m_inserted.size(), m_removed, false); }
    void Redo() override { m_buffer->replaceRaw(m_start, m_removed.size(), m_inserted, false); }

private:
    TTextBuffer *m_buffer;
    qsizetype m_start;
    QString m_removed;
    QString m_inserted;
};

void TTextBuffer::Fenwick::add(qsizetype index, qsizetype delta)
{
    const qsizetype n = qsizetype(m_tree.size()) - 1;
    for (qsizetype i = index + 1; i <= n; i += i & -i)
        m_tree[size_t(i)] += delta;
}

qsizetype TTextBuffer::Fenwick::prefix(qsizetype count) const
{
    qsizetype sum = 0;
    for (qsizetype i = count; i > 0; i -= i & -i)
        sum += m_tree[size_t(i)];
    return sum;
}

qsizetype TTextBuffer::Fenwick::find(qsizetype value) const
{
    const qsizetype n = qsizetype(m_tree.size()) - 1;
    qsizetype step = 1;
    while (step * 2 <= n)
        step *= 2;
    qsizetype pos = 0;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && m_tree[size_t(pos + step)] <= value) {
            pos += step;
            value -= m_tree[size_t(pos)];
        }
    }
    return pos;
}

TTextBuffer::BlockText TTextBuffer::BlockText::Wide(std::u16string text)
{
    BlockText wide;
    wide.m_text16 = std::move(text);
    wide.m_wide = true;
    return wide;
}

TTextBuffer::BlockText::BlockText(std::u16string_view text)
{
    const qsizetype n = qsizetype(text.size());
    if (allNarrow(text.data(), n)) {
        m_narrow.resize(size_t(n));
        std::copy_n(text.data(), n, m_narrow.data()); // every character is below U+0100
    } else {
        m_text16.assign(text);
        m_wide = true;
    }
}

void TTextBuffer::BlockText::own()
{
    if (!m_holder)
        return;
    m_narrow.assign(m_borrowed);
    m_borrowed = {};
    m_holder.reset();
}

void TTextBuffer::BlockText::widen()
{
    if (m_wide)
        return;
    const std::u8string_view text = narrow();
    m_text16.resize(text.size());
    widenLatin1(text.data(), qsizetype(text.size()), m_text16.data());
    std::u8string().swap(m_narrow);
    m_borrowed = {};
    m_holder.reset();
    m_wide = true;
}

void TTextBuffer::BlockText::replace(qsizetype at, qsizetype count, const char16_t *chars, qsizetype n)
{
    if (!m_wide && allNarrow(chars, n)) {
        own();
        if (n == count) {
            std::copy_n(chars, n, m_narrow.data() + at);
            return;
        }
        m_narrow.replace(size_t(at), size_t(count), size_t(n), char8_t(0));
        std::copy_n(chars, n, m_narrow.data() + at);
        return;
    }
    widen();
    m_text16.replace(size_t(at), size_t(count), chars, size_t(n));
}

void TTextBuffer::BlockText::append(const BlockText &other, qsizetype from)
{
    if (!m_wide && !other.m_wide) {
        own();
        m_narrow.append(other.narrow().substr(size_t(from)));
        return;
    }
    widen();
    if (other.m_wide) {
        m_text16.append(other.m_text16, size_t(from));
    } else {
        const std::u8string_view text = other.narrow().substr(size_t(from));
        m_text16.append(text.begin(), text.end());
    }
}

void TTextBuffer::BlockText::eraseFirst()
{
    if (m_wide) {
        m_text16.erase(0, 1);
    } else {
        own();
        m_narrow.erase(0, 1);
    }
}

TTextBuffer::BlockText TTextBuffer::BlockText::mid(qsizetype from, qsizetype n) const
{
    if (!m_wide)
        return BlockText(std::u8string(narrow().substr(size_t(from), size_t(n))));
    // A piece of a wide block may be narrow again.
    return BlockText(std::u16string_view(m_text16).substr(size_t(from), size_t(n)));
}

std::u16string_view TTextBuffer::BlockText::wideView(std::u16string &scratch) const
{
    if (m_wide)
        return m_text16;
    const std::u8string_view text = narrow();
    scratch.resize(text.size());
    widenLatin1(text.data(), qsizetype(text.size()), scratch.data());
    return scratch;
}

void TTextBuffer::BlockText::copyTo(qsizetype from, qsizetype n, char16_t *out) const
{
    if (m_wide)
        std::copy_n(m_text16.data() + from, n, out);
    else
        widenLatin1(narrow().data() + from, n, out);
}

TTextBuffer::TTextBuffer(qsizetype blockSize) : m_blockSize(qMax<qsizetype>(2, blockSize))
{
    m_blocks.push_back(Block{});
    rebuildIndex();
}

TTextBuffer::~TTextBuffer() = default;

void TTextBuffer::notifyAll(auto &&call)
{
    ++m_notifying;
    for (size_t i = 0; i < m_sinks.size(); ++i)
        if (ITextBufferSink *sink = m_sinks[i].sink)
            call(sink);
    if (--m_notifying == 0)
        std::erase_if(m_sinks, [](const Connection &c) { return c.sink == nullptr; });
}

qint32 TTextBuffer::Advise(ITextBufferSink *sink)
{
    if (!sink)
        throw ETextBufferError(u"No notification sink"_s);
    const qint32 cookie = m_nextCookie++;
    m_sinks.push_back(Connection{cookie, sink});
    return cookie;
}

void TTextBuffer::Unadvise(qint32 cookie)
{
    for (Connection &c : m_sinks)
        if (c.cookie == cookie && c.sink) {
            c.sink = nullptr;
            if (m_notifying == 0)
                std::erase_if(m_sinks, [](const Connection &x) { return x.sink == nullptr; });
            return;
        }
    throw ETextBufferError(u"Unknown notification cookie"_s);
}

void TTextBuffer::BeginEdit()
{
    if (m_editDepth++ == 0)
        notifyAll([](ITextBufferSink *s) { s->Notify4(); });
}

void TTextBuffer::EndEdit()
{
    if (m_editDepth == 0)
        throw ETextBufferError(u"No edit transaction is open"_s);
    if (--m_editDepth == 0)
        notifyAll([](ITextBufferSink *s) { s->Notify18(); });
}

void TTextBuffer::SetProperties(const TTextBufferProperties &properties)
{
    if (properties.LineEndType < leMac || properties.LineEndType > leWindows)
        throw ETextBufferError(u"Unknown line-end type %1"_s.arg(properties.LineEndType));
    const qint32 old = m_properties.LineEndType;
    m_properties = properties;
    if (old != properties.LineEndType) {
        m_keepLineBreaks = false;
        notifyAll([&](ITextBufferSink *s) { s->Notify19(old, properties.LineEndType, 0); });
    }
}

void TTextBuffer::InsertText(qsizetype offset, QStringView text)
{
    replaceRaw(offset, 0, text, true);
}

void TTextBuffer::ReplaceText(qsizetype start, qsizetype count, QStringView text)
{
    replaceRaw(start, count, text, true);
}

qsizetype TTextBuffer::locate(qsizetype offset, qsizetype &inBlock) const
{
    if (offset >= m_length) {
        inBlock = qsizetype(m_blocks.back().text.size());
        return qsizetype(m_blocks.size()) - 1;
    }
    const qsizetype block = m_charTree.find(offset);
    inBlock = offset - m_charTree.prefix(block);
    return block;
}

char16_t TTextBuffer::charAt(qsizetype offset) const
{
    qsizetype in = 0;
    const qsizetype block = locate(offset, in);
    return m_blocks[size_t(block)].text[in];
}

qsizetype TTextBuffer::countBreaks(const BlockText &text)
{
    return breaksIn(text, 0, qsizetype(text.size()));
}

void TTextBuffer::rebuildIndex()
{
    const qsizetype n = qsizetype(m_blocks.size());
    m_charTree.reset(n);
    m_lineTree.reset(n);
    m_length = 0;
    m_breaks = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const Block &b = m_blocks[size_t(i)];
        m_charTree.add(i, qsizetype(b.text.size()));
        m_lineTree.add(i, b.breaks);
        m_length += qsizetype(b.text.size());
        m_breaks += b.breaks;
    }
}

void TTextBuffer::splitLargeBlock(qsizetype index)
{
    const BlockText text = std::move(m_blocks[size_t(index)].text);
    const qsizetype size = qsizetype(text.size());
    const qsizetype target = qMax<qsizetype>(1, m_blockSize / 2);
    std::vector<Block> pieces;
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype cut = qMin(size, pos + target);
        if (cut < size && text[cut - 1] == CR && text[cut] == LF)
            ++cut;
        Block b;
        b.text = text.mid(pos, cut - pos);
        b.breaks = countBreaks(b.text);
        pieces.push_back(std::move(b));
        pos = cut;
    }
    m_blocks.erase(m_blocks.begin() + index);
    m_blocks.insert(m_blocks.begin() + index, std::make_move_iterator(pieces.begin()),
                    std::make_move_iterator(pieces.end()));
}

void TTextBuffer::fixBoundary(qsizetype index)
{
    if (index <= 0 || index >= qsizetype(m_blocks.size()))
        return;
    Block &prev = m_blocks[size_t(index - 1)];
    Block &next = m_blocks[size_t(index)];
    if (prev.text.empty() || next.text.empty() || prev.text.back() != CR || next.text.front() != LF)
        return;
    prev.text.pushBack(LF);
    next.text.eraseFirst();
    prev.breaks = countBreaks(prev.text);
    next.breaks = countBreaks(next.text);
    if (next.text.empty())
        m_blocks.erase(m_blocks.begin() + index);
}

void TTextBuffer::replaceRaw(qsizetype start, qsizetype count, QStringView text, bool record)
{
    if (start < 0 || start > m_length)
        throw ETextBufferError(u"Offset %1 lies outside the text (length %2)"_s.arg(start).arg(m_length));
    count = std::clamp<qsizetype>(count, 0, m_length - start);
    if (count == 0 && text.isEmpty())
        return;
    const bool recording = record && m_undo && !m_undo->IsUndoing();
    QString removed;
    if (recording)
        removed = GetText(start, count);
    const qint32 start32 = qint32(start), count32 = qint32(count), inserted32 = qint32(text.size());

    BeginEdit();
    notifyAll([&](ITextBufferSink *s) { s->Notify1(start32, count32, inserted32); });
    const qsizetype firstLine = m_sinks.empty() ? 0 : GetLineFromOffset(start);
    const qsizetype breaksBefore = m_breaks;
    const auto *chars = reinterpret_cast<const char16_t *>(text.utf16());

    qsizetype inBlock = 0;
    const qsizetype b = locate(start, inBlock);
    Block &block = m_blocks[size_t(b)];
    bool structural = false;
    if (inBlock + count <= qsizetype(block.text.size())) {
        // The common case: the edit stays inside one block; only the neighbourhood of the edit can
        // change its line breaks.
        const qsizetype from = qMax<qsizetype>(0, inBlock - 1);
        const qsizetype before = breaksIn(block.text, from, qMin(qsizetype(block.text.size()), inBlock + count + 1));
        block.text.replace(inBlock, count, chars, text.size());
        const qsizetype after = breaksIn(block.text, from, qMin(qsizetype(block.text.size()), inBlock + text.size() + 1));
        block.breaks += after - before;
        m_charTree.add(b, text.size() - count);
        m_lineTree.add(b, after - before);
        m_length += text.size() - count;
        m_breaks += after - before;
    } else {
        qsizetype endIn = 0;
        const qsizetype e = locate(start + count - 1, endIn);
        BlockText merged = block.text.mid(0, inBlock);
        merged.replace(merged.size(), 0, chars, text.size());
        merged.append(m_blocks[size_t(e)].text, endIn + 1);
        block.text = std::move(merged);
        block.breaks = countBreaks(block.text);
        m_blocks.erase(m_blocks.begin() + b + 1, m_blocks.begin() + e + 1);
        structural = true;
    }

    // Keep the blocks within their sizes and the CR LF pairs whole.
    qsizetype lo = b, last = b;
    const qsizetype size = qsizetype(m_blocks[size_t(b)].text.size());
    if (size > m_blockSize) {
        const qsizetype before = qsizetype(m_blocks.size());
        splitLargeBlock(b);
        last = b + qsizetype(m_blocks.size()) - before;
        structural = true;
    } else if (size == 0 && m_blocks.size() > 1) {
        m_blocks.erase(m_blocks.begin() + b);
        last = b - 1;
        structural = true;
    } else if (size < m_blockSize / 4 && m_blocks.size() > 1) {
        const qsizetype other = b + 1 < qsizetype(m_blocks.size()) ? b + 1 : b - 1;
        const qsizetype first = qMin(b, other);
        if (qsizetype(m_blocks[size_t(first)].text.size() + m_blocks[size_t(first + 1)].text.size()) <= m_blockSize) {
            Block &keep = m_blocks[size_t(first)];
            keep.text.append(m_blocks[size_t(first + 1)].text);
            keep.breaks = countBreaks(keep.text);
            m_blocks.erase(m_blocks.begin() + first + 1);
            lo = last = first;
            structural = true;
        }
    }
    for (qsizetype edge : {last + 1, lo}) {
        const qsizetype blocksBefore = qsizetype(m_blocks.size());
        if (edge > 0 && edge < blocksBefore) {
            const Block &prev = m_blocks[size_t(edge - 1)];
            const Block &next = m_blocks[size_t(edge)];
            if (!prev.text.empty() && !next.text.empty() && prev.text.back() == CR && next.text.front() == LF) {
                fixBoundary(edge);
                structural = true;
            }
        }
    }
    if (structural)
        rebuildIndex();
    ++m_revision;

    if (recording)
        m_undo->Add(std::make_unique<TTextEditUnit>(this, start, std::move(removed), text.toString()));

    const qint32 lineDelta = qint32(m_breaks - breaksBefore);
    const qint32 revision = qint32(m_revision);
    notifyAll([&](ITextBufferSink *s) { s->Notify15(start32, count32, inserted32); });
    notifyAll([&](ITextBufferSink *s) { s->Notify16(qint32(firstLine), lineDelta); });
    notifyAll([&](ITextBufferSink *s) { s->Notify17(start32, count32, inserted32, revision); });
    EndEdit();
}

qsizetype TTextBuffer::ReadText(qsizetype start, qsizetype count, char16_t *out) const
{
    if (start < 0 || count < 0)
        throw ETextBufferError(u"Invalid range %1, %2"_s.arg(start).arg(count));
    if (start >= m_length || count == 0)
        return 0;
    qsizetype remaining = qMin(count, m_length - start);
    const qsizetype total = remaining;
    qsizetype in = 0;
    qsizetype b = locate(start, in);
    while (remaining > 0) {
        const BlockText &t = m_blocks[size_t(b)].text;
        const qsizetype n = qMin(remaining, qsizetype(t.size()) - in);
        t.copyTo(in, n, out);
        out += n;
        remaining -= n;
        in = 0;
        ++b;
    }
    return total;
}

QString TTextBuffer::GetText(qsizetype start, qsizetype count) const
{
    if (start < 0 || count < 0)
        throw ETextBufferError(u"Invalid range %1, %2"_s.arg(start).arg(count));
    const qsizetype n = start >= m_length ? 0 : qMin(count, m_length - start);
    QString result(n, Qt::Uninitialized);
    ReadText(start, n, reinterpret_cast<char16_t *>(result.data()));
    return result;
}

void TTextBuffer::SetTextSilently(QStringView text)
{
    m_blocks.clear();
    std::u16string pending(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
    appendLoaded(pending, true);
    if (m_blocks.empty())
        m_blocks.push_back(Block{});
    rebuildIndex();
    ++m_revision;
}

void TTextBuffer::appendLoaded(std::u16string &pending, bool final)
{
    const qsizetype cut = cutLoaded(pending, m_blockSize, final, [&](qsizetype from, qsizetype to) {
        Block b;
        b.text = BlockText(std::u16string_view(pending).substr(size_t(from), size_t(to - from)));
        b.breaks = countBreaks(b.text);
        m_blocks.push_back(std::move(b));
    });
    pending.erase(0, size_t(cut));
}

bool TTextBuffer::blocksFromUtf8(const std::shared_ptr<char> &whole, qsizetype from, qsizetype size, int &breakKinds)
{
    char *const bytes = whole.get();
    const std::shared_ptr<const void> holder = whole;
    // The pieces begin at characters, and never between the CR and the LF of a line break, so that
    // each piece is cut into blocks as if it were a text of its own. They are found before any
    // piece writes over its bytes.
    const qsizetype pieces = pieceCount(size - from, qsizetype(1) << 20);
    std::vector<qsizetype> starts(size_t(pieces + 1), size);
    starts[0] = from;
    for (qsizetype k = 1; k < pieces; ++k)
        starts[size_t(k)] = pieceStart(bytes, size, std::max(starts[size_t(k - 1)], from + (size - from) * k / pieces));
    const qsizetype target = qMax<qsizetype>(1, m_blockSize * 3 / 4);
    const qsizetype pageSize = qMax<qsizetype>(4096, sysconf(_SC_PAGESIZE));
    std::vector<std::vector<Block>> made(static_cast<size_t>(pieces));
    std::atomic<bool> failed = false;
    std::atomic<int> seen = 0;
    onThreads(pieces, [&](qsizetype k) {
        try {
            auto *p = reinterpret_cast<char8_t *>(bytes + starts[size_t(k)]);
            auto *const end = reinterpret_cast<char8_t *>(bytes + starts[size_t(k + 1)]);
            std::vector<Block> &blocks = made[size_t(k)];
            blocks.reserve(size_t((end - p) / target + 1));
            // The bytes of blocks that hold their characters as UTF-16 are not shown by any: the
            // memory of whole pages among them goes back to the system, a mebibyte or so at a time
            // (the file's bytes and their characters are not held twice).
            char8_t *wideFrom = nullptr;
            int kinds = 0;
            const auto release = [&](char8_t *to) {
                if (!wideFrom)
                    return;
                const quintptr first = (quintptr(wideFrom) + pageSize - 1) / pageSize * pageSize;
                const quintptr last = quintptr(to) / pageSize * pageSize;
                if (last > first && last - first >= quintptr(16 * pageSize))
                    madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
                wideFrom = nullptr;
            };
            while (p < end) {
                if (failed)
                    return;
                qsizetype units = 0;
                char32_t widest = 0;
                qsizetype n = scanUtf8(p, end, target, units, widest);
                if (n < 0) {
                    failed = true; // not UTF-8: the file is read again a chunk at a time
                    return;
                }
                if (p[n - 1] == CR && p + n < end && p[n] == LF) {
                    ++n;
                    ++units;
                }
                // The line breaks are the bytes' own: no byte of a longer sequence is below 0x80.
                const BreakBytes found = countBreakBytes(std::u8string_view(p, size_t(n)), 0, n);
                kinds |= breakKindsOf(found);
                Block b;
                b.breaks = found.lfs + found.crs - found.pairs;
                if (widest < 0x100) {
                    // One byte a character, where the bytes were read.
                    const char8_t *stop = widest < 0x80 ? p + n : latin1InPlace(p, p + n);
                    b.text = BlockText(holder, std::u8string_view(p, size_t(stop - p)));
                    release(p);
                } else {
                    std::u16string text(size_t(units), u'\0');
                    decodeUtf8(p, p + n, text.data());
                    b.text = BlockText::Wide(std::move(text));
                    if (!wideFrom)
                        wideFrom = p;
                }
                blocks.push_back(std::move(b));
                p += n;
                if (wideFrom && p - wideFrom >= (qsizetype(1) << 20))
                    release(p);
            }
            release(end);
            seen |= kinds;
        } catch (...) {
            failed = true; // out of memory: the chunked read says so
        }
    });
    if (failed)
        return false;
    size_t count = 0;
    for (const std::vector<Block> &blocks : made)
        count += blocks.size();
    m_blocks.reserve(count);
    for (std::vector<Block> &blocks : made)
        std::move(blocks.begin(), blocks.end(), std::back_inserter(m_blocks));
    breakKinds = seen;
    return true;
}

namespace {

std::function<void()> &loadReadHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SetLoadReadHook(std::function<void()> hook)
{
    loadReadHook() = std::move(hook);
}

void TTextBuffer::Load(const QString &fileName)
{
    // Opened once, without blocking on a pipe or a device, and read through that descriptor: only a
    // regular file, and no more of it than the size it had when it was opened, which must fit in
    // memory (a sparse file of 100 GB is refused here, before anything is allocated).
    const QString shown = kv::ShownLocalName(fileName);
    const qint64 openedAt = TFileIdentity::ClockNow();
    const TOpenedFile opened = OpenRegularFile(fileName);
    if (!opened.IsOpen())
        throw EFileError(opened.Error());
    const qint64 fileSize = opened.Size();
    QString tooBig;
    if (!kv::FileFitsInMemory(shown, fileSize, &tooBig))
        throw ETextBufferOutOfMemory(tooBig);
    // What the name led to: whether it was reached through a link, and (below) the file read.
    TFileIdentity identity = TFileIdentity::Of(fileName);
    QFile file;
    if (!file.open(opened.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw EFileError(file.errorString() + u" : "_s + shown);
    std::vector<Block> previous;
    previous.swap(m_blocks);
    TTextEncoding encoding = TTextEncoding::Utf8;
    QByteArray charset; // of a Declared encoding
    int kinds = -1; // the kinds of line break, when the read found them
    // The hash of the bytes read, as they were read: what the text is made of, which the next save
    // compares the file with (a second read could find the bytes of a write made in between).
    kv::TContentHash readHash;
    qint64 hashedSize = 0;
    auto readAgain = [&]() {
        if (!file.seek(0))
            throw EFileError(file.errorString() + u" : "_s + shown);
        readHash = {};
        hashedSize = 0;
    };
    try {
        // The file is read in chunks into one reused buffer, so that loading needs little more
        // memory than the text itself.
        constexpr qsizetype Chunk = 1 << 20;
        QByteArray chunk(Chunk, Qt::Uninitialized);
        auto readChunk = [&]() {
            // A file that grew since it was opened is read up to the size that was checked.
            const qint64 n = file.read(chunk.data(), qBound<qint64>(0, fileSize - file.pos(), Chunk));
            if (n < 0)
                throw EFileError(file.errorString() + u" : "_s + shown);
            readHash.Add(chunk.constData(), qsizetype(n));
            hashedSize += n;
            return QByteArrayView(chunk.constData(), qsizetype(n));
        };
        QByteArrayView head = readChunk();
        qsizetype skip = 0;
        if (head.startsWith(QByteArrayView("\xFF\xFE\0\0", 4))) {
            encoding = TTextEncoding::Utf32LEBom;
            skip = 4;
        } else if (head.startsWith(QByteArrayView("\0\0\xFE\xFF", 4))) {
            encoding = TTextEncoding::Utf32BEBom;
            skip = 4;
        } else if (head.startsWith("\xEF\xBB\xBF")) {
            encoding = TTextEncoding::Utf8Bom;
            skip = 3;
        } else if (head.startsWith("\xFF\xFE")) {
            encoding = TTextEncoding::Utf16LE;
            skip = 2;
        } else if (head.startsWith("\xFE\xFF")) {
            encoding = TTextEncoding::Utf16BE;
            skip = 2;
        } else if (const auto utf16 = kv::Utf16WithoutBom(head)) {
            encoding = *utf16;
        } else if (const QByteArray declared = kv::charset::DeclaredCharset(head); kv::IsWindows1252Label(declared)) {
            encoding = TTextEncoding::Windows1252;
        } else if (kv::IsNamedCharsetReadable(declared)) {
            encoding = TTextEncoding::Declared;
            charset = declared;
        }
        const qint64 unit = encoding == TTextEncoding::Utf32LEBom || encoding == TTextEncoding::Utf32BEBom ? 4
                            : encoding == TTextEncoding::Utf16LE || encoding == TTextEncoding::Utf16BE
                                    || encoding == TTextEncoding::Utf16LENoBom || encoding == TTextEncoding::Utf16BENoBom
                                ? 2
                                : 1;
        if ((fileSize - skip) % unit != 0)
            throw ETextEncodingError(((fileSize - skip) % unit == 1
                                          ? u"%1 is UTF-%2 text whose last %3 byte makes no whole character; it is not "
                                            "opened, so that saving it cannot lose it."_s
                                          : u"%1 is UTF-%2 text whose last %3 bytes make no whole character; it is not "
                                            "opened, so that saving it cannot lose them."_s)
                                         .arg(shown)
                                         .arg(unit * 8)
                                         .arg((fileSize - skip) % unit));
        std::u16string pending;
        // What is left over of ASCII text read as it is, one byte a character (at most one of the
        // two pending texts holds anything).
        std::u8string pendingNarrow;
        auto appendNarrow = [&](bool final) {
            const qsizetype cut = cutLoaded(pendingNarrow, m_blockSize, final, [&](qsizetype from, qsizetype to) {
                Block b;
                b.text = BlockText(pendingNarrow.substr(size_t(from), size_t(to - from)));
                b.breaks = countBreaks(b.text);
                m_blocks.push_back(std::move(b));
            });
            pendingNarrow.erase(0, size_t(cut));
        };
        auto decodeWith = [&](QStringConverter::Encoding codec) {
            QStringDecoder decoder(codec, QStringConverter::Flag::ConvertInitialBom);
            QByteArray tail; // the last bytes of the file, for the incomplete-sequence check
            for (QByteArrayView part = head.sliced(skip); !part.isEmpty(); part = readChunk()) {
                // UTF-8 that is ASCII, starting where no sequence is open, is its own characters:
                // it goes into the blocks as it is, without a detour through UTF-16.
                if (codec == QStringConverter::Utf8 && !endsInsideSequence(tail) && isAscii(part.data(), part.size())
                    && allNarrow(pending.data(), qsizetype(pending.size()))) {
                    pendingNarrow.append(pending.begin(), pending.end());
                    pending.clear();
                    pendingNarrow.append(reinterpret_cast<const char8_t *>(part.data()), size_t(part.size()));
                    tail = part.last(qMin<qsizetype>(4, part.size())).toByteArray();
                    appendNarrow(false);
                    continue;
                }
                if (!pendingNarrow.empty()) {
                    pending.assign(pendingNarrow.begin(), pendingNarrow.end());
                    pendingNarrow.clear();
                }
                // Decode straight behind what is left over from the last chunk; the string keeps
                // its capacity, so this allocates once.
                const size_t keep = pending.size();
                pending.resize(keep + size_t(decoder.requiredSpace(part.size())));
                QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(pending.data() + keep), part);
                pending.resize(size_t(reinterpret_cast<char16_t *>(end) - pending.data()));
                if (decoder.hasError())
                    return false;
                tail = (tail + part.last(qMin<qsizetype>(4, part.size())).toByteArray()).right(4);
                appendLoaded(pending, false);
            }
            return !decoder.hasError() && (codec != QStringConverter::Utf8 || !endsInsideSequence(tail));
        };
        // A page in the character set it names: read by that name, and kept only when the text,
        // written back, gives every byte of the file again.
        auto decodeNamed = [&]() {
            QStringDecoder decoder(charset.constData());
            QStringEncoder encoder(charset.constData());
            QByteArray unmatched; // bytes read that the text written back has not given yet
            for (QByteArrayView part = head; !part.isEmpty(); part = readChunk()) {
                const size_t keep = pending.size();
                pending.resize(keep + size_t(decoder.requiredSpace(part.size())));
                QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(pending.data() + keep), part);
                pending.resize(size_t(reinterpret_cast<char16_t *>(end) - pending.data()));
                if (decoder.hasError())
                    return false;
                unmatched.append(part);
                const QByteArray again = encoder.encode(QStringView(pending.data() + keep, qsizetype(pending.size() - keep)));
                if (encoder.hasError() || !unmatched.startsWith(again))
                    return false;
                unmatched.remove(0, again.size());
                appendLoaded(pending, false);
            }
            return unmatched.isEmpty();
        };
        bool decoded = false;
        if ((encoding == TTextEncoding::Utf8 || encoding == TTextEncoding::Utf8Bom) && fileSize >= WholeReadMin) {
            // Read whole and decoded in pieces; where that cannot be done, the file is still where
            // head left it and is read a chunk at a time below.
            const WholeFile whole = readWhole(file, fileSize, head);
            decoded = whole.bytes && blocksFromUtf8(whole.bytes, skip, whole.size, kinds);
            if (decoded) {
                readHash = {};
                readHash.Add(whole.bytes.get(), whole.size);
                hashedSize = whole.size;
            }
        }
        // A text read whole is read (the Windows-1252 case reads nothing here).
        switch (decoded ? TTextEncoding::Windows1252 : encoding) {
        case TTextEncoding::Utf16LE:
        case TTextEncoding::Utf16LENoBom:
            decoded = decodeWith(QStringConverter::Utf16LE);
            break;
        case TTextEncoding::Utf16BE:
        case TTextEncoding::Utf16BENoBom:
            decoded = decodeWith(QStringConverter::Utf16BE);
            break;
        case TTextEncoding::Utf32LEBom:
            decoded = decodeWith(QStringConverter::Utf32LE);
            break;
        case TTextEncoding::Utf32BEBom:
            decoded = decodeWith(QStringConverter::Utf32BE);
            break;
        case TTextEncoding::Windows1252:
            break; // declared by the page
        case TTextEncoding::Declared:
            decoded = decodeNamed();
            if (!decoded) {
                // Not that character set after all: read as a page that declares none.
                m_blocks.clear();
                pending.clear();
                pendingNarrow.clear();
                charset.clear();
                encoding = TTextEncoding::Utf8;
                readAgain();
                head = readChunk();
                decoded = decodeWith(QStringConverter::Utf8);
            }
            break;
        case TTextEncoding::Utf8:
        case TTextEncoding::Utf8Bom:
            decoded = decodeWith(QStringConverter::Utf8);
            break;
        }
        if (!decoded) {
            // Declared as Windows-1252, or not valid in the encoding found: every byte is a
            // Windows-1252 character, and each comes back unchanged when the text is saved.
            m_blocks.clear();
            pending.clear();
            pendingNarrow.clear();
            encoding = TTextEncoding::Windows1252;
            readAgain();
            for (QByteArrayView part = readChunk(); !part.isEmpty(); part = readChunk()) {
                decodeCp1252(part.data(), part.size(), pending);
                appendLoaded(pending, false);
            }
        }
        if (!pendingNarrow.empty())
            appendNarrow(true);
        else
            appendLoaded(pending, true);
        if (m_blocks.empty())
            m_blocks.push_back(Block{});
    } catch (const std::bad_alloc &) {
        m_blocks.swap(previous);
        throw ETextBufferOutOfMemory(kv::NoMemoryToReadText(fileName, fileSize));
    } catch (...) {
        m_blocks.swap(previous);
        throw;
    }

    int first = 0;
    for (const Block &b : m_blocks) {
        if (b.breaks != 0) {
            first = b.text.visit([](auto view) { return firstBreakKind(view); });
            break;
        }
    }
    try {
        if (kinds < 0) {
            std::atomic<int> seen = 0;
            inPieces(qsizetype(m_blocks.size()), 256, [&](qsizetype from, qsizetype to) {
                int inPiece = 0;
                for (qsizetype i = from; i < to; ++i) {
                    const Block &b = m_blocks[size_t(i)];
                    if (b.breaks != 0)
                        inPiece |= b.text.visit([](auto view) { return breakKindsIn(view); });
                }
                seen |= inPiece;
            });
            kinds = seen;
        }
        rebuildIndex();
    } catch (const std::exception &) {
        // No memory (or no thread) left for the index: the text that was there stays.
        m_blocks.swap(previous);
        previous.clear();
        rebuildIndex();
        throw ETextBufferOutOfMemory(kv::NoMemoryToReadText(fileName, fileSize));
    }
    previous.clear();
    m_encoding = encoding;
    m_charset = encoding == TTextEncoding::Declared ? charset : QByteArray();
    m_keepLineBreaks = kinds != 0 && kinds != first;
    // The file as it was opened, with the hash of the bytes read when they did not change while they
    // were read.
    if (loadReadHook())
        loadReadHook()();
    identity.RememberRead(opened.Descriptor(), opened.Info(), openedAt, readHash.Result(), hashedSize);
    RememberFile(fileName, identity);
    if (first == SeenCR)
        m_properties.LineEndType = leMac;
    else if (first == SeenLF)
        m_properties.LineEndType = leUnix;
    else if (first == SeenCRLF)
        m_properties.LineEndType = leWindows;
    ++m_revision;
    if (m_undo)
        m_undo->DiscardAll();
    notifyAll([](ITextBufferSink *s) { s->Notify20(); });
}

namespace {

QString absoluteName(const QString &fileName)
{
    return fileName.startsWith(u'/') ? fileName : QDir::currentPath() + u'/' + fileName;
}

// A file's name as its folder, opened (links on the way followed), and its last part there.
struct NamedEntry {
    explicit NamedEntry(const QString &fileName)
    {
        const QByteArray bytes = kv::EncodeLocalName(absoluteName(fileName));
        const qsizetype slash = bytes.lastIndexOf('/');
        FolderName = slash == 0 ? QByteArray("/") : bytes.left(slash);
        Leaf = bytes.mid(slash + 1);
        if (Leaf.isEmpty() || Leaf == "." || Leaf == "..") {
            Error = EISDIR;
            return;
        }
        Folder = ::open(FolderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Folder < 0)
            Error = errno;
    }
    ~NamedEntry()
    {
        if (Folder >= 0)
            ::close(Folder);
    }
    NamedEntry(const NamedEntry &) = delete;
    NamedEntry &operator=(const NamedEntry &) = delete;

    int Folder = -1;
    int Error = 0;
    QByteArray FolderName;
    QByteArray Leaf;
};

QString swapMessage(const QString &shown, TFileSwap swap, const TFileIdentity &now)
{
    if (swap == TFileSwap::NowLink || swap == TFileSwap::Relinked)
        return u"%1 has been changed since it was read: it is now a link to %2"_s.arg(
            shown, kv::ShownLocalName(kv::DecodeLocalName(now.LinkText)));
    if (swap == TFileSwap::Changed)
        return u"%1 has been changed since it was read: it was written again"_s.arg(shown);
    return u"%1 has been changed since it was read: it is now another file"_s.arg(shown);
}

} // namespace

const TFileIdentity *TTextBuffer::KnownFile(const QString &fileName) const
{
    const auto it = m_files.constFind(absoluteName(fileName));
    return it == m_files.cend() ? nullptr : &it.value();
}

void TTextBuffer::RememberFile(const QString &fileName, const TFileIdentity &identity)
{
    m_files.insert(absoluteName(fileName), identity);
}

std::optional<TFileSwap> TTextBuffer::CompareKnownFile(const QString &fileName, TFileIdentity &now, bool &writable) const
{
    writable = false;
    const TFileIdentity *known = KnownFile(fileName);
    if (!known)
        return std::nullopt;
    const NamedEntry at(fileName);
    if (at.Folder < 0)
        return std::nullopt;
    const TFileSwap swap = CompareFileAt(*known, at.Folder, at.Leaf, now);
    // The file a save would write: the one the name leads to, through the link it was read through.
    if (now.Reached) {
        const int fd = ::openat(at.Folder, at.Leaf.constData(), O_PATH | O_CLOEXEC | (now.IsLink ? 0 : O_NOFOLLOW));
        if (fd >= 0) {
            struct stat st {};
            writable = ::fstat(fd, &st) == 0 && quint64(st.st_dev) == now.Device && quint64(st.st_ino) == now.Inode &&
                       kv::MayWriteFile(fd);
            ::close(fd);
        }
    }
    return swap;
}

void TTextBuffer::AdoptRewrittenFile(const QString &fileName, const TFileKey &read)
{
    const auto it = m_files.find(absoluteName(fileName));
    if (it == m_files.end())
        return;
    // The program's write went over what this buffer read or last wrote, and nothing else: a page
    // someone wrote in between is theirs, and the next save asks.
    if (!it->Reached || !read.SameFile(TFileKey{it->Device, it->Inode}) || read.Size < 0 || it->Size != read.Size ||
        it->Modified != read.Modified || it->StatusChanged != read.StatusChanged)
        return;
    const NamedEntry at(fileName);
    if (at.Folder < 0)
        return;
    // What stands there now, all of it: its state, the hash of its bytes, what it lets whom do.
    const TFileIdentity now = TFileIdentity::Read(at.Folder, at.Leaf);
    if (now.Reached && now.IsLink == it->IsLink && now.LinkText == it->LinkText)
        *it = now;
}

void TTextBuffer::Save(const QString &fileName)
{
    saveChecked(fileName, KnownFile(fileName), false);
}

void TTextBuffer::SaveOver(const QString &fileName, const TFileIdentity &agreed)
{
    saveChecked(fileName, &agreed, true);
}

void TTextBuffer::saveChecked(const QString &fileName, const TFileIdentity *baseline, bool agreed)
{
    const QString shown = kv::ShownLocalName(fileName);
    const NamedEntry at(fileName);
    if (at.Folder < 0)
        throw EFileError(u"Cannot create a file in %1: %2"_s.arg(kv::ShownLocalName(kv::DecodeLocalName(at.FolderName)),
                                                                 QString::fromLocal8Bit(std::strerror(at.Error))));
    struct stat entry {};
    TFileIdentity now;
    TFileSwap swap = TFileSwap::None;
    if (baseline)
        swap = CompareFileAt(*baseline, at.Folder, at.Leaf, now, &entry);
    else
        now = TFileIdentity::At(at.Folder, at.Leaf, &entry);
    if (swap != TFileSwap::None && swap != TFileSwap::Copy)
        throw ETextFileSwapped(swapMessage(shown, swap, now), swap, now);
    // Where the text goes: through a link only when it is the one the file was read or last written
    // through, saying the same (or when the name is new to this buffer: a name the user chose);
    // else at the name itself, replacing whatever stands there.
    const TFileIdentity *known = KnownFile(fileName);
    const bool throughLink = now.IsLink && (!known || (known->IsLink && known->LinkText == now.LinkText));
    // The page goes to its name as a new file, given what it let whom do when it was read or last
    // written, where the user agreed to write over what stands there now, where another file holding
    // its very bytes took its place, and where it was deleted since: what stands there then is never
    // written into. A page that was read-only then stays so.
    const bool gone = known && known->Exists && !(throughLink ? now.Reached : now.Exists);
    const bool asNewFile = agreed || swap == TFileSwap::Copy || gone;
    if (asNewFile && known && !known->Writable) {
        // The system's reason when it is the file system that takes no writes, not the file.
        struct statvfs system {};
        if (::fstatvfs(at.Folder, &system) == 0 && (system.f_flag & ST_RDONLY))
            throw EFileError(u"Cannot write %1: %2"_s.arg(shown, QString::fromLocal8Bit(std::strerror(EROFS))));
        throw ETextFileReadOnly(u"%1 was left as it was: it is read-only"_s.arg(shown));
    }
    const std::optional<kv::TFileProtection> protection = asNewFile && known ? known->Protection : std::nullopt;
    std::optional<NamedEntry> resolved;
    if (throughLink) {
        // The link's target, as the system resolves it; a link to nothing names the file it makes.
        char *real = ::realpath(at.FolderName.constData(), nullptr);
        QByteArray target;
        if (char *full = ::realpath((at.FolderName + '/' + at.Leaf).constData(), nullptr)) {
            target = full;
            ::free(full);
        } else if (now.LinkText.startsWith('/')) {
            target = now.LinkText;
        } else if (real) {
            target = QByteArray(real) + '/' + now.LinkText;
        }
        ::free(real);
        if (target.isEmpty())
            throw EFileError(u"Cannot find where the link %1 leads"_s.arg(shown));
        resolved.emplace(kv::DecodeLocalName(target));
        if (resolved->Folder < 0)
            throw EFileError(u"Cannot create a file in %1: %2"_s.arg(kv::ShownLocalName(kv::DecodeLocalName(resolved->FolderName)),
                                                                     QString::fromLocal8Bit(std::strerror(resolved->Error))));
    }
    const NamedEntry &written = resolved ? *resolved : at;
    // The file that is written over: the one reached through the link, or the entry at the name.
    struct stat expected {};
    const bool overFile = throughLink ? now.Reached : now.Exists;
    if (throughLink && now.Reached) {
        expected.st_dev = dev_t(now.Device);
        expected.st_ino = ino_t(now.Inode);
        expected.st_size = off_t(now.Size);
        expected.st_mtim = {time_t(now.Modified / 1000000000), long(now.Modified % 1000000000)};
        expected.st_ctim = {time_t(now.StatusChanged / 1000000000), long(now.StatusChanged % 1000000000)};
    } else if (now.Exists) {
        expected = entry;
    }

    std::u16string_view eol = m_properties.LineEndType == leMac ? u"\r"
                              : m_properties.LineEndType == leUnix ? u"\n" : u"\r\n";
    // A block's text with its line breaks in the line-end type (unless they are kept as they are).
    // The text between two breaks goes over in one piece.
    auto withBreaks = [&](auto view, auto &scratch) {
        scratch.clear();
        scratch.reserve(view.size() + view.size() / 16);
        const size_t n = view.size();
        for (size_t j = 0; j < n;) {
            size_t k = j;
            while (k < n && view[k] != LF && view[k] != CR)
                ++k;
            scratch.append(view.begin() + j, view.begin() + k);
            if (k == n)
                break;
            scratch.append(eol.begin(), eol.end());
            if (view[k] == CR && k + 1 < n && view[k + 1] == LF)
                ++k;
            j = k + 1;
        }
    };
    std::u16string scratch;
    auto blockText = [&](const Block &b) -> std::u16string_view {
        if (m_keepLineBreaks || b.breaks == 0)
            return b.text.wideView(scratch);
        b.text.visit([&](auto view) { withBreaks(view, scratch); });
        return scratch;
    };
    // The same for a narrow block.
    std::u8string scratch8;
    auto narrowText = [&](const Block &b) -> std::u8string_view {
        const std::u8string_view view = b.text.narrow();
        if (m_keepLineBreaks || b.breaks == 0)
            return view;
        withBreaks(view, scratch8);
        return scratch8;
    };

    if (m_encoding == TTextEncoding::Declared && !QStringEncoder(m_charset.constData()).isValid())
        throw ETextEncodingError(u"%1 cannot be written in %2, a character set this system does not know"_s.arg(fileName, EncodingName()));
    if (m_unencodable == TUnencodable::Refuse && FirstUnencodable() >= 0)
        throw ETextEncodingError(u"%1 holds characters that %2, the encoding of the file, cannot write"_s.arg(fileName, EncodingName()));

    // The bytes go to the file a mebibyte at a time, from one reused buffer.
    constexpr qsizetype Chunk = 1 << 20;
    auto produce = [&](const kv::FileChunkSink &sink) {
        QByteArray out;
        out.reserve(Chunk + 4 * m_blockSize + 16);
        auto flushIfFull = [&](bool last) {
            if (out.size() < Chunk && !(last && !out.isEmpty()))
                return true;
            const bool written = sink(out.constData(), out.size());
            out.resize(0); // keeps the buffer
            return written;
        };
        auto encodeWith = [&](QStringConverter::Encoding codec, QByteArrayView bom) {
            out.append(bom);
            QStringEncoder encoder(codec);
            bool surrogateHeld = false; // the encoder holds back a surrogate that ended the last block
            for (const Block &b : m_blocks) {
                if (codec == QStringConverter::Utf8 && !b.text.isWide() && !surrogateHeld) {
                    // Latin-1 text: ASCII bytes as they are, the others as two bytes.
                    appendLatin1AsUtf8(out, narrowText(b));
                    if (!flushIfFull(false))
                        return false;
                    continue;
                }
                // The encoder holds a surrogate that ends a piece back until the next piece.
                surrogateHeld = b.text.isWide() && !b.text.empty() && QChar::isSurrogate(b.text.back());
                const std::u16string_view t = blockText(b);
                const QStringView view(t.data(), qsizetype(t.size()));
                const qsizetype used = out.size();
                out.resize(used + encoder.requiredSpace(view.size()));
                char *end = encoder.appendToBuffer(out.data() + used, view);
                out.resize(end - out.constData());
                if (!flushIfFull(false))
                    return false;
            }
            return flushIfFull(true);
        };
        switch (m_encoding) {
        case TTextEncoding::Utf8:
            return encodeWith(QStringConverter::Utf8, QByteArrayView());
        case TTextEncoding::Utf8Bom:
            return encodeWith(QStringConverter::Utf8, QByteArrayView("\xEF\xBB\xBF"));
        case TTextEncoding::Utf16LE:
            return encodeWith(QStringConverter::Utf16LE, QByteArrayView("\xFF\xFE"));
        case TTextEncoding::Utf16BE:
            return encodeWith(QStringConverter::Utf16BE, QByteArrayView("\xFE\xFF"));
        case TTextEncoding::Utf16LENoBom:
            return encodeWith(QStringConverter::Utf16LE, QByteArrayView());
        case TTextEncoding::Utf16BENoBom:
            return encodeWith(QStringConverter::Utf16BE, QByteArrayView());
        case TTextEncoding::Utf32LEBom:
            return encodeWith(QStringConverter::Utf32LE, QByteArrayView("\xFF\xFE\0\0", 4));
        case TTextEncoding::Utf32BEBom:
            return encodeWith(QStringConverter::Utf32BE, QByteArrayView("\0\0\xFE\xFF", 4));
        case TTextEncoding::Windows1252: {
            Cp1252Writer writer(out, m_unencodable == TUnencodable::CharacterReference);
            for (const Block &b : m_blocks) {
                if (!writer.write(blockText(b)))
                    throw ETextEncodingError(u"%1 holds characters that Windows-1252 cannot write"_s.arg(fileName));
                if (!flushIfFull(false))
                    return false;
            }
            writer.finish();
            return flushIfFull(true);
        }
        case TTextEncoding::Declared: {
            CharsetWriter writer(out, m_charset, m_unencodable == TUnencodable::CharacterReference);
            for (const Block &b : m_blocks) {
                if (!writer.write(blockText(b)))
                    throw ETextEncodingError(u"%1 holds characters that %2 cannot write"_s.arg(fileName, EncodingName()));
                if (!flushIfFull(false))
                    return false;
            }
            if (!writer.finish())
                throw ETextEncodingError(u"%1 holds characters that %2 cannot write"_s.arg(fileName, EncodingName()));
            return flushIfFull(true);
        }
        }
        return false;
    };
    kv::TWriteEntry target;
    target.Folder = written.Folder;
    target.FolderName = written.FolderName;
    target.Name = written.Leaf;
    target.Shown = fileName;
    // Written only while the entry is still the file looked at above, as it was then; the file there
    // refused when the writer may not write it, unless the page goes there over what stands there.
    // Then the page itself, or its owner's file written again, is written as any page is (its owner,
    // group, mode, ACL and hard links kept); anything else is replaced by the page as it was.
    target.Expected = overFile ? &expected : nullptr;
    target.ReplaceEntry = asNewFile && !protection;
    target.Protection = protection ? &*protection : nullptr;
    if (protection && known->Reached) {
        target.ReadDevice = known->Device;
        target.ReadInode = known->Inode;
    }
    bool readOnly = false;
    target.ReadOnly = &readOnly;
    bool changedMeanwhile = false;
    target.Changed = &changedMeanwhile;
    int writtenFd = -1;
    target.Written = &writtenFd;
    // The bytes written are hashed on their way, so that the next save knows them again.
    kv::TContentHash hash;
    const kv::FileProducer hashed = [&](const kv::FileChunkSink &sink) {
        return produce([&](const char *data, qsizetype size) {
            hash.Add(data, size);
            return sink(data, size);
        });
    };
    QString error;
    bool done = false;
    try {
        done = kv::writeFileAtomicallyAt(target, hashed, &error);
    } catch (const std::bad_alloc &) {
        if (writtenFd >= 0)
            ::close(writtenFd);
        throw ETextBufferOutOfMemory(u"Not enough memory to save %1"_s.arg(fileName));
    }
    if (!done) {
        if (readOnly)
            throw ETextFileReadOnly(error);
        if (changedMeanwhile) {
            // Written while the save ran: asked about as any change since the file was read.
            const TFileIdentity after = TFileIdentity::At(at.Folder, at.Leaf, nullptr);
            TFileSwap since = CompareFileIdentity(now, after);
            if (since == TFileSwap::None && after.Exists)
                since = TFileSwap::Changed;
            if (since != TFileSwap::None)
                throw ETextFileSwapped(swapMessage(shown, since, after), since, after);
        }
        throw EFileError(error);
    }
    // What the name leads to now is the file just written (a file rewritten in place keeps its
    // inode), reached through the link only when the text went through it: its state once the write
    // was whole and renamed into place, the hash of the bytes written, and what it lets whom do.
    TFileIdentity identity;
    identity.Exists = identity.Reached = true;
    identity.IsLink = throughLink;
    identity.LinkText = throughLink ? now.LinkText : QByteArray();
    struct stat made {};
    if (writtenFd >= 0 && ::fstat(writtenFd, &made) == 0) {
        identity.TakeStateOf(made);
        identity.Hashed = true;
        identity.Hash = hash.Result();
        identity.Protection = kv::TFileProtection::Of(writtenFd);
        identity.Writable = kv::MayWriteFile(writtenFd);
    } else if (overFile) {
        identity.Device = quint64(expected.st_dev);
        identity.Inode = quint64(expected.st_ino);
    } else {
        identity = TFileIdentity::At(at.Folder, at.Leaf, nullptr);
    }
    if (writtenFd >= 0)
        ::close(writtenFd);
    RememberFile(fileName, identity);
}

qsizetype TTextBuffer::FirstUnencodable() const
{
    if (m_encoding == TTextEncoding::Declared) {
        QByteArray scratch;
        std::u16string wide;
        CharsetWriter writer(scratch, m_charset, false);
        for (const Block &b : m_blocks) {
            if (!writer.write(b.text.wideView(wide)))
                return writer.failedAt();
            scratch.resize(0);
        }
        return writer.finish() ? -1 : writer.failedAt();
    }
    if (m_encoding != TTextEncoding::Windows1252)
        return -1;
    qsizetype start = 0;
    for (const Block &b : m_blocks) {
        const qsizetype at = b.text.visit([](auto view) {
            for (size_t j = 0; j < view.size(); ++j)
                if (kv::Windows1252Byte(view[j]) < 0)
                    return qsizetype(j);
            return qsizetype(-1);
        });
        if (at >= 0)
            return start + at;
        start += b.text.size();
    }
    return -1;
}

qsizetype TTextBuffer::GetLineStart(qsizetype line) const
{
    if (line < 0 || line > m_breaks)
        throw ETextBufferError(u"No line %1"_s.arg(line));
    if (line == 0)
        return 0;
    for (const LineCache &known : m_lineCache)
        if (known.revision == m_revision && known.line == line)
            return known.start;
    // Lines are mostly read one after the other: the line after one asked for is found by reading
    // on from its start.
    for (const LineCache &known : m_lineCache) {
        if (known.revision != m_revision || known.line + 1 != line || known.start >= m_length)
            continue;
        qsizetype inBlock = 0;
        qsizetype pos = known.start;
        for (qsizetype b = locate(known.start, inBlock); b < qsizetype(m_blocks.size()); ++b, inBlock = 0) {
            const qsizetype next = m_blocks[size_t(b)].text.visit([&](auto t) -> qsizetype {
                const qsizetype size = qsizetype(t.size());
                for (qsizetype j = inBlock; j < size; ++j, ++pos) {
                    const char16_t c = t[size_t(j)];
                    if (c > CR || (c != LF && c != CR))
                        continue;
                    return pos + (c == CR && j + 1 < size && t[size_t(j + 1)] == LF ? 2 : 1);
                }
                return -1;
            });
            if (next >= 0)
                return rememberLineStart(line, next);
        }
        break; // no more text: the index finds it
    }
    return rememberLineStart(line, lineStartFromIndex(line));
}

qsizetype TTextBuffer::rememberLineStart(qsizetype line, qsizetype start) const
{
    m_lineCache[m_lineCacheNext] = {m_revision, line, start};
    m_lineCacheNext = (m_lineCacheNext + 1) % m_lineCache.size();
    return start;
}

qsizetype TTextBuffer::lineStartFromIndex(qsizetype line) const
{
    const qsizetype b = m_lineTree.find(line - 1);
    qsizetype wanted = line - m_lineTree.prefix(b);
    const qsizetype at = m_blocks[size_t(b)].text.visit([&](auto t) -> qsizetype {
        const qsizetype size = qsizetype(t.size());
        // Whether the character at j ends the line break wanted.
        const auto ends = [&](qsizetype j) {
            const char16_t c = t[size_t(j)];
            return (c == LF || (c == CR && (j + 1 == size || t[size_t(j + 1)] != LF))) && --wanted == 0;
        };
        qsizetype j = 0;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<decltype(t), std::u8string_view>) {
            // One-byte text: the CRs and LFs of sixteen bytes at a time.
            const __m128i lf = _mm_set1_epi8(char(LF)), cr = _mm_set1_epi8(char(CR));
            for (; j + 16 <= size; j += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.data() + j));
                for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
                     mask; mask &= mask - 1) {
                    const qsizetype k = j + __builtin_ctz(mask);
                    if (ends(k))
                        return k + 1;
                }
            }
        }
#endif
        for (; j < size; ++j) {
            if (t[size_t(j)] <= CR && ends(j))
                return j + 1;
        }
        return -1;
    });
    if (at >= 0)
        return blockStart(b) + at;
    throw ETextBufferError(u"The line index is damaged"_s);
}

qsizetype TTextBuffer::GetLineFromOffset(qsizetype offset) const
{
    if (offset < 0 || offset > m_length)
        throw ETextBufferError(u"Offset %1 lies outside the text"_s.arg(offset));
    if (offset == m_length)
        return m_breaks;
    qsizetype in = 0;
    const qsizetype b = locate(offset, in);
    return m_lineTree.prefix(b) + breaksIn(m_blocks[size_t(b)].text, 0, in);
}

qsizetype TTextBuffer::GetLineLength(qsizetype line) const
{
    const qsizetype start = GetLineStart(line);
    if (line == m_breaks)
        return m_length - start;
    const qsizetype next = GetLineStart(line + 1);
    if (charAt(next - 1) == LF && next - 2 >= start && charAt(next - 2) == CR)
        return next - 2 - start;
    return next - 1 - start;
}

bool TTextBuffer::FindWord(qsizetype offset, qsizetype &start, qsizetype &length) const
{
    if (offset < 0 || offset > m_length)
        throw ETextBufferError(u"Offset %1 lies outside the text"_s.arg(offset));
    qsizetype s = offset, e = offset;
    while (s > 0 && isWordChar(charAt(s - 1)))
        --s;
    while (e < m_length && isWordChar(charAt(e)))
        ++e;
    start = s;
    length = e - s;
    return length > 0;
}

bool TTextBuffer::FindWordStart(qsizetype offset, qsizetype &start) const
{
    if (offset < 0 || offset > m_length)
        throw ETextBufferError(u"Offset %1 lies outside the text"_s.arg(offset));
    qsizetype s = offset;
    while (s > 0 && isWordChar(charAt(s - 1)))
        --s;
    start = s;
    return s < offset;
}

bool TTextBuffer::FindWordEnd(qsizetype offset, qsizetype &end) const
{
    if (offset < 0 || offset > m_length)
        throw ETextBufferError(u"Offset %1 lies outside the text"_s.arg(offset));
    qsizetype e = offset;
    while (e < m_length && isWordChar(charAt(e)))
        ++e;
    end = e;
    return e > offset;
}

std::vector<qsizetype> TTextBuffer::LinesLongerThan(qsizetype span) const
{
    std::vector<qsizetype> lines;
    qsizetype line = 0, lineStart = 0, pos = 0;
    for (const Block &b : m_blocks) {
        const qsizetype size = b.text.size();
        if (b.breaks > 0) {
            b.text.visit([&](auto t) {
                // Where the line breaks end: after an LF, or after a CR that no LF follows.
                const auto breakEnd = [&](qsizetype j) {
                    return t[size_t(j)] == CR && j + 1 < size && t[size_t(j + 1)] == LF ? j + 2 : j + 1;
                };
                const auto isBreak = [&](qsizetype j) { return t[size_t(j)] == LF || t[size_t(j)] == CR; };
                if (size > span) {
                    // Lines inside the block may be long too: every break is read.
                    for (qsizetype j = 0; j < size; ++j) {
                        if (!isBreak(j))
                            continue;
                        const qsizetype end = breakEnd(j);
                        if (pos + end - lineStart > span)
                            lines.push_back(line);
                        ++line;
                        lineStart = pos + end;
                        j = end - 1;
                    }
                    return;
                }
                qsizetype first = 0;
                while (!isBreak(first))
                    ++first;
                if (pos + breakEnd(first) - lineStart > span)
                    lines.push_back(line);
                qsizetype last = size - 1;
                while (!isBreak(last))
                    --last;
                line += b.breaks;
                lineStart = pos + last + 1;
            });
        }
        pos += size;
    }
    if (m_length - lineStart > span)
        lines.push_back(line);
    return lines;
}

QList<qsizetype> TTextBuffer::LineStartsFromScratch() const
{
    const QString text = Text();
    QList<qsizetype> starts{0};
    for (qsizetype j = 0; j < text.size(); ++j) {
        if (text[j] == u'\n')
            starts.append(j + 1);
        else if (text[j] == u'\r') {
            if (j + 1 < text.size() && text[j + 1] == u'\n')
                ++j;
            starts.append(j + 1);
        }
    }
    return starts;
}

bool TTextBuffer::CheckBlocks() const
{
    qsizetype length = 0, breaks = 0;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const Block &b = m_blocks[i];
        if (b.text.empty() && m_blocks.size() > 1)
            return false;
        if (b.breaks != countBreaks(b.text) || qsizetype(b.text.size()) > m_blockSize + 1)
            return false;
        if (i > 0 && !b.text.empty() && b.text.front() == LF && m_blocks[i - 1].text.back() == CR)
            return false;
        if (m_charTree.prefix(qsizetype(i)) != length || m_lineTree.prefix(qsizetype(i)) != breaks)
            return false;
        length += qsizetype(b.text.size());
        breaks += b.breaks;
    }
    return length == m_length && breaks == m_breaks;
}

void TTextBuffer::SetCharset(const QByteArray &name)
{
    m_encoding = TTextEncoding::Declared;
    m_charset = name;
}

QString TTextBuffer::EncodingName() const
{
    return kv::EncodingName(m_encoding, m_charset);
}
