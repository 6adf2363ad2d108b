#pragma once
// Property sources: what a document gives the property sheet for the element at the caret. The
// HTML source lists the attributes the element-syntax data knows for the start tag at the caret
// (and any other attribute written in it); the CSS source lists the properties of the style rule at
// the caret. Both write a confirmed value into the document as one undo step, and answer where a
// property's text and the whole element stand in the document.
//
// A source keeps a layout (the name column's width and whether only written properties are
// listed), saved to a layout file between runs, and a state (the layout and the focused row) that
// the next source of the same kind takes over, so the sheet keeps its look from element to element.

#include "ui/propertysheet/propertysheet.h"

#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>

class IElementSyntaxManager;
class TKVDocument;

namespace kv::propertysheet {

// ----- scanning the text -----------------------------------------------------------------------------

struct TScannedAttribute {
    QString Name;          // as written
    qsizetype NameStart = 0, NameEnd = 0;
    bool HasValue = false;
    qsizetype ValueStart = 0, ValueEnd = 0; // with its quotes
    QString Value;         // without quotes, "&quot;" read as '"'
};

struct TScannedTag {
    qsizetype Start = -1; // the "<"
    qsizetype End = -1;   // one past the ">"
    QString Name;         // as written
    QList<TScannedAttribute> Attributes;
    // Where a new attribute goes: after the last thing written before ">" or "/>".
    qsizetype InsertAt = -1;
    const TScannedAttribute *Find(const QString &name) const;
};

// The start tag that holds the offset (from its "<" up to its ">"), in the text; false when the
// offset is in text, a comment, an end tag or a tag that does not close in the text.
bool ScanTagAt(const QString &text, qsizetype offset, TScannedTag &tag);

struct TScannedDeclaration {
    QString Name; // lower case
    qsizetype NameStart = 0, NameEnd = 0;
    qsizetype ValueStart = 0, ValueEnd = 0; // trimmed
    QString Value;
    qsizetype End = 0;   // one past its ";", or its value's end when it has none
    bool Terminated = false;
};

struct TScannedRule {
    qsizetype Start = -1;      // the selector's first character
    qsizetype BlockStart = -1; // the "{"
    qsizetype End = -1;        // one past the "}"
    QString Selector;
    QList<TScannedDeclaration> Declarations;
    const TScannedDeclaration *Find(const QString &name) const;
};

// The style rule whose selector or block holds the offset; false when there is none.
bool ScanRuleAt(const QString &text, qsizetype offset, TScannedRule &rule);

// One change of the text: replace `Length` characters at `Start` by `Text`.
struct TTextEdit {
    qsizetype Start = -1;
    qsizetype Length = 0;
    QString Text;
    bool IsValid() const { return Start >= 0; }
};

// A value as it is written into a tag: in double quotes, a '"' in it as "&quot;".
QString QuoteAttributeValue(const QString &value);
// The change that gives the attribute the value: a new attribute goes last, named in the case of
// the tag's name; an empty value removes the attribute; a bare attribute is written without value.
TTextEdit AttributeEdit(const TScannedTag &tag, const QString &name, const QString &value, TValueType type);
// The change that gives the rule's property the value (an empty value removes the declaration).
TTextEdit DeclarationEdit(const TScannedRule &rule, const QString &name, const QString &value);

// ----- sources -----------------------------------------------------------------------------------

// The layout and the state of a source.
struct TSourceLayout {
    int NameWidth = 0; // 0: as the sheet has it
    bool WrittenOnly = false;
    QString FocusedRow; // state only
};
QByteArray LayoutText(const TSourceLayout &layout);
// Throws EFileError for text that is not a layout.
TSourceLayout ParseLayout(const QByteArray &text);

class IPropertySource : public IPropertyCommands {
public:
    // Shows the rows in the sheet and takes the values it confirms (none: detaches).
    virtual void Attach(TGenericPropertySheet *sheet) = 0;
    // Where the row's property stands in the document (both 0 when it is not written) and where the
    // element stands.
    virtual void GetRanges(const QString &row, qsizetype &start, qsizetype &end, qsizetype &elementStart,
                           qsizetype &elementEnd) const = 0;
    // The layout, from and to a file (throw EFileError when the file can not be read or written).
    virtual void LoadLayout(const QString &fileName) = 0;
    virtual void SaveLayout(const QString &fileName) = 0;
    // The state, to and from a stream.
    virtual void SaveState(QIODevice &stream) = 0;
    virtual void LoadState(QIODevice &stream) = 0;
    virtual TKVDocument *Document() const = 0;
};

// The source of the element (HTML, ASP) or the rule (CSS) at the offset of the document; none when
// there is none there or the document has no properties.
std::unique_ptr<IPropertySource> CreatePropertySource(TKVDocument *document, qsizetype offset,
                                                      IElementSyntaxManager *syntax);
// Whether the document's source is a CSS one.
bool IsCssDocument(const TKVDocument *document);

} // namespace kv::propertysheet
