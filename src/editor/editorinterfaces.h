#pragma once
// The editor control as the documents, the document window and the active-document facade see it:
// the pane (IGenericTextEditor) and its selection object (ITextEditorSelection).
//
// Offsets and lengths count UTF-16 characters from 0. Pixel positions are in the pane's client
// coordinates unless a name says "document" (the whole text laid out from its top-left corner).

#include <QtGlobal>

class TTextBuffer;
class IExpertEditHook;
class ISyntaxColourConnection;
class TEditorViewState;
class TEditorBookmarks;
class TEditorPrintSupport;

// The selection of one pane: an anchor and a caret. "extend" keeps the anchor and moves only the
// caret, so the selection grows or shrinks; without it the selection collapses at the new caret.
class ITextEditorSelection {
public:
    virtual ~ITextEditorSelection() = default;
    virtual void MoveDocStart(bool extend) = 0;
    virtual void SelectAll() = 0;
    virtual void MoveCharLeft(int count, bool extend) = 0;
    virtual void MoveCharRight(int count, bool extend) = 0;
    virtual void MoveLineUp(int count, bool extend) = 0;
    virtual void MoveLineDown(int count, bool extend) = 0;
    virtual void MovePageUp(int count, bool extend) = 0;
    virtual void MovePageDown(int count, bool extend) = 0;
    virtual void MoveWordLeft(int count, bool extend) = 0;
    virtual void MoveWordRight(int count, bool extend) = 0;
    virtual void MoveLineEnd(bool extend) = 0;
    virtual void MoveLineStart(bool extend) = 0;
    virtual void MoveDocEnd(bool extend) = 0;
    // The lower end of the selection (the caret when nothing is selected).
    virtual qsizetype GetStart() const = 0;
    virtual void Copy() = 0;
    virtual void Cut() = 0;
    virtual void Paste() = 0;
    // Anchor at start, caret at end (end may lie before start); both are clipped to the text.
    virtual void SetRange(qsizetype start, qsizetype end) = 0;
    // Called by the document window after something was dropped into the pane: the caret is
    // brought into view and the pane takes the focus.
    virtual void AfterDrop() = 0;
    virtual qsizetype GetLength() const = 0;
};

// What HitTest answers. Area codes:
//   0 outside the pane's text and gutter (scroll bars, nowhere)
//   1 the gutter (line numbers, image gutter, bookmark marks)
//   2 the text area right of the end of a line (offset: the line's end)
//   3 the text area below the last line (offset: the end of the text)
//   4 the marker of a collapsed block (the gutter's fold mark or the "..." box); Start/End: the fold
//   9 on text (offset: the character there)
// Kinds 5 and 6 (markers of a foldable, not yet collapsed block) are never reported: the pane folds
// only the ranges it is asked to fold.
struct TEditorHitTest {
    qsizetype Offset = 0;
    int Area = 0;
    qsizetype Line = 0;
    qsizetype Start = 0;
    qsizetype End = 0;
};

// One editor pane.
class IGenericTextEditor {
public:
    virtual ~IGenericTextEditor() = default;
    // The pane shows and edits that buffer (not owned); none empties the pane.
    virtual TTextBuffer *GetDocument() const = 0;
    virtual void SetDocument(TTextBuffer *buffer) = 0;
    virtual void SetOverType(bool on) = 0;
    virtual bool GetOverType() const = 0;
    virtual void SetRightMarginVisible(bool on) = 0;
    virtual bool GetWordWrap() const = 0;
    virtual void GetDocumentExtent(int &width, int &height) const = 0;
    virtual void GetPageExtent(int &width, int &height) const = 0;
    virtual void GetScrollPosition(int &x, int &y) const = 0;
    virtual void SetScrollPosition(int x, int y) = 0;
    virtual ITextEditorSelection *GetSelection() = 0;
    virtual void SetTabSize(int size) = 0;
    virtual void SetRightMargin(int column) = 0;
    virtual void SetShowLineNumber(bool on) = 0;
    virtual void GetCharCellSize(int &width, int &height) const = 0;
    virtual void MovePointerToCaret() = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual void SetExpertHook(IExpertEditHook *hook) = 0;
    virtual int GetGutterWidth() const = 0;
    virtual void SetGutterPattern(bool on) = 0;
    virtual TEditorViewState *GetViewState() = 0;
    virtual TEditorBookmarks *GetBookmarks() = 0;
    virtual TEditorHitTest HitTest(int x, int y) const = 0;
    virtual void SetDimWhitespace(bool on) = 0;
    virtual void OffsetToDocPoint(qsizetype offset, int &x, int &y) const = 0;
    virtual void DocPointToClient(int x, int y, int &clientX, int &clientY) const = 0;
    virtual void SetTabAsSpaces(bool on) = 0;
    virtual TEditorPrintSupport *GetPrintSupport() = 0;
    virtual bool GetShowToolTips() const = 0;
    virtual void SetShowToolTips(bool on) = 0;
    // The colouring connection the pane paints from (what the colour agent answered when this
    // pane's formatter was connected); none paints plain text. Not owned.
    virtual void SetColourConnection(ISyntaxColourConnection *connection) = 0;
};
