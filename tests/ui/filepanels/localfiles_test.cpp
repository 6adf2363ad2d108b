// The Local Files panel without a server: what it restores and writes, what a double click does with
// and without a document, and what a drag of its files carries.

#include "ui/filepanels/localfiles.h"

#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/programfolder.h"
#include "ui/panels/dirfavourites.h"
#include "ui/shell/shelllist.h"
#include "ui/shell/shelltree.h"
#include "ui/widgets/historycombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that cannot be opened gives "(missing)", so a failed comparison shows a lost file apart
// from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Each test gets an empty settings home, a gateway, a small site on disk and a fake document. The
// panels are locals of the test bodies, so they are gone before TearDown takes the gateway and the
// options away.
class LocalFilesTest : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, while TearDown still runs.
    void SetUp() override
    {
        SetProgramFolder(home.path() + u'/');
        // A gateway some earlier test left behind would write into that test's settings.
        kv::FreeGateway();
        kv::CreateGateway();
        // The options are made only when no global object exists yet. The member options holds
        // just what this fixture made, which is how TearDown knows whether the global is its own
        // to clear.
        if (!KorvexOptions) {
            options = std::make_unique<TKorvexOptions>();
            KorvexOptions = options.get();
        }
        // The callbacks read the fixture's fields when they are called, so a test can open a
        // document or change the selection after the panel has been made.
        access.DocumentOpen = [this] { return open; };
        access.DocumentFileName = [this] { return docFile; };
        access.SelectedText = [this] { return selection; };
        access.InsertText = [this](const QString &text) { inserted << text; };
        // Only the bare file name is noted, which keeps the temporary folder out of the expected
        // values; true reports the file as opened.
        access.OpenDocumentFile = [this](const QString &file) {
            opened << QFileInfo(file).fileName();
            return true;
        };
        site = files.path() + u"/site"_s;
        // Width and height differ, so a tag with the two swapped would fail the double click test.
        QImage image(37, 21, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(QDir().mkpath(site + u"/img"_s));
        ASSERT_TRUE(image.save(site + u"/img/pic.png"_s));
        ASSERT_TRUE(kvtest::writeFile(site + u"/index.htm"_s, "<html></html>"));
        // Just the signature bytes with no picture data: the tests that use this file go by its
        // name.
        ASSERT_TRUE(kvtest::writeFile(site + u"/logo.gif"_s, "GIF89a"));
    }
    void TearDown() override
    {
        // The global is cleared before the object is deleted, so it never points at freed options.
        // Options that were there before SetUp are left alone.
        if (options) {
            KorvexOptions = nullptr;
            options.reset();
        }
        kv::FreeGateway();
        SetProgramFolder(QString());
    }
    // Gives -1 both when the key is missing and when the value is. The key is opened anew on each
    // call, so the answer is what has been written up to that moment.
    int stored(const QString &name)
    {
        TKorvexReg reg;
        if (!OpenProductKey(reg, u"Config\\Resource\\Files"_s, false) || !reg.ValueExists(name))
            return -1;
        return reg.ReadInteger(name);
    }

    kvtest::ScopedKorvexHome home;
    // The site lies in a folder of its own, apart from the settings home.
    QTemporaryDir files;
    QString site;
    std::unique_ptr<TKorvexOptions> options;
    TDocumentAccess access;
    bool open = false;
    QString docFile, selection;
    QStringList inserted, opened;
};

} // namespace

// The first panel meets an empty store, then writes its view style at once and its filter only
// while StartupFinished is true. The second panel shows that the written values are read back.
TEST_F(LocalFilesTest, NothingIsRestoredWithoutItsKeyAndChangesAreWrittenOnlyAfterStartUp)
{
    {
        TLocalFilesPanel panel(access);
        EXPECT_EQ(stored(u"Filter"_s), -1);
        EXPECT_EQ(panel.ViewStyle(), 0);
        panel.SetViewStyle(3);
        EXPECT_EQ(stored(u"List State"_s), 3);
        // With the flag off the filter moves to 2 but the store must still have no value, as a
        // restore during start-up would otherwise write over what it is reading.
        panel.StartupFinished = false;
        panel.cmbFilter->setCurrentIndex(2);
        EXPECT_EQ(stored(u"Filter"_s), -1);
        panel.StartupFinished = true;
        // The earlier move to 2 makes this a real change: a combo box signals nothing when it is
        // set to the index it already has, and nothing would be written.
        panel.cmbFilter->setCurrentIndex(0);
        EXPECT_EQ(stored(u"Filter"_s), 0);
        // The folder is not looked up in the store; it is checked through the next panel, which is
        // made after this one has been destroyed.
        panel.ShowFolder(site + u"/img"_s);
    }
    // The next panel comes back with the style, the filter and the folder.
    TLocalFilesPanel again(access);
    EXPECT_EQ(again.ViewStyle(), 3);
    EXPECT_EQ(again.cmbFilter->currentIndex(), 0);
    EXPECT_EQ(again.Folder(), site + u"/img"_s);
}

