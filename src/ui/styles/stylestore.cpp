/*
 * Shows style sheet files as a tree of location, sheet and selector parts, and writes the sheets
 * back after edits, drops and deletions. ParseStyleSheetIntoTree cuts a sheet into rules and loose
 * text, and AddStyleToTree files the rules by selector. Pieces filed after the sheet's head carry
 * an order number, and saving sorts by it, so the tree may be arranged freely without moving rules
 * in the file. A sheet node also holds its text as read and a snapshot of its rules, which lets an
 * unchanged sheet go back as it was. Nodes are cast to TStyleNode without a check, so the tree may
 * hold no other item type.
 */
#include "ui/styles/stylestore.h"

#include "core/fileutils.h"
#include "core/korvexreg.h"
#include "core/wholefile.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "styles/cssrules.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {

const QString lineBreak = u"\r\n"_s;

// Rules that the tree files: a selector that gives at least one part.
bool isFiledRule(const QString &rule)
{
    const QString selector = GetRuleSelector(rule);
    // Bare pseudo selectors and at-rules have no element or class to file them under, so they stay
    // as text in the sheet's Head or Tail.
    if (selector.isEmpty() || selector.startsWith(u':') || selector.startsWith(u'@'))
        return false;
    QStringList parts;
    SplitSelectorParts(selector, parts);
    return !parts.isEmpty();
}

// True when the selector's parts give the whole selector back: a selector the tree can not show
// («*::after», «a[href]», «p > b») would share a node with another one and lose its rules.
bool selectorFitsTree(const QString &selector)
{
    QStringList parts;
    SplitSelectorParts(selector, parts);
    if (parts.isEmpty())
        return false;
    QString rest = selector.trimmed();
    // The tree keeps class rules under a "Selectors" group, so the same word is put in front here
    // to make the lengths comparable.
    if (rest.startsWith(u'.'))
        rest.prepend(u"Selectors"_s);
    // One separator is counted between neighbouring parts. "a:hover" gives "a" and "hover", so 1 +
    // 1 + 5 = 7, the length of the selector, and it fits. A character the split dropped makes the
    // sum fall short.
    qsizetype length = parts.size() - 1;
    for (const QString &part : parts)
        length += part.size();
    return length == rest.size();
}

// What separates each part of a selector from the one before it: ':' or '.', nothing for the first.
// "a:hover" and "a.hover" give the same parts; this tells their nodes apart.
QList<QChar> selectorPartKinds(const QString &selector)
{
    QString rest = selector.trimmed();
    if (rest.startsWith(u'.'))
        rest.prepend(u"Selectors"_s);
    // The list starts with a null character so that its indexes run alongside the parts: "a:hover"
    // gives null and ':', and ".note", read as "Selectors.note", gives null and '.'.
    QList<QChar> kinds{QChar()};
    for (const QChar c : std::as_const(rest))
        if (c == u':' || c == u'.')
            kinds << c;
    return kinds;
}

// Item data role under which a node keeps its separator. Code that copies or compares nodes must
// carry it along, or findPart no longer finds them.
constexpr int partKindRole = Qt::UserRole + 1;

// The child with the caption (case counts) and the separator kind.
QTreeWidgetItem *findPart(QTreeWidgetItem *node, const QString &caption, QChar kind)
{
    // A null node ends the loop at once, so callers can chain lookups without checking each step.
    for (int i = 0; node && i < node->childCount(); ++i) {
        QTreeWidgetItem *child = node->child(i);
        if (child->text(0) == caption && child->data(0, partKindRole).toChar() == kind)
            return child;
    }
    return nullptr;
}

// The icon depends on the node's depth, so call this only after the node has been added to its
// parent; before that it would count as level 1.
void setNodeIcon(QTreeWidgetItem *node)
{
    QStyle *look = QApplication::style();
    // The icons are built once, on the first call, and need a running QApplication for its style.
    static const QIcon location = QIcon::fromTheme(u"folder"_s, look->standardIcon(QStyle::SP_DirIcon));
    static const QIcon sheet = QIcon::fromTheme(u"text-css"_s, look->standardIcon(QStyle::SP_FileIcon));
    static const QIcon style = QIcon::fromTheme(u"format-text-bold"_s, look->standardIcon(QStyle::SP_FileDialogInfoView));
    const int level = GetTreeNodeLevel(node);
    node->setIcon(0, level == 1 ? location : level == 2 ? sheet : style);
}

// A rule's text and its place in the sheet, in the order the rules are written.
struct TPlacedText {
    // Position among the sheet's pieces; a negative value means that the rule has no place yet.
    int Order;
    QString Text;
};

// The rule of the node as a file holds it ("selectors" left out); empty when it writes none.
QString nodeRule(const TStyleNode *node)
{
    const TStyle *style = node->Style.get();
    QString rule = style ? style->WriteRule() : QString();
    // "selectors" has nine letters, so "Selectors.note {...}" becomes ".note {...}". The group
    // word exists only in the tree and would change the meaning of the rule in a file.
    if (rule.left(9).compare(u"selectors"_s, Qt::CaseInsensitive) == 0)
        rule.remove(0, 9);
    return rule;
}

