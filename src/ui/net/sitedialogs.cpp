/*
 * Builds and runs two dialogs that turn text boxes into stored FTP site profiles: a step-by-step
 * wizard for a new site and a one-page form for an existing one. The wizard checks the input as
 * the user moves between pages, then Finish gathers the boxes of every page into one profile and
 * writes it. The property form works on the file named in Site: LoadSite fills the boxes from it,
 * accept writes them back through SaveSite, and Site is then read again. In both, a failed write
 * shows a message and leaves the dialog open with the input intact.
 */
#include "ui/net/sitedialogs.h"

#include "core/helpservice.h"
#include "platform/dialogs.h"
#include "ui/common/wizardpicture.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The page is returned without a parent; QStackedWidget::addWidget then takes ownership, so a
// caller that does not add it to a stack must free it itself. The stretch keeps the text at the
// top of a tall page.
QWidget *textPage(const QString &text)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(text, page);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch();
    return page;
}

} // namespace

// Builds all pages up front, so the boxes exist and hold their defaults even on a page the user
// never opens. The order of the addWidget calls on m_pages sets the page indexes, and these must
// match pgIntro, pgServer, pgLogin, pgAdvanced and pgFinal, because ShowPage and CurrentPage use
// those constants as plain indexes.
TfrmServerWizard::TfrmServerWizard(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmServerWizard"_s);
    setWindowTitle(u"Internet Site Wizard"_s);
    auto *layout = new QVBoxLayout(this);
    // The wizard's picture on the left of every page.
    auto *pictureAndPages = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setObjectName(u"imgWizard"_s);
    // The argument is true at a colour depth of 8 bits or less, that is, on a display of at most
    // 256 colours.
    picture->setPixmap(kv::ui::WizardPicture(picture->depth() <= 8));
    picture->setAlignment(Qt::AlignTop);
    pictureAndPages->addWidget(picture);
    m_pages = new QStackedWidget(this);
    pictureAndPages->addWidget(m_pages, 1);
    layout->addLayout(pictureAndPages);

    m_pages->addWidget(textPage(
        u"This wizard sets up an Internet Site: an FTP server that holds your web pages. You will need the "
        "server's address and the login name and password your provider gave you. See Help for more about servers."_s));

    auto *server = new QWidget;
    auto *serverForm = new QFormLayout(server);
    serverForm->addRow(new QLabel(u"Choose a meaningful name: it appears in the Internet files list. A server "
                                  "address looks like ftp.example.com or 192.168.1.10."_s));
    txtName = new QLineEdit(server);
    txtServer = new QLineEdit(server);
    serverForm->addRow(u"What do you want to call your server?"_s, txtName);
    serverForm->addRow(u"What is your Server Address?"_s, txtServer);
    m_pages->addWidget(server);

    auto *login = new QWidget;
    auto *loginForm = new QFormLayout(login);
    loginForm->addRow(new QLabel(u"The server needs a login name and a password to let you change your files."_s));
    txtLogin = new QLineEdit(login);
    txtPassword = new QLineEdit(login);
    txtPassword->setEchoMode(QLineEdit::Password);
    loginForm->addRow(u"What is your Login name?"_s, txtLogin);
    loginForm->addRow(u"What is your Password?"_s, txtPassword);
    auto *advanced = new QPushButton(u"&Advanced"_s, login);
    loginForm->addRow(advanced);
    connect(advanced, &QPushButton::clicked, this, &TfrmServerWizard::butAdvancedClick);
    m_pages->addWidget(login);

    auto *adv = new QWidget;
    auto *advLayout = new QVBoxLayout(adv);
    auto *group = new QGroupBox(u"Advanced Server Details"_s, adv);
    auto *advForm = new QFormLayout(group);
    txtDirectory = new QLineEdit(group);
    spnPort = new QSpinBox(group);
    // The range is that of a 16-bit port number. The defaults set on this page are what Finish
    // stores when the user skips it: port 21, keep alive on, 30 seconds and an empty directory.
    spnPort->setRange(0, 65535);
    spnPort->setValue(21);
    chkKeepAlive = new QCheckBox(u"Keep connection alive"_s, group);
    chkKeepAlive->setChecked(true);
    spnTimeOut = new QSpinBox(group);
    spnTimeOut->setRange(1, 60);
    spnTimeOut->setValue(30);
    spnTimeOut->setSuffix(u" Seconds"_s);
    advForm->addRow(u"What is your default &remote directory?"_s, txtDirectory);
    advForm->addRow(u"Port &Number:"_s, spnPort);
    advForm->addRow(chkKeepAlive);
    advForm->addRow(u"Timeout:"_s, spnTimeOut);
    advLayout->addWidget(new QLabel(u"The port is 21 unless your provider tells you otherwise."_s, adv));
    advLayout->addWidget(group);
    m_pages->addWidget(adv);

    m_pages->addWidget(textPage(
        u"Your Internet Site is now configured. Double-click its name in the Internet files list to connect. "
        "If you have problems, run this wizard again or read Help."_s));

    auto *buttons = new QHBoxLayout;
    butBack = new QPushButton(u"< &Back"_s, this);
    butNext = new QPushButton(u"&Next >"_s, this);
    butFinish = new QPushButton(u"&Finish"_s, this);
    butCancel = new QPushButton(u"Cancel"_s, this);
    auto *help = new QPushButton(u"&Help"_s, this);
    help->setObjectName(u"btnHelp"_s);
    buttons->addStretch();
    for (QPushButton *b : {butBack, butNext, butFinish, butCancel, help})
        buttons->addWidget(b);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpStringForTopic(u"frmRC_WebSites_Wizard.htm"_s)); });
    layout->addLayout(buttons);
    connect(butBack, &QPushButton::clicked, this, &TfrmServerWizard::butBackClick);
    connect(butNext, &QPushButton::clicked, this, &TfrmServerWizard::butNextClick);
    // The dialog closes as accepted only once the profile is written; otherwise it stays on the
    // last page and the user can go back or try again.
    connect(butFinish, &QPushButton::clicked, this, [this] {
        if (Finish())
            accept();
    });
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    // This has to come last, since ShowPage uses the page stack and the Back, Next and Finish
    // buttons.
    ShowPage(pgIntro);
}

