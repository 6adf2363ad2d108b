/*
 * Lays out, measures, hit-tests and paints the document's text sections. Arrange runs first: each
 * cell stacks its sections top down, and each section breaks its text into lines between margins
 * that the cell's IndentManager keeps for floats and lists. The measuring helpers walk the text in
 * stretches of one font run, with images and controls held as placeholder characters. Paint then
 * reuses the stored lines and margins, shifted to the drawing position, and records where lines
 * land on screen. The position and link queries depend on both passes, since they read line tops
 * from Arrange and DrawX from Paint.
 */
#include "preview/htmldocument.h"

#include "platform/dialogs.h"
#include "preview/htmlform.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

// ---- margins ----

void IndentManager::Reset(int width)
{
    // The live and open lists hold indexes into L and R, and the floor and bottoms are derived
    // from them, so all of them are cleared together.
    L.clear();
    R.clear();
    m_liveL.clear();
    m_liveR.clear();
    m_open.clear();
    m_floor = 0;
    m_imageBottom = m_leftBottom = m_rightBottom = 0;
    Width = width;
    LfEdge = 0;
    RtEdge = width;
    CurrentLevel = 0;
}

void IndentManager::SetBases(int left, int width)
{
    // The records store offsets from the two edges, so moving the edges shifts every margin at
    // once. TCell::Paint uses this to reuse the margins of the layout at the drawing position.
    LfEdge = left;
    RtEdge = left + width;
}

int IndentManager::Scan(const std::vector<IndentRec> &records, const std::vector<int> &live, bool useLive, int y,
                        bool left)
{
    // The offset starts at 0, so a margin never lies outside the column. Left offsets are positive
    // and the widest wins; right offsets are negative and the smallest wins. Offsets are not added
    // up, because a record made beside an earlier float already includes that float's offset.
    int offset = 0;
    const auto take = [&](const IndentRec &r) {
        if (y >= r.YT && y <= r.YB)
            offset = left ? std::max(offset, r.Indent) : std::min(offset, r.Indent);
    };
    if (useLive) {
        for (const int i : live)
            take(records[size_t(i)]);
    } else {
        for (const IndentRec &r : records)
            take(r);
    }
    return offset;
}

int IndentManager::LeftIndent(int y) const
{
    // From m_floor downwards the live list is enough, as the records removed from it end above the
    // floor. A look-up higher up has to scan the full list.
    return LfEdge + Scan(L, m_liveL, y >= m_floor, y, true);
}

int IndentManager::RightSide(int y) const
{
    return RtEdge + Scan(R, m_liveR, y >= m_floor, y, false);
}

// A record of level 0 (a float, or a list level once closed) counts for the bottoms of the floats.
void IndentManager::Closed(const IndentRec &r)
{
    if (r.Lev != 0)
        return;
    m_imageBottom = std::max(m_imageBottom, r.YB);
}

void IndentManager::AddImage(int y, TImageObj &image)
{
    const int w = image.ObjWidth, h = image.ObjHeight, s = image.HSpace;
    if (image.ObjAlign == TImageObj::ALeft) {
        // The indent is read before the record is pushed, so the image stands beside the floats
        // already there. With a free column, an image 100 wide and 80 high with an HSpace of 5 at
        // y 50 gives an offset of 105 from y 50 to 130. Both ends count as covered, so the first
        // free y is 131.
        image.Indent = LeftIndent(y) - LfEdge;
        L.push_back({image.Indent + w + s, y, y + h, 0});
        m_liveL.push_back(int(L.size()) - 1);
        m_leftBottom = std::max(m_leftBottom, y + h + 1);
        Closed(L.back());
    } else {
        const int right = RightSide(y);
        // The right offset is measured from RtEdge and is negative: with a right side of 600 equal
        // to RtEdge, an image 100 wide and an HSpace of 5 gives -105. The image's own Indent is
        // still counted from the left edge, here 500 when LfEdge is 0.
        R.push_back({right - RtEdge - w - s, y, y + h, 0});
        m_liveR.push_back(int(R.size()) - 1);
        m_rightBottom = std::max(m_rightBottom, y + h + 1);
        Closed(R.back());
        image.Indent = right - w - LfEdge;
    }
}

void IndentManager::SetLevel(int y, int level)
{
    if (level > CurrentLevel) {
        // Every level in between gets its own record, so each can be closed separately. LeftIndent
        // already sees the record just pushed, so going from level 0 to 2 beside no float gives
        // offsets of one and then two ListIndent. The records stay Endless until their level is
        // closed.
        for (int lev = CurrentLevel + 1; lev <= level; ++lev) {
            L.push_back({LeftIndent(y) - LfEdge + ListIndent, y, Endless, lev});
            m_liveL.push_back(int(L.size()) - 1);
            // Reached only when the current level was negative. A level 0 record counts as closed
            // at once, so it goes into the bottoms and not into m_open.
            if (lev == 0) {
                m_leftBottom = std::max(m_leftBottom, Endless + 1);
                Closed(L.back());
            } else {
                m_open.push_back(int(L.size()) - 1);
            }
        }
    } else if (level < CurrentLevel && CurrentLevel > 0) {
        // Closing a level ends its record on the row above y and turns it into level 0, so that
        // from then on it is treated like a float. The row y itself is free of the old indent.
        const auto close = [&](IndentRec &r) {
            r.Lev = 0;
            r.YB = y - 1;
            m_leftBottom = std::max(m_leftBottom, r.YB + 1);
            Closed(r);
        };
        if (level >= 0) {
            // Only open levels have a level above 0.
            std::erase_if(m_open, [&](int i) {
                // Going from level 3 to 1 closes the records of levels 3 and 2 and leaves level 1
                // open. Records of level 0 are not in m_open, so running floats keep their full
                // height here.
                IndentRec &r = L[size_t(i)];
                if (r.Lev <= level)
                    return false;
                close(r);
                return true;
            });
        } else {
            // Below level 0 floats close too: every derived figure is taken afresh.
            for (IndentRec &r : L)
                if (r.Lev > level) {
                    r.Lev = 0;
                    r.YB = y - 1;
                }
            Rebuild();
        }
    }
    CurrentLevel = level;
    // Later look-ups come at or below y: records ending above it are left to the full lists.
    if (y > m_floor) {
        m_floor = y;
        // Only the index lists shrink. L and R keep their records, because the indexes are
        // positions in them and look-ups above the floor still need them.
        std::erase_if(m_liveL, [&](int i) { return L[size_t(i)].YB < y; });
        std::erase_if(m_liveR, [&](int i) { return R[size_t(i)].YB < y; });
    }
}

