#include "editor/blockindex.h"

#include "components/textbuffer.h"

#include <QString>

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <unordered_map>

namespace kv::editor {

namespace {

constexpr qsizetype Chunk = 65536;
// Names longer than this are not taken for tag names.
constexpr int MaxName = 64;

bool isNameChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u':' ||
           c == u'_' || c == u'.';
}

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

// Start tags that have no end tag.
bool isEmptyElement(const std::string &name)
{
    static const std::array<const char *, 17> empty = {"AREA", "BASE",  "BASEFONT", "BR",      "COL",  "EMBED",
                                                       "FRAME", "HR",   "IMG",      "INPUT",   "ISINDEX", "LINK",
                                                       "META", "PARAM", "SOURCE",   "TRACK",   "WBR"};
    return std::find(empty.begin(), empty.end(), name) != empty.end();
}

// Open start tags of one name (upper case), each with the line it is on.
struct TOpenTags {
    std::u16string name;
    bool empty = false; // an element without end tag: never paired
    std::deque<std::pair<qsizetype, qsizetype>> opened; // grows without moving what it holds
};

} // namespace

// The pass over the text, kept between steps.
struct TBlockIndex::BuildState {
    std::vector<char16_t> chunk = std::vector<char16_t>(size_t(Chunk));
    qsizetype length = 0;
    qsizetype base = 0, end = 0; // the chunk holds [base, end)
    qsizetype at = 0;            // the next character to read
    qsizetype line = 0;
    // The names met so far, by a hash of the upper-case name, and the open braces.
    std::unordered_map<quint64, std::vector<size_t>> byHash;
    std::array<qint32, 1024> recent; // the name last met at each hash slot, a quick first look
    std::vector<TOpenTags> names;
    std::deque<std::pair<qsizetype, qsizetype>> braces;
    std::array<char16_t, MaxName + 1> name{};
};

TBlockIndex::TBlockIndex() = default;
TBlockIndex::~TBlockIndex() = default;

void TBlockIndex::Clear()
{
    m_build.reset();
    m_edits.clear();
    m_byOpen.clear();
    m_byClose.clear();
}

void TBlockIndex::Build(const TTextBuffer &buffer)
{
    Begin(buffer);
    Step(buffer, buffer.GetLength());
}

void TBlockIndex::Begin(const TTextBuffer &buffer)
{
    Clear();
    m_build = std::make_unique<BuildState>();
    m_build->length = buffer.GetLength();
    m_build->recent.fill(-1);
}