// The rules of the node and below in tree order: for a file each on a line of its own after the
// comments that stood before it when the sheet was read, else the bare rules.
void collectPlaced(const QTreeWidgetItem *node, QList<TPlacedText> &out, bool forFile)
{
    const auto *styled = static_cast<const TStyleNode *>(node);
    const QString rule = nodeRule(styled);
    // A node that writes no rule is still put out when it has leading comments, so these survive
    // in the file. Leading already ends in a line break; only the rule needs one added.
    if (forFile && (!rule.isEmpty() || !styled->Leading.isEmpty()))
        out.append({styled->Order, styled->Leading + (rule.isEmpty() ? QString() : rule + lineBreak)});
    else if (!rule.isEmpty())
        out.append({styled->Order, rule});
    for (int i = 0; i < node->childCount(); ++i)
        collectPlaced(node->child(i), out, forFile);
}

// In the sheet's order; rules that have no place yet come last, in tree order.
void sortByPlace(QList<TPlacedText> &texts)
{
    // The sort must be stable, because unplaced rules all get the same highest key and keep their
    // tree order only that way. Orders 3, -1, 0 come out as 0, 3, -1.
    std::stable_sort(texts.begin(), texts.end(), [](const TPlacedText &a, const TPlacedText &b) {
        const auto key = [](int order) { return order < 0 ? std::numeric_limits<int>::max() : order; };
        return key(a.Order) < key(b.Order);
    });
}

// The rules of the sheet and what it keeps between them, as the file holds them after the head.
QString sheetRulesText(const TStyleNode *sheet)
{
    QList<TPlacedText> texts;
    for (int i = 0; i < sheet->childCount(); ++i)
        collectPlaced(sheet->child(i), texts, true);
    // Tail pieces are numbered from the same counter as the rules, so one sort puts them back
    // between the rules they stood between.
    for (const TKeptText &kept : sheet->Tail)
        texts.append({kept.Order, kept.Text});
    sortByPlace(texts);
    QString out;
    for (const TPlacedText &text : std::as_const(texts))
        out += text.Text;
    return out;
}

// The selector a node of the path stands for: "Selectors.note" is ".note", "Selectors" none.
QString selectorOfPath(const QString &path)
{
    if (path.compare(u"Selectors"_s, Qt::CaseInsensitive) == 0)
        return {};
    // Cutting nine characters removes the word but keeps the dot, which belongs to the class
    // selector.
    return path.startsWith(u"Selectors."_s) ? path.mid(9) : path;
}

// The node and every node below it, in tree order.
void subtreeNodes(QTreeWidgetItem *node, QList<TStyleNode *> &out)
{
    out << static_cast<TStyleNode *>(node);
    for (int i = 0; i < node->childCount(); ++i)
        subtreeNodes(node->child(i), out);
}

// Highest order of the node itself and its descendants; NextStyleOrder builds on it.
int maxOrderBelow(const QTreeWidgetItem *node)
{
    int most = static_cast<const TStyleNode *>(node)->Order;
    for (int i = 0; i < node->childCount(); ++i)
        most = std::max(most, maxOrderBelow(node->child(i)));
    return most;
}

bool isComment(const QString &text) { return text.startsWith(u"/*"_s) && text.endsWith(u"*/"_s); }

} // namespace

QString CssFolder() { return ProgramFolder() + u"Css/"_s; }
QString CssLocationFile() { return CssFolder() + u"css.loc"_s; }

// The last character makes way for the suffix: "site.css" gives "site.cs_bk". The result no longer
// ends in ".css", so the "*.css" listing in LoadStyleSheetTree does not pick backups up as sheets.
QString StyleSheetBackupName(const QString &path) { return path.left(path.size() - 1) + u"_bk"_s; }

// The source is read completely before the target is written, and a failed read leaves the target
// untouched. The error text comes from whichever step failed.
bool CopyFileBytes(const QString &source, const QString &target, QString *error)
{
    QByteArray bytes;
    return kv::ReadWholeFile(source, bytes, error) && kv::writeFileAtomically(target, bytes, error);
}

// Fills the list with pairs: a location name at each even index and its folder right after it. The
// pairs live in the locations file, which is written anew when it is missing or a rebuild is asked
// for. If it can not be read the list stays empty, so callers check for at least two entries
// before using the first pair.
void LoadStyleSheetLocations(QStringList &list, bool rebuild)
{
    list.clear();
    const QString file = CssLocationFile();
    if (!QFileInfo::exists(file) || rebuild) {
        QDir().mkpath(CssFolder());
        // The program's own folder comes first, and that is the pair which loading, creating and
        // importing use.
        QString text = ProductKeyName() + u" Default Style Sheets"_s + lineBreak + CssFolder();
        TKorvexReg reg;
        if (OpenProductKey(reg, u"Projects\\RecentFiles"_s, false)) {
            QStringList names;
            reg.GetValueNames(names);
            // The values are read by number, from the highest down to 0; the list of names serves
            // only for the count. Entries that are empty or no longer point to a file are passed
            // over.
            for (qsizetype i = names.size() - 1; i >= 0; --i) {
                const QString site = reg.ReadString(QString::number(i));
                if (site.isEmpty() || !QFileInfo(site).isFile())
                    continue;
                const QFileInfo info(site);
                // The line break goes before each entry and not after it, so the text has no
                // trailing break that would split into an extra empty entry and upset the pairs.
                text += lineBreak + info.completeBaseName() + lineBreak + info.absolutePath() + u"/"_s;
            }
            CloseProductKey(reg);
        }
        SaveTextFile(file, text);
    }
    QString text;
    if (!kv::ReadWholeFileUtf8(file, text))
        return;
    // "\r\n" has to be tried first, otherwise one Windows line end would count as two breaks and
    // put an empty line between name and folder.
    list = text.split(QRegularExpression(u"\r\n|\n|\r"_s));
}