void IndentManager::Rebuild()
{
    // The bottoms only ever grow by maximum, so after floats have been cut short they must be
    // computed again from nothing. The floor returns to 0 because the live lists hold every record
    // again.
    m_liveL.clear();
    m_liveR.clear();
    m_open.clear();
    m_floor = 0;
    m_imageBottom = m_leftBottom = m_rightBottom = 0;
    for (size_t i = 0; i < L.size(); ++i) {
        m_liveL.push_back(int(i));
        if (L[i].Lev != 0) {
            m_open.push_back(int(i));
        } else {
            m_leftBottom = std::max(m_leftBottom, L[i].YB + 1);
            Closed(L[i]);
        }
    }
    for (size_t i = 0; i < R.size(); ++i) {
        m_liveR.push_back(int(i));
        if (R[i].Lev == 0) {
            m_rightBottom = std::max(m_rightBottom, R[i].YB + 1);
            Closed(R[i]);
        }
    }
}

// Finds the first row below whatever is indented further than the current list level, which is how
// a list item makes room for the floats inside it. With a level offset of 30 and a float whose
// offset is 130 ending at row 200, the answer is 201. When nothing is indented further it is 0,
// which the caller's maximum ignores.
int IndentManager::ListBottom(int top) const
{
    int a = 0;
    if (CurrentLevel > 0)
        for (const int i : m_open)
            if (L[size_t(i)].Lev == CurrentLevel)
                a = L[size_t(i)].Indent;
    int bottom = -1;
    const auto take = [&](const IndentRec &r) {
        if (r.Indent > a)
            bottom = std::max(bottom, r.YB);
    };
    if (top >= m_floor) {
        // The records left out end above m_floor, so at or above top.
        for (const int i : m_liveL)
            take(L[size_t(i)]);
    } else {
        for (const IndentRec &r : L)
            take(r);
    }
    return bottom + 1;
}

// ---- measuring pieces of a section ----

int TSection::NextPlaceholder(int p) const
{
    // The sorted index of placeholder positions is built on the first call and again when the
    // text's length has changed. Each look-up is then a binary search instead of a walk through
    // the text.
    if (m_placeholdersFor != Buff.size() || (!m_placeholders.empty() && m_placeholders.back() >= Buff.size())) {
        m_placeholders.clear();
        for (qsizetype i = 0; i < Buff.size(); ++i)
            if (Buff.at(i) == ImagePlaceholder || Buff.at(i) == ControlPlaceholder)
                m_placeholders.push_back(int(i));
        m_placeholdersFor = Buff.size();
    }
    const auto it = std::lower_bound(m_placeholders.begin(), m_placeholders.end(), p);
    return it == m_placeholders.end() ? Len : *it;
}

int TSection::StretchEnd(int p, int limit) const
{
    // A stretch ends at the limit, at the next font run or at the next placeholder, whichever
    // comes first, so it can be measured and drawn with a single font.
    return std::min({limit, p + CharsToNextRun(p), NextPlaceholder(p)});
}

namespace {

inline bool isPlaceholder(QChar c) { return c == ImagePlaceholder || c == ControlPlaceholder; }

} // namespace

int TSection::BlockWidth(THtmlContainer &canvas, const QFont &font, int block) const
{
    // The widths are kept for one layout generation, canvas, text length and run count. The font
    // needs no place in that key: a whole block is asked for only inside a stretch of one run, so
    // its position settles its font.
    const int generation = ParentSectionList ? ParentSectionList->LayoutGeneration : -1;
    if (m_blocks.Generation != generation || m_blocks.Canvas != &canvas || m_blocks.Len != Len
        || m_blocks.Runs != Fonts.size()) {
        m_blocks.Generation = generation;
        m_blocks.Canvas = &canvas;
        m_blocks.Len = Len;
        m_blocks.Runs = Fonts.size();
        // Only whole blocks have an entry; a shorter tail is measured each time. The value -1
        // means not measured yet, which is why a measured width is raised to at least 0 below.
        m_blocks.Widths.assign(size_t(Len / BlockChars), -1);
    }
    int &width = m_blocks.Widths[size_t(block)];
    if (width < 0)
        width = std::max(0, canvas.TextWidth(font, QStringView(Buff).mid(qsizetype(block) * BlockChars, BlockChars)));
    return width;
}

template <class Part>
void TSection::ForEachPart(int from, int to, Part &&part) const
{
    if (to - from <= LongStretch) {
        part(from, to, -1);
        return;
    }
    // The blocks lie on fixed multiples of BlockChars, so their widths can be shared whatever the
    // start of the stretch. With blocks of 100, a long stretch from 250 to 620 gives the part 250
    // to 300, the blocks 3, 4 and 5, and the part 600 to 620. This relies on a stretch longer than
    // LongStretch containing at least one block boundary.
    const int first = from / BlockChars + (from % BlockChars ? 1 : 0), last = to / BlockChars;
    if (from < first * BlockChars)
        part(from, first * BlockChars, -1);
    for (int block = first; block < last; ++block)
        part(block * BlockChars, (block + 1) * BlockChars, block);
    if (last * BlockChars < to)
        part(last * BlockChars, to, -1);
}

int TSection::StretchWidth(THtmlContainer &canvas, const QFont &font, int from, int to) const
{
    // Summed wide: a hostile line of many megabytes stays in range.
    qint64 width = 0;
    ForEachPart(from, to, [&](int a, int b, int block) {
        width += block >= 0 ? BlockWidth(canvas, font, block) : canvas.TextWidth(font, QStringView(Buff).mid(a, b - a));
    });
    // The cap at a quarter of the int range leaves headroom for callers that add this width to
    // others in plain int.
    return int(std::min<qint64>(width, std::numeric_limits<int>::max() / 4));
}

int TSection::FitLong(THtmlContainer &canvas, const QFont &font, int from, int to, int room) const
{
    // The whole blocks are added while they fit; the characters of the block (or tail) that does not
    // are then searched by halving, each probe measuring only the part of that block.
    const int first = from / BlockChars + (from % BlockChars ? 1 : 0), last = to / BlockChars;
    // The part before the first block boundary is counted without a test. CountFitting comes here
    // only after the first LongStretch characters have been found to fit.
    qint64 used = canvas.TextWidth(font, QStringView(Buff).mid(from, first * BlockChars - from));
    int at = first * BlockChars;
    for (int block = first; block < last; ++block) {
        const int width = BlockWidth(canvas, font, block);
        if (used + width > room)
            break;
        used += width;
        at += BlockChars;
    }
    // good is a count that fits and bad one that does not, or one more than there are characters
    // left. If every block fitted and no tail remains, bad is 1, the search ends at once and the
    // whole stretch is answered.
    int good = 0, bad = std::min(BlockChars, to - at) + 1;
    while (bad - good > 1) {
        const int mid = good + (bad - good) / 2;
        if (used + canvas.TextWidth(font, QStringView(Buff).mid(at, mid)) <= room)
            good = mid;
        else
            bad = mid;
    }
    return at + good - from;
}

