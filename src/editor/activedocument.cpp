/*
 * Passes editing, caret and scroll requests on to a borrowed document, pane and selection object,
 * and keeps at most one colouring connection between them. Activate sets everything up in a fixed
 * order: drop the old connection, find the formatter, attach the buffer, clear the formatting,
 * connect the colouring. Text changes go to the document, while selection and caret moves go
 * through selectionCall. Calls to these objects run inside guarded, so a failure is logged and the
 * caller carries on with its defaults.
 */
#include "editor/activedocument.h"

#include "components/languageexpert.h"
#include "documents/kvdocument.h"
#include "editor/editorinterfaces.h"

#include <QtDebug>

namespace {

// Catches only what derives from std::exception; anything else still reaches the caller. Nothing
// is rolled back, so steps done before the throw remain.
template <typename F>
void guarded(const char *what, F &&call)
{
    try {
        call();
    } catch (const std::exception &e) {
        qDebug("active document: %s failed: %s", what, e.what());
    }
}

} // namespace

// Calls the pane and the agent of an open connection, so both must still be alive at this point.
TKVActiveDocument::~TKVActiveDocument()
{
    disconnectView();
}

// Without a selection object the call is skipped, and a value the caller set beforehand, such as
// the 0 in GetSelStart, stands.
void TKVActiveDocument::selectionCall(const std::function<void(ITextEditorSelection &)> &call) const
{
    if (!m_selection)
        return;
    guarded("selection", [&] { call(*m_selection); });
}

// ----- document and pane ---------------------------------------------------------------------------

void TKVActiveDocument::Activate(TKVDocument *document, bool restore)
{
    if (!document) {
        Deactivate();
        return;
    }
    // Must come before connectView, which returns at once while a connection exists and would
    // leave the view on the old document's colouring.
    disconnectView();
    // The cast gives null for a pane that cannot format, and connectView then does nothing. A
    // formatter once found is kept, so when the pane is exchanged, ClearEditorHost or Deactivate
    // has to run before the next Activate.
    if (!m_formatter && m_editor)
        m_formatter = dynamic_cast<ITextFormatter *>(m_editor);
    m_document = document;
    attachToEditor(restore);
    if (m_formatter)
        guarded("ClearFormatting", [&] { m_formatter->ClearFormatting(); });
    connectView();
}

// The formatter is used once more before it is dropped. m_editor is kept, so a later Activate can
// find the formatter again from the same pane.
void TKVActiveDocument::Deactivate()
{
    disconnectView();
    m_document = nullptr;
    if (m_formatter)
        guarded("ClearFormatting", [&] { m_formatter->ClearFormatting(); });
    m_selection = nullptr;
    m_formatter = nullptr;
}

// Ends the colouring only: document, selection object and formatter stay, unlike in Deactivate.
void TKVActiveDocument::DisconnectActiveView() { disconnectView(); }

void TKVActiveDocument::attachToEditor(bool restore)
{
    if (!m_editor || !m_document)
        return;
    guarded("attach", [&] {
        auto *buffer = dynamic_cast<TTextBuffer *>(m_document->GetTextBuffer());
        m_editor->SetDocument(buffer);
        IExpertEditHook *hook = nullptr;
        // Guarded separately, so that a failing lookup leaves the hook null and the attach goes
        // on. Otherwise the selection object below would not be fetched.
        guarded("EditHookOf", [&] { hook = EditHookOf ? EditHookOf(m_document) : m_document->GetExpertHook(); });
        m_editor->SetExpertHook(hook);
        m_selection = m_editor->GetSelection();
        if (restore && m_selection) {
            const qsizetype start = m_document->SavedSelStart;
            m_selection->SetRange(start, start + m_document->SavedSelLength);
        }
    });
}

