// "Add Site" of WebSite Properties and of the new-WebSite wizard: the window steps aside for the
// Internet Site wizard and comes back in its own modal run, with the new site chosen after Finish
// (its server details in the fields) and as it was after Cancel; the main window takes clicks
// afterwards.

#include "ui/website/websitehooks.h"
#include "ui/website/websiteproperties.h"
#include "ui/website/websitewizard.h"
#include "../../website/websitefixture.h"
#include "common/testsupport.h"
#include "net/siteprofiles.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/ownedwindow.h"
#include "ui/net/sitedialogs.h"
#include "website/structuredfile.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using kv::website::TfrmProject;
using kv::website::TfrmProjectWiz;

namespace {

// The main window: a button that counts the clicks the window system delivers to it.
struct MainWindow {
    // Returns after the window is exposed, because takesAClick needs the native window behind
    // windowHandle(), which exists once the window has been shown.
    MainWindow()
    {
        window.resize(400, 300);
        button = new QPushButton(u"File"_s, &window);
        button->setGeometry(10, 10, 80, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    bool takesAClick()
    {
        const int before = clicks;
        // The click goes to the native window, not to the button, so Qt applies its modality rules
        // on the way and a modal dialog that still blocks this window would swallow it. The button
        // is a direct child, so its geometry is already in window coordinates: 10, 10, 80 by 30
        // gives a centre of 49, 24.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        QApplication::processEvents();
        return clicks == before + 1;
    }
    QWidget window;
    QPushButton *button = nullptr;
    int clicks = 0;
};

// Runs the dialogs: the Internet Site wizard is filled in and finished (or cancelled) at once; any
// other dialog (the one under test) runs modally for real.
struct WizardAnswers {
    // The lambda captures this and the replaced runner is kept for the destructor to put back.
    // previous is declared last, so the counters and flags the lambda uses are initialised before
    // it is installed.
    explicit WizardAnswers(bool finish)
        : previous(kv::website::SetDialogRunner([this, finish](QDialog *dialog) {
              if (auto *wizard = qobject_cast<TfrmServerWizard *>(dialog)) {
                  ++wizards;
                  ownerShownMeanwhile = owner && owner->isVisible();
                  if (!finish)
                      return int(QDialog::Rejected);
                  wizard->txtName->setText(u"New Site"_s);
                  wizard->txtServer->setText(u"ftp.new.example"_s);
                  wizard->txtLogin->setText(u"newuser"_s);
                  wizard->txtPassword->setText(u"newpass"_s);
                  wizard->spnPort->setValue(2121);
                  // A Finish that refuses the fields is reported as Rejected, so the window under
                  // test sees a cancelled wizard and the checks for the new site fail.
                  return wizard->Finish() ? int(QDialog::Accepted) : int(QDialog::Rejected);
              }
              return dialog->exec();
          }))
    {
    }
    ~WizardAnswers() { kv::website::SetDialogRunner(previous); }
    QWidget *owner = nullptr;
    int wizards = 0;
    // Starts true so that a run in which the wizard was never asked for fails the check that the
    // owner was hidden.
    bool ownerShownMeanwhile = true;
    kv::website::TDialogRunner previous;
};

// What the window under test was like once it was back from the wizard, looked at from its run.
struct Back {
    bool runGoesOn = false;
    bool visible = false;
    bool modal = false;
    QString site, server, user;
    int port = 0;
};

class AddSite : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(program.path() + u'/');
        QDir().mkpath(docs);
        kvtest::writeSmallWebSite(file, docs)->Commit();
    }
    kvtest::ScopedKorvexHome home;
    QTemporaryDir program, dir;
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
};

} // namespace