// Counts the node and its ancestors: 0 for null, 1 for a location, 2 for a sheet, 3 for the first
// part of a selector, more for the parts below it.
int GetTreeNodeLevel(const QTreeWidgetItem *node)
{
    int level = 0;
    for (; node; node = node->parent())
        ++level;
    return level;
}

// Compares captions only, without the separator kind. That suits sheets and "restricted to" nodes;
// for selector parts use findPart, which tells "a:hover" from "a.hover".
QTreeWidgetItem *FindChildByCaption(QTreeWidgetItem *node, const QString &caption)
{
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->child(i)->text(0) == caption)
            return node->child(i);
    return nullptr;
}

// Climbs from the node until the wanted level is reached. A node that lies above that level gives
// an empty string.
QString GetAncestorCaptionAtLevel(int level, const QTreeWidgetItem *node)
{
    int own = GetTreeNodeLevel(node);
    if (own < level)
        return {};
    for (; own > level; --own)
        node = node->parent();
    return node->text(0);
}

// The tag is left open, without '>', so that StylePasteText can add the style attribute. A node
// below "a", such as its "hover", gives "<a"; class rules have no element of their own and get
// "<div".
QString GetStyleNodeOpenTag(const QTreeWidgetItem *node)
{
    if (!node || GetTreeNodeLevel(node) < 3)
        return {};
    const QString caption = GetAncestorCaptionAtLevel(3, node);
    return caption == u"Selectors"_s ? u"<div"_s : u"<"_s + caption;
}

// Takes the nearest caption with ".css" on the way up. Without one, the caption of the topmost
// ancestor is the answer, and null gives an empty string.
QString GetStyleSheetNameOfNode(const QTreeWidgetItem *node)
{
    const QTreeWidgetItem *last = node;
    for (; node; node = node->parent()) {
        last = node;
        if (node->text(0).contains(u".css"_s, Qt::CaseInsensitive))
            return node->text(0);
    }
    return last ? last->text(0) : QString();
}

// The sheet a node belongs to, or the node itself when it is the sheet; null for a location, which
// has no sheet above it.
TStyleNode *SheetNodeOf(QTreeWidgetItem *node)
{
    for (; node; node = node->parent())
        if (node->text(0).contains(u".css"_s, Qt::CaseInsensitive))
            return static_cast<TStyleNode *>(node);
    return nullptr;
}

// The style stays owned by its node. The pointer is good only until the node is deleted or
// AddStyleToTree puts another style in its place.
TStyle *StyleOf(QTreeWidgetItem *node)
{
    return node ? static_cast<TStyleNode *>(node)->Style.get() : nullptr;
}

// Appends to the list without clearing it. The rules come in sheet order, not tree order, and
// without their comments.
void CollectStyleRules(const QTreeWidgetItem *node, QStringList &list)
{
    if (!node)
        return;
    QList<TPlacedText> texts;
    collectPlaced(node, texts, false);
    sortByPlace(texts);
    for (const TPlacedText &text : std::as_const(texts))
        list << text.Text;
}

QString StyleSheetText(TStyleNode *sheet)
{
    // The sheet counts as unchanged when its rules still give the snapshot taken at the last load
    // or save. Then the text as read goes back, with its own spacing, instead of a rewritten one.
    // A null Original means there is no such text, and the sheet is put together from Head and
    // rules.
    const QString rules = sheetRulesText(sheet);
    if (rules == sheet->Snapshot && !sheet->Original.isNull())
        return sheet->Original;
    return sheet->Head.join(QString()) + rules;
}

// The next free place at the end of the sheet. Tail pieces count too, since they share the
// numbering: rules up to 4 and a kept text at 6 give 7. A null sheet gives 0.
int NextStyleOrder(const TStyleNode *sheet)
{
    int most = sheet ? maxOrderBelow(sheet) : -1;
    if (sheet)
        for (const TKeptText &kept : sheet->Tail)
            most = std::max(most, kept.Order);
    return most + 1;
}

// Gives 1 for block, 0 for inline and 2 for list items. A display value set in the style decides
// first; only without a recognised one does the first part of the selector count, and what is in
// neither list is treated as block.
int StyleDialogMode(const TStyle &style)
{
    const QString display = style.Value(TCssProperty::Display).trimmed().toLower();
    if (display == u"block"_s)
        return 1;
    if (display == u"inline"_s)
        return 0;
    if (display == u"list-item"_s)
        return 2;
    QStringList parts;
    SplitSelectorParts(style.Selector, parts);
    const QString part = parts.isEmpty() ? QString() : parts.first().toUpper();
    if (part.isEmpty())
        return 1;
    // The commas on both sides make the search match whole names only; a bare "B" would otherwise
    // be found inside "BODY" and be taken for a block element.
    const QString key = u","_s + part + u","_s;
    if (u",H1,H2,H3,H4,H5,H6,ADDRESS,BLOKEQUOTE,BLOCKQUOTE,LISTING,DL,OL,P,PLAINTEXT,PRE,DIR,DIV,UL,DD,DT,BODY,SELECTORS,"_s
            .contains(key))
        return 1;
    if (key == u",LI,"_s)
        return 2;
    if (u",KBD,INS,I,EM,B,A,BIG,BLINK,CITE,CODE,SPAN,STRIKE,STRONG,SUB,SUP,FONT,VAR,XMP,Q,S,SAMP,SMALL,DEL,DFN,"_s
            .contains(key))
        return 0;
    return 1;
}

