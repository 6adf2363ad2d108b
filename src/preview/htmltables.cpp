/*
 * Turns the cells of an HTML table into a full grid, chooses column widths and row heights for it,
 * and then paints it and answers hit tests and text searches. FixGrid must come first, because the
 * ranges, widths and heights are indexed by grid column and row, with fillers in the slots that
 * spans cover. Arrange takes a minimum and maximum for each column, picks widths between them,
 * measures the cells at those widths and then places them in the document. Paint works from the
 * sizes Arrange stored and records the left edges that the hit tests compare with. Caption and
 * cells are visited in one fixed order throughout, so text positions rise in reading order.
 */
#include "preview/htmltables.h"

#include "preview/htmllexer.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sections are numbered and each ends with a newline, which callers chop off when they set their
// own line starts. Inner newlines get the indent too, so a nested table's dump stays below its
// cell. A cell without sections adds nothing.
void dumpCell(const TCell &cell, QString &out, const QString &indent)
{
    for (int i = 0; i < cell.Count(); ++i) {
        QString one;
        cell.Section(i)->DumpTo(one);
        one.replace(u"\n"_s, u"\n"_s + indent);
        out += indent + u'#' + QString::number(i) + u' ' + one + u'\n';
    }
}

// The widest pixel WIDTH taken from a page: sums of column widths must stay far from overflowing.
constexpr int kMaxPixelWidth = 32767;

// WIDTH in pixels, or with "%" a percentage taken only when 1-100 (the flag is set in any case).
bool widthOf(const TAttributeList &attributes, int &width, bool &percent)
{
    // The answer tells only whether WIDTH was present. A refused value leaves the caller's width
    // as it was: "150%" sets the percent flag and returns true without touching the number, and
    // 50000 pixels is taken as 32767.
    const TAttribute *w = attributes.Find(WidthSy);
    if (!w)
        return false;
    percent = w->Str.endsWith(u'%');
    if (percent ? (w->Value >= 1 && w->Value <= 100) : w->Value > 0)
        width = std::min(w->Value, kMaxPixelWidth);
    return true;
}

// Appends to what the target already holds, so it is meant for a cell that was just made. The
// sections are duplicated for the given document, which may differ from the source's.
void copyCell(const TCell &from, TCell &to, TSectionList *document)
{
    for (const auto &s : from.Sections)
        to.AddSection(s->Duplicate(document));
}

// Shares `amount` over `values[first, first + n)` in proportion to them; with a zero sum every one gets
// an equal share (the plain multiply-divide would answer -1 there and make columns negative).
void shareOut(std::vector<int> &values, int first, int n, int amount, int sum)
{
    // The sum must be that of the same values before the call, since each value is read just
    // before it grows. Sharing 30 over three zero columns gives each 10; the remainder of an equal
    // split is dropped.
    for (int i = first; i < first + n; ++i)
        values[size_t(i)] += sum > 0 ? std::max(0, MulDiv(values[size_t(i)], amount, sum)) : amount / n;
}

QString joined(const std::vector<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(u',');
}

} // namespace

// ---- cells ----

TCellObj::TCellObj(TSectionList *document, const TAttributeList &attributes, int justify, int vAlign, bool header)
    : Cell(document), Justify(justify), VAlign(vAlign), Header(header)
{
    // A span of 0, 1 or less is ignored and the member keeps its declared default, here and for
    // ROWSPAN.
    if (const TAttribute *a = attributes.Find(ColSpanSy); a && a->Value > 1)
        ColSpan = a->Value;
    if (const TAttribute *a = attributes.Find(RowSpanSy); a && a->Value > 1)
        RowSpan = a->Value;
    HasWidth = widthOf(attributes, SpecWidth, WidthPercent);
    // A cell that ends up without a colour of its own takes the table's in FixGrid.
    if (const TAttribute *a = attributes.Find(BgColorSy))
        HasBgColor = ParseColor(a->Str, BgColor);
}

// Makes a filler: a slot with no content and a column span of 0, a value the other constructor
// never takes from an attribute. Its row span matters only until FixGrid has spread it over the
// rows below.
TCellObj::TCellObj(TSectionList *document, int rowSpan) : Cell(document), ColSpan(0), RowSpan(rowSpan) {}

std::unique_ptr<TCellObj> TCellObj::Duplicate(TSectionList *document) const
{
    // Starting from the filler constructor serves both kinds of slot, as the real column span is
    // set right after. The layout results (Wd, Ht, VSize, YIndent) are not taken over, so a copy
    // has to be arranged before it is painted.
    auto copy = std::make_unique<TCellObj>(document, RowSpan);
    copy->ColSpan = ColSpan;
    copy->Justify = Justify;
    copy->VAlign = VAlign;
    copy->Header = Header;
    copy->HasWidth = HasWidth;
    copy->SpecWidth = SpecWidth;
    copy->WidthPercent = WidthPercent;
    copy->BgColor = BgColor;
    copy->HasBgColor = HasBgColor;
    copyCell(Cell, copy->Cell, document);
    return copy;
}

void TCellObj::DumpTo(QString &out, const QString &indent) const
{
    if (IsFiller()) {
        out += indent + u"filler rowspan="_s + QString::number(RowSpan) + u'\n';
        return;
    }
    out += indent + (Header ? u"TH"_s : u"TD"_s) + u" justify="_s + QString::number(Justify) + u" valign="_s
           + QString::number(VAlign);
    if (ColSpan > 1)
        out += u" colspan="_s + QString::number(ColSpan);
    if (RowSpan > 1)
        out += u" rowspan="_s + QString::number(RowSpan);
    if (SpecWidth)
        out += u" width="_s + QString::number(SpecWidth) + (WidthPercent ? u"%"_s : QString());
    // The sizes appear only once a layout has filled them in, so a dump of a parsed but unarranged
    // table stays free of them.
    if (Wd || Ht)
        out += u" wd="_s + QString::number(Wd) + u" ht="_s + QString::number(Ht) + u" content="_s
               + QString::number(VSize) + u" yindent="_s + QString::number(YIndent);
    out += u'\n';
    dumpCell(Cell, out, indent + u"  "_s);
}

// ---- the table ----

