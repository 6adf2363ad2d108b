#pragma once
// The document window's proofing and typing aids, wired to the editor pane: the code-completion
// pop-up (Ctrl+Space, "<" and the rest timer, by the options), the Spelling and Thesaurus commands,
// the word checker the editor's context menu asks, and the editor's mouse press and drops (a
// dropped image file becomes an IMG tag with its real size, another file a link; a macro dragged
// from the Macro Editor runs at the drop point, a node of the HTML Tags tree becomes its tag).

#include <QObject>
#include <QPointer>

#include <QHash>

#include <functional>
#include <memory>

#include "ui/completion/codecompletion.h"

class QMenu;
class QMimeData;
class QTimer;
class TGenericTextEditor;
class TMDI;
class TSpellEngine;
namespace kv::ui {
class ICommandRoutes;
}
class TThesaurusEngine;
class TProofingEngines;
class IWordChecker;
class TfrmCodeCompletion;
class TfrmAccessibility;

class TProofing : public QObject, public ICodeCompletionHost {
    Q_OBJECT
public:
    // Hooks the first pane's keys, mouse presses and drops.
    TProofing(TMDI *mdi, TGenericTextEditor *editor, QWidget *mainWindow);
    ~TProofing() override;
    // Hooks a further editor pane; the commands work on whichever pane is active.
    void AddPane(TGenericTextEditor *pane);
    // Routes the Spelling, Accessibility and Thesaurus commands.
    void RouteCommands(kv::ui::ICommandRoutes &routes);

    // Completion (the document window's operations).
    void StartCodeCompletion() override;
    void ShowCodeCompletion();
    bool IsCodeCompletionActive() const;
    void HideCodeCompletion();
    bool IsPointInCodeCompletion(const QPoint &globalPoint) const;
    TfrmCodeCompletion *CodeCompletion() const { return m_popup; }
    // The active pane's selection changed: in mode 1 the rest timer starts again.
    void SelectionChanged();

    // Spelling and thesaurus (the engines are opened in the background once the window's start-up
    // is done, or on first use; the Thesaurus dialog shows without waiting for them).
    void CheckSpelling();
    void ShowThesaurus();
    TProofingEngines *Engines();
    TSpellEngine *SpellEngine();
    TThesaurusEngine *Thesaurus();
    // For the editor's context menu.
    IWordChecker *WordChecker();

    // The accessibility checker of the active HTML document (nothing for another kind).
    void ShowAccessibilityCheck();
    TfrmAccessibility *Accessibility() const { return m_accessibility; }

    // Macros: the context menu's "Macros" sub-menu rebuilt from the macro file, and one macro put
    // around the selection (line breaks in the document's own line-end style; the caret goes to the
    // end of the new text).
    void BuildMacroMenu(QMenu *mnuMacros);
    void RunMacro(const QString &name);

    // The tag a dropped file becomes: an IMG tag with its width and height for a web image, else a
    // link; paths relative to the document's folder.
    QString TagForDroppedFile(const QString &fileName) const;

    // A panel's drag format and the markup a drop of it puts over the selection of the pane dropped
    // on (its payload, the selected text; once nothing was selected the word under the drop point
    // is): inserted as one undo step, nothing when the markup is empty. Macros and Local Files
    // paths are the window's own formats.
    using TPanelDrop = std::function<QString(const QByteArray &payload, const QString &selection)>;
    void SetPanelDrop(const QString &format, TPanelDrop drop);

    // ICodeCompletionHost
    TKVDocument *CompletionDocument() override;
    void ReplaceTextRange(qsizetype start, qsizetype length, const QString &text) override;
    void InsertAtSelectionEnd(const QString &text) override;
    void ReturnFocusToEditor() override;
    void StopCompletionTimer() override;

Q_SIGNALS:
    // A double click on a finding of the accessibility checker selected the tag at the finding (its
    // start and length): its editing dialog opens, so that the missing attributes can be added.
    void AccessibilityTagSelected(qsizetype start, qsizetype length);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TGenericTextEditor *editor() const;
    void editorDragDrop(const QMimeData *data, int x, int y, bool &handled);
    void editorDragOver(const QMimeData *data, bool &accept) const;
    bool isPanelDrag(const QMimeData *data) const;
    // Once nothing is selected: the word under the point (a caret at the point off a word).
    void selectDropTarget(int x, int y);
    // The markup of a drop of our own panels, or the macro it runs.
    void panelDropMarkup(const QMimeData *data, QString &markup, bool &isMacro, QString &macro);

    TMDI *m_mdi;
    QList<QPointer<TGenericTextEditor>> m_panes;
    QWidget *m_mainWindow;
    TfrmCodeCompletion *m_popup;
    TfrmAccessibility *m_accessibility;
    TKVDocument *m_lastDocument = nullptr;
    QTimer *m_timCodeCompletion;
    TProofingEngines *m_engines = nullptr;
    std::unique_ptr<IWordChecker> m_checker;
    QHash<QString, TPanelDrop> m_panelDrops;
};