// Wraps the selection in an element with the style written inline, such as <a
// style="...">text</a>. Nodes without a style or above the selector levels give an empty string.
QString StylePasteText(const QTreeWidgetItem *node, const QString &selection)
{
    const TStyle *style = node ? static_cast<const TStyleNode *>(node)->Style.get() : nullptr;
    const QString open = GetStyleNodeOpenTag(node);
    if (!style || open.isEmpty())
        return {};
    const QString name = open.mid(1);
    return open + u" style=\""_s + style->GetInlineStyle() + u"\">"_s + selection + u"</"_s + name + u">"_s;
}

// --- the store -----------------------------------------------------------------------------------

TStyleStore::TStyleStore(QTreeWidget *tree, QWidget *owner) : m_tree(tree), m_owner(owner) {}

// Clearing the tree deletes its items, so node and style pointers taken earlier become invalid.
void TStyleStore::ClearStyleSheetTree() { m_tree->clear(); }

// Adds the first location and its sheets to what the tree already holds. To reload, call
// ClearStyleSheetTree first, or the location appears twice.
void TStyleStore::LoadStyleSheetTree(bool rebuild)
{
    InstalledFontsText.clear();
    for (const QString &family : QFontDatabase::families())
        InstalledFontsText += family + lineBreak;
    QStringList locations;
    LoadStyleSheetLocations(locations, rebuild);
    if (locations.size() < 2)
        return;
    auto *root = new TStyleNode(locations[0]);
    m_tree->addTopLevelItem(root);
    setNodeIcon(root);
    const QDir folder(locations[1]);
    const QStringList sheets = folder.entryList({u"*.css"_s}, QDir::Files, QDir::Name);
    for (const QString &name : sheets) {
        const QString path = JoinPath(folder.path(), name);
        const QString backup = StyleSheetBackupName(path);
        // A backup is made only when there is none yet, so later loads do not overwrite the
        // earlier copy with an edited sheet.
        if (!QFileInfo::exists(backup))
            kv::CopyWholeFile(path, backup);
        QString text;
        LoadFileToString(path, text);
        ParseStyleSheetIntoTree(text, name, root);
    }
    // Sorting is for display only; the files are written by order number.
    root->sortChildren(0, Qt::AscendingOrder);
}

TStyleNode *TStyleStore::ParseStyleSheetIntoTree(const QString &text, const QString &fileName, QTreeWidgetItem *location)
{
    auto *sheet = new TStyleNode(fileName);
    // The sheet is attached before its icon is set, because the icon is chosen by level.
    location->addChild(sheet);
    setNodeIcon(sheet);
    // Rules go to the tree; the rest stays as read: what comes before the first rule and @import
    // rules ahead of the rules, comments between rules before the rule that follows them, everything
    // else in its place among the rules. Every piece keeps its place in the sheet.
    struct TSheetRule {
        QString Text;
        int Order;
        QString Comments; // the comments that stood before it
    };
    QList<TSheetRule> rules;
    QString pending;
    int order = 0;
    bool seenRule = false;
    for (const TCssSheetItem &item : SplitStyleSheet(text)) {
        if (item.isRule && isFiledRule(item.text)) {
            seenRule = true;
            // One item can split into several rules. Each takes its own number, so they stay next
            // to each other in the sheet, and the comments waiting in pending go to the first
            // alone.
            QStringList split{NormaliseCssRule(item.text)};
            SplitGroupedSelectors(split);
            for (const QString &piece : std::as_const(split)) {
                rules.append({piece, order++, pending});
                pending.clear();
            }
            continue;
        }
        if (!item.isRule && item.text.trimmed().isEmpty())
            continue;
        QString kept = item.text.trimmed() + lineBreak;
        // Text before the first rule goes to Head, which has no numbers and is written in front of
        // everything. An @import or @charset found later joins it, because CSS honours these only
        // ahead of the rules.
        if (!seenRule || kept.startsWith(u"@import"_s, Qt::CaseInsensitive) || kept.startsWith(u"@charset"_s, Qt::CaseInsensitive))
            sheet->Head << kept;
        else if (isComment(item.text.trimmed()))
            pending += kept;
        else
            sheet->Tail.append({order++, kept});
    }
    // Comments after the last rule have no rule to lead, so they become a piece of their own at
    // the end.
    if (!pending.isEmpty())
        sheet->Tail.append({order++, pending});
    // The tree files the plain element rules first; each rule keeps its place in the sheet.
    std::stable_partition(rules.begin(), rules.end(), [](const TSheetRule &rule) { return IsElementRule(rule.Text); });
    for (TSheetRule &rule : rules) {
        QStringList one{rule.Text};
        OrderRulesElementsFirst(one);
        auto style = std::make_unique<TStyle>();
        style->ParseRule(one.first());
        // When no style comes out of the rule, its comments are still kept at the rule's place.
        if (!style->Defined) {
            if (!rule.Comments.isEmpty())
                sheet->Tail.append({rule.Order, rule.Comments});
            continue;
        }
        // A selector the tree can not show in full is kept as text, at its own number and with its
        // comments, so that it is written back but is not editable in the tree.
        if (!selectorFitsTree(style->Selector)) {
            sheet->Tail.append({rule.Order, rule.Comments + one.first() + lineBreak});
        } else if (TStyleNode *node = AddStyleToTree(sheet, std::move(style))) {
            // Comments are added up rather than replaced, because several rules of one selector
            // end in the same node. For rules at 0 and 5 the node holds both comments and is
            // written at 5.
            node->Leading += rule.Comments;
            // Merged with an earlier rule of its selector: written where the later one stood.
            node->Order = std::max(node->Order, rule.Order);
        }
    }
    // The snapshot must be taken after the last rule is filed and numbered; otherwise
    // StyleSheetText would see a difference in an untouched sheet.
    sheet->Original = text;
    sheet->Snapshot = sheetRulesText(sheet);
    return sheet;
}

