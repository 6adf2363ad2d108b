// The favourite folders of the Local Files panel over a real folder tree (offscreen): a folder added
// from the tree is stored under "Config\Recent" "DirFaves" and read back by the next combo; choosing
// a favourite goes there in the tree and the folder combo; a favourite whose folder was deleted is
// passed over.

#include "ui/panels/dirfavourites.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "shell/shellnamespace.h"
#include "ui/shell/shelltree.h"
#include "ui/widgets/historycombo.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

class DirFavouritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = dir.path() + u"/disk"_s;
        for (const char *p : {"site/images", "Site", "gone"})
            ASSERT_TRUE(QDir().mkpath(base + u'/' + QLatin1String(p)));
        tree = new TPTCustomShellTree(&panel);
        tree->SetBaseFolder(ShellNamespace::PathToPidl(base));
        tree->FillTree();
        drives = new QComboBox(&panel);
        drives->setEditable(true);
    }
    std::unique_ptr<TDirFavourites> make()
    {
        auto faves = std::make_unique<TDirFavourites>(tree, drives, &panel);
        faves->cmbLocalDrivesChange = [this] { ++driveChanges; };
        return faves;
    }
    QString stored()
    {
        TKorvexReg reg;
        if (!OpenProductKey(reg, u"Config\\Recent"_s, false) || !reg.ValueExists(u"DirFaves"_s))
            return u"<none>"_s;
        return reg.ReadString(u"DirFaves"_s);
    }

    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    QString base;
    QWidget panel;
    TPTCustomShellTree *tree = nullptr;
    QComboBox *drives = nullptr;
    int driveChanges = 0;
};

TEST_F(DirFavouritesTest, AddedFoldersAreStoredOnceEachByExactNameAndComeBack)
{
    auto faves = make();
    // Nothing selected: nothing added, nothing written.
    tree->clearSelection();
    tree->setCurrentItem(nullptr);
    faves->popDirFavesClick();
    EXPECT_EQ(faves->cmbDirFaves()->count(), 0);
    EXPECT_EQ(stored(), u"<none>"_s);

    // "site" and "Site" are two folders; adding one a second time keeps one entry.
    for (const char *folder : {"site/images", "site", "Site", "site"}) {
        tree->SelectPath(base + u'/' + QLatin1String(folder));
        faves->popDirFavesClick();
        EXPECT_EQ(faves->cmbDirFaves()->currentText(), base + u'/' + QLatin1String(folder));
    }
    const QStringList want{base + u"/site/images"_s, base + u"/site"_s, base + u"/Site"_s};
    EXPECT_EQ(faves->cmbDirFaves()->Items(), want);
    EXPECT_EQ(DecodeCommaText(stored()), want);

    // The next panel reads them back.
    faves.reset();
    auto again = make();
    EXPECT_EQ(again->cmbDirFaves()->Items(), want);
}

TEST_F(DirFavouritesTest, ChoosingAFavouriteGoesThereUnlessItsFolderWasDeleted)
{
    auto faves = make();
    TTolvCombo *combo = faves->cmbDirFaves();
    combo->SetItems({base + u"/site/images"_s, base + u"/gone"_s});
    ASSERT_TRUE(QDir(base + u"/gone"_s).removeRecursively());

    combo->setCurrentIndex(0);
    faves->cmbDirFavesChange();
    EXPECT_EQ(tree->GetSelectedPath(), base + u"/site/images"_s);
    EXPECT_EQ(drives->currentText(), base + u"/site/images"_s);
    EXPECT_EQ(driveChanges, 1);

    combo->setCurrentIndex(1);
    faves->cmbDirFavesChange();
    EXPECT_EQ(tree->GetSelectedPath(), base + u"/site/images"_s);
    EXPECT_EQ(drives->currentText(), base + u"/site/images"_s);
    EXPECT_EQ(driveChanges, 1);
}

// A folder typed into the box goes there on Enter, as a chosen one does; a text that names no
// folder changes nothing. Enter reaches the box, which has the focus (its line edit's focus proxy).
TEST_F(DirFavouritesTest, ATypedFolderIsGoneToOnEnter)
{
    auto faves = make();
    QLineEdit *edit = faves->cmbDirFaves()->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, base + u"/site/images"_s);
    QTest::keyClick(faves->cmbDirFaves(), Qt::Key_Return);
    EXPECT_EQ(tree->GetSelectedPath(), base + u"/site/images"_s);
    EXPECT_EQ(drives->currentText(), base + u"/site/images"_s);
    EXPECT_EQ(driveChanges, 1);

    edit->clear();
    QTest::keyClicks(edit, base + u"/nowhere"_s);
    QTest::keyClick(faves->cmbDirFaves(), Qt::Key_Return);
    EXPECT_EQ(tree->GetSelectedPath(), base + u"/site/images"_s);
    EXPECT_EQ(driveChanges, 1);
}

} // namespace

// The combo's menu takes off the list only the entry spelt exactly as the combo's text.
TEST_F(DirFavouritesTest, TheMenuRemovesTheEntryEqualToTheText)
{
    auto faves = make();
    for (const char *folder : {"site", "Site"}) {
        tree->SelectPath(base + u'/' + QLatin1String(folder));
        faves->popDirFavesClick();
    }
    TTolvCombo *combo = faves->cmbDirFaves();
    std::unique_ptr<QMenu> menu(faves->CreateMenu(&panel));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction *remove = menu->actions().constFirst();
    EXPECT_EQ(remove->text(), u"&Remove Directory from Favourites"_s);
    struct Case {
        QString text;
        QStringList left;
    } cases[] = {
        {base + u"/SITE"_s, {base + u"/site"_s, base + u"/Site"_s}},
        {base + u"/site"_s, {base + u"/Site"_s}},
        {base + u"/site"_s, {base + u"/Site"_s}},
    };
    for (const Case &c : cases) {
        combo->setEditText(c.text);
        remove->trigger();
        EXPECT_EQ(combo->Items(), c.left) << c.text.toStdString();
    }
}
