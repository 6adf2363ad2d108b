// The apply wizard: its pages and buttons, the texts it puts into documents, and linking a sheet into
// a folder or a WebSite (the WebSite opened from its list, its check-outs and backup).

#include "ui/styles/exportstyle.h"

#include "core/korvexreg.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/styles/stylestore.h"
#include "ui/styles/stylewebsites.h"
#include "common/testsupport.h"
#include "website/sharedsite.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::styles;

namespace {

// A file that is missing or can't be opened gives an empty array, the same as an empty file, so
// comparisons with a literal text also prove that the file is there.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program folder whose css.loc names the default location and one WebSite, a tree with the
// default location's sheet "site.css", and WebSite hooks the test fills.
class ExportStyleTest : public ::testing::Test {
protected:
    // Runs before each test. The program folder is set first, because the folder of the sheets and
    // css.loc are asked for and written right after it.
    void SetUp() override
    {
        SetProgramFolder(home.path() + u"/"_s);
        kv::CreateGateway();
        QDir().mkpath(CssFolder());
        siteFolder = home.path() + u"/sites/Shop/"_s;
        QDir().mkpath(siteFolder);
        // css.loc holds pairs of lines, a location's name and then its folder, separated by CR LF.
        // Here the pairs are Default with the style sheet folder and Shop with siteFolder.
        kvtest::writeFile(CssLocationFile(), (u"Default\r\n"_s + CssFolder() + u"\r\nShop\r\n"_s + siteFolder).toUtf8());
        sheetPath = CssFolder() + u"site.css"_s;
        kvtest::writeFile(sheetPath, "P {color : red;}\r\n");
        // The tree widget owns the node once it is added as a top-level item, so nothing here
        // deletes it, and clearing the tree leaves root and sheet dangling.
        root = new TStyleNode(u"Default"_s);
        tree.addTopLevelItem(root);
        // The tree gets the same rule as the file on disk. Tests that copy the sheet compare with
        // the file, while the texts put into documents are rendered from these nodes.
        sheet = store.ParseStyleSheetIntoTree(u"P {color : red;}\r\n"_s, u"site.css"_s, root);
        // The hooks outlive a test, so each one starts from empty hooks and sets just those it
        // needs.
        StyleWebSiteHooks() = {};
    }
    // The hooks hold lambdas that refer to the test's locals and to this fixture. They are emptied
    // here, before those objects can be reached through them from a later test.
    void TearDown() override
    {
        StyleWebSiteHooks() = {};
        SetProgramFolder(QString());
    }
    // Builds the wizard's view of the open documents from a plain list. The list is captured by
    // value but holds bare pointers, so the documents must outlive the wizard. The first one
    // counts as active, and an empty list gives a null active document.
    TExportDocuments documentsOf(QList<TKVDocument *> open, QString *replaced = nullptr)
    {
        TExportDocuments d;
        d.Open = [open] { return open; };
        d.Active = [open] { return open.isEmpty() ? nullptr : open.first(); };
        d.SelectionText = [] { return u"Hello"_s; };
        // Records the new text if the caller asked for it and reports success. No document is
        // changed, so the inline test looks at the recorded string and not at a document.
        d.ReplaceSelection = [replaced](const QString &t) {
            if (replaced)
                *replaced = t;
            return true;
        };
        return d;
    }
    // Expects a new, empty document, since the text is inserted at position 0. The file name
    // matters too, because a relative href is worked out from the document's folder.
    static void page(TKVDocument &document, const QString &file, const QString &text)
    {
        document.FileName = file;
        document.ReplaceRange(0, 0, text);
    }

    // Declared first, so it is destroyed last, after the tree and the store. The tree in turn
    // comes before the store, which is given its address.
    kvtest::ScopedKorvexHome home;
    QString siteFolder, sheetPath;
    QTreeWidget tree;
    TStyleStore store{&tree};
    TStyleNode *root = nullptr;
    TStyleNode *sheet = nullptr;
};

} // namespace