// Files a style under the sheet along the parts of its selector, making the nodes that are
// missing, and returns the node that now holds it, or null when the selector has no parts. A style
// that was already there is merged with the new one. New nodes get no order here: the parser sets
// it, and editStyleOfNode gives one to a node that has none.
TStyleNode *TStyleStore::AddStyleToTree(TStyleNode *sheet, std::unique_ptr<TStyle> style)
{
    QStringList parts;
    SplitSelectorParts(style->Selector, parts);
    if (parts.isEmpty())
        return nullptr;
    const QList<QChar> kinds = selectorPartKinds(style->Selector);
    QTreeWidgetItem *node = sheet;
    QString path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QChar kind = kinds.value(i);
        // The path grows back into the selector: "a", then "a:hover". Each new node on the way
        // takes the selector up to its own part.
        path += (kind.isNull() ? QString() : QString(kind)) + parts[i];
        QTreeWidgetItem *child = findPart(node, parts[i], kind);
        if (!child) {
            auto *made = new TStyleNode(parts[i]);
            made->Style = std::make_unique<TStyle>();
            // A group node writes no rule until it is edited; then it is the rule of its own part
            // of the selector ("a" above "a:hover"). The "Selectors" group stands for no selector.
            made->Style->Selector = selectorOfPath(path);
            made->setData(0, partKindRole, kind);
            // Two parts of one caption ("a:hover", "a.hover") are told apart by the whole selector.
            if (!kind.isNull())
                made->setToolTip(0, path.startsWith(u"Selectors."_s) ? path.mid(9) : path);
            node->addChild(made);
            setNodeIcon(made);
            child = made;
        }
        node = child;
    }
    // A rule with a context gets a node of its own below the last part, so it is not merged with
    // the rule of the same selector that applies everywhere. findStyleNode builds the same
    // caption, and the two must stay equal.
    if (!style->Context.isEmpty()) {
        const QString caption = parts.last() + u" restricted to: "_s + style->Context;
        QTreeWidgetItem *target = FindChildByCaption(node, caption);
        if (!target) {
            auto *made = new TStyleNode(caption);
            made->Style = std::move(style);
            node->addChild(made);
            setNodeIcon(made);
            return made;
        }
        node = target;
    }
    auto *target = static_cast<TStyleNode *>(node);
    // A later rule wins value by value; what it does not set survives from the earlier ones.
    if (target->Style) {
        // Both are copied because the merge is put together before the node's old style is
        // released.
        TStyle earlier = *target->Style;
        TStyle merged = *style;
        // Values set by the later rule stay; the earlier fills the rest.
        merged.FillEmptyFrom(earlier);
        // The earlier rule's own declarations go first, in their order (a vendor fallback stays
        // before the value it falls back from).
        QStringList earlierOthers;
        // Repeated declarations and comments of the earlier rule are left out. Earlier x, y and
        // later y, z give x, y, z.
        for (const QString &other : earlier.OtherDeclarations)
            if (!merged.OtherDeclarations.contains(other) && !other.startsWith(u"/*"_s))
                earlierOthers << other;
        merged.OtherDeclarations = earlierOthers + merged.OtherDeclarations;
        *style = merged;
    }
    // This frees the node's previous style, so pointers from StyleOf to it must not be used
    // afterwards.
    target->Style = std::move(style);
    setNodeIcon(target);
    return target;
}

// Finds the folder by looking up the caption of the sheet's location in the locations file, which
// is read again on each call. A node outside a sheet gives an empty path.
QString TStyleStore::GetStyleSheetFileOfNode(QTreeWidgetItem *node) const
{
    TStyleNode *sheet = SheetNodeOf(node);
    if (!sheet)
        return {};
    QString folder;
    if (QTreeWidgetItem *location = sheet->parent()) {
        QStringList list;
        LoadStyleSheetLocations(list, false);
        // The pairs are stepped through two at a time, and i + 1 is checked so that a name without
        // a folder at the end is not read past.
        for (qsizetype i = 0; i + 1 < list.size(); i += 2)
            if (list[i].compare(location->text(0), Qt::CaseInsensitive) == 0) {
                folder = list[i + 1];
                break;
            }
    }
    return JoinPath(folder, sheet->text(0));
}

// Writes the whole sheet that the node belongs to, whichever node is given. On failure the user is
// told and the stored text and snapshot stay as they were.
bool TStyleStore::SaveStyleSheetOfNode(QTreeWidgetItem *node)
{
    TStyleNode *sheet = SheetNodeOf(node);
    if (!sheet)
        return false;
    const QString path = GetStyleSheetFileOfNode(sheet);
    const QString text = StyleSheetText(sheet);
    QString error;
    if (!SaveTextFile(path, text, &error)) {
        MessageDlg(u"Unable to save the style sheet "_s + path + u"."_s + lineBreak + error, mtError, mbOK);
        return false;
    }
    // The written text becomes the new starting point, so saving again without a change writes the
    // same text.
    sheet->Original = text;
    sheet->Snapshot = sheetRulesText(sheet);
    return true;
}