// A first start restores nothing and shows the first filter; the next start shows that filter again
// (written at shut-down), not the default for a store without one.
TEST_F(LocalFilesTest, TheNextStartShowsTheFilterTheFirstStartShowed)
{
    int shown = -1;
    {
        TLocalFilesPanel panel(access);
        shown = panel.cmbFilter->currentIndex();
        EXPECT_EQ(shown, 0);
    }
    // Read once the block has destroyed the panel. A missing value would give -1, which cannot
    // pass as a match because shown was checked to be 0 above.
    EXPECT_EQ(stored(u"Filter"_s), shown);
    TLocalFilesPanel again(access);
    EXPECT_EQ(again.cmbFilter->currentIndex(), shown);
}

// Calls the double click handler directly with full paths, so neither the list's filter nor its
// selection plays a part.
TEST_F(LocalFilesTest, ADoubleClickOpensDocumentsAndPutsImagesIntoTheOpenDocument)
{
    TLocalFilesPanel panel(access);
    panel.ShowFolder(site);
    // No document: only document files open.
    EXPECT_FALSE(panel.ptListDblClick(site + u"/logo.gif"_s));
    EXPECT_TRUE(panel.ptListDblClick(site + u"/index.htm"_s));
    EXPECT_EQ(opened, QStringList{u"index.htm"_s});
    EXPECT_TRUE(inserted.isEmpty());

    // An image with no selection becomes an IMG tag of its real size; with a selection, a link.
    open = true;
    // The document's own folder is the base of the links: from <site>/index.htm the picture
    // <site>/img/pic.png becomes img/pic.png.
    docFile = site + u"/index.htm"_s;
    EXPECT_TRUE(panel.ptListDblClick(site + u"/img/pic.png"_s));
    selection = u"see it"_s;
    EXPECT_TRUE(panel.ptListDblClick(site + u"/img/pic.png"_s));
    ASSERT_EQ(inserted.size(), 2);
    // Only the start of the tag is fixed here, so attributes after BORDER may vary. 37 and 21 are
    // the size of the image saved in SetUp, which means the file itself was read.
    EXPECT_TRUE(inserted[0].startsWith(u"<IMG SRC=\"img/pic.png\" WIDTH=\"37\" HEIGHT=\"21\" BORDER=\"0\""_s)) << inserted[0];
    EXPECT_EQ(inserted[1], u"<A HREF=\"img/pic.png\">see it</A>"_s);
}

// One path gives plain text without a separator, two give "pic.png path, newline, index.htm path".
TEST_F(LocalFilesTest, ADragCarriesThePathsBesideTheFileUrls)
{
    TLocalFilesPanel panel(access);
    const QString pic = site + u"/img/pic.png"_s;
    open = true;
    docFile = site + u"/index.htm"_s;
    for (const QStringList &paths : {QStringList{pic}, QStringList{pic, docFile}}) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        // The URLs are set before the call, so the check below also proves that MakeDragData adds
        // its format without replacing them.
        data->setUrls(urls);
        panel.MakeDragData(paths, data.get());
        EXPECT_EQ(data->urls(), urls);
        EXPECT_EQ(QString::fromUtf8(data->data(u"application/x-korvex-local-files"_s)), paths.join(u'\n'));
    }
}

