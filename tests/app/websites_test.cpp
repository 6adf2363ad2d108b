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
#include "ui/filepanels/localfiles.h"
#include "ui/imaging/imagelab.h"
#include "ui/imaging/imagingarea.h"
#include "ui/imaging/mediamanager.h"
#include "ui/imaging/thumbnails.h"
#include "ui/panels/resourcedocks.h"
#include "ui/publish/websitedialogs.h"
#include "ui/shell/shelllist.h"
#include "ui/styles/stylespanel.h"
#include "ui/tagdialogs/docproperties.h"
#include "ui/tagdialogs/metadialog.h"
#include "ui/tagdialogs/tagdialog.h"
#include "ui/widgets/historycombo.h"
#include "ui/widgets/toolpanel.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/website/websitearea.h"
#include "ui/website/websitehooks.h"
#include "ui/website/websitespanel.h"
#include "ui/website/websiteproperties.h"
#include "ui/website/websitewizard.h"
#include "website/project.h"
#include "website/structuredfile.h"

#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QSignalSpy>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <unistd.h>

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

// File > Open WebSite shows the WebSites panel with the WebSite in its tree: built on first use,
// brought back when it was hidden (even when the open dialog is then cancelled), left as it is when
// it shows already.
TEST_F(WebSiteCommands, OpenWebSiteShowsTheWebSitesPanel)
{
    window->show();
    kvtest::drainEvents();
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    kvtest::drainEvents();
    auto *panel = window->findChild<kv::website::TWebSitesPanel *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    ASSERT_EQ(panel->Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(panel->Tree()->topLevelItem(0)->text(0), u"site"_s);

    action(u"mnuViewRMProjects"_s)->trigger();
    kvtest::drainEvents();
    ASSERT_FALSE(panel->isVisible());
    kv::website::TWebSiteCommands::SetOpenQuery([] { return QString(); });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    kvtest::drainEvents();
    EXPECT_TRUE(panel->isVisible());
    action(u"mnuFileOpenWebsite"_s)->trigger();
    kvtest::drainEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(window->WebSites()->IsOpen());
}

// Files dragged from the Local Files list onto the open WebSite's node are copied into its
// Documents folder, a page and a picture alike; neither opens as a document.
TEST_F(WebSiteCommands, LocalFilesDroppedOnTheWebSiteNodeAreCopiedIntoItsDocuments)
{
    window->show();
    QTemporaryDir outside;
    kvtest::writeFile(outside.filePath(u"page.htm"_s), "<p>page</p>");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(outside.filePath(u"pic.png"_s)));
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    auto *webSites = window->findChild<kv::website::TWebSitesPanel *>();
    ASSERT_NE(webSites, nullptr);
    TToolPanel *host = TResourceDocks::of(window.get())->BuildPanel(u"tpnlFiles"_s);
    ASSERT_NE(host, nullptr);
    auto *local = host->findChild<TLocalFilesPanel *>();
    ASSERT_NE(local, nullptr);
    auto *filter = local->findChild<QComboBox *>(u"cmbFilter"_s);
    ASSERT_NE(filter, nullptr);
    filter->setCurrentIndex(filter->findText(u"All Files"_s, Qt::MatchStartsWith));
    local->ShowFolder(outside.path());
    kvtest::drainEvents();
    QModelIndexList rows;
    for (const QString &name : {u"page.htm"_s, u"pic.png"_s}) {
        const int row = local->ptList->Model()->RowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        rows << local->ptList->Model()->index(row, 0);
    }
    std::unique_ptr<QMimeData> data(local->ptList->Model()->mimeData(rows));
    ASSERT_TRUE(data);

    QTreeWidget *tree = webSites->Tree();
    QWidget *target = tree->viewport();
    const QPoint at = tree->visualItemRect(tree->topLevelItem(0)).center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    kvtest::drainEvents();
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(window->MDI()->DocumentCount(), 0) << "nothing opens as a document";
    EXPECT_TRUE(QFileInfo::exists(docs + u"/page.htm"_s));
    EXPECT_TRUE(QFileInfo::exists(docs + u"/pic.png"_s));
}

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