void TKVActiveDocument::connectView()
{
    if (m_connection || !m_formatter || !m_document)
        return;
    guarded("ConnectView", [&] {
        // A ColourAgentOf that is set has the last word: if it answers null, the document stays
        // uncoloured and its own agent is not tried.
        ISyntaxColorAgent *agent = ColourAgentOf ? ColourAgentOf(m_document) : m_document->GetColourAgent();
        if (!agent)
            return;
        m_connection = agent->ConnectView(m_formatter);
        // Remembered because SetEditorHost or SetDocument may change the current ones before the
        // connection ends, and it has to be undone on the objects it was made with.
        m_connectionAgent = agent;
        m_connectionEditor = m_editor;
        if (m_connection && m_editor)
            m_editor->SetColourConnection(m_connection);
    });
}

void TKVActiveDocument::disconnectView()
{
    if (!m_connection)
        return;
    ISyntaxColourConnection *connection = m_connection;
    // Cleared before the calls below, so that a nested call to disconnectView returns at once and
    // the connection is not ended twice.
    m_connection = nullptr;
    // The pane lets go of the connection before the agent ends it, so it is not left painting from
    // an ended one. Separate guards let the agent's step run even if the pane's fails.
    if (m_connectionEditor)
        guarded("SetColourConnection", [&] { m_connectionEditor->SetColourConnection(nullptr); });
    if (m_connectionAgent)
        guarded("DisconnectView", [&] { m_connectionAgent->DisconnectView(connection); });
    m_connectionAgent = nullptr;
    m_connectionEditor = nullptr;
}

// Stores the selection in the document itself, where attachToEditor reads it back when restore is
// set. Activate does not save, so call this before switching to another document.
void TKVActiveDocument::SaveSelection()
{
    if (!m_document)
        return;
    m_document->SavedSelLength = qint32(GetSelLength());
    m_document->SavedSelStart = qint32(GetSelStart());
}

void TKVActiveDocument::RefreshView()
{
    if (m_connection)
        guarded("RefreshView", [&] { m_connection->RefreshView(); });
}

// ----- selection -------------------------------------------------------------------------------------

qsizetype TKVActiveDocument::GetSelStart() const
{
    qsizetype start = 0;
    selectionCall([&](ITextEditorSelection &s) { start = s.GetStart(); });
    return start;
}

qsizetype TKVActiveDocument::GetSelLength() const
{
    qsizetype length = 0;
    selectionCall([&](ITextEditorSelection &s) { length = s.GetLength(); });
    return length;
}

// Callers give a length but SetRange takes an end: start 10 and length 5 become SetRange(10, 15).
void TKVActiveDocument::SetSelection(qsizetype start, qsizetype length)
{
    selectionCall([&](ITextEditorSelection &s) { s.SetRange(start, start + length); });
}

void TKVActiveDocument::SelectAll()
{
    selectionCall([&](ITextEditorSelection &s) { s.SelectAll(); });
}

void TKVActiveDocument::SelectLine(qsizetype line)
{
    if (!m_document)
        return;
    guarded("SelectLine", [&] {
        const qsizetype start = m_document->GetLineStart(line);
        SetSelection(start, m_document->GetLineLength(line));
    });
}

void TKVActiveDocument::SelectCurrentLine()
{
    if (!m_document)
        return;
    guarded("SelectCurrentLine", [&] { SelectLine(m_document->GetLineFromOffset(GetSelStart())); });
}

// With no document or on a failure, text keeps what the caller had in it, so pass an empty string.
void TKVActiveDocument::GetSelText(QString &text) const
{
    if (!m_document)
        return;
    guarded("GetSelText", [&] { text = m_document->GetTextRange(GetSelStart(), GetSelLength()); });
}

void TKVActiveDocument::SetSelText(const QString &text)
{
    if (!m_document)
        return;
    guarded("SetSelText", [&] { m_document->ReplaceRange(GetSelStart(), GetSelLength(), text); });
}

void TKVActiveDocument::InsertText(const QString &text, bool overwriteSelection)
{
    if (!m_document)
        return;
    guarded("InsertText", [&] {
        const qsizetype start = GetSelStart();
        // A length of 0 removes nothing: the text goes in front of the selected text.
        m_document->ReplaceRange(start, overwriteSelection ? GetSelLength() : 0, text);
    });
}