// Goes through no selection, a web page, then an image, and compares the whole list of captions
// each time, so an added, lost or moved entry fails.
TEST_F(LocalFilesTest, TheListMenuOffersWhatTheSelectionAllows)
{
    TLocalFilesPanel panel(access);
    panel.ShowFolder(site);
    // The list shows the first filter's files at first (web pages); then every file.
    EXPECT_EQ(panel.ptList->Model()->RowOf(u"logo.gif"_s), -1);
    // The last filter is the one that lets logo.gif into the list, which the selection further
    // down needs.
    panel.cmbFilter->setCurrentIndex(panel.cmbFilter->count() - 1);
    // Builds a new menu on each call, so the captions follow the selection, document and alignment
    // of that moment. The caller owns the menu. Entries count whether enabled or not, and
    // separators are skipped.
    auto captions = [&] {
        std::unique_ptr<QMenu> menu(panel.CreateListMenu());
        QStringList out;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    };
    const QString thumbs = u"&Create Thumbnails HTML &Page"_s, media = u"&Multimedia Manager"_s,
                  psp = u"&Open in Paint &Shop Pro"_s, preview = u"&Preview &Image"_s;
    // With nothing selected the entries that act on a file (cut, copy, delete, rename) are absent,
    // while paste stays.
    EXPECT_EQ(captions(), (QStringList{u"&Vertical Alignment"_s, thumbs, media, u"&View"_s, u"&Paste"_s}));
    panel.ptList->SelectRow(panel.ptList->Model()->RowOf(u"index.htm"_s));
    EXPECT_EQ(captions(), (QStringList{u"&Vertical Alignment"_s, u"Insert as &Link"_s, u"&Open for Editing"_s, psp, thumbs,
                                       media, u"&View"_s, u"Cu&t"_s, u"&Copy"_s, u"&Paste"_s, u"&Delete"_s, u"&Rename"_s}));
    open = true;
    panel.ptList->SelectRow(panel.ptList->Model()->RowOf(u"logo.gif"_s));
    // For an image, inserting it and previewing it take the place of the link and editing entries
    // a web page has.
    EXPECT_EQ(captions(), (QStringList{u"&Vertical Alignment"_s, u"Insert Image"_s, preview, psp, thumbs, media, u"&View"_s,
                                       u"Cu&t"_s, u"&Copy"_s, u"&Paste"_s, u"&Delete"_s, u"&Rename"_s}));
    // The picture commands reach the window with the file or the list's folder; the thumbnail page
    // needs an open document.
    QStringList asked;
    panel.PreviewImage = [&](const QString &f) { asked << u"preview "_s + f; };
    panel.ShowThumbnails = [&](const QString &f) { asked << u"thumbs "_s + f; };
    panel.ShowMultimediaManager = [&](const QString &f) { asked << u"media "_s + f; };
    // The menu is made after open is set, as the enabled state is checked on a menu built for that
    // state.
    for (const bool withDocument : {true, false}) {
        open = withDocument;
        std::unique_ptr<QMenu> menu(panel.CreateListMenu());
        // Found by object name, so these names must stay in step with the panel even when a
        // caption changes.
        auto *thumbsItem = menu->findChild<QAction *>(u"popThumbnails"_s);
        ASSERT_TRUE(thumbsItem);
        EXPECT_EQ(thumbsItem->isEnabled(), withDocument);
        // The commands are triggered in the first round only, so asked ends with exactly three
        // entries.
        if (withDocument) {
            for (const char *name : {"popPreviewImage", "popThumbnails", "popMultimedia"})
                menu->findChild<QAction *>(QString::fromLatin1(name))->trigger();
        }
    }
    // The preview gets the selected file; the other two get the list's folder, without a trailing
    // slash.
    EXPECT_EQ(asked, (QStringList{u"preview "_s + site + u"/logo.gif"_s, u"thumbs "_s + site, u"media "_s + site}));
    open = true;
    panel.ToggleAlignment();
    // value(0) gives an empty string for an empty menu, which fails the comparison instead of
    // stopping the program.
    EXPECT_EQ(captions().value(0), u"&Horizontal Alignment"_s);
}

// A right click on the list (either view style) pops up the panel's menu, and only that one.
TEST_F(LocalFilesTest, ARightClickOnTheListShowsThePanelsMenuAlone)
{
    TLocalFilesPanel panel(access);
    panel.ShowFolder(site);
    panel.ptList->SelectRow(panel.ptList->Model()->RowOf(u"index.htm"_s));
    for (const auto style : {TPTShellList::vsIcon, TPTShellList::vsReport}) {
        panel.ptList->SetViewStyle(style);
        QStringList shown;
        // Each menu that pops up is noted by its first entry and closed.
        QTimer closer;
        // The signal below may not return while a menu runs its own event loop. The timer is
        // started first and still fires inside that loop, so it can close the menu and let the
        // test go on.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                // A menu without entries is noted as an empty string, so it still counts as one
                // that popped up.
                shown << (menu->actions().isEmpty() ? QString() : menu->actions().constFirst()->text());
                menu->close();
            }
        });
        closer.start(20);
        // Taken after SetViewStyle, so that it is the view belonging to the style under test.
        QAbstractItemView *view = panel.ptList->CurrentView();
        Q_EMIT view->customContextMenuRequested(QPoint(5, 5));
        kvtest::drainEvents();
        // Exactly one entry is expected: a second menu, from the view or the shell list, would add
        // another.
        EXPECT_EQ(shown, QStringList{u"&Vertical Alignment"_s}) << int(style);
    }
}

