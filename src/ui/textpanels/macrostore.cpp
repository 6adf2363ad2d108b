/*
 * Keeps macros and categories as a two-level tree and converts it to and from the lines of the
 * macro file. Load makes a node from each line, MacroList walks the tree back into lines, and Save
 * encodes and writes them. A macro's name stands both in its node text and in its stored line, so
 * changes go through methods that set the two together. Methods that add, update or move nodes
 * sort at once, which changes rows but leaves item pointers valid. Names are not checked on the
 * way in: callers ask the two name checks first.
 */
#include "ui/textpanels/macrostore.h"

#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "ui/common/owndrops.h"
#include "ui/docwindow/macros.h"

#include <QFileInfo>
#include <QMimeData>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

QString CutAtNbsp(const QString &text)
{
    const qsizetype at = text.indexOf(kNbsp);
    return at < 0 ? text : text.left(at);
}

QString MacroLine(const QString &name, const QString &before, const QString &after)
{
    // Name "Sig" with "Dear " before and "!" after gives "}{Sig}}{{Dear {{}}!".
    return u"}{"_s + name + u"}}{{"_s + before + u"{{}}"_s + after;
}

QString MacroLineName(const QString &line)
{
    // The line is cut at the first "}}{{" before the opening mark is sought, so marks inside the
    // texts can not be taken for it. In "}{Sig}}{{Dear {{}}!" the cut is at 5, which leaves
    // "}{Sig" and then "Sig".
    const qsizetype end = line.indexOf(u"}}{{"_s);
    const QString head = end >= 0 ? line.left(end) : line;
    const qsizetype open = head.indexOf(u"}{"_s);
    return open >= 0 ? head.mid(open + 2) : head;
}

QString EncodeLineBreaks(const QString &text)
{
    QString out = text;
    // The pair must go first; replacing CR and LF singly would turn one CR LF into two marks, and
    // so into two line breaks on reading.
    out.replace(u"\r\n"_s, QString(QChar(0x1E)));
    out.replace(u'\r', QChar(0x1E));
    out.replace(u'\n', QChar(0x1E));
    return out;
}

QString DecodeLineBreaks(const QString &text)
{
    QString out = text;
    out.replace(QChar(0x1E), u"\r\n"_s);
    return out;
}

QString MacroNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return u"Please enter a name for the Macro."_s;
    for (const QString &marker : {u"}{"_s, u"}}"_s, u"{{"_s})
        if (name.contains(marker))
            return u"A Macro name may not contain \""_s + marker + u"\". Please enter another name."_s;
    // A no-break space would end the name early, as node texts are cut there, and 0x1E would come
    // back from the file as a line break.
    if (name.contains(u'\r') || name.contains(u'\n') || name.contains(QChar(0x1E)) || name.contains(kNbsp))
        return u"A Macro name must be one line. Please enter another name."_s;
    return {};
}

QString CategoryNameProblem(const QString &name, const QStringList &existing)
{
    // A closing brace is what makes Load take a line for a macro, so a category named with one
    // would not come back as a category.
    for (const QChar c : {QChar(u'{'), QChar(u'}')})
        if (name.contains(c))
            return u"The \""_s + c + u"\" character is not a valid character in Macro Category names. Please enter another name."_s;
    if (existing.contains(name))
        return u"This Macro Category already exists. Please enter another name."_s;
    if (name.contains(u'\r') || name.contains(u'\n') || name.contains(QChar(0x1E)))
        return u"A Macro Category name must be one line. Please enter another name."_s;
    return {};
}

// --- the tree -------------------------------------------------------------------------------------

QMimeData *TMacroTree::mimeData(const QModelIndexList &indexes) const
{
    QMimeData *data = QStandardItemModel::mimeData(indexes);
    const QStandardItem *item = indexes.isEmpty() ? nullptr : itemFromIndex(indexes.constFirst());
    // The name is added beside the model's own format. Only the first index counts, which suits a
    // tree with single selection.
    if (data && IsMacro(item))
        data->setData(QString::fromLatin1(kv::ui::kMacroDragFormat), NodeName(item).toUtf8());
    return data;
}

