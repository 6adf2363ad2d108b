#include "preview/htmltables.h"

#include "preview/htmllexer.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

void dumpCell(const TCell &cell, QString &out, const QString &indent)
{
    for (int i = 0; i < cell.Count(); ++i) {
        QString one;
        cell.Section(i)->DumpTo(one);
        one.replace(u"\n"_s, u"\n"_s + indent);
        out += indent + u'#' + QString::number(i) + u' ' + one + u'\n';
    }
}

// WIDTH in pixels, or with "%" a percentage taken only when 1-100 (the flag is set in any case).
void widthOf(const TAttributeList &attributes, int &width, bool &percent)
{
    const TAttribute *w = attributes.Find(WidthSy);
    if (!w)
        return;
    percent = w->Str.endsWith(u'%');
    if (percent ? (w->Value >= 1 && w->Value <= 100) : w->Value > 0)
        width = w->Value;
}

} // namespace

TCellObj::TCellObj(TSectionList *document, const TAttributeList &attributes, int justify, int vAlign, bool header)
    : Cell(document), Justify(justify), VAlign(vAlign), Header(header)
{
    if (const TAttribute *a = attributes.Find(ColSpanSy); a && a->Value > 1)
        ColSpan = a->Value;
    if (const TAttribute *a = attributes.Find(RowSpanSy); a && a->Value > 1)
        RowSpan = a->Value;
    widthOf(attributes, SpecWidth, WidthPercent);
    if (const TAttribute *a = attributes.Find(BgColorSy))
        HasBgColor = ParseColor(a->Str, BgColor);
}

void TCellObj::DumpTo(QString &out, const QString &indent) const
{
    out += indent + (Header ? u"TH"_s : u"TD"_s) + u" justify="_s + QString::number(Justify) + u" valign="_s
           + QString::number(VAlign);
    if (ColSpan > 1)
        out += u" colspan="_s + QString::number(ColSpan);
    if (RowSpan > 1)
        out += u" rowspan="_s + QString::number(RowSpan);
    if (SpecWidth)
        out += u" width="_s + QString::number(SpecWidth) + (WidthPercent ? u"%"_s : QString());
    out += u'\n';
    dumpCell(Cell, out, indent + u"  "_s);
}

ThtmlTable::ThtmlTable(TSectionList *document, const TAttributeList &attributes, int justify)
    : TSectionBase(document), Justify(justify), Attributes(attributes)
{
    CellPadding = 2;
    CellSpacing = 3;
    for (const TAttribute &a : attributes) {
        switch (a.Which) {
        case BorderSy:
            Border = a.Value > 0;
            break;
        case CellPaddingSy:
            if (a.Value >= 0)
                CellPadding = int(std::min<qint64>(qint64(a.Value) + 1, 50));
            break;
        case CellSpacingSy:
            if (a.Value >= 0)
                CellSpacing = int(std::min<qint64>(qint64(a.Value) + 1, 40));
            break;
        case AlignSy:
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
    if (!Border)
        --CellPadding;
    widthOf(attributes, SpecWidth, WidthPercent);
}

void ThtmlTable::RefreshFonts()
{
    for (const auto &row : Rows)
        for (const auto &cell : row)
            cell->Cell.RefreshFonts();
    if (Caption)
        Caption->RefreshFonts();
}

void ThtmlTable::DumpTo(QString &out) const
{
    out += u"Table justify="_s + QString::number(Justify) + u" border="_s + QString::number(Border) + u" padding="_s
           + QString::number(CellPadding) + u" spacing="_s + QString::number(CellSpacing);
    if (SpecWidth)
        out += u" width="_s + QString::number(SpecWidth) + (WidthPercent ? u"%"_s : QString());
    out += u" rows="_s + QString::number(Rows.size());
    if (Caption) {
        out += CaptionBottom ? u"\n  caption bottom\n"_s : u"\n  caption top\n"_s;
        QString c;
        dumpCell(*Caption, c, u"    "_s);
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
