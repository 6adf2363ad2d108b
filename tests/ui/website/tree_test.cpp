// The WebSite tree and history: lazily listed folders, folder commands, adding documents, the
// history list, and moving a WebSite with its companion files.

#include "ui/website/websitehooks.h"
#include "ui/website/websitetree.h"
#include "../../website/websitefixture.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/shell/shelllist.h"
#include "website/checkfile.h"
#include "website/project.h"
#include "website/structuredfile.h"

#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using kv::website::TWebSiteTree;

namespace {

struct Boxes {
    explicit Boxes(QList<int> replies = {})
        : hook([this, replies](const MessageBoxRequest &r) mutable {
              texts << r.Text;
              return replies.isEmpty() ? (r.Buttons == mbOK ? idOK : idNo) : replies.takeFirst();
          })
    {
    }
    QStringList texts;
    ScopedMessageBoxHook hook;
};

struct Answers {
    explicit Answers(QStringList answers)
        : previous(kv::website::SetInputQuery([answers](const QString &, const QString &) mutable -> std::optional<QString> {
              if (answers.isEmpty())
                  return std::nullopt;
              return answers.takeFirst();
          }))
    {
    }
    ~Answers() { kv::website::SetInputQuery(previous); }
    kv::website::TInputQuery previous;
};

QStringList childTexts(const QTreeWidgetItem *node)
{
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(program.path() + u'/');
        env.set("XDG_DATA_HOME", dir.filePath(u"xdg"_s));
        QDir().mkpath(dir.filePath(u"xdg"_s));
        QDir().mkpath(docs + u"/pages/deep"_s);
        QDir().mkpath(docs + u"/img"_s);
        kvtest::writeFile(docs + u"/index.htm"_s, "<p>home</p>");
        kvtest::writeFile(docs + u"/pages/a.htm"_s, "<p>a</p>");
        kvtest::writeFile(docs + u"/pages/deep/b.html"_s, "<p>b</p>");
        kvtest::writeFile(docs + u"/pages/notes.txt"_s, "notes");
        kvtest::writeSmallWebSite(file, docs)->Commit();
    }
    void TearDown() override
    {
        if (model.IsOpen())
            model.CloseWebSite(false);
    }

    kvtest::ScopedKorvexHome home;
    kvtest::ScopedEnv env;
    QTemporaryDir program, dir;
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
    TKorvexProject model;
    QTreeWidget tree, history;
    TPTShellList files;
};

} // namespace

