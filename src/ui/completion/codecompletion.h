#pragma once
// The code-completion pop-up: a small borderless window that shows the candidates the document's
// completion engine found, above a read-only description. It never takes the focus: the editor
// keeps it, and the window that owns the editor forwards keys to HandleEditorKey while the pop-up
// shows. Choosing a candidate replaces the word typed so far.

#include <memory>
#include <QWidget>

#include "components/languageexpert.h"
#include "syntax/codecomplete.h"

class QFrame;
class QKeyEvent;
class QListWidget;
class QPlainTextEdit;
class TKVDocument;

// What the pop-up asks of the window that owns the editor.
class ICodeCompletionHost {
public:
    virtual ~ICodeCompletionHost() = default;
    virtual TKVDocument *CompletionDocument() = 0;
    // Replaces [start, start + length) of the active document.
    virtual void ReplaceTextRange(qsizetype start, qsizetype length, const QString &text) = 0;
    // Inserts at the end of the active pane's selection.
    virtual void InsertAtSelectionEnd(const QString &text) = 0;
    // Asks the document's engine for candidates at the caret again.
    virtual void StartCodeCompletion() = 0;
    virtual void ReturnFocusToEditor() = 0;
    // Stops the automatic start (the rest timer).
    virtual void StopCompletionTimer() = 0;
    // The "more" entries: the colour picker and the file chooser; empty when cancelled. The colour
    // comes as "#" and six hexadecimal digits; by default from the program's colour picker.
    virtual QString ChooseColour();
    virtual QString ChooseLink() { return QString(); }
};

// The candidate-list control: the candidate list the engine fills, shown in a list widget that
// follows every change of the list's filter and selection.
class TCandidateCtrl : public ICandidateCtrl {
public:
    explicit TCandidateCtrl(QListWidget *view) : m_view(view) {}
    TCandidateList &List() { return m_list; }

    void Clear() override;
    void AddCandidate(const QString &text, const QString &description, TCandidateKind kind) override;
    void SetEndChars(const QString &chars) override { m_list.SetEndChars(chars); }
    void AddUrl(const QString &text) override;
    void AddColour(const QString &colour) override;
    void AfterAdd() override { m_list.AfterAdd(); }
    void MoveSelection(int code) override;
    QString GetSelectedDescription() const override { return m_list.GetSelectedDescription(); }
    void BeforeInsert() override { m_list.BeforeInsert(); }
    void Filter(const QString &typed) override;
    void Step() override { m_list.Step(); }
    bool GetFlag() const override { return m_list.GetFlag(); }
    QString GetSelectedText() const override { return m_list.GetSelectedText(); }
    void CtrlSpace() override;
    QString GetEndChars() const override { return m_list.GetEndChars(); }

    // The kind of the selected candidate (Element when none is selected).
    TCandidateKind SelectedKind() const;
    // Shows the list's visible candidates and selection.
    void Sync();
    // A click in the view selects that candidate in the list.
    void SelectRow(int row);

private:
    TCandidateList m_list;
    QListWidget *m_view;
};

class TfrmCodeCompletion : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCodeCompletion(ICodeCompletionHost *host, QWidget *parent = nullptr);

    ICandidateCtrl *GetCandidateInterface() { return m_candidates.get(); }
    TCandidateCtrl *Candidates() { return m_candidates.get(); }
    // Reads the word range from the document's engine.
    void PrepareWord();
    // A key the editor received while the pop-up shows; handled: the editor must not act on it.
    void HandleEditorKey(QKeyEvent *event, bool &handled);
    void InsertChosenText();
    void InsertSpace();
    void InsertChar(QChar c);
    void ReturnFocusToEditor();
    void ResetWord();
    // Places the top-left corner at the caret's left edge one line below the caret line (caret in
    // global coordinates), then keeps the pop-up fully on that point's screen: shifted left at the
    // right edge, above the caret line at the bottom.
    void PlaceAt(const QPoint &caretTopLeft, int lineHeight);
    // Closes: hidden and the word reset.
    void CloseUp();
    // The "more" entries: the host's colour picker or file chooser adds its choice to the list;
    // keys are not forwarded while it runs.
    void CandidateCtrlMoreColors();
    void CandidateCtrlMoreUrls();

    QString TypedText;
    qsizetype WordStart = 0;
    qsizetype WordEnd = 0;
    int LineHeight = 0;
    bool AcceptsKeys = true;

    QFrame *Panel1;
    QListWidget *CandidateCtrl;
    QPlainTextEdit *memDescription;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CandidateCtrlSelChange();
    void CandidateCtrlDblClk();
    void runMore(bool colours);

    ICodeCompletionHost *m_host;
    std::unique_ptr<TCandidateCtrl> m_candidates;
};