namespace {

// The node that holds the rule of the selector (and context) under the sheet; none when the tree
// has none yet.
QTreeWidgetItem *findStyleNode(TStyleNode *sheet, const QString &selector, const QString &context)
{
    QStringList parts;
    SplitSelectorParts(selector, parts);
    const QList<QChar> kinds = selectorPartKinds(selector);
    QTreeWidgetItem *node = sheet;
    for (qsizetype i = 0; node && i < parts.size(); ++i)
        node = findPart(node, parts[i], kinds.value(i));
    if (node && !context.isEmpty() && !parts.isEmpty())
        node = FindChildByCaption(node, parts.last() + u" restricted to: "_s + context);
    return node == sheet ? nullptr : node;
}

} // namespace

// Runs the edit dialog on the node's style in place and saves the sheet when it is accepted. True
// means that the dialog was accepted; a failed save is reported by SaveStyleSheetOfNode and does
// not change the result.
bool TStyleStore::editStyleOfNode(QTreeWidgetItem *node)
{
    auto *styled = static_cast<TStyleNode *>(node);
    TStyle *style = StyleOf(node);
    if (!style || !Hooks.EditStyle)
        return false;
    // Cancel gives the style back all it had, whether it wrote a rule among them: a group node
    // that only groups others stays without a rule.
    const TStyle before = *style;
    // Marked as defined before the dialog opens, so that a group node without a rule becomes a
    // rule once the edit is accepted.
    style->Defined = 1;
    if (!Hooks.EditStyle(*style, StyleDialogMode(*style), GetStyleSheetFileOfNode(node))) {
        *style = before;
        return false;
    }
    // A rule edited for the first time goes to the end of the sheet; one that has a place keeps
    // it.
    if (styled->Order < 0)
        styled->Order = NextStyleOrder(SheetNodeOf(node));
    SaveStyleSheetOfNode(node);
    return true;
}

void TStyleStore::EditSelectedStyle()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    const TStyle *style = StyleOf(node);
    // The "Selectors" group stands for no selector: it has no rule to edit.
    if (!style || style->Selector.trimmed().isEmpty())
        return;
    editStyleOfNode(node);
}

// The new style is put into the tree before the dialog opens, since editStyleOfNode works on a
// node. That is why the earlier state is recorded first and undone on Cancel.
void TStyleStore::CreateNewStyle()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    TStyleNode *sheet = SheetNodeOf(node);
    if (!sheet) {
        MessageDlg(u"Please first select a style sheet file (*.css)."_s, mtInformation, mbOK);
        return;
    }
    const std::optional<QString> selector = Hooks.NewStyleSelector ? Hooks.NewStyleSelector() : std::nullopt;
    if (!selector || selector->isEmpty())
        return;
    auto style = std::make_unique<TStyle>();
    // The empty body turns the entered selector into a full rule, so ParseRule splits it into
    // selector and context just as it does for rules read from a file.
    style->ParseRule(*selector + u" {}"_s);
    if (!style->Defined)
        return;
    // Both are copied now, because the style is moved into the tree below and can not be asked
    // afterwards.
    const QString wanted = style->Selector;
    const QString context = style->Context;
    // What the tree held before, so that Cancel leaves it as it was: a style that was there gets
    // its values back, nodes made for the new one go again.
    QTreeWidgetItem *existing = findStyleNode(sheet, wanted, context);
    const std::optional<TStyle> before =
        StyleOf(existing) ? std::optional<TStyle>(*StyleOf(existing)) : std::nullopt;
    // The nodes present beforehand are remembered by address, which tells the newly made ones
    // apart even after sorting.
    QList<TStyleNode *> nodes;
    subtreeNodes(sheet, nodes);
    const QSet<TStyleNode *> present(nodes.cbegin(), nodes.cend());
    AddStyleToTree(sheet, std::move(style));
    sheet->sortChildren(0, Qt::AscendingOrder);
    QTreeWidgetItem *made = findStyleNode(sheet, wanted, context);
    if (!StyleOf(made))
        return;
    m_tree->setCurrentItem(made);
    if (editStyleOfNode(made))
        return;
    // editStyleOfNode has only undone the dialog. The merge with the new empty rule came before
    // it, so the older values are put back here.
    if (before) {
        *StyleOf(made) = *before;
        return;
    }
    // Climbs to the topmost node that is new. For "a:hover" in a sheet without "a", both nodes
    // were made, and deleting "a" takes "hover" with it. The sheet was present before, so the
    // climb stops below it.
    QTreeWidgetItem *first = made;
    while (first->parent() && !present.contains(static_cast<TStyleNode *>(first->parent())))
        first = first->parent();
    // The selection moves to a node that stays before the other is deleted.
    m_tree->setCurrentItem(first->parent());
    delete first;
}

// Walks through the whole tree and returns the last item with that caption, or null when there is
// none.
QTreeWidgetItem *TStyleStore::locationNode(const QString &name) const
{
    QTreeWidgetItem *found = nullptr;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->text(0) == name)
            found = *it;
    return found;
}