// Follows the wizard through its page indexes: 0 is the first page of a sheet, 1 the insert page,
// 2 the inline page and 3 the target page. From page 1 the ticked radio button decides whether
// Next leads to 2 or 3.
TEST_F(ExportStyleTest, PagesAndButtonsFollowTheChoices)
{
    // A style opens on the insert page, without a way back.
    TfrmExportStyle style(FindChildByCaption(sheet, u"P"_s), sheetPath, documentsOf({}));
    EXPECT_EQ(style.Pages->currentIndex(), 1);
    EXPECT_FALSE(style.btnBack->isEnabled());
    // Nothing is ticked yet, so there is no page for Next to lead to.
    EXPECT_FALSE(style.btnNext->isEnabled());
    style.rbInline->setChecked(true);
    style.Next();
    EXPECT_EQ(style.Pages->currentIndex(), 2);
    EXPECT_TRUE(style.btnFinish->isVisibleTo(&style));
    EXPECT_FALSE(style.btnFinish->isEnabled());
    // Reaching the inline page is not enough for Finish, which waits until a tag is chosen.
    style.rbSpan->setChecked(true);
    EXPECT_TRUE(style.btnFinish->isEnabled());
    style.Back();
    EXPECT_EQ(style.Pages->currentIndex(), 1);
    style.rbTop->setChecked(true);
    style.Next();
    EXPECT_EQ(style.Pages->currentIndex(), 3);
    // A style put in at the top has two possible targets, against the four that linking a sheet
    // offers below.
    EXPECT_EQ(style.cmbTarget->count(), 2);

    // A sheet opens on the first page with linking ticked; linking offers four targets.
    TfrmExportStyle wizard(sheet, sheetPath, documentsOf({}));
    EXPECT_EQ(wizard.Pages->currentIndex(), 0);
    EXPECT_TRUE(wizard.rbLink->isChecked());
    // css.loc names two locations, but the default one is no WebSite, which leaves Shop alone in
    // the list.
    EXPECT_EQ(wizard.cmbWebSite->count(), 1);
    wizard.Next();
    EXPECT_EQ(wizard.Pages->currentIndex(), 3);
    EXPECT_EQ(wizard.cmbTarget->count(), 4);
    EXPECT_EQ(wizard.cmbTarget->currentIndex(), -1);
    EXPECT_FALSE(wizard.btnFinish->isEnabled());
    wizard.cmbTarget->setCurrentText(u"All HTML Documents in a Directory..."_s);
    EXPECT_TRUE(wizard.grpFolder->isVisibleTo(&wizard));
    EXPECT_FALSE(wizard.grpWebSite->isVisibleTo(&wizard));
    EXPECT_FALSE(wizard.btnFinish->isEnabled()); // empty directory field
    // Setting the text is enough to have the button judged again, with no further action on the
    // page.
    wizard.edtFolder->setText(u"/tmp"_s);
    EXPECT_TRUE(wizard.btnFinish->isEnabled());
    // The directory field still holds its text. Finish must go by the target chosen now, not by a
    // field that belongs to another target.
    wizard.cmbTarget->setCurrentText(u"All Documents in a Website"_s);
    EXPECT_FALSE(wizard.btnFinish->isEnabled()); // no WebSite chosen
    wizard.Back();
    EXPECT_EQ(wizard.Pages->currentIndex(), 0);
    // The WebSite group came up with the choice of target, so it has to go again when the wizard
    // leaves the target page.
    EXPECT_FALSE(wizard.grpWebSite->isVisibleTo(&wizard));
}