// Tools > Check WebSite lists what it found on the WebSites panel's Checks page (the panel shown for
// it, hidden or not built before), and Yes at the question shows that page; Collect All External
// Resources there copies a picture three pages use once and points every page at the copy.
TEST_F(WebSiteCommands, CheckWebSiteFillsTheChecksPageAndCollectingWorksFromIt)
{
    QTemporaryDir outside;
    const QString pic = outside.filePath(u"pic.png"_s);
    kvtest::writeFile(pic, "PNG");
    kvtest::writeFile(docs + u"/index.htm"_s, ("<a href=\"gone.htm\">x</a><img src=\"file://" + pic + "\">").toUtf8());
    kvtest::writeFile(docs + u"/a.htm"_s, ("<img src=\"" + QDir(docs).relativeFilePath(pic) + "\">").toUtf8());
    kvtest::writeFile(docs + u"/sub/b.htm"_s, ("<img src=\"" + QDir(docs + u"/sub"_s).relativeFilePath(pic) + "\">").toUtf8());
    window->show();
    kvtest::drainEvents();
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    kvtest::drainEvents();
    auto *panel = window->findChild<kv::website::TWebSitesPanel *>();
    ASSERT_TRUE(panel && window->WebSites()->IsOpen());
    action(u"mnuViewRMProjects"_s)->trigger(); // hidden before the check
    kvtest::drainEvents();
    ASSERT_FALSE(panel->isVisible());

    QStringList texts, windows;
    {
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            texts << r.Text;
            return r.Buttons == mbYesNo ? idYes : idOK;
        });
        // The findings show in the panel, in no window of their own: one that comes is noted and closed.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                d && d->objectName() != u"frmFTPProgress"_s) {
                windows << d->objectName();
                d->reject();
            }
        });
        watch.start(20);
        ASSERT_TRUE(action(u"mnuToolsCheckWebSite"_s)->isEnabled());
        action(u"mnuToolsCheckWebSite"_s)->trigger();
        kvtest::drainEvents();
    }
    EXPECT_TRUE(windows.isEmpty()) << windows.join(u' ').toStdString();
    EXPECT_EQ(texts, QStringList{u"Korvex has found External Resources or Unverified Links. Would you like to view them now?"_s});
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->Pages()->currentIndex(), 2);
    EXPECT_EQ(panel->Pages()->currentWidget()->objectName(), u"tabChecks"_s);
    QTreeWidgetItem *errors = panel->ChecksTree()->topLevelItem(0), *resources = panel->ChecksTree()->topLevelItem(1);
    ASSERT_EQ(errors->childCount(), 1);
    EXPECT_EQ(errors->child(0)->text(0), docs + u"/gone.htm"_s);
    ASSERT_EQ(resources->childCount(), 1);
    EXPECT_EQ(resources->child(0)->text(0), u"pic.png"_s);

    // Collect All External Resources: the menu of the "Resources" root, its second item.
    const QList<kv::website::TMenuItemState> items = panel->ChecksMenuItems(resources);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].Caption, u"Collect All External Resources"_s);
    panel->RunChecksMenuItem(resources, 1);
    EXPECT_EQ(resources->childCount(), 0);
    EXPECT_EQ(panel->findChild<QLabel *>(u"lblCheckStatus"_s)->text(), u"  Resource Collection Completed."_s);
    EXPECT_EQ(QDir(docs + u"/Resources"_s).entryList(QDir::Files), QStringList{u"pic.png"_s});
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(read(docs + u"/index.htm"_s), QByteArray("<a href=\"gone.htm\">x</a><img src=\"Resources/pic.png\">"));
    EXPECT_EQ(read(docs + u"/a.htm"_s), QByteArray("<img src=\"Resources/pic.png\">"));
    EXPECT_EQ(read(docs + u"/sub/b.htm"_s), QByteArray("<img src=\"../Resources/pic.png\">"));
    EXPECT_EQ(read(pic), QByteArray("PNG"));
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

