// The main window whose preview panel shows pages in the system browser, driven through a stand-in
// browser that records the calls and answers as the window's handlers say.

#include "app/browserwindow.h"
#include "app/initialise.h"
#include "app/mainservices.h"
#include "ui/preview/previewpanel.h"
#include "common/testsupport.h"
#include "platform/programfolder.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "ui/preview/browsercontrol.h"
#include "ui/preview/frameviewer.h"
#include "ui/widgets/urlhistory.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

class FakeBrowser : public TBrowserControl {
public:
    void Navigate(const QString &address) override
    {
        // A navigation the window cancels does not happen, as in the real browser.
        if (NavigationCancelled(address))
            return;
        Navigated << address;
        m_location = address;
        Q_EMIT NavigateComplete(address);
    }
    void GoBack() override { ++Backs; }
    void GoForward() override { ++Forwards; }
    void Stop() override { ++Stops; }
    QString LocationURL() const override { return m_location; }

    QStringList Navigated;
    int Backs = 0, Forwards = 0, Stops = 0;

private:
    QString m_location;
};

class BrowserWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        KorvexOptions->SetShowPexor(true);
        KorvexOptions->SetShowKorvexCrashed(false);
        browser = new FakeBrowser;
        window = std::make_unique<TfrmMainIE>(browser);
        window->resize(900, 700);
        window->show();
        panel = window->Preview();
        panel->SetPexorPanelVisible(true);
        document = home.path() + u"/page.htm"_s;
        ASSERT_TRUE(kvtest::writeFile(document, "<p>browser page"));
        ASSERT_TRUE(window->OpenDocumentFile(document));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        FinaliseApplication();
        kv::FreeGateway();
    }
    QToolButton *button(const QString &name) const { return window->findChild<QToolButton *>(name); }

    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMainIE> window;
    FakeBrowser *browser = nullptr;
    TPreviewPanel *panel = nullptr;
    QString document;
};

TEST_F(BrowserWindowTest, TheBrowserShowsThePreviewFileOnlyWhileThePanelIsShown)
{
    EXPECT_FALSE(panel->Viewer()->isVisibleTo(window.get())) << "the own viewer stays hidden";
    browser->Navigated.clear();
    panel->RefreshActiveDocument();
    const QString preview = home.path() + u"/dareve.htm"_s;
    ASSERT_EQ(browser->Navigated, QStringList{preview});
    EXPECT_EQ(panel->AddressCombo()->currentText(), document);
    EXPECT_EQ(panel->GetCurrentAddress(), preview);
    // A page's own navigation goes ahead while the panel is shown.
    EXPECT_FALSE(browser->NavigationCancelled(u"file:///elsewhere.htm"_s));

    panel->SetPexorPanelVisible(false);
    browser->Navigated.clear();
    panel->RefreshActiveDocument();
    panel->ShowAddress(preview);
    EXPECT_TRUE(browser->Navigated.isEmpty());
    // Also one the browser starts itself is cancelled, and Stop is not passed on.
    EXPECT_TRUE(browser->NavigationCancelled(u"file:///elsewhere.htm"_s));
    panel->StopPreview();
    EXPECT_EQ(browser->Stops, 0);
}

TEST_F(BrowserWindowTest, TheSourceIsThePageTheBrowserShows)
{
    panel->RefreshActiveDocument();
    QString source = u"before"_s;
    panel->GetDocumentSource(source);
    EXPECT_EQ(source, u"<p>browser page"_s);

    const QString other = home.path() + u"/other page.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(other, "<p>other"));
    panel->ShowAddress(QUrl::fromLocalFile(other).toString());
    panel->GetDocumentSource(source);
    EXPECT_EQ(source, u"<p>other"_s);

    // A page that can not be read again leaves the source as it was.
    panel->ShowAddress(home.path() + u"/gone.htm"_s);
    panel->GetDocumentSource(source);
    EXPECT_EQ(source, u"<p>other"_s);
}

TEST_F(BrowserWindowTest, ThePageOpensNoWindowOfItsOwn)
{
    ASSERT_TRUE(browser->OnNewWindow);
    EXPECT_TRUE(browser->OnNewWindow()) << "the request is answered as dealt with";
}

TEST_F(BrowserWindowTest, ProgressShowsAPercentageAndZeroHidesIt)
{
    auto *label = window->findChild<QLabel *>(u"lblPercentage"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isHidden());
    struct Row {
        int progress, maximum;
        bool shown;
        QString text;
    };
    for (const Row &row : {Row{50, 200, true, u"25%"_s}, Row{100, 100, true, u"100%"_s}, Row{0, 100, false, u"100%"_s},
                           Row{30, 0, true, QString()}}) {
        SCOPED_TRACE(row.progress);
        Q_EMIT browser->ProgressChange(row.progress, row.maximum);
        EXPECT_EQ(!label->isHidden(), row.shown);
        EXPECT_EQ(label->text(), row.text);
    }
}

