#include "core/previewfiles.h"
#include "ui/preview/browserpreview.h"
#include "ui/docwindow/documentprint.h"
#include "app/initialise.h"
#include "app/mainvariants.h"
#include "ui/docwindow/mdi.h"
#include "ui/preview/previewpanel.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editing/edittarget.h"
#include "editing/tagcommands.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "platform/registrystore.h"
#include "ui/preview/frameviewer.h"
#include "ui/widgets/urlhistory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override { InitialiseApplication({}); }
    void TearDown() override
    {
        FinaliseApplication();
        kv::FreeGateway();
    }
    QString writeFile(const QString &name, const QByteArray &text)
    {
        const QString path = home.path() + u'/' + name;
        EXPECT_TRUE(kvtest::writeFile(path, text));
        return path;
    }
    kvtest::ScopedKorvexHome home;
};

TEST_F(PreviewTest, TimerFollowsEnabledAndIntervalAndStopsAtZero)
{
    TPexor pexor(nullptr);
    EXPECT_FALSE(pexor.Timer()->isActive());
    EXPECT_EQ(pexor.Interval(), 10);
    pexor.SetEnabled(true);
    EXPECT_TRUE(pexor.Timer()->isActive());
    EXPECT_EQ(pexor.Timer()->interval(), 10000);
    pexor.SetInterval(0);
    EXPECT_TRUE(pexor.Enabled());
    EXPECT_FALSE(pexor.Timer()->isActive());
    pexor.SetInterval(2);
    EXPECT_EQ(pexor.Timer()->interval(), 2000);
    EXPECT_TRUE(pexor.Timer()->isActive());
    // The blank page of the run.
    QFile blank(pexor.BlankPagePath());
    ASSERT_TRUE(blank.open(QIODevice::ReadOnly));
    EXPECT_TRUE(blank.readAll().startsWith("<HTML>\r\n<HEAD>\r\n<TITLE> Korvex Professional 6 </TITLE>"));
}

// A window with the preview panel shown and one document open.
class PanelTest : public PreviewTest {
protected:
    void Open(const QByteArray &text)
    {
        KorvexOptions->SetShowPexor(true); // the second start-up stage shows the panel as the option says
        KorvexOptions->SetShowKorvexCrashed(false); // a window closed by the test is not a crash to report
        // The second start-up stage runs when the test first lets events run after the window
        // shows: it opens no new Normal document of its own then.
        KorvexOptions->SetStartWithNewDoc(false);
        m_window = std::make_unique<TfrmMainPexor>();
        m_window->resize(900, 700);
        m_window->show();
        m_panel = m_window->Preview();
        m_panel->SetPexorPanelVisible(true);
        m_document = writeFile(u"page.htm"_s, text);
        ASSERT_TRUE(m_window->OpenDocumentFile(m_document));
        QApplication::processEvents();
    }
    QString Shown() const { return m_panel->Viewer()->GetCurrentFile(); }
    std::unique_ptr<TfrmMainPexor> m_window;
    TPreviewPanel *m_panel = nullptr;
    QString m_document;
};

TEST_F(PanelTest, SizeLimitSuppressesTheTimedRefreshAboveTheLimitOnly)
{
    for (int length : {10240, 10241}) {
        SCOPED_TRACE(length);
        QByteArray text = "<p>";
        text += QByteArray(length - text.size(), 'x');
        Open(text);
        TPexor *pexor = m_panel->Settings();
        pexor->SetDisableSize(true);
        pexor->SetFileSizeLimit(10);
        m_panel->Viewer()->Clear();
        TKVDocument *doc = m_window->MDI()->ActiveDocument();
        doc->AppendText(u"y"_s); // one more change: still dirty
        doc->ReplaceRange(doc->GetLength() - 1, 1, QString());
        ASSERT_EQ(doc->GetLength(), length);
        ASSERT_TRUE(m_panel->PexorDirty());
        ASSERT_TRUE(m_panel->IsPexorVisible());
        Q_EMIT pexor->RefreshDue();
        EXPECT_EQ(m_panel->PexorDirty(), length > 10240);
        m_window.reset();
    }
}

TEST_F(PanelTest, PreviewFileIsWrittenBesideTheDocumentButNeverOverTheUsersOwn)
{
    Open("<p>first text");
    m_panel->RefreshActiveDocument();
    const QString preview = home.path() + u"/dareve.htm"_s;
    EXPECT_EQ(Shown(), preview);
    QFile f(preview);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(kv::preview::kPreviewMark) + "\n<p>first text");
    f.close();
    m_window.reset();

    // A file of that name that this run did not write stays as it was.
    QFile::remove(preview);
    kvtest::writeFile(preview, "the user's own");
    Open("<p>third");
    m_panel->RefreshActiveDocument();
    QFile own(preview);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), "the user's own");
    own.close();
    EXPECT_NE(Shown(), preview);
    EXPECT_FALSE(Shown().isEmpty());
    // Nor does it go when the document closes.
    m_window.reset();
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), "the user's own");
}

