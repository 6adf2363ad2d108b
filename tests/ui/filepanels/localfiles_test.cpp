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

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(home.path() + u'/');
        // A gateway some earlier test left behind would write into that test's settings.
        kv::FreeGateway();
        kv::CreateGateway();
        if (!KorvexOptions) {
            options = std::make_unique<TKorvexOptions>();
            KorvexOptions = options.get();
        }
        access.DocumentOpen = [this] { return open; };
        access.DocumentFileName = [this] { return docFile; };
        access.SelectedText = [this] { return selection; };
        access.InsertText = [this](const QString &text) { inserted << text; };
        access.OpenDocumentFile = [this](const QString &file) {
            opened << QFileInfo(file).fileName();
            return true;
        };
        site = files.path() + u"/site"_s;
        QImage image(37, 21, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(QDir().mkpath(site + u"/img"_s));
        ASSERT_TRUE(image.save(site + u"/img/pic.png"_s));
        ASSERT_TRUE(kvtest::writeFile(site + u"/index.htm"_s, "<html></html>"));
        ASSERT_TRUE(kvtest::writeFile(site + u"/logo.gif"_s, "GIF89a"));
    }
    void TearDown() override
    {
        if (options) {
            KorvexOptions = nullptr;
            options.reset();
        }
        kv::FreeGateway();
        SetProgramFolder(QString());
    }
    int stored(const QString &name)
    {
        TKorvexReg reg;
        if (!OpenProductKey(reg, u"Config\\Resource\\Files"_s, false) || !reg.ValueExists(name))
            return -1;
        return reg.ReadInteger(name);
    }

    kvtest::ScopedKorvexHome home;
    QTemporaryDir files;
    QString site;
    std::unique_ptr<TKorvexOptions> options;
    TDocumentAccess access;
    bool open = false;
    QString docFile, selection;
    QStringList inserted, opened;
};

} // namespace

TEST_F(LocalFilesTest, NothingIsRestoredWithoutItsKeyAndChangesAreWrittenOnlyAfterStartUp)
{
    {
        TLocalFilesPanel panel(access);
        EXPECT_EQ(stored(u"Filter"_s), -1);
        EXPECT_EQ(panel.ViewStyle(), 0);
        panel.SetViewStyle(3);
        EXPECT_EQ(stored(u"List State"_s), 3);
        panel.StartupFinished = false;
        panel.cmbFilter->setCurrentIndex(2);
        EXPECT_EQ(stored(u"Filter"_s), -1);
        panel.StartupFinished = true;
        panel.cmbFilter->setCurrentIndex(0);
        EXPECT_EQ(stored(u"Filter"_s), 0);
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
    EXPECT_EQ(stored(u"Filter"_s), shown);
    TLocalFilesPanel again(access);
    EXPECT_EQ(again.cmbFilter->currentIndex(), shown);
}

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
    docFile = site + u"/index.htm"_s;
    EXPECT_TRUE(panel.ptListDblClick(site + u"/img/pic.png"_s));
    selection = u"see it"_s;
    EXPECT_TRUE(panel.ptListDblClick(site + u"/img/pic.png"_s));
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_TRUE(inserted[0].startsWith(u"<IMG SRC=\"img/pic.png\" WIDTH=\"37\" HEIGHT=\"21\" BORDER=\"0\""_s)) << inserted[0];
    EXPECT_EQ(inserted[1], u"<A HREF=\"img/pic.png\">see it</A>"_s);
}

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
        data->setUrls(urls);
        panel.MakeDragData(paths, data.get());
        EXPECT_EQ(data->urls(), urls);
        EXPECT_EQ(QString::fromUtf8(data->data(u"application/x-korvex-local-files"_s)), paths.join(u'\n'));
    }
}

TEST_F(LocalFilesTest, TheListMenuOffersWhatTheSelectionAllows)
{
    TLocalFilesPanel panel(access);
    panel.ShowFolder(site);
    // The list shows the first filter's files at first (web pages); then every file.
    EXPECT_EQ(panel.ptList->Model()->RowOf(u"logo.gif"_s), -1);
    panel.cmbFilter->setCurrentIndex(panel.cmbFilter->count() - 1);
    auto captions = [&] {
        std::unique_ptr<QMenu> menu(panel.CreateListMenu());
        QStringList out;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    };
    EXPECT_EQ(captions(), (QStringList{u"&Vertical Alignment"_s, u"&View"_s, u"&Paste"_s}));
    panel.ptList->SelectRow(panel.ptList->Model()->RowOf(u"index.htm"_s));
    EXPECT_EQ(captions(), (QStringList{u"&Vertical Alignment"_s, u"Insert as &Link"_s, u"&Open for Editing"_s, u"&View"_s,
                                       u"Cu&t"_s, u"&Copy"_s, u"&Paste"_s, u"&Delete"_s, u"&Rename"_s}));
    open = true;
    panel.ptList->SelectRow(panel.ptList->Model()->RowOf(u"logo.gif"_s));
    EXPECT_EQ(captions().value(1), u"Insert Image"_s);
    panel.ToggleAlignment();
    EXPECT_EQ(captions().value(0), u"&Horizontal Alignment"_s);
}

TEST_F(LocalFilesTest, TheTreeMenuAddsTheFolderToTheFavouritesAndMakesFolders)
{
    TLocalFilesPanel panel(access);
    panel.ShowFolder(site + u"/img"_s);
    ASSERT_EQ(panel.ptTree->GetSelectedPath(), site + u"/img"_s);
    std::unique_ptr<QMenu> menu(panel.CreateTreeMenu());
    QStringList captions;
    for (QAction *a : menu->actions())
        captions << (a->isSeparator() ? u"-"_s : a->text());
    EXPECT_EQ(captions, (QStringList{u"&Vertical Alignment"_s, u"Add To Favourite Directories"_s, u"-"_s, u"New Folder"_s,
                                     u"Cut Folder"_s, u"Copy Folder"_s, u"Paste Folder"_s, u"Delete Folder"_s,
                                     u"Rename Folder"_s}));
    auto run = [&](const QString &caption) {
        for (QAction *a : menu->actions())
            if (a->text() == caption)
                a->trigger();
    };
    run(u"Add To Favourite Directories"_s);
    EXPECT_TRUE(panel.DirFavourites->cmbDirFaves()->Items().contains(site + u"/img"_s));
    // Kept in the store: a panel made again offers it.
    {
        TLocalFilesPanel again(access);
        EXPECT_TRUE(again.DirFavourites->cmbDirFaves()->Items().contains(site + u"/img"_s));
    }
    const QStringList before = QDir(site + u"/img"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    run(u"New Folder"_s);
    const QStringList after = QDir(site + u"/img"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(after.size(), before.size() + 1) << after.join(u',').toStdString();
    run(u"&Vertical Alignment"_s);
    EXPECT_EQ(panel.ptSplitFiles->orientation(), Qt::Horizontal);
}

TEST_F(LocalFilesTest, TheColumnWidthsAreWrittenWhenThePanelGoes)
{
    QList<int> widths;
    {
        TLocalFilesPanel panel(access);
        panel.SetViewStyle(3);
        for (int i = 0; i < 4; ++i)
            widths << panel.ptList->ColumnWidth(i);
    }
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource\\Files\\Columns"_s, false));
    const char *const names[] = {"Name", "Size", "Type", "Modified"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reg.ReadInteger(QString::fromLatin1(names[i])), widths[i]) << names[i];
    CloseProductKey(reg);
}
