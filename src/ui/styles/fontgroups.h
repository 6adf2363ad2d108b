#pragma once
// Font groups ("degradable fonts"): named lists of alternative fonts, stored under "Config\Fonts" of
// the product key, one string value per group holding the fonts joined by ", ".
//
// TfrmFontDegrade edits the groups: add and remove groups, move fonts in and out of a group and order
// them, with a preview of each font in its own face. The dialog works on a copy of the groups and
// writes the changes when the user presses OK; Cancel leaves the stored groups exactly as they were.
// While it is open, "fonts.reg" in the program folder holds the groups as they were when it opened
// (the registry text format); it goes when the dialog closes.
//
// TfrmFont_DegradeStyle is the order page of the format dialog: which of the FONT and SPAN elements
// encloses the other (the inner one rules), and the automatic FONT tags.

#include "ui/styles/pagebase.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class TTolvCombo;
class TWebPexor;

namespace kv::styles {

class TfrmFontDegrade : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFontDegrade(QWidget *parent = nullptr);

    QComboBox *cmbFontGroup = nullptr;
    QToolButton *spdAddGroup = nullptr, *spdRemoveGroup = nullptr;
    QListWidget *lstSelectedFonts = nullptr;
    QListWidget *lstFonts = nullptr;
    TTolvCombo *cmbFonts = nullptr;
    QToolButton *spdAddFont = nullptr, *spdRemoveFont = nullptr, *spdUp = nullptr, *spdDown = nullptr;
    TWebPexor *webPreview = nullptr;
    QPushButton *btnOk = nullptr, *btnCancel = nullptr, *btnHelp = nullptr;

    // Selects the group of that name (nothing when there is none) and loads it.
    void SelectGroup(const QString &name);
    void LoadSelectedGroup();
    void SaveSelectedGroup();
    void RefreshPreview();

    void AddGroup();
    void RemoveGroup();
    void AddFonts();
    // A font typed into (or chosen from the history of) cmbFonts.
    void AddTypedFont(const QString &font);
    void RemoveFonts();
    void MoveFont(int step);
    // The buttons that act on the group's list, by its selection.
    void UpdateButtons();

    // The groups as the dialog holds them: name and font list, in order.
    QList<QPair<QString, QString>> Groups() const { return m_groups; }

    void done(int result) override;
    static QString FontGroupsBackupFile();

private:
    int GroupIndex(const QString &name) const;
    QList<QPair<QString, QString>> m_groups;
    QList<QPair<QString, QString>> m_stored;
    bool m_historyChanged = false;
};

class TfrmFont_DegradeStyle : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_DegradeStyle(QWidget *hostPanel);
    void ParseText() override;
    bool IsFontPage() const override { return true; }

    QPushButton *btnSwapOrder = nullptr;
    QLabel *lblOrder1 = nullptr;
    QLabel *lblOrder2 = nullptr;
    QCheckBox *cbxAutoGenerateFont = nullptr;

    void SwapOrder();
    void AutoGenerateFontClicked();
};

} // namespace kv::styles