TEST_F(PanelTest, ScrollPositionIsKeptAcrossARefresh)
{
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += "<p>Line " + QByteArray::number(i) + "\n";
    Open(text);
    m_panel->RefreshActiveDocument();
    ASSERT_EQ(m_panel->Viewer()->ViewerCount(), 1);
    TWebPexor *viewer = m_panel->Viewer()->Viewers(0);
    viewer->ScrollTo(2000);
    const auto position = viewer->Position();
    ASSERT_NE(position, 0u);
    m_window->MDI()->ActiveDocument()->AppendText(u"<p>more"_s);
    m_panel->RefreshActiveDocument();
    EXPECT_EQ(m_panel->Viewer()->Viewers(0)->Position(), position);
}

TEST_F(PanelTest, ClosingTheLastDocumentShowsThePlaceholder)
{
    Open("<p>x");
    m_panel->RefreshActiveDocument();
    ASSERT_TRUE(m_window->MDI()->CloseActiveDocument());
    QApplication::processEvents();
    EXPECT_EQ(Shown(), QFileInfo(ProgramFolder() + u"KVTMP.HTM"_s).absoluteFilePath());
    EXPECT_TRUE(m_panel->AddressCombo()->currentText().isEmpty());
}

// ---- external browsers ----

class BrowserTest : public PreviewTest {
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        m_previous = kv::browser::SetLauncher([this](const QString &program, const QStringList &arguments) {
            m_runs << (QStringList{program} + arguments);
            return !program.contains(u"missing"_s);
        });
    }
    void TearDown() override
    {
        kv::browser::SetLauncher(std::move(m_previous));
        PreviewTest::TearDown();
    }
    void Configure(const QStringList &browsers)
    {
        ASSERT_TRUE(OpenProductKey(u"Options\\Browsers"_s, true));
        for (int i = 0; i < browsers.size(); ++i)
            KorvexReg->WriteString(u"Browser"_s + QString::number(i), browsers[i]);
        CloseProductKey(*KorvexReg);
    }
    QList<QStringList> m_runs;
    kv::browser::Launcher m_previous;
};

TEST_F(BrowserTest, LastUsedBrowserIsTriedFirstAndTheFirstConfiguredOneIsRemembered)
{
    Configure({u"/opt/one"_s, u"/opt/two"_s});
    ShowInConfiguredBrowser(u"/tmp/page.htm"_s);
    EXPECT_EQ(m_runs, (QList<QStringList>{{u"/opt/one"_s, u"/tmp/page.htm"_s}}));
    EXPECT_EQ(KorvexOptions->LastBrowserUsed(), u"/opt/one"_s);

    m_runs.clear();
    KorvexOptions->SetLastBrowserUsed(u"/opt/two"_s);
    ShowInConfiguredBrowser(u"http://example.org/a b"_s);
    EXPECT_EQ(m_runs, (QList<QStringList>{{u"/opt/two"_s, u"http://example.org/a b"_s}}));
}

TEST_F(BrowserTest, ARemovedBrowserFallsBackToTheNextOne)
{
    Configure({u"/opt/missing"_s, u"/opt/two"_s});
    KorvexOptions->SetLastBrowserUsed(u"/opt/missing"_s);
    ShowInConfiguredBrowser(u"/tmp/p.htm"_s);
    ASSERT_EQ(m_runs.size(), 2);
    EXPECT_EQ(m_runs.last(), (QStringList{u"/opt/two"_s, u"/tmp/p.htm"_s}));
    EXPECT_EQ(KorvexOptions->LastBrowserUsed(), u"/opt/two"_s);
}

TEST_F(BrowserTest, WithoutBrowsersTheUserIsAsked)
{
    QStringList asked;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return mrNo;
    });
    ShowInConfiguredBrowser(u"/tmp/p.htm"_s);
    EXPECT_TRUE(m_runs.isEmpty());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(u"You need to select a browser before you can view this site.\r\n"_s));
}

TEST_F(BrowserTest, DocumentPreviewWritesTheCurrentTextFirst)
{
    const QString file = writeFile(u"doc.htm"_s, "<p>old");
    TKVDocument doc;
    doc.FileName = file;
    doc.SetText(u"<p>new text"_s);
    const QString preview = home.path() + u"/dareve.htm"_s;
    const QString browser = writeFile(u"fakebrowser"_s, "#!/bin/sh\n");
    EXPECT_TRUE(PreviewDocumentInBrowser(&doc, preview, browser));
    EXPECT_EQ(m_runs, (QList<QStringList>{{browser, preview}}));
    QFile written(preview);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray(kv::preview::kPreviewMark) + "\n<p>new text");
}

