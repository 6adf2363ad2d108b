#pragma once
// The WebSite Wizard: walks the user through a new WebSite (where it starts from, its name and
// documents folder, where it is published, the server, the document types, what an upload takes
// along, the default style sheet and the home page) and, on Finish, writes the WebSite file with
// what it needs on the disk (a local upload folder not made yet, "default.css"). Until Finish it
// writes nothing: Cancel leaves everything as it was.
// RunWebSiteWizard shows it for the WebSite model, fetches the remote site when the WebSite is
// made from a web server, and offers to open the new WebSite.

#include "net/siteprofiles.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TKorvexProject;
class TfrmRemoteDlg;

namespace kv::website {

// Everything a new WebSite file is written from.
struct TNewWebSite {
    QString Name;
    QString Documents;          // the documents folder
    bool PublishLocal = false;  // publish into a local folder instead of to a server
    QString LocalFolder;
    QString SiteName = QStringLiteral("[None]"); // the site box's text
    QString Server, Directory, User, Password;   // password in clear
    int Port = 21;
    int TimeOut = 10;
    QStringList Extensions;     // in list order; empty entries leave gaps in the numbering
    bool UploadImages = true, UploadJava = true, UploadEmbed = true, UploadSound = true, UploadLinks = true;
    int UploadOption = 0;       // 0 always overwrite, 1 ask, 2 only newer
    bool DefaultStyleSheet = false; // "default.css" in the documents folder (made when missing), listed
    bool CreateHomePage = false;
    // The process that writes, as the ".chk" of an older WebSite of the same name lists it: a WebSite
    // another process holds is never overwritten.
    QString PID;
    // The file of the WebSite open in this process, which is never overwritten either.
    QString OpenWebSite;
};

// The WebSite file of a new WebSite: documents folder + "/" + name + ".kws".
QString NewWebSiteFileName(const TNewWebSite &site);

// Writes the WebSite file (asking before it replaces an existing one, and before it replaces an
// index page with a new home page); false when the user refused or the WebSite is in use, with
// the file left as it was. Before it, the local upload folder is made when it is missing, and
// "default.css" when it was chosen and is missing; what was made goes again when the WebSite file is
// not written after all. showStatus gets the progress texts. Raises, saying what went wrong, when the
// file, the folder or the style sheet can not be made.
bool CreateWebSiteFile(const TNewWebSite &site, const std::function<void(const QString &)> &showStatus = {});

// The names of the Internet site profiles with "[None]" first.
QStringList SiteBoxNames();

class TfrmProjectWiz : public QDialog {
    Q_OBJECT
public:
    enum TPage { tab1, tabSelect, tab2, tabServers, tabServerDetails, tabFileTypes, tabUpload, tab4, tabStyles, tab5 };

    explicit TfrmProjectWiz(QWidget *parent = nullptr);
    ~TfrmProjectWiz() override;

    // The process and the open WebSite the new file is checked against (see TNewWebSite).
    QString PID;
    QString OpenWebSite;
    // The status texts of writing the file.
    std::function<void(const QString &)> StatusHook;

    // Results after OK.
    int StartMode = 0;        // 0 new, 1 from a local folder, 2 from the web server
    FTP_SITE_INFO RemoteSite; // mode 2
    QString RemoteFolder;     // mode 2
    QString DocumentsFolder() const;
    QString WebSiteFile;      // the file made

    int CurrentPage() const;
    void butNextClick();
    void butBackClick();
    void butServersClick();
    void butAddExtClick();
    void butRemoveExtClick();
    void btnHelpClick();
    // Reads the chosen site profile into the server details.
    void LoadServerFromSite();
    // The remote folder of mode 2; false when cancelled.
    bool ChooseRemoteSite();
    // The values the file is written from, as the pages hold them now.
    TNewWebSite Values() const;

    void accept() override;

    QStackedWidget *pageLink;
    QLabel *imgWizard;
    QPushButton *btnHelp, *butBack, *butNext, *butFinish, *butCancel;
    QRadioButton *radNew, *radDir, *radFTP;
    QLineEdit *txtName, *txtDocuments;
    QToolButton *spdDoc;
    QRadioButton *radPublishRemote, *radPublishLocal;
    QComboBox *cmbServers;
    QPushButton *butServers;
    QLineEdit *txtPublishLocal;
    QToolButton *spdPublishLocal;
    QLineEdit *txtWebServer, *txtWebDir, *txtUser, *txtPassword;
    QSpinBox *spinPort, *spinTimeOut;
    QListWidget *lstExtensions;
    QPushButton *butAddExt, *butRemoveExt;
    QCheckBox *chkUploadImages, *chkUploadJava, *chkUploadEmbed, *chkUploadSound, *chkUploadLinks;
    QRadioButton *radAlways, *radAsk, *radNewer;
    QCheckBox *cbxCreateDefaultStyle;
    QCheckBox *chkPage;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One builder per page, in page order, and the button row; each page opens with its text.
    QVBoxLayout *addPage(const QString &name, const QString &text);
    void buildIntroPage();
    void buildSelectPage();
    void buildNamePage();
    void buildServersPage();
    void buildServerDetailsPage();
    void buildFileTypesPage();
    void buildUploadPage();
    void buildOverwritePage();
    void buildStylesPage();
    void buildHomePage();
    void buildButtons(QVBoxLayout *outer);
    void ShowPage(int page);
    void FillSites(const QString &select);
    void UpdateLocalControls();
    void txtNameExit();

    QString m_enteredName;
    bool m_defaultStyle = false;
    bool m_homePageHidden = false;
};

// Shows the wizard for the model; on OK fetches the remote site (mode 2), then asks whether to open
// the new WebSite and opens and remembers it on Yes. True when a WebSite was made.
bool RunWebSiteWizard(TKorvexProject *model, QWidget *parent);

} // namespace kv::website
