#pragma once
// The editing commands of the main window over the active document and its active editor pane:
// Find, Replace and Find Again; the clipboard and undo commands; the tag commands of the Format
// menu; the conversions; the editor's context menu (popViewMain) with its item handlers; and the
// undo list. Commands act on the pane the document window names as active, so that every pane of
// a split view works.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace kv::ui {
class ICommandRoutes;
}
class IWordChecker;
class QMenu;
class QWidget;
class TEditorContextMenu;
class TFindReplace;
class TFindReplaceDialogs;
class TGenericTextEditor;
class TKVDocument;
class TMDI;

class TEditingCommands : public QObject {
    Q_OBJECT
public:
    using EditorQuery = std::function<TGenericTextEditor *()>;

    // window: the main window the dialogs belong to; routes: where the commands are routed; editor:
    // the active pane.
    TEditingCommands(QWidget *window, kv::ui::ICommandRoutes &routes, TMDI *mdi, EditorQuery editor);
    ~TEditingCommands() override;

    // Gives an editor pane the context menu (the first pane is given at construction).
    void AddPane(TGenericTextEditor *pane);
    // The spelling engine behind the context menu's suggestions (none: no suggestions).
    static void SetWordChecker(const IWordChecker *checker);
    // Shows the context menu for a right click at the pane's client point.
    void ShowEditorContextMenu(TGenericTextEditor *pane, int x, int y);
    // Drops down the undo (mode 1) or redo list under the point.
    void ShowUndoList(int mode, const QPoint &globalPos);

    // Fills the context menu's Macros sub-menu (and enables it when there are macros).
    void SetMacroMenuBuilder(std::function<void(QMenu *)> build) { m_macroMenu = std::move(build); }
    // Saves the active document (the link conversions ask for it first).
    void SetSaveHandler(std::function<bool()> save) { m_save = std::move(save); }
    // Opens a local file as a document the way the file commands do (the context menu's "Open File").
    void SetFileOpener(std::function<bool(const QString &)> open) { m_openFile = std::move(open); }
    // Opens the image lab on the selected image tag: "Preview Image" selects the tag under the
    // pointer and runs it (until one is given the item waits for its window).
    void SetImagePreviewer(std::function<void()> preview);

    // The fragment the maker-link button inserts: a comment line, then the maker's button as a link.
    static QString MakerLinkText();
    // Gives the context menu's "Select this Element" and "Collapse this Element" items their work
    // (the element tree answers which element holds the caret); until then they wait.
    void SetElementItems(std::function<void()> select, std::function<void()> collapse);
    // Selects the tag in the range of the active document and opens the tag dialog of its kind on
    // it (the font and paragraph kinds run their format commands); answers what it ran, or an empty
    // text when the tag has no dialog. tokenKind: the token the tag was found at (-1 for none).
    QString EditTag(qsizetype start, qsizetype length, const QString &kind, int tokenKind);
    // Upper- or lower-cases every tag of the active document, keeping the selection.
    void ConvertTagCase(bool upper);

    TFindReplace *FindReplace() const { return m_findReplace.get(); }
    TEditorContextMenu *ContextMenu() const { return m_menu; }

Q_SIGNALS:
    // A command ran: the command states follow.
    void CommandDone();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Target;
    void wire(const char *name, std::function<void()> handler);
    void wireMenu();
    void showMenuAtCaret(TGenericTextEditor *pane);
    void guarded(const std::function<void()> &handler);
    TKVDocument *document() const;
    bool saveDocument();
    // Absolute to Relative; when no file link was there to change, the status bar says so.
    void LinksToRelative();
    int askImageLocation(QString &path);

    QWidget *m_window;
    kv::ui::ICommandRoutes &m_routes;
    TMDI *m_mdi;
    EditorQuery m_editor;
    std::unique_ptr<Target> m_target;
    std::unique_ptr<TFindReplace> m_findReplace;
    TFindReplaceDialogs *m_dialogs;
    TEditorContextMenu *m_menu;
    TKVDocument *m_lastDocument = nullptr;
    std::function<bool()> m_save;
    std::function<bool(const QString &)> m_openFile;
    std::function<void(QMenu *)> m_macroMenu;
    std::function<void()> m_imagePreviewer;
};