// Opening the WebSite makes its node; expanding lists one level of folders at a time, the
// documents list shows the expanded folder, and node paths join the folder names.
TEST_F(Tree, FoldersAreListedWhenExpanded)
{
    TWebSiteTree t(&model, &tree, &files, &history);
    ASSERT_TRUE(model.OpenWebSite(file));
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree.topLevelItem(0);
    EXPECT_EQ(root->text(0), u"site"_s);
    EXPECT_EQ(childTexts(root), QStringList{u"Dummy"_s});
    EXPECT_EQ(t.GetNodePath(root), docs + u'/');
    root->setExpanded(true);
    EXPECT_EQ(childTexts(root), (QStringList{u"img"_s, u"pages"_s}));
    EXPECT_EQ(model.CurrentDir(), docs + u'/');
    QTreeWidgetItem *pages = root->child(1);
    EXPECT_EQ(childTexts(pages), QStringList{u"Dummy"_s});
    EXPECT_EQ(t.GetNodePath(pages), docs + u"/pages/"_s);
    EXPECT_FALSE(t.FillFolderNode(pages));
    EXPECT_TRUE(pages->isExpanded());
    EXPECT_EQ(childTexts(pages), QStringList{u"deep"_s});
    EXPECT_EQ(files.Folder(), docs + u"/pages"_s);
    EXPECT_FALSE(model.Busy());

    // Only the WebSite's documents, from every folder below.
    QStringList opened;
    t.Host.OpenDocumentFile = [&](const QString &f) { return opened << f, true; };
    EXPECT_TRUE(t.OpenAllDocuments(pages));
    EXPECT_EQ(opened, (QStringList{docs + u"/pages/a.htm"_s, docs + u"/pages/deep/b.html"_s}));

    model.CloseWebSite(false);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

// New folders: an empty answer makes nothing, a bad name is refused with the list of characters;
// a renamed folder keeps its listing; a removed folder goes to the trash.
TEST_F(Tree, FolderCommands)
{
    TWebSiteTree t(&model, &tree, &files, &history);
    ASSERT_TRUE(model.OpenWebSite(file));
    QTreeWidgetItem *root = tree.topLevelItem(0);
    t.FillFolderNode(root);
    {
        Boxes boxes;
        Answers answers({QString(), u"a:b"_s, u"new"_s});
        t.CreateFolder(root);
        t.CreateFolder(root);
        EXPECT_EQ(boxes.texts, QStringList{u"WebSite Folders cannot contain any of the following characters :\r\n\\ / : * ? \" < > |"_s});
        t.CreateFolder(root);
    }
    EXPECT_EQ(childTexts(root), (QStringList{u"img"_s, u"new"_s, u"pages"_s}));
    EXPECT_TRUE(QFileInfo(docs + u"/new"_s).isDir());
    EXPECT_EQ(tree.currentItem()->text(0), u"new"_s);

    QTreeWidgetItem *pages = root->child(2);
    t.FillFolderNode(pages);
    ASSERT_TRUE(t.RenameFolder(pages, u"renamed"_s));
    EXPECT_EQ(pages->text(0), u"renamed"_s);
    EXPECT_TRUE(QFileInfo::exists(docs + u"/renamed/a.htm"_s));
    QTreeWidgetItem *deep = pages->child(0);
    EXPECT_EQ(t.GetNodePath(deep), docs + u"/renamed/deep/"_s);
    t.FillFolderNode(deep);
    EXPECT_EQ(files.Folder(), docs + u"/renamed/deep"_s);
    {
        Boxes boxes;
        EXPECT_FALSE(t.RenameFolder(root->child(0), u"new"_s));
        EXPECT_EQ(boxes.texts, QStringList{u"Error renaming Folder"_s});
    }
    {
        Boxes boxes({idNo, idYes});
        t.RemoveFolder(deep);
        EXPECT_TRUE(QFileInfo(docs + u"/renamed/deep"_s).isDir());
        t.RemoveFolder(deep);
        EXPECT_EQ(boxes.texts.value(0), u"Are you sure you want to remove the Folder deep and all its contents?."_s);
    }
    EXPECT_FALSE(QFileInfo::exists(docs + u"/renamed/deep"_s));
    EXPECT_EQ(childTexts(pages), QStringList());
    EXPECT_FALSE(kvtest::pathsBelow(dir.filePath(u"xdg/Trash/files"_s)).isEmpty()) << "in the trash";
}

// A new folder made on a node whose folders were not listed yet (the WebSite node right after the
// WebSite opened): the node lists every folder with the new one, as it does after a collapse and an
// expansion.
TEST_F(Tree, NewFolderOnANodeNotListedYet)
{
    TWebSiteTree t(&model, &tree, &files, &history);
    ASSERT_TRUE(model.OpenWebSite(file));
    QTreeWidgetItem *root = tree.topLevelItem(0);
    ASSERT_EQ(childTexts(root), QStringList{u"Dummy"_s});
    {
        Answers answers({u"new"_s});
        t.CreateFolder(root);
    }
    const QStringList expected{u"img"_s, u"new"_s, u"pages"_s};
    EXPECT_EQ(childTexts(root), expected);
    EXPECT_EQ(tree.currentItem()->text(0), u"new"_s);
    EXPECT_EQ(childTexts(tree.currentItem()), QStringList{u"Dummy"_s}) << "the new folder can be listed in turn";
    root->setExpanded(false);
    root->setExpanded(true);
    EXPECT_EQ(childTexts(root), expected);
}

// Files that arrive in an open folder: the subfolders it does not list yet come in, each ready to be
// listed; the folders it lists keep their state (opened, their own folders listed). A folder not
// opened yet is left for its first opening.
TEST_F(Tree, ArrivalsJoinAnOpenFolderAndKeepItsOpenedFolders)
{
    TWebSiteTree t(&model, &tree, &files, &history);
    ASSERT_TRUE(model.OpenWebSite(file));
    QTreeWidgetItem *root = tree.topLevelItem(0);
    root->setExpanded(true);
    QTreeWidgetItem *pages = root->child(1);
    pages->setExpanded(true);
    ASSERT_EQ(childTexts(pages), QStringList{u"deep"_s});
    QTreeWidgetItem *img = root->child(0);

    QDir().mkpath(docs + u"/arrived/sub"_s);
    QDir().mkpath(docs + u"/img/icons"_s);
    t.RefreshFolderNode(root);
    t.RefreshFolderNode(img);
    EXPECT_EQ(childTexts(root), (QStringList{u"arrived"_s, u"img"_s, u"pages"_s}));
    EXPECT_EQ(childTexts(root->child(0)), QStringList{u"Dummy"_s});
    EXPECT_EQ(root->child(2), pages);
    EXPECT_TRUE(pages->isExpanded());
    EXPECT_EQ(childTexts(pages), QStringList{u"deep"_s});
    EXPECT_EQ(childTexts(img), QStringList{u"Dummy"_s}) << "not opened: listed when it is";
    EXPECT_FALSE(model.Busy());
}

// A folder listed once and closed again: what arrived in it meanwhile shows when it is opened
// again, and its opened subfolders stay opened.
TEST_F(Tree, AFolderOpenedAgainShowsWhatArrivedWhileItWasClosed)
{
    TWebSiteTree t(&model, &tree, &files, &history);
    ASSERT_TRUE(model.OpenWebSite(file));
    QTreeWidgetItem *root = tree.topLevelItem(0);
    root->setExpanded(true);
    QTreeWidgetItem *pages = root->child(1);
    pages->setExpanded(true);
    pages->child(0)->setExpanded(true);
    root->setExpanded(false);

    QDir().mkpath(docs + u"/arrived"_s);
    QDir().mkpath(docs + u"/pages/later"_s);
    root->setExpanded(true);
    EXPECT_EQ(childTexts(root), (QStringList{u"arrived"_s, u"img"_s, u"pages"_s}));
    EXPECT_EQ(root->child(2), pages);
    EXPECT_TRUE(pages->child(0)->isExpanded()) << "deep stays opened";
    pages->setExpanded(false);
    pages->setExpanded(true);
    EXPECT_EQ(childTexts(pages), (QStringList{u"deep"_s, u"later"_s}));
    EXPECT_FALSE(model.Busy());
}

// Adding the open documents: Cancel at the first file that exists stops the walk without a closing
// message; an untitled active document is not added.
TEST_F(Tree, AddingOpenDocuments)
{
    TWebSiteTree t(&model, &tree, &files, &history);
    ASSERT_TRUE(model.OpenWebSite(file));
    QTreeWidgetItem *root = tree.topLevelItem(0);
    QTemporaryDir outside;
    const QString a = outside.filePath(u"index.htm"_s), b = outside.filePath(u"b.htm"_s), c = outside.filePath(u"c.htm"_s);
    for (const QString &f : {a, b, c})
        kvtest::writeFile(f, "outside");
    t.Host.OpenDocumentFiles = [&] { return QStringList{b, a, c}; };
    {
        Boxes boxes({mrCancel});
        kvtest::writeFile(docs + u"/b.htm"_s, "inside");
        t.AddAllOpenDocuments(root);
        EXPECT_EQ(boxes.texts, QStringList{u"The f\\ile b.htm already exists in this folder. Do you want to replace the existing file?"_s});
    }
    EXPECT_FALSE(QFileInfo::exists(docs + u"/c.htm"_s));
    EXPECT_EQ(kvtest::runProgram(u"cat"_s, {docs + u"/b.htm"_s}), "inside");
    {
        Boxes boxes({idNo, idYes});
        t.AddAllOpenDocuments(root);
        EXPECT_EQ(boxes.texts.last(), u"The currently open documents were successfully added to the current Folder."_s);
    }
    EXPECT_EQ(kvtest::runProgram(u"cat"_s, {docs + u"/index.htm"_s}), "outside");
    EXPECT_EQ(kvtest::runProgram(u"cat"_s, {docs + u"/b.htm"_s}), "inside");
    EXPECT_TRUE(QFileInfo::exists(docs + u"/c.htm"_s));
    {
        Boxes boxes;
        t.Host.ActiveDocumentUntitled = [] { return true; };
        t.AddCurrentDocument(root);
        EXPECT_EQ(boxes.texts, QStringList{u"You need to save this document before you can add it to a WebSite."_s});
    }
}

// The history list: shown from the model, missing files dropped on load and save, opened from an
// item, and removed after the question.
TEST_F(Tree, HistoryList)
{
    const QString gone = dir.filePath(u"gone.kws"_s);
    kvtest::writeSmallWebSite(gone, docs)->Commit();
    model.AddToHistory(file);
    model.AddToHistory(gone);
    QFile::remove(gone);
    model.SaveHistory();
    TKorvexProject later;
    EXPECT_EQ(later.History, QStringList{file});

    TWebSiteTree t(&model, &tree, &files, &history);
    ASSERT_EQ(history.topLevelItemCount(), 1);
    EXPECT_EQ(history.topLevelItem(0)->text(0), u"site.kws"_s);
    EXPECT_EQ(TWebSiteTree::HistoryItemFile(history.topLevelItem(0)), file);
    EXPECT_TRUE(t.OpenHistoryWebSite(history.topLevelItem(0)));
    EXPECT_FALSE(t.OpenHistoryWebSite(history.topLevelItem(0))) << "already open";
    model.CloseWebSite(false);
    history.setCurrentItem(history.topLevelItem(0));
    {
        Boxes boxes({idYes});
        t.RemoveHistoryWebSite();
        EXPECT_EQ(boxes.texts, QStringList{u"Are you sure you want to remove this WebSite from the history list?"_s});
    }
    EXPECT_EQ(history.topLevelItemCount(), 0);

    t.ShowHistoryList(false);
    TKorvexReg &reg = kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(reg, u"Projects"_s, false));
    EXPECT_FALSE(reg.ReadBool(u"ShowHistory"_s));
    CloseProductKey(reg);
}

