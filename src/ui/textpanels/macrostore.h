#pragma once
// The macro file "KVMacros.mac" as the Macro Editor keeps it: a tree below the root "Korvex Macros"
// of categories and macros, sorted by node text, read from and written to the file in tree order.
// The file's line format and its reading belong to the document window (ui/docwindow/macros.h);
// this is where it is written.
//
// A macro node's text is "{" + name + "}", followed, when the macro has a shortcut, by a no-break
// space and the shortcut's text; it holds its line "}{" name "}}{{" before "{{}}" after, with real
// CR LF inside the texts. A category node's text is its name and it holds nothing.

#include <QStandardItemModel>
#include <QString>
#include <QStringList>

namespace kv::textpanels {

inline constexpr QChar kNbsp = QChar(0xA0);
// The role under which a macro node keeps its line.
inline constexpr int kMacroLineRole = Qt::UserRole + 1;

// A node's text cut before its no-break space.
QString CutAtNbsp(const QString &text);
// "}{" + name + "}}{{" + before + "{{}}" + after.
QString MacroLine(const QString &name, const QString &before, const QString &after);
// The name of a macro line: between the first "}{" and the first "}}{{" (the whole line when neither
// is there).
QString MacroLineName(const QString &line);
// Line breaks of every kind (CR LF, a lone CR or LF) become the character 0x1E, as the file keeps
// them; and back to CR LF.
QString EncodeLineBreaks(const QString &text);
QString DecodeLineBreaks(const QString &text);

// Why a macro name can not be stored (it would break the line format); empty when it can.
QString MacroNameProblem(const QString &name);
// Why a category name can not be stored; empty when it can. `existing` are the other categories.
QString CategoryNameProblem(const QString &name, const QStringList &existing);

class TMacroTree : public QStandardItemModel {
    Q_OBJECT
public:
    explicit TMacroTree(QObject *parent = nullptr);

    QStandardItem *Root() const;
    static bool IsMacro(const QStandardItem *item);
    static bool IsCategory(const QStandardItem *item);
    // The name of a macro node: its text cut before the no-break space, without the braces.
    static QString NodeName(const QStandardItem *item);
    // The shortcut text a node shows after its no-break space; empty when none.
    static QString NodeShortcut(const QStandardItem *item);

    // Reads the file into the tree; `shortcutOf` gives the shortcut text of a node text ("{name}").
    // A missing file leaves only the root.
    void Load(const QString &path, const std::function<QString(const QString &nodeText)> &shortcutOf = {});
    // The file's lines in tree order (texts with real CR LF).
    QStringList MacroList() const;
    // Writes the file atomically; false (with the reason) when the write failed, the old file kept.
    bool Save(const QString &path, QString *error = nullptr) const;

    // Whether a macro is named so (case-sensitively; the name is put in braces when it has none).
    bool MacroNameExists(const QString &name) const;
    QStringList CategoryNames() const;
    // The first macro node of that name; null when none.
    QStandardItem *FindMacro(const QString &name) const;

    // A new macro below `under`: a macro node gives its category (or the root); null gives the root.
    QStandardItem *AddMacro(QStandardItem *under, const QString &name, const QString &before, const QString &after);
    // A new category: always directly below the root (the file has no deeper levels).
    QStandardItem *AddCategory(const QString &name);
    // Replaces the name and texts of a macro node, keeping its shortcut text.
    void UpdateMacro(QStandardItem *item, const QString &name, const QString &before, const QString &after);
    // Sets or clears (empty) the shortcut text of a node.
    static void SetNodeShortcut(QStandardItem *item, const QString &shortcutText);
    // Moves a macro to the end of a category (or the root).
    void MoveMacro(QStandardItem *macro, QStandardItem *target);
    void SortTree();

    // A dragged macro also carries its name, which a document dropped on runs.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
};

} // namespace kv::textpanels
