#include "editing/buffersearch.h"

#include "core/ascii.h"

#include <array>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kChunk = qsizetype(1) << 20;
// The most new text one edit of Replace All writes.
constexpr qsizetype kFlush = qsizetype(4) << 20;

bool blank(char16_t c) { return c <= 32; }

// Walks the buffer chunk by chunk and reports each match (never overlapping, left to right).
class TChunkScanner {
public:
    TChunkScanner(const ITextBuffer &buffer, const QString &text, const TBufferSearchOptions &options)
        : m_buffer(buffer), m_options(options), m_length(buffer.GetLength())
    {
        const qsizetype n = text.size();
        m_pattern.resize(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            m_pattern[size_t(i)] = fold(text[i].unicode());
        m_shift.fill(n);
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const auto h = m_pattern[size_t(i)] & 0xFF;
            m_shift[h] = qMin(m_shift[h], n - 1 - i);
        }
    }

    // Calls found(start) for each match in [from, to); found answers the offset where the search
    // goes on (at least start + 1). progress is asked after each chunk. False when cancelled.
    template <typename Found, typename Chunk>
    bool scan(qsizetype from, qsizetype to, Found found, Chunk chunkDone, const TSearchProgress &progress)
    {
        const qsizetype n = qsizetype(m_pattern.size());
        const qsizetype limit = qMin(to, m_length);
        qsizetype p = qMax<qsizetype>(0, from);
        while (n > 0 && p + n <= limit) {
            const qsizetype scanTo = qMin(limit - n + 1, p + kChunk);
            // The window: one character before the first candidate, through the character after
            // the last possible match.
            const qsizetype winStart = qMax<qsizetype>(0, p - 1);
            const qsizetype winEnd = qMin(m_length, scanTo + n);
            m_window.resize(winEnd - winStart);
            m_buffer.ReadText(winStart + m_delta, winEnd - winStart, reinterpret_cast<char16_t *>(m_window.data()));
            const char16_t *w = reinterpret_cast<const char16_t *>(m_window.constData());
            qsizetype q = p;
            // Where the next chunk starts: after this chunk's candidates, or after a match that
            // reaches past them (a skip past scanTo is not carried over, so no text is left out).
            qsizetype resume = scanTo;
            while (q < scanTo) {
                const qsizetype local = q - winStart;
                const char16_t last = fold(w[local + n - 1]);
                if (last == m_pattern[size_t(n - 1)] && matchesAt(w + local) &&
                    (!m_options.WholeWord ||
                     ((q == 0 || blank(w[local - 1])) && (q + n >= m_length || blank(w[local + n]))))) {
                    q = found(q, m_window, winStart);
                    resume = qMax(resume, q);
                    continue;
                }
                q += m_shift[last & 0xFF];
            }
            chunkDone(scanTo, m_window, winStart);
            p = resume;
            if (progress && !progress(p, limit))
                return false;
        }
        return true;
    }

    // The text from the scanned offsets on lies this much further in the buffer (replacements made
    // while scanning); offsets stay those of the text before the first replacement.
    void Shift(qsizetype delta) { m_delta += delta; }

private:
    char16_t fold(char16_t c) const { return m_options.MatchCase ? c : kv::ascii::toLower(c); }
    bool matchesAt(const char16_t *s) const
    {
        for (size_t k = 0; k < m_pattern.size(); ++k)
            if (fold(s[k]) != m_pattern[k])
                return false;
        return true;
    }

    const ITextBuffer &m_buffer;
    TBufferSearchOptions m_options;
    qsizetype m_length;
    qsizetype m_delta = 0;
    std::vector<char16_t> m_pattern;
    std::array<qsizetype, 256> m_shift{};
    QString m_window;
};

} // namespace

qsizetype FindInBuffer(const ITextBuffer &buffer, const QString &text, qsizetype from, qsizetype to,
                       const TBufferSearchOptions &options)
{
    qsizetype result = -1;
    TChunkScanner scanner(buffer, text, options);
    bool done = false;
    scanner.scan(
        from, to,
        [&](qsizetype start, const QString &, qsizetype) {
            result = start;
            done = true;
            return std::numeric_limits<qsizetype>::max() / 2; // ends the chunk's loop
        },
        [](qsizetype, const QString &, qsizetype) {}, [&](qsizetype, qsizetype) { return !done; });
    return result;
}

TReplaceAllResult ReplaceAllInBuffer(ITextBuffer &buffer, const QString &find, const QString &replace,
                                     const TBufferSearchOptions &options, const TSearchProgress &progress)
{
    TReplaceAllResult result;
    if (find.isEmpty())
        return result;
    const QString written = TextInBufferLineEnds(buffer, replace);
    const qsizetype n = find.size();
    // The pending span runs from pendingStart (a match) to copied in the text as it was; out holds
    // its new text. It is written into the buffer once it is large, so that no edit is huge.
    qsizetype pendingStart = -1;
    qsizetype lastEnd = -1;
    qsizetype copied = 0;
    qsizetype count = 0;
    qsizetype delta = 0;
    QString out;
    TChunkScanner scanner(buffer, find, options);
    const auto flush = [&] {
        if (pendingStart < 0)
            return;
        out.truncate(out.size() - (copied - lastEnd));
        buffer.ReplaceText(pendingStart + delta, lastEnd - pendingStart, out);
        const qsizetype shift = out.size() - (lastEnd - pendingStart);
        delta += shift;
        scanner.Shift(shift);
        result.Changed = true;
        pendingStart = -1;
        out.clear();
    };
    const bool finished = scanner.scan(
        0, buffer.GetLength(),
        [&](qsizetype start, const QString &window, qsizetype winStart) {
            if (pendingStart < 0)
                pendingStart = start;
            else
                out.append(QStringView(window).mid(copied - winStart, start - copied));
            out.append(written);
            ++count;
            lastEnd = copied = start + n;
            return start + n;
        },
        [&](qsizetype scanTo, const QString &window, qsizetype winStart) {
            if (pendingStart >= 0 && copied < scanTo) {
                out.append(QStringView(window).mid(copied - winStart, scanTo - copied));
                copied = scanTo;
            }
            if (out.size() >= kFlush)
                flush();
        },
        progress);
    if (!finished) {
        result.Cancelled = true;
        return result;
    }
    flush();
    result.Count = count;
    return result;
}