// Moving a WebSite from the history: refused while another process or this one (with it open)
// holds it; otherwise all three files move and the history follows.
TEST_F(Tree, MovingAWebSite)
{
    TWebSiteTree t(&model, &tree, &files, &history);
    const QString target = dir.filePath(u"moved"_s);
    QDir().mkpath(target);
    t.Host.ChooseDirectory = [&] { return target; };
    ASSERT_TRUE(model.OpenWebSite(file));
    model.AddToHistory(file);
    history.setCurrentItem(history.topLevelItem(0));
    {
        Boxes boxes;
        t.MoveHistoryWebSite();
        EXPECT_EQ(boxes.texts, QStringList{u"Sorry. You need to close this WebSite before you can move it. It cannot be moved at this time."_s});
    }
    model.CloseWebSite(false);
    kvtest::writeFile(TKorvexProject::SharedFileName(file), "desk");
    TCheckFile(TKorvexProject::CheckFileName(file)).WriteString(u"Processes"_s, u"{OTHER}"_s, u"Active"_s);
    history.setCurrentItem(history.topLevelItem(0));
    {
        Boxes boxes;
        t.MoveHistoryWebSite();
        EXPECT_EQ(boxes.texts, QStringList{u"Sorry. This WebSite is currently in use by another user. It cannot be moved at this time."_s});
    }
    EXPECT_TRUE(QFileInfo::exists(file));
    TCheckFile(TKorvexProject::CheckFileName(file)).EraseSection(u"Processes"_s);
    kvtest::writeFile(target + u"/site.kws"_s, "in the way");
    history.setCurrentItem(history.topLevelItem(0));
    {
        Boxes boxes({idNo});
        t.MoveHistoryWebSite();
        EXPECT_EQ(boxes.texts, QStringList{u"There is already a WebSite with this name in the directory you chose. Do you want to replace it?"_s});
    }
    EXPECT_TRUE(QFileInfo::exists(file));
    history.setCurrentItem(history.topLevelItem(0));
    {
        Boxes boxes({idYes});
        t.MoveHistoryWebSite();
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(TKorvexProject::CheckFileName(file)));
    EXPECT_FALSE(QFileInfo::exists(TKorvexProject::SharedFileName(file)));
    EXPECT_TRUE(IsStorageFile(target + u"/site.kws"_s));
    EXPECT_TRUE(QFileInfo::exists(target + u"/site.chk"_s));
    EXPECT_EQ(kvtest::runProgram(u"cat"_s, {target + u"/site.dsk"_s}), "desk");
    EXPECT_EQ(model.History, QStringList{target + u"/site.kws"_s});
    EXPECT_EQ(TWebSiteTree::HistoryItemFile(history.topLevelItem(0)), target + u"/site.kws"_s);
    EXPECT_TRUE(model.OpenWebSite(target + u"/site.kws"_s));
}

