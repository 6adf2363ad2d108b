#pragma once
// TKVActiveDocument: the one object through which the program reaches the document the document
// window shows and the editor pane that shows it (its selection, caret, scroll state and colouring
// connection). Every operation acts on the active pane; when nothing is attached, the operations that
// need a document do nothing. Failures of the pane, the selection object or the buffer are swallowed:
// the operation then does nothing or answers 0.
//
// The facade never owns the document, the pane or the selection object.

#include <QString>

#include <functional>

class IExpertEditHook;
class IGenericTextEditor;
class ITextEditorSelection;
class ITextFormatter;
class ISyntaxColorAgent;
class ISyntaxColourConnection;
class TKVDocument;

class TKVActiveDocument {
public:
    TKVActiveDocument() = default;
    ~TKVActiveDocument();
    TKVActiveDocument(const TKVActiveDocument &) = delete;
    TKVActiveDocument &operator=(const TKVActiveDocument &) = delete;

    // The colour agent of a document (none: the document is not coloured); unset, the document's
    // own.
    std::function<ISyntaxColorAgent *(TKVDocument *)> ColourAgentOf;
    // The editing hook of a document's language expert (none: the document has no expert, or its
    // hook cannot be had); unset, the document's own.
    std::function<IExpertEditHook *(TKVDocument *)> EditHookOf;

    // ----- document and pane ----------------------------------------------------------------------
    void SetEditorHost(IGenericTextEditor *editor) { m_editor = editor; }
    IGenericTextEditor *GetEditorHost() const { return m_editor; }
    void SetSelectionObject(ITextEditorSelection *selection) { m_selection = selection; }
    ITextEditorSelection *GetSelectionObject() const { return m_selection; }
    TKVDocument *GetDocument() const { return m_document; }
    void SetDocument(TKVDocument *document) { m_document = document; }
    bool HasDocument() const { return m_document != nullptr; }
    ISyntaxColourConnection *GetViewConnection() const { return m_connection; }
    ITextFormatter *GetFormatter() const { return m_formatter; }

    void Activate(TKVDocument *document, bool restore);
    void Deactivate();
    void DisconnectActiveView();
    void ClearEditorHost() { m_formatter = nullptr; }
    void SaveSelection();
    void RefreshView();

    // ----- selection ------------------------------------------------------------------------------
    qsizetype GetSelStart() const;
    qsizetype GetSelLength() const;
    void SetSelection(qsizetype start, qsizetype length);
    void SelectAll();
    void SelectLine(qsizetype line);
    void SelectCurrentLine();
    void GetSelText(QString &text) const;
    void SetSelText(const QString &text);
    void InsertText(const QString &text, bool overwriteSelection);
    void InsertContainer(const QString &startBlock, const QString &endBlock, bool selectWhole);
    void AfterDrop();

    // ----- caret moves (Select keeps the anchor) -----------------------------------------------------
    void CursorLeft(bool select);
    void CursorRight(bool select);
    void CursorUp(bool select);
    void CursorDown(bool select);
    void CursorPageUp(bool select);
    void CursorPageDown(bool select);
    void CursorWordLeft(bool select);
    void CursorWordRight(bool select);
    void CursorLineStart(bool select);
    void CursorLineEnd(bool select);
    void CursorDocStart(bool select);
    void CursorDocEnd(bool select);

    // ----- scrolling (out values 0 first, and 0 on failure) ------------------------------------------
    void GetScrollPosition(int &x, int &y) const;
    void SetScrollPosition(int x, int y);
    void GetCharCellSize(int &width, int &height) const;
    void GetDocumentExtent(int &width, int &height) const;
    void GetPageExtent(int &width, int &height) const;

private:
    // What the document would do with the pane: give it the buffer (and restore the selection), and
    // connect or disconnect its colouring.
    void attachToEditor(bool restore);
    void connectView();
    void disconnectView();
    void selectionCall(const std::function<void(ITextEditorSelection &)> &call) const;

    IGenericTextEditor *m_editor = nullptr;
    ITextEditorSelection *m_selection = nullptr;
    ITextFormatter *m_formatter = nullptr;
    ISyntaxColourConnection *m_connection = nullptr;
    ISyntaxColorAgent *m_connectionAgent = nullptr;     // the agent that answered the connection
    IGenericTextEditor *m_connectionEditor = nullptr;   // the pane painting from it
    TKVDocument *m_document = nullptr;
};