void TStyleStore::CreateStyleSheetFile()
{
    QStringList locations;
    LoadStyleSheetLocations(locations, false);
    QStringList names;
    // Names stand at the even indexes, folders at the odd ones.
    for (qsizetype i = 0; i < locations.size(); i += 2)
        names << locations[i];
    const std::optional<QString> entered = Hooks.NewSheetName ? Hooks.NewSheetName(names) : std::nullopt;
    if (!entered || locations.size() < 2)
        return;
    QString name = entered->trimmed().toLower();
    // The name is one file in the location's folder, nothing else.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"."_s || name == u".."_s
        || std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 32; })) {
        MessageDlg(u"Please enter a style sheet name without folders."_s, mtInformation, mbOK);
        return;
    }
    // The name is in lower case by now, so one comparison is enough: "Site" becomes "site.css".
    // SheetNodeOf knows sheets by this ending, so a node without it would not be taken for one.
    if (!name.contains(u".css"_s))
        name += u".css"_s;
    const QString location = locations[0];
    const QString path = JoinPath(locations[1], name);
    if (QFileInfo::exists(path)) {
        MessageDlg(u"Can't create "_s + name + u" in "_s + location + u" because "_s + name + u" already exists in the "_s
                       + location + u" website directory."_s,
                   mtError, mbOK);
        return;
    }
    QDir().mkpath(locations[1]);
    if (!SaveTextFile(path, QString())) {
        MessageDlg(u"Unable to create "_s + path + u"."_s, mtError, mbOK);
        return;
    }
    // Parsing an empty text gives a sheet node without rules, which is then selected so that new
    // styles can be added to it.
    if (QTreeWidgetItem *root = locationNode(location))
        m_tree->setCurrentItem(ParseStyleSheetIntoTree(QString(), name, root));
}

void TStyleStore::ImportStyleSheet()
{
    const std::optional<QString> source = Hooks.ImportSource ? Hooks.ImportSource() : std::nullopt;
    if (!source || !QFileInfo(*source).isFile())
        return;
    QStringList locations;
    LoadStyleSheetLocations(locations, false);
    if (locations.size() < 2)
        return;
    const QFileInfo from(*source);
    const QString destination = JoinPath(locations[1], from.fileName());
    if (QFileInfo::exists(destination)
        && MessageDlg(u"A CSS file of the same name already exists in this Website.  Overwrite?"_s, mtConfirmation, mbYesNo)
               != idYes)
        return;
    const QString hint = u"Make sure the imported style sheet is not being used by another application."_s;
    // A file picked from the location's own folder is already where it should be. It is not copied
    // onto itself; instead its backup is renewed from the present state.
    if (QDir(from.absolutePath()) == QDir(locations[1])) {
        const QString backup = StyleSheetBackupName(destination);
        QFile::remove(backup);
        QString error;
        if (!kv::CopyWholeFile(*source, backup, &error)) {
            MessageDlg(u"Unable to backup existing CSS files."_s + lineBreak + error + lineBreak + hint, mtError, mbOK);
            return;
        }
    } else if (QString error; !CopyFileBytes(*source, destination, &error)) {
        MessageDlg(u"Unable to copy file to new location."_s + lineBreak + error + lineBreak + hint, mtError, mbOK);
        return;
    }
    QString text;
    LoadFileToString(destination, text);
    if (QTreeWidgetItem *root = locationNode(locations[0])) {
        // A sheet of that name already in the tree gives way to the imported one.
        if (QTreeWidgetItem *old = FindChildByCaption(root, from.fileName()))
            delete old;
        ParseStyleSheetIntoTree(text, from.fileName(), root);
        root->sortChildren(0, Qt::AscendingOrder);
    }
    if (OnRefresh)
        OnRefresh();
}

void TStyleStore::ExportStyleSheet()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    // Level 1 is a location and can not be exported; a sheet or a style node inside it is handed
    // to the hook as it is.
    if (!node || GetTreeNodeLevel(node) < 2) {
        MessageDlg(u"Please first select a style sheet for exporting..."_s, mtInformation, mbOK);
        return;
    }
    if (Hooks.Export)
        Hooks.Export(node);
}

// For a sheet this asks first, then removes the file and the node. For a style it deletes the node
// with everything below it, without asking, and saves the sheet. Callers must not use the node
// after true is returned.
bool TStyleStore::DeleteStyleTreeItem(QTreeWidgetItem *node)
{
    if (!node) {
        MessageDlg(u"Please select an exisiting style or css file before deleting."_s, mtInformation, mbOK);
        return false;
    }
    const QString caption = node->text(0);
    if (caption.contains(u".css"_s, Qt::CaseInsensitive) && node->parent()) {
        if (MessageDlg(u"Are you sure you want to delete the style sheet "_s + caption + u" and all it's associated styles?"_s,
                       mtConfirmation, mbYesNo)
            != idYes)
            return false;
        const QString path = GetStyleSheetFileOfNode(node);
        // The file goes first: if it can not be removed the node stays, and the tree still matches
        // the folder. A file that is already gone is no obstacle.
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            MessageDlg(u"Unable to delete "_s + path + u"."_s, mtError, mbOK);
            return false;
        }
        delete node;
        return true;
    }
    if (!node->parent()) {
        MessageDlg(u"Only style sheets (*.css) and styles may be deleted."_s, mtInformation, mbOK);
        return false;
    }
    // The sheet has to be looked up while the node still exists, as the way to it leads through
    // the node's parent.
    QTreeWidgetItem *sheet = SheetNodeOf(node->parent());
    delete node;
    if (sheet)
        SaveStyleSheetOfNode(sheet);
    return true;
}

// Puts the rules of the node and those below it in place of the document's selection, one to a
// line and in sheet order.
void TStyleStore::InsertStyleIntoDocument(QTreeWidgetItem *node)
{
    QStringList rules;
    CollectStyleRules(node, rules);
    QString text;
    for (const QString &rule : rules)
        text += rule + lineBreak;
    if (Hooks.ReplaceSelection)
        Hooks.ReplaceSelection(text);
}