int TfrmServerWizard::CurrentPage() const
{
    return m_pages->currentIndex();
}

// Every page change goes through here, so that the buttons always fit the page. The focus goes to
// the line edit findChild meets first, which depends on the order the boxes were created in:
// txtName before txtServer, txtLogin before txtPassword. The text pages have no line edit and
// leave the focus alone.
void TfrmServerWizard::ShowPage(int page)
{
    m_pages->setCurrentIndex(page);
    butBack->setEnabled(page != pgIntro);
    // Next and Finish replace each other: only one is visible at a time, and that one is made the
    // default button.
    const bool last = page == pgFinal;
    butNext->setVisible(!last);
    butFinish->setVisible(last);
    (last ? butFinish : butNext)->setDefault(true);
    // The page's first box takes the typing.
    if (auto *first = m_pages->currentWidget()->findChild<QLineEdit *>())
        first->setFocus();
}

// Leaves a page only when its input passes; otherwise a message is shown, the box at fault gets
// the focus and the page stays. An empty name is tested before SiteProfileFile so that it gets its
// own message. Names and addresses are tested trimmed, as Finish stores them.
void TfrmServerWizard::butNextClick()
{
    switch (CurrentPage()) {
    case pgIntro:
        ShowPage(pgServer);
        break;
    case pgServer:
        if (txtName->text().trimmed().isEmpty()) {
            ShowMessage(u"Please enter the name of your server"_s);
            txtName->setFocus();
        } else if (SiteProfileFile(txtName->text().trimmed()).isEmpty()) {
            // The name becomes a file name: it may not point elsewhere.
            ShowMessage(u"A server name cannot contain \"/\" or be \".\" or \"..\"."_s);
            txtName->setFocus();
        } else if (txtServer->text().trimmed().isEmpty()) {
            ShowMessage(u"Please enter the address of your server"_s);
            txtServer->setFocus();
        } else {
            ShowPage(pgLogin);
        }
        break;
    case pgLogin:
        if (LoginGiven())
            ShowPage(pgFinal); // the Advanced page is reached only through its button
        break;
    case pgAdvanced:
        ShowPage(pgFinal);
        break;
    default:
        break;
    }
}

void TfrmServerWizard::butBackClick()
{
    switch (CurrentPage()) {
    case pgFinal:
        // m_advanced records that the Advanced page has been opened, and nothing here clears it.
        // After Advanced, Back, Next the user goes from the login page straight to the last one,
        // yet Back from there shows Advanced again.
        ShowPage(m_advanced ? pgAdvanced : pgLogin);
        break;
    case pgAdvanced:
        ShowPage(pgLogin);
        break;
    case pgLogin:
        ShowPage(pgServer);
        break;
    case pgServer:
        ShowPage(pgIntro);
        break;
    default:
        break;
    }
}

// Guards both ways out of the login page, Next and Advanced. The texts are not trimmed, here or
// when stored, because a space can be part of a login name or password; a login of one space
// therefore passes.
bool TfrmServerWizard::LoginGiven()
{
    if (txtLogin->text().isEmpty()) {
        ShowMessage(u"Please enter your login name"_s);
        txtLogin->setFocus();
        return false;
    }
    if (txtPassword->text().isEmpty()) {
        ShowMessage(u"Please enter your password"_s);
        txtPassword->setFocus();
        return false;
    }
    return true;
}

void TfrmServerWizard::butAdvancedClick()
{
    if (!LoginGiven())
        return;
    m_advanced = true;
    ShowPage(pgAdvanced);
}

