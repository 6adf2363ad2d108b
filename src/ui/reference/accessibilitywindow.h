#pragma once
// The "Accessibility" window: lists the tags of the active HTML page that lack accessibility
// attributes (one line per finding of the accessibility checker), goes to a tag on a click and
// asks for its tag dialog on a double click. It stays on top and is hidden, not closed, by OK.

#include <QDialog>
#include <QList>

#include <memory>

class QListWidget;
class QPushButton;
class IElementSyntaxManager;
class IScriptSyntaxManager;
class ITextBuffer;
class TKVDocument;

struct TAccessibilityError {
    qsizetype Line = 0;   // 0-based line of the document
    qsizetype Column = 0; // offset within the line
    QString Text;         // shown in the list
};

class TfrmAccessibility : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAccessibility(QWidget *parent = nullptr);
    ~TfrmAccessibility() override;

    void SetSyntaxManager(IElementSyntaxManager *manager) { m_elements = manager; }
    void SetScriptSyntaxManager(IScriptSyntaxManager *manager) { m_scripts = manager; }
    void SetTextBuffer(ITextBuffer *buffer) { m_buffer = buffer; }

    void RunCheck();
    // Turns the report's lines into findings: "(line,column)" and the text after "HTML Element ".
    static QList<TAccessibilityError> ParseFindings(const QStringList &lines);
    void ClearFindings();
    void GoToFinding(int index);
    const QList<TAccessibilityError> &Findings() const { return m_findings; }

    QListWidget *lstAccessibility;
    QPushButton *btnHelp;
    QPushButton *btnRefresh;
    QPushButton *butOK;

Q_SIGNALS:
    // Put the caret at the finding's line and column of the document (after a click).
    void GoTo(qsizetype line, qsizetype column);
    // Select the element at the caret and open its tag dialog (after a double click).
    void EditElementAtCaret();
    void HelpRequested(const QString &topic);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    IElementSyntaxManager *m_elements = nullptr;
    IScriptSyntaxManager *m_scripts = nullptr;
    ITextBuffer *m_buffer = nullptr;
    std::unique_ptr<TKVDocument> m_report;
    QList<TAccessibilityError> m_findings;
};
