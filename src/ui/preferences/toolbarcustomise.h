#pragma once
// Toolbar customisation: the user toolbars' definitions under "Config\Toolbars" (numbered from 1,
// each with its caption, placement, visibility and button entries), edited in place while the
// "Customize Toolbars" dialog is open, with the copy taken at opening under "Config\BackToolbars"
// that Cancel puts back.

#include "platform/registrysnapshot.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIcon;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;

// One button entry of a toolbar definition.
struct TToolbarEntry {
    QString Caption; // identifier: function key, tag name, "{macro}"; empty for a separator
    QString Type;    // "Defined", "TAGS", "Macro" or "SEP"
    bool operator==(const TToolbarEntry &) const = default;
};

class TToolbarDefinitions {
public:
    // -1 when missing.
    static int Total();
    static QString Caption(int n);
    // The definition whose caption (up to its first blank) is the name; 0 when none.
    static int Find(const QString &caption);
    // The entries as stored, companions ("UndoDown") left out.
    static QList<TToolbarEntry> Entries(int n);
    // Writes the entries with the companions after "Undo", "Redo", "New" and "Resources".
    static void WriteEntries(int n, const QList<TToolbarEntry> &entries);
    static bool Visible(int n);
    static void SetVisible(int n, bool visible);
    // Why a new toolbar of that name is refused (the message), or nothing when it may be made.
    // The names of the program's own toolbars and docks are reserved.
    static std::optional<QString> RefuseName(const QString &name, const QStringList &listed);
    // Adds a definition (its number); in the tab toolbar when the tabs are shown.
    static int Add(const QString &name, bool inTabs);
    // Removes a definition: the later ones move down one number with their buttons and places.
    static void Remove(int n);
    // Copies the definitions to "Config\BackToolbars", and puts that copy back. Backup also answers
    // the rows of "Config\Toolbars" as stored; Restore given them puts those very rows back (key and
    // value order included), and the copy only when that cannot be done.
    static std::optional<kv::RegistrySnapshot> Backup();
    static void Restore(const std::optional<kv::RegistrySnapshot> &stored = std::nullopt);
};

// The function buttons a toolbar can hold: the list's caption and the identifier stored.
struct TToolbarFunction {
    const char *Caption;
    const char *Id;
};
const QList<TToolbarFunction> &ToolbarFunctions();
// The macro names of a macro file's text, as "{name}" (sorted).
QStringList MacroListCaptions(const QString &macroFileText);

class TfrmCustomise : public QDialog {
    Q_OBJECT
public:
    // listed: the user toolbars of the main window (caption, shown); tags: the element names.
    TfrmCustomise(const QList<QPair<QString, bool>> &listed, const QStringList &tags, bool tabsShown,
                  QWidget *parent = nullptr);

    void RefreshToolbar();
    void btnNewClick();
    void btnDeleteClick();
    // Adds an entry at the row position (-1: the end); true when it was added.
    bool AddEntry(const TToolbarEntry &entry, int position = -1);
    void MoveEntry(int from, int to);
    void RemoveEntry(int index);
    // The identifier is on another definition: the user may move it here.
    bool CheckForDuplicates(const QString &id);
    QList<TToolbarEntry> RowEntries() const;

    QListWidget *lstToolbars;
    QPushButton *btnNew, *btnDelete, *btnOK, *btnCancel, *btnHelp;
    QTabWidget *pageCustom;
    QListWidget *lstFunctions, *lstTags, *lstMacros;
    QLabel *pantooltop;
    QListWidget *scrollToolbar;

    // Cancel and Esc put the definitions back as they were.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_keepEdits = false;
    void WriteToolbarToReg();
    void RowChanged();
    bool m_refreshing = false;
    // The definitions as they were when the dialog opened (Cancel puts them back).
    std::optional<kv::RegistrySnapshot> m_opened;
    bool m_tabsShown = false;
};

namespace kv::preferences {
// Runs the dialog; true after OK (the caller rebuilds its toolbars from the definitions).
using TCustomiseHook = std::function<int(TfrmCustomise *)>;
// The glyph of a function identifier ("Undo"), as the main window's toolbars show it; a null icon
// when it has none. Set by the main window.
using TToolbarGlyphs = std::function<QIcon(const QString &id)>;
void SetToolbarGlyphs(TToolbarGlyphs glyphs);
TCustomiseHook SetCustomiseHook(TCustomiseHook hook);
// listed: the main window's user toolbars (caption, shown); the tags are the known elements'.
bool ShowCustomiseToolbars(const QList<QPair<QString, bool>> &listed, bool tabsShown, QWidget *parent);
} // namespace kv::preferences