// Tools > Upload WebSite with publishing on, into the local upload folder: a replacement of the
// WebSite file that names a file outside the WebSite's folder asks first, naming the file; answered
// No, the page goes without it and the end of the upload says why.
TEST_F(WebSiteCommands, UploadAsksBeforeAReplacementReadsAFileFromOutside)
{
    const QString secret = dir.filePath(u"private/id_rsa"_s), out = dir.filePath(u"out"_s);
    kvtest::writeFile(secret, "SECRET");
    kvtest::writeFile(docs + u"/index.htm"_s, "<p>KEY</p>");
    QDir().mkpath(out);
    {
        auto root = kvtest::writeSmallWebSite(file, docs);
        WriteStgByte(root.get(), u"Publishing"_s, u"NoPublish"_s, 0);
        WriteStgByte(root.get(), u"Uploading"_s, u"UploadLocal"_s, 1);
        WriteStgString(root.get(), u"Directories"_s, u"Upload"_s, out);
        {
            auto replace = root->CreateStorage(u"Replace"_s, false);
            replace->CreateStorage(u"0"_s, false)->Commit();
            replace->Commit();
        }
        WriteStgString(root.get(), u"Replace\\0"_s, u"From"_s, u"KEY"_s);
        WriteStgByte(root.get(), u"Replace\\0"_s, u"UseFile"_s, 1);
        WriteStgString(root.get(), u"Replace\\0"_s, u"FileName"_s, secret);
        root->Commit();
    }
    window->show();
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    ASSERT_TRUE(window->WebSites() && window->WebSites()->IsOpen());
    QStringList texts;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        texts << r.Text;
        return r.Text.contains(u"outside"_s) && r.Type == mtConfirmation ? idNo : r.Type == mtConfirmation ? idYes : idOK;
    });
    // The Publishing Options question: into a copy.
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            if (auto *go = d->findChild<QPushButton *>(u"btnContinue"_s))
                go->click();
    });
    action(u"mnuToolsUploadWebSite"_s)->trigger();
    kvtest::drainEvents();
    ASSERT_EQ(texts.size(), 3) << texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(texts[1].contains(u"\n"_s + secret + u"\n"_s)) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains(u"site.kws"_s)) << texts[1].toStdString();
    EXPECT_TRUE(texts[2].contains(u"index.htm: The replacement of \"KEY\" was not made"_s)) << texts[2].toStdString();
    QFile published(out + u"/index.htm"_s);
    ASSERT_TRUE(published.open(QIODevice::ReadOnly));
    EXPECT_EQ(published.readAll(), QByteArray("<p>KEY</p>\r\n"));
}

