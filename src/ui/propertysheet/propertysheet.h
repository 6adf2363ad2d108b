#pragma once
// TGenericPropertySheet: the property-sheet control. It shows the properties of one element (or one
// style rule) as rows of name and value under a caption row ("<IMG>"), each row edited by the editor
// its value type asks for: free text, one of the enumerated values, a colour or a link with a
// button that asks the owner for more, a bare attribute switched on or off. A property source fills
// the rows and writes the confirmed values back into the document; the control itself knows no
// document.
//
// Commands of a context menu are numbered by the menu that holds them: each owner (the sheet, a
// source) adds its commands with the numbers from the first one it is given on, answers the state
// of each by number and runs one by number.

#include "components/syntaxmanagers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TSheetDelegate;
class TSheetTree;

namespace kv::propertysheet {

// The state bits of a command.
inline constexpr quint32 CommandEnabled = 0x01;
inline constexpr quint32 CommandRadio = 0x20; // the one radio item chosen in the menu
inline constexpr quint32 CommandChecked = 0x100;

// The command numbers an owner used in a menu; empty (Last < First) when it added none.
struct TCommandRange {
    int First = 0;
    int Last = -1;
    bool Contains(int id) const { return id >= First && id <= Last; }
};

class IPropertyCommands {
public:
    virtual ~IPropertyCommands() = default;
    // Adds the owner's commands to the menu, numbered from `first` on (each action's data is its
    // number).
    virtual TCommandRange FillCommandMenu(QMenu *menu, int first) = 0;
    // The state bits of a command of the last menu filled.
    virtual quint32 CommandState(int id) const = 0;
    virtual void ExecuteCommand(int id) = 0;
};

// One row of the sheet.
struct TSheetRow {
    QString Name;
    QString Value;
    QString Description;
    TValueType Type = TValueType::Text;
    QStringList Values; // the enumerated or usual values
    bool Present = false; // written in the document
};

} // namespace kv::propertysheet

class TGenericPropertySheet : public QWidget, public kv::propertysheet::IPropertyCommands {
    Q_OBJECT
public:
    using TSheetRow = kv::propertysheet::TSheetRow;

    explicit TGenericPropertySheet(QWidget *parent = nullptr);
    ~TGenericPropertySheet() override;

    // The rows under their caption; the focused row stays when a row of that name is among them.
    void SetRows(const QString &caption, const QList<TSheetRow> &rows);
    // Changes one row's value and whether it is written, keeping the focus and any open editor off.
    void UpdateRow(const QString &name, const QString &value, bool present);
    // Empties the row collection.
    void ClearRows();
    int RowCount() const { return int(m_rows.size()); }
    QList<TSheetRow> Rows() const { return m_rows; }
    const TSheetRow *Row(const QString &name) const;
    QString Caption() const { return m_caption; }

    // The focused row: its name (empty: none), and its text, the row's caption and name.
    QString FocusedRow() const;
    QString FocusedRowText() const;
    // Focuses the row (no selection event).
    bool SetFocusedRow(const QString &name);
    // Selects the row as the user does: focused, and the selection event follows.
    bool SelectRow(const QString &name);
    // The value of the focused row; setting it confirms the value as the user's.
    QString Text() const;
    void SetText(const QString &value);

    // Whether the owner shows the help beside the sheet; setting it tells the owner.
    bool ShowHelp() const { return m_showHelp; }
    void SetShowHelp(bool on);
    bool HelpState() const { return m_showHelp; }

    // Rows are listed in the order of the source (the syntax data's) or by name.
    bool Alphabetical() const { return m_alphabetical; }
    void SetAlphabetical(bool on);
    int NameColumnWidth() const;
    void SetNameColumnWidth(int width);

    kv::propertysheet::TCommandRange FillCommandMenu(QMenu *menu, int first) override;
    quint32 CommandState(int id) const override;
    void ExecuteCommand(int id) override;

    // Opens the value editor of the focused row.
    void EditFocusedRow();
    QTreeWidget *Tree() const;

    // Events.
    std::function<void(const QString &row)> OnSelectionChanged;
    std::function<void(QPoint global)> OnContextMenuRequest;
    std::function<void(bool on)> OnHelpStateChanged;
    std::function<void()> OnRequestMoreColor;
    std::function<void()> OnRequestMoreURL;

Q_SIGNALS:
    // The user confirmed a value for the row (typed, chosen, or set through Text).
    void PropertyConfirmed(const QString &name, const QString &value);

private:
    friend class TSheetDelegate;
    void Fill();
    QTreeWidgetItem *ItemOf(const QString &name) const;
    void Commit(const QString &name, const QString &value);
    void RequestMore(TValueType type);

    TSheetTree *m_tree;
    TSheetDelegate *m_delegate;
    QTreeWidgetItem *m_captionItem = nullptr;
    QList<TSheetRow> m_rows;
    QString m_caption;
    bool m_showHelp = true;
    bool m_alphabetical = false;
    bool m_filling = false;
    kv::propertysheet::TCommandRange m_range;
};
