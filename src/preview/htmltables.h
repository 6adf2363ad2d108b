#pragma once
// Tables of the HTML engine: a table section holds rows of cells, each cell a list of sections of
// its own, and an optional caption above or below. This is the building side that the parser fills.

#include "preview/htmldocument.h"

#include <memory>
#include <vector>

// One cell of a table row: its sections with the cell's attributes.
class TCellObj {
public:
    // justify and vAlign (0 top, 1 middle, 2 bottom) are those the parser worked out for the cell.
    TCellObj(TSectionList *document, const TAttributeList &attributes, int justify, int vAlign, bool header);
    void DumpTo(QString &out, const QString &indent) const;

    TCell Cell;
    int ColSpan = 1;
    int RowSpan = 1;
    int Justify = TSection::Left;
    int VAlign = 1;
    bool Header = false;
    int SpecWidth = 0;
    bool WidthPercent = false;
    QColor BgColor;
    bool HasBgColor = false;
};

using TCellList = std::vector<std::unique_ptr<TCellObj>>;

class ThtmlTable : public TSectionBase {
public:
    ThtmlTable(TSectionList *document, const TAttributeList &attributes, int justify);
    QString KindName() const override { return QStringLiteral("Table"); }
    void DumpTo(QString &out) const override;
    void RefreshFonts() override;

    std::vector<TCellList> Rows;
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
};
