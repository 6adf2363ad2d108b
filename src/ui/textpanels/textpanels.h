#pragma once
// What the text-insertion panels share, kept by the main window for the whole run: the shortcut
// list with the hidden menu "mnuTagSC" through which element and macro shortcuts work anywhere in
// the window, the hidden elements, the macro tree of the macro file, the clipboard ring's slots,
// and putting text into the active document. The panels (Macro Editor, HTML Tags, MultiLine
// Clipboard, Extended Characters) are views over these.

#include "ui/textpanels/macrostore.h"
#include "ui/textpanels/panels.h"
#include "ui/textpanels/shortcutlist.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QMainWindow;
class QMenu;
class QStandardItem;
class TMDI;
class TToolPanel;
class IElementSyntaxManager;
class TDocPanes;
struct TElementInfo;

namespace kv::textpanels {

// What the panels need of the rest of the program.
struct TTextPanelsParts {
    TMDI *Mdi = nullptr;
    // Runs a macro of the macro file on the active document's selection (the document window's).
    std::function<void(const QString &name)> RunMacro;
    // Gives the document window the focus.
    std::function<void()> FocusDocument;
    // The user toolbars are built again from their definitions (a macro button left them).
    std::function<void()> RebuildToolbars;
    // Runs a command of the command table ("Convert Extended Characters").
    std::function<void(const QString &command)> RunCommand;
    // Builds a registered panel when it is not built yet; with `show` the panel is made seen (shown,
    // its tab in front), without it a panel built now stays hidden. Null when it can not be built.
    std::function<TToolPanel *(const QString &name, bool show)> BuildPanel;
    // Hands the document window what a drop of a panel's drag format puts over the selection of
    // the document dropped on (the drag's payload and that selection in, the markup out).
    using TDocumentDrop = std::function<QString(const QByteArray &payload, const QString &selection)>;
    std::function<void(const QString &format, TDocumentDrop drop)> SetDocumentDrop;
    // The document panes: when their HTML syntax changes (another filter, the data loaded), the
    // HTML Tags tree is filled again.
    TDocPanes *Panes = nullptr;
};

// What a key pressed on an element or macro node did.
enum class TKeyOutcome { Ignored, InUse, Assigned, Removed };

class TTextPanels : public QObject {
    Q_OBJECT
public:
    TTextPanels(QMainWindow *window, const TTextPanelsParts &parts);
    ~TTextPanels() override;

    QMainWindow *Window() const { return m_window; }
    const TTextPanelsParts &Parts() const { return m_parts; }

    // --- the shortcut list
    TShortcutList &Shortcuts() { return m_shortcuts; }
    QMenu *TagShortcutMenu() const { return m_mnuTagSC; }
    // Start-up: the list (the defaults when it is missing or damaged), its menu items, the hidden
    // elements.
    void LoadShortcuts();
    void SaveShortcutList();
    void LoadDefaultShortcuts();
    // A "mnuTagSC" item: caption the text between "<" and ">" of the entry text (all of it when it
    // has none), the code as its shortcut, running RunShortcut.
    void AddTagShortcutItem(const QString &codeText, const QString &entryText);
    // Removes the first item with exactly that caption and answers its code text (empty: none).
    QString RemoveTagShortcutItem(const QString &caption);
    // An element name or a macro entry ("}{{name}") fired by its shortcut.
    void RunShortcut(const QString &caption);
    // A key pressed on a node whose list entry is `entryName`: a code in use is refused with a
    // message naming its owner; an accepted key becomes the entry's shortcut; Delete removes it.
    // `shortcutText` receives the text the node shows after its no-break space.
    TKeyOutcome ShortcutKey(const QString &entryName, quint16 code, bool accepted, bool deleteKey, QString *shortcutText);
    // Moves a macro's entry to a new name, or removes it (empty new name).
    void RenameShortcutEntry(const QString &oldEntry, const QString &newEntry);
    void ShowShortcutList();

    // --- hidden elements
    QStringList HiddenTags() const { return m_hiddenTags; }
    void HideTag(const QString &name);
    void ShowAllTags();