// A document whose folder is named by someone else, previewed from the temporary folder: the line
// that points its links back at the folder is an encoded file: address, so that nothing in the name
// ends the attribute or adds markup; and a browser never takes a name for an option.
TEST_F(BrowserTest, AFoldersNameStaysInsideThePreviewsBaseAndNoNameIsAnOption)
{
    const QString folder = home.path() + u"/x\"><script>alert(1)</script> & #?%"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + u"/doc.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(file, "<p>old"));
    ASSERT_TRUE(kvtest::writeFile(folder + u"/dareve.htm"_s, "the user's own"));
    TKVDocument doc;
    doc.FileName = file;
    doc.SetText(u"<p>new"_s);
    const QString browser = writeFile(u"fakebrowser"_s, "#!/bin/sh\n");
    EXPECT_TRUE(PreviewDocumentInBrowser(&doc, folder + u"/dareve.htm"_s, browser));
    ASSERT_EQ(m_runs.size(), 1);
    QFile written(m_runs[0].value(1));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray folderAddress = QUrl::fromLocalFile(folder + u'/').toEncoded();
    EXPECT_FALSE(folderAddress.contains('"') || folderAddress.contains('<'));
    EXPECT_EQ(written.readAll(), QByteArray(kv::preview::kPreviewMark) + "\n<BASE HREF=\"" +
                                     QString::fromUtf8(folderAddress).toHtmlEscaped().toUtf8() + "\">\n<p>new");

    m_runs.clear();
    Configure({u"/opt/one"_s});
    ShowInConfiguredBrowser(u"-remote-debugging-port=9 page.htm"_s);
    ASSERT_EQ(m_runs.size(), 1); // in the browser used last
    EXPECT_EQ(m_runs[0].value(1), u"./-remote-debugging-port=9 page.htm"_s);
}

// The line that points a preview written away from its document back at the document's folder goes
// after a leading document type (before it the page would show in quirks mode), and a base the page
// names itself still decides, resolved from the document's folder. Nothing else of the text changes.
TEST(PreviewBaseLine, GoesAfterTheDocumentTypeAndKeepsThePagesOwnBase)
{
    const struct {
        const char16_t *Text;
        const char16_t *Written;
    } cases[] = {
        {u"<p>x", u"<BASE HREF=\"file:///site/products/\">\n<p>x"},
        {u"<!DOCTYPE html>\n<html><p>x", u"<!DOCTYPE html><BASE HREF=\"file:///site/products/\">\n\n<html><p>x"},
        {u"\n<!-- made by hand -->\n<!doctype HTML>\n<p>x",
         u"\n<!-- made by hand -->\n<!doctype HTML><BASE HREF=\"file:///site/products/\">\n\n<p>x"},
        {u"<?xml version=\"1.0\"?><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"><html>",
         u"<?xml version=\"1.0\"?><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">"
         u"<BASE HREF=\"file:///site/products/\">\n<html>"},
        {u"<p>a late <!DOCTYPE html>", u"<BASE HREF=\"file:///site/products/\">\n<p>a late <!DOCTYPE html>"},
        {u"<!-- never closed <!DOCTYPE html>", u"<BASE HREF=\"file:///site/products/\">\n<!-- never closed <!DOCTYPE html>"},
        {u"<!DOCTYPE html><head><!-- <base href=\"x/\"> --><base target=\"_top\"><base href=\"../css/\"></head>",
         u"<!DOCTYPE html><BASE HREF=\"file:///site/css/\">\n<head><!-- <base href=\"x/\"> --><base target=\"_top\">"
         u"<base href=\"../css/\"></head>"},
        {u"<head><BASE HREF='http://example.com/a/'></head>",
         u"<BASE HREF=\"http://example.com/a/\">\n<head><BASE HREF='http://example.com/a/'></head>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Text).toStdString());
        EXPECT_EQ(kv::preview::WithBaseLine(QString::fromUtf16(c.Text), u"/site/products"_s), QString::fromUtf16(c.Written));
    }
}

// What a preview page may read in the system browser: its document's folder, its WebSite's when the
// document is in the open WebSite; and for the parts it shows, the folders its links name, resolved
// as its own base says, never those of the pages it links to nor of addresses on the web.
TEST_F(PreviewTest, APreviewReachesItsFoldersItsWebSiteAndWhatItsLinksName)
{
    const QString root = QDir(home.path()).canonicalPath();
    const QString site = root + u"/site"_s, products = site + u"/products"_s;
    ASSERT_TRUE(QDir().mkpath(products));
    ASSERT_TRUE(QDir().mkpath(root + u"/other"_s));
    const QString page = products + u"/index.html"_s;
    const QString links = uR"kv(<link rel="stylesheet" href="../css/style.css"><img src='../images/x.png'>
<script src=../js/a.js></script><a href="../../elsewhere/page.html">away</a><area href="../maps/m.html">
<img src="http://example.com/y.png"><img src="#top"><div style="background: url( '../bg/b.png' )">
<style>@import "../css/more/print.css";</style><img src="file:///opt/pics/p.png">)kv"_s;
    const QStringList linked{site + u"/css"_s,       site + u"/images"_s,    site + u"/js"_s,
                             u"/opt/pics"_s,          site + u"/bg"_s,        site + u"/css/more"_s};
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    const struct {
        const char *Case;
        QString Document, Text, WebSite;
        QStringList Page, Linked;
    } cases[] = {
        {"outside any WebSite", page, links, QString(), {products}, linked},
        {"in the open WebSite", page, links, site, {products, site}, linked},
        {"the open WebSite is another", page, links, root + u"/other"_s, {products}, linked},
        {"the page's own base", page, u"<base href=\"../\"><img src=\"images/x.png\">"_s, QString(), {products},
         {site + u"/images"_s}},
        {"untitled: only what is named whole", QString(), links, site, {}, {u"/opt/pics"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        const kv::preview::TPreviewReach reach = kv::preview::PreviewReach(c.Document, c.Text, c.WebSite);
        EXPECT_EQ(reach.PageFolders, c.Page);
        EXPECT_EQ(sorted(reach.LinkedFolders), sorted(c.Linked));
    }
}

TEST_F(PreviewTest, APreviewPageIsReplacedWholeAndNothingIsLeftBeside)
{
    const QString folder = home.path() + u"/site"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString preview = folder + u"/dareve.htm"_s;
    for (const QString &text : {u"<p>one"_s, u"<p>two, longer than one"_s, u"<p>3"_s})
        ASSERT_TRUE(kv::preview::WritePreviewText(preview, text));
    QFile written(preview);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray(kv::preview::kPreviewMark) + "\n<p>3");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"dareve.htm"_s});
}

