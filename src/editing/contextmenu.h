#pragma once
// What the editor's context menu offers at a point of the document: the item sets for a colour
// value, a tag (with the kind in its caption), an image, a link whose file exists, and a
// misspelled word, and the range the tag commands then act on. The menu itself is the window's.

#include "documents/kvdocument.h"

#include <QString>
#include <QStringList>

// The spelling engine as the context menu needs it; the spelling subsystem provides it.
class IWordChecker {
public:
    virtual ~IWordChecker() = default;
    virtual bool IsAvailable() const = 0;
    virtual bool IsMisspelled(const QString &word) const = 0;
    virtual QStringList Suggestions(const QString &word) const = 0;
};

struct TEditorContext {
    bool PopUp = false;              // false: nothing pops up (past the end of the text)
    int ContextTokenKind = -1;
    qsizetype ContextStart = 0;
    qsizetype ContextLength = 0;
    QString ContextTagKind;
    bool SelectElementItems = false; // "Select this Element" and "Collapse this Element"
    bool EditColor = false;          // "Edit Color"; the colour value is selected
    qsizetype ColourStart = -1;      // the 7 characters from "#"
    bool EditTag = false;
    QString EditTagCaption;          // "Edit <kind> Tag"
    bool ImageItems = false;         // "Preview &Image" and "Caculate Image &Dimensions"
    QString OpenFilePath;            // non-empty: "Open &File" with this path as its hint
    QString MisspelledWord;          // with Suggestions: the spelling items
    qsizetype WordStart = -1;
    QStringList Suggestions;
};

// The context at the offset. isHtml: the document is an HTML document; hasSelection: the pane has
// a selection; fileName: the document's file (links resolve against it); checker may be null.
TEditorContext ComputeEditorContext(TKVDocument &document, qsizetype offset, bool isHtml, bool hasSelection,
                                    const QString &fileName, const IWordChecker *checker);