// The steps build on each other: a and b keep the STYLE block of the second step, and the link of
// the third step goes into a text that already holds it.
TEST_F(ExportStyleTest, TextsPutIntoTheDocuments)
{
    // Inline: the selection inside a SPAN with the style's declarations.
    QString replaced;
    TKVDocument a, b;
    page(a, home.path() + u"/a.html"_s, u"<html><head>\r\n</head><body>Hello</body></html>"_s);
    // This page differs from the first in its upper-case tags, its folder and a head without a
    // line break, so the place before the closing head tag must be found in either case.
    page(b, home.path() + u"/sub/b.html"_s, u"<HTML><HEAD></HEAD></HTML>"_s);
    TfrmExportStyle inline_(FindChildByCaption(sheet, u"P"_s), sheetPath, documentsOf({&a, &b}, &replaced));
    inline_.rbInline->setChecked(true);
    inline_.Next();
    inline_.rbSpan->setChecked(true);
    inline_.Finish();
    // Hello comes from the SelectionText function of documentsOf, the declarations from the tree
    // node of the style.
    EXPECT_EQ(replaced, u"<SPAN STYLE=\"color : red;\" >Hello</SPAN>"_s);

    // A STYLE block in every open document.
    TfrmExportStyle block(sheet, sheetPath, documentsOf({&a, &b}));
    // A sheet opens with linking ticked, so inserting has to be chosen explicitly.
    block.rbInsert->setChecked(true);
    block.Next();
    block.cmbTarget->setCurrentText(u"All Opened HTML Documents"_s);
    block.Finish();
    // The rule is written anew from the tree and not copied from the file: the file's "P {color :
    // red;}" becomes "P { color : red;}".
    const QString style = u"<STYLE type=\"text/css\">\r\nP { color : red;}\r\n</STYLE>\r\n"_s;
    EXPECT_EQ(a.GetText(), u"<html><head>\r\n"_s + style + u"</head><body>Hello</body></html>"_s);
    EXPECT_EQ(b.GetText(), u"<HTML><HEAD>"_s + style + u"</HEAD></HTML>"_s);

    // A LINK into the active document, its href relative with slashes; asked first while a
    // WebSite is open, and No leaves the document alone.
    const QString before = a.GetText();
    // Both hooks together make a WebSite look open, which is what brings up the question before
    // linking.
    StyleWebSiteHooks().PanelExists = [] { return true; };
    StyleWebSiteHooks().OpenFile = [this] { return siteFolder + u"Shop.kws"_s; };
    QStringList asked;
    // The message box hook captures this by reference, so the change at the end of the loop makes
    // the first run answer No and the second Yes.
    int answer = idNo;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return answer;
    });
    // The text is compared once, after both runs. Had the run answered with No linked as well, the
    // document would hold two LINK lines and not the one expected.
    for (int run = 0; run < 2; ++run) {
        TfrmExportStyle link(sheet, sheetPath, documentsOf({&a, &b}));
        link.Next();
        link.cmbTarget->setCurrentText(u"Currently Selected HTML Document"_s);
        link.Finish();
        answer = idYes;
    }
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(u"You currently have a website open.\r\nSelecting this option will result in the currently "
                                    "open and selected document being linked to the style sheet site.css\r\n"_s))
        << asked[0].toStdString();
    QString linked = before;
    // The document lies in the home folder and the sheet in its Css folder, which makes the
    // relative href "Css/site.css". The line goes directly before the closing head tag.
    linked.insert(before.indexOf(u"</head>"_s), u"<LINK REL=\"STYLESHEET\" HREF=\"Css/site.css\" TYPE=\"text/css\" >\r\n"_s);
    EXPECT_EQ(a.GetText(), linked);
    // The target is the active document, which is the first of the list, so b still has just the
    // STYLE block from the step before.
    EXPECT_EQ(b.GetText(), u"<HTML><HEAD>"_s + style + u"</HEAD></HTML>"_s);
}