// A move that can not finish moves nothing: the sources stay whole and no partial copy is left.
TEST_F(Tree, MoveIsAllOrNothing)
{
    kvtest::writeFile(TKorvexProject::SharedFileName(file), "desk");
    const QString target = dir.filePath(u"target"_s);
    QDir().mkpath(target);
    // A folder where the ".dsk" would go makes its last step fail.
    QDir().mkpath(target + u"/site.dsk"_s);
    kvtest::writeFile(target + u"/site.dsk/x"_s, "x");
    QString error;
    EXPECT_FALSE(kv::website::MoveWebSiteFiles(file, target, true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(IsStorageFile(file));
    EXPECT_TRUE(QFileInfo::exists(TKorvexProject::SharedFileName(file)));
    EXPECT_EQ(kvtest::pathsBelow(target), QStringList{u"site.dsk/x"_s});
}

// Across file systems the three files are copied whole and the sources removed afterwards.
TEST_F(Tree, MoveAcrossFileSystems)
{
    QTemporaryDir elsewhere(u"/dev/shm/kvmove-XXXXXX"_s);
    struct stat a {}, b {};
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(elsewhere.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    kvtest::writeFile(TKorvexProject::SharedFileName(file), "desk");
    TCheckFile(TKorvexProject::CheckFileName(file)).WriteString(u"Processes"_s, u"{OLD}"_s, u"Inactive"_s);
    const QByteArray site = kvtest::runProgram(u"cat"_s, {file});
    QString error;
    ASSERT_TRUE(kv::website::MoveWebSiteFiles(file, elsewhere.path(), false, &error)) << error.toStdString();
    EXPECT_EQ(kvtest::pathsBelow(elsewhere.path()), (QStringList{u"site.chk"_s, u"site.dsk"_s, u"site.kws"_s}));
    EXPECT_EQ(kvtest::runProgram(u"cat"_s, {elsewhere.filePath(u"site.kws"_s)}), site);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(TKorvexProject::CheckFileName(file)));
    EXPECT_FALSE(QFileInfo::exists(TKorvexProject::SharedFileName(file)));
}
