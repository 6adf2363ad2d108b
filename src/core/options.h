#pragma once
// The options object: the program's model of its settings. Each published property reads or writes
// one value below the product key on every access, through the registry gateway, with its default
// in code; nothing but the document-extension list and the filter list is held in memory.
//
// Getters never raise: a missing value, a value of the wrong kind or a key that can not be opened
// reads as the property's default. Setters raise ERegistryException when the store refuses a value.

#include "core/korvexreg.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

enum : int { kvCustomGet = 1, kvCustomSet = 2, kvReadOnly = 4 };

class TKorvexOptions : public QObject {
    Q_OBJECT
public:
    explicit TKorvexOptions(QObject *owner = nullptr);
    ~TKorvexOptions() override;

    // Held in memory only.
    QString Version;
    QString Revision;
    QString AppTitle;
    // This run's reopen switch ("--no-reopen", "/nf"): while it is off, ReopenFiles reads false for
    // this run; the stored setting stays as it is (StoredReopenFiles).
    void SetAllowReopen(bool allowed) { m_reopenAllowed = allowed; }
    // "Restore last Session on Startup" as stored, whatever this run's switch says: what the
    // Preferences dialog shows and saves.
    bool StoredReopenFiles() const;

    // --- published settings (optionstable.inc) -----------------------------------------------
#define KV_BOOL(Name, Key, Value, Default, OpenFail, Flags) bool Name() const; void Set##Name(bool value);
#define KV_INT(Name, Key, Value, Default, OpenFail, Flags) qint32 Name() const; void Set##Name(qint32 value);
#define KV_TEXT_SETTER_0(Name) void Set##Name(const QString &value);
#define KV_TEXT_SETTER_kvCustomGet KV_TEXT_SETTER_0
#define KV_TEXT_SETTER_kvCustomSet KV_TEXT_SETTER_0
#define KV_TEXT_SETTER_kvReadOnly(Name)
#define KV_TEXT(Name, Rule, Key, Value, Default, OpenFail, Flags) QString Name() const; KV_TEXT_SETTER_##Flags(Name)
#define KV_NUMTEXT(Name, Key, Value, Default, Flags) quint32 Name() const; void Set##Name(quint32 value);
#include "core/optionstable.inc"
#undef KV_BOOL
#undef KV_INT
#undef KV_TEXT
#undef KV_TEXT_SETTER_0
#undef KV_TEXT_SETTER_kvCustomGet
#undef KV_TEXT_SETTER_kvCustomSet
#undef KV_TEXT_SETTER_kvReadOnly
#undef KV_NUMTEXT

    // --- document extensions and file tests ---------------------------------------------------
    void GetExtensions(QStringList &list) const;
    void SetExtensions(const QStringList &list);
    bool IsDocumentExtension(const QString &extension) const;
    static bool IsWebImageFile(const QString &fileName);
    static bool IsImageFile(const QString &fileName);
    qint32 GetFileType(const QString &extension) const;
    void SetFileType(const QString &extension, qint32 kind);
    void WriteDefaultFileTypes();

    // --- file-dialog filters -------------------------------------------------------------------
    void GetFilters(QStringList &list) const;
    void SetFilters(const QStringList &list);
    QString GetFilterMask(int index) const;
    void GetFilterCaptions(QStringList &list) const;
    std::function<void(QObject *sender)> OnFiltersChanged;

    // --- other list-valued settings -------------------------------------------------------------
    int GetPublishReplacements(QStringList &list) const;
    void SetPublishReplacements(const QStringList &list);
    int GetServerPaths(QStringList &list) const;
    void SetServerPaths(const QStringList &list);
    void GetFontListNames(QStringList &list) const;
    QString GetFontList(const QString &name) const;
    void SetFontList(const QString &name, const QString &text);
    void DeleteFontList(const QString &name);
    static QString ApplyTagCase(const QString &tag) { return tag; }

