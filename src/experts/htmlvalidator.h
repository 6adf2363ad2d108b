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

#include <QList>
#include <QString>
#include <QStringView>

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

// An element whose start tag the walk has read and whose end has not come yet.
struct TOpenElement {
    QString Name; // lower case
    const TElementInfo *Info = nullptr;
    qsizetype Offset = 0; // of its name
    qsizetype Length = 0;
    bool operator==(const TOpenElement &) const = default;
};

// The walk that ValidateMarkup makes, in steps: reads the tokens from index first on, each start or
// end tag with its attributes as one step, while the step's first token starts before limit (-1: no
// limit), with the elements open before it on the stack. Findings and known names go to out in the
// order they are found. Answers the index of the first token it did not read.
qsizetype WalkMarkup(IMarkupTokens &tokens, qsizetype first, qsizetype limit, QList<TOpenElement> &stack,
                     TValidation &out, const IElementSyntaxManager &manager);
// The findings for the elements still open at the end of the text.
void CloseOpenElements(QList<TOpenElement> &stack, TValidation &out);
