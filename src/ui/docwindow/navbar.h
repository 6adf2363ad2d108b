#pragma once
// The navigation bar: moves the caret of the active document to a bookmark, a line number, the top,
// the bottom, the HEAD and BODY tags, and to the previous or next tag or error the document's
// token scanner finds. Without a document every control does nothing.

#include <QObject>
#include <QString>

class QComboBox;
class QLineEdit;
class QMainWindow;
class TKVDocument;
class TMDI;
class TfrmDoc;

class TNavigationBar : public QObject {
    Q_OBJECT
public:
    // The token kinds the tag and error buttons look for.
    static constexpr int TagToken = 5;
    static constexpr int ErrorToken = 2;

    // Builds the bar's controls as hidden controls of the window, for the toolbar that holds their
    // keys. The bar moves the caret of the active pane and gives that pane the focus back.
    TNavigationBar(QMainWindow *window, TMDI *mdi, TfrmDoc *docWindow);

    QLineEdit *LineBox() const { return m_editLineNo; }
    QComboBox *BookmarkBox() const { return m_cmbBookMark; }

    // The caret's line as the document counts it (0-based).
    qsizetype GetCaretLine() const;
    void GoToLine();
    void spinLineNoUpClick();
    void spinLineNoDownClick();
    void btnTopofDocumentClick();
    void btnEndofDocumentClick();
    void btnHeadClick();
    void btnBodyClick();
    void btnNextTagClick() { NextToken(TagToken, true); }
    void btnPreviousTagClick() { NextToken(TagToken, false); }
    void btnNextErrorClick() { NextToken(ErrorToken, true); }
    void btnPreviousErrorClick() { NextToken(ErrorToken, false); }
    void cmbBookMarkChange();

    // The start of the next (previous) token of the kind after (before) the offset, or -1.
    static qsizetype FindNextTokenOfKind(TKVDocument &document, qsizetype offset, int kind);
    static qsizetype FindPrevTokenOfKind(TKVDocument &document, qsizetype offset, int kind);
    // Every control that needs a document follows whether one is open.
    void UpdateEnabled(bool documentOpen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TKVDocument *Document() const;
    void NextToken(int kind, bool forward);
    // Moves the caret to the offset with the line box and the bookmark combo disabled meanwhile.
    void MoveCaret(qsizetype offset);

    QMainWindow *m_window;
    TMDI *m_mdi;
    TfrmDoc *m_docWindow;
    QComboBox *m_cmbBookMark;
    QLineEdit *m_editLineNo;
    QList<QWidget *> m_documentControls;
};
