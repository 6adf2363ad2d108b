#pragma once
// The text side of the format dialog and its pages: building FONT, SPAN and simple formatting tags
// around a selection, writing a style into the SPAN of Format Font or into the paragraphs of Format
// Paragraph, rewriting paragraph tags and line breaks, the preview pages, and the small value
// conversions of the background and list pages. Plain text in, plain text out: no widgets, so that
// every rule can be tried without a window.
//
// Casing: "cased" text has passed through CaseTag (upper case when the dialog asks for upper-case
// tags, else lower case). Attribute values that come from the user are escaped (&, < and ") before
// they go into markup.

#include "styles/cssstyle.h"

#include <QString>
#include <QStringList>
#include <Qt>

namespace kv::styles {

// The dialog's modes.
enum TFormatMode : quint8 {
    fmCharacterStyle = 0,
    fmBlockStyle = 1,
    fmListStyle = 2,
    fmFormatFont = 3,
    fmFormatParagraph = 4,
};

// "Not Specified", the first item of every value list.
QString NotSpecifiedText();

// A value the user may have typed, safe inside a double-quoted attribute value or as page text.
QString EscapeAttributeValue(const QString &value);

// --- tags around the text ------------------------------------------------------------------------

class TTagBuilder {
public:
    bool UpperCaseTags = true;
    // Format Font: the FONT element encloses the SPAN element.
    bool FontTagOuter = true;

    QString CaseTag(const QString &text) const;
    // Adds a formatting tag pair ("<B>") inside the FONT element, else around the text when the FONT
    // is the outer element, else inside the SPAN element, else around the text.
    void InsertInnerTag(QString &text, const QString &startTag) const;
    // Wraps the text in the new FONT or SPAN start tag (already cased) and its end tag, keeping one
    // nesting order of FONT and SPAN (FontTagOuter).
    void WrapWithOuterTag(QString &text, const QString &newTag) const;
    // The text without its first FONT pair when that FONT has no FACE, SIZE or COLOR.
    QString RemoveEmptyFontTag(const QString &text) const;
    // FONT attributes and B, I, U, BLINK, SUB and SUP tags derived from the style.
    QString GenerateFontTags(const QString &text, const TStyle &style) const;
    // Writes the style into the text: the SPAN's STYLE (Format Font, then the generated FONT tags
    // when autoFont is on) or every paragraph's STYLE (Format Paragraph); other modes change nothing.
    QString ApplyStyle(int mode, const QString &text, const TStyle &style, bool autoFont) const;
    // Sets, replaces or deletes one attribute of the first tag of that name in the text; the value
    // escaped and double-quoted, the attribute (value included) cased. An empty value deletes.
    void SetFontAttribute(QString &text, const QString &attribute, const QString &value) const;
};

// The tag's name is pre, p, h1 to h6, address or listing.
bool IsParagraphTag(const QString &tag);
// The tag is the end tag of one of those.
bool IsParagraphEndTag(const QString &tag);
// A line break tag: <br>, <br/> or <br /> in any case.
bool IsLineBreakTag(const QString &tag);
// The paragraph start tags of the text, in text order.
QStringList ParagraphTagsOf(const QString &text);
// Format Font: the FONT element counts as outer when it comes first, when only a SPAN exists and when
// neither exists.
bool FontTagOuterOf(const QString &text);
// A STYLE attribute value as a rule the style record reads: wrapped in "{" and ";}" unless it is one
// character or already braced, normalised, single quotes made double. Empty for an empty value.
QString StyleAttributeRule(const QString &value);
// Format Font: the style of the text's first SPAN.
void ReadSpanStyle(const QString &text, TStyle &style);
// Format Paragraph: the values that every paragraph tag with a STYLE shares (the first tag's style,
// cleared where a later one differs); a first tag without STYLE leaves the style as it is.
void CreateGeneralisedStyle(const QStringList &tags, TStyle &style);
// The text handed back after OK: runs of blanks and blank lines collapsed (not inside PRE, LISTING,
// XMP, TEXTAREA, SCRIPT and STYLE elements), line breaks trimmed from both ends.
QString TidyResultText(const QString &text);

// --- preview pages ---------------------------------------------------------------------------------

// The fixed sample sentence of the paragraph previews, and the longer sample paragraph of the style
// previews.
QString SampleText();
QString SampleParagraph();
// The lines of the preview page of each mode.
QStringList FontPreviewLines(const QString &workText, bool noText);
QStringList StylePreviewLines(const TStyle &style, int mode, bool fontPage);
QStringList ParagraphPreviewLines(const TStyle &style, bool fontPage);

// --- the paragraph tag page ----------------------------------------------------------------------

// The page's choices: list indexes (-1 for no selection) and three-state boxes.
struct TParagraphChoices {
    int TagType = -1;   // "Normal (P)" 0 ... "Preformatted (PRE)" 9, "Default" 10
    int Alignment = -1; // "Left", "Center", "Right", "Justified", "Default"
    Qt::CheckState NewParagraph = Qt::Checked;
    Qt::CheckState ClearLeft = Qt::Unchecked;
    Qt::CheckState ClearRight = Qt::Unchecked;
};

const QStringList &ParagraphTagTypeItems();
const QStringList &ParagraphAlignmentItems();
// The element of a tag type (cased; "P" for "Default"); empty for no selection.
QString ReturnHTMLTag(const TTagBuilder &builder, int index);
// The list index of a start tag without attributes ("<h2>" 2); -1 for anything else.
int GetTagIndex(const QString &tag);
// The list index of an ALIGN value ("justify" and "justified" both 3); -1 for anything else.
int GetAlignmentIndex(const QString &value);
// The ALIGN value of an alignment choice as written into tags ("justify" for "Justified").
QString AlignmentValue(int index);

// Reads the page's choices from the text; sets the style's Selector and TagAlign when all paragraphs
// agree. Text without paragraph tags and without line breaks is wrapped in a P element.
void ParseParagraphTags(QString &text, TStyle &style, TParagraphChoices &choices);
// Rewrites the paragraphs outside tables, applets and forms by the choices: the element, ALIGN,
// CLEAR, and line breaks into paragraph boundaries or paragraphs into line breaks.
QString UpdateParagraphTags(const QString &text, const TParagraphChoices &choices, const TTagBuilder &builder);

// --- background and list values ------------------------------------------------------------------

// The address inside url(...), quotes removed, case kept; empty for anything else ("none" too).
QString PlainImage(const QString &value);
// url(address), the address quoted when a blank, a quote, a bracket or a backslash needs it.
QString ImageUrl(const QString &address);
// The horizontal and vertical parts of a background-position value.
void SplitBackgroundPosition(const QString &value, QString &horizontal, QString &vertical);
// The background-position value of the two parts (empty for "not specified"); *unchanged is set when
// the property must keep its value (a vertical length alone).
QString CombineBackgroundPosition(const QString &horizontal, const QString &vertical, bool *unchanged);

} // namespace kv::styles
