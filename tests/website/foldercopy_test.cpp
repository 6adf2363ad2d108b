#include "common/testsupport.h"
#include "sharedsite.h"
#include "website/foldercopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void writeFile(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// src/site with a.htm, sub1/b.htm, sub2/c.htm; the target already holds site, site/sub1 and
// site/sub2 with older copies of every file.
struct Trees {
    QTemporaryDir dir;
    QString source, target;
    Trees()
    {
        source = dir.filePath(u"src/site"_s);
        target = dir.filePath(u"web"_s);
        for (const char *f : {"a.htm", "sub1/b.htm", "sub2/c.htm"}) {
            writeFile(source + u'/' + QString::fromUtf8(f), QByteArray("new ") + f);
            writeFile(target + u"/site/"_s + QString::fromUtf8(f), QByteArray("old ") + f);
        }
        writeFile(source + u"/sub2/only-new.htm"_s, "fresh");
    }
    QByteArray at(const char *f) const { return readAll(target + u"/site/"_s + QString::fromUtf8(f)); }
};

} // namespace

TEST(FolderCopy, AnswersDecideWhatIsReplaced)
{
    struct Row {
        const char *name;
        QList<int> answers; // top folder, then sub1, then sub2 as they are asked
        int questions;
        const char *a, *b, *c, *fresh;
    } rows[] = {
        {"All at the top replaces everything silently", {faAll}, 1, "new", "new", "new", "fresh"},
        {"No at the top copies nothing", {faNo}, 1, "old", "old", "old", "<missing>"},
        {"Cancel at the top copies nothing", {faCancel}, 1, "old", "old", "old", "<missing>"},
        {"Cancel on a subfolder leaves its sibling going", {faYes, faCancel, faYes}, 3, "new", "old", "new", "fresh"},
        {"No on a subfolder keeps its files", {faYes, faYes, faNo}, 3, "new", "new", "old", "<missing>"},
    };
    for (const Row &row : rows) {
        Trees trees;
        QStringList questions;
        TFolderCopyHooks hooks;
        hooks.AskFolder = [&](const QString &question) {
            questions << question;
            return row.answers.value(int(questions.size() - 1), faNo);
        };
        TFolderCopy copy(hooks);
        EXPECT_EQ(copy.CopyFolderTree(trees.source + u'/', trees.target), row.answers.first()) << row.name;
        EXPECT_EQ(questions.size(), row.questions) << row.name;
        EXPECT_TRUE(trees.at("a.htm").startsWith(row.a)) << row.name;
        EXPECT_TRUE(trees.at("sub1/b.htm").startsWith(row.b)) << row.name;
        EXPECT_TRUE(trees.at("sub2/c.htm").startsWith(row.c)) << row.name;
        EXPECT_EQ(trees.at("sub2/only-new.htm"), QByteArray(row.fresh)) << row.name;
    }
    Trees trees;
    QStringList questions;
    TFolderCopy copy({[&](const QString &q) { questions << q; return faYes; }, {}, {}, {}, {}});
    copy.CopyFolderTree(trees.source, trees.target);
    EXPECT_EQ(questions.value(0), u"This folder already contains a folder called site\"\r\n\r\nIf the files in the existing "
                                   u"folder have the same names as files in the folder you are copying, do you want to "
                                   u"replace the existing files?"_s);
}

TEST(FolderCopy, ANewTreeIsCopiedWholeAndNeverIntoItself)
{
    Trees trees;
    TFolderCopy copy;
    const QString fresh = trees.dir.filePath(u"fresh"_s);
    QDir().mkpath(fresh);
    copy.CopyFolderTree(trees.source, fresh);
    int exitCode = -1;
    kvtest::runProgram(u"diff"_s, {u"-r"_s, trees.source, fresh + u"/site"_s}, &exitCode);
    EXPECT_EQ(exitCode, 0);

    EXPECT_EQ(copy.CopyFolderTree(trees.source, trees.source + u"/sub1"_s), faNo);
    EXPECT_FALSE(QFileInfo::exists(trees.source + u"/sub1/site"_s));
    EXPECT_EQ(copy.Failures().size(), 1);
}

// The copies are made durable together when the run ends; a copy that something else took the place
// of by then is named among the failures, in a tree and among dropped files alike.
TEST(FolderCopy, ACopyReplacedBeforeTheRunEndsIsNamed)
{
    Trees trees;
    const QString fresh = trees.dir.filePath(u"fresh"_s);
    QDir().mkpath(fresh);
    TFolderCopyHooks hooks;
    hooks.ShowCaption = [&](const QString &caption) {
        // The top folder's files are copied before its subfolders.
        if (caption == u"Copying Files... sub1"_s) {
            QFile::remove(fresh + u"/site/a.htm"_s);
            writeFile(fresh + u"/site/a.htm"_s, "put here by another program");
        }
    };
    TFolderCopy copy(hooks);
    copy.CopyFolderTree(trees.source, fresh);
    EXPECT_EQ(readAll(fresh + u"/site/sub2/c.htm"_s), QByteArray("new sub2/c.htm"));
    ASSERT_EQ(copy.Failures().size(), 1) << copy.Failures().join(u'\n').toStdString();
    EXPECT_TRUE(copy.Failures()[0].contains(u"a.htm is not the file written any more"_s)) << copy.Failures()[0].toStdString();

    TFolderCopyHooks dropHooks;
    const QString folder = trees.dir.filePath(u"dropped"_s);
    QDir().mkpath(folder);
    dropHooks.AskFile = [](const QString &) { return faYes; };
    bool replaced = false;
    dropHooks.Cancelled = [&] {
        // Asked before each file: the first is copied when the second is asked for.
        if (QFileInfo::exists(folder + u"/a.htm"_s) && !replaced) {
            replaced = true;
            QFile::remove(folder + u"/a.htm"_s);
            writeFile(folder + u"/a.htm"_s, "put here by another program");
        }
        return false;
    };
    TFolderCopy drop(dropHooks);
    EXPECT_EQ(drop.CopyFilesToFolder(folder, {trees.source + u"/a.htm"_s, trees.source + u"/sub2/only-new.htm"_s}), 2);
    ASSERT_EQ(drop.Failures().size(), 1);
    EXPECT_TRUE(drop.Failures()[0].contains(u"a.htm is not the file written any more"_s)) << drop.Failures()[0].toStdString();
}

