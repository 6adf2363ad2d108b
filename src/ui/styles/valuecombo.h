#pragma once
// The value lists of the format pages.
//
// TEditComboBox shows and takes one CSS value: a drop-down list of fixed values that can also take a
// typed value (with a unit chosen from a second list beside it) once the user picks its trigger item
// ("Enter Number..."). Values pass in and out as plain CSS text (SetValue, GetValue).
//
// TColourCombo is the colour list of the pages: "Not Specified" and the user's CSS colours, each drawn
// with its swatch.
//
// Items whose stored text begins with "_" are drawn with a separator line below them; the "_" is
// never part of the value nor of the text shown.

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class QLineEdit;

namespace kv::styles {

// Item data: the stored text of an item, "_" included.
inline constexpr int kStoredTextRole = Qt::UserRole + 1;

// A combo box whose items are added by their stored text.
class TSeparatorCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TSeparatorCombo(QWidget *parent = nullptr);
    // Adds an item by its stored text ("_thick" shows "thick" with a line below).
    void AddStoredItem(const QString &stored);
    void SetStoredItems(const QStringList &stored);
    QStringList StoredItems() const;
    QString StoredText(int index) const;
    // Index of the text among the items (shown text, ASCII case ignored); -1 when none.
    int FindComboItem(const QString &text) const;
};

class TEditComboBox : public TSeparatorCombo {
    Q_OBJECT
public:
    explicit TEditComboBox(QWidget *parent = nullptr);
    // The unit combo, a sibling in the page's layout, goes with this combo.
    ~TEditComboBox() override;

    // The caption of the item that opens the typing box; it is also the last item.
    QString pbTriggerText;
    // The typing box accepts only the characters of pbAllowedChar (and Backspace).
    bool pbLimitChar = false;
    QString pbAllowedChar;
    // Values that are not items are shown in the typing box.
    bool pbAllowTextBox = false;
    bool pbzRelUnits = false;
    bool pbzAbsUnits = false;
    bool pbzPCUnits = false;
    int pbComboUnitsWidth = 0;

    // Makes (or frees) the unit list, filled from the unit switches; the page places it beside the box.
    void SetCreateUnitCombo(bool on);
    QComboBox *UnitCombo() const { return m_units; }
    QLineEdit *EditBox() const { return m_edit; }
    bool EditBoxShown() const { return m_editShown; }

    // Shows a value: selects the item that matches it, or fills the typing box and the unit list.
    void SetValue(const QString &text);
    // The current value as CSS text: the typed number and its unit, else the item's text.
    QString GetValue() const;
    // Chooses an item as the user does (the change handling runs and Changed is emitted).
    void ChooseItem(int index);

    // Marks the images of the items: item 0 "not specified", the trigger item, the others.
    void SetItemImages(bool on);

Q_SIGNALS:
    // The value changed by the list, the typing box or the unit list.
    void Changed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ListChosen(int index);
    void ShowEditBox(bool show);
    void ClearUnit();
    void PlaceEditBox();

    QLineEdit *m_edit = nullptr;
    QPointer<QComboBox> m_units;
    bool m_editShown = false;
    bool m_quiet = false;
};

class TColourCombo : public TSeparatorCombo {
    Q_OBJECT
public:
    explicit TColourCombo(QWidget *parent = nullptr);
    // "Not Specified" and the stored colour list; item 0 selected.
    void FillColours();
    // Selects the colour of a text (added when new and valid); an empty text selects "Not Specified".
    void SelectColour(const QString &colourText);
    // The chosen colour's text without a leading "_"; "Not Specified" for item 0.
    QString ColourText() const;

Q_SIGNALS:
    // The user chose another colour.
    void Changed();
};

} // namespace kv::styles
