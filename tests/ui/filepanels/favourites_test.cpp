// Bookmarks and favourites: a bookmark export becomes a mirrored folder tree that never leaves the
// store, the store is cleared without following links, and entries become links in the document.

#include "ui/filepanels/favourites.h"

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/shell/shelllist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads the bytes unchanged, so carriage returns stay visible to the comparisons. A missing file
// gives an empty string, the same as an empty file.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A bookmark export as browsers write it: nested folders, `perFolder` bookmarks in each.
QString bookmarkExport(int folders, int perFolder, int *count)
{
    // The link ahead of the first list belongs to no folder. It is left out of the count, and the
    // import is expected to skip it.
    QString html = u"<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file. -->\n"
                   "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n"
                   "<H1>Bookmarks</H1>\n<A HREF=\"http://before.example/\">Before the list</A>\n<DL><p>\n"_s;
    *count = 0;
    for (int f = 0; f < folders; ++f) {
        html += u"    <DT><H3 ADD_DATE=\"1\">Folder %1</H3>\n    <DL><p>\n"_s.arg(f);
        for (int b = 0; b < perFolder; ++b, ++*count)
            html += u"        <DT><A HREF=\"https://site%1.example/page%2?q=1\" ADD_DATE=\"2\">Page %1-%2</A>\n"_s.arg(f).arg(b);
        // Every fourth folder holds one more level.
        if (f % 4 == 0) {
            // The inner list is closed before the outer one, so the importer has to step back one
            // level at a time.
            html += u"        <DT><H3>Inner %1</H3>\n        <DL><p>\n"_s.arg(f);
            html += u"            <DT><A HREF=\"https://inner.example/%1\">Inner page %1</A>\n        </DL><p>\n"_s.arg(f);
            ++*count;
        }
        html += u"    </DL><p>\n"_s;
    }
    html += u"    <DT><A HREF=\"https://top.example/\">Top level</A>\n</DL><p>\n"_s;
    ++*count;
    return html;
}

// The paths are relative to the given root, as the "store/" prefixes in the checks show.
QStringList filesBelow(const QString &root)
{
    return kvtest::pathsBelow(root);
}

} // namespace