void TKVActiveDocument::InsertContainer(const QString &startBlock, const QString &endBlock, bool selectWhole)
{
    if (!m_document)
        return;
    // Read before the insertion, which changes the text these offsets refer to.
    const qsizetype start = GetSelStart();
    const qsizetype length = GetSelLength();
    QString selected;
    GetSelText(selected);
    InsertText(startBlock + selected + endBlock, true);
    // With "<B>" and "</B>" around "abc" at 10, the first branch selects 3 characters from 13,
    // "abc" again, and the second selects 10 from 10. An empty selection puts the caret between
    // the blocks in the first branch; with selectWhole no selection is set.
    if (!selectWhole)
        SetSelection(start + startBlock.size(), length);
    else if (length > 0)
        SetSelection(start, startBlock.size() + selected.size() + endBlock.size());
}

void TKVActiveDocument::AfterDrop()
{
    selectionCall([&](ITextEditorSelection &s) { s.AfterDrop(); });
}

// ----- caret moves -----------------------------------------------------------------------------------

void TKVActiveDocument::CursorLeft(bool select) { selectionCall([&](auto &s) { s.MoveCharLeft(1, select); }); }
// The 1 is the number of steps. The moves to the ends of a line or of the document take no count.
void TKVActiveDocument::CursorRight(bool select) { selectionCall([&](auto &s) { s.MoveCharRight(1, select); }); }
void TKVActiveDocument::CursorUp(bool select) { selectionCall([&](auto &s) { s.MoveLineUp(1, select); }); }
void TKVActiveDocument::CursorDown(bool select) { selectionCall([&](auto &s) { s.MoveLineDown(1, select); }); }
void TKVActiveDocument::CursorPageUp(bool select) { selectionCall([&](auto &s) { s.MovePageUp(1, select); }); }
void TKVActiveDocument::CursorPageDown(bool select) { selectionCall([&](auto &s) { s.MovePageDown(1, select); }); }
void TKVActiveDocument::CursorWordLeft(bool select) { selectionCall([&](auto &s) { s.MoveWordLeft(1, select); }); }
void TKVActiveDocument::CursorWordRight(bool select) { selectionCall([&](auto &s) { s.MoveWordRight(1, select); }); }
void TKVActiveDocument::CursorLineStart(bool select) { selectionCall([&](auto &s) { s.MoveLineStart(select); }); }
void TKVActiveDocument::CursorLineEnd(bool select) { selectionCall([&](auto &s) { s.MoveLineEnd(select); }); }
void TKVActiveDocument::CursorDocStart(bool select) { selectionCall([&](auto &s) { s.MoveDocStart(select); }); }
void TKVActiveDocument::CursorDocEnd(bool select) { selectionCall([&](auto &s) { s.MoveDocEnd(select); }); }

// ----- scrolling ---------------------------------------------------------------------------------------

void TKVActiveDocument::GetScrollPosition(int &x, int &y) const
{
    x = y = 0;
    // The scroll and size calls test the pane, not the document, so they still reach it after
    // Deactivate.
    if (m_editor)
        guarded("GetScrollPosition", [&] { m_editor->GetScrollPosition(x, y); });
}

void TKVActiveDocument::SetScrollPosition(int x, int y)
{
    if (m_editor)
        guarded("SetScrollPosition", [&] { m_editor->SetScrollPosition(x, y); });
}

void TKVActiveDocument::GetCharCellSize(int &width, int &height) const
{
    // A caller without a pane gets 0 for both sizes, so it must check them before dividing by
    // them.
    width = height = 0;
    if (m_editor)
        guarded("GetCharCellSize", [&] { m_editor->GetCharCellSize(width, height); });
}

void TKVActiveDocument::GetDocumentExtent(int &width, int &height) const
{
    width = height = 0;
    if (m_editor)
        guarded("GetDocumentExtent", [&] { m_editor->GetDocumentExtent(width, height); });
}

void TKVActiveDocument::GetPageExtent(int &width, int &height) const
{
    width = height = 0;
    if (m_editor)
        guarded("GetPageExtent", [&] { m_editor->GetPageExtent(width, height); });
}