ThtmlTable::ThtmlTable(TSectionList *document, const TAttributeList &attributes, int justify)
    : TSectionBase(document), Justify(justify), Attributes(attributes)
{
    // Padding and spacing are held one higher than the attribute says: these defaults equal
    // CELLPADDING=1 and CELLSPACING=2.
    CellPadding = 2;
    CellSpacing = 3;
    for (const TAttribute &a : attributes) {
        switch (a.Which) {
        case BorderSy:
            Border = a.Value > 0; // BORDER alone reads as 1
            break;
        case CellPaddingSy:
            // The sum is made in 64 bits because adding one to the largest int would overflow
            // before the cap of 50 applies. A negative value leaves the default.
            if (a.Value >= 0)
                CellPadding = int(std::min<qint64>(qint64(a.Value) + 1, 50));
            break;
        case CellSpacingSy:
            if (a.Value >= 0)
                CellSpacing = int(std::min<qint64>(qint64(a.Value) + 1, 40));
            break;
        case AlignSy:
            // Another value, "left" included, keeps the justification handed to the constructor.
            if (a.Str.compare(u"center"_s, Qt::CaseInsensitive) == 0)
                Justify = TSection::Centered;
            else if (a.Str.compare(u"right"_s, Qt::CaseInsensitive) == 0)
                Justify = TSection::Right;
            break;
        case BgColorSy:
            HasBgColor = ParseColor(a.Str, BgColor);
            break;
        case BorderColorSy:
            HasBorderColor = ParseColor(a.Str, BorderColor);
            break;
        default:
            break;
        }
    }
    // This waits until all attributes are read, because BORDER may come after CELLPADDING.
    // CELLPADDING=4 becomes 5 in the loop and goes back to 4 here when there is no border.
    if (!Border)
        --CellPadding;
    // The percent flag can be set while no usable width was found, so the layout tests SpecWidth >
    // 0 before it looks at the flag.
    widthOf(attributes, SpecWidth, WidthPercent);
}

std::unique_ptr<TSectionBase> ThtmlTable::Duplicate(TSectionList *document) const
{
    // The copy is built with an empty attribute list and then given the finished values, so the
    // adjustment of the padding for a missing border is not left to the constructor, which knows
    // nothing of the source's border.
    auto copy = std::make_unique<ThtmlTable>(document, TAttributeList(), Justify);
    copy->Border = Border;
    copy->CellPadding = CellPadding;
    copy->CellSpacing = CellSpacing;
    copy->HasBgColor = HasBgColor;
    copy->BgColor = BgColor;
    copy->HasBorderColor = HasBorderColor;
    copy->BorderColor = BorderColor;
    copy->SpecWidth = SpecWidth;
    copy->WidthPercent = WidthPercent;
    copy->Attributes = Attributes;
    // The rows copied below already hold their fillers once the grid is fixed. Without this flag
    // FixGrid would expand the spans of the copy a second time.
    copy->GridFixed = GridFixed;
    copy->FixedWidths = FixedWidths;
    copy->ColCount = ColCount;
    copy->CaptionBottom = CaptionBottom;
    copy->SectionHeight = SectionHeight;
    for (const TCellList &row : Rows) {
        TCellList r;
        for (const auto &cell : row)
            r.push_back(cell->Duplicate(document));
        copy->Rows.push_back(std::move(r));
    }
    if (Caption) {
        copy->Caption = std::make_unique<TCell>(document);
        copyCell(*Caption, *copy->Caption, document);
    }
    return copy;
}

void ThtmlTable::RefreshFonts()
{
    // Widths and row heights already measured are kept here. New font sizes reach them only when
    // Arrange measures again, which takes a new LayoutGeneration or another available width.
    for (const auto &row : Rows)
        for (const auto &cell : row)
            cell->Cell.RefreshFonts();
    if (Caption)
        Caption->RefreshFonts();
}

void ThtmlTable::FixGrid()
{
    // Expansion is done once, since a second run would insert the fillers again. All rows and
    // cells must therefore be in place before the first WidthRange or Arrange.
    if (GridFixed)
        return;
    // Column spans: fillers after each spanning cell, carrying its row span.
    bool anyWidth = false, anyPercent = false;
    for (TCellList &row : Rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            TCellObj &cell = *row[i];
            if (cell.IsFiller())
                continue;
            if (!cell.HasBgColor && HasBgColor) {
                cell.HasBgColor = true;
                cell.BgColor = BgColor;
            }
            // HasWidth counts even when the value itself was refused, so the mere presence of a
            // WIDTH attribute helps to choose the algorithm.
            anyWidth = anyWidth || cell.HasWidth;
            anyPercent = anyPercent || (cell.HasWidth && cell.WidthPercent);
            const int span = cell.ColSpan, rowSpan = cell.RowSpan;
            // A span can not reach past the column limit; a longer one is a table too wide anyway.
            const int fillers = std::min(span - 1, MaxColumns + 1);
            // Inserting moves the owning pointers in the row and not the cells they point to, so
            // the reference to the spanning cell stays valid. The fillers carry its row span, so
            // that each column of the span reaches down in the next step.
            for (int k = 0; k < fillers; ++k)
                row.insert(row.begin() + qsizetype(i) + 1, std::make_unique<TCellObj>(ParentSectionList, rowSpan));
            i += size_t(fillers);
        }
    }
    // The fixed algorithm needs at least one WIDTH and no percentage among the cells. A single
    // "50%" cell, or no WIDTH at all, leads to PercentRanges.
    FixedWidths = anyWidth && !anyPercent;

    // Row spans: cut to the rows that remain, and fillers in the rows below at the same column.
    const int rowCount = int(Rows.size());
    // Asked anew for each column, because the fillers inserted by row spans can make a row longer
    // than the widest one so far.
    const auto widest = [this] {
        size_t w = 0;
        for (const TCellList &row : Rows)
            w = std::max(w, row.size());
        return w;
    };
    // Columns go from left to right: an insertion at column c pushes the later cells of that row
    // to the right, so the columns already passed keep their places. With a 2 by 2 cell above a
    // row holding only X, column 0 turns that row into filler, X and column 1 into filler, filler,
    // X.
    for (size_t c = 0; c < widest() && c <= size_t(MaxColumns); ++c) {
        for (int r = 0; r < rowCount; ++r) {
            if (c >= Rows[size_t(r)].size())
                continue;
            TCellObj &slot = *Rows[size_t(r)][c];
            // In a table of three rows, a ROWSPAN of 5 in the second row becomes 2. Later loops
            // over the rows of a span rely on this to stay inside RowHeights.
            slot.RowSpan = std::clamp(slot.RowSpan, 1, rowCount - r);
            for (int k = 1; k < slot.RowSpan; ++k) {
                TCellList &below = Rows[size_t(r + k)];
                // A short row is padded up to column c first, as inserting beyond its end is not
                // allowed.
                while (below.size() < c)
                    below.push_back(std::make_unique<TCellObj>(ParentSectionList, 1));
                // The inserted filler spans one row only. With a longer span it would insert
                // fillers again when this loop reaches its own row.
                below.insert(below.begin() + qsizetype(c), std::make_unique<TCellObj>(ParentSectionList, 1));
            }
        }
    }
    ColCount = int(widest());
    // Set before the limit is checked, so after the exception a later call does not expand the
    // grid again.
    GridFixed = true;
    if (ColCount > MaxColumns)
        throw EProcessError(u"Table has too many Columns"_s);
}

