// The WebSite commands of the main window (offscreen): File > Open WebSite and Close WebSite, a
// ".kws" file given to File > Open or dropped on the window, and the upload's offer to set the
// server details, which opens the properties dialog.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "../website/websitefixture.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/common/areas.h"
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/website/websitearea.h"
#include "ui/website/websitehooks.h"
#include "ui/website/websiteproperties.h"
#include "website/project.h"
#include "website/structuredfile.h"

#include <QAction>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class WebSiteCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        window = std::make_unique<TfrmMain>();
        QDir().mkpath(docs);
        kvtest::writeFile(docs + u"/index.htm"_s, "<p>home</p>");
        auto root = kvtest::writeSmallWebSite(file, docs);
        UpdateStgString(root.get(), u"Internet"_s, u"Server"_s, QString());
        root->Commit();
    }
    void TearDown() override
    {
        kv::website::TWebSiteCommands::SetOpenQuery({});
        TFileCommands::SetOpenQuery({});
        window.reset();
        FinaliseApplication();
        kv::FreeGateway();
    }
    QAction *action(const QString &name) const { return window->findChild<QAction *>(name); }

    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
    std::unique_ptr<TfrmMain> window;
};

} // namespace

// Open WebSite opens the chosen file and remembers it; the WebSite commands follow; Close WebSite
// closes it and it is not the one to reopen at the next start.
TEST_F(WebSiteCommands, OpenAndCloseFromTheFileMenu)
{
    EXPECT_TRUE(action(u"mnuFileOpenWebsite"_s)->isEnabled());
    EXPECT_FALSE(action(u"mnuFileCloseWebsite"_s)->isEnabled());
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    ASSERT_NE(window->WebSites(), nullptr);
    EXPECT_EQ(window->WebSites()->FileName(), file);
    EXPECT_TRUE(window->WebSites()->History.contains(file));
    EXPECT_TRUE(action(u"mnuFileCloseWebsite"_s)->isEnabled());
    EXPECT_TRUE(action(u"mnuToolsUploadWebSite"_s)->isEnabled());
    action(u"mnuFileCloseWebsite"_s)->trigger();
    EXPECT_FALSE(window->WebSites()->IsOpen());
    EXPECT_FALSE(action(u"mnuFileCloseWebsite"_s)->isEnabled());
}

// A WebSite file never becomes a text tab: File > Open, a drop and the open call open it as the
// WebSite.
TEST_F(WebSiteCommands, WebSiteFilesOpenAsWebSites)
{
    TFileCommands::SetOpenQuery([&](const QString &) { return TFileCommands::TOpenChoice{{file}, 0}; });
    window->FileCommands()->OpenDocumentDialog();
    EXPECT_EQ(window->MDI()->DocumentCount(), 0);
    ASSERT_NE(window->WebSites(), nullptr);
    EXPECT_EQ(window->WebSites()->FileName(), file);
    window->WebSites()->CloseWebSite(false);

    const QString upper = dir.filePath(u"SITE2.KWS"_s);
    QFile::copy(file, upper);
    window->FileCommands()->DropFiles({upper});
    EXPECT_EQ(window->MDI()->DocumentCount(), 0);
    EXPECT_EQ(window->WebSites()->FileName(), upper);
    window->WebSites()->CloseWebSite(false);
    EXPECT_TRUE(window->OpenDocumentFile(file));
    EXPECT_EQ(window->MDI()->DocumentCount(), 0);
    EXPECT_EQ(window->WebSites()->FileName(), file);
}

// Upload with no server: "Yes" opens the properties dialog on its Web Server page; what is entered
// there is in the WebSite afterwards.
TEST_F(WebSiteCommands, UploadOffersTheWebServerPage)
{
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    ASSERT_TRUE(window->WebSites() && window->WebSites()->IsOpen());
    int shown = 0;
    const auto previous = kv::website::SetDialogRunner([&](QDialog *dialog) {
        auto *d = qobject_cast<kv::website::TfrmProject *>(dialog);
        if (!d)
            return int(QDialog::Rejected);
        ++shown;
        EXPECT_EQ(d->pages->currentIndex(), 3) << "the Web Server page";
        d->txtWebServer->setText(u"127.0.0.1"_s);
        d->spinPort->setValue(2121);
        d->accept();
        return d->result();
    });
    QStringList texts;
    {
        QList<int> replies{idYes, idYes};
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            texts << r.Text;
            return replies.isEmpty() ? idOK : replies.takeFirst();
        });
        action(u"mnuToolsUploadWebSite"_s)->trigger();
    }
    kv::website::SetDialogRunner(previous);
    EXPECT_EQ(shown, 1) << texts.join(u" | "_s).toStdString();
    EXPECT_EQ(window->WebSites()->ServerDetails().Server, u"127.0.0.1"_s);
    EXPECT_EQ(window->WebSites()->ServerDetails().Port, 2121);
}
