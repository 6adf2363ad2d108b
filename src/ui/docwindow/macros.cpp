/*
 * Loads the macro file into lines, turns the lines into a flat list of categories and macros, and
 * builds a menu from it. Nothing is kept between calls: BuildMacroMenu reads the file anew and
 * hands the clicked macro's name to its callback. ApplyMacro then looks that name up in the lines
 * its caller passes, so the lookup can fail if the lines have changed since the menu was built.
 */
#include "ui/docwindow/macros.h"

#include "core/fileutils.h"
#include "platform/programfolder.h"

#include <QMenu>

using namespace Qt::Literals::StringLiterals;

namespace kv::macros {

QString MacroFilePath()
{
    return kv::programFile(u"KVMacros.mac"_s);
}

QString GetMacroTextBefore(const QString &line)
{
    // In "}{Bold}}{{<B>{{}}</B>" the mark is found at 6, the rest starts at 10, and the part
    // before "{{}}" is "<B>".
    const qsizetype open = line.indexOf(u"}}{{"_s);
    const QString rest = open < 0 ? line : line.mid(open + 4);
    const qsizetype split = rest.indexOf(u"{{}}"_s);
    return split < 0 ? rest : rest.left(split);
}

QString GetMacroTextAfter(const QString &line)
{
    const qsizetype split = line.indexOf(u"{{}}"_s);
    return split < 0 ? line : line.mid(split + 4);
}

bool LoadMacroLines(QStringList &lines, const QString &path)
{
    lines.clear();
    QString text;
    if (!LoadFileToString(path, text))
        return false;
    // Pairs go first: with lone returns replaced first, each "\r\n" would become two line ends and
    // leave an empty line.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    lines = text.split(u'\n');
    // An empty line holds no "{" and would parse as a category without a caption, so those at the
    // end are dropped.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

QList<TMacroNode> ParseMacroLines(const QStringList &lines)
{
    QList<TMacroNode> nodes;
    int category = -1;
    for (const QString &line : lines) {
        TMacroNode node;
        if (!line.contains(u'{')) {
            node.IsCategory = true;
            node.Caption = line;
            // Taken before the node is appended, so it is the index the category is about to get.
            category = int(nodes.size());
        } else {
            // The name: after the first "}{" of the part before the first "}}{{".
            const qsizetype end = line.indexOf(u"}}{{"_s);
            const QString head = end >= 0 ? line.left(end) : line;
            const qsizetype open = head.indexOf(u"}{"_s);
            node.Caption = open >= 0 ? head.mid(open + 2) : head;
            node.Category = category;
        }
        nodes << node;
    }
    return nodes;
}

bool FindMacro(const QStringList &lines, const QString &name, const QString &lineBreak, QString &before, QString &after)
{
    // The marks on both sides make the whole name match: "Bold" does not find "Bold Italic".
    const QString pattern = u"}{"_s + name + u"}}{{"_s;
    for (const QString &stored : lines) {
        const qsizetype at = stored.indexOf(pattern);
        if (at < 0)
            continue;
        QString line = stored;
        // Done on a copy before the split, so both texts get the document's line end.
        line.replace(QChar(0x1E), lineBreak);
        before = GetMacroTextBefore(line);
        after = GetMacroTextAfter(line);
        return true;
    }
    return false;
}

void BuildMacroMenu(QMenu *menu, const std::function<void(const QString &name)> &run)
{
    menu->clear();
    QStringList lines;
    if (!LoadMacroLines(lines) || lines.isEmpty())
        return;
    QMenu *parent = menu;
    bool any = false;
    for (const TMacroNode &node : ParseMacroLines(lines)) {
        if (node.IsCategory) {
            parent = menu->addMenu(node.Caption);
        } else {
            QAction *item = parent->addAction(node.Caption);
            item->setData(node.Caption);
            const QString name = node.Caption;
            // The menu is the connection's context, so the connection ends with it; run and name
            // are copied because they outlive this call.
            QObject::connect(item, &QAction::triggered, menu, [run, name] { run(name); });
        }
        any = true;
    }
    menu->setEnabled(any);
}

bool ApplyMacro(const QStringList &lines, const QString &name, const QString &lineBreak, const QString &selected,
                QString &replacement)
{
    QString before, after;
    if (!FindMacro(lines, name, lineBreak, before, after))
        return false;
    replacement = before + selected + after;
    return true;
}

} // namespace kv::macros