TEST_F(ExportStyleTest, LinkingADirectoryCopiesTheSheetAndLinksItsHtmlFiles)
{
    // The three files cover a page beside the sheet, a page one folder deeper, and a file with a
    // head tag that is no HTML file by its extension.
    QTemporaryDir dir;
    kvtest::writeFile(dir.path() + u"/index.html"_s, "<head>\n</head>\n");
    kvtest::writeFile(dir.path() + u"/sub/page.htm"_s, "<head></head>");
    kvtest::writeFile(dir.path() + u"/notes.txt"_s, "<head></head>");
    QStringList asked;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return idYes;
    });
    TfrmExportStyle wizard(sheet, sheetPath, documentsOf({}));
    wizard.Next();
    wizard.cmbTarget->setCurrentText(u"All HTML Documents in a Directory..."_s);
    wizard.edtFolder->setText(dir.path());
    wizard.Finish();
    EXPECT_EQ(readAll(dir.path() + u"/site.css"_s), readAll(sheetPath));
    // The inserted line ends as the page's own lines do, here with LF alone. The page below has no
    // line end to follow and gets CR LF.
    EXPECT_EQ(readAll(dir.path() + u"/index.html"_s), QByteArray("<head>\n<LINK REL=\"StyleSheet\" HREF=\"site.css\">\n</head>\n"));
    // The page lies one folder below the sheet, so its href climbs with "../".
    EXPECT_EQ(readAll(dir.path() + u"/sub/page.htm"_s), QByteArray("<head><LINK REL=\"StyleSheet\" HREF=\"../site.css\">\r\n</head>"));
    EXPECT_EQ(readAll(dir.path() + u"/notes.txt"_s), QByteArray("<head></head>"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], u"Korvex is copying the style sheet \"site.css\" to the directory \""_s + dir.path() + u"\"."_s);

    // A sheet that can not be copied there links nothing.
    asked.clear();
    QTemporaryDir blocked;
    kvtest::writeFile(blocked.path() + u"/index.html"_s, "<head></head>");
    // A folder that already has the sheet's name makes the copy fail. Unlike taken-away write
    // permission, this also holds when the tests run as root.
    QDir().mkpath(blocked.path() + u"/site.css"_s);
    TfrmExportStyle again(sheet, sheetPath, documentsOf({}));
    again.Next();
    again.cmbTarget->setCurrentText(u"All HTML Documents in a Directory..."_s);
    again.edtFolder->setText(blocked.path());
    again.Finish();
    EXPECT_EQ(asked.size(), 2); // the copying note and the error
    // Had the page been changed although the copy failed, its link would lead to a sheet that is
    // not there.
    EXPECT_EQ(readAll(blocked.path() + u"/index.html"_s), QByteArray("<head></head>"));
}

// Linking a folder another account can write in: a link planted at the sheet's name is replaced by
// the sheet, never written through, and a page that is a link to a private page is named and left
// as it is.
TEST_F(ExportStyleTest, LinkingASharedDirectoryWritesNothingOutsideIt)
{
    kvtest::SharedSite s;
    ASSERT_TRUE(kvtest::writeBytesAt(s.page(u"index.html"_s), "<head></head>"));
    // If the copy were written through this link, the bytes of the sheet would land in the private
    // file it points to.
    ASSERT_TRUE(kvtest::plantLink(s.secret, s.page(u"site.css"_s)));
    ASSERT_TRUE(kvtest::plantLink(s.secret, s.page(u"planted.htm"_s)));
    QStringList asked;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return idYes;
    });
    TfrmExportStyle wizard(sheet, sheetPath, documentsOf({}));
    wizard.Next();
    wizard.cmbTarget->setCurrentText(u"All HTML Documents in a Directory..."_s);
    wizard.edtFolder->setText(s.site);
    wizard.Finish();
    EXPECT_TRUE(s.privateUntouched());
    EXPECT_EQ(kvtest::bytesAt(s.page(u"site.css"_s)), readAll(sheetPath));
    EXPECT_EQ(kvtest::bytesAt(s.page(u"index.html"_s)), "<head><LINK REL=\"StyleSheet\" HREF=\"site.css\">\r\n</head>");
    // The texts of all boxes are joined, so it does not matter which box names the page. The
    // leading line break shows that the name starts a line of its own.
    EXPECT_TRUE(asked.join(u" | "_s).contains(u"\nplanted.htm (outside the WebSite's folder)"_s)) << asked.join(u" | "_s).toStdString();
}

