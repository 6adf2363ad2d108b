#pragma once
// TStyle: one CSS rule in a form that dialogs can edit field by field: the selector, its context
// and one text per supported CSS property. It reads a canonical rule (cssrules.h) and writes the
// rule back in one fixed layout, the layout of the stored style sheets.
//
// Values: an empty text is "not set" and is not written; "*reset*" marks a value the user cleared
// (not written, but filled and overlaid like a value). A value keeps its "!important". The record
// holds, per property, the declaration a browser applies; a declaration browsers drop (a hack) is
// carried as written after it, and a property whose order matters beyond that (a vendor fallback
// before the applied value) is carried whole. Declarations of properties the record does
// not model (and comments inside the rule) are carried in OtherDeclarations and written after the
// known ones, so that a rule read and written back loses nothing.

#include <QString>
#include <QStringList>

#include <array>

// The supported properties, in field order.
enum class TCssProperty {
    FontFamily, FontStyle, FontVariant, FontWeight, FontSize, Color, BackgroundColor, BackgroundImage,
    BackgroundRepeat, BackgroundAttachment, BackgroundPosition, WordSpacing, LetterSpacing, TextDecoration,
    VerticalAlign, TextTransform, TextAlign, TextIndent, LineHeight, MarginTop, MarginRight, MarginBottom,
    MarginLeft, PaddingTop, PaddingRight, PaddingBottom, PaddingLeft, BorderTopWidth, BorderRightWidth,
    BorderLeftWidth, BorderBottomWidth, BorderTopStyle, BorderRightStyle, BorderLeftStyle, BorderBottomStyle,
    BorderTopColor, BorderRightColor, BorderLeftColor, BorderBottomColor, Width, Height, Float, Clear, Display,
    WhiteSpace, ListStyleType, ListStyleImage, ListStylePosition,
};
constexpr int CssPropertyCount = 48;

// The CSS name of a property ("font-family"); the index of a CSS name, -1 when it is not supported.
QString CssPropertyName(TCssProperty property);
int CssPropertyIndex(const QString &name);

// The value that marks a property the user cleared.
QString ResetValue(); // "*reset*"

class TStyle {
public:
    TStyle() = default;

    quint8 Defined = 0;
    QString Selector;
    QString TagAlign;
    QString Context;
    std::array<QString, CssPropertyCount> Values;
    QStringList OtherDeclarations; // «name : value;» items and comments, as written

    QString &Value(TCssProperty p) { return Values[size_t(p)]; }
    const QString &Value(TCssProperty p) const { return Values[size_t(p)]; }

    // Fills selector, context and the values from a rule in canonical form.
    void ParseRule(const QString &rule);
    // The rule text; empty unless Defined is exactly 1.
    QString WriteRule() const;
    // The parts that are neither empty nor "*reset*", each preceded by one blank.
    static QString BorderShorthand(const QString &width, const QString &style, const QString &colour);
    // The declarations of WriteRule without selector and braces, double quotes made single.
    QString GetInlineStyle() const;
    // Defined 0; Selector, TagAlign, Context and every value set to the text.
    void SetAllProperties(const QString &text);
    // Clears every text that differs (case-sensitively) from the other style's.
    void IntersectWith(const TStyle &other);
    // Defined takes the other's when it is 0; every empty text takes the other's.
    void FillEmptyFrom(const TStyle &other);
    // Defined becomes 1; every text that is not empty in the other style replaces this one's.
    void OverlayFrom(const TStyle &other);
};
