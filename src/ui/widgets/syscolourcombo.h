#pragma once
// TSysColorCombo: an owner-drawn combo box for choosing an editor colour: optionally a "Default
// Editor Appearance" entry (value -1), then the 25 named system colours, then colours the user added
// ("r,g,b"), each with a small swatch. The user colours are shared by every such combo through the
// registry value HKEY_CURRENT_USER "Software\Tolvane\SysColors" "Colors".

#include "ui/widgets/syscolours.h"

#include <QComboBox>

#include <functional>

class TSysColorCombo : public QComboBox {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TSysColorCombo *sender)>;

    explicit TSysColorCombo(QWidget *parent = nullptr, bool defaultAppearanceOption = true);

    bool DefaultAppearanceOption() const { return m_defaultAppearanceOption; }
    void SetDefaultAppearanceOption(bool on);

    void ReloadColors();
    int AddColor(TColor colour);
    TColor GetItemColor(int index) const;
    bool RemoveColor(int index);
    void SaveUserColors();
    void FreeColorObjects();
    void LoadUserColors();
    // The number of items that are not user colours.
    int FixedItemCount() const { return SystemColourCount + (m_defaultAppearanceOption ? 1 : 0); }
    // The text the closed box shows: the current item's text without a leading "_".
    QString ShownText() const;

    TNotifyEvent OnChange;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_defaultAppearanceOption = true;
};

// Draws an item as the combo does: swatch, separating line for "_" items, text.
void DrawSysColourItem(QPainter &p, const QRect &r, const QString &text, bool hasColour, TColor colour,
                       const QPalette &palette, bool selected);