TEST_F(ExportStyleTest, ChoosingAWebSiteOpensItAndLinkingSkipsCheckedOutFilesAfterABackup)
{
    // The four files are told apart by the two hooks below: index.html and page.shtml are
    // accepted, out.html has an accepted type but counts as checked out, and other.htm is refused
    // by its type.
    kvtest::writeFile(siteFolder + u"index.html"_s, "<head></head>");
    kvtest::writeFile(siteFolder + u"out.html"_s, "<head></head>");
    kvtest::writeFile(siteFolder + u"page.shtml"_s, "<head></head>");
    kvtest::writeFile(siteFolder + u"other.htm"_s, "<head></head>");
    // No such file is made. The path alone matters: it is what the hooks report as open, and the
    // name Old in the message is taken from it.
    QString openFile = home.path() + u"/sites/Old/Old.kws"_s;
    bool panel = true;
    QStringList calls;
    TStyleWebSiteHooks &hooks = StyleWebSiteHooks();
    hooks.PanelExists = [&] { return panel; };
    hooks.OpenFile = [&] { return openFile; };
    // Close and Open also change openFile, which the OpenFile hook reports, so the wizard sees the
    // effect of its own calls as it would with a real WebSite.
    hooks.Close = [&] {
        calls << u"close"_s;
        openFile.clear();
        return true;
    };
    hooks.Open = [&](const QString &file) {
        calls << u"open "_s + file;
        openFile = file;
        return true;
    };
    hooks.ShowStylesTab = [&] { calls << u"show panel"_s; };
    hooks.Backup = [&] { calls << u"backup"_s; };
    hooks.IsFileType = [](const QString &file) { return file.endsWith(u".html"_s) || file.endsWith(u".shtml"_s); };
    hooks.IsCheckedOut = [](const QString &file) { return file.endsWith(u"out.html"_s); };
    QStringList asked;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return idYes;
    });

    TfrmExportStyle wizard(sheet, sheetPath, documentsOf({}));
    EXPECT_EQ(wizard.cmbWebSite->currentIndex(), -1); // the open WebSite is not listed
    wizard.Next();
    wizard.cmbTarget->setCurrentText(u"All Documents in a Website"_s);
    wizard.cmbWebSite->setCurrentIndex(0);
    // Called directly, since QComboBox does not emit activated() for an index set from code.
    wizard.ChooseWebSite(u"Shop"_s);
    // The open WebSite must be closed before the next one is opened. The file to open is the
    // folder from css.loc plus the location's name and ".kws".
    EXPECT_EQ(calls, QStringList({u"close"_s, u"open "_s + siteFolder + u"Shop.kws"_s}));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], u"You currently have the website \"Old\" open. Korvex will now close this website and open website "
                        "\"Shop\"."_s);
    // The open one chosen again: nothing more.
    wizard.ChooseWebSite(u"Shop"_s);
    EXPECT_EQ(calls.size(), 2);
    EXPECT_TRUE(wizard.btnFinish->isEnabled());

    // The tree reloaded while the wizard is open (an opened WebSite changes the locations).
    tree.clear();
    // Clearing the tree deleted the node the wizard was made with. An equal sheet is built under
    // the same captions, so Finish works only if it does not rely on the old pointer.
    root = new TStyleNode(u"Default"_s);
    tree.addTopLevelItem(root);
    sheet = store.ParseStyleSheetIntoTree(u"P {color : red;}\r\n"_s, u"site.css"_s, root);
    // Emptied so that the checks below see just what Finish itself calls and asks.
    calls.clear();
    asked.clear();
    wizard.Finish();
    // A single backup and no second close or open, as the chosen WebSite is already the open one.
    EXPECT_EQ(calls, QStringList{u"backup"_s});
    EXPECT_EQ(readAll(siteFolder + u"site.css"_s), readAll(sheetPath));
    EXPECT_EQ(readAll(siteFolder + u"index.html"_s), QByteArray("<head><LINK REL=\"StyleSheet\" HREF=\"site.css\">\r\n</head>"));
    EXPECT_EQ(readAll(siteFolder + u"page.shtml"_s), QByteArray("<head><LINK REL=\"StyleSheet\" HREF=\"site.css\">\r\n</head>"));
    EXPECT_EQ(readAll(siteFolder + u"out.html"_s), QByteArray("<head></head>"));   // checked out elsewhere
    EXPECT_EQ(readAll(siteFolder + u"other.htm"_s), QByteArray("<head></head>"));  // not a WebSite document
    EXPECT_TRUE(asked.contains(u"Not all files were processed as some files locked by another user."_s)) << asked.join(u"|"_s).toStdString();

    // Without the WebSites panel: the panel is shown first and nothing is said; a WebSite browsed
    // to that the list already names is not listed twice.
    panel = false;
    // With no file open there is nothing to close, so the calls below hold no "close".
    openFile.clear();
    calls.clear();
    asked.clear();
    TfrmExportStyle fresh(sheet, sheetPath, documentsOf({}));
    fresh.ChooseWebSite(u"Shop"_s);
    EXPECT_EQ(calls, QStringList({u"show panel"_s, u"open "_s + siteFolder + u"Shop.kws"_s}));
    EXPECT_TRUE(asked.isEmpty());
    // Answers in place of the file dialog. The hook is static and captures this fixture, so it is
    // reset after the click.
    TfrmExportStyle::WebSiteFileHook() = [this](QWidget *) { return siteFolder + u"Shop.kws"_s; };
    fresh.Next();
    fresh.cmbTarget->setCurrentText(u"All Documents in a Website"_s);
    // The browse button is looked up as the sole push button of its group. The assertion stops the
    // test if another button joins it, before the wrong one is clicked.
    const auto browse = fresh.grpWebSite->findChildren<QPushButton *>();
    ASSERT_EQ(browse.size(), 1);
    browse.first()->click();
    TfrmExportStyle::WebSiteFileHook() = nullptr;
    EXPECT_EQ(fresh.cmbWebSite->count(), 1);
    EXPECT_EQ(fresh.BrowsedWebSiteFolder, siteFolder);
}