void ThtmlTable::FixedRanges(THtmlContainer &canvas, int &minSum, int &maxSum)
{
    // A column's width takes in the padding on both sides and the gap on its left. The gap after
    // the last column belongs to no column and is added by the callers.
    const int p = CellPadding, s = CellSpacing, pad = 2 * p + s;
    ColMin.assign(size_t(ColCount), 0);
    ColMax.assign(size_t(ColCount), 0);
    ColPercent.assign(size_t(ColCount), 0);
    int widestSpan = 1;
    // Cells are taken by rising column span, because a spanning cell only adds what the columns,
    // as the narrower cells left them, still lack. The first pass meets every cell and so finds
    // the widest span.
    for (int n = 1; n <= widestSpan; ++n) {
        for (const TCellList &row : Rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                TCellObj &cell = *row[c];
                if (cell.IsFiller())
                    continue;
                widestSpan = std::max(widestSpan, cell.ColSpan);
                if (cell.ColSpan != n)
                    continue;
                int mn = 0, mx = 0;
                cell.Cell.WidthRange(canvas, mn, mx);
                mn += pad;
                mx += pad;
                if (n == 1) {
                    // A WIDTH lifts both ends of the range, so the column does not shrink below it
                    // but still grows for content that needs more. It includes the padding and is
                    // used only for cells of one column.
                    mn = std::max(mn, cell.SpecWidth);
                    mx = std::max(mx, cell.SpecWidth);
                    ColMin[c] = std::max(ColMin[c], mn);
                    ColMax[c] = std::max(ColMax[c], mx);
                    continue;
                }
                // The span is cut to the columns that exist, so the sums below stay inside the
                // arrays.
                const int span = std::min(n, ColCount - int(c));
                const int sumMin = std::accumulate(ColMin.begin() + qsizetype(c), ColMin.begin() + qsizetype(c) + span, 0);
                const int sumMax = std::accumulate(ColMax.begin() + qsizetype(c), ColMax.begin() + qsizetype(c) + span, 0);
                // Only the shortfall is shared out. With column minimums of 30 and 10 and a
                // spanning cell that needs 60, the missing 20 is split 15 and 5, giving 45 and 15.
                if (sumMin < mn)
                    shareOut(ColMin, int(c), span, mn - sumMin, sumMin);
                if (sumMax < mx)
                    shareOut(ColMax, int(c), span, mx - sumMax, sumMax);
            }
        }
    }
    minSum = std::accumulate(ColMin.begin(), ColMin.end(), 0);
    maxSum = std::accumulate(ColMax.begin(), ColMax.end(), 0);
}

void ThtmlTable::PercentRanges(THtmlContainer &canvas, int &minSum, int &maxSum)
{
    // One pixel less than in FixedRanges, and the same amount that Arrange takes off a cell's
    // width to get the width for its content.
    const int p = CellPadding, s = CellSpacing, pad = 2 * p + s - 1;
    ColMin.assign(size_t(ColCount), 0);
    ColMax.assign(size_t(ColCount), 0);
    ColPercent.assign(size_t(ColCount), 0);
    int widestSpan = 1;
    // Narrow spans come first here as well: a wider cell divides itself by the percentages and
    // widths its columns got from narrower ones.
    for (int n = 1; n <= widestSpan; ++n) {
        for (const TCellList &row : Rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                TCellObj &cell = *row[c];
                if (cell.IsFiller())
                    continue;
                widestSpan = std::max(widestSpan, cell.ColSpan);
                if (cell.ColSpan != n)
                    continue;
                int mn = 0, mx = 0;
                cell.Cell.WidthRange(canvas, mn, mx);
                mn += pad;
                mx += pad;
                const int w = cell.SpecWidth; // every WIDTH counts as a percentage here
                if (n == 1) {
                    ColMax[c] = std::max(ColMax[c], mx);
                    ColMin[c] = std::max(ColMin[c], mn);
                    ColPercent[c] = std::max(ColPercent[c], w);
                    continue;
                }
                const int first = int(c), span = std::min(n, ColCount - first);
                // P is the percentage the spanned columns already claim together, and u counts
                // those without one.
                int P = 0, u = 0;
                for (int i = first; i < first + span; ++i) {
                    if (ColPercent[size_t(i)] > 0)
                        P += ColPercent[size_t(i)];
                    else
                        ++u;
                }
                // What the cell's percentage leaves over goes to the columns without one. A 60%
                // cell over columns of 20% and none gives the second 40; a maximum of 300 is then
                // divided 100 to 200. If the columns already claim more than the cell, the others
                // get 0.
                if (w > 0 || P > 0) {
                    for (int i = first; i < first + span; ++i)
                        if (ColPercent[size_t(i)] <= 0)
                            ColPercent[size_t(i)] = u > 0 ? std::max(0, (w - P) / u) : 0;
                    // When every spanned column has a percentage but they fall short, they are
                    // scaled up in proportion: 10 and 20 under a 60% cell become 20 and 40.
                    if (u == 0 && P < w)
                        for (int i = first; i < first + span; ++i)
                            ColPercent[size_t(i)] = MulDiv(ColPercent[size_t(i)], w, P);
                    // Dividing by the larger of the two keeps the shares within the cell's own
                    // width when the columns claim more than the cell asked for. It is above zero
                    // here, since one of them is.
                    const int whole = std::max(w, P);
                    for (int i = first; i < first + span; ++i) {
                        ColMax[size_t(i)] = std::max(ColMax[size_t(i)], MulDiv(mx, ColPercent[size_t(i)], whole));
                        ColMin[size_t(i)] = std::max(ColMin[size_t(i)], MulDiv(mn, ColPercent[size_t(i)], whole));
                    }
                } else {
                    // The sums are taken before the columns change, so each share is measured
                    // against the same total. A cell that needs less than its columns have changes
                    // nothing as long as both sums are positive.
                    int sumMin = 0, sumMax = 0;
                    for (int i = first; i < first + span; ++i) {
                        sumMin += ColMin[size_t(i)];
                        sumMax += ColMax[size_t(i)];
                    }
                    for (int i = first; i < first + span; ++i) {
                        if (sumMax > 0 && sumMin > 0) {
                            ColMax[size_t(i)] = std::max(ColMax[size_t(i)], MulDiv(mx, ColMax[size_t(i)], sumMax));
                            ColMin[size_t(i)] = std::max(ColMin[size_t(i)], MulDiv(mn, ColMin[size_t(i)], sumMin));
                        } else {
                            // With a zero sum there are no proportions to follow, so the cell is
                            // divided equally.
                            ColMax[size_t(i)] = mx / span;
                            ColMin[size_t(i)] = mn / span;
                        }
                    }
                }
            }
        }
    }
    minSum = std::accumulate(ColMin.begin(), ColMin.end(), 0);
    maxSum = std::accumulate(ColMax.begin(), ColMax.end(), 0);
}