int TSection::PieceWidth(THtmlContainer &canvas, int from, int to) const
{
    // Adds up what advances the line: inline images, controls and text stretches, each stretch
    // less its run's Overhang. Floating images take no width here, because they are kept clear
    // through the margins.
    int width = 0;
    int p = from;
    while (p < to) {
        const QChar c = Buff.at(p);
        if (c == ImagePlaceholder) {
            if (const TImageObj *image = ImageAt(p); image && !image->IsFloating())
                width += image->ObjWidth;
            ++p;
            continue;
        }
        if (c == ControlPlaceholder) {
            if (const TFormControlObj *control = ControlAt(p))
                width += control->Width;
            ++p;
            continue;
        }
        const int end = StretchEnd(p, to);
        const TFontObj *run = FontObjAt(p);
        width += StretchWidth(canvas, run->TheFont.Font, p, end) - run->Overhang;
        p = end;
    }
    return width;
}

int TSection::CountFitting(THtmlContainer &canvas, int from, int to, int width) const
{
    // Text stretches are measured by galloping then bisection from a guess, so a long paragraph costs
    // about its length times a few measurements of a line.
    int used = 0;
    int p = from;
    while (p < to) {
        const QChar c = Buff.at(p);
        if (c == ImagePlaceholder) {
            const TImageObj *image = ImageAt(p);
            if (image && !image->IsFloating()) {
                // An image or control that does not fit ends the count before it. A floating image
                // has no width in the line and is counted as one fitting character.
                if (used + image->ObjWidth > width)
                    return p - from;
                used += image->ObjWidth;
            }
            ++p;
            continue;
        }
        if (c == ControlPlaceholder) {
            if (const TFormControlObj *control = ControlAt(p)) {
                if (used + control->Width > width)
                    return p - from;
                used += control->Width;
            }
            ++p;
            continue;
        }
        const int end = StretchEnd(p, to);
        const TFontObj *run = FontObjAt(p);
        const auto fits = [&](int n) {
            return canvas.TextWidth(run->TheFont.Font, QStringView(Buff).mid(p, n)) - run->Overhang <= width - used;
        };
        // The largest count that fits (none counts as fitting), searched outward from the container's
        // guess by galloping, then by bisection: a good guess costs two measurements. A long stretch
        // is searched so in its first LongStretch characters, and beyond them by its blocks.
        const int whole = end - p;
        const int length = std::min(whole, LongStretch);
        const QStringView stretch = QStringView(Buff).mid(p, length);
        const int guess = canvas.GuessFitting(run->TheFont.Font, stretch, width - used + run->Overhang);
        int good = 0, bad = length + 1; // good fits, bad does not; length + 1 stands for none known
        if (guess < 0) {
            // Without a guess the probes run 16, 32, 64 and so on. If 40 of 100 characters fit, 32
            // fits and 64 does not, and the bisection below then tries 48, 40, 44, 42 and 41 and
            // settles on 40.
            for (int probe = 16;; probe *= 2) {
                const int n = std::min(probe, length);
                if (!fits(n)) {
                    bad = n;
                    break;
                }
                good = n;
                if (n == length)
                    break;
            }
        } else {
            const int start = std::clamp(guess, 0, length);
            // A start of 0 is taken as fitting without measuring, so there is always a lower
            // bound. With a right guess of 40, 40 fits and 41 does not, and nothing is left to
            // bisect.
            if (start == 0 || fits(start)) {
                good = start;
                for (int step = 1; good < length; step *= 2) {
                    const int n = std::min(good + step, length);
                    if (!fits(n)) {
                        bad = n;
                        break;
                    }
                    good = n;
                }
            } else {
                bad = start;
                // The guess was too large, so the probes step back by 1, 2, 4 and so on, each from
                // the last failure. With a guess of 45 and 40 fitting, 44 and 42 fail and 38 fits,
                // which leaves only 38 to 42 to bisect.
                for (int step = 1;; step *= 2) {
                    const int n = std::max(bad - step, 0);
                    if (n == 0 || fits(n)) {
                        good = n;
                        break;
                    }
                    bad = n;
                }
            }
        }
        // All of the first LongStretch characters fit and the stretch goes on beyond them, so the
        // search continues by blocks. The room includes the Overhang, because FitLong compares
        // plain text widths.
        if (bad > length && whole > length) {
            const int room = width - used + run->Overhang;
            const int n = FitLong(canvas, run->TheFont.Font, p, end, room);
            if (n < whole)
                return p + n - from;
            used += StretchWidth(canvas, run->TheFont.Font, p, end) - run->Overhang;
            p = end;
            continue;
        }
        // The whole stretch fits, so its width is used up and the count goes on with the next run
        // or placeholder.
        if (bad > length) {
            used += canvas.TextWidth(run->TheFont.Font, stretch) - run->Overhang;
            p = end;
            continue;
        }
        // At this point good fits and bad does not, and the loop keeps it so until they are
        // neighbours. good is then the largest count that fits.
        while (bad - good > 1) {
            const int mid = good + (bad - good) / 2;
            if (fits(mid))
                good = mid;
            else
                bad = mid;
        }
        return p + good - from;
    }
    return p - from;
}

int TSection::FitLine(THtmlContainer &canvas, int start, int available, int y, IndentManager &indent,
                      std::vector<TImageObj *> &deferred, int &tallestFloat)
{
    // Counts the characters that fit from start, placing floats on the way. It does not look for a
    // good place to break; Arrange passes the count on to ChooseBreak.
    int used = 0;
    int p = start;
    bool onlyFloats = true;
    while (p < Len) {
        const QChar c = Buff.at(p);
        if (c == ImagePlaceholder) {
            TImageObj *image = ImageAt(p);
            if (image && image->IsFloating()) {
                // Floats ahead of everything else on the line are placed at its top now. The
                // available width was worked out before they were placed, so their width and
                // HSpace are charged to the line. A float after other content is deferred, and
                // Arrange places it below the line.
                if (onlyFloats) {
                    indent.AddImage(y, *image);
                    used += image->ObjWidth + image->HSpace;
                    tallestFloat = std::max(tallestFloat, image->ObjHeight);
                } else {
                    deferred.push_back(image);
                }
                ++p;
                continue;
            }
            onlyFloats = false;
            // The first item of a line is accepted however wide it is, since moving it to another
            // line would not help.
            if (image && p > start && used + image->ObjWidth > available)
                break;
            used += image ? image->ObjWidth : 0;
            ++p;
            continue;
        }
        onlyFloats = false;
        if (c == ControlPlaceholder) {
            const TFormControlObj *control = ControlAt(p);
            const int w = control ? control->Width : 0;
            if (p > start && used + w > available)
                break;
            used += w;
            ++p;
            continue;
        }
        const int end = StretchEnd(p, Len);
        // CountFitting stops within this stretch or accepts all of it. If it accepts less, the
        // line is full; otherwise the stretch's width is added and the next run or placeholder is
        // tried.
        const int n = CountFitting(canvas, p, end, available - used);
        if (n < end - p) {
            p += n;
            break;
        }
        used += PieceWidth(canvas, p, end);
        p = end;
    }
    // At least one character is answered even when nothing fits, because a line without characters
    // would keep Arrange's loop from moving on.
    return std::max(1, p - start);
}