bool TBlockIndex::Step(const TTextBuffer &buffer, qsizetype count)
{
    if (!m_build)
        return true;
    BuildState &b = *m_build;
    const qsizetype length = b.length;
    auto &chunk = b.chunk;
    auto &base = b.base;
    auto &end = b.end;
    auto &line = b.line;
    auto &names = b.names;
    auto &braces = b.braces;
    auto &name = b.name;
    auto &recent = b.recent;
    const auto read = [&](qsizetype from) {
        base = from;
        end = base + buffer.ReadText(base, std::min(Chunk, length - base), chunk.data());
    };
    const qsizetype stop = std::min(length, b.at + std::max<qsizetype>(1, count));
    const size_t pairsBefore = m_byClose.size();
    qsizetype i = b.at;
    for (; i < stop; ++i) {
        if (i >= end)
            read(i);
        const char16_t c = chunk[size_t(i - base)];
        if (c > u'}' || (c != u'<' && c != u'{' && c != u'}' && c != u'\n' && c != u'\r'))
            continue;
        if (c == u'\n') {
            ++line;
        } else if (c == u'\r') {
            if (i + 1 >= end && i + 1 < length)
                read(i);
            if (i + 1 >= length || chunk[size_t(i + 1 - base)] != u'\n')
                ++line;
        } else if (c == u'{') {
            braces.emplace_back(i, line);
        } else if (c == u'}') {
            if (!braces.empty()) {
                const auto [open, openLine] = braces.back();
                braces.pop_back();
                if (openLine != line)
                    m_byClose.emplace_back(i, open);
            }
        } else {
            // A tag: its name is read from the chunk, which holds the whole of it.
            if (i + MaxName + 3 > end && end < length)
                read(i);
            const char16_t *at = chunk.data() + (i - base);
            const qsizetype room = end - i;
            const bool closing = room > 1 && at[1] == u'/';
            qsizetype k = closing ? 2 : 1;
            int size = 0;
            quint64 hash = 14695981039346656037ULL;
            while (k < room && isNameChar(at[k]) && size <= MaxName) {
                char16_t n = at[k++];
                if (n >= u'a' && n <= u'z')
                    n -= u'a' - u'A';
                name[size_t(std::min(size, MaxName))] = n;
                ++size;
                hash = (hash ^ n) * 1099511628211ULL;
            }
            if (size == 0 || size > MaxName)
                continue;
            const std::u16string_view seen(name.data(), size_t(size));
            TOpenTags *tags = nullptr;
            qint32 &slot = recent[size_t(hash & (recent.size() - 1))];
            if (slot >= 0 && names[size_t(slot)].name == seen)
                tags = &names[size_t(slot)];
            auto *candidates = tags ? nullptr : &b.byHash[hash];
            if (candidates)
                for (size_t index : *candidates)
                    if (names[index].name == seen) {
                        tags = &names[index];
                        slot = qint32(index);
                    }
            if (!tags) {
                slot = qint32(names.size());
                candidates->push_back(names.size());
                TOpenTags added;
                added.name = seen;
                const QString upper = QString::fromUtf16(seen.data(), seen.size());
                added.empty = isEmptyElement(upper.toStdString());
                names.push_back(std::move(added));
                tags = &names.back();
            }
            if (!tags->empty) {
                if (!closing) {
                    tags->opened.emplace_back(i, line);
                } else if (!tags->opened.empty()) {
                    const auto [open, openLine] = tags->opened.back();
                    tags->opened.pop_back();
                    if (openLine != line)
                        m_byClose.emplace_back(i, open);
                }
            }
            // The name is read; go on after it (it holds no line break, brace or "<").
            i += k - 1;
        }
    }
    b.at = i;
    // The pairs found in this step by where they open, as a sorted run; a run joins those before
    // it that are no longer than it is, up to a size that one step merges quickly.
    std::vector<std::pair<qsizetype, qsizetype>> run;
    run.reserve(m_byClose.size() - pairsBefore);
    for (size_t p = pairsBefore; p < m_byClose.size(); ++p)
        run.emplace_back(m_byClose[p].second, m_byClose[p].first);
    std::sort(run.begin(), run.end());
    constexpr size_t MergedRun = 1 << 15;
    while (!m_byOpen.empty() && m_byOpen.back().size() <= run.size() && m_byOpen.back().size() + run.size() <= MergedRun) {
        std::vector<std::pair<qsizetype, qsizetype>> merged(m_byOpen.back().size() + run.size());
        std::merge(m_byOpen.back().begin(), m_byOpen.back().end(), run.begin(), run.end(), merged.begin());
        run = std::move(merged);
        m_byOpen.pop_back();
    }
    if (!run.empty())
        m_byOpen.push_back(std::move(run));
    if (b.at < length)
        return false;
    m_build.reset();
    return true;
}

qsizetype TBlockIndex::toStored(qsizetype offset) const
{
    for (auto e = m_edits.rbegin(); e != m_edits.rend() && offset >= 0; ++e) {
        if (offset >= e->start + e->inserted)
            offset -= e->inserted - e->removed;
        else if (offset >= e->start)
            offset = -1;
    }
    return offset;
}

qsizetype TBlockIndex::toCurrent(qsizetype offset) const
{
    for (const Edit &e : m_edits)
        if (offset >= e.start)
            offset += e.inserted - e.removed;
    return offset;
}

qsizetype TBlockIndex::CloseOf(qsizetype open) const
{
    open = toStored(open);
    if (open < 0)
        return -1;
    for (const auto &run : m_byOpen) {
        const auto found = std::lower_bound(run.begin(), run.end(), std::pair<qsizetype, qsizetype>(open, -1));
        if (found != run.end() && found->first == open)
            return toCurrent(found->second);
    }
    return -1;
}