void ThtmlTable::CaptionRange(THtmlContainer &canvas)
{
    // Only the minimum is kept, because the caption is wrapped to the table's width and so can ask
    // for no more than its narrowest form.
    CaptionMinWidth = 0;
    if (Caption) {
        int mx = 0;
        Caption->WidthRange(canvas, CaptionMinWidth, mx);
    }
}

void ThtmlTable::WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth)
{
    FixGrid();
    if (FixedWidths)
        FixedRanges(canvas, minWidth, maxWidth);
    else
        PercentRanges(canvas, minWidth, maxWidth);
    // The gap that closes the row on the right, which no column includes.
    minWidth += CellSpacing;
    maxWidth += CellSpacing;
    // A pixel width lifts both ends of the range. A percentage needs the available width, which is
    // known only in Arrange, so it is left out here.
    if (SpecWidth > 0 && !WidthPercent) {
        minWidth = std::max(minWidth, SpecWidth);
        maxWidth = std::max(maxWidth, SpecWidth);
    }
    CaptionRange(canvas);
    minWidth = std::max(minWidth, CaptionMinWidth);
    maxWidth = std::max(maxWidth, CaptionMinWidth);
}

void ThtmlTable::FillWidth(int W)
{
    // Both algorithms can end with the columns at their widest and still short of a WIDTH the table
    // was given (the fixed-widths one whenever W is at least the maximums; the percentage one once
    // its percentages are settled): the table then takes its WIDTH as browsers show it, the rest
    // going to the columns without a width of their own in proportion to their widths, or to every
    // column when each has one.
    const int used = std::accumulate(Widths.begin(), Widths.end(), 0);
    // Leaving here when there are no columns also keeps the divisions and the last column below
    // well defined.
    if (ColCount == 0 || used >= W)
        return;
    std::vector<bool> own(size_t(ColCount), false);
    if (FixedWidths) {
        // Only a width on a cell of one column reserves that column; the WIDTH of a spanning cell
        // says nothing about how its columns divide it.
        for (const TCellList &row : Rows)
            for (size_t c = 0; c < row.size() && c < own.size(); ++c)
                if (!row[c]->IsFiller() && row[c]->ColSpan == 1 && row[c]->HasWidth && row[c]->SpecWidth > 0)
                    own[c] = true;
    } else {
        for (int c = 0; c < ColCount; ++c)
            own[size_t(c)] = ColPercent[size_t(c)] > 0;
    }
    // When every column has a width of its own, none is held back and all of them grow.
    if (std::all_of(own.begin(), own.end(), [](bool b) { return b; }))
        own.assign(own.size(), false);
    int sum = 0, count = 0, last = -1;
    for (int c = 0; c < ColCount; ++c)
        if (!own[size_t(c)]) {
            sum += Widths[size_t(c)];
            ++count;
            last = c;
        }
    const int rest = W - used;
    int given = 0;
    for (int c = 0; c < ColCount; ++c) {
        if (own[size_t(c)])
            continue;
        // The last growing column takes what rounding left, so the total is exactly W. Widths 100
        // and 50 filled up to 200 gain 33 and 17. The product is made in 64 bits so that wide
        // columns can not overflow it.
        const int share = c == last ? rest - given
                          : sum > 0 ? int(qint64(Widths[size_t(c)]) * rest / sum)
                                    : rest / count;
        Widths[size_t(c)] += share;
        given += share;
    }
}

int ThtmlTable::ColumnsWidth(int column, int span) const
{
    int w = 0;
    // A span that runs past the last column counts only the columns that exist.
    for (int i = column; i < std::min(column + span, int(Widths.size())); ++i)
        w += Widths[size_t(i)];
    return w;
}