// A sheet copied into the store or out to a folder is the same file: its encoding (a Latin-1 sheet
// stays Latin-1), byte-order mark and line ends are kept.
TEST_F(ExportStyleTest, ImportAndExportCopyASheetByteForByte)
{
    // Each sheet loses something if it is decoded and written again: a lone byte E9 is not valid
    // UTF-8, a byte-order mark may be dropped, and mixed line ends may be made equal.
    const struct {
        const char *name;
        QByteArray bytes;
    } sheets[] = {
        {"latin1.css", "p { font-family: \"Caf\xe9\" }\n"},
        {"bom.css", "\xef\xbb\xbf" "h1 { color: red }\r\n"},
        {"mixed.css", "p {color:red}\r\nem {color:blue}\n"},
    };
    QTemporaryDir outside;
    ScopedMessageBoxHook yes([](const MessageBoxRequest &) { return idYes; });
    for (const auto &c : sheets) {
        const QString name = QString::fromLatin1(c.name);
        const QString source = outside.path() + u"/"_s + name;
        kvtest::writeFile(source, c.bytes);
        // Stands in for the file dialog of the import; an optional without a value would mean that
        // no file was chosen.
        store.Hooks.ImportSource = [source] { return std::optional<QString>(source); };
        store.ImportStyleSheet();
        EXPECT_EQ(readAll(CssFolder() + name), c.bytes) << c.name;

        QTemporaryDir target;
        // The import must also have put a node under the Default location, since the wizard needs
        // that node for the way out.
        auto *imported = static_cast<TStyleNode *>(FindChildByCaption(root, name));
        ASSERT_TRUE(imported) << c.name;
        // The export starts from the copy in the store and not from the outside file, so the bytes
        // have passed both copies when they are compared at the end.
        TfrmExportStyle wizard(imported, CssFolder() + name, documentsOf({}));
        wizard.Next();
        wizard.cmbTarget->setCurrentText(u"All HTML Documents in a Directory..."_s);
        wizard.edtFolder->setText(target.path());
        wizard.Finish();
        EXPECT_EQ(readAll(target.path() + u"/"_s + name), c.bytes) << c.name;
    }
}