    // --- toolbar layout (per toolbar n, per button m) ------------------------------------------
    qint32 GetToolbarTotalButtons(qint32 toolbar) const;
    void SetToolbarTotalButtons(qint32 toolbar, qint32 value);
    QString GetToolbarVisible(qint32 toolbar) const;
    void SetToolbarVisible(qint32 toolbar, const QString &value);
    QString GetToolbarCaption(qint32 toolbar) const;
    void SetToolbarCaption(qint32 toolbar, const QString &value);
    QString GetToolbarDockedTo(qint32 toolbar) const;
    void SetToolbarDockedTo(qint32 toolbar, const QString &value);
    QString GetToolbarDockPos(qint32 toolbar) const;
    void SetToolbarDockPos(qint32 toolbar, const QString &value);
    QString GetToolbarDockRow(qint32 toolbar) const;
    void SetToolbarDockRow(qint32 toolbar, const QString &value);
    QString GetToolbarFloatBottom(qint32 toolbar) const;
    void SetToolbarFloatBottom(qint32 toolbar, const QString &value);
    QString GetToolbarFloatLeft(qint32 toolbar) const;
    void SetToolbarFloatLeft(qint32 toolbar, const QString &value);
    QString GetToolbarFloatRight(qint32 toolbar) const;
    void SetToolbarFloatRight(qint32 toolbar, const QString &value);
    QString GetToolbarFloatRightX(qint32 toolbar) const;
    void SetToolbarFloatRightX(qint32 toolbar, const QString &value);
    QString GetToolbarFloatTop(qint32 toolbar) const;
    void SetToolbarFloatTop(qint32 toolbar, const QString &value);
    void SetToolbarTabToolbarIndex(qint32 toolbar, qint32 value);
    QString GetToolbarButtonCaption(qint32 toolbar, qint32 button) const;
    void SetToolbarButtonCaption(qint32 toolbar, qint32 button, const QString &value);
    QString GetToolbarButtonType(qint32 toolbar, qint32 button) const;
    void SetToolbarButtonType(qint32 toolbar, qint32 button, const QString &value);
    static QString ToolbarKey(qint32 toolbar);
    static QString ToolbarButtonKey(qint32 toolbar, qint32 button);

    // Answers the HTML folder of the open WebSite, or nothing when no WebSite is open. Installed by
    // the WebSite model; DocumentDirectory consults it.
    static void SetOpenWebSiteFolderQuery(std::function<std::optional<QString>()> query);

    // The registry object the settings go through: the gateway object, or a private one when the
    // gateway has not been made.
    TKorvexReg &Reg() const;

    // The default file lists, as written on first use.
    static QStringList DefaultExtensions();
    static QStringList DefaultFilters(); // caption "=" masks

private:
    void LoadExtensions();
    void SaveExtensions();
    void LoadFilters();
    void SaveFilters();
    void RewriteKeyValueList(const QString &key, const QString &subkey, const QStringList &list);
    int ReadKeyValueListOf(const QString &key, const QString &subkey, QStringList &list) const;
    QString ToolbarText(const QString &key, const QString &value, const QString &openFailure) const;
    void WriteToolbarText(const QString &key, const QString &value, const QString &text);
    QString DirectoryFollowingCurrent(const QString &storedValue, bool documents, const QString &def, bool withWebSite) const;
    void WriteExistingFolder(const QString &value, const QString &folder);

    // Reading rules.
    bool ReadBool(const QString &key, const QString &value, bool def, bool openFailure) const;
    qint32 ReadInt(const QString &key, const QString &value, qint32 def, qint32 openFailure) const;
    QString ReadText(char rule, const QString &key, const QString &value, const QString &def, const QString &openFailure) const;
    quint32 ReadNumText(const QString &key, const QString &value, quint32 def) const;
    void WriteBool(const QString &key, const QString &value, bool v);
    void WriteInt(const QString &key, const QString &value, qint32 v);
    void WriteText(const QString &key, const QString &value, const QString &v);

    bool m_reopenAllowed = true;
    QStringList m_filters;     // caption "=" masks
    QStringList m_extensions;  // without "."
    mutable std::unique_ptr<TKorvexReg> m_ownReg;
};

// The options object of the run.
extern TKorvexOptions *KorvexOptions;

// The run's options object; without one (tools, tests) a fresh object over the same settings store,
// made in `own` and living as long as it.
const TKorvexOptions &CurrentOptions(std::unique_ptr<TKorvexOptions> &own);

// name + " (" + masks with "," replaced by ";" + ")".
QString FormatFilterCaption(const QString &name, const QString &masks);
