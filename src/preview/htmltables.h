#pragma once
// Tables of the HTML engine: a table section holds rows of cells, each cell a list of sections of
// its own, and an optional caption above or below. The parser fills the rows; layout fixes the grid
// (spanning cells get filler slots), chooses the column widths, places every cell's sections and
// paints backgrounds, contents and three-dimensional borders.

#include "preview/htmldocument.h"

#include <memory>
#include <vector>

// One slot of a table row: a real cell with its sections, or a filler slot (ColSpan 0) covered by a
// spanning cell.
class TCellObj {
public:
    // justify and vAlign (0 top, 1 middle, 2 bottom) are those the parser worked out for the cell.
    TCellObj(TSectionList *document, const TAttributeList &attributes, int justify, int vAlign, bool header);
    // A filler slot carrying the row span of the cell that covers it.
    TCellObj(TSectionList *document, int rowSpan);
    std::unique_ptr<TCellObj> Duplicate(TSectionList *document) const;
    bool IsFiller() const { return ColSpan == 0; }
    void DumpTo(QString &out, const QString &indent) const;

    TCell Cell;
    int ColSpan = 1;
    int RowSpan = 1;
    int Justify = TSection::Left;
    int VAlign = 1;
    bool Header = false;
    bool HasWidth = false; // WIDTH was given, whatever its value
    int SpecWidth = 0;
    bool WidthPercent = false;
    QColor BgColor;
    bool HasBgColor = false;
    // Laid out: the spanned columns' and rows' sums, the content's height and its vertical offset.
    int Wd = 0;
    int Ht = 0;
    int VSize = 0;
    int YIndent = 0;
};

using TCellList = std::vector<std::unique_ptr<TCellObj>>;

class ThtmlTable : public TSectionBase {
public:
    static constexpr int MaxColumns = 30;

    ThtmlTable(TSectionList *document, const TAttributeList &attributes, int justify);
    QString KindName() const override { return QStringLiteral("Table"); }
    void DumpTo(QString &out) const override;

    std::unique_ptr<TSectionBase> Duplicate(TSectionList *document) const override;
    void WriteSelection() override;
    int Arrange(THtmlContainer &canvas, int y, int &curs, int &maxWidth, IndentManager *indent) override;
    int Paint(THtmlContainer &canvas, const QRect &clip, int y, int x, IndentManager *indent) override;
    bool HotSpotAt(THtmlContainer &canvas, int x, TUrlTarget &target, int y) override;
    int PositionAt(THtmlContainer &canvas, int x, int y, int &lineTop, int &lineHeight, int &caretX) override;
    int FindText(int start, const QString &text, bool matchCase) override;
    bool PointOfPosition(THtmlContainer &canvas, int position, int &y, int &x) override;
    void RefreshFonts() override;
    void WidthRange(THtmlContainer &canvas, int &minWidth, int &maxWidth) override;

    // Inserts the filler slots of spanning cells, cuts row spans to the rows that follow and chooses
    // the width algorithm. Runs once; raises EProcessError for more than MaxColumns columns.
    void FixGrid();

    // Column ranges of the two width algorithms: every cell measured (min, max) and shared out over
    // the columns it spans; the sums are returned.
    void FixedRanges(THtmlContainer &canvas, int &minSum, int &maxSum);
    void PercentRanges(THtmlContainer &canvas, int &minSum, int &maxSum);

    std::vector<TCellList> Rows;
    std::vector<int> RowHeights;
    std::unique_ptr<TCell> Caption; // empty when the table has none
    bool CaptionBottom = false;
    // The justification in force where the table starts; ALIGN "CENTER" or "RIGHT" replaces it.
    int Justify = TSection::Left;
    bool Border = false;
    int CellPadding = 1; // without a border 1 less than with one
    int CellSpacing = 3;
    bool HasBgColor = false;
    QColor BgColor;
    bool HasBorderColor = false;
    QColor BorderColor;
    int SpecWidth = 0;
    bool WidthPercent = false;
    TAttributeList Attributes;

    bool GridFixed = false;
    bool FixedWidths = false; // the fixed-widths algorithm, else the percentage one
    int ColCount = 0;
    std::vector<int> Widths;   // the laid-out column widths
    std::vector<int> ColMin, ColMax, ColPercent;
    int BodyWidth = 0;
    int TotalWidth = 0;
    int BodyXOffset = 0;       // the body's x inside the total width, alignment included
    int AlignOffset = 0;
    int CaptionHeight = 0;
    int CaptionMinWidth = 0;
    int BodyHeight = 0;
    int BodyX = 0, BodyY = 0;  // where the body was last painted (view coordinates)
    int PaintLeft = 0;         // the left margin the table was last painted at

private:
    int m_measuredGeneration = -1;
    int m_measuredAvailable = -1;
    // For each row, from the last layout: its top below the body's top, and the lowest bottom that it
    // or any row above it reaches (a spanning cell reaches below its row). Painting starts at the first
    // row that reaches the rectangle.
    std::vector<int> m_rowTops;
    std::vector<int> m_rowReach;
    void FindRowReach();

    // The real cell whose slot rectangle holds (x, y), y relative to the body's top; nullptr when none.
    TCellObj *CellAt(int x, int y, int &rowTop) const;
    int ColumnsWidth(int column, int span) const;
    // Widens the columns until they fill W, the column space of a table given a WIDTH.
    void FillWidth(int W);
    void CaptionRange(THtmlContainer &canvas);
};
