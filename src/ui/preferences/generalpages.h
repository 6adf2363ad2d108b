#pragma once
// The General, File Filters, Environment Settings, Editing Window, HTML Specific, File Types and Code
// Completion pages of the Preferences dialog. Each copies its record into its controls and back.

#include "ui/preferences/childform.h"

#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;
class TBKColorGrid;

class TfrmPrefGeneral : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefGeneral(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    QCheckBox *chkMultiVex, *chkNewDoc, *chkRestoreSession, *chkAutoSave;
    QSpinBox *txtSaveRate, *txtUndoLevel;
    QCheckBox *chkBrowserRefresh, *chkBackup, *chkCurrDir, *chkDialog, *chkAccessibility, *chkClipboard;
};

class TfrmPrefFileFilter : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefFileFilter(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    // The list entry of a line: description " (" masks with ";" ")".
    static QString EntryOf(const QString &line);
    // Masks as comma text: items split at commas or blanks, double-quoted items kept whole.
    static QStringList SplitCommaText(const QString &text);
    static QString JoinCommaText(const QStringList &items);

    void AddFilter(const QString &description);
    void RemoveFilter();
    void AddExtension(const QString &mask);
    void RemoveExtension();
    QStringList WorkingList() const { return m_filters; }

    QListWidget *lbFilters;
    QPushButton *butAddFilter, *butRemoveFilter;
    QLineEdit *txtFilterDesc;
    QListWidget *lbFilterExt;
    QPushButton *spdExtAdd, *spdExtRemove;

private:
    void ShowFilter(int index);
    void UpdateFilter();
    QStringList m_filters;
    bool m_loading = false;
};

// The desktop's sound settings as a command line, program first: for the desktop named as in
// XDG_CURRENT_DESKTOP (a colon-separated list) its own settings, else a mixer that works on any
// desktop; only programs that `installed` finds. Empty when there is none.
QStringList SoundSettingsCommand(const QString &desktop, const std::function<bool(const QString &program)> &installed);

class TfrmPrefEnvironment : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefEnvironment(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    QCheckBox *chkSoundEffects, *chkCursor, *chkBackgroundColor;
    QToolButton *btnSpeed;
    TBKColorGrid *colorBackground;
    QCheckBox *chkBackgroundImage;
    QLineEdit *editBackgroundImage;
    QToolButton *spdBackgroundImage;
    QCheckBox *chkResourcePanels;

private:
    void BrowseImage();
    QString m_storedColour;
    int m_loadedCell = -1;
};

class TfrmPrefEditing : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefEditing(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    QCheckBox *chkDragEdit, *chkPContainer, *chkFields, *chkIndent, *chkTabsAsSpaces, *chkWordWrap;
    QSpinBox *spinTabSize, *spinRightM;
    QCheckBox *chkRightM, *chkDimWhiteSpace, *chkGutter, *chkImageGutter, *chkLineGutter;
    QComboBox *cmbLineNumbers;
};

class TfrmPrefHTML : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefHTML(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    QCheckBox *chkHighLight, *chkTagColour, *chkDocumentTips, *chkImageTips, *chkColorTips, *chkEM, *chkStrong;
};

class TfrmPrefFileTypes : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefFileTypes(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    void AddExtension(const QString &extension);
    void RemoveExtension();

    QLineEdit *txtDocExt, *txtBackExt;
    QListWidget *lstExtensions;
    QPushButton *butAddExt, *butRemoveExt;
    QComboBox *cmbFileTypes;

private:
    void ShowFileType();
    bool m_showing = false;
};

class TfrmPrefCodeCompletion : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefCodeCompletion(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    QCheckBox *chkCloseTag, *chkCodeCompletion;
    QGroupBox *groupCodeCompletion;
    QRadioButton *radPassiveCode, *radTagCode, *radActiveCode;
    QSlider *trackCode;
    QComboBox *cmbCodeStyle, *cmbCodeColor;
    QCheckBox *chkMatchCase;

private:
    void EnableCompletion();
};