qsizetype TBlockIndex::OpenOf(qsizetype close) const
{
    close = toStored(close);
    if (close < 0)
        return -1;
    const auto found = std::lower_bound(m_byClose.begin(), m_byClose.end(), std::pair<qsizetype, qsizetype>(close, -1));
    return found != m_byClose.end() && found->first == close ? toCurrent(found->second) : -1;
}

bool TBlockIndex::ChangesPairs(const TTextBuffer &buffer, qsizetype start, qsizetype count)
{
    // At a tag's name: the characters before start are a name (or nothing) after "<" or "</".
    std::array<char16_t, MaxName + 3> before{};
    const qsizetype from = std::max<qsizetype>(0, start - qsizetype(before.size()));
    const qsizetype got = buffer.ReadText(from, start - from, before.data());
    qsizetype k = got - 1;
    while (k >= 0 && isNameChar(before[size_t(k)]))
        --k;
    if (k >= 0 && before[size_t(k)] == u'/')
        --k;
    if (k >= 0 && before[size_t(k)] == u'<')
        return true;
    // A tag bracket, a brace or a line break within the text itself.
    std::array<char16_t, 4096> part{};
    for (qsizetype at = start; at < start + count;) {
        const qsizetype n = buffer.ReadText(at, std::min<qsizetype>(qsizetype(part.size()), start + count - at), part.data());
        if (n <= 0)
            break;
        for (qsizetype j = 0; j < n; ++j) {
            const char16_t c = part[size_t(j)];
            if (c == u'<' || c == u'{' || c == u'}' || isLineBreak(c))
                return true;
        }
        at += n;
    }
    return false;
}

void TBlockIndex::Shift(qsizetype start, qsizetype removed, qsizetype inserted)
{
    // No end of a pair lies within the removed text (it holds no "<" or brace).
    if (inserted == removed)
        return;
    if (!m_edits.empty()) {
        // Within (or at the ends of) the text the last edit put in: the two are one edit.
        Edit &last = m_edits.back();
        if (start >= last.start && start + removed <= last.start + last.inserted) {
            last.inserted += inserted - removed;
            return;
        }
    }
    m_edits.push_back(Edit{start, removed, inserted});
    if (m_edits.size() > 64)
        settle();
}

void TBlockIndex::settle()
{
    // The edits, each made on the text the ones before it left, compose into one move: a stored
    // offset at or past each edit's start as the stored text has it moves by that edit. So every
    // pair moves once, by the edits whose starts it is at or past, instead of once an edit.
    std::vector<std::pair<qsizetype, qsizetype>> moves; // stored start, how far
    moves.reserve(m_edits.size());
    for (size_t i = 0; i < m_edits.size(); ++i) {
        qsizetype at = m_edits[i].start;
        for (size_t j = i; j-- > 0;) {
            const Edit &e = m_edits[j];
            if (at >= e.start + e.inserted)
                at -= e.inserted - e.removed;
            else if (at >= e.start)
                at = e.start; // in text that edit put in: no end of a pair lies between
        }
        moves.emplace_back(at, m_edits[i].inserted - m_edits[i].removed);
    }
    std::sort(moves.begin(), moves.end());
    std::vector<qsizetype> starts(moves.size()), totals(moves.size());
    for (size_t i = 0; i < moves.size(); ++i) {
        starts[i] = moves[i].first;
        totals[i] = moves[i].second + (i > 0 ? totals[i - 1] : 0);
    }
    const auto move = [&](qsizetype &offset) {
        const auto past = std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin();
        if (past > 0)
            offset += totals[size_t(past - 1)];
    };
    for (auto &run : m_byOpen) {
        for (auto &[open, close] : run) {
            move(open);
            move(close);
        }
    }
    for (auto &[close, open] : m_byClose) {
        move(close);
        move(open);
    }
    m_edits.clear();
}

} // namespace kv::editor