int TSection::ChooseBreak(int start, int fits) const
{
    // Turns the count that fits into the length of the line. In "the quick brown" with 7 fitting,
    // the cut would fall inside "quick", so the line goes back to the space and takes 4
    // characters. With 9 fitting, the cut is at a space, which is taken too, giving 10.
    const int remaining = Len - start;
    if (fits >= remaining)
        return remaining;
    const int i = start + fits;
    const auto takeSpaces = [this](int p) {
        while (p < Len && Buff.at(p) == u' ')
            ++p;
        return p;
    };
    if (Buff.at(i) == u' ')
        return takeSpaces(i) - start;
    if (isPlaceholder(Buff.at(i)))
        return fits;
    // The line may end after a space or after an image or control, and the character found stays
    // on this line.
    for (int q = i - 1; q >= start; --q)
        if (Buff.at(q) == u' ' || isPlaceholder(Buff.at(q)))
            return q + 1 - start;
    // A word longer than the line: it overflows.
    int p = i;
    while (p < Len && Buff.at(p) != u' ' && !isPlaceholder(Buff.at(p)))
        ++p;
    return takeSpaces(p) - start;
}

int TSection::ClearDistance(const IndentManager &indent, int y) const
{
    // The distances are counted from y to the first row below the floats of each side. With left
    // floats ending 30 below y and right ones 50 below, the values 1, 2 and 3 give 30, 50 and 50.
    // Floats that already end above y give 0.
    const int left = indent.LeftFloatsBottom() - y, right = indent.RightFloatsBottom() - y;
    int d = 0;
    switch (ClearAttr) {
    case 1: d = left; break;
    case 2: d = right; break;
    case 3: d = std::max(left, right); break;
    default: return 0;
    }
    return std::max(0, d);
}

// ---- layout ----

int TSection::Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, IndentManager *indentManager)
{
    // Breaks the text into lines from y downwards and returns the section's height, advancing curs
    // by the text's length. The level must be set before the margins are read, since SetLevel may
    // add or close list records. That also decides whether the section counts as plain below.
    IndentManager &indent = *indentManager;
    YValue = y;
    StartCurs = curs;
    indent.SetLevel(y, Level);
    const bool plain = Images.empty() && FormControls.isEmpty() && indent.L.empty() && indent.R.empty();
    const Placed placed{ParentSectionList ? ParentSectionList->LayoutGeneration : -1, &canvas, Len, Fonts.size(),
                        indent.RtEdge - indent.LfEdge};
    // A section may be arranged more than once within one layout of the document. Without images,
    // controls or margin records its lines depend only on the values compared here, so they can be
    // kept. TSectionList::Arrange raises the generation, so no lines are carried over into the
    // next layout.
    if (plain && Len > 0 && m_placed.Generation == placed.Generation && m_placed.Canvas == placed.Canvas
        && m_placed.Len == placed.Len && m_placed.Runs == placed.Runs && m_placed.Width == placed.Width) {
        // Nothing that breaks or places the lines differs from the last time: only the position moves.
        LfMargin = 0;
        maxWidth = indent.Width;
        curs += Len;
        DrawHeight = std::max(SectionHeight, indent.ImageBottom() - y);
        return SectionHeight;
    }
    // Cleared before the work starts and set again only at the end, so a layout broken off by an
    // exception is never taken as reusable.
    m_placed = Placed();
    SectionHeight = 0;
    Lines.clear();
    if (Len == 0) {
        SectionHeight = DrawHeight = ClearDistance(indent, y);
        maxWidth = 0;
        return SectionHeight;
    }
    LfMargin = indent.LeftIndent(y) - indent.LfEdge;
    maxWidth = indent.Width;
    // Images must have their size before any line is broken, because FitLine and the margins use
    // it. An image or control wider than the column raises the width reported to the caller.
    for (const auto &image : Images) {
        SizeImage(*image, *ParentSectionList, canvas, *FontObjAt(image->Pos));
        maxWidth = std::max(maxWidth, image->ObjWidth + Indent);
    }
    for (const TFormControlObj *control : FormControls)
        maxWidth = std::max(maxWidth, control->Width + Indent);

    const int top = y;
    int start = 0;
    while (start < Len) {
        LineRec line;
        line.Start = start;
        // Room for clearing floats is added once, above the first line. y moves down with it, so
        // the margins are read beside the floats that remain.
        if (start == 0) {
            line.SpaceBefore = ClearDistance(indent, y);
            y += line.SpaceBefore;
        }
        std::vector<TImageObj *> deferred;
        int tallestFloat = 0;
        // Preformatted text gets a fixed, very large width instead of the room between the
        // margins, so it is not wrapped at the column.
        const int available = IsPreformatted() ? 32000 : indent.RightSide(y) - indent.LeftIndent(y);
        const int fits = FitLine(canvas, start, available, y, indent, deferred, tallestFloat);
        const int n = ChooseBreak(start, fits);
        line.Ln = n;

        bool onlyPlaceholders = true;
        for (int p = start; p < start + n; ++p)
            if (!isPlaceholder(Buff.at(p))) {
                onlyPlaceholders = false;
                break;
            }
        // A line made up of placeholders alone takes no height from the fonts; its images and
        // controls supply it through the room above and below.
        if (!onlyPlaceholders) {
            // The runs that reach into the line: from the last one starting at or before its start.
            auto from = std::upper_bound(Fonts.begin(), Fonts.end(), start,
                                         [](int p, const auto &run) { return p < run->Pos; });
            if (from != Fonts.begin())
                --from;
            for (auto it = from; it != Fonts.end() && (*it)->Pos < start + n; ++it) {
                const TFontObj *run = it->get();
                const int runEnd = run->Pos + CharsToNextRun(run->Pos);
                if (runEnd <= start || run->Pos >= start + n)
                    continue;
                // The tallest run sets both the height and the descent of the line, and among
                // equally tall runs the first one does. Taking both from the same run keeps the
                // baseline consistent.
                if (run->FontHeight > line.LineHt) {
                    line.LineHt = run->FontHeight;
                    line.Descent = run->Descent;
                }
            }
        }
        // Room that images and controls need beyond the text height. For text 16 high with descent
        // 4, an image 40 high needs 24 below with ATop, 12 above and 12 below with AMiddle, and 28
        // above otherwise, as it stands on the baseline. Smaller items give negative values, which
        // the maximum drops.
        int above = 0, below = 0;
        for (int p = start; p < start + n; ++p) {
            if (Buff.at(p) == ControlPlaceholder) {
                // Check boxes and radio buttons sit on the baseline, the others on the line's bottom.
                if (const TFormControlObj *control = ControlAt(p))
                    above = std::max(above, control->Height + (control->BaseLine ? line.Descent : 0) - line.LineHt);
                continue;
            }
            const TImageObj *image = Buff.at(p) == ImagePlaceholder ? ImageAt(p) : nullptr;
            if (!image || image->IsFloating())
                continue;
            const int e = image->ObjHeight, b = line.LineHt;
            switch (image->ObjAlign) {
            case TImageObj::ATop: below = std::max(below, e - b); break;
            case TImageObj::AMiddle: {
                const int half = (e - b) / 2;
                below = std::max(below, half);
                above = std::max(above, e - b - half);
                break;
            }
            default: above = std::max(above, e + line.Descent - b); break;
            }
        }
        line.SpaceAfter = below;
        line.SpaceBefore += above;

        // Trailing spaces stay part of the line's text but not of its width, since they would push
        // a centred or right-aligned line to the left.
        int trimmed = start + n;
        while (trimmed > start && Buff.at(trimmed - 1) == u' ')
            --trimmed;
        const int width = PieceWidth(canvas, start, trimmed);
        // The margins are read again because FitLine may have placed floats at this y. With
        // margins 0 and 400 and a width of 100, a centred line starts at 150 and a right-aligned
        // one at 300. A centred line that is too wide starts at the left margin.
        const int lm = indent.LeftIndent(y) - indent.LfEdge, rm = indent.RightSide(y) - indent.LfEdge;
        line.LineIndent = lm;
        if (Justify == Centered)
            line.LineIndent = std::max(lm, (lm + rm - width) / 2);
        else if (Justify == Right)
            line.LineIndent = rm - width;

        const int lineHeight = line.LineHt + line.SpaceAfter + line.SpaceBefore;
        SectionHeight += lineHeight;
        // SpaceBefore also holds the clearing distance, which y has already passed, so only the
        // room for tall items is added here. SectionHeight does need the full line height.
        y += line.LineHt + line.SpaceAfter + above;
        line.DrawHeight = std::max(lineHeight, tallestFloat);
        // These floats start below the line just finished, so they narrow the lines that follow
        // and not this one. The line's DrawHeight takes in the tallest of them, for use when pages
        // are divided.
        for (TImageObj *image : deferred) {
            indent.AddImage(y, *image);
            line.DrawHeight = std::max(line.DrawHeight, lineHeight + image->ObjHeight);
        }
        Lines.push_back(line);
        start += n;
    }
    curs += Len;
    // A list item is stretched down to the end of the floats inside it, so the next item starts
    // below them. Outside lists the height is left alone and following text may run beside a
    // float.
    if (Level > 0)
        SectionHeight = std::max(SectionHeight, indent.ListBottom(top) - top);
    // DrawHeight also covers floats that hang out below the section. Paint needs it to draw them
    // when the section's own lines are already out of view.
    DrawHeight = std::max(SectionHeight, indent.ImageBottom() - top);
    FindLineTops();
    if (plain)
        m_placed = placed;
    return SectionHeight;
}