// WebSite-Wide Replace's Body: the Document Properties dialog in its site-wide mode gives the BODY
// tag, which every page of the WebSite gets, the open one in its buffer as one undoable change.
// Information does the same with the document information dialog and the heads.
TEST_F(WebSiteCommands, WebSiteWideReplaceBodyAndInformationReachEveryPageTheOpenOneUndoably)
{
    const QString a = docs + u"/a.htm"_s, b = docs + u"/b.htm"_s, c = docs + u"/sub/c.htm"_s;
    const QByteArray pageA = "<html><head><title>A</title></head><body bgcolor=\"red\">a</body></html>";
    ASSERT_TRUE(kvtest::writeFile(a, pageA));
    ASSERT_TRUE(kvtest::writeFile(b, "<html><head></head><BODY>b</BODY></html>"));
    QDir().mkpath(docs + u"/sub"_s);
    ASSERT_TRUE(kvtest::writeFile(c, "<html><head></head><body text=\"#000000\">c</body></html>"));
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    ASSERT_TRUE(window->WebSites() && window->WebSites()->IsOpen());
    ASSERT_TRUE(window->OpenDocumentFile(a));
    TKVDocument *open = window->MDI()->ActiveDocument();
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->GetText(), QString::fromUtf8(pageA));

    auto clickWhenShown = [](const QString &button) {
        QTimer::singleShot(0, [button] {
            auto *dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto *b = dialog->findChild<QPushButton *>(button);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->isEnabled()) << button.toStdString();
            b->click();
        });
    };
    QString bodyTag;
    kv::tagdialogs::TTagDialog::SetModalHook([&](kv::tagdialogs::TTagDialog &d) {
        if (auto *properties = dynamic_cast<kv::tagdialogs::TfrmDocProperties *>(&d)) {
            EXPECT_TRUE(properties->SiteWide);
            properties->Apply(kv::tagdialogs::ReadBodyTag(u"<BODY BGCOLOR=\"#FFFFCC\" TEXT=\"#000080\">"_s));
            bodyTag = properties->BuiltBodyTag();
        } else if (auto *meta = dynamic_cast<kv::tagdialogs::TfrmMeta *>(&d)) {
            EXPECT_TRUE(meta->MultiFileMode);
            meta->cmbAuthor->setEditText(u"Ann Author"_s);
        }
        d.accept();
    });
    {
        ScopedMessageBoxHook hook([](const MessageBoxRequest &) { return idYes; });
        clickWhenShown(u"btnBody"_s);
        action(u"mnuToolsWebSiteReplace"_s)->trigger();
    }
    ASSERT_FALSE(bodyTag.isEmpty());
    EXPECT_TRUE(bodyTag.contains(u"FFFFCC"_s, Qt::CaseInsensitive)) << bodyTag.toStdString();
    for (const QString &page : {a, b, c}) {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(bodyTag)) << page.toStdString();
    }
    EXPECT_EQ(open->GetText(), u"<html><head><title>A</title></head>"_s + bodyTag + u"a</body></html>"_s);
    auto *editor = window->findChild<TGenericTextEditor *>(u"txtDocument"_s);
    ASSERT_NE(editor, nullptr);
    editor->Undo();
    EXPECT_EQ(open->GetText(), QString::fromUtf8(pageA)) << "one undo step";

    {
        ScopedMessageBoxHook hook([](const MessageBoxRequest &) { return idYes; });
        clickWhenShown(u"btnInformation"_s);
        action(u"mnuToolsWebSiteReplace"_s)->trigger();
    }
    kv::tagdialogs::TTagDialog::SetModalHook(nullptr);
    for (const QString &page : {a, b, c}) {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(u"CONTENT=\"Ann Author\""_s)) << page.toStdString();
    }
    EXPECT_TRUE(open->GetText().contains(u"CONTENT=\"Ann Author\""_s)) << open->GetText().toStdString();
    EXPECT_TRUE(open->GetText().contains(u"<title>A</title>"_s)) << "the title stays";
    editor->Undo();
    EXPECT_EQ(open->GetText(), QString::fromUtf8(pageA));
}

