#pragma once
// The token kinds of the language experts. The numbers are stable: documents, the spelling walk, the
// context menu and the tag buttons rely on them.
//
// Only element names, attribute names and other markup words whose letter case does not matter
// have one of the kinds that tag-case change rewrites (5, 6, 7, 8, 11, 16, 17; see
// kv::tokens::MarkupKinds). Attribute values, text, comments, scripts and entities never do.

#include <QtGlobal>

namespace kv::tokens {

enum TTokenKind : qint16 {
    tkNone = 0,
    // HTML
    tkText = 1,           // text between tags (the spelling walk visits these only)
    tkError = 2,          // markup the validation marks as invalid (answered by GetHTMLToken only)
    tkComment = 3,        // <!-- … -->, or the part of it on one line
    tkEntity = 4,         // &amp; &#38; &#x26;
    tkTagOpen = 5,        // "<" and the element name of a start tag
    tkEndTagOpen = 6,     // "</" and the element name of an end tag
    tkTagClose = 7,       // ">" or "/>"
    tkEquals = 8,         // "=" between an attribute name and its value
    tkTagSpace = 9,       // white space and stray characters inside a tag
    tkDeclaration = 10,   // the body of <!DOCTYPE …> and of other <! … > declarations
    tkAttributeName = 11, // an attribute name
    tkAttributeValue = 12,// an attribute value with its quotes (or the part of it on one line)
    tkRawText = 13,       // the text of <textarea> and <title> (no markup inside)
    tkProcessing = 14,    // <? … >
    tkColourValue = 16,   // an attribute value or CSS value that is a hexadecimal colour "#rrggbb"
    tkDeclarationOpen = 17, // "<!" and the declaration keyword ("<!DOCTYPE")
    tkServerDelimiter = 18, // "<%", "<%=", "<%@", "%>"
    // Script (JavaScript and VBScript, in pages and on their own)
    tkScriptIdentifier = 20,
    tkScriptKeyword = 21,
    tkScriptString = 22,
    tkScriptComment = 23,
    tkScriptNumber = 24,
    tkScriptOperator = 25,
    tkScriptRegex = 26,
    tkScriptTemplate = 27,
    tkScriptSpace = 29,
    // CSS
    tkCssSelector = 30,
    tkCssProperty = 31,
    tkCssValue = 32,
    tkCssComment = 33,
    tkCssString = 34,
    tkCssAtRule = 35,
    tkCssPunctuation = 36,
    tkCssNumber = 37,
    tkCssUrl = 38,
    tkCssSpace = 39,
};

} // namespace kv::tokens