int ThtmlTable::Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, IndentManager *indent)
{
    // The same amount comes off a cell's width and is added to its content height: padding on both
    // sides plus the gap, less one pixel.
    const int p = CellPadding, s = CellSpacing, cellPad = 2 * p + s - 1;
    YValue = y;
    StartCurs = curs;
    // Without an IndentManager there is no space to measure: the target is then a pixel WIDTH or
    // nothing, and W falls back to its floor of 20.
    const int available = indent ? indent->RightSide(y) - indent->LeftIndent(y) : 0;
    int target = available;
    if (SpecWidth > 0)
        target = WidthPercent ? MulDiv(available, SpecWidth, 100) : SpecWidth;
    // The closing gap is taken off, because W is compared with sums of column widths. With 500
    // available, WIDTH=80% and a spacing of 3, W is 397. A pixel WIDTH may exceed the available
    // space.
    const int W = std::max(20, target - s);

    FixGrid();
    // A table inside a cell is laid out once when its cell is measured and again in place, at the same
    // width: the second time the widths and row heights found the first time hold, so that nesting
    // does not double the work at every level.
    const int rowCount = int(Rows.size());
    // All three must match: the document's layout pass, the space offered and the number of rows.
    // The last also catches a table with rows that has not been measured at all.
    const bool measured = m_measuredGeneration == ParentSectionList->LayoutGeneration
                          && m_measuredAvailable == available && int(RowHeights.size()) == rowCount;
    if (!measured) {
        CaptionRange(canvas);
        Widths.assign(size_t(ColCount), 0);
        int m = 0, M = 0;
        if (FixedWidths) {
            FixedRanges(canvas, m, M);
            for (int c = 0; c < ColCount; ++c) {
                const size_t i = size_t(c);
                // Between the two sums each column moves from its minimum towards its maximum by
                // the same fraction. With sums of 100 and 300 and W at 200, a column of 40 to 100
                // gets 70. M - m is above zero in that branch.
                if (W <= m)
                    Widths[i] = ColMin[i];
                else if (W >= M)
                    Widths[i] = ColMax[i];
                else
                    Widths[i] = ColMin[i] + MulDiv(ColMax[i] - ColMin[i], W - m, M - m);
            }
        } else {
            PercentRanges(canvas, m, M);
            bool done = false;
            // Not even the minimums fit, so they are used as they are and the table may come out
            // wider than its space.
            if (W <= m) {
                Widths = ColMin;
                done = true;
            } else {
                const int S = std::accumulate(ColPercent.begin(), ColPercent.end(), 0);
                // Percentages are followed only while they add up to at most 100, unless the table
                // has a WIDTH. Otherwise the columns are spread between minimum and maximum
                // further down.
                if ((S > 0 && S < 101) || SpecWidth > 0) {
                    // N is what the columns without a percentage want together at their widest.
                    int N = 0;
                    for (int c = 0; c < ColCount; ++c)
                        if (ColPercent[size_t(c)] <= 0)
                            N += ColMax[size_t(c)];
                    // D is the table width at which each percentage column gets its maximum from
                    // its share: a maximum of 150 at 30% asks for 500. The columns without one
                    // must fit into the remainder, so an N of 140 with 70% left asks for 200, and
                    // D stays 500.
                    int D = 0;
                    for (int c = 0; c < ColCount; ++c)
                        if (ColPercent[size_t(c)] > 0)
                            D = std::max(D, MulDiv(ColMax[size_t(c)], 100, ColPercent[size_t(c)]));
                    // With 100 percent or more claimed nothing remains for the other columns. If
                    // they have content, a very large need usually sends the table to the
                    // adjusting loop; this also keeps 100 - S from being a zero divisor.
                    const int rest = S > 99 ? (N == 0 ? 0 : 30000) : MulDiv(N, 100, 100 - S);
                    D = std::max(D, rest);
                    if (W >= D) {
                        // A table with a WIDTH uses all of W, while one without grows no further
                        // than it needs. V is the part the percentages leave, and it is negative
                        // when they exceed 100, hence the lower bound of 0 on the shares.
                        const int U = SpecWidth > 0 ? W : D;
                        const int V = MulDiv(U, 100 - S, 100);
                        for (int c = 0; c < ColCount; ++c) {
                            const size_t i = size_t(c);
                            // Columns without a share of their own split what is left by their maximums.
                            Widths[i] = ColPercent[i] > 0 ? MulDiv(U, ColPercent[i], 100)
                                        : N > 0           ? std::max(0, MulDiv(ColMax[i], V, N))
                                                          : 0;
                        }
                        done = true;
                    } else {
                        // Percentages that do not fit are dropped or scaled until the rest fits.
                        for (int pass = 0; pass < 1000; ++pass) {
                            bool kept = false;
                            int shares = 0, others = 0;
                            for (int c = 0; c < ColCount; ++c) {
                                const size_t i = size_t(c);
                                // A share narrower than the column's minimum is given up, and the
                                // column then counts with its minimum. The one pixel taken off
                                // must be the same here, in the sum and in the final width, or the
                                // tests would not agree with the result.
                                if (ColPercent[i] > 0 && MulDiv(W, ColPercent[i], 100) - 1 < ColMin[i])
                                    ColPercent[i] = 0;
                                if (ColPercent[i] > 0) {
                                    kept = true;
                                    shares += MulDiv(W, ColPercent[i], 100) - 1;
                                } else {
                                    others += ColMin[i];
                                }
                            }
                            if (!kept)
                                break;
                            // With W at 200, shares of 80% and 40% and 50 pixels of other
                            // minimums, 159 + 79 + 50 is too wide, so the percentages become 50
                            // and 25. The next pass finds 99 + 49 + 50, which fits. W is above the
                            // sum of all minimums here, so W - others stays positive.
                            if (shares + others > W && shares > 0) {
                                for (int c = 0; c < ColCount; ++c)
                                    if (ColPercent[size_t(c)] > 0)
                                        ColPercent[size_t(c)] =
                                            int(qint64(ColPercent[size_t(c)]) * (W - others) / shares);
                                continue;
                            }
                            // Minimum and maximum are pinned to the share, so the interpolation
                            // below leaves these columns alone and gives only the others room to
                            // move. The sums must be taken again for it.
                            for (int c = 0; c < ColCount; ++c) {
                                const size_t i = size_t(c);
                                if (ColPercent[i] > 0)
                                    ColMin[i] = ColMax[i] = MulDiv(W, ColPercent[i], 100) - 1;
                            }
                            m = std::accumulate(ColMin.begin(), ColMin.end(), 0);
                            M = std::accumulate(ColMax.begin(), ColMax.end(), 0);
                            break;
                        }
                    }
                }
            }
            // Reached without usable percentages, or after the loop above. The test of M against m
            // keeps the divisor from being zero when no column can stretch.
            if (!done) {
                for (int c = 0; c < ColCount; ++c) {
                    const size_t i = size_t(c);
                    if (W < M && M != m)
                        Widths[i] = ColMin[i] + MulDiv(ColMax[i] - ColMin[i], W - m, M - m);
                    else
                        Widths[i] = ColMax[i];
                }
            }
        }
        for (int &w : Widths)
            w = std::max(0, w);
        // Without a WIDTH the table stays at the width its columns came to, even when more space
        // is available.
        if (SpecWidth > 0)
            FillWidth(W);

        // Each width includes the gap on its left, so one more closes the row: columns of 50 and
        // 70 with a spacing of 3 make a body of 123. A caption that can not be wrapped that narrow
        // makes the whole table wider than its body.
        BodyWidth = s + std::accumulate(Widths.begin(), Widths.end(), 0);
        TotalWidth = std::max(BodyWidth, CaptionMinWidth);

        // Row heights: each cell laid out once to measure its content at its width.
        RowHeights.assign(size_t(rowCount), 0);
        int widestRowSpan = 1;
        for (const TCellList &row : Rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                TCellObj &cell = *row[c];
                if (cell.IsFiller())
                    continue;
                cell.Wd = ColumnsWidth(int(c), cell.ColSpan);
                // Measuring uses a throwaway cursor at y 0, so the document's text positions do
                // not advance twice. The content width must equal the one used when placing the
                // cell, or a nested table would have to measure itself again.
                int measureCurs = 0, needed = 0;
                cell.VSize = cell.Cell.Arrange(canvas, 0, measureCurs, needed, cell.Wd - 2 * p - s + 1);
                widestRowSpan = std::max(widestRowSpan, cell.RowSpan);
            }
        }
        // Rows first take the height of their unspanned cells; then cells of rising row span add
        // only what those rows still lack.
        for (int n = 1; n <= widestRowSpan; ++n) {
            for (int r = 0; r < rowCount; ++r) {
                for (const auto &slot : Rows[size_t(r)]) {
                    const TCellObj &cell = *slot;
                    if (cell.IsFiller() || cell.RowSpan != n)
                        continue;
                    if (n == 1) {
                        RowHeights[size_t(r)] = std::max(RowHeights[size_t(r)], cell.VSize + cellPad);
                        continue;
                    }
                    int sum = 0;
                    for (int k = r; k < r + n; ++k)
                        sum += RowHeights[size_t(k)];
                    const int needed = cell.VSize + cellPad;
                    // The extra pixel makes up for the division: 50 missing over 3 rows adds 17 to
                    // each, so 51, where 16 would leave the cell cut off.
                    if (sum < needed)
                        for (int k = r; k < r + n; ++k)
                            RowHeights[size_t(k)] += (needed - sum) / n + 1;
                }
            }
        }
        // Noted only after widths and heights are complete, for the comparison at the start of the
        // next call.
        m_measuredGeneration = ParentSectionList->LayoutGeneration;
        m_measuredAvailable = available;
    }

    // In place: the caption above, the rows, the bottom gap, the caption below.
    int height = 0;
    CaptionHeight = 0;
    int captionNeeded = 0;
    // A caption at the top is laid out before the rows, so its text gets the lower positions. The
    // searches go through the parts in the same order.
    if (Caption && !CaptionBottom) {
        CaptionHeight = Caption->Arrange(canvas, y, curs, captionNeeded, TotalWidth);
        height = CaptionHeight;
        y += CaptionHeight;
    }
    const int bodyTop = height;
    for (int r = 0; r < rowCount; ++r) {
        const int rowHeight = RowHeights[size_t(r)];
        height += rowHeight;
        for (const auto &slot : Rows[size_t(r)]) {
            TCellObj &cell = *slot;
            if (cell.IsFiller())
                continue;
            // The height covers all rows of the span. FixGrid cut the span to the rows that exist,
            // so the index stays in range.
            cell.Ht = 0;
            for (int k = r; k < r + cell.RowSpan; ++k)
                cell.Ht += RowHeights[size_t(k)];
            // Alignment 0 is the top, 1 the middle and anything else the bottom. A height of 60
            // with content of 25 and a cellPad of 4 leaves 31, so a centred cell starts 15 pixels
            // lower. The row heights were made large enough to keep this from being negative.
            const int room = cell.Ht - cell.VSize - cellPad;
            cell.YIndent = cell.VAlign == 0 ? 0 : cell.VAlign == 1 ? room / 2 : room;
            if (cell.Cell.Count() > 0) {
                int needed = 0;
                // The content starts below the gap, the padding and the indent. Paint and the hit
                // tests use the same sum, so a change here has to be made there as well.
                cell.Cell.Arrange(canvas, y + s + p + cell.YIndent, curs, needed, cell.Wd - cellPad);
            }
        }
        y += rowHeight;
    }
    height += s;
    y += s;
    // Taken before a bottom caption is added, so that it covers only the rows and their gaps.
    BodyHeight = height - bodyTop;
    if (Caption && CaptionBottom) {
        CaptionHeight = Caption->Arrange(canvas, y, curs, captionNeeded, TotalWidth);
        height += CaptionHeight;
    }
    SectionHeight = height;

    // A table as wide as its space or wider is not shifted, so any excess runs out on the right.
    AlignOffset = 0;
    if (TotalWidth < available) {
        if (Justify == TSection::Centered)
            AlignOffset = (available - TotalWidth) / 2;
        else if (Justify == TSection::Right)
            AlignOffset = available - TotalWidth;
    }
    // The body is centred under a wider caption whatever the alignment of the table is.
    BodyXOffset = (TotalWidth - BodyWidth) / 2 + AlignOffset;
    // The stretch of text positions the table covers, from which FindText and PointOfPosition see
    // whether it can hold the answer.
    Len = curs - StartCurs;
    maxWidth = TotalWidth;
    DrawHeight = SectionHeight;
    // Needs the row heights and the cell heights set above.
    FindRowReach();
    return SectionHeight;
}