void TSection::FindLineTops()
{
    // Holds one entry more than there are lines, the last being the total height. The queries
    // compare the two sizes to see whether the tops belong to the current lines.
    m_lineTops.resize(Lines.size() + 1);
    int running = 0;
    for (size_t i = 0; i < Lines.size(); ++i) {
        m_lineTops[i] = running;
        running += Lines[i].SpaceBefore + Lines[i].LineHt + Lines[i].SpaceAfter;
    }
    m_lineTops.back() = running;
}

int TPreFormated::Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, IndentManager *indent)
{
    // The text is not wrapped, so the width reported is its full measured width and not that of
    // the column.
    const int height = TSection::Arrange(canvas, y, curs, maxWidth, indent);
    int mn = 0, mx = 0;
    WidthRange(canvas, mn, mx);
    maxWidth = mx;
    return height;
}

void TSection::WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth)
{
    const int generation = ParentSectionList->LayoutGeneration;
    // The range can be reused only for a section without images, since images are sized again on
    // each call.
    if (Images.empty() && m_range.Generation == generation && m_range.Canvas == &canvas && m_range.Len == Len
        && m_range.Runs == Fonts.size()) {
        minWidth = m_range.Min;
        maxWidth = m_range.Max;
        return;
    }
    int floats = 0, widest = 0;
    for (const auto &image : Images) {
        SizeImage(*image, *ParentSectionList, canvas, *FontObjAt(image->Pos));
        if (image->IsFloating())
            floats += image->ObjWidth + image->HSpace;
        else
            widest = std::max(widest, image->ObjWidth);
    }
    // The largest width is everything on one line, with the floats added because PieceWidth leaves
    // them out.
    maxWidth = floats + PieceWidth(canvas, 0, Len) + Indent;
    int word = 0;
    // The loop runs one step past the text so that the last word is closed as well. Spaces and
    // images end a word, but a control does not, so it is measured together with the text touching
    // it.
    for (int p = 0; p <= Len; ++p) {
        if (p == Len || Buff.at(p) == u' ' || Buff.at(p) == ImagePlaceholder) {
            if (p > word)
                widest = std::max(widest, PieceWidth(canvas, word, p));
            word = p + 1;
        }
    }
    minWidth = widest + floats + Indent;
    if (Images.empty())
        m_range = {generation, &canvas, Len, Fonts.size(), minWidth, maxWidth};
}

void TPreFormated::WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth)
{
    for (const auto &image : Images)
        SizeImage(*image, *ParentSectionList, canvas, *FontObjAt(image->Pos));
    maxWidth = PieceWidth(canvas, 0, Len) + Indent;
    // The smallest width is the full width up to a limit of 500: text 300 wide asks for 300, and
    // text 800 wide for only 500.
    minWidth = std::min(maxWidth, 500);
}

int TCell::Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, int width)
{
    // Each cell has margins of its own, so floats in one cell do not push text in another. They
    // start empty, and the sections fill them in order from the top.
    Indents.Reset(width);
    LayoutWidth = width;
    YValue = y;
    StartCurs = curs;
    maxWidth = 0;
    int height = 0;
    for (size_t i = 0; i < Sections.size();) {
        int needed = 0;
        try {
            height += Sections[i]->Arrange(canvas, y + height, curs, needed, &Indents);
        } catch (const EProcessError &e) {
            if (MasterList->OnProcessError)
                MasterList->OnProcessError(e.Message());
            else
                MessageDlg(e.Message(), mtError, mbOK);
            // A section that raises this error is reported and removed for good. The index stays
            // put, because the next section has moved into its place.
            Sections.erase(Sections.begin() + qsizetype(i));
            continue;
        }
        maxWidth = std::max(maxWidth, needed);
        ++i;
    }
    Len = curs - StartCurs;
    m_tops.resize(Sections.size() + 1);
    m_reach.resize(Sections.size());
    int running = 0, reach = 0;
    for (size_t i = 0; i < Sections.size(); ++i) {
        m_tops[i] = running;
        const TSectionBase &section = *Sections[i];
        // The reach is the lowest row drawn by this section or any before it, hanging floats
        // included. As a running maximum it never decreases, which the binary search in
        // TCell::Paint requires.
        reach = std::max(reach, running + std::max(section.SectionHeight, section.DrawHeight));
        m_reach[i] = reach;
        running += section.SectionHeight;
    }
    m_tops.back() = running;
    // Floats that hang below the last section still belong to the cell, so they can make it higher
    // than its sections together.
    return std::max(height, Indents.ImageBottom() - y);
}