TEST_F(AddSite, PropertiesComeBackWithTheNewSiteOrAsTheyWere)
{
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "Finish" : "Cancel");
        kvtest::writeSmallWebSite(file, docs)->Commit();
        MainWindow main;
        TOwnedWindow<TfrmProject> d(&main.window);
        d->WebSiteNodeText = u"site"_s;
        d->WebSiteNode = kv::website::TProjectNodeData{file, docs, 0};
        // release() passes ownership to the shared pointer the dialog holds. Opening with
        // deny-none lets the same file be opened a second time for the checks below while the
        // dialog object still exists.
        d->WebSiteStorage = std::shared_ptr<TPTStgStorage>(
            OpenStorageFile(file, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE).release());
        d->PID = u"{ME}"_s;
        d->LoadSettings();
        d->ShowPage(u"Web Server"_s);
        WizardAnswers answers(finish);
        answers.owner = d.get();
        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
            boxes << box.Text;
            return idOK;
        });
        Back back;
        // Queued before Execute blocks, this fires inside the dialog's modal loop. The look at the
        // window sits in a second timer, so it is taken from a later turn of the event loop, after
        // the click handler has returned, and not from within the handler.
        QTimer::singleShot(0, d.get(), [&] {
            d->butServers->click();
            QTimer::singleShot(0, d.get(), [&] {
                back.runGoesOn = true;
                back.visible = d->isVisible();
                back.modal = QApplication::activeModalWidget() == d.get();
                back.site = d->cmbServers->currentText();
                back.server = d->txtWebServer->text();
                back.user = d->txtUser->text();
                back.port = d->spinPort->value();
                d->accept();
            });
        });
        EXPECT_TRUE(d->Execute()) << "OK, given after the dialog came back";
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(u"you will return to the Project Properties"_s));
        EXPECT_EQ(answers.wizards, 1);
        EXPECT_FALSE(answers.ownerShownMeanwhile) << "the dialog steps aside while the wizard runs";
        EXPECT_TRUE(back.runGoesOn && back.visible && back.modal) << "shown again, in its own modal run";
        if (finish) {
            EXPECT_EQ(back.site, u"New Site"_s);
            EXPECT_EQ(back.server, u"ftp.new.example"_s) << "the chosen site's details";
            EXPECT_EQ(back.user, u"newuser"_s);
            EXPECT_EQ(back.port, 2121);
        } else {
            EXPECT_EQ(back.site, u"[None]"_s);
            EXPECT_EQ(back.server, u"www.example.org"_s) << "the server details as they were";
            EXPECT_EQ(back.user, u"ann"_s);
        }
        // The dialog's storage is transacted, so a fresh opening shows what was committed on OK,
        // not what the dialog merely holds.
        const auto root = OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED);
        EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Name"_s), finish ? u"New Site"_s : u"[None]"_s);
        EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Server"_s),
                  finish ? u"ftp.new.example"_s : u"www.example.org"_s);
        EXPECT_TRUE(main.takesAClick()) << "the main window takes clicks after the dialog";
        // The site's profile is a file of its own, which rewriting site.kws does not touch; left
        // in place it would still be there for the Cancel round.
        QFile::remove(SiteProfileFile(u"New Site"_s));
    }
}

TEST_F(AddSite, TheWebSiteWizardComesBackWithTheNewSite)
{
    MainWindow main;
    TOwnedWindow<TfrmProjectWiz> w(&main.window);
    WizardAnswers answers(true);
    answers.owner = w.get();
    ScopedMessageBoxHook hook([](const MessageBoxRequest &) { return idOK; });
    Back back;
    QTimer::singleShot(0, w.get(), [&] {
        w->butServersClick();
        QTimer::singleShot(0, w.get(), [&] {
            back.runGoesOn = true;
            back.visible = w->isVisible();
            back.modal = QApplication::activeModalWidget() == w.get();
            back.site = w->findChild<QComboBox *>(u"cmbServers"_s)->currentText();
            w->reject();
        });
    });
    // The run is ended by reject() in the second timer, so Rejected is expected here although the
    // Internet Site wizard itself was accepted.
    EXPECT_EQ(w->exec(), int(QDialog::Rejected));
    EXPECT_EQ(answers.wizards, 1);
    EXPECT_FALSE(answers.ownerShownMeanwhile);
    EXPECT_TRUE(back.runGoesOn && back.visible && back.modal);
    EXPECT_EQ(back.site, u"New Site"_s);
    EXPECT_TRUE(main.takesAClick());
}
