#pragma once
// Text functions over HTML markup held as plain text: tag lists, tag names, finding, replacing and
// removing tags, and reading, writing and deleting one attribute of a tag.
//
// Every function is a pure text operation: no state, no exceptions. Positions are 1-based character
// indexes; 0 means "none". Tag and attribute names match ASCII-case-insensitively (the functions
// search a folded copy and cut the given text, so the text keeps its own case).
//
// These functions keep their own matching rules; they are not the tag attribute helpers of
// core/taghelpers.h, which read and write attributes differently.

#include <QString>
#include <QStringList>

// --- tag lists ---------------------------------------------------------------------------------

// Appends the items of the text to the list: single tags ("<" to the next ">") and the text runs
// between them. JoinTagList of the result gives the text back unchanged.
void SplitIntoTagList(QStringList &list, const QString &text);
// All items concatenated without separators.
QString JoinTagList(const QStringList &list);

// --- tag names and tags ------------------------------------------------------------------------

// "<B>" gives "</B>", "p" gives "</p>"; the text is trimmed first; empty gives empty.
QString MakeClosingTag(const QString &tagOrName);
// The characters after the first "<" up to the next blank or ">"; empty when there is no "<", when
// it is one of the last two characters, or when no blank or ">" follows.
QString ExtractTagName(const QString &text);
// The text after the first "<" (from the start when there is none) up to the first blank or ">",
// trimmed: "<FONT COLOR=red>" gives "FONT", "SPAN" gives "SPAN".
QString GetTagNameOfTag(const QString &tagOrName);
// The first whole tag of that name ("<name " or "<name>"), from its "<" to the ">" that balances
// the "<" nested inside it; empty when there is none.
QString FindTagInText(const QString &text, const QString &name);
// The next tag at or after position; position is set to the index of its ">" (1-based) or to 0
// when there is none. With includeClosing off, closing tags are skipped.
QString GetNextTagFrom(const QString &text, qsizetype &position, bool includeClosing);
// Removes the first opening tag and the first closing tag of the tag's name.
void RemoveTagPair(QString &text, const QString &tagOrName);
// Replaces the first tag with the new tag's name by the new tag, or puts the new tag in front.
void ReplaceTagInText(QString &text, const QString &newTag);
// Inserts right after the first occurrence of the marker (case ignored); nothing when it is absent.
void InsertAfterText(QString &text, const QString &marker, const QString &insertion);
// Inserts right before the first occurrence of the marker (case ignored), at the start when absent.
void InsertBeforeText(QString &text, const QString &marker, const QString &insertion);
// The position just after the first character of the text at or after start that belongs to the
// set; 0 when there is none.
qsizetype FindFirstCharOfSet(const QString &set, const QString &text, qsizetype start);

// --- attributes --------------------------------------------------------------------------------

// The attribute name of a "NAME=value" text: "COLOR" for COLOR="red", "NOWRAP" for NOWRAP, empty
// for "A B".
QString TextBeforeEquals(const QString &text);

// Where an attribute stands in a tag, all positions 1-based in the tag text. nameStart is 0 when the
// attribute is absent. nameEnd is the name's last character; equalsPos, valueStart and valueEnd
// (exclusive) are 0 for an attribute without a value.
struct TTagAttributeLocation {
    qsizetype nameStart = 0;
    qsizetype nameEnd = 0;
    qsizetype equalsPos = 0;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    QChar found;          // '=' when the attribute has a value
};

// Finds the attribute by name. A name is found only where an attribute name starts: after white
// space in the tag, outside quoted values, and followed by white space, "=", "/" or ">" ("ALIGN"
// is never found inside "VALIGN" or inside another attribute's value).
TTagAttributeLocation LocateTagAttribute(const QString &tag, const QString &name);
// The exclusive end of the attribute's span.
qsizetype AttributeSpanEnd(const TTagAttributeLocation &where);
// The value, trimmed, with double quotes at both ends removed (single quotes stay); empty when the
// attribute or its value is absent.
QString ReadTagAttribute(const QString &tag, const QString &name);
// Sets the attribute from a "NAME=value" text: replaces its span, or adds a blank and the text in
// front of the tag's closing ">" (before "/>" of a self-closing tag).
void WriteTagAttribute(const QString &attributeText, QString &tag);
// The tag without the attribute's span; the blank in front of it stays.
QString DeleteTagAttribute(const QString &tag, const QString &name);