// Only the name is checked again here; the address, login and password rely on the checks made on
// the way to the last page.
bool TfrmServerWizard::Finish()
{
    const QString name = txtName->text().trimmed();
    const QString file = SiteProfileFile(name);
    // No message is needed: Next on the server page has already refused such a name and said why.
    if (file.isEmpty())
        return false;
    TSiteProfile profile;
    profile.Name = name;
    profile.Server = txtServer->text().trimmed();
    profile.Directory = txtDirectory->text().trimmed();
    profile.Login = txtLogin->text();
    profile.Password = txtPassword->text();
    profile.Port = spnPort->value();
    profile.KeepAlive = chkKeepAlive->isChecked();
    profile.TimeOut = spnTimeOut->value();
    QString error;
    if (!WriteSiteProfile(file, profile, true, &error)) {
        MessageDlg(u"The Internet Site could not be saved.\r\n"_s + error, mtError, mbOK);
        return false;
    }
    // Set only after the write succeeded, so SiteName never names a site whose profile could not
    // be saved.
    SiteName = name;
    return true;
}

// The constructor reads no profile. Site.FileName has to be set and LoadSite called before the
// dialog is shown, or the boxes hold only the defaults given here.
TfrmFTPServer::TfrmFTPServer(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmFTPServer"_s);
    setWindowTitle(u"Internet Server Properties"_s);
    auto *layout = new QVBoxLayout(this);
    auto *pages = new QTabWidget(this);
    auto *page = new QWidget(pages);
    pages->addTab(page, u"Server"_s);
    auto *form = new QFormLayout(page);
    // The boxes start as children of the dialog; adding them as form rows moves them to the tab
    // page.
    txtName = new QLineEdit(this);
    txtServer = new QLineEdit(this);
    txtLogin = new QLineEdit(this);
    txtPassword = new QLineEdit(this);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtDirectory = new QLineEdit(this);
    spnPort = new QSpinBox(this);
    spnPort->setRange(0, 65535);
    spnPort->setValue(21);
    spnTimeOut = new QSpinBox(this);
    spnTimeOut->setRange(1, 60);
    spnTimeOut->setValue(10);
    spnTimeOut->setSuffix(u" Seconds"_s);
    chkKeepAlive = new QCheckBox(u"Keep connection alive"_s, this);
    form->addRow(u"Server Name:"_s, txtName);
    form->addRow(u"Server Address:"_s, txtServer);
    form->addRow(u"Login:"_s, txtLogin);
    form->addRow(u"Password:"_s, txtPassword);
    form->addRow(u"Default Directory:"_s, txtDirectory);
    form->addRow(u"Port Number:"_s, spnPort);
    form->addRow(u"Timeout:"_s, spnTimeOut);
    form->addRow(chkKeepAlive);
    layout->addWidget(pages);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *help = buttons->addButton(u"&Help"_s, QDialogButtonBox::HelpRole);
    help->setObjectName(u"btnHelp"_s);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { ShowHelpTopic(HelpStringForTopic(u"dlg_FTP_Server_Properties.htm"_s)); });
    // OK runs this class's own accept, which saves first, while Cancel goes straight to
    // QDialog::reject and writes nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmFTPServer::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TfrmFTPServer::LoadSite()
{
    const TSiteProfile p = ReadSiteProfile(Site.FileName);
    // A profile without a stored name shows one derived from its file name, and OK then stores
    // that name in the profile.
    txtName->setText(p.Name.isEmpty() ? SiteDisplayName(Site.FileName) : p.Name);
    txtServer->setText(p.Server);
    txtLogin->setText(p.Login);
    txtPassword->setText(p.Password);
    txtDirectory->setText(p.Directory);
    // A spin box limits what it is given to its range: a stored timeout of 90 shows as 60, and OK
    // would write 60 back.
    spnPort->setValue(p.Port);
    spnTimeOut->setValue(p.TimeOut);
    chkKeepAlive->setChecked(p.KeepAlive);
}

// Writes to the file the site came from, whatever the name box now holds. The profile is built
// afresh from the boxes, so a field added to TSiteProfile must be set here too, or its default is
// passed on. On failure Site is left unchanged.
bool TfrmFTPServer::SaveSite(QString *error)
{
    TSiteProfile p;
    p.Name = txtName->text().trimmed();
    p.Server = txtServer->text().trimmed();
    p.Login = txtLogin->text();
    p.Password = txtPassword->text();
    p.Directory = txtDirectory->text().trimmed();
    p.Port = spnPort->value();
    p.TimeOut = spnTimeOut->value();
    p.KeepAlive = chkKeepAlive->isChecked();
    if (!WriteSiteProfile(Site.FileName, p, false, error))
        return false;
    // Read back from the file so that the caller finds the saved details in Site, not those from
    // before the edit.
    Site = ReadSiteInfo(Site.FileName);
    return true;
}

void TfrmFTPServer::accept()
{
    QString error;
    if (!SaveSite(&error)) {
        MessageDlg(u"The Internet Site could not be saved.\r\n"_s + error, mtError, mbOK);
        // Returning without QDialog::accept keeps the dialog open, so the user can correct the
        // entries or cancel.
        return;
    }
    QDialog::accept();
}