TMacroTree::TMacroTree(QObject *parent) : QStandardItemModel(parent)
{
    setSortRole(Qt::DisplayRole);
    // The root is the only top-level item, so it stays at row 0 through every sort, and Root()
    // depends on that.
    auto *root = new QStandardItem(u"Korvex Macros"_s);
    root->setEditable(false);
    root->setDragEnabled(false);
    appendRow(root);
}

QStandardItem *TMacroTree::Root() const { return item(0); }

// The stored line marks a macro, not the braces in its text. A node made without that data counts
// as a category.
bool TMacroTree::IsMacro(const QStandardItem *item) { return item && item->data(kMacroLineRole).isValid(); }

// The root has no parent item, which is how it is told from a category.
bool TMacroTree::IsCategory(const QStandardItem *item) { return item && item->parent() && !IsMacro(item); }

QString TMacroTree::NodeName(const QStandardItem *item)
{
    if (!item)
        return {};
    const QString text = CutAtNbsp(item->text());
    if (!IsMacro(item))
        return text;
    // "{Sig}" has 5 characters, so 3 are taken from position 1. A text too short to hold both
    // braces gives an empty name.
    return text.size() >= 2 ? text.mid(1, text.size() - 2) : QString();
}

QString TMacroTree::NodeShortcut(const QStandardItem *item)
{
    if (!item)
        return {};
    const qsizetype at = item->text().indexOf(kNbsp);
    return at < 0 ? QString() : item->text().mid(at + 1);
}

void TMacroTree::SetNodeShortcut(QStandardItem *item, const QString &shortcutText)
{
    // Cutting first replaces an earlier shortcut instead of adding a second one. This does not
    // sort; the caller does that when it has finished.
    const QString base = CutAtNbsp(item->text());
    item->setText(shortcutText.isEmpty() ? base : base + kNbsp + shortcutText);
}

namespace {

QStandardItem *macroItem(const QString &name, const QString &line)
{
    auto *node = new QStandardItem(u"{"_s + name + u"}"_s);
    node->setData(line, kMacroLineRole);
    node->setEditable(false);
    // Macros take no drops, so the tree gets no level that the file could not hold.
    node->setDropEnabled(false);
    return node;
}

} // namespace

// Replaces everything below the root, so item pointers held from before are no longer valid. A
// line with a closing brace is a macro and goes below the latest category, or below the root while
// none has come; another line opens a category.
void TMacroTree::Load(const QString &path, const std::function<QString(const QString &)> &shortcutOf)
{
    QStandardItem *root = Root();
    root->removeRows(0, root->rowCount());
    QStringList lines;
    if (QFileInfo::exists(path))
        kv::macros::LoadMacroLines(lines, path);
    QStandardItem *parent = root;
    for (const QString &stored : lines) {
        const QString line = DecodeLineBreaks(stored);
        if (line.contains(u'}')) {
            const QString name = MacroLineName(line);
            QStandardItem *node = macroItem(name, line);
            if (shortcutOf) {
                try {
                    SetNodeShortcut(node, shortcutOf(node->text()));
                } catch (...) {
                }
            }
            parent->appendRow(node);
        } else {
            auto *category = new QStandardItem(line);
            category->setEditable(false);
            root->appendRow(category);
            parent = category;
        }
    }
    SortTree();
}

QStringList TMacroTree::MacroList() const
{
    QStringList list;
    // A macro line belongs to the category line above it: the macros of the top level go first.
    const QStandardItem *root = Root();
    // With category "Letters" and a top-level macro "{Sig}", writing "Letters" first would put
    // "{Sig}" inside it on the next reading.
    for (int r = 0; r < root->rowCount(); ++r)
        if (IsMacro(root->child(r)))
            list << root->child(r)->data(kMacroLineRole).toString();
    for (int r = 0; r < root->rowCount(); ++r) {
        const QStandardItem *category = root->child(r);
        if (IsMacro(category))
            continue;
        list << CutAtNbsp(category->text());
        for (int m = 0; m < category->rowCount(); ++m)
            if (IsMacro(category->child(m)))
                list << category->child(m)->data(kMacroLineRole).toString();
    }
    return list;
}

