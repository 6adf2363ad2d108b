#pragma once
// The style-sheet store: the locations listed in "Css/css.loc" (the program's own Css folder, then
// the folders of the recently used WebSites), the sheets of the first location as a tree (location,
// sheet, element or "Selectors", classes, pseudo-classes and contexts), and the operations the Style
// Sheets panel runs on it.
//
// A sheet keeps what the tree does not model: comments, @-rules and rules the tree does not file
// are kept as they were read and written back in their places, and a sheet whose rules were not
// changed is written back byte for byte. Rules are written in the order the sheet gave them (a new
// rule goes last), whatever order the tree shows them in: of two rules that set one property of
// one element, the later one decides.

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
// Copies a sheet byte for byte (its encoding, byte-order mark and line ends as they are), replacing
// the target atomically; false, with *error saying why, when the source can not be read (no regular
// file, or too big for memory) or the target not written.
bool CopyFileBytes(const QString &source, const QString &target, QString *error = nullptr);
// Fills the list with the lines of css.loc (name, folder, name, folder...), rebuilding the file
// first when it is missing or when asked.
void LoadStyleSheetLocations(QStringList &list, bool rebuild);

// Text of a sheet that the tree does not model, with its place among the sheet's rules.
struct TKeptText {
    int Order = 0;
    QString Text;
    bool operator==(const TKeptText &) const = default;
};

// A tree node; nodes of level 3 and deeper hold a style.
class TStyleNode : public QTreeWidgetItem {
public:
    explicit TStyleNode(const QString &caption) { setText(0, caption); }
    std::unique_ptr<TStyle> Style;
    // Sheet nodes: what the tree does not model (what stands before the first rule, then the rest
    // in its place among the rules), the sheet's text as read and the rules written back from the
    // tree as read.
    QStringList Head;
    QList<TKeptText> Tail;
    QString Original, Snapshot;
    // Style nodes: the place of the node's rule in its sheet (-1: the node has written no rule yet)
    // and the comments that stood before it, written before it.
    int Order = -1;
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
// The rules of the node and below, in the order of their sheet, a leading "selectors" removed.
void CollectStyleRules(const QTreeWidgetItem *node, QStringList &list);
// The text written for a sheet node.
QString StyleSheetText(TStyleNode *sheet);
// The place after every rule and kept text of the sheet: where a new rule goes.
int NextStyleOrder(const TStyleNode *sheet);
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
    // Edits the node's style in the format dialog: after OK the sheet is saved (a rule the node did
    // not write before goes last); after Cancel the style is as it was. True after OK.
    bool editStyleOfNode(QTreeWidgetItem *node);
    QTreeWidget *m_tree;
    QWidget *m_owner;
};

} // namespace kv::styles
