#pragma once
// Small shared pieces of the HTML engine: attribute records, link targets, text and address
// operations, client-side image maps.

#include <QList>
#include <QPainterPath>
#include <QString>

#include <memory>
#include <vector>

// The listed attribute names, in table order; every other name is UnlistedAttrSy.
enum AttrSymbol : unsigned char {
    HrefSy, NameSy, SrcSy, AltSy, AlignSy, TextAttrSy, BgColorSy, LinkSy, BackgroundSy, ColSpanSy, RowSpanSy,
    BorderSy, CellPaddingSy, CellSpacingSy, VAlignSy, WidthSy, StartSy, ValueSy, TypeSy, CheckBoxSy, RadioSy,
    MethodSy, ActionSy, CheckedSy, SizeSy, MaxLengthSy, ColsSy, RowsSy, MultipleSy, SelectedSy, FaceSy,
    ColorSy, TranspSy, ClearSy, IsMapSy, BorderColorSy, UseMapSy, ShapeSy, CoordsSy, NoHrefSy, HeightSy,
    PlainSy, TargetSy, NoResizeSy, ScrollingSy, HSpaceSy,
    UnlistedAttrSy
};

// The symbol of an upper-case attribute name.
AttrSymbol AttrSymbolByName(const QString &upperName);

struct TAttribute {
    AttrSymbol Which = UnlistedAttrSy;
    qint32 Value = 0;
    QString Name;  // upper-case, as read
    QString Str;
};

// The attributes of one tag, in source order.
class TAttributeList : public QList<TAttribute> {
public:
    // The first attribute with that symbol, or nullptr.
    const TAttribute *Find(AttrSymbol which) const;
    bool Find(AttrSymbol which, TAttribute &attribute) const;
};

// A link: an address and the frame it opens in.
class TUrlTarget {
public:
    // Replaces only the parts that are not empty.
    void Assign(const QString &url, const QString &target);
    void Copy(const TUrlTarget &other) { Assign(other.Url, other.Target); }
    void Clear() { Url.clear(); Target.clear(); }
    bool IsLink() const { return !Url.isEmpty(); }

    QString Url;
    QString Target;
};

// Text and address operations.
QString TrimBlanks(const QString &text);
QString ReplaceText(const QString &text, const QString &oldText, const QString &newText);
int PosFrom(const QString &part, const QString &text, int from);
bool IsRemoteName(const QString &name);
QString ServerPart(const QString &address);
QString ResolveURL(const QString &base, const QString &relative);
QString URLFolder(const QString &address);
QString URLExtension(const QString &name);
// Local paths from addresses. Local file names keep their letter case: "file://" and "file:///"
// prefixes are removed, percent escapes decoded and "/" kept.
QString URLToDosPath(const QString &address);
// Where the anchor of a file name or address starts (its "#"); -1 without one. A local file whose
// path holds "#" (in a folder's name or its own) is that file: the anchor starts at the last "#"
// whose part before names a file, else (a file not there) at the first "#".
qsizetype AnchorStart(const QString &name);
QString FileURLToDosPath(const QString &address);
QString TempFolder();
// A new file in the program's private temporary folder whose name starts with "~kv" and ends with
// suffix; the file exists (created exclusively) when the name is returned.
QString NewTempFileName(const QString &suffix = QString());
QString ReadTextFileToString(const QString &fileName);

// A client-side image map.
class TMapItem {
public:
    QString MapName; // upper-case
    struct Area {
        QString Url;
        QString Target;
        QPainterPath Region;
    };
    std::vector<Area> Areas;

    void AddArea(const class TAttributeList &attributes);
    // The link of the first area that holds the point; false when that area has no address or no
    // area holds it.
    bool AreaAt(int x, int y, TUrlTarget &target) const;
};
