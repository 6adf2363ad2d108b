#pragma once
// Macros in the document window: named pairs of texts put before and after the selection, kept in
// categories in the macro file "KVMacros.mac" of the program folder (the Macro Editor panel writes
// it; here it is only read).
//
// One line per node, in tree order: a line without "{" is a category caption; a macro line is
// "}{" name "}}{{" text-before "{{}}" text-after, with line breaks inside the texts stored as the
// character 0x1E. Macro lines before the first category belong to the top level. The file is read
// as UTF-8, or as Windows-1252 when it is not valid UTF-8.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;

namespace kv::macros {

struct TMacroNode {
    bool IsCategory = false;
    QString Caption;       // the category line, or the macro's name
    int Category = -1;     // index of the category node a macro belongs to (-1: the top level)
};

// The macro file of the program folder.
QString MacroFilePath();
// The parts of a macro line. The text before: what follows the first "}}{{" (the whole line when
// there is none) up to the first "{{}}" after it (all of it when there is none). The text after:
// what follows the first "{{}}" (the whole line when there is none).
QString GetMacroTextBefore(const QString &line);
QString GetMacroTextAfter(const QString &line);

// The file's lines; false when it could not be read.
bool LoadMacroLines(QStringList &lines, const QString &path = MacroFilePath());
QList<TMacroNode> ParseMacroLines(const QStringList &lines);

// The texts of the first macro of that name; false when no line has it. Stored line breaks become
// lineBreak (the document's own line end).
bool FindMacro(const QStringList &lines, const QString &name, const QString &lineBreak, QString &before,
               QString &after);

// Rebuilds the menu from the file: categories as sub-menus, macros as items whose data is the
// macro's name and whose click calls run. The menu is enabled when anything was added. A missing
// or unreadable file leaves it empty.
void BuildMacroMenu(QMenu *menu, const std::function<void(const QString &name)> &run);

// Puts the macro's texts around the selected text: the new text of the selection, and where the
// caret goes (its end). False when the macro is not (any longer) in the lines.
bool ApplyMacro(const QStringList &lines, const QString &name, const QString &lineBreak, const QString &selected,
                QString &replacement);

} // namespace kv::macros
