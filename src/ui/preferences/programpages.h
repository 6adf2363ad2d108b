/*
 * Declares seven dialog pages with one shared contract: each derives from TfrmChild and overrides
 * LoadFromPreferences and SaveToPreferences, which receive the preferences by reference, so none
 * of these classes declares a member to hold them. The controls are public raw pointers that code
 * outside the page can reach, while some of the helpers working on them are private.
 */
#pragma once
// The PEXOR, Directories, Browsers, Dictionaries, Publishing, AutoReplace and Servers pages of the
// Preferences dialog.

#include "ui/preferences/childform.h"

// Forward declarations are enough here because the classes hold only pointers to these types. A
// source file that touches a control must include that control's header itself.
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TSortGrid;

class TfrmPrefPEXOR : public TfrmChild {
    Q_OBJECT
public:
    // The owner may be left out, so a page can be built without a parent and placed in a host
    // afterwards. The explicit keyword keeps a plain QWidget pointer from turning into a page
    // unnoticed.
    explicit TfrmPrefPEXOR(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    // These pointers have no initialiser, so the constructor has to set each one before either
    // preferences method or outside code reads it.
    QCheckBox *chkLowMem;
    QComboBox *cmbIE;
    QGroupBox *grpPexor;
    QCheckBox *chkPexor, *chkPexorRuler, *chkInsert, *chkPexorSave, *chkPexorRefresh;
    QSpinBox *numPexorRefresh;
    QCheckBox *chkSize;
    QSpinBox *spinSize;
    QLabel *lblKB;

private:
    void EnableControls();
};

class TfrmPrefDirectories : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefDirectories(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    QLineEdit *txtDocuments, *txtTemplates, *txtGraphics, *txtPublished, *txtBackupDir;
    QCheckBox *chkBackCurrent;
};

class TfrmPrefBrowsers : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefBrowsers(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    // Searches for the installed browsers and lists them. Silent: no question and no message, and
    // the list found replaces "Options\Browsers" at once. Answers the number found.
    int FindInstalledBrowsers(bool silent);
    // Adds a list item (caption, path, the program's icon).
    QTreeWidgetItem *AddBrowser(const QString &caption, const QString &path);

    QToolButton *butSearch;
    QTreeWidget *lvBrowsers;
    QPushButton *butAdd, *butEdit, *butDelete;

private:
    // One method serves both cases; the flag tells adding a new entry from editing an existing
    // one.
    void EditBrowser(bool add);
};

class TfrmPrefDictionaries : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefDictionaries(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    // A list widget despite its chk prefix, so QCheckBox calls do not apply to it.
    QListWidget *chkDictionary;
};

class TfrmPrefPublishing : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefPublishing(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    QCheckBox *chkPubDir, *chkReplaceSlash, *chkConvertExt, *chkRemoveCR;
    // QButtonGroup is not a visible widget. The page keeps no pointers to the single buttons, so a
    // choice is read or set through the group.
    QButtonGroup *radTagCase, *radFileFormat;
};

class TfrmPrefAutoReplace : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefAutoReplace(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    // Puts a pair into the first empty one of the six first rows, else into a new last row.
    void PlacePair(const QString &replace, const QString &with);
    // Neither this nor DeleteCurrent takes arguments, so both depend on the state the page is in
    // when they are called.
    void AddOrReplace();
    void DeleteCurrent();

    QLineEdit *txtReplace, *txtWith;
    TSortGrid *stgPublish;
    QPushButton *butPubAdd, *butPubDel;

private:
    void ShowCell(int row);
    int RowOfReplace(const QString &text) const;
    void ReplaceChanged();
};

class TfrmPrefServers : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefServers(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    void AddMapping();
    void ReplaceMapping();
    void DeleteMapping();

    TSortGrid *stgServer;
    QCheckBox *chkPreviewing;
    QLineEdit *editLocal;
    QToolButton *spdLocalDir;
    QLineEdit *editServer;
    QPushButton *butAdd, *butDelete, *btnReplace;

private:
    void ShowRow(int row);
    bool CheckBoxes();
};
