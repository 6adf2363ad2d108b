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
#include "../website/websitefixture.h"
#include "core/fileutils.h"
#include "website/project.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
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
// that folder too, and still no other folder outside the page's that its links do not name. The
// other folder's script (whose address the page's text does not hold) runs first when it is read;
// the library's then leaves for a page that tells whether it had.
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
    const QString otherLink = from.relativeFilePath(other);
    ASSERT_TRUE(kvtest::writeFile(page, ("<html><head><script>document.write('<script src=\"' + '" +
                                         otherLink.left(4) + "' + '" + otherLink.mid(4) +
                                         "\"><\\/script>');</script><script src=\"" + from.relativeFilePath(library) +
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

// A page in a subfolder shows what it links from above its folder, as a browser opening the file
// does: the style sheet, the picture and the script, in standards mode, whether the preview is
// written beside the document or (a file of the user's holds the preview's name) in the temporary
// folder. Its scripts read the files of its own folder, and of its WebSite's when it is in the open
// WebSite, but not the style sheet's folder outside a WebSite, nor any other local file, also not
// through a link in its own folder. The page tells what it found in its title.
TEST_F(SystemBrowserWindow, APageInASubfolderShowsWhatItLinksAndItsScriptsReadNoOtherFile)
{
    const QString site = home.path() + u"/site"_s;
    QImage picture(37, 23, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(QDir().mkpath(site + u"/images"_s));
    ASSERT_TRUE(picture.save(site + u"/images/x.png"_s));
    ASSERT_TRUE(kvtest::writeFile(site + u"/css/style.css"_s, "#probe { width: 123px; height: 5px; }\n"));
    ASSERT_TRUE(kvtest::writeFile(site + u"/js/probe.js"_s, "window.kvLinkedScript = true;\n"));
    ASSERT_TRUE(kvtest::writeFile(site + u"/data/site.txt"_s, "site data"));
    ASSERT_TRUE(kvtest::writeFile(site + u"/products/own.txt"_s, "own data"));
    // A link in the page's own folder that leads out of it.
    ASSERT_TRUE(QFile::link(u"/etc"_s, site + u"/products/outside"_s));
    const QString page = site + u"/products/index.html"_s;
    ASSERT_TRUE(kvtest::writeFile(page, R"kv(<!DOCTYPE html>
<html><head><title>Products</title>
<link rel="stylesheet" href="../css/style.css"><script src="../js/probe.js"></script>
<script>
function reads(address) {
    try {
        const request = new XMLHttpRequest();
        request.open('GET', address, false);
        request.send();
        return request.responseText.length > 0 ? 1 : 0;
    } catch (e) {
        return 0;
    }
}
window.addEventListener('load', async () => {
    let fetched = 0;
    try {
        fetched = (await (await fetch('file:///etc/passwd')).text()).length > 0 ? 1 : 0;
    } catch (e) {
    }
    const probe = document.getElementById('probe');
    document.title = 'done' + ' css' + (getComputedStyle(probe).width === '123px' ? 1 : 0) +
        ' img' + (document.getElementById('pic').naturalWidth === 37 ? 1 : 0) +
        ' js' + (window.kvLinkedScript ? 1 : 0) + ' standards' + (document.compatMode === 'CSS1Compat' ? 1 : 0) +
        ' own' + reads('own.txt') + ' site' + reads('../data/site.txt') + ' sheet' + reads('../css/style.css') +
        ' passwd' + reads('file:///etc/passwd') + ' through a link' + reads('outside/passwd') + ' fetch' + fetched;
});
</script></head>
<body><div id="probe"></div><img id="pic" src="../images/x.png"></body></html>
)kv"));
    const QString webSiteFile = home.path() + u"/site.kws"_s;
    kvtest::writeSmallWebSite(webSiteFile, site)->Commit();
    const QString temporary = GetPreviewTempFile();
    QWidget *view = nullptr;
    for (QWidget *child : window->ctlIE->findChildren<QWidget *>())
        if (child->inherits("QWebEngineView"))
            view = child;
    ASSERT_NE(view, nullptr);
    const struct {
        const char *Case;
        bool UsersOwnPreviewName; // the user's own file stands at the preview's name
        bool InWebSite;
        QString Shown; // the preview file
        const char *Found;
    } cases[] = {
        {"outside a WebSite, beside the document", false, false, site + u"/products/dareve.html"_s,
         "done css1 img1 js1 standards1 own1 site0 sheet0 passwd0 through a link0 fetch0"},
        {"outside a WebSite, from the temporary folder", true, false, temporary,
         "done css1 img1 js1 standards1 own1 site0 sheet0 passwd0 through a link0 fetch0"},
        {"in the open WebSite, from the temporary folder", true, true, temporary,
         "done css1 img1 js1 standards1 own1 site1 sheet1 passwd0 through a link0 fetch0"},
    };
    ASSERT_TRUE(window->OpenDocumentFile(page));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        const QString usersOwn = site + u"/products/dareve.html"_s;
        if (c.UsersOwnPreviewName) {
            ASSERT_TRUE(kvtest::writeFile(usersOwn, "<p>the user's own page</p>"));
        }
        if (c.InWebSite) {
            ASSERT_TRUE(window->CreateWebSitesModel()->OpenWebSite(webSiteFile));
        }
        // The page shown before goes first, with its title.
        window->ctlIE->Navigate(u"about:blank"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->property("title").toString().startsWith(u"done"_s); }, 30000));
        window->Preview()->RefreshActiveDocument();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->property("title").toString().startsWith(u"done"_s); }, 30000))
            << view->property("title").toString().toStdString() << " " << completed.join(u", "_s).toStdString();
        EXPECT_EQ(view->property("title").toString().toStdString(), c.Found);
        EXPECT_EQ(window->ctlIE->LocationURL(), c.Shown);
        EXPECT_EQ(window->Preview()->AddressCombo()->currentText(), page) << "the address names the document";
        if (c.UsersOwnPreviewName) {
            QFile own(usersOwn);
            ASSERT_TRUE(own.open(QIODevice::ReadOnly));
            EXPECT_EQ(own.readAll(), "<p>the user's own page</p>");
        }
    }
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