// Copies a node with its descendants and appends the copy to the new parent. Orders are taken over
// unchanged, so DropStyle must renumber when the copy joins another sheet. Original and Snapshot
// are not carried over, which leaves a copied sheet to be written from Head and rules.
TStyleNode *TStyleStore::CopyStyleSubtree(QTreeWidgetItem *node, QTreeWidgetItem *newParent)
{
    auto *copy = new TStyleNode(node->text(0));
    copy->setIcon(0, node->icon(0));
    copy->setData(0, partKindRole, node->data(0, partKindRole));
    copy->setToolTip(0, node->toolTip(0));
    auto *from = static_cast<TStyleNode *>(node);
    if (from->Style)
        copy->Style = std::make_unique<TStyle>(*from->Style);
    copy->Head = from->Head;
    copy->Tail = from->Tail;
    copy->Order = from->Order;
    copy->Leading = from->Leading;
    newParent->addChild(copy);
    for (int i = 0; i < node->childCount(); ++i)
        CopyStyleSubtree(node->child(i), copy);
    return copy;
}

// A drop target is a node of the same level, and the dragged node is placed beside it. Deeper
// parts also need a parent with the same caption: "hover" below "a" can go next to a part below
// another "a", but not below "p", where it would stand for another selector.
bool TStyleStore::AcceptsDrop(const QTreeWidgetItem *dragged, const QTreeWidgetItem *target)
{
    if (!dragged || !target)
        return false;
    const int from = GetTreeNodeLevel(dragged);
    const int to = GetTreeNodeLevel(target);
    if (from == 1)
        return false;
    if (from == 2 || from == 3)
        return to == from;
    return to == from && target->parent()->text(0).compare(dragged->parent()->text(0), Qt::CaseInsensitive) == 0;
}

// Opens only the levels that lead to a possible target: locations while a sheet is dragged,
// locations and sheets for a first part, and every level above its own for a deeper part.
bool TStyleStore::ExpandsOnDrag(const QTreeWidgetItem *dragged, const QTreeWidgetItem *target)
{
    if (!dragged || !target || target->childCount() == 0)
        return false;
    const int from = GetTreeNodeLevel(dragged);
    const int to = GetTreeNodeLevel(target);
    if (from == 1)
        return false;
    if (from == 2)
        return to == 1;
    if (from == 3)
        return to == 1 || to == 2;
    return to < from;
}

// Copies the dragged node beside the target and writes the file concerned; the source stays where
// it is. A drop within the same sheet, or of a sheet within its own location, changes nothing and
// returns false.
bool TStyleStore::DropStyle(QTreeWidgetItem *dragged, QTreeWidgetItem *target)
{
    if (!AcceptsDrop(dragged, target) || dragged == target)
        return false;
    const int level = GetTreeNodeLevel(dragged);
    const bool copy = level == 2 ? dragged->parent()->text(0) != target->parent()->text(0)
                                 : GetStyleSheetNameOfNode(dragged) != GetStyleSheetNameOfNode(target);
    if (!copy)
        return false;
    // The parent is taken now because the target itself may be the node of the same name that is
    // deleted below; the target is not used after that.
    QTreeWidgetItem *parent = target->parent();
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem *same = parent->child(i);
        // The separator has to match as well, so that dropping "a:hover" does not replace
        // "a.hover".
        if (same->text(0).compare(dragged->text(0), Qt::CaseInsensitive) == 0
            && same->data(0, partKindRole) == dragged->data(0, partKindRole)) {
            if (level > 2
                && MessageDlg(u"Replace the style "_s + same->text(0) + u" of "_s + GetStyleSheetNameOfNode(target) + u"?"_s,
                              mtConfirmation, mbYesNo)
                       != idYes)
                return false;
            if (level == 2) {
                // For a sheet, DeleteStyleTreeItem asks the question itself and also removes the
                // file that is being replaced.
                if (!DeleteStyleTreeItem(same))
                    return false;
            } else {
                delete same;
            }
            break;
        }
    }
    // Worked out before the copy is added, since the copy still has the numbers of its old sheet
    // and would push the result up.
    const int next = NextStyleOrder(SheetNodeOf(parent));
    TStyleNode *copied = CopyStyleSubtree(dragged, parent);
    if (level > 2) {
        // The rules come after those of the sheet they join, in the order they had.
        QList<TStyleNode *> placed;
        subtreeNodes(copied, placed);
        // Nodes without a place keep none, so group nodes do not use up numbers.
        placed.removeIf([](const TStyleNode *n) { return n->Order < 0; });
        std::stable_sort(placed.begin(), placed.end(), [](const TStyleNode *a, const TStyleNode *b) { return a->Order < b->Order; });
        // With next at 8, rules that stood at 2, 5 and 9 in their old sheet become 8, 9 and 10.
        for (qsizetype i = 0; i < placed.size(); ++i)
            placed[i]->Order = next + int(i);
    }
    parent->sortChildren(0, Qt::AscendingOrder);
    if (level == 2) {
        // A sheet dropped under another location is written there.
        const QString path = GetStyleSheetFileOfNode(copied);
        // A null Original makes StyleSheetText put the file together from Head and rules.
        copied->Original = QString();
        SaveTextFile(path, StyleSheetText(copied));
    } else {
        SaveStyleSheetOfNode(copied);
    }
    m_tree->setCurrentItem(copied);
    return true;
}

} // namespace kv::styles