TEST_F(BrowserWindowTest, TheBrowsersCommandStatesDriveBackAndForward)
{
    QToolButton *back = button(u"btnBack"_s), *forward = button(u"btnForward"_s), *stop = button(u"btnAbort"_s);
    ASSERT_TRUE(back && forward && stop);
    Q_EMIT browser->CommandStateChange(TBrowserControl::CommandBack, true);
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    Q_EMIT browser->CommandStateChange(TBrowserControl::CommandForward, true);
    Q_EMIT browser->CommandStateChange(TBrowserControl::CommandBack, false);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());
    forward->click();
    EXPECT_EQ(browser->Forwards, 1);
    Q_EMIT browser->CommandStateChange(TBrowserControl::CommandBack, true);
    back->click();
    EXPECT_EQ(browser->Backs, 1);

    Q_EMIT browser->DownloadBegin();
    EXPECT_TRUE(stop->isEnabled());
    stop->click();
    EXPECT_EQ(browser->Stops, 1);
    Q_EMIT browser->DownloadComplete();
    EXPECT_FALSE(stop->isEnabled());
}

// The preview window with the real system browser, where the build has it and the platform draws
// it (the test's Xvfb entry), its preview panel shown, and the addresses the browser has finished
// loading.
class SystemBrowserWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kv::preview::SystemBrowserAvailable())
            GTEST_SKIP() << "no system browser here: the build has none, or the platform no OpenGL";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        InitialiseApplication({});
        KorvexOptions->SetShowPexor(true);
        KorvexOptions->SetShowKorvexCrashed(false);
        window = std::make_unique<TfrmMainIE>();
        window->resize(800, 600);
        window->show();
        window->Preview()->SetPexorPanelVisible(true);
        QObject::connect(window->ctlIE, &TBrowserControl::NavigateComplete,
                         [this](const QString &address) { completed << address; });
    }
    void TearDown() override
    {
        if (!window)
            return; // skipped
        window.reset();
        FinaliseApplication();
        kv::FreeGateway();
    }

    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMainIE> window;
    QStringList completed;
};

// It shows the preview file, and a script of the page that opens a window and then leaves for a file
// outside the page's folder gets neither.
TEST_F(SystemBrowserWindow, ShowsThePreviewAndKeepsThePageInItsFolder)
{
    const QString page = home.path() + u"/page.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(page, "<p>shown</p><script>window.open('other.htm');"
                                        "location.href = 'file:///etc/hostname';</script>"));
    const int windows = int(QApplication::topLevelWidgets().size());
    ASSERT_TRUE(window->OpenDocumentFile(page));
    window->Preview()->RefreshActiveDocument();
    const QString preview = home.path() + u"/dareve.htm"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed.contains(preview); }, 20000)) << completed.join(u", "_s).toStdString();
    EXPECT_EQ(window->ctlIE->LocationURL(), preview);
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windows);
}

// A page given Brevlets links the script library in the program's folder: the system browser reads
// that folder too, and still no other folder outside the page's. The other folder's script runs
// first when it is read; the library's then leaves for a page that tells whether it had.
TEST_F(SystemBrowserWindow, ReadsTheProgramsScriptLibraryButNoOtherFolder)
{
    const QString site = home.path() + u"/site"_s;
    const QString library = ProgramFolder() + u"HTMLFiles/probe.js"_s;
    const QString other = home.path() + u"/other/probe.js"_s;
    ASSERT_TRUE(kvtest::writeFile(library, "location.href = window.kvOtherFolderRead ? 'blocked.htm' : 'ran.htm';\n"));
    ASSERT_TRUE(kvtest::writeFile(other, "window.kvOtherFolderRead = true;\n"));
    ASSERT_TRUE(kvtest::writeFile(site + u"/ran.htm"_s, "<p>ran</p>"));
    ASSERT_TRUE(kvtest::writeFile(site + u"/blocked.htm"_s, "<p>blocked</p>"));
    const QString page = site + u"/page.htm"_s;
    const QDir from(site);
    ASSERT_TRUE(kvtest::writeFile(page, ("<html><head><script src=\"" + from.relativeFilePath(other) +
                                         "\"></script><script src=\"" + from.relativeFilePath(library) +
                                         "\"></script></head><body><p>x</p></body></html>")
                                            .toUtf8()));
    ASSERT_TRUE(window->OpenDocumentFile(page));
    window->Preview()->RefreshActiveDocument();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return completed.contains(site + u"/ran.htm"_s) || completed.contains(site + u"/blocked.htm"_s);
    }, 20000)) << completed.join(u", "_s).toStdString();
    EXPECT_FALSE(completed.contains(site + u"/blocked.htm"_s)) << "the other folder was read: " << completed.join(u", "_s).toStdString();
    EXPECT_TRUE(completed.contains(site + u"/ran.htm"_s)) << completed.join(u", "_s).toStdString();
}

// Without the plug-in, or on a platform without OpenGL (the test's offscreen entry).
TEST(BrowserVariant, WithoutASystemBrowserTheBrowserWindowCannotBeMade)
{
    if (kv::preview::SystemBrowserAvailable())
        GTEST_SKIP() << "a system browser can be made here";
    InitialiseApplication({});
    EXPECT_FALSE(BrowserControlRegistered());
    EXPECT_THROW(TfrmMainIE window, EBrowserControlError);
    FinaliseApplication();
    kv::FreeGateway();
}

} // namespace
