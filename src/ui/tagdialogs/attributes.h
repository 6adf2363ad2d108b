#pragma once
// How the tag dialogs read and write one attribute of the tag they edit. Values are written in
// double quotes with the characters that would end or change them written as references ("&quot;",
// "&lt;", "&gt;", and "&amp;" for an "&" that could start a reference), and read back decoded, so
// a value goes through a dialog exactly as it was typed. Names are matched as whole attribute names
// (the rules of core/taghelpers.h).

#include <QList>
#include <QString>

namespace kv::tagdialogs {

// The value as it is written between double quotes.
QString EncodeAttributeValue(const QString &value);
// The reverse: numeric references and the named references of HTML 4 become their characters
// (a named one needs its ";" unless a letter, digit or "=" does not follow); the rest stays.
QString DecodeAttributeValue(const QString &value);

// Where the start tag of the text ends: the 0-based offset of the ">" that closes the first tag,
// quoted values skipped; -1 when it does not close.
qsizetype StartTagEnd(const QString &text);
// The text through the end of its first tag (the whole text when that tag does not close).
QString StartTag(const QString &text);

// The decoded value of the attribute in the text's start tag; empty when absent.
QString ReadAttribute(const QString &text, const QString &name);
// Whether the start tag holds the name as an attribute, with or without a value.
bool HasAttribute(const QString &text, const QString &name);
// The value as a whole number; 0 when empty or not a whole number.
int ReadNumberAttribute(const QString &text, const QString &name);

// Sets the attribute (its value encoded) in the start tag of the text, which may hold a whole
// element: an attribute already there keeps its place and its name's spelling, a new one goes at
// the end of the start tag. An empty value removes the attribute with the blank before it.
void WriteAttribute(QString &text, const QString &name, const QString &value);
// As WriteAttribute, but an empty value is written too (as an empty pair of quotes, or as the bare
// name when the attribute is new).
void SetAttributeValue(QString &text, const QString &name, const QString &value);
// Removes the attribute from the start tag.
void RemoveAttribute(QString &text, const QString &name);
// Puts the bare name in the start tag once (NOSHADE), or takes it out.
void WriteFlagAttribute(QString &text, const QString &name, bool present);

// One attribute of a start tag as it is written: its name and its whole text from the name through
// the end of its value ("onclick='go()'").
struct TTagAttribute {
    QString Name;
    QString Text;
};
// The attributes of the text's start tag, in their order.
QList<TTagAttribute> ListAttributes(const QString &text);

// The part of a selection a dialog edits: the first element of the tag name (a whole name, ASCII
// case ignored) through its start tag, or through its end tag with `withContent`, and the selected
// text before and after it, which the dialog's result keeps. A selection without such an element is
// all Before: the dialog's new element follows the selected text, and nothing selected is lost.
struct TSelectionParts {
    QString Before;
    QString Element;
    QString After;
    bool Found() const { return !Element.isEmpty(); }
    // The selection with the element in place of the one it held (after it when it held none).
    QString Around(const QString &element) const { return Before + element + After; }
};
TSelectionParts SplitSelection(const QString &selection, const QString &tagName, bool withContent = false);

// A chosen file as a reference in the document: relative to the document when it has a name, in
// URL form ("/" separators; an absolute path as a "file://" address).
QString FileReference(const QString &documentFile, const QString &path);
// A reference read from a tag as a path: a "file://" address turned into its path and made
// absolute against the document; any other value as it is.
QString ReferenceToPath(const QString &documentFile, const QString &reference);

} // namespace kv::tagdialogs