int TSectionList::Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, int width)
{
    try {
        // Raised before anything is measured, so widths and lines cached in an earlier layout no
        // longer match. Controls are measured next, because the sections read their sizes.
        ++LayoutGeneration;
        for (const auto &form : HtmlFormList)
            form->MeasureControls(canvas);
        // Errors other than those TCell::Arrange handles end the whole layout here, and the height
        // answered is 0.
        return TCell::Arrange(canvas, y, curs, maxWidth, width);
    } catch (...) {
        return 0;
    }
}

// ---- queries ----

int TSection::FindText(int start, const QString &text, bool matchCase)
{
    if (text.isEmpty() || start >= StartCurs + Len)
        return -1;
    // Positions count through the whole document, while the search runs in this section's own
    // text. For a section starting at 100, a search from 120 begins at character 20, and a match
    // at character 30 is answered as 130. A start before the section searches it from its
    // beginning.
    const int from = std::max(0, start - StartCurs);
    // Only a search that ignores case compares at most the first 255 characters.
    const QString wanted = matchCase ? text : text.left(255);
    const qsizetype at = Buff.indexOf(wanted, from, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    return at < 0 ? -1 : StartCurs + int(at);
}

bool TSection::PointOfPosition(THtmlContainer &canvas, int position, int &y, int &x)
{
    if (position < StartCurs || position >= StartCurs + Len)
        return false;
    if (m_lineTops.size() != Lines.size() + 1)
        FindLineTops();
    // The lines follow each other through the text: the first that ends after the position holds it.
    const int at = position - StartCurs;
    const auto line = std::partition_point(Lines.begin(), Lines.end(),
                                           [at](const LineRec &l) { return l.Start + l.Ln <= at; });
    if (line == Lines.end())
        return false;
    y = YValue + m_lineTops[size_t(line - Lines.begin())];
    // DrawX is set by Paint, so x is where the line was last painted, while y is the top of the
    // line in the document.
    x = line->DrawX + PieceWidth(canvas, line->Start, at);
    return true;
}

int TSection::PositionAt(THtmlContainer &canvas, int x, int y, int &lineTop, int &lineHeight, int &caretX)
{
    if (m_lineTops.size() != Lines.size() + 1)
        FindLineTops();
    // The first line whose bottom is below y.
    const size_t found = size_t(std::upper_bound(m_lineTops.begin() + 1, m_lineTops.end(), y) - m_lineTops.begin() - 1);
    if (found >= Lines.size())
        return -1;
    const LineRec &line = Lines[found];
    lineTop = m_lineTops[found];
    lineHeight = line.LineHt;
    int count = 0;
    caretX = line.DrawX;
    if (x >= line.DrawX) {
        count = CountFitting(canvas, line.Start, line.Start + line.Ln, x - line.DrawX);
        caretX = line.DrawX + PieceWidth(canvas, line.Start, line.Start + count);
        if (count < line.Ln) {
            const int next = PieceWidth(canvas, line.Start + count, line.Start + count + 1);
            // The caret goes to the nearer side of the character under x. For a character 10 wide
            // starting at 50, an x of 55 keeps the caret at 50 and 56 moves it to 60.
            if (caretX + next / 2 < x) {
                ++count;
                caretX += next;
            }
        }
    }
    return StartCurs + line.Start + count;
}

bool TSection::HotSpotAt(THtmlContainer &canvas, int x, TUrlTarget &target, int y)
{
    const auto linkOf = [&target](const TFontObj *run) {
        if (!run || !run->UrlTarget.IsLink())
            return false;
        target.Clear();
        target.Assign(run->UrlTarget.Url, run->UrlTarget.Target);
        return true;
    };
    // The y passed in counts from the section's top, but images store the place they were painted
    // at, so it is turned into view coordinates. Images are tried before the lines because a float
    // can lie outside the line that holds it.
    const int docY = YValue + y - ParentSectionList->ScrollOffset;
    for (const auto &image : Images) {
        const int frame = image->Framed ? 1 : 0;
        const QRect box(image->DrawX + frame, image->DrawY + frame, image->ObjWidth - 2 * frame,
                        image->ObjHeight - 2 * frame);
        if (!box.contains(x, docY))
            continue;
        if (image->UseMap) {
            // The map with the image's name decides alone, even when no area is hit. If no map has
            // that name, the image counts as an ordinary link.
            for (const auto &map : ParentSectionList->MapList)
                if (map->MapName == image->MapName)
                    return map->AreaAt(x - box.left(), docY - box.top(), target);
        }
        if (!linkOf(FontObjAt(image->Pos)))
            return false;
        // The place within the picture, without its frame, is appended to the address: 12 to the
        // right and 7 down adds "?12,7".
        if (image->IsMap)
            target.Url += u'?' + QString::number(x - box.left()) + u',' + QString::number(docY - box.top());
        return true;
    }
    int lineY = 0;
    for (const LineRec &line : Lines) {
        const int height = line.SpaceBefore + line.LineHt + line.SpaceAfter;
        if (y < lineY + height) {
            if (x < line.DrawX)
                return false;
            // The count of characters left of x is also the index of the character under it. When
            // the whole line fits before x, the point lies to the right of the text and there is
            // no link.
            const int count = CountFitting(canvas, line.Start, line.Start + line.Ln, x - line.DrawX);
            if (count >= line.Ln)
                return false;
            return linkOf(FontObjAt(line.Start + count));
        }
        lineY += height;
    }
    return false;
}

// ---- painting ----

int TCell::Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, int width)
{
    // The margins of the last layout are kept and only moved to x. Their width is the one used in
    // layout, which may differ from the width painted.
    Indents.SetBases(x, LayoutWidth);
    PaintWidth = width;
    const int n = int(Sections.size());
    // The cell's end is known from the layout, so the early return below gives the same value as
    // painting every section.
    const int bottom = y + (m_tops.size() == size_t(n) + 1 ? m_tops.back() : 0);
    // With the tops of the last layout, the sections that draw nothing above the rectangle's top are
    // passed over, and those that start below its bottom are not asked.
    int i = 0;
    const bool placed = m_tops.size() == size_t(n) + 1 && m_reach.size() == size_t(n);
    if (placed) {
        // The top of the rectangle is turned into a distance from the cell's top. With reaches of
        // 100, 250, 250 and 400 and a distance of 260, painting starts at the fourth section, and
        // y jumps to that section's top.
        const int above = clip.top() + MasterList->ScrollOffset - y;
        i = int(std::lower_bound(m_reach.begin(), m_reach.end(), above) - m_reach.begin());
        y += i < n ? m_tops[size_t(i)] : m_tops.back();
    }
    for (; i < n; ++i) {
        if (placed && y - MasterList->ScrollOffset > clip.bottom())
            return bottom;
        y = Sections[size_t(i)]->Paint(canvas, clip, y, x, &Indents);
    }
    return y;
}

