#pragma once
// Markup validation of an HTML or ASP text against the element-syntax manager: unknown elements,
// unknown attributes, values an attribute does not take, end tags that are required but missing,
// end tags with nothing to close, and required attributes left out (accessibility).
//
// The walk reads the expert's tokens. Start tags open elements on a stack; an element whose end tag
// may be left out is closed by a start tag of the same element, and an open "p" by a block element,
// as HTML 4.01 reads them. An end tag closes the nearest open element of its name and every element
// opened after it; those of them whose end tag is required are findings at their start tag. Values
// with server script in them (<%= … %>) are not checked. Inside inline SVG and MathML (an <svg> or
// <math> element, up to a foreignObject or annotation-xml) every element and attribute name is
// taken; elements there are closed by their end tag or "/>", and the HTML elements that break out
// of foreign content (<p>, <div>, <b>, <font color> …) close the island, whose open elements are then
// findings, and are HTML again.

#include "components/syntaxmanagers.h"
#include "experts/lexers.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <span>
#include <vector>

enum class TFindingClass : quint8 {
    UnknownElement,
    UnknownAttribute,
    BadValue,
    MissingEndTag,
    UnexpectedEndTag,
    MissingAttribute
};

struct TFinding {
    qsizetype Offset = 0; // the name the finding is about
    qsizetype Length = 0;
    TFindingClass Class = TFindingClass::UnknownElement;
    QString Message;      // "<foo> is not a known element", …
};

// The short name of a class in reports ("unknown-element", …).
QString FindingClassName(TFindingClass findingClass);

struct TValidation {
    QList<TFinding> Findings;          // in text order
    QList<QPair<qsizetype, qsizetype>> ValidNames; // (offset, length) of known element names
};

// Validates a text from its tokens (absolute starts, as LexText makes them).
TValidation ValidateMarkup(QStringView text, const TTokenList &tokens, const IElementSyntaxManager &manager);

// The tokens a walk reads, with absolute starts, fetched as the walk asks for them.
class IMarkupTokens {
public:
    virtual ~IMarkupTokens() = default;
    // Whether there is a token i (reading on as needed).
    virtual bool Has(qsizetype i) = 0;
    // Token i; Has(i) answered true.
    virtual TToken At(qsizetype i) = 0;
    virtual QString Text(const TToken &token) = 0;
};

// An element whose start tag the walk has read and whose end has not come yet, in 16 bytes (a page
// nested thousands deep keeps as many): its name, its syntax entry and the length of its name in the
// text are one of a list of kinds the stack shares with its copies (TOpenStack::NameOf, InfoOf,
// LengthOf).
struct TOpenElement {
    qsizetype Offset = 0; // of its name
    quint32 Kind : 31 = 0;
    quint32 Island : 1 = 0; // with it open, the walk is inside an SVG or MathML island
};

// A start tag whose attributes the walk is reading.
struct TOpenTag {
    bool Open = false;
    QString Name; // lower case
    const TElementInfo *Element = nullptr; // null: not a known element
    qsizetype NameOffset = 0;
    qsizetype NameLength = 0;
    bool Foreign = false;      // inside an SVG or MathML island
    bool AnyAttribute = false; // every attribute name is taken
    QStringList Required;      // the attributes the element requires
    QList<bool> Seen;          // which of them the tag has so far
    bool operator==(const TOpenTag &) const = default;
};

// The elements open at a place of the walk, the last opened last. A copy shares the elements with
// the stack it was made from, in blocks chained from the top down, and takes its own copy of a block
// only when it changes it: a copy costs one block at most, so keeping the stack at the start of every
// segment of a page nested thousands deep costs little more than the page's own elements. Whether the walk is inside an island, and whether an element of a
// name is open at all, are answered without reading the stack.
class TOpenStack {
public:
    // Small blocks: a stack kept for a later walk shares all its blocks but the top one, which the
    // walk that goes on copies.
    static constexpr qsizetype BlockSize = 64;
    TOpenStack() = default;
    TOpenStack(const TOpenStack &) = default;
    TOpenStack(TOpenStack &&) = default;
    TOpenStack &operator=(const TOpenStack &) = default;
    TOpenStack &operator=(TOpenStack &&) = default;
    ~TOpenStack();
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const TOpenElement &last() const { return m_top->Items.back(); }
    // The element at index i (0: the first opened), found from the top down.
    const TOpenElement &at(qsizetype i) const;
    // The name of an element of this stack (or of one it was copied from), in lower case, its entry
    // in the syntax, the length of its name in the text, and whether it is a finding when it is left
    // open at the end of the text.
    const QString &NameOf(const TOpenElement &element) const { return m_kinds->List[element.Kind].Name; }
    const TElementInfo *InfoOf(const TOpenElement &element) const { return m_kinds->List[element.Kind].Info; }
    qint32 LengthOf(const TOpenElement &element) const { return m_kinds->List[element.Kind].Length; }
    bool NeedsEndTag(const TOpenElement &element) const;
    // Pushes an element (its Island is set from the stack below it).
    void append(const QString &name, const TElementInfo *info, qsizetype offset, qint32 length);
    void removeLast();
    TOpenElement takeLast();
    void clear();
    bool InIsland() const { return m_size > 0 && last().Island; }
    // The tag whose attributes the walk was reading where it stopped.
    TOpenTag Tag;
    // The index of the last opened element of that name, -1 when none is open.
    qsizetype LastIndexOf(const QString &name) const;
    bool operator==(const TOpenStack &other) const;
    // Moves the offsets for an edit that replaced removed characters from start (an offset inside
    // them becomes -1). Every stack made from one another sees an edit by its serial number once:
    // the blocks they share are moved once, and the walk down each stack ends at the first block
    // that was moved already or that lies before the edit. Answers whether an element this call
    // moved lost its place.
    bool Shift(qsizetype start, qsizetype removed, qsizetype delta, quint64 serial);
    // The elements from the first opened on, a block at a time; valid while the stack is not changed.
    std::vector<std::span<const TOpenElement>> Blocks() const;

private:
    // The kinds of the elements, shared by a stack and its copies, and only added to.
    struct Kinds {
        struct Kind {
            QString Name;
            const TElementInfo *Info = nullptr;
            qint32 Length = 0;
        };
        std::vector<Kind> List;
        QMultiHash<QString, quint32> Index; // by name
    };
    bool sameElement(const TOpenElement &a, const TOpenStack &other, const TOpenElement &b) const;
    struct Block {
        std::vector<TOpenElement> Items;
        std::shared_ptr<Block> Below; // full, as every block below the top
        quint64 Shifted = 0;          // the serial of the last edit that moved it
    };
    Block &ownTop();
    std::shared_ptr<Block> m_top; // none when the stack is empty
    QHash<QString, qint32> m_open;                // how many elements of each name are open
    std::shared_ptr<Kinds> m_kinds;
    qsizetype m_size = 0;
};

// The walk that ValidateMarkup makes, in steps: reads the tokens from index first on, each start or
// end tag with its attributes as one step, while the step's first token starts before limit (-1: no
// limit), with the elements open before it on the stack. Findings and known names go to out in the
// order they are found. Answers the index of the first token it did not read.
qsizetype WalkMarkup(IMarkupTokens &tokens, qsizetype first, qsizetype limit, TOpenStack &stack,
                     TValidation &out, const IElementSyntaxManager &manager);
// The findings for the elements still open at the end of the text.
void CloseOpenElements(TOpenStack &stack, TValidation &out);
// The message for an element of that name left open at the end of the text.
QString MissingEndTagMessage(const QString &name);
