#pragma once
// The two dialogs that write Internet site profiles: the Internet Site wizard, which creates one
// (the file holds only its keys afterwards), and the site properties dialog, which edits one in
// place (keys other tools added to the file survive).

#include "net/siteprofiles.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

class TfrmServerWizard : public QDialog {
    Q_OBJECT
public:
    enum TPage { pgIntro, pgServer, pgLogin, pgAdvanced, pgFinal };

    explicit TfrmServerWizard(QWidget *parent = nullptr);

    // The name typed, after Finish.
    QString SiteName;

    int CurrentPage() const;
    void butNextClick();
    void butBackClick();
    void butAdvancedClick();
    // Writes the profile; false (and a message) when it could not be written.
    bool Finish();

    QLineEdit *txtName, *txtServer, *txtLogin, *txtPassword, *txtDirectory;
    QSpinBox *spnPort, *spnTimeOut;
    QCheckBox *chkKeepAlive;
    QPushButton *butBack, *butNext, *butFinish, *butCancel;

private:
    void ShowPage(int page);
    // The checks of the Login page: "Please enter your login name", "Please enter your password".
    bool LoginGiven();
    QStackedWidget *m_pages;
    bool m_advanced = false;
};

class TfrmFTPServer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFTPServer(QWidget *parent = nullptr);

    // The profile edited: set SiteGiven with Site (its FileName names the file).
    bool SiteGiven = false;
    FTP_SITE_INFO Site;

    // Fills the controls from the profile file.
    void LoadSite();
    // Writes the controls into the profile file, keeping every other line of it.
    bool SaveSite(QString *error = nullptr);
    void accept() override;

    QLineEdit *txtName, *txtServer, *txtLogin, *txtPassword, *txtDirectory;
    QSpinBox *spnPort, *spnTimeOut;
    QCheckBox *chkKeepAlive;
};