int TSectionList::Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, int width)
{
    // The page starts out ending at the rectangle's bottom. While painting, sections may only move
    // that end up, so that a line or page break falls on the next page.
    PageBottom = clip.bottom() + 1;
    PageFloats.clear();
    const int below = TCell::Paint(canvas, clip, y, x, width);
    if (Printing) {
        // A floating picture that a line of the page has placed is not cut where a later line ends
        // the page: the page ends above that line instead, unless the picture is taller than a page.
        for (bool moved = true; moved;) {
            // Moving the end up can cut through another float, so the list is gone through until
            // nothing changes. With the end at 1000 and floats at 700 to 950 and 900 to 1100, it
            // moves to 900 and then to 700. Each move raises the end, so the loop stops.
            moved = false;
            for (const auto &[top, reach] : PageFloats)
                if (top > clip.top() && top < PageBottom && reach > PageBottom && reach - top <= clip.height()) {
                    PageBottom = top;
                    moved = true;
                }
        }
    }
    if (ControlsMoved) {
        // Controls scrolled out of view disappear.
        for (const auto &form : HtmlFormList)
            for (const auto &control : form->Controls)
                if (!control->Placed)
                    control->Hide();
    }
    ControlsMoved = false;
    return below;
}

int TSection::Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent)
{
    TSectionList *doc = ParentSectionList;
    const int top = y, viewTop = y - doc->ScrollOffset;
    YValue = y;
    // A section out of view draws nothing but still answers its lower edge, so the sections after
    // it keep their places. DrawHeight is tested instead of SectionHeight because of hanging
    // floats.
    if (viewTop > clip.bottom() || viewTop + DrawHeight < clip.top() || (doc->Printing && viewTop >= doc->PageBottom))
        return top + SectionHeight;
    const bool selecting = !doc->Printing && doc->SelB < doc->SelE;
    int lineY = viewTop;
    for (size_t li = 0; li < Lines.size(); ++li) {
        LineRec &line = Lines[li];
        const int textTop = lineY + line.SpaceBefore;
        const int textBottom = textTop + line.LineHt;
        // The line's drawing height is measured from its top, the room above its text included.
        if (doc->Printing && lineY + line.DrawHeight > doc->PageBottom && line.DrawHeight < clip.height()) {
            // The line is left for the next page, so the page ends at its top and the rest of the
            // section is not drawn. A line as high as the page or higher is drawn anyway, as it
            // would fit on no page.
            doc->PageBottom = std::min(doc->PageBottom, lineY);
            break;
        }
        // A line whose floats reach below it: the document's own lines (a table ends pages at its rows).
        if (doc->Printing && indent == &doc->Indents && lineY > clip.top()
            && line.DrawHeight > line.SpaceBefore + line.LineHt + line.SpaceAfter)
            doc->PageFloats.emplace_back(lineY, lineY + line.DrawHeight);
        // Set before the test for visibility, since the position and link queries use DrawX for
        // lines that were not drawn too.
        line.DrawX = x + line.LineIndent;
        line.DrawY = textTop;
        if (textBottom + line.SpaceAfter <= clip.top() || lineY > clip.bottom()) {
            // Only the lines that meet the rectangle are drawn, unless one holds an image (a floating
            // one reaches below its line) or a control (which is placed while painting).
            const QStringView text = QStringView(Buff).mid(line.Start, line.Ln);
            if (!text.contains(ImagePlaceholder) && !text.contains(ControlPlaceholder)) {
                lineY = textBottom + line.SpaceAfter;
                continue;
            }
        }
        // The sign belongs to the first line only and stands left of LfMargin, the margin at the
        // section's top. A number ends 5 pixels before it, so numbers of different lengths line up
        // on the right. In the other branch, the cast requires that only TUListItem objects carry
        // the Bullet type.
        if (li == 0 && ListType == Numbered) {
            const QString number = (QString::number(ListNumb) + u'.').left(7);
            const int signX = x + LfMargin;
            canvas.DrawText(BulletFont.Font, BulletFont.Color,
                            signX - 5 - canvas.TextWidth(BulletFont.Font, number), textBottom - line.Descent, number);
        } else if (li == 0 && ListType == Bullet && !static_cast<const TUListItem *>(this)->Plain) {
            if (QPainter *p = canvas.Painter()) {
                static const QColor levels[] = {Qt::red, QColor(0, 0, 128), QColor(128, 0, 0)};
                const QColor bg = doc->Background;
                p->save();
                // The platform's button face is the viewer's own background when a page sets none.
                const QColor face = QGuiApplication::palette().color(QPalette::Button);
                if (bg == Qt::white || bg == QColor(192, 192, 192) || bg == face) {
                    // The colours repeat every three levels: level 1 takes the second, level 2 the
                    // third, level 3 the first. Above level 5 the painter's current pen and brush
                    // are used.
                    if (Level <= 5) {
                        p->setBrush(levels[Level % 3]);
                        p->setPen(levels[Level % 3]);
                    }
                } else {
                    p->setBrush(Qt::NoBrush);
                    p->setPen(doc->FontColor);
                }
                const int cx = x + LfMargin - 8, cy = textBottom - line.LineHt / 2;
                p->drawEllipse(QRect(cx - 2, cy - 2, 5, 5));
                p->restore();
            }
        }
        int px = line.DrawX;
        bool drewSomething = false;
        int p = line.Start;
        const int end = line.Start + line.Ln;
        while (p < end) {
            const QChar c = Buff.at(p);
            if (c == ImagePlaceholder) {
                if (TImageObj *image = ImageAt(p)) {
                    const TFontObj *run = FontObjAt(p);
                    // Floating or inline, a picture standing in for an image shows its ALT text
                    // beside it in a frame, and a framed image inside a link its frame.
                    const auto drawImage = [&](int ix, int iy) {
                        DrawImage(*image, canvas, ix, iy);
                        const QRect box(ix, iy, image->ObjWidth, image->ObjHeight);
                        if (image->Substitute && !image->Alt.isEmpty()) {
                            const int w = image->ErrorImage ? 27 : 32;
                            canvas.DrawText(run->TheFont.Font, run->TheFont.Color, ix + w + 2 + (image->Framed ? 1 : 0),
                                            iy + (image->ObjHeight + run->tmHeight) / 2 - run->Descent, image->Alt);
                            canvas.FrameRect(box, run->TheFont.Color);
                        } else if (image->Framed && run->UrlTarget.IsLink()) {
                            canvas.FrameRect(box, doc->LinkColor);
                        }
                    };
                    // Indent was set by AddImage and counts from the column's left edge.
                    // drewSomething plays the part of onlyFloats in FitLine: a float ahead of all
                    // content goes at the line's top, a later one under its text.
                    if (image->IsFloating()) {
                        drawImage(x + image->Indent, drewSomething ? textBottom : lineY);
                    } else {
                        // By default the image stands on the baseline: with the text bottom at
                        // 100, a descent of 4 and a height of 40 its top is at 56. AMiddle centres
                        // it on the run's text instead; with a tmHeight of 16 and a run descent of
                        // 4, the top is then 72.
                        int iy = textBottom - line.Descent - image->ObjHeight;
                        if (image->ObjAlign == TImageObj::ATop)
                            iy = textTop;
                        else if (image->ObjAlign == TImageObj::AMiddle)
                            iy = textBottom - line.Descent + run->Descent - run->tmHeight / 2 - image->ObjHeight / 2;
                        drawImage(px, iy);
                        px += image->ObjWidth;
                        drewSomething = true;
                    }
                }
                ++p;
                continue;
            }
            if (c == ControlPlaceholder) {
                if (TFormControlObj *control = ControlAt(p)) {
                    const int bottom = textBottom - (control->BaseLine ? line.Descent : 0);
                    const QRect box(px, bottom - control->Height, control->Width, control->Height);
                    control->Left = box.left();
                    control->Top = box.top();
                    control->Placed = true;
                    QPainter *painter = canvas.Painter();
                    if (doc->Printing) {
                        // Printed controls are outlines only.
                        if (painter) {
                            painter->save();
                            painter->setPen(Qt::black);
                            painter->setBrush(Qt::NoBrush);
                            if (dynamic_cast<const TRadioButtonFormControlObj *>(control))
                                painter->drawEllipse(box.adjusted(0, 0, -1, -1));
                            else
                                painter->drawRect(box.adjusted(0, 0, -1, -1));
                            painter->restore();
                        }
                    } else {
                        // Only controls that are not platform controls are drawn with the painter;
                        // ShowAt is called for both kinds.
                        if (painter && !control->PlatformControl()) {
                            painter->save();
                            control->Draw(*painter, canvas, box);
                            painter->restore();
                        }
                        control->ShowAt(box);
                    }
                    px += control->Width;
                    drewSomething = true;
                }
                ++p;
                continue;
            }
            int pieceEnd = StretchEnd(p, end);
            const int absolute = StartCurs + p;
            bool selected = false;
            // Pieces are also cut at the ends of the selection, so each is either wholly selected
            // or not at all. In a section starting at 100 with 105 to 110 selected, a stretch of
            // 20 characters is drawn as 0 to 5, 5 to 10 selected, and 10 to 20.
            if (selecting) {
                if (absolute < doc->SelB)
                    pieceEnd = std::min(pieceEnd, doc->SelB - StartCurs);
                else if (absolute < doc->SelE) {
                    selected = true;
                    pieceEnd = std::min(pieceEnd, doc->SelE - StartCurs);
                }
            }
            const TFontObj *run = FontObjAt(p);
            const QStringView piece = QStringView(Buff).mid(p, pieceEnd - p);
            // The last piece of a line is measured only when its selection is filled.
            const bool needWidth = selected || pieceEnd < end;
            const int width = needWidth ? StretchWidth(canvas, run->TheFont.Font, p, pieceEnd) - run->Overhang : 0;
            // All runs of a line share one baseline, taken from the line's descent. SScript moves
            // a run off it, 2 upwards by a third of its font height and 1 slightly down.
            int baseline = textBottom - line.Descent;
            if (run->SScript == 2)
                baseline -= run->FontHeight / 3;
            else if (run->SScript == 1)
                baseline += run->Descent / 2 + 1;
            QColor colour = doc->Printing ? QColor(Qt::black) : run->TheFont.Color;
            // A selection is shown by swapping colours: the text colour fills the box and the text
            // takes the document's background colour.
            if (selected) {
                if (QPainter *painter = canvas.Painter())
                    painter->fillRect(QRect(px, textTop, width, line.LineHt), run->TheFont.Color);
                colour = doc->Background;
            }
            QPainter *painter = canvas.Painter();
            // Unwrapped text can run past the column, so it is cut at the painted width. The
            // restore after drawing stands under the same condition and must stay paired with this
            // save.
            if (painter && IsPreformatted()) {
                painter->save();
                painter->setClipRect(QRect(x, textTop, ParentSectionList->PaintWidth, line.LineHt), Qt::IntersectClip);
            }
            // A long piece is drawn by the parts it is measured in, those that meet the rectangle only.
            int partX = px - run->Overhang / 2;
            ForEachPart(p, pieceEnd, [&](int a, int b, int block) {
                const QStringView part = QStringView(Buff).mid(a, b - a);
                // The piece was not split, so it is drawn without being measured again. For split
                // pieces partX has to advance even past parts that are not drawn, or the later
                // parts would shift to the left.
                if (part.size() == piece.size()) {
                    canvas.DrawText(run->TheFont.Font, colour, partX, baseline, part);
                    return;
                }
                const int partWidth = block >= 0 ? BlockWidth(canvas, run->TheFont.Font, block)
                                                 : canvas.TextWidth(run->TheFont.Font, part);
                if (partX <= clip.right() && partX + partWidth >= clip.left())
                    canvas.DrawText(run->TheFont.Font, colour, partX, baseline, part);
                partX += partWidth;
            });
            if (painter && IsPreformatted())
                painter->restore();
            px += width;
            drewSomething = true;
            p = pieceEnd;
        }
        lineY = textBottom + line.SpaceAfter;
    }
    return top + SectionHeight;
}