TEST_F(LocalFilesTest, TheTreeMenuAddsTheFolderToTheFavouritesAndMakesFolders)
{
    TLocalFilesPanel panel(access);
    panel.ShowFolder(site + u"/img"_s);
    // The commands below act on the tree's folder, so the test stops here if another one is
    // selected.
    ASSERT_EQ(panel.ptTree->GetSelectedPath(), site + u"/img"_s);
    std::unique_ptr<QMenu> menu(panel.CreateTreeMenu());
    QStringList captions;
    for (QAction *a : menu->actions())
        captions << (a->isSeparator() ? u"-"_s : a->text());
    EXPECT_EQ(captions, (QStringList{u"&Vertical Alignment"_s, u"Add To Favourite Directories"_s, u"-"_s, u"New Folder"_s,
                                     u"Cut Folder"_s, u"Copy Folder"_s, u"Paste Folder"_s, u"Delete Folder"_s,
                                     u"Rename Folder"_s}));
    // Triggers by exact caption, ampersand included. A caption that matches nothing does nothing,
    // and the check after the call then fails.
    auto run = [&](const QString &caption) {
        for (QAction *a : menu->actions())
            if (a->text() == caption)
                a->trigger();
    };
    run(u"Add To Favourite Directories"_s);
    EXPECT_TRUE(panel.DirFavourites->cmbDirFaves()->Items().contains(site + u"/img"_s));
    // Kept in the store: a panel made again offers it.
    {
        // The first panel is still alive here, so the favourite must have been written when it was
        // added and not at shut-down.
        TLocalFilesPanel again(access);
        EXPECT_TRUE(again.DirFavourites->cmbDirFaves()->Items().contains(site + u"/img"_s));
    }
    // The new folder's name is left open; only the number of folders has to grow by one.
    const QStringList before = QDir(site + u"/img"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    run(u"New Folder"_s);
    const QStringList after = QDir(site + u"/img"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(after.size(), before.size() + 1) << after.join(u',').toStdString();
    run(u"&Vertical Alignment"_s);
    // Qt names a splitter by the direction its parts are laid out in: Qt::Horizontal puts them
    // side by side, with an upright bar between them.
    EXPECT_EQ(panel.ptSplitFiles->orientation(), Qt::Horizontal);
}

TEST_F(LocalFilesTest, TheColumnWidthsAreWrittenWhenThePanelGoes)
{
    // Kept outside the block, since the widths can be read only while the panel lives and the
    // store is checked after it has gone.
    QList<int> widths;
    {
        TLocalFilesPanel panel(access);
        panel.SetViewStyle(3);
        for (int i = 0; i < 4; ++i)
            widths << panel.ptList->ColumnWidth(i);
    }
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource\\Files\\Columns"_s, false));
    // The order is that of the columns: value i in the store belongs to column i of the list.
    const char *const names[] = {"Name", "Size", "Type", "Modified"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reg.ReadInteger(QString::fromLatin1(names[i])), widths[i]) << names[i];
    CloseProductKey(reg);
}

// Drags of the WebSites panel are copies with the replace questions, never the shell's move: a
// WebSite folder dropped on the list comes in as a whole tree; its documents dropped on a folder of
// the tree come in the last first, Cancel at the second question keeping what came before, and
// the WebSite keeps every file.
TEST_F(LocalFilesTest, WebSiteFoldersAndDocumentsDroppedAreCopiedWithTheReplaceQuestions)
{
    const QString web = files.path() + u"/web"_s, target = files.path() + u"/target"_s;
    ASSERT_TRUE(QDir().mkpath(web + u"/pages/deep"_s));
    ASSERT_TRUE(QDir().mkpath(target + u"/into"_s));
    QStringList documents;
    // Each file's content names where it came from ("web a.htm" against "old"), so reading a
    // target shows whether it was replaced.
    for (const char *name : {"a.htm", "b.htm", "c.htm", "d.htm"}) {
        documents << web + u'/' + QLatin1String(name);
        ASSERT_TRUE(kvtest::writeFile(documents.last(), QByteArray("web ") + name));
    }
    ASSERT_TRUE(kvtest::writeFile(web + u"/pages/deep/p.htm"_s, "deep"));
    // c.htm is left out, which gives one document that can be copied without a question.
    for (const char *name : {"a.htm", "b.htm", "d.htm"})
        ASSERT_TRUE(kvtest::writeFile(target + u"/into/"_s + QLatin1String(name), "old"));

    TLocalFilesPanel panel(access);
    panel.resize(300, 600);
    panel.show();
    QStringList questions;
    QList<int> answers;
    // Notes each question and hands out the prepared answers in order. When they run out it
    // answers 7, and the extra question shows up in the count.
    panel.OnAskReplace = [&](const QString &q) {
        questions << q;
        return answers.isEmpty() ? 7 : answers.takeFirst();
    };
    // Sends the enter and drop events straight to the widget, without a pointer. Copy and move are
    // both offered, so a panel that took the drag as a move returns false here.
    auto dropAt = [](QWidget *on, QPoint at, const QMimeData &data) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &enter);
        if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction)
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &drop);
        kvtest::drainEvents();
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    };

    // The folder on the list: into the list's folder.
    panel.ShowFolder(target);
    kvtest::drainEvents();
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(web + u"/pages"_s)});
    folder.setData(u"application/x-korvex-website-folder"_s, (web + u"/pages"_s).toUtf8());
    QAbstractItemView *view = panel.ptList->findChildren<QAbstractItemView *>().value(0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(dropAt(view->viewport(), QPoint(5, 5), folder));
    // The dragged folder arrives under its own name with everything below it, so web/pages becomes
    // target/pages.
    EXPECT_EQ(readAll(target + u"/pages/deep/p.htm"_s), "deep");
    EXPECT_TRUE(QFileInfo::exists(web + u"/pages/deep/p.htm"_s)) << "copied, not moved";
    EXPECT_TRUE(questions.isEmpty());

    // The documents on a folder of the tree: d.htm asked first (Yes), then b.htm (Cancel).
    QTreeWidgetItem *targetNode = panel.ptTree->FindPath(target);
    ASSERT_NE(targetNode, nullptr);
    // The inner folder is looked up only after its parent is expanded and the pending events have
    // run.
    targetNode->setExpanded(true);
    kvtest::drainEvents();
    QTreeWidgetItem *into = panel.ptTree->FindPath(target + u"/into"_s);
    ASSERT_NE(into, nullptr);
    // The drop point comes from the item's rectangle, which has to lie inside the visible part of
    // the tree.
    panel.ptTree->scrollToItem(into);
    QMimeData selected;
    // The URL names a.htm alone while the private format lists all four. That d.htm and c.htm
    // arrive shows that the panel goes by the private format.
    selected.setUrls({QUrl::fromLocalFile(documents[0])});
    selected.setData(u"application/x-korvex-website-files"_s, documents.join(u'\n').toUtf8());
    // From the last backwards: d.htm exists and gets 6, so it is replaced; c.htm is new and copied
    // unasked; b.htm exists and gets 2, which ends the run; a.htm is never reached.
    answers = {6, 2};
    ASSERT_TRUE(dropAt(panel.ptTree->viewport(), panel.ptTree->visualItemRect(into).center(), selected));
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[0], u"This folder already contains a file called \"d.htm\"\r\nDo you want to replace it?"_s);
    EXPECT_TRUE(questions[1].contains(u"\"b.htm\""_s));
    EXPECT_EQ(readAll(target + u"/into/d.htm"_s), "web d.htm");
    EXPECT_EQ(readAll(target + u"/into/c.htm"_s), "web c.htm");
    EXPECT_EQ(readAll(target + u"/into/b.htm"_s), "old");
    EXPECT_EQ(readAll(target + u"/into/a.htm"_s), "old");
    for (const QString &document : documents)
        EXPECT_TRUE(QFileInfo::exists(document));

    // All at the first question replaces the rest unasked.
    questions.clear();
    answers = {8};
    // By now all four exist in the folder, c.htm from the drop before. The question for d.htm is
    // the only one, and the result counts the four documents copied.
    EXPECT_EQ(panel.CopySelectedWebSiteDocuments(documents, target + u"/into"_s), 4);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(readAll(target + u"/into/a.htm"_s), "web a.htm");
}