TEST(Bookmarks, AThousandBookmarksMirrorTheirFoldersInsideTheStore)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u"/store/Netscape Shortcuts"_s;
    int count = 0;
    // 90 folders with 11 bookmarks make 990, the 23 folders whose number divides by four add one
    // each, and the top level link makes 1014.
    QString html = bookmarkExport(90, 11, &count);
    // Hostile headings and titles, and more closing lists than were opened.
    html.replace(u"<DT><H3 ADD_DATE=\"1\">Folder 3</H3>"_s, u"<DT><H3>../up</H3>"_s);
    html.replace(u">Page 5-0</A>"_s, u">../../escaped</A>"_s);
    html.replace(u">Page 6-0</A>"_s, u">/etc/passwd</A>"_s);
    // The three surplus closing tags must not lead above the store's root. The bookmark that
    // follows, in a folder headed "..", is expected directly below the root, and it brings the
    // count to 1015.
    html += u"</DL></DL></DL><DL><DT><H3>..</H3><DL><DT><A HREF=\"x\">after</A></DL>"_s;
    ++count;
    ASSERT_GE(count, 1000);
    EXPECT_EQ(ImportBookmarkText(html, root), count);

    // Listed from the temporary folder and not from the store, so a file written outside the store
    // would show up here.
    const QStringList files = filesBelow(dir.path());
    // Everything is inside the store: the marker and one file per bookmark.
    for (const QString &f : files)
        EXPECT_TRUE(f.startsWith(u"store/Netscape Shortcuts/"_s)) << f;
    // 1015 bookmarks and the marker make 1016 files. Two bookmarks that fell on the same name
    // would make the number too small.
    EXPECT_EQ(files.size(), count + 1);
    EXPECT_EQ(readAll(root + u"/Files.id"_s), u"Netscape Shortcuts"_s);
    EXPECT_FALSE(files.contains(u"store/Netscape Shortcuts/Before the list.lnk"_s));
    // A shortcut file holds the title on its first line and the address on the second, with no
    // line end after it.
    EXPECT_EQ(readAll(root + u"/Folder 0/Page 0-3.lnk"_s), u"Page 0-3\r\nhttps://site0.example/page3?q=1"_s);
    EXPECT_EQ(readAll(root + u"/Folder 0/Inner 0/Inner page 0.lnk"_s), u"Inner page 0\r\nhttps://inner.example/0"_s);
    // After an inner list the bookmarks go on in the parent folder, and after a folder in the root.
    EXPECT_TRUE(QFileInfo::exists(root + u"/Folder 0/Page 0-10.lnk"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/Top level.lnk"_s));
    // A slash in a heading or title becomes an underscore, so "../up" is the single folder
    // ".._up". A heading of just ".." gets an underscore in front, as the last check shows.
    EXPECT_TRUE(QFileInfo::exists(root + u"/.._up/Page 3-4.lnk"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/Folder 5/.._.._escaped.lnk"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/Folder 6/_etc_passwd.lnk"_s));
    EXPECT_TRUE(QFileInfo::exists(root + u"/_../after.lnk"_s));
}

TEST(Bookmarks, ClearingTheStoreKeepsOtherFilesAndNeverFollowsALink)
{
    QTemporaryDir dir;
    const QString root = dir.path() + u"/store"_s;
    const QString outside = dir.path() + u"/outside"_s;
    // The outside file has the same ending as the shortcuts that are cleared, so it would be lost
    // if the clearing went through the link.
    ASSERT_TRUE(kvtest::writeFile(outside + u"/keep.lnk"_s, "x"));
    ASSERT_TRUE(kvtest::writeFile(root + u"/Files.id"_s, "Netscape Shortcuts"));
    ASSERT_TRUE(kvtest::writeFile(root + u"/a.lnk"_s, "a"));
    ASSERT_TRUE(kvtest::writeFile(root + u"/notes.txt"_s, "n"));
    ASSERT_TRUE(kvtest::writeFile(root + u"/sub/deep/b.lnk"_s, "b"));
    ASSERT_TRUE(QFile::link(outside, root + u"/linked"_s));
    ClearShortcutFolder(root);
    // The shortcuts at every depth and the marker are gone, while a file of another kind stays
    // where it was.
    EXPECT_EQ(filesBelow(dir.path()), (QStringList{u"outside/keep.lnk"_s, u"store/notes.txt"_s}));
}

TEST(Bookmarks, LinksAreRelativeToTheDocumentAndTakeTheLabelUpToItsFirstStop)
{
    QTemporaryDir dir;
    // The page itself is never written: its path is enough to work out relative addresses.
    const QString doc = dir.path() + u"/site/page.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(dir.path() + u"/site/img/pic.gif"_s, "GIF89a"));
    // The label is trimmed and cut at its first full stop, so " Title. More" gives "Title" and
    // "My.Site.htm" gives "My". A web address stays whole, and a local file is written relative to
    // the page's folder, here img/pic.gif.
    struct Case {
        const char *Name;
        QString Address, Label;
        bool Open;
        QString Expected;
    } cases[] = {
        {"no document", u"http://a.example/x"_s, u"My Page"_s, false, u"<A HREF=\"http://a.example/x\">My Page</A>"_s},
        {"web address", u"http://a.example/x"_s, u" Title. More"_s, true, u"<A HREF=\"http://a.example/x\">Title</A>"_s},
        {"label with stops", u"http://b.example/"_s, u"My.Site.htm"_s, true, u"<A HREF=\"http://b.example/\">My</A>"_s},
        {"local file", dir.path() + u"/site/img/pic.gif"_s, u"Pic"_s, true, u"<A HREF=\"img/pic.gif\">Pic</A>"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuildBookmarkLink(c.Address, c.Label, c.Open, doc), c.Expected) << c.Name;
}

TEST(Bookmarks, ThePanelInsertsTheChosenEntryOnlyWhileADocumentIsOpen)
{
    kvtest::ScopedKorvexHome home;
    // Set before the store's root is asked for, since the shortcut has to be written where the
    // panel will look. The path ends in a slash because names are appended to it directly.
    SetProgramFolder(home.path() + u'/');
    const QString root = ShortcutStoreRoot();
    ASSERT_TRUE(kvtest::writeFile(root + u"/News/Daily.lnk"_s, "Daily. News\r\nhttps://news.example/\r\n"));
    bool open = false;
    QStringList inserted;
    TDocumentAccess access;
    // The function reads the variable at each call, so the same panel can be tested without and
    // with an open document.
    access.DocumentOpen = [&] { return open; };
    access.DocumentFileName = [] { return QString(); };
    access.InsertText = [&](const QString &text) { inserted << text; };
    {
        TFavouritesPanel panel(access);
        EXPECT_TRUE(panel.ptlstNSFaves->isVisibleTo(&panel));
        // No source of the Windows browser's favourites: nothing on Linux fills such a folder.
        EXPECT_EQ(panel.findChild<QComboBox *>(), nullptr);
        EXPECT_FALSE(QFileInfo::exists(ProgramFolder() + u"Favorites"_s));
        EXPECT_FALSE(panel.btnNSUp->isEnabled());
        // A folder is entered; the up button then leads back to the root and no further.
        panel.ptlstNSFaves->SelectRow(panel.ptlstNSFaves->Model()->RowOf(u"News"_s));
        // Inserting a folder row opens the folder instead, and false says that no text went into
        // the document.
        EXPECT_FALSE(panel.InsertSelected());
        EXPECT_EQ(panel.ptlstNSFaves->Folder(), root + u"/News"_s);
        EXPECT_TRUE(panel.btnNSUp->isEnabled());
        panel.ptlstNSFaves->SelectRow(panel.ptlstNSFaves->Model()->RowOf(u"Daily.lnk"_s));
        // Refused because no document is open yet. The same row succeeds once the flag changes.
        EXPECT_FALSE(panel.InsertSelected());
        open = true;
        EXPECT_TRUE(panel.InsertSelected());
        // A dragged bookmark carries its link as text, and no file.
        std::unique_ptr<QMimeData> dragged(panel.ptlstNSFaves->Model()->mimeData(
            {panel.ptlstNSFaves->Model()->index(panel.ptlstNSFaves->Model()->RowOf(u"Daily.lnk"_s), 0)}));
        ASSERT_TRUE(dragged);
        EXPECT_FALSE(dragged->hasUrls());
        EXPECT_EQ(dragged->text(), u"<A HREF=\"https://news.example/\">Daily</A>"_s);
        panel.UpOneLevel();
        // The first step goes from News to the root. The second has nowhere to go and must leave
        // the list there.
        panel.UpOneLevel();
        // Canonical paths are compared because two spellings, such as one with a closing slash,
        // can mean the same folder.
        EXPECT_EQ(QDir(panel.ptlstNSFaves->Folder()).canonicalPath(), QDir(root).canonicalPath());
    }
    // One entry shows that the refused attempts inserted nothing and that preparing the drag data
    // didn't either.
    EXPECT_EQ(inserted, QStringList{u"<A HREF=\"https://news.example/\">Daily</A>"_s});
    // The program folder belongs to the process and would otherwise still name this test's
    // temporary home.
    SetProgramFolder(QString());
}

// A right click on the list pops up the panel's menu alone, not the shell's.
TEST(Bookmarks, ARightClickOnAListShowsThePanelsMenu)
{
    kvtest::ScopedKorvexHome home;
    SetProgramFolder(home.path() + u'/');
    ASSERT_TRUE(kvtest::writeFile(ShortcutStoreRoot() + u"/Top.lnk"_s, "Top\r\nhttps://top.example/\r\n"));
    TDocumentAccess access;
    TFavouritesPanel panel(access);
    {
        TPTShellList *list = panel.ptlstNSFaves;
        QList<QStringList> shown;
        QTimer closer;
        // An open menu holds up the code that showed it, so a timer reads the captions and closes
        // it from within the menu's event loop.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                QStringList captions;
                for (QAction *a : menu->actions())
                    if (!a->isSeparator())
                        captions << a->text();
                shown << captions;
                menu->close();
            }
        });
        // Must be running before the signal is emitted, or nothing would close the menu.
        closer.start(20);
        // Stands in for the right click by emitting the signal the view sends for one.
        Q_EMIT list->CurrentView()->customContextMenuRequested(QPoint(5, 5));
        // Comparing the list of menus as a whole checks their number too: a second menu would add
        // another entry.
        EXPECT_EQ(shown, (QList<QStringList>{{u"View Page"_s, u"Reload Bookmarks"_s, u"Refresh"_s}}));
    }
    SetProgramFolder(QString());
}

