#pragma once
// CSS rule text: cutting a style sheet into rules, tidying a rule into the canonical form
// «selector { name : value; name : value; }», replacing the shorthand properties (font, border,
// background, margin, padding, list-style) by their longhands, reading one property's value, and
// splitting selectors.
//
// The canonical form is what the style record (cssstyle.h) reads. Tidying and expansion never drop
// what they do not understand: comments, strings, url(...) and characters outside ASCII are copied
// as they stand, unknown declarations keep their text, and a shorthand whose value cannot be taken
// apart safely (several layers, !important, functions, unknown words) is kept as written instead of
// being expanded.
//
// Positions are 1-based where a function speaks of positions; a blank is the space character.

#include <QString>
#include <QStringList>

// --- keyword lists -----------------------------------------------------------------------------

// The sixteen colour names of HTML 4, in the order of the CSS colour list.
const QStringList &CssColourNames();

// --- comma text ----------------------------------------------------------------------------------

// Splits like a comma text: an item ends at a comma, a blank or a control character; a run of
// blanks and control characters with at most one comma counts as one separator; an item that
// begins with a double quote runs to the closing quote ("" stands for one quote) and loses its
// quotes; two commas in a row give an empty item.
QStringList SplitCommaText(const QString &text);

// --- rule text -----------------------------------------------------------------------------------

// The text up to and including the "}" that closes its first block (braces inside strings and
// comments do not count), cut off the text; when there is none, an empty result and the text is
// cleared.
QString TakeNextRule(QString &text);

// One item of a style sheet: a rule, or text that is kept exactly as it stands (white space,
// comments between rules, @-rules with their blocks, anything that is not a plain rule).
struct TCssSheetItem {
    bool isRule = false;
    QString text;
};
// Cuts a whole style sheet into items; joining the items' texts gives the sheet back unchanged.
QList<TCssSheetItem> SplitStyleSheet(const QString &sheet);

// The rule's selector: a comment before it dropped, trimmed, the blanks around its first ":"
// removed when one follows it ("a : hover" gives "a:hover", "p :hover" stays); empty when there is
// no "{".
QString GetRuleSelector(const QString &rule);
// From the first "{" to its "}", both included; empty when there is no block.
QString GetRuleBody(const QString &rule);
// Item 0: the trimmed text before the first "{"; item 1: the trimmed text after the block's "}";
// then each declaration up to and including its ";", trimmed. A comment between declarations is an
// item of its own.
void SplitRuleDeclarations(const QString &rule, QStringList &list);
// The text before the first ":" and before the first "-" in it, trimmed; empty without ":".
QString GetDeclarationGroup(const QString &declaration);

// Canonical spacing: white space runs become one blank (none at the start), the first ":" of each
// declaration gets a blank on each side, a blank before ";" goes, and the last declaration of a
// block gets its ";". Strings, comments and url(...) are copied as they stand, so are colons in
// selectors and values, and so are characters outside ASCII and control characters (dropping them
// could join "/" and "*" into a comment that swallows the rest of the rule).
// "p{color:red}" gives "p{color : red;}".
QString TidyCssSpacing(const QString &text);
// Removes every blank that follows a blank, outside strings, url(...) and comments.
QString CollapseDoubleBlanks(const QString &text);
// A tidied rule as «selector { declarations }»: the declarations of other properties first, in
// their order and as written, then the longhands of the border, font, background, padding, margin
// and list-style groups, each group read in source order as the cascade does (a later declaration
// wins unless the earlier one is !important, which each longhand keeps). A shorthand sets every
// part: those it leaves out are written with their initial values. A group stays as written when a
// value of it is not plain (IsPlainCssValue) or when the rule holds an unmodelled declaration of its
// family (GetShorthandFamily).
QString ExpandRuleShorthands(const QString &rule);
// The shorthand family whose values a declaration can change: "border", "font", "background",
// "margin", "padding" or "list-style" (a vendor prefix ignored); empty for other names and for the
// border radii, border-collapse and border-spacing.
QString GetShorthandFamily(const QString &name);
// CollapseDoubleBlanks(ExpandRuleShorthands(TidyCssSpacing(rule))).
QString NormaliseCssRule(const QString &rule);
// The value of the last declaration of that name in a canonical rule, trimmed; ASCII letters are
// lower-cased except inside strings and url(...). Empty when absent.
QString GetCssPropertyValue(const QString &name, const QString &rule);
// ASCII letters lower-cased except inside strings and url(...).
QString LowerCssValue(const QString &value);

// One rule per selector of every grouped selector ("h1, h2 {x}" gives "h1 {x}" and "h2 {x}"). A
// group with a selector some browser may reject (a vendor or unknown pseudo-class or pseudo-element)
// stays whole: browsers drop the whole group then, and apart its other selectors would apply.
void SplitGroupedSelectors(QStringList &rules);
// Rebuilds every rule as selector + " " + body, the plain element rules (no blank, "." or ":" in
// the selector) first; the order within each group is kept, so later rules still come later.
void OrderRulesElementsFirst(QStringList &rules);
// True for a rule whose selector names one element alone (no context, class or pseudo-class): the
// rules OrderRulesElementsFirst puts first.
bool IsElementRule(const QString &rule);
// Appends the selector's parts: "p.note:hover" gives "p", "note", "hover"; ".note" gives
// "Selectors", "note".
void SplitSelectorParts(const QString &selector, QStringList &list);

// --- shorthands ------------------------------------------------------------------------------------
// Each takes a tidied rule and returns the longhand declarations, «name : value;» items separated
// by blanks; empty when the rule has none of its properties or when its value is kept as written.

QString ExpandFontShorthand(const QString &rule);
QString ExpandBorderShorthands(const QString &rule);
QString ExpandBackgroundShorthand(const QString &rule);
QString ExpandMarginShorthand(const QString &rule);
QString ExpandPaddingShorthand(const QString &rule);
QString ExpandListStyleShorthand(const QString &rule);

// --- values ------------------------------------------------------------------------------------------

// Cuts a trailing "!important" (any case, blanks allowed after the "!") off the value, trimmed;
// true when there was one.
bool TakeImportant(QString &value);
// True when browsers read the value (without "!important") of that supported longhand as written: no
// hack ("90px\9"), no vendor form ("-moz-box"), no word or unit the property does not know. A value
// that is not plain is carried as written, never replacing a plain one.
bool IsPlainCssValue(const QString &property, const QString &value);

// thin, medium, thick, 0, a percentage, or a number with a length unit.
bool IsCssLength(const QString &value);
// A colour name, "transparent", "currentcolor", "#" with 3, 4, 6 or 8 hexadecimal digits, or an
// rgb()/rgba()/hsl()/hsla() value.
bool IsCssColour(const QString &value);
bool IsCssBorderStyle(const QString &value);
// Completes 1 to 3 values to four: top, right, bottom, left.
void ExpandBoxSideValues(QStringList &values);
// "%" for a percentage; else the last two characters of a value longer than two; else empty.
QString GetCssUnit(const QString &value);
// "not specified" for an empty value; the number of a value with a unit; else the value.
QString GetCssNumber(const QString &value);
// Names lower-cased and trimmed, a name with a blank double-quoted, joined with ",".
QString QuoteFontFamilyList(const QString &fontNames);
// The next token of a font shorthand value, cut off the value ("bold 12pt arial, helvetica" gives
// "bold", "12pt", "arial, helvetica").
QString TakeFontShorthandToken(QString &value);

// The names of the installed screen fonts, each followed by a line break; filled by the style tree
// loader. The font shorthand does not depend on it.
extern QString InstalledFontsText;
