#pragma once
// The style-sheet store: the locations listed in "Css/css.loc" (the program's own Css folder, then
// the folders of the recently used WebSites), the sheets of the first location as a tree (location,
// sheet, element or "Selectors", classes, pseudo-classes and contexts), and the operations the Style
// Sheets panel runs on it.
//
// A sheet keeps what the tree does not model: comments, @-rules and rules the tree does not file
// are kept as they were read and written back around the rules, and a sheet whose rules were not
// changed is written back byte for byte.

#include "styles/cssstyle.h"

#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

#include <functional>
#include <memory>

class QTreeWidget;
class QWidget;

namespace kv::styles {

// The folder of the program's own sheets ("<user folder>/Css/") and the location list file in it.
QString CssFolder();
QString CssLocationFile();
// The sheet's backup: its path less the last character, plus "_bk" ("site.css" gives "site.cs_bk").
QString StyleSheetBackupName(const QString &path);
// Fills the list with the lines of css.loc (name, folder, name, folder...), rebuilding the file
// first when it is missing or when asked.
void LoadStyleSheetLocations(QStringList &list, bool rebuild);

// A tree node; nodes of level 3 and deeper hold a style.
class TStyleNode : public QTreeWidgetItem {
public:
    explicit TStyleNode(const QString &caption) { setText(0, caption); }
    std::unique_ptr<TStyle> Style;
    // Sheet nodes: what the tree does not model, kept in its place (before or after the rules),
    // the sheet's text as read and the rules written back from the tree as read.
    QStringList Head, Tail;
    QString Original, Snapshot;
    // Style nodes: the comments that stood before the node's rule, written before it.
    QString Leading;
};

int GetTreeNodeLevel(const QTreeWidgetItem *node);
QTreeWidgetItem *FindChildByCaption(QTreeWidgetItem *node, const QString &caption);
QString GetAncestorCaptionAtLevel(int level, const QTreeWidgetItem *node);
QString GetStyleNodeOpenTag(const QTreeWidgetItem *node);
QString GetStyleSheetNameOfNode(const QTreeWidgetItem *node);
// The node whose caption contains ".css" (any case), the node or an ancestor; none when there is none.
TStyleNode *SheetNodeOf(QTreeWidgetItem *node);
TStyle *StyleOf(QTreeWidgetItem *node);
// The rules of the node and below, in tree order, a leading "selectors" removed.
void CollectStyleRules(const QTreeWidgetItem *node, QStringList &list);
// The text written for a sheet node.
QString StyleSheetText(TStyleNode *sheet);
// The dialog mode (0 character, 1 block, 2 list) for a style.
int StyleDialogMode(const TStyle &style);
// The text pasted for a style node: <TAG style="..."> + selection + </TAG>; empty when the node
// is not a style.
QString StylePasteText(const QTreeWidgetItem *node, const QString &selection);

// What the store asks of the windows around it; each has a working default, tests replace them.
struct TStyleStoreHooks {
    // Edits a style in the format dialog (modes 0-2); true after OK, the style restored after Cancel.
    std::function<bool(TStyle &, int mode, const QString &baseFile)> EditStyle;
    // The new-style wizard: the selector, or nothing after Cancel.
    std::function<std::optional<QString>()> NewStyleSelector;
    // The new-sheet dialog: the name, or nothing after Cancel.
    std::function<std::optional<QString>(const QStringList &locationNames)> NewSheetName;
    // The import dialog: the source file, or nothing after Cancel.
    std::function<std::optional<QString>()> ImportSource;
    // Replaces the active document's selection; false when no document is open.
    std::function<bool(const QString &)> ReplaceSelection;
    // Opens the export wizard over the node.
    std::function<void(QTreeWidgetItem *)> Export;
};

class TStyleStore {
public:
    explicit TStyleStore(QTreeWidget *tree, QWidget *owner = nullptr);
    QTreeWidget *Tree() const { return m_tree; }
    TStyleStoreHooks Hooks;

    void LoadStyleSheetTree(bool rebuild);
    void ClearStyleSheetTree();
    TStyleNode *ParseStyleSheetIntoTree(const QString &text, const QString &fileName, QTreeWidgetItem *location);
    // Files the style under its selector parts; the node that holds it, or none when it was not filed.
    TStyleNode *AddStyleToTree(TStyleNode *sheet, std::unique_ptr<TStyle> style);
    QString GetStyleSheetFileOfNode(QTreeWidgetItem *node) const;
    // Writes the sheet of the node; false (after a message) when it could not be written.
    bool SaveStyleSheetOfNode(QTreeWidgetItem *node);

    void EditSelectedStyle();
    void CreateNewStyle();
    void CreateStyleSheetFile();
    void ImportStyleSheet();
    void ExportStyleSheet();
    bool DeleteStyleTreeItem(QTreeWidgetItem *node);
    void InsertStyleIntoDocument(QTreeWidgetItem *node);
    static TStyleNode *CopyStyleSubtree(QTreeWidgetItem *node, QTreeWidgetItem *newParent);

    // Drag and drop in the tree.
    static bool AcceptsDrop(const QTreeWidgetItem *dragged, const QTreeWidgetItem *target);
    static bool ExpandsOnDrag(const QTreeWidgetItem *dragged, const QTreeWidgetItem *target);
    // Copies the dragged node beside the target (the source keeps its own); true when it did.
    bool DropStyle(QTreeWidgetItem *dragged, QTreeWidgetItem *target);

    // Called after the sheets changed on disk behind the tree (import).
    std::function<void()> OnRefresh;

private:
    QTreeWidgetItem *locationNode(const QString &name) const;
    QTreeWidget *m_tree;
    QWidget *m_owner;
};

} // namespace kv::styles