void ThtmlTable::FindRowReach()
{
    // Tops count from the top of the body. The reach of a row is the lowest bottom edge of a cell
    // in it or in a row before it, so the values never fall and Paint can search them by halving.
    // Three rows of 20 under a first cell that spans them all have the reach 60, 60, 60.
    m_rowTops.resize(Rows.size());
    m_rowReach.resize(Rows.size());
    int top = 0, reach = 0;
    for (size_t r = 0; r < Rows.size(); ++r) {
        const int rowHeight = r < RowHeights.size() ? RowHeights[r] : 0;
        int band = rowHeight;
        for (const auto &slot : Rows[r])
            if (!slot->IsFiller())
                band = std::max(band, slot->Ht);
        m_rowTops[r] = top;
        reach = std::max(reach, top + band);
        m_rowReach[r] = reach;
        top += rowHeight;
    }
}

// ---- painting ----

namespace {

// A one-pixel frame whose left and top edges take `topLeft` and right and bottom edges `bottomRight`.
void frame3D(QPainter &p, const QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // On a plain raster surface a one-pixel line is its row or column of pixels: filled rectangles
    // set the same pixels without a pen change and a state saved and restored per cell.
    if (p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster
        && !p.testRenderHint(QPainter::Antialiasing) && p.transform().type() <= QTransform::TxTranslate) {
        // The bottom and right edges come last, so the corners they share with the other edges
        // take their colour. The pen version below keeps this order.
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        return;
    }
    p.save();
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.restore();
}

} // namespace

