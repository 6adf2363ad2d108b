#pragma once
// Helpers that read and change single HTML tags as plain text, without an HTML parser: the tag
// dialogs, the link and image commands and the style dialogs take the text of one tag from the
// document, read or change an attribute and put the tag back, so these rules decide the exact text
// that goes into users' documents.
//
// Attribute look-up (GetTagAttribute, SetTagAttribute, RemoveTagAttribute, ExtractAttributeValue):
// - names compare ignoring ASCII case; the first attribute of that name followed by "=" wins
//   (blanks may stand around the "=");
// - a name is found only where an attribute name starts: at the start of the text or after a blank,
//   tab, CR, LF, "/" or the closing quote of a value, and never inside a value, so "src" is never
//   found inside "lowsrc" nor "name" inside "classname" or inside a quoted value;
// - a value that starts with a double or a single quote runs through the same quote again (or, when
//   that quote never comes, up to the next ">"); any other value runs up to the first blank, tab, CR,
//   LF, ">" or double quote.
//
// Positions are 1-based where a helper takes or gives one (0: none).

#include <QString>
#include <QStringList>

// The attribute's value without its quotes; empty when the tag text (trimmed of blanks and control
// characters first) does not hold the attribute with a value.
QString GetTagAttribute(const QString &tagText, const QString &name);

// Replaces the attribute's value by value in double quotes, keeping the name as it stands. When the
// attribute is absent, inserts a blank, name, "=" and the quoted value before the tag text's last
// character (a blank and the bare name when value is empty). A bare attribute of that name gets the
// value appended instead of a second copy of the name. A double quote inside value is written as
// "&quot;" so that the value can not end early.
void SetTagAttribute(QString &tagText, const QString &name, const QString &value);

// Removes the attribute's name, "=" and value, or else the first bare attribute of that name,
// together with one blank in front of it. Nothing changes when the attribute is absent.
void RemoveTagAttribute(QString &tagText, const QString &name);

// True when an odd number of double quotes stands in positions 1 to position (position included).
bool IsInsideQuotes(const QString &text, qsizetype position);

// The value of the first attribute of that name that has one (callers pass the name with a leading
// blank, as " HREF"; the blank is not part of the name). Quotes of either kind and blanks around
// the value are removed; an unquoted value also ends at a single quote. Empty when none.
QString ExtractAttributeValue(const QString &tagText, const QString &name);

// The first position at or after start that is not a blank; start itself when only blanks follow.
qsizetype SkipBlanks(qsizetype start, const QString &text);

// Fills list with the tags of html in order: a tag runs from "<" through the next ">", a comment
// ("<!--") through the next "-->". With withOffsets each tag is preceded by its 0-based offset in
// html and ","; with includeText the text before each tag is listed too (as it stands) when it is not
// blank. A tag without its end, and anything after it or after the last tag, is not listed.
// Returns the list's last index (-1 when empty).
int SplitTags(const QString &html, QStringList &list, bool withOffsets, bool includeText);

// The end of the tag that starts with the "<" at start (the position after its ">", or after the
// "-->" of a comment); -1 when it has no end. The tags SplitTags lists run from a "<" to here.
qsizetype TagEndAt(QStringView html, qsizetype start);

// Calls visit(offset, tag) with each tag SplitTags lists, in order, as views of html (nothing is
// copied); stops early when visit returns false.
template <typename Visit>
void ForEachTag(QStringView html, Visit &&visit)
{
    for (qsizetype pos = 0;;) {
        const qsizetype start = html.indexOf(u'<', pos);
        if (start < 0)
            return;
        const qsizetype end = TagEndAt(html, start);
        if (end < 0 || !visit(start, html.mid(start, end - start)))
            return;
        pos = end;
    }
}

// Fills list with the tag's name followed by its attributes, one per line, as they are written
// (quotes included). A blank inside a quoted value belongs to the value.
void ParseTagParts(const QString &tagText, QStringList &list);

// The characters outside "<" ">" pairs (nesting counted), trimmed of blanks, CR and LF at both ends.
// A ">" without its "<" is dropped and the text after it is kept.
QString StripTagsFromText(const QString &text);

// The first position, the last one excepted, up to which (n div 2) of the text's n ">" characters
// stand: in a start tag followed by its end tag, the ">" that closes the start part. 0 when no
// position qualifies.
qsizetype FindMiddleTagEnd(const QString &text);

// The text with every ` style="{}"` (found ignoring ASCII case, leading blank included) removed.
QString RemoveEmptyStyleAttr(const QString &tagText);
