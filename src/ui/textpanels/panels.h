#pragma once
// The four text-insertion panels, each the contents of its resource panel: the Macro Editor, the
// HTML Tags tree, the MultiLine Clipboard and the Extended Characters list.

#include <QWidget>

class QCheckBox;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QStandardItem;
class QTableWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::textpanels {

class TTextPanels;

// The modifier boxes, the key edit and Clear / Ok below a tree.
class TShortcutEditor : public QWidget {
    Q_OBJECT
public:
    explicit TShortcutEditor(QWidget *parent);
    QCheckBox *chkAlt;
    QCheckBox *chkCtrl;
    QCheckBox *chkShift;
    QLabel *lblKey;
    QLineEdit *editKey;
    QToolButton *btnClear;
    QToolButton *btnOk;
    // Loads a shortcut text ("Ctrl+Alt+B"; empty clears the editor).
    void Load(const QString &shortcutText);

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// A flat button of a panel's button strip.
QToolButton *MakeStripButton(QWidget *strip, const QString &name, const QString &hint, const QString &icon, int left);

class TMacroPanel : public QWidget {
    Q_OBJECT
public:
    TMacroPanel(TTextPanels *hub, QWidget *parent);
    QToolButton *btnMacroAddFolder;
    QToolButton *btnMacroAdd;
    QToolButton *btnMacroDelete;
    QToolButton *btnMacroEdit;
    QTreeView *treeMacro;
    TShortcutEditor *pnlShortcut;
    QMenu *popMacroEditor;

    QStandardItem *SelectedNode() const;
    void SelectNode(QStandardItem *node);

    void btnMacroAddFolderClick();
    void btnMacroAddClick();
    void btnMacroDeleteClick();
    void btnMacroEditClick();
    void btnMacroEditFolderClick();
    void popEditMacroClick();
    void popDeleteMacroClick();
    void btnMacroRemoveFolderClick();
    void treeMacroDblClick();
    void treeMacroChange();
    void popMacrosPopup();
    // A key on the selected node: true when it was taken.
    bool treeMacroKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void btnMacroschangeClick();
    void btnMacroClearClick();
    void LoadShortcutEditor();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TTextPanels *m_hub;
};

class THTMLTagsPanel : public QWidget {
    Q_OBJECT
public:
    THTMLTagsPanel(TTextPanels *hub, QWidget *parent);
    QToolButton *btnHideTag;
    QToolButton *btnShowAllTags;
    QToolButton *btnProperties;
    QTreeWidget *treeTags;
    TShortcutEditor *pnlShortcut;
    QMenu *popTags;

    bool HasFocus() const;
    void FillHTMLTagsTree();
    void treeTagsExpanding(QTreeWidgetItem *item);
    void treeTagsDblClick();
    bool treeTagsKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void popHideTagClick();
    void popShowAllTagsClick();
    void popTagPropertiesClick();
    void btnOkClick();
    void btnClearClick();
    void LoadShortcutEditor();
    // The top-level node of an element ("B"); null when it is not listed.
    QTreeWidgetItem *FindElementNode(const QString &name) const;
    // The tag text for the selected node around the text (an attribute or value node's own text);
    // an expanded element node names its own attributes unless `expandedAttributes` is false.
    QString BuildTagFromTagTree(const QString &trailing, bool expandedAttributes = true) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateButtons();
    TTextPanels *m_hub;
};

class TClipboardPanel : public QWidget {
    Q_OBJECT
public:
    TClipboardPanel(TTextPanels *hub, QWidget *parent);
    QToolButton *btnCopy;
    QToolButton *btnPaste;
    QToolButton *btnDelete;
    QToolButton *btnCreateMacro;
    QLineEdit *editClipLines;
    QTableWidget *strClipboard;
    QMenu *popClipboard;

    int SelectedRow() const;
    void SelectRow(int row);
    void ShowClips();
    void popClipCopyClick();
    void popClipPasteClick();
    void popClipDeleteEntryClick();
    void popDeleteAllItemsClick();
    void popCreateAMacroClick();
    void popCreateAllMacroClick();
    void popClipboardPopup();
    void strClipboardDblClick();
    void editClipLinesKeyUp();
    // Text dropped at a point of the grid (grid coordinates).
    void DropOnClipboardGrid(QPoint at, const QString &text);
    // What a clip dragged out of the grid carries: its text (null for an empty slot).
    QMimeData *DragData(int row) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateButtons();
    TTextPanels *m_hub;
    QPoint m_press{-1, -1};
};

class TExtCharPanel : public QWidget {
    Q_OBJECT
public:
    TExtCharPanel(TTextPanels *hub, QWidget *parent);
    QToolButton *spdExtAdd;
    QToolButton *spdExtEdit;
    QToolButton *spdExtDelete;
    QToolButton *spdExtInsert;
    QToolButton *spdExtConvert;
    QTreeWidget *lvExtChar;
    QMenu *popExtended;

    // The code put into the document for an entry: as stored when it holds ">", else with ";".
    static QString CodeToInsert(const QString &htmlCode);
    void FillExtCharList();
    // What a drag of the selected entry carries: its code (null without a selected entry).
    QMimeData *DragData() const;
    void lvExtCharDblClick();
    void spdExtAddClick();
    void spdExtEditClick();
    void spdExtDeleteClick();
    void popExtendedPopup();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TTextPanels *m_hub;
    bool m_noDrag = false;
    QPoint m_press{-1, -1};
};

} // namespace kv::textpanels