// A page open under another name than the one a WebSite-wide change reaches it by (a second hard
// link of it, a symbolic link to it inside the site, the user's own link to it from elsewhere) gets
// the change in its document, and the next Save keeps the change and asks nothing: WebSite-Wide
// Replace and the linking of a style sheet into the pages alike.
TEST_F(WebSiteCommands, AChangeToAPageReachesItsDocumentWhateverNameItWasOpenedBy)
{
    const QString page = docs + u"/page.htm"_s;
    QDir().mkpath(docs + u"/sub"_s);
    const QByteArray before = "<html><head></head><body>OLD</body></html>";
    ASSERT_TRUE(kvtest::writeFile(page, before));
    const QString hard = docs + u"/sub/same.htm"_s, link = docs + u"/link.htm"_s, mine = dir.filePath(u"mine.htm"_s);
    ASSERT_EQ(::link(QFile::encodeName(page).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_TRUE(QFile::link(page, link));
    ASSERT_TRUE(QFile::link(page, mine));
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    ASSERT_TRUE(window->WebSites() && window->WebSites()->IsOpen());
    action(u"mnuViewRMProjects"_s)->trigger();
    auto *panel = window->findChild<kv::website::TWebSitesPanel *>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->Host.LinkStyleSheets);
    auto pageText = [&] {
        QFile f(page);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const QString linkTag = u"<LINK REL=\"StyleSheet\" HREF=\"s.css\">"_s;
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        // Yes to the multi-file question; any other question (a save over "another file") is No.
        return r.Text.startsWith(u"Are you sure"_s) ? idYes : r.Buttons == mbYesNo ? idNo : idOK;
    });
    for (const QString &name : {hard, link, mine}) {
        SCOPED_TRACE(name.toStdString());
        // Without a second hard link, the page is written anew (another inode) at each change.
        if (name != hard)
            QFile::remove(hard);
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)); // in place: the hard link stays
        f.write(before);
        f.close();
        ASSERT_TRUE(window->OpenDocumentFile(name));
        TKVDocument *open = window->MDI()->ActiveDocument();
        ASSERT_NE(open, nullptr);
        ASSERT_EQ(open->GetText(), QString::fromLatin1(before));

        QTimer::singleShot(0, [] {
            auto *replace = qobject_cast<TfrmWSReplace *>(QApplication::activeModalWidget());
            ASSERT_NE(replace, nullptr);
            replace->btnText->click();
            replace->memFind->setPlainText(u"OLD"_s);
            replace->memReplace->setPlainText(u"NEW"_s);
            replace->findChild<QPushButton *>(u"btnOK"_s)->click();
        });
        action(u"mnuToolsWebSiteReplace"_s)->trigger();
        EXPECT_EQ(pageText(), "<html><head></head><body>NEW</body></html>");
        EXPECT_EQ(open->GetText(), u"<html><head></head><body>NEW</body></html>"_s) << "the open document took the change";
        boxes.clear();
        window->mnuFileSaveClick();
        EXPECT_EQ(boxes, QStringList()) << "Save asks nothing";
        EXPECT_EQ(pageText(), "<html><head></head><body>NEW</body></html>") << "Save keeps the change";

        panel->Host.LinkStyleSheets({page}, {u"s.css"_s}, docs);
        EXPECT_TRUE(pageText().contains(linkTag.toLatin1())) << pageText().toStdString();
        EXPECT_TRUE(open->GetText().contains(linkTag)) << "the open document took the link";
        boxes.clear();
        window->mnuFileSaveClick();
        EXPECT_EQ(boxes, QStringList()) << "Save asks nothing";
        EXPECT_TRUE(pageText().contains(linkTag.toLatin1())) << "Save keeps the link";
        EXPECT_TRUE(pageText().contains("NEW"));
        ASSERT_TRUE(window->MDI()->CloseAllDocuments());
    }
}

// The WebSites panel's Properties button goes through the model: after OK the other users of the
// shared WebSite are asked to read it again (their Reload flag in the ".chk").
TEST_F(WebSiteCommands, ThePanelsPropertiesButtonAsksTheOtherUsersToReload)
{
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    ASSERT_TRUE(window->WebSites() && window->WebSites()->IsOpen());
    const QString check = dir.filePath(u"site.chk"_s);
    {
        QFile f(check);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("{00000000-0000-0000-0000-000000000001}=Active\r\n");
    }
    action(u"mnuViewRMProjects"_s)->trigger();
    auto *panel = window->findChild<kv::website::TWebSitesPanel *>();
    ASSERT_NE(panel, nullptr);
    const auto previous = kv::website::SetDialogRunner([&](QDialog *dialog) {
        auto *d = qobject_cast<kv::website::TfrmProject *>(dialog);
        if (!d)
            return int(QDialog::Rejected);
        d->spinPort->setValue(2122);
        d->accept();
        return d->result();
    });
    panel->Button(u"spdWebSiteProp"_s)->click();
    kv::website::SetDialogRunner(previous);
    EXPECT_EQ(window->WebSites()->ServerDetails().Port, 2122);
    QFile f(check);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[{00000000-0000-0000-0000-000000000001}]") && text.contains("Reload=1")) << text.toStdString();
}

