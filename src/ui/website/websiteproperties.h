#pragma once
// "WebSite Properties": every setting a WebSite keeps in its file (folders and backups, document
// types, the Web server, upload options and tags, publishing and the AutoReplace list), read from
// the WebSite's storage when the dialog opens and written back on OK.

#include "ui/website/websitetree.h"
#include "website/websitefile.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TPTStgStorage;

namespace kv::website {

class TfrmProject : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProject(QWidget *parent = nullptr);
    ~TfrmProject() override;

    // Given before the dialog is shown: the WebSite's tree node (its caption and its record) and
    // the open WebSite's root storage.
    QString WebSiteNodeText;
    std::optional<TProjectNodeData> WebSiteNode;
    std::shared_ptr<TPTStgStorage> WebSiteStorage;
    // This program's process, as the WebSite's ".chk" lists it.
    QString PID;
    // Called after OK when the Documents folder changed: the model opens the WebSite again.
    std::function<void()> ReopenWebSite;
    // The status texts of saving.
    std::function<void(const QString &)> ShowStatus;

    // The page whose tree caption is given; another text changes nothing.
    void ShowPage(const QString &caption);
    void ShowDirectoriesPage();
    // Reads every value (done when the dialog is shown; tests call it directly).
    void LoadSettings();
    // Writes every value; false when the change of the Documents folder was refused.
    bool SaveSettings();
    // Loads, shows modally and saves on OK; true after OK.
    bool Execute();
    void accept() override;

    // The editing operations of the pages.
    void spdTimeClick();
    void cmbServersChange();
    void butServersClick();
    void butAddReplaceClick();
    void butDeleteReplaceClick();
    void butAddExtClick();
    void butRemoveExtClick();
    void butAddTagClick();
    void butRemoveTagClick();
    void btnHelpClick();

    // Tests answer the windows the dialog opens (the folder and file dialogs, the Internet Site
    // wizard, the input boxes).
    using TDialogRunner = std::function<int(QDialog *)>;
    static TDialogRunner SetDialogRunner(TDialogRunner runner);
    using TInputQuery = std::function<std::optional<QString>(const QString &caption, const QString &prompt)>;
    static TInputQuery SetInputQuery(TInputQuery query);

    // The AutoReplace records, in the list's order.
    const QList<TReplaceDetails> &Replacements() const { return m_replace; }

    QTreeWidget *tvProject;
    QStackedWidget *pages;
    QLabel *lblName, *lblCreated, *lblLast, *lblTime;
    QToolButton *spdTime;
    QLineEdit *txtDocuments, *txtUpload, *txtHomePage, *txtBackup;
    QToolButton *spdDoc, *spdPublished, *spdHomePage, *spdBackup;
    QCheckBox *chkBackup, *chkBackupPrompt;
    QLabel *lblBackupDir;
    QComboBox *cmbServers;
    QPushButton *butServers;
    QLineEdit *txtWebServer, *txtWebDir, *txtUser, *txtPassword;
    QSpinBox *spinPort, *spinTimeOut;
    QRadioButton *rgUpload[3];
    QCheckBox *chkLocal;
    QCheckBox *chkNoPublish, *chkRemoveCR, *chkConvertExt, *chkReplaceSlash;
    QGroupBox *radTagCase, *radFileFormat;
    QRadioButton *rbTagCase[3], *rbFileFormat[3];
    QListWidget *lstExtensions;
    QPushButton *butAddExt, *butRemoveExt;
    QTreeWidget *lvUploadTags;
    QLineEdit *txtUpAtt;
    QPushButton *butAddTag, *butRemoveTag;
    QListWidget *lstReplace;
    QPlainTextEdit *memWith;
    QCheckBox *chkReplaceFile;
    QLineEdit *txtReplaceFile;
    QToolButton *spdReplaceFile;
    QPushButton *butAddReplace, *butDeleteReplace;
    QPushButton *btnOK, *btnCancel, *btnHelp;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // One builder per page, in the tree's order, and the button row.
    QVBoxLayout *addPage(const QString &name);
    void buildPageTree(QHBoxLayout *body);
    void buildGeneralPage();
    void buildDirectoriesPage();
    void buildFileTypesPage();
    void buildWebServerPage();
    void buildUploadPage();
    void buildUploadTagsPage();
    void buildPublishingPage();
    void buildReplacePage();
    void buildButtons(QVBoxLayout *outer);
    void chooseReplacementFile();
    void pageSelected(QTreeWidgetItem *item);
    void UpdatePublishing();
    void UpdateBackup();
    void replaceSelected();
    void chooseFolder(QLineEdit *field);
    QString chooseFile(const QString &title, const QString &current);
    void FillSites(const QString &select);
    void Status(const QString &text);
    // Where uploads go as the pages hold it now: the local folder, or the server's user, host, port
    // and folder.
    QStringList destination() const;

    QList<TReplaceDetails> m_replace;
    QString m_storedDocuments;
    QStringList m_storedDestination;
    bool m_loaded = false;
    bool m_filling = false;
};

} // namespace kv::website