// ---- printing ----

TEST_F(PreviewTest, WithoutPrintersTheUserIsToldAndNothingIsTouched)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has printers";
    for (bool setup : {true, false}) {
        QList<MessageBoxRequest> boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            boxes << r;
            return mrOk;
        });
        PrintDocument(nullptr, setup);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].Text, u"There are currently no installed printers.You will need to install a Windows "
                                 u"printer to print the document."_s);
        EXPECT_EQ(boxes[0].Type, setup ? mtInformation : mtError);
        EXPECT_FALSE(QFile::exists(PrinterSetupFile()));
    }
}

TEST_F(PreviewTest, PrinterSetupSurvivesTheFile)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A5));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setCopyCount(3);
    printer.setPageMargins(QMarginsF(11, 12, 13, 14), QPageLayout::Millimeter);
    const QString file = home.path() + u"/printersetup.dat"_s;
    ASSERT_TRUE(SavePrinterSetup(printer, file));
    QPrinter loaded(QPrinter::HighResolution);
    loaded.setOutputFormat(QPrinter::PdfFormat);
    LoadPrinterSetup(loaded, file);
    EXPECT_EQ(loaded.pageLayout().pageSize().id(), QPageSize::A5);
    EXPECT_EQ(loaded.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(loaded.copyCount(), 3);
    EXPECT_EQ(loaded.pageLayout().margins(QPageLayout::Millimeter).toMargins(), QMargins(11, 12, 13, 14));
}

} // namespace

TEST_F(PanelTest, AnInsertedTagIsPreviewedAtOnceOnlyWithTagRefreshOn)
{
    Open("<p>first");
    m_panel->RefreshActiveDocument();
    const QString preview = Shown();
    ASSERT_FALSE(preview.isEmpty());
    TKVDocument *doc = m_window->MDI()->ActiveDocument();
    auto previewText = [&] {
        QFile f(preview);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        m_panel->Settings()->SetTagRefresh(on);
        TDocumentTarget target(doc);
        target.SetSelection(doc->GetLength(), 0);
        kv::editing::InsertTag(target, on ? u"<b>on</b>"_s : u"<i>off</i>"_s, QString());
        EXPECT_EQ(previewText().contains(on ? "<b>on</b>" : "<i>off</i>"), on);
    }
    m_window.reset();
}