// The documents list's image tools open on what the list shows: Preview Image on the chosen
// picture, Create Thumbnails and the Multimedia Manager on the list's folder.
TEST_F(WebSiteCommands, TheDocumentsMenusImageToolsOpenOnTheChosenFileAndTheListsFolder)
{
    QImage picture(37, 21, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(docs + u"/pic.png"_s));
    kv::website::TWebSiteCommands::SetOpenQuery([&] { return file; });
    action(u"mnuFileOpenWebsite"_s)->trigger();
    ASSERT_TRUE(window->WebSites() && window->WebSites()->IsOpen());
    action(u"mnuViewRMProjects"_s)->trigger();
    auto *panel = window->findChild<kv::website::TWebSitesPanel *>();
    ASSERT_NE(panel, nullptr);
    const int allFiles = panel->FilterCombo()->findText(u"All Files"_s, Qt::MatchStartsWith);
    ASSERT_GE(allFiles, 0);
    panel->FilterCombo()->setCurrentIndex(allFiles);
    Q_EMIT panel->FilterCombo()->activated(allFiles);
    panel->Tree()->setCurrentItem(nullptr);
    panel->Tree()->setCurrentItem(panel->Tree()->topLevelItem(0));
    kvtest::drainEvents();
    ASSERT_EQ(QDir(panel->Files()->Folder()), QDir(docs));
    const int row = panel->Files()->Model()->RowOf(u"pic.png"_s);
    ASSERT_GE(row, 0);
    panel->Files()->SelectRow(row);

    QStringList shown;
    kv::imaging::SetModalHook([&](QDialog &dialog) {
        if (auto *lab = qobject_cast<kv::imaging::TfrmImageLab *>(&dialog))
            shown << u"lab "_s + QFileInfo(lab->CurrentFile()).fileName();
        else if (auto *wizard = qobject_cast<kv::imaging::TfrmThumbnailToHTML *>(&dialog))
            shown << u"thumbnails "_s + QDir(wizard->txtDirectory->text()).absolutePath() + u" to "_s +
                         QDir(wizard->txtDestDir->text()).absolutePath();
        else if (auto *manager = qobject_cast<kv::imaging::TfrmMultimedia *>(&dialog))
            shown << u"media "_s + QDir(manager->CurrentFolder()).absolutePath();
        else
            shown << QString::fromLatin1(dialog.metaObject()->className());
        return false;
    });
    for (const int item : {kv::website::dmPreviewImage, kv::website::dmThumbnails, kv::website::dmMultimedia})
        panel->RunDocumentsMenuItem(item);
    kv::imaging::SetModalHook({});
    const QString folder = QDir(docs).absolutePath();
    EXPECT_EQ(shown, (QStringList{u"lab pic.png"_s, u"thumbnails "_s + folder + u" to "_s + folder, u"media "_s + folder}));
}

// The wizard started from the WebSites panel reloads the Cascading Style Sheets panel exactly once,
// however many times the recently used WebSites change while it runs.
TEST_F(WebSiteCommands, TheStyleSheetsPanelIsReloadedOnceAfterTheWizard)
{
    window->show();
    action(u"mnuViewRMProjects"_s)->trigger();
    action(u"mnuViewRMCSS"_s)->trigger();
    kvtest::drainEvents();
    auto *styles = window->findChild<kv::styles::TStylesPanel *>();
    auto *panel = window->findChild<kv::website::TWebSitesPanel *>();
    ASSERT_NE(styles, nullptr);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(styles->isVisible());
    QSignalSpy resets(styles->tvStyles->model(), &QAbstractItemModel::modelReset);
    styles->Refresh();
    const qsizetype perReload = resets.size();
    ASSERT_GT(perReload, 0);
    resets.clear();

    const QString made = dir.filePath(u"made"_s);
    QDir().mkpath(made);
    const auto previous = kv::website::SetDialogRunner([&](QDialog *dialog) {
        auto *w = qobject_cast<kv::website::TfrmProjectWiz *>(dialog);
        if (!w)
            return int(QDialog::Rejected);
        w->butNextClick();
        w->butNextClick();
        w->txtName->setText(u"Made"_s);
        w->txtDocuments->setText(made);
        w->accept();
        return w->result();
    });
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return r.Buttons == mbYesNo ? idYes : idOK;
    });
    panel->Button(u"spdWizard"_s)->click();
    kv::website::SetDialogRunner(previous);
    ASSERT_TRUE(window->WebSites()->IsOpen()) << boxes.join(u" | "_s).toStdString();
    EXPECT_EQ(QFileInfo(window->WebSites()->FileName()).fileName(), u"Made.kws"_s);
    EXPECT_EQ(resets.size(), perReload) << "reloads: " << double(resets.size()) / double(perReload);
}