TEST(Bookmarks, ViewPageShowsTheEntrysAddressOnlyWhereTheWindowCan)
{
    kvtest::ScopedKorvexHome home;
    SetProgramFolder(home.path() + u'/');
    ASSERT_TRUE(kvtest::writeFile(ShortcutStoreRoot() + u"/Daily.lnk"_s, "Daily. News\r\nhttps://news.example/\r\n"));
    TDocumentAccess access;
    TFavouritesPanel panel(access);
    {
        // Neither function for viewing pages is set yet, so the entry is there but disabled.
        std::unique_ptr<QMenu> menu(panel.CreateListMenu());
        EXPECT_EQ(menu->actions().constFirst()->text(), u"View Page"_s);
        EXPECT_FALSE(menu->actions().constFirst()->isEnabled()) << "the plain window shows no pages";
    }
    bool can = false;
    QStringList shown;
    panel.CanViewPage = [&] { return can; };
    panel.ViewPage = [&](const QString &address) { shown << address; };
    // The menu acts on the selected row, so the selection comes before the menus are built.
    panel.ptlstNSFaves->SelectRow(panel.ptlstNSFaves->Model()->RowOf(u"Daily.lnk"_s));
    for (const bool allowed : {false, true}) {
        can = allowed;
        shown.clear();
        // A new menu is created for each state, because the entry's enabled state is checked as
        // soon as the menu is made.
        std::unique_ptr<QMenu> menu(panel.CreateListMenu());
        QAction *view = menu->actions().constFirst();
        EXPECT_EQ(view->isEnabled(), allowed);
        if (allowed)
            view->trigger();
        // The address passed on is the shortcut's second line without its line end.
        EXPECT_EQ(shown, allowed ? QStringList{u"https://news.example/"_s} : QStringList());
    }
    SetProgramFolder(QString());
}

TEST(Bookmarks, AMissingBookmarkFileStillLeavesTheMarkerSoTheConversionRunsOnce)
{
    kvtest::ScopedKorvexHome home;
    SetProgramFolder(home.path() + u'/');
    QStringList asked;
    // The answer No ends the search for the file, so no file dialog opens and the test needs no
    // user.
    ScopedMessageBoxHook no([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return mrNo;
    });
    ImportNetscapeBookmarks();
    // Exactly one question is expected, though the new home holds no bookmark file to convert.
    EXPECT_EQ(asked, QStringList{u"Your Netscape Bookmarks file could not be found. Do you want to try to find this file yourself?"_s});
    EXPECT_EQ(readAll(ShortcutStoreRoot() + u"/Files.id"_s), u"Netscape Shortcuts"_s);
    SetProgramFolder(QString());
}