TEST(FolderCopy, FilesDroppedOnAFolderAskBeforeReplacing)
{
    Trees trees;
    const QString folder = trees.target + u"/site"_s;
    QStringList questions;
    int reply = faNo;
    TFolderCopyHooks hooks;
    hooks.AskFile = [&](const QString &q) { questions << q; return reply; };
    TFolderCopy copy(hooks);
    const QStringList files{trees.source + u"/a.htm"_s, trees.source + u"/sub2/only-new.htm"_s};
    EXPECT_EQ(copy.CopyFilesToFolder(folder, files), 1);
    EXPECT_EQ(questions, QStringList{u"The file a.htm already exists in this folder. Do you want to replace the existing file?"_s});
    EXPECT_EQ(trees.at("a.htm"), QByteArray("old a.htm"));
    EXPECT_EQ(trees.at("only-new.htm"), QByteArray("fresh"));
    reply = faYes;
    EXPECT_EQ(copy.CopyFilesToFolder(folder, files), 2);
    EXPECT_EQ(trees.at("a.htm"), QByteArray("new a.htm"));
}

// Links planted in the folder copied into, before the copy or while it asks (after the target was
// looked at): a file link is replaced by the copy and a folder link is never gone through, so nothing
// is written where they lead. A source file swapped for a link to a private file after the source
// was listed is not copied, and a name that is not UTF-8 is copied under its own bytes.
TEST(FolderCopy, NothingIsWrittenWhereALinkPlantedInTheTargetLeads)
{
    kvtest::SharedSite s;
    const QString source = s.root + u"/src/site"_s, target = s.root + u"/web"_s, copied = target + u"/site"_s;
    for (const QString &name : {u"a.htm"_s, u"sub1/b.htm"_s, kvtest::nameWithByteFF(), u"swapped.htm"_s})
        ASSERT_TRUE(kvtest::writeBytesAt(source + u'/' + name, "new " + kv::EncodeLocalName(name)));
    ASSERT_TRUE(kvtest::plantLink(s.secret, copied + u"/a.htm"_s));
    ASSERT_TRUE(kvtest::plantLink(s.privateFolder, copied + u"/sub1"_s));
    TFolderCopyHooks hooks;
    hooks.AskFolder = [](const QString &) { return int(faAll); };
    hooks.ShowItem = [&](const QString &item) {
        if (item == u"swapped.htm"_s) {
            ASSERT_TRUE(kvtest::plantLink(s.secret, source + u"/swapped.htm"_s));
        }
    };
    TFolderCopy copy(hooks);
    EXPECT_EQ(copy.CopyFolderTree(source, target), faAll);
    EXPECT_TRUE(s.privateUntouched());
    EXPECT_EQ(kvtest::bytesAt(copied + u"/a.htm"_s), "new a.htm");
    EXPECT_EQ(kvtest::bytesAt(copied + u'/' + kvtest::nameWithByteFF()), "new bad\xFF.htm");
    EXPECT_EQ(kvtest::bytesAt(copied + u"/sub1"_s), "<link>");
    EXPECT_EQ(kvtest::bytesAt(copied + u"/swapped.htm"_s), "<missing>");
    EXPECT_EQ(kvtest::filesHolding(target, "PRIVATE"), QStringList());
    for (const QString &name : {u"site/sub1"_s, u"swapped.htm"_s})
        EXPECT_TRUE(kvtest::namesLeftOut(copy.LeftOut(), name)) << name << ": " << copy.LeftOut().join(u" | "_s);
    EXPECT_EQ(copy.Failures(), QStringList());

    // Dropped files: into the folder link, and over a file that becomes a link while the user is
    // asked whether to replace it.
    TFolderCopyHooks ask;
    ask.AskFile = [&](const QString &) {
        EXPECT_TRUE(kvtest::plantLink(s.secret, copied + u"/a.htm"_s));
        return int(faYes);
    };
    TFolderCopy drop(ask);
    drop.WriteInside = target;
    EXPECT_EQ(drop.CopyFilesToFolder(copied + u"/sub1"_s, {source + u"/a.htm"_s}), 0);
    EXPECT_EQ(drop.CopyFilesToFolder(copied, {source + u"/a.htm"_s}), 1);
    EXPECT_TRUE(s.privateUntouched());
    EXPECT_EQ(kvtest::bytesAt(copied + u"/a.htm"_s), "new a.htm");
    EXPECT_TRUE(kvtest::namesLeftOut(drop.LeftOut(), u"sub1/a.htm"_s)) << drop.LeftOut().join(u" | "_s);
}