int ThtmlTable::Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent)
{
    TSectionList *doc = ParentSectionList;
    const int p = CellPadding, s = CellSpacing;
    YValue = y;
    // Document coordinates less the scroll offset give those of the clip. Sections are handed
    // document positions, while boxes and frames are drawn at view positions.
    const int viewTop = y - doc->ScrollOffset;
    // Applies to a table that starts in the lower half of the page, does not fit on the rest and
    // is shorter than a page. A taller one would not fit on the next page either, so it is broken
    // between its rows.
    if (doc->Printing && viewTop > clip.center().y() && viewTop + SectionHeight > doc->PageBottom
        && SectionHeight < clip.height()) {
        // The whole table goes to the next page.
        doc->PageBottom = std::min(doc->PageBottom, viewTop);
        return y + SectionHeight;
    }
    if (viewTop > clip.bottom() || viewTop + SectionHeight < clip.top() || (doc->Printing && viewTop >= doc->PageBottom))
        return y + SectionHeight;

    // These left edges are kept for the hit tests, which therefore need a Paint after each layout.
    const int e = indent ? indent->LeftIndent(y) : x;
    PaintLeft = e;
    BodyX = e + BodyXOffset;
    int bodyDocY = y;
    if (Caption && !CaptionBottom) {
        Caption->Paint(canvas, clip, y, e + AlignOffset, TotalWidth);
        bodyDocY += CaptionHeight;
    }
    BodyY = bodyDocY - doc->ScrollOffset;
    QPainter *painter = canvas.Painter();

    // Starts as the visible part of the body and loses the box of each painted cell, so what
    // remains at the end are the gaps. A cell without content is not taken out and shows the
    // border colour.
    QRegion borderRegion;
    if (HasBorderColor) {
        const int top = std::max(BodyY, clip.top()), bottom = std::min(BodyY + BodyHeight, clip.bottom() + 1);
        if (bottom > top)
            borderRegion = QRegion(BodyX, top, BodyWidth, bottom - top);
    }
    // On paper and on a plain white page both edges are the same grey, as a white edge would not
    // show there. Otherwise dark and white edges give a raised look.
    const bool plain = doc->Printing || (doc->Background == Qt::white && doc->BackgroundBitmapImage.isNull());
    const QColor shadow = plain ? QColor(192, 192, 192) : QColor(128, 128, 128);
    const QColor light = plain ? QColor(192, 192, 192) : QColor(255, 255, 255);

    // Rows that end above the rectangle are passed over at once; painting stops below it.
    size_t first = 0;
    // The sizes differ as long as Arrange has not filled in the reaches, and painting then starts
    // at the first row. With reaches of 20, 40 and 60 and a clip beginning 45 below the body's
    // top, it starts at the third.
    if (m_rowReach.size() == Rows.size()) {
        const int above = clip.top() - (bodyDocY - doc->ScrollOffset);
        first = size_t(std::lower_bound(m_rowReach.begin(), m_rowReach.end(), above) - m_rowReach.begin());
    }
    int rowDocY = bodyDocY + (first < m_rowTops.size() ? m_rowTops[first] : 0);
    for (size_t r = first; r < Rows.size(); ++r) {
        const int rowHeight = r < RowHeights.size() ? RowHeights[r] : 0;
        const int rowTop = rowDocY - doc->ScrollOffset;
        if (rowTop > clip.bottom())
            break;
        // A spanning cell reaches below its own row: the band tested is the tallest cell's.
        int band = rowHeight;
        for (const auto &slot : Rows[r])
            if (!slot->IsFiller())
                band = std::max(band, slot->Ht);
        const bool visible = rowTop <= clip.bottom() && rowTop + band >= clip.top()
                             && (!doc->Printing || rowTop < doc->PageBottom);
        // A row already at the top of the clip is not moved on, since the next page would offer it
        // no more room; it is painted and broken instead. Lowering PageBottom tells the caller
        // where the next page starts.
        if (visible && doc->Printing && rowTop + band > doc->PageBottom && rowTop > clip.top()
            && band <= clip.height()) {
            // The cells' lines need not line up across the row: a row that fits on a page goes whole
            // to the next page rather than being cut where one cell's line would be.
            doc->PageBottom = std::min(doc->PageBottom, rowTop);
            break;
        }
        if (visible) {
            const auto paintCells = [&] {
                int cx = BodyX;
                for (size_t c = 0; c < Rows[r].size(); ++c) {
                    TCellObj &cell = *Rows[r][c];
                    // Fillers advance the left edge too, which keeps the cells after a span in
                    // their columns.
                    const int columnWidth = c < Widths.size() ? Widths[c] : 0;
                    if (!cell.IsFiller() && cell.Cell.Count() > 0) {
                        const QRect box(QPoint(cx + s, rowTop + s), QPoint(cx + cell.Wd - 1, rowTop + cell.Ht - 1));
                        // The painter may be null: the sections are still painted, because they
                        // may move PageBottom, but nothing is drawn here.
                        if (painter && cell.HasBgColor)
                            painter->fillRect(box, cell.BgColor);
                        // What a cell holds stays in its box: a long preformatted line or an image
                        // wider than the column does not run over the next cell.
                        if (painter) {
                            painter->save();
                            painter->setClipRect(box, Qt::IntersectClip);
                        }
                        cell.Cell.Paint(canvas, clip, rowDocY + s + p + cell.YIndent, cx + s + p,
                                        cell.Wd - s - 2 * p);
                        if (painter)
                            painter->restore();
                        // Drawn after the clip is restored, because the frame lies one pixel
                        // outside the box. Its colours are the reverse of the outer frame's, so
                        // cells look sunk into a raised table.
                        if (painter && Border)
                            frame3D(*painter, box.adjusted(-1, -1, 1, 1), shadow, light);
                        if (HasBorderColor)
                            borderRegion -= Border ? box.adjusted(-1, -1, 1, 1) : box;
                    }
                    cx += columnWidth;
                }
            };
            // A row taller than a page is broken between lines: each cell may move the page's end up
            // to above one of its lines, which can cut a line of a cell painted before it, so the
            // cells are gone over again until the end stays put.
            for (;;) {
                // Another round follows only if the page's end has moved up and still lies below
                // the row's top, so the loop comes to an end.
                const int pageBottom = doc->PageBottom;
                paintCells();
                if (!doc->Printing || doc->PageBottom >= pageBottom || doc->PageBottom <= rowTop)
                    break;
            }
        }
        rowDocY += rowHeight;
    }
    // The bounding rectangle is filled under a clip to the remaining region, so the colour reaches
    // only the gaps between the cells.
    if (painter && HasBorderColor && !borderRegion.isEmpty()) {
        painter->save();
        painter->setClipRegion(borderRegion, Qt::IntersectClip);
        painter->fillRect(borderRegion.boundingRect(), BorderColor);
        painter->restore();
    }
    if (painter && Border)
        frame3D(*painter, QRect(BodyX, BodyY, BodyWidth, BodyHeight), light, shadow);
    if (Caption && CaptionBottom)
        Caption->Paint(canvas, clip, bodyDocY + BodyHeight, e + AlignOffset, TotalWidth);
    return y + SectionHeight;
}

// ---- queries ----

TCellObj *ThtmlTable::CellAt(int x, int y, int &rowTop) const
{
    // A spanning cell is found anywhere over the slots it covers.
    int top = 0;
    // Here y counts from the top of the body, while x is a painted position like BodyX. Fillers
    // are passed over but still advance the left edge; the spanning cell answers for their area by
    // its own width and height.
    for (size_t r = 0; r < Rows.size() && r < RowHeights.size(); ++r) {
        int left = BodyX;
        for (size_t c = 0; c < Rows[r].size(); ++c) {
            TCellObj *cell = Rows[r][c].get();
            if (!cell->IsFiller() && x >= left && x < left + cell->Wd && y >= top && y < top + cell->Ht) {
                rowTop = top;
                return cell;
            }
            left += c < Widths.size() ? Widths[c] : 0;
        }
        top += RowHeights[r];
    }
    return nullptr;
}

