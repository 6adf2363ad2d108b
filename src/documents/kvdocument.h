#pragma once
// TKVDocument: one open document. It owns its text buffer, its undo manager and its two notification
// sinks, and remembers the view of the document (selection, scroll position, folding, bookmarks)
// while another document is shown. Every text access of the program goes through it; it keeps no
// copy of the text.
//
// Offsets and lengths count characters from 0. Unless an operation says otherwise, a failure of the
// buffer is swallowed and the operation answers its stated default.

#include "components/languageexpert.h"
#include "components/textbuffer.h"
#include "components/undomanager.h"
#include "documents/korvexsinks.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class TKVDocument {
public:
    // Builds a ready, empty document: buffer, sinks, line index, word searcher and undo manager. A
    // failure throws: there is no half-built document.
    TKVDocument();
    virtual ~TKVDocument();
    TKVDocument(const TKVDocument &) = delete;
    TKVDocument &operator=(const TKVDocument &) = delete;

    // Fields the document window and the document manager read and write.
    TNotify4Event OnTextChange;
    qint32 SavedSelStart = 0;
    qint32 SavedSelLength = 0;
    bool Modified = false;
    QString FileName;
    bool IsRemote = false;
    bool Untitled = false;
    QString RemoteName;
    bool ShownBefore = false;
    QByteArray ViewState;
    QByteArray BookmarkState;
    qint32 SavedScrollX = 0;
    qint32 SavedScrollY = 0;

    // The document the active-document facade holds; BufferChanged calls OnTextChange only for it.
    static void SetActiveDocumentQuery(std::function<TKVDocument *()> query);

    // Files. Both answer false after telling the user (an error box) what went wrong.
    bool LoadFromFile(const QString &fileName);
    bool SaveToFile(const QString &fileName);
    // A save no one watches (auto-save): written only over the very file last read or written at the
    // name, unchanged since (its bytes compared where its times can not tell), that the user may
    // write; never asking a question or showing a box. What stood in the way, else Done: Changed
    // (another program wrote the file, another file or nothing stands at the name, or the document
    // never read or wrote it), ReadOnly (the file, or its file system, is read-only for the user),
    // Failed (the write failed, or the text holds characters the file's encoding cannot write);
    // why (when given) says it in a few words. Check looks without writing.
    enum class TUnattendedSave { Done, Changed, ReadOnly, Failed };
    TUnattendedSave CheckUnattendedSave(const QString &fileName, QString *why = nullptr) const;
    TUnattendedSave SaveUnattended(const QString &fileName, QString *why = nullptr);
    // The file the other document read (this one's file, read again) is the one this one saves over.
    void TakeFileIdentity(const TKVDocument &from);
    // The program has written the document's file again by other means (a WebSite-wide replace that
    // changed this document too), over what it read there (read: the file and what it held then):
    // when that is what this document read or last wrote, the next save writes over the new file
    // without asking; else (the page was written by someone else in between) it still asks.
    void FileRewritten(const TFileKey &read) { m_buffer->AdoptRewrittenFile(FileName, read); }

    // Text.
    qsizetype GetLength() const;
    // Throws when the read fails; a range past the end gives the characters that exist.
    QString GetTextRange(qsizetype start, qsizetype count) const;
    QString GetText() const;
    void ReplaceRange(qsizetype start, qsizetype count, const QString &text);
    // One undo step for the whole text.
    void SetText(const QString &text);
    void InsertAt(qsizetype offset, const QString &text);
    void AppendText(const QString &text);
    ITextBuffer *GetTextBuffer() const { return m_buffer.get(); }
    ITextBufferDocument *GetTextBufferDocument() const { return m_buffer.get(); }

    // Lines and words.
    qsizetype GetLineCount() const;
    qsizetype GetLineFromOffset(qsizetype offset) const;
    qsizetype GetLineStart(qsizetype line) const;
    qsizetype GetLineLength(qsizetype line) const;
    // These three raise the word searcher's errors.
    bool FindWord(qsizetype offset, qsizetype &start, qsizetype &length) const;
    bool FindWordStart(qsizetype offset, qsizetype &start) const;
    bool FindWordEnd(qsizetype offset, qsizetype &end) const;
    qint32 GetLineEndType() const;
    void SetLineEndType(qint32 type);

    // Undo. Units are counted newest first: index 0 is the step the next Undo (Redo) takes.
    void Undo();
    void Redo();
    int UndoCount() const;
    int RedoCount() const;
    QString GetUndoDescription(int index) const;
    QString GetRedoDescription(int index) const;
    // Undoes (redoes) the unit at the index and every newer one.
    void UndoSteps(int index);
    void RedoSteps(int index);
    // Every edit until the matching EndUndoGroup undoes as one step listed under the description.
    void BeginUndoGroup(const QString &description);
    void EndUndoGroup();
    IGenericUndoManager *GetUndoManager() const { return m_undo.get(); }

    // Language hooks; the plain document has no language expert.
    virtual int TokenAt(qsizetype offset, qsizetype &start, qsizetype &length);
    virtual int StyleCount() const { return -1; }
    // The colour manager's style; false (style untouched) when there is none.
    virtual bool GetStyle(int index, TSyntaxStyle &style) const;
    virtual void LoadSyntaxColours() {}
    virtual bool HasExpert() const { return m_expert != nullptr; }
    ILanguageExpert *GetExpert() const { return m_expert.get(); }
    // Brings the tokens up to date; throws without a language expert.
    virtual void RefreshExpert(bool flag);
    void Refresh();
    void EnableSyntaxCheck(bool enable);

    // Colouring of editor views. ConnectView connects the view when the connection is empty and the
    // document has a colour agent; DisconnectView disconnects a held connection and empties it.
    // Failures are swallowed.
    void ConnectView(ITextFormatter *view, ISyntaxColourConnection *&connection);
    void DisconnectView(ISyntaxColourConnection *&connection);
    // The colour agent that colours this document's views, or none.
    ISyntaxColorAgent *GetColourAgent() const { return m_colourAgent; }
    // The expert's editing hook for the editor pane, or none.
    IExpertEditHook *GetExpertHook() const;
    // The marker engine is the colour manager; these do nothing without one.
    IColourManager *GetMarkerEngine() const { return m_colourManager; }
    void GetMarkerStyle(int index, TMarkerStyle &style) const;
    void SetMarkerStyle(int index, const TMarkerStyle &style);
    void ApplyMarkerStyles();
    // The property rows of the active pane's selection (empty without a property agent or when this
    // is not the shown document).
    void GetSelectionProperties(QList<TPropertyRow> &rows);
    // The selection of the active pane (start, length), set by the active-document facade.
    static void SetActiveSelectionQuery(std::function<bool(qsizetype &, qsizetype &)> query);

    // Code completion; all do nothing for a document without a completion engine.
    void SetCandidateList(ICandidateCtrl *list) { m_candidateList = list; }
    bool HasCodeCompletion() const { return m_completion != nullptr; }
    // Raises the engine's failures.
    void StartCodeCompletion(qsizetype start, qsizetype end);
    void CancelCodeCompletion();
    qint32 UpdateCodeCompletion();
    void GetCompletionRange(qsizetype &start, qsizetype &end) const;

    // Upper- or lower-cases every markup token (kinds 5, 6, 7, 8, 11, 16, 17) in one undo step and
    // answers how many it met. Needs a language expert (throws without one).
    int ChangeTagCase(bool upper);

    // Handlers stored in the sinks.
    void SetOnNotify15(TNotify3Event handler) { m_sink.OnNotify15 = std::move(handler); }
    void SetOnNotify16(TNotify2Event handler) { m_sink.OnNotify16 = std::move(handler); }
    void SetOnNotify18(TNotifyEvent handler) { m_sink.OnNotify18 = std::move(handler); }
    void SetOnNotify19(TNotify3Event handler) { m_sink.OnNotify19 = std::move(handler); }
    void SetOnCompletionNotify1(TNotifyEvent handler) { m_completionSink.OnCompletionNotify1 = std::move(handler); }
    void SetOnCompletionNotify2(TNotifyEvent handler) { m_completionSink.OnCompletionNotify2 = std::move(handler); }
    void SetOnCompletionNotify3(TNotifyEvent handler) { m_completionSink.OnCompletionNotify3 = std::move(handler); }
    void SetOnTextChange(TNotify4Event handler) { OnTextChange = std::move(handler); }
    ICodeCompleteSink *GetCompletionSink() { return &m_completionSink; }

    // The handler of the buffer's change notification: marks the document modified and, for the
    // active document, passes the change on to OnTextChange.
    void BufferChanged(qint32 start, qint32 removed, qint32 inserted, qint32 revision);

protected:
    // Held by the language documents (the plain document has none of them).
    std::unique_ptr<ILanguageExpert> m_expert;
    ISyntaxColorAgent *m_colourAgent = nullptr;
    IColourManager *m_colourManager = nullptr;
    IPropertyGroupObjectAgent *m_propertyAgent = nullptr;
    ICodeCompleteAgent *m_completionAgent = nullptr;
    ICodeComplete *m_completion = nullptr;
    ICandidateCtrl *m_candidateList = nullptr;
    TTextBuffer *Buffer() const { return m_buffer.get(); }
    // Detaches and releases the expert (the language documents' destruction).
    void ReleaseExpert();

private:
    std::unique_ptr<TTextBuffer> m_buffer;
    std::unique_ptr<TGenericUndoManager> m_undo;
    TKorvexTextBufferSink m_sink;
    TKorvexCodeCompletionSink m_completionSink;
    qint32 m_sinkCookie = 0;
    int m_openGroups = 0;
};