bool TMacroTree::Save(const QString &path, QString *error) const
{
    QString text;
    for (const QString &line : MacroList())
        text += EncodeLineBreaks(line) + u"\r\n"_s;
    return kv::writeFileAtomically(path, text.toUtf8(), error);
}

bool TMacroTree::MacroNameExists(const QString &name) const
{
    // "Sig" is sought as "{Sig}", the form of the node texts. Those are cut before comparing, so a
    // macro with a shortcut is found as well.
    const QString wanted = name.contains(u'{') ? name : u"{"_s + name + u"}"_s;
    const std::function<bool(const QStandardItem *)> walk = [&](const QStandardItem *node) {
        for (int r = 0; r < node->rowCount(); ++r) {
            const QStandardItem *child = node->child(r);
            if (CutAtNbsp(child->text()) == wanted || walk(child))
                return true;
        }
        return false;
    };
    return walk(Root());
}

QStringList TMacroTree::CategoryNames() const
{
    QStringList names;
    for (int r = 0; r < Root()->rowCount(); ++r)
        if (IsCategory(Root()->child(r)))
            names << CutAtNbsp(Root()->child(r)->text());
    return names;
}

QStandardItem *TMacroTree::FindMacro(const QString &name) const
{
    // Searches depth first in tree order. Unlike MacroNameExists it compares bare names, so the
    // name must come without braces.
    const std::function<QStandardItem *(QStandardItem *)> walk = [&](QStandardItem *node) -> QStandardItem * {
        for (int r = 0; r < node->rowCount(); ++r) {
            QStandardItem *child = node->child(r);
            if (IsMacro(child) && NodeName(child) == name)
                return child;
            if (QStandardItem *found = walk(child))
                return found;
        }
        return nullptr;
    };
    return walk(Root());
}

QStandardItem *TMacroTree::AddMacro(QStandardItem *under, const QString &name, const QString &before, const QString &after)
{
    // A macro can only hold a place in the file below a category or the root.
    QStandardItem *parent = under ? under : Root();
    // A macro can not hold another, so the new one becomes its sibling.
    if (IsMacro(parent))
        parent = parent->parent() ? parent->parent() : Root();
    QStandardItem *node = macroItem(name, MacroLine(name, before, after));
    parent->appendRow(node);
    SortTree();
    return node;
}

QStandardItem *TMacroTree::AddCategory(const QString &name)
{
    auto *category = new QStandardItem(name);
    category->setEditable(false);
    Root()->appendRow(category);
    SortTree();
    return category;
}

void TMacroTree::UpdateMacro(QStandardItem *item, const QString &name, const QString &before, const QString &after)
{
    // The shortcut must be read before setText, which overwrites the text that holds it.
    const QString shortcut = NodeShortcut(item);
    item->setText(u"{"_s + name + u"}"_s);
    SetNodeShortcut(item, shortcut);
    item->setData(MacroLine(name, before, after), kMacroLineRole);
    SortTree();
}

void TMacroTree::MoveMacro(QStandardItem *macro, QStandardItem *target)
{
    // A drop on the macro's present parent changes nothing.
    if (!IsMacro(macro) || !target || IsMacro(target) || macro->parent() == target)
        return;
    QStandardItem *from = macro->parent();
    // takeRow hands the items over without deleting them, so the caller's pointer to the macro
    // stays good after the move.
    const QList<QStandardItem *> taken = from->takeRow(macro->row());
    target->appendRow(taken);
    SortTree();
}

// Sorts all levels, since the model passes the sort down to the children of each item.
void TMacroTree::SortTree() { sort(0, Qt::AscendingOrder); }

} // namespace kv::textpanels