bool ThtmlTable::HotSpotAt(THtmlContainer &canvas, int x, TUrlTarget &target, int y)
{
    // Here y counts from the top of the table and x is a painted position. Without a caption its
    // height is 0, so the body starts at the top.
    if (y < 0 || y >= SectionHeight)
        return false;
    const int captionX = PaintLeft + AlignOffset;
    const int captionTop = CaptionBottom ? SectionHeight - CaptionHeight : 0;
    const int bodyTop = CaptionBottom ? 0 : CaptionHeight;
    if (Caption && y >= captionTop && y < captionTop + CaptionHeight) {
        if (x < captionX || x >= captionX + TotalWidth)
            return false;
        return Caption->HotSpotAt(canvas, x, target, y - captionTop);
    }
    if (x < BodyX || x >= BodyX + BodyWidth)
        return false;
    int rowTop = 0;
    TCellObj *cell = CellAt(x, y - bodyTop, rowTop);
    if (!cell)
        return false;
    // Takes off what Arrange put above the content, so the cell gets a y counted from its own
    // first section. In the padding above the content it is negative.
    return cell->Cell.HotSpotAt(canvas, x, target,
                                y - bodyTop - rowTop - CellSpacing - CellPadding - cell->YIndent);
}

int ThtmlTable::PositionAt(THtmlContainer &canvas, int x, int y, int &lineTop, int &lineHeight, int &caretX)
{
    if (y < 0 || y >= SectionHeight)
        return -1;
    const int captionX = PaintLeft + AlignOffset;
    const int captionTop = CaptionBottom ? SectionHeight - CaptionHeight : 0;
    const int bodyTop = CaptionBottom ? 0 : CaptionHeight;
    if (Caption && y >= captionTop && y < captionTop + CaptionHeight) {
        if (x < captionX || x >= captionX + TotalWidth)
            return -1;
        // The line top comes back relative to the caption or cell, and each level adds its own
        // offset, so with nested tables it ends up relative to the outermost one. When nothing is
        // found it is left alone.
        const int found = Caption->PositionAt(canvas, x, y - captionTop, lineTop, lineHeight, caretX);
        if (found >= 0)
            lineTop += captionTop;
        return found;
    }
    if (x < BodyX || x >= BodyX + BodyWidth)
        return -1;
    int rowTop = 0;
    TCellObj *cell = CellAt(x, y - bodyTop, rowTop);
    if (!cell)
        return -1;
    const int contentTop = bodyTop + rowTop + CellSpacing + CellPadding + cell->YIndent;
    const int found = cell->Cell.PositionAt(canvas, x, y - contentTop, lineTop, lineHeight, caretX);
    if (found >= 0)
        lineTop += contentTop;
    return found;
}

int ThtmlTable::FindText(int start, const QString &text, bool matchCase)
{
    // A start beyond the table's last position can not match. The parts are then searched in the
    // order Arrange numbered them, so the first hit is the earliest in the table.
    if (start >= StartCurs + Len)
        return -1;
    if (Caption && !CaptionBottom)
        if (const int found = Caption->FindText(start, text, matchCase); found >= 0)
            return found;
    for (const TCellList &row : Rows)
        for (const auto &cell : row)
            if (const int found = cell->Cell.FindText(start, text, matchCase); found >= 0)
                return found;
    if (Caption && CaptionBottom)
        return Caption->FindText(start, text, matchCase);
    return -1;
}

bool ThtmlTable::PointOfPosition(THtmlContainer &canvas, int position, int &y, int &x)
{
    // The end is exclusive: a position equal to StartCurs + Len belongs to what follows the table.
    if (position < StartCurs || position >= StartCurs + Len)
        return false;
    if (Caption && !CaptionBottom && Caption->PointOfPosition(canvas, position, y, x))
        return true;
    for (const TCellList &row : Rows)
        for (const auto &cell : row)
            if (cell->Cell.PointOfPosition(canvas, position, y, x))
                return true;
    return Caption && CaptionBottom && Caption->PointOfPosition(canvas, position, y, x);
}

void ThtmlTable::WriteSelection()
{
    // The same order as the text positions, so a selection is written in reading order.
    if (Caption && !CaptionBottom)
        Caption->WriteSelection();
    for (const TCellList &row : Rows)
        for (const auto &cell : row)
            cell->Cell.WriteSelection();
    if (Caption && CaptionBottom)
        Caption->WriteSelection();
}

void ThtmlTable::DumpTo(QString &out) const
{
    out += u"Table justify="_s + QString::number(Justify) + u" border="_s + QString::number(Border) + u" padding="_s
           + QString::number(CellPadding) + u" spacing="_s + QString::number(CellSpacing);
    if (SpecWidth)
        out += u" width="_s + QString::number(SpecWidth) + (WidthPercent ? u"%"_s : QString());
    out += u" rows="_s + QString::number(Rows.size());
    if (GridFixed)
        out += u" columns="_s + QString::number(ColCount) + (FixedWidths ? u" fixed-widths"_s : u" percentages"_s);
    // Layout figures are left out as long as the table has neither widths nor a height.
    if (!Widths.empty() || SectionHeight)
        out += u"\n  layout top="_s + QString::number(YValue) + u" height="_s + QString::number(SectionHeight)
               + u" start="_s + QString::number(StartCurs) + u" len="_s + QString::number(Len) + u" total="_s
               + QString::number(TotalWidth) + u" body="_s + QString::number(BodyWidth) + u" bodyx="_s
               + QString::number(BodyXOffset) + u" widths="_s + joined(Widths) + u" rowheights="_s
               + joined(RowHeights);
    if (Caption) {
        out += CaptionBottom ? u"\n  caption bottom\n"_s : u"\n  caption top\n"_s;
        QString c;
        dumpCell(*Caption, c, u"    "_s);
        // The last newline is dropped because each following row and cell begins with its own;
        // otherwise blank lines would appear in the dump.
        c.chop(1);
        out += c;
    }
    for (size_t r = 0; r < Rows.size(); ++r) {
        out += u"\n  row "_s + QString::number(r);
        for (const auto &cell : Rows[r]) {
            out += u'\n';
            QString c;
            cell->DumpTo(c, u"    "_s);
            c.chop(1);
            out += c;
        }
    }
}