    // --- macros
    TMacroTree *Macros() const { return m_macros; }
    QString MacroFile() const;
    // Saves the file; a failure is reported and leaves the old file.
    bool SaveMacroFile();
    // The Edit Macro dialog prefilled; the macro is added below `under` when confirmed (a name in
    // use or that can not be stored is refused and the dialog comes again). The new node, or null.
    QStandardItem *CreateMacro(const QString &name, const QString &before, const QString &after, QStandardItem *under = nullptr);
    // A macro made from other text (a clip, the format dialog's tags): the Macro Editor is shown
    // first, and the new macro, once confirmed, joins the node selected there and is selected.
    QStandardItem *CreateMacroInEditor(const QString &name, const QString &before, const QString &after);
    // Runs the macro of a node or name on the active document.
    void RunMacro(const QString &name);
    // A macro button of a user toolbar, and a tag button.
    void RunToolbarMacro(const QString &hint);
    void RunToolbarTag(const QString &hint);
    // Runs the macro named by a control's caption (with or without its braces) on the selection,
    // leaving the caret where it was.
    void MacroClick(const QString &caption);
    // Removes the macro's buttons from the user toolbars' definitions (the first button of each
    // toolbar captioned "{name}"); true when any went.
    static bool RemoveMacroFromToolbars(const QString &name);
    TMacroPanel *MacroPanel() const { return m_macroPanel; }
    // Builds the Macro Editor panel when it is not built yet (hidden, unless `show`: then it is made
    // seen in any case).
    TMacroPanel *EnsureMacroPanel(bool show = false);

    // --- documents
    bool DocumentOpen() const;
    QString SelectedText() const;
    // Replaces the active document's selection; the caret goes to its end with nothing selected.
    bool ReplaceSelection(const QString &text, const QString &undoName);
    // The element's tag around a text, with the end tag when the element requires one.
    static QString WrapInElement(const TElementInfo *element, const QString &caption, const QString &text,
                                 const QString &attributes = QString());
    static IElementSyntaxManager *SyntaxManager();

    // --- the clipboard ring
    static constexpr int kMaxClips = 100;
    QString Clip(int row) const { return row >= 0 && row < m_clips.size() ? m_clips[row] : QString(); }
    void SetClip(int row, const QString &text);
    int ClipRows() const;
    // Saves the slots, takes the number of rows from the option, reads the slots back.
    void ConfigureClipboardRows(bool initial);
    void SaveClipboardRing();
    void LoadClipboardRing();
    void FreeClipboardSlots();
    // At close: the ring saved (or its key deleted) when the panel was built, then freed.
    void CloseClipboardRing();
    bool ClipboardPanelBuilt() const { return m_clipboardBuilt; }
    // Alt+digit and Alt+Shift+digit in the document window.
    void PasteClipboardSlot(int digit);
    void StoreClipboardSlot(int digit);

    // Panel builders (the fill of their registrations).
    void BuildMacroPanel(TToolPanel *panel);
    void BuildTagsPanel(TToolPanel *panel);
    void BuildClipboardPanel(TToolPanel *panel);
    void BuildExtCharPanel(TToolPanel *panel);
    THTMLTagsPanel *TagsPanel() const { return m_tagsPanel; }
    // The element-syntax data or its filter changed: the HTML Tags tree, when built, is filled again.
    void SyntaxDataChanged();
    TClipboardPanel *ClipboardPanel() const { return m_clipboardPanel; }
    TExtCharPanel *ExtCharPanel() const { return m_extCharPanel; }

Q_SIGNALS:
    void ClipsChanged();
    void HiddenTagsChanged();

private:
    QMainWindow *m_window;
    TTextPanelsParts m_parts;
    TShortcutList m_shortcuts;
    QMenu *m_mnuTagSC = nullptr;
    QStringList m_hiddenTags;
    TMacroTree *m_macros = nullptr;
    QStringList m_clips;
    int m_clipRows = 20;
    bool m_clipboardBuilt = false;
    QPointer<TMacroPanel> m_macroPanel;
    QPointer<THTMLTagsPanel> m_tagsPanel;
    QPointer<TClipboardPanel> m_clipboardPanel;
    QPointer<TExtCharPanel> m_extCharPanel;
};

} // namespace kv::textpanels