int THorzLine::Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent)
{
    YValue = y;
    TSectionList *doc = ParentSectionList;
    const int viewTop = y - doc->ScrollOffset;
    QPainter *p = canvas.Painter();
    const bool visible = viewTop <= clip.bottom() && viewTop + SectionHeight >= clip.top()
                         && (!doc->Printing || viewTop < doc->PageBottom);
    if (p && visible && indent) {
        // The margins at y decide the span, so a rule beside a float is shortened. This relies on
        // TCell::Paint having moved the margins to the drawing position.
        int left = 0, width = 0;
        RuleSpan(indent->LeftIndent(y), indent->RightSide(y), left, width);
        const int top = viewTop + (SectionHeight - VSize) / 2;
        // On paper and on a plain white page all four sides get the same light grey. On other
        // backgrounds a darker top and left with a white bottom and right make the rule look
        // sunken.
        const bool plain = doc->Printing || (doc->Background == Qt::white && doc->BackgroundBitmapImage.isNull());
        const QColor shadow = plain ? QColor(192, 192, 192) : QColor(128, 128, 128);
        const QColor light = plain ? QColor(192, 192, 192) : QColor(255, 255, 255);
        const int right = left + width - 1, bottom = top + VSize - 1;
        p->save();
        p->setPen(shadow);
        p->drawLine(left, top, right, top);
        p->drawLine(left, top, left, bottom);
        p->setPen(light);
        p->drawLine(left, bottom, right, bottom);
        p->drawLine(right, top, right, bottom);
        p->restore();
    }
    return y + SectionHeight;
}

int TPage::Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent)
{
    YValue = y;
    TSectionList *doc = ParentSectionList;
    const int viewY = y - doc->ScrollOffset;
    // Ends the printed page at the break. A break within 5 pixels of the page's top is passed
    // over, so a page that starts at the break does not end there again.
    if (doc->Printing && viewY > clip.top() + 5 && viewY < clip.bottom())
        doc->PageBottom = std::min(doc->PageBottom, viewY);
    return y + SectionHeight;
}
