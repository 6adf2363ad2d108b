// The WebSite model: opening and closing, its properties, time counting, renaming and backup.

#include "core/previewfiles.h"
#include "common/testsupport.h"
#include "sharedsite.h"
#include "core/fileutils.h"
#include "core/korvexreg.h"
#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "website/linkchecker.h"
#include "website/project.h"
#include "website/sitereplace.h"
#include "website/upload.h"
#include "websitefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs TKorvexProject against real files in a temporary folder and an isolated home, and checks
// what reaches the WebSite file, the .chk file beside it, the registry and the backup folder.
// ProjectTest makes a small WebSite and leaves it closed; a test changes it with edit, opens it,
// and reads the outcome through the project or through a second handle. Message boxes are answered
// by a scoped hook that records their texts, and the project's Host callbacks stand in for the
// user interface. BackupTest adds documents to the same fixture, and its tests use the progress
// callback to change files while a backup runs.
void touch(const QString &file, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Returns different markers for a missing key and a missing value, so a test can tell both from a
// value that exists but is empty. The key is closed again on the path where it was opened.
QString readRegistry(const QString &key, const QString &name)
{
    TKorvexReg &reg = kv::CreateGateway();
    if (!OpenProductKey(reg, key, false))
        return u"<no key>"_s;
    const QString value = reg.ValueExists(name) ? reg.ReadString(name) : u"<no value>"_s;
    CloseProductKey(reg);
    return value;
}

// Each test gets its own home, folder and project, so registry entries and .chk files don't carry
// over from one test to the next.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = dir.filePath(u"docs"_s);
        QDir().mkpath(docs);
        file = dir.filePath(u"site.kws"_s);
        kvtest::writeSmallWebSite(file, docs);
    }
    // Covers the tests that end, or stop at a failed ASSERT, with the WebSite still open.
    void TearDown() override
    {
        if (project.IsOpen())
            project.CloseWebSite(false);
    }
    // Writes a value into the closed file.
    template <typename F>
    void edit(F f)
    {
        // The function works on a handle of its own, which is released on return, after the
        // commit. A project that is open at that moment has to be reopened to be sure of seeing
        // the change.
        auto root = OpenStorageFile(file, WebSiteOpenMode);
        f(root.get());
        root->Commit();
    }
    // Makes a hook that records the text of each box and gives the same reply to all of them. It
    // writes to the fixture's messages, so a test that counts boxes clears that list between
    // steps.
    MessageBoxHook answer(int reply)
    {
        return [this, reply](const MessageBoxRequest &r) {
            messages.append(r.Text);
            return reply;
        };
    }

    // Declared before project and so destroyed after it: whatever the project does with the
    // registry while it is being destroyed still happens in the test's home.
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    QString docs, file;
    QStringList messages;
    TKorvexProject project;
};

TEST_F(ProjectTest, OpenRegistersAndCloseReleases)
{
    // A GUID in braces has 32 digits, 4 hyphens and 2 braces, which makes 38 characters.
    ASSERT_EQ(project.PID().size(), 38);
    EXPECT_TRUE(project.PID().startsWith(u'{'));
    EXPECT_EQ(TKorvexProject().PID(), project.PID()) << "one identifier per user";

    ASSERT_TRUE(project.OpenWebSite(file));
    EXPECT_TRUE(project.IsOpen());
    EXPECT_EQ(project.HTMLDirectory(), docs);
    EXPECT_TRUE(project.IsProcessActive(project.PID()));
    EXPECT_EQ(readRegistry(u"Projects\\Active"_s, u"Active"_s), file);
    EXPECT_FALSE(project.LastDate().isEmpty());
    EXPECT_TRUE(project.LastDate().endsWith(u"am"_s) || project.LastDate().endsWith(u"pm"_s)) << project.LastDate();

    project.CheckOutDocument(docs + u"/mine.html"_s);
    // Plays a second user by writing a check-out under another identifier straight into the shared
    // .chk file. Closing must remove this process's own entries and leave that one.
    TCheckFile chk(TKorvexProject::CheckFileName(file));
    chk.WriteString(u"Check"_s, docs + u"/theirs.html"_s, u"{OTHER}"_s);

    ASSERT_TRUE(project.CloseWebSite(true));
    EXPECT_FALSE(project.IsOpen());
    EXPECT_TRUE(chk.ReadString(u"Processes"_s, project.PID(), QString()).isEmpty());
    EXPECT_EQ(chk.ReadSection(u"Check"_s), QStringList{docs + u"/theirs.html"_s});
    EXPECT_EQ(readRegistry(u"Projects"_s, u"Current"_s), QString()) << "forget writes an empty Current";
    // The Active key itself is gone, not just its value, which is why the marker for a missing key
    // is expected.
    EXPECT_EQ(readRegistry(u"Projects\\Active"_s, u"Active"_s), u"<no key>"_s);
    EXPECT_TRUE(QFileInfo::exists(TKorvexProject::SharedFileName(file)));

    // Last Open was written at close through the file, whole: no tail of a longer date survives.
    edit([](TPTStgStorage *r) { WriteStgString(r, u"History"_s, u"Last Open"_s, u"Wednesday 29 December 2021, 12:30pm and more"_s); });
    ASSERT_TRUE(project.OpenWebSite(file));
    // The planted date ends in extra words, so a write that replaced only the leading characters
    // would still show them.
    EXPECT_FALSE(project.LastDate().contains(u"more"_s)) << project.LastDate();
}

// A close at shutdown keeps the path under Current, unlike the forgetting close above, and a new
// project object finds the WebSite again from that entry alone.
TEST_F(ProjectTest, RememberAndReopenLast)
{
    ASSERT_TRUE(project.OpenWebSite(file));
    project.CloseAtShutdown();
    EXPECT_FALSE(project.IsOpen());
    EXPECT_EQ(readRegistry(u"Projects"_s, u"Current"_s), file);
    TKorvexProject next;
    next.ReopenLastWebSite();
    EXPECT_TRUE(next.IsOpen());
    next.CloseWebSite(false);
}

TEST_F(ProjectTest, FailedOpensSayWhyAndLeaveNothingOpen)
{
    const QString text = dir.filePath(u"old.kws"_s);
    touch(text, "[Version]\r\nVersion=4\r\n");
    const QString broken = dir.filePath(u"broken.kws"_s);
    QFile::copy(file, broken);
    // Keeps only the first 1024 bytes, so the file begins like a real WebSite file but most of its
    // content is cut off.
    QFile::resize(broken, 1024);

    ScopedMessageBoxHook hook(answer(mrOk));
    EXPECT_FALSE(project.OpenWebSite(text)) << "a text file without a task count is no WebSite we can convert";
    EXPECT_EQ(messages, QStringList{u"Sorry. This appears to be a Korvex4 WebSite. You will need to re-create this "
                                    u"WebSite using the WebSite Wizard."_s});
    EXPECT_FALSE(project.IsOpen());
    for (const QString &bad : {dir.filePath(u"missing.kws"_s), broken}) {
        // Each bad file must give exactly one box, so the texts of the one before are dropped
        // first.
        messages.clear();
        EXPECT_FALSE(project.OpenWebSite(bad)) << bad;
        EXPECT_FALSE(project.IsOpen());
        EXPECT_TRUE(project.FileName().isEmpty());
        ASSERT_EQ(messages.size(), 1) << bad;
        EXPECT_TRUE(messages[0].startsWith(u"Korvex cannot open the WebSite \""_s + bad + u"\".\r\n"_s)) << messages[0];
        // The text must be longer than its fixed beginning, which means that a reason follows the
        // file name.
        EXPECT_GT(messages[0].size(), (u"Korvex cannot open the WebSite \""_s + bad + u"\".\r\n"_s).size());
    }
}

TEST_F(ProjectTest, MissingDocumentsFolder)
{
    QDir(docs).removeRecursively();
    const QString question = u"The WebSite directory does not exist. Would you like to select a new one?\r\n"
                             u"Warning: if this is a multi-user WebSite then this change may cause problems for other users."_s;
    {
        // Answering no gives up the open. The hook lives only in this block, so the later one can
        // answer yes to the same question.
        ScopedMessageBoxHook hook(answer(mrNo));
        EXPECT_FALSE(project.OpenWebSite(file));
        EXPECT_EQ(messages, QStringList{question});
        EXPECT_FALSE(project.IsOpen());
        // The refused open must not leave this process listed as a user of the WebSite.
        EXPECT_TRUE(TCheckFile(TKorvexProject::CheckFileName(file)).ReadSection(u"Processes"_s).isEmpty());
    }
    const QString chosen = dir.filePath(u"elsewhere"_s);
    QDir().mkpath(chosen);
    // Stands in for the folder dialog; an empty optional would be the way to return no folder.
    project.Host.ChooseDirectory = [&] { return std::optional<QString>(chosen); };
    ScopedMessageBoxHook hook(answer(mrYes));
    ASSERT_TRUE(project.OpenWebSite(file));
    EXPECT_EQ(project.HTMLDirectory(), chosen) << "written whole over the longer old path";
}

TEST_F(ProjectTest, RefusedCloseKeepsTheWebSiteOpen)
{
    const QString second = dir.filePath(u"second.kws"_s);
    kvtest::writeSmallWebSite(second, docs);
    ASSERT_TRUE(project.OpenWebSite(file));
    // Shared with the hook, which the fixture's tear-down calls again after this body has ended.
    auto refuse = std::make_shared<bool>(true);
    project.Host.CloseAllDocuments = [refuse] { return !*refuse; };
    // Opening another WebSite means closing the current one first. When the documents refuse to
    // close, the second is not opened and the first stays fully usable.
    EXPECT_FALSE(project.OpenWebSite(second));
    EXPECT_TRUE(project.IsOpen());
    EXPECT_EQ(project.FileName(), file);
    EXPECT_EQ(project.HTMLDirectory(), docs) << "the root storage is still usable";
    EXPECT_FALSE(project.CloseWebSite(false));
    EXPECT_TRUE(project.IsOpen());
    *refuse = false;
    // Once the documents agree to close, the same call goes through and the project moves on to
    // the second file.
    EXPECT_TRUE(project.OpenWebSite(second));
    EXPECT_EQ(project.FileName(), second);
}

TEST_F(ProjectTest, PropertiesReadTheFileWithTheirDefaults)
{
    ASSERT_TRUE(project.OpenWebSite(file));
    tWWWServerType server = project.ServerDetails();
    EXPECT_EQ(server.Server, u"www.example.org"_s);
    EXPECT_EQ(server.User, u"ann"_s);
    EXPECT_EQ(server.Port, 21);
    EXPECT_EQ(server.TimeOut, 10);
    EXPECT_TRUE(project.HasServer());
    EXPECT_FALSE(project.Publish()) << "a file without NoPublish does not publish";
    EXPECT_EQ(project.UploadFileOption(), 0);
    EXPECT_EQ(project.HomePage(), docs + u"/index.html"_s);
    EXPECT_EQ(project.CreateDate(), u"Saturday 5 March 2022, 3:07pm"_s);

    // Written by another handle and committed: the next read sees it, nothing is cached.
    edit([](TPTStgStorage *r) {
        // The file holds the password scrambled, while ServerDetails returns it as plain text.
        WriteStgString(r, u"Internet"_s, u"Password"_s, ScramblePassword(u"s3cret"_s, u"ENC"_s));
        WriteStgInteger(r, u"Internet"_s, u"Port"_s, 2121);
        r->CreateStorage(u"Publishing"_s, false);
        WriteStgByte(r, u"Publishing"_s, u"NoPublish"_s, 0);
        WriteStgByte(r, u"Publishing"_s, u"RemoveCR"_s, 1);
        WriteStgInteger(r, u"Publishing"_s, u"FileFormat"_s, 2);
    });
    // Makes the project take up the file again after the other handle's commit, before the new
    // values are read.
    project.ReopenWebSite();
    server = project.ServerDetails();
    EXPECT_EQ(server.Password, u"s3cret"_s);
    EXPECT_EQ(server.Port, 2121);
    // NoPublish of 0 turns publishing on. With no such value at all, as in the first half of this
    // test, the answer is no.
    EXPECT_TRUE(project.Publish());
    EXPECT_TRUE(project.PublishCR());
    EXPECT_FALSE(project.PublishExtChar());
    EXPECT_EQ(project.PublishFileFormat(), 2);

    // The short path is written over a longer one, so leftover characters of the first would show
    // in the result.
    project.SetLocalUploadDir(u"/tmp/a-long-upload-folder"_s);
    project.SetLocalUploadDir(u"/tmp/up"_s);
    project.SetUploadToLocalDir(true);
    EXPECT_EQ(project.LocalUploadDir(), u"/tmp/up"_s);
    EXPECT_TRUE(project.UploadToLocalDir());
}

TEST_F(ProjectTest, TimeOpenCountsMinutes)
{
    ASSERT_TRUE(project.OpenWebSite(file));
    EXPECT_EQ(project.TimeOpen(), u"0 minutes"_s);
    // The minutes add up as 1, 59, 60, 61 and 125, which covers the singular forms, the step to a
    // full hour with 0 minutes, and 125 as 2 hours 5 minutes.
    const struct {
        int add;
        const char *text;
    } steps[] = {{1, "1 minute"}, {58, "59 minutes"}, {1, "1 hour 0 minutes"}, {1, "1 hour 1 minute"},
                 {64, "2 hours 5 minutes"}};
    for (const auto &s : steps) {
        project.AddTimeOpen(s.add);
        EXPECT_EQ(project.TimeOpen(), QString::fromUtf8(s.text));
    }
    // One tick of the timer adds one minute: 125 becomes 126.
    project.TimeOpenTimer();
    EXPECT_EQ(project.TimeOpen(), u"2 hours 6 minutes"_s);

    // Another user's minutes, committed meanwhile, are kept: the sum starts from the file.
    {
        // The block releases the other handle before the next tick reads the file.
        auto other = OpenStorageFile(file, WebSiteOpenMode);
        WriteStgInteger(other.get(), u"History"_s, u"Time Open"_s, 130);
    }
    // The tick adds 1 to the 130 found in the file, not to the 126 this project last showed: 131
    // minutes are 2 hours 11 minutes.
    project.TimeOpenTimer();
    EXPECT_EQ(project.TimeOpen(), u"2 hours 11 minutes"_s);
    project.CloseWebSite(false);
    auto root = OpenStorageFile(file, WebSiteOpenMode);
    EXPECT_EQ(ReadStgInteger(root.get(), u"History"_s, u"Time Open"_s, 0), 131) << "committed to the file";
}

TEST_F(ProjectTest, Rename)
{
    ScopedMessageBoxHook hook(answer(mrOk));
    ASSERT_TRUE(project.OpenWebSite(file));
    // The WebSite's own path is second in the list, so the check at the end shows that a rename
    // changes the entry in its place and leaves the other alone.
    project.History = {dir.filePath(u"other.kws"_s), file};

    touch(dir.filePath(u"taken.kws"_s));
    // The new name is given without a folder or an extension and ends up as a .kws file beside the
    // old one, so the existing taken.kws blocks it.
    EXPECT_FALSE(project.RenameWebSite(u"taken"_s));
    EXPECT_EQ(messages, QStringList{u"Error renaming WebSite"_s});
    EXPECT_EQ(project.FileName(), file);
    EXPECT_EQ(project.HTMLDirectory(), docs);

    // A move that fails (no such folder) leaves the WebSite in place and open.
    messages.clear();
    EXPECT_FALSE(project.RenameWebSite(u"no/such/folder/site"_s));
    EXPECT_EQ(messages, QStringList{u"Error renaming WebSite"_s});
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(project.HTMLDirectory(), docs);

    const QString renamed = dir.filePath(u"renamed.kws"_s);
    // Makes sure there is a shared file for the rename to move along with the WebSite and its .chk
    // file.
    project.TouchSharedFile();
    EXPECT_TRUE(project.RenameWebSite(u"renamed"_s));
    EXPECT_EQ(project.FileName(), renamed);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(TKorvexProject::CheckFileName(file)));
    EXPECT_FALSE(QFileInfo::exists(TKorvexProject::SharedFileName(file)));
    EXPECT_TRUE(QFileInfo::exists(TKorvexProject::CheckFileName(renamed)));
    EXPECT_TRUE(QFileInfo::exists(TKorvexProject::SharedFileName(renamed)));
    EXPECT_TRUE(project.IsProcessActive(project.PID())) << "the moved .chk is the one in use";
    EXPECT_EQ(project.HTMLDirectory(), docs);
    EXPECT_EQ(project.History, (QStringList{dir.filePath(u"other.kws"_s), renamed}));
}

TEST_F(ProjectTest, ReplacementsAndStyleSheets)
{
    edit([](TPTStgStorage *r) {
        auto replace = r->CreateStorage(u"Replace"_s, false);
        for (const QString &k : {u"0"_s, u"1"_s, u"2"_s})
            replace->CreateStorage(k, false)->Commit();
        replace->Commit();
        // Lets go of the committed Replace storage before the writes below open its children by
        // path.
        replace.reset();
        WriteStgString(r, u"Replace\\0"_s, u"From"_s, u"a"_s);
        // The line break inside the text has to come back unchanged.
        WriteStgString(r, u"Replace\\0"_s, u"ReplaceText"_s, u"b\r\nc"_s);
        WriteStgString(r, u"Replace\\0"_s, u"FileName"_s, u"/not/read.txt"_s);
        // This rule is left out of the result and its number closes up: two rules are returned,
        // and rules[1] is the one stored as 2.
        WriteStgString(r, u"Replace\\1"_s, u"ReplaceText"_s, u"no From: skipped"_s);
        WriteStgString(r, u"Replace\\2"_s, u"From"_s, u"x"_s);
        WriteStgByte(r, u"Replace\\2"_s, u"UseFile"_s, 1);
        WriteStgString(r, u"Replace\\2"_s, u"FileName"_s, u"/rule.txt"_s);
    });
    ASSERT_TRUE(project.OpenWebSite(file));
    QList<TReplaceDetails> rules;
    ASSERT_EQ(project.GetReplacements(rules), 2);
    EXPECT_EQ(rules[0].From, u"a"_s);
    EXPECT_EQ(rules[0].ReplaceText, u"b\r\nc"_s);
    EXPECT_FALSE(rules[0].UseFile);
    EXPECT_EQ(rules[0].FileName, QString()) << "read only with UseFile";
    EXPECT_TRUE(rules[1].UseFile);
    EXPECT_EQ(rules[1].FileName, u"/rule.txt"_s);

    EXPECT_EQ(project.GetStyleSheetList(), QString());
    // The list is comma separated, with quotes around a name that holds a space. The shorter list
    // set next must replace it whole.
    project.SetStyleSheetList(u"\"/a b.css\",/c.css"_s);
    project.SetStyleSheetList(u"/c.css"_s);
    EXPECT_EQ(project.GetStyleSheetList(), u"/c.css"_s);
    project.CloseWebSite(false);
    // Reads the file through a fresh handle after the close, so the value can't come from the
    // project's memory.
    auto root = OpenStorageFile(file, WebSiteOpenMode);
    EXPECT_EQ(ReadStgString(root.get(), u"CSS\\CSS"_s, u"Files"_s), u"/c.css"_s) << "reaches the file at close";
}

TEST_F(ProjectTest, PropertiesDialogSignalsTheOthers)
{
    ASSERT_TRUE(project.OpenWebSite(file));
    TCheckFile chk(TKorvexProject::CheckFileName(file));
    // Lists a second process as active, so there is somebody to signal. The signal is a Reload
    // value in the section named after that process.
    chk.WriteString(u"Processes"_s, u"{OTHER}"_s, u"Active"_s);
    project.ShowPropertiesDialog(); // cancelled: nothing
    EXPECT_EQ(chk.ReadString(u"{OTHER}"_s, u"Reload"_s, QString()), QString());
    // Returning true stands for a dialog closed with OK. Only then may the others be told to
    // reload.
    project.Host.RunPropertiesDialog = [] { return true; };
    project.ShowPropertiesDialog();
    EXPECT_EQ(chk.ReadString(u"{OTHER}"_s, u"Reload"_s, QString()), u"1"_s);
    EXPECT_EQ(chk.ReadString(project.PID(), u"Reload"_s, QString()), QString()) << "not this process";
}

// Adds three files, two of them WebSite documents; the picture is there to show that a backup
// leaves out what is no document.
class BackupTest : public ProjectTest {
protected:
    // The base set-up comes first because it makes docs. Each file contains its own relative name,
    // so a copy can be traced to its source.
    void SetUp() override
    {
        ProjectTest::SetUp();
        for (const QString &f : {u"index.html"_s, u"sub/deep/page.HTM"_s, u"img/logo.gif"_s})
            touch(docs + u'/' + f, f.toUtf8());
    }
    // Writes the three backup settings through edit, so it is called while the WebSite is closed
    // and takes effect at the next open.
    void setBackup(const QString &folder, bool make, bool prompt)
    {
        edit([&](TPTStgStorage *r) {
            WriteStgString(r, u"Directories"_s, u"Backup"_s, folder);
            WriteStgByte(r, u"Directories"_s, u"MakeBackup"_s, make);
            WriteStgByte(r, u"Directories"_s, u"BackupPrompt"_s, prompt);
        });
    }
    // Lists plain files by their path inside the folder, sorted, so the expected lists don't
    // depend on the order of the directory walk. Folders are dropped.
    QStringList backedUp(const QString &folder) const
    {
        QStringList found;
        ListFilesRecursive(found, folder);
        QStringList files;
        for (const QString &f : found)
            if (QFileInfo(f).isFile())
                files.append(QDir(folder).relativeFilePath(f));
        files.sort();
        return files;
    }
};

TEST_F(BackupTest, CopiesWebSiteDocumentsToTheSameRelativePaths)
{
    const QStringList expected{u"index.html"_s, u"sub/deep/page.HTM"_s};
    // A documents folder with a slash at the end must give the same relative paths as one without.
    for (const QString &documents : {docs, docs + u'/'}) {
        // The two spellings differ in length by one character, so each round gets a backup folder
        // of its own.
        const QString backup = dir.filePath(u"backup"_s) + QString::number(documents.size());
        setBackup(backup, false, false);
        edit([&](TPTStgStorage *r) { WriteStgString(r, u"Directories"_s, u"Documents"_s, documents); });
        ASSERT_TRUE(project.OpenWebSite(file));
        // Having nothing to do counts as success: the call returns true without making the folder.
        // Only the forced call below copies anything.
        EXPECT_TRUE(project.BackupWebSite(false));
        EXPECT_FALSE(QFileInfo::exists(backup)) << "neither MakeBackup nor force";
        QStringList progress;
        project.Host.BackupProgress = [&](int, int, const QString &text) {
            progress.append(text);
            return true;
        };
        EXPECT_TRUE(project.BackupWebSite(true));
        EXPECT_EQ(backedUp(backup), expected) << documents;
        // The first report is the heading, and the reports for single files follow it.
        EXPECT_EQ(progress.value(0), u"Backing Up WebSite Files..."_s);
        EXPECT_TRUE(progress.value(1).startsWith(u"File : "_s));
        project.CloseWebSite(false);
    }
}

// A backup holds each page once, where it really is, the user's pages named like preview pages too,
// and no preview page the program wrote: a link to a folder of the site is another name of that
// folder, and the box names it.
TEST_F(BackupTest, EachPageOnceAtItsPlaceAndNoPreviewPage)
{
    // These files begin with the preview mark, in contrast to the user's pages below, which have
    // such names but not the mark. A check by name alone would lose the user's pages.
    for (const QString &f : {u"dareve.html"_s, u"sub/deep/dareve.HTM"_s, u"~dareve.htm"_s, u".dareve.html.kvnew-2"_s})
        touch(docs + u'/' + f, QByteArray(kv::preview::kPreviewMark) + "\npreview");
    // The user's own pages with a preview page's name are backed up like any other.
    touch(docs + u"/about/dareve.htm"_s, "<p>the user's</p>");
    touch(docs + u"/about/dareve.html"_s, "<p>the user's</p>");
    // The target is relative, so it is resolved from docs and leads back into the site, where
    // page.HTM is already reached at its real place.
    ASSERT_TRUE(QFile::link(u"sub/deep"_s, docs + u"/docs"_s));
    const QString backup = dir.filePath(u"backup"_s);
    setBackup(backup, true, false);
    ASSERT_TRUE(project.OpenWebSite(file));
    ScopedMessageBoxHook hook(answer(mrOk));
    // The folder link is reported in a box, yet the backup still counts as done.
    EXPECT_TRUE(project.BackupWebSite(false));
    EXPECT_EQ(backedUp(backup),
              (QStringList{u"about/dareve.htm"_s, u"about/dareve.html"_s, u"index.html"_s, u"sub/deep/page.HTM"_s}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u"\r\ndocs (a link to sub/deep, taken there, not under its own name)"_s))
        << messages[0].toStdString();
    project.CloseWebSite(false);
}

// A link to a folder out of the site is named: the pages beyond it are not backed up.
TEST_F(BackupTest, AFolderLinkOutOfTheSiteIsNamed)
{
    touch(dir.filePath(u"elsewhere/page.html"_s), "elsewhere");
    // The link's target lies beside docs, not below it, so following it would copy a page that is
    // not part of the WebSite.
    ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), docs + u"/ext"_s));
    const QString backup = dir.filePath(u"backup"_s);
    setBackup(backup, true, false);
    ASSERT_TRUE(project.OpenWebSite(file));
    ScopedMessageBoxHook hook(answer(mrOk));
    EXPECT_TRUE(project.BackupWebSite(false));
    EXPECT_EQ(backedUp(backup), (QStringList{u"index.html"_s, u"sub/deep/page.HTM"_s}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u"\r\next (outside the WebSite's folder)"_s)) << messages[0].toStdString();
    project.CloseWebSite(false);
}

TEST_F(BackupTest, PromptUnusableFolderAndBackupInsideTheDocuments)
{
    // The backup folder lies inside the folder being backed up, so a walk that did not leave it
    // out would meet its own copies.
    const QString inside = docs + u"/backup"_s;
    setBackup(inside, true, true);
    ASSERT_TRUE(project.OpenWebSite(file));
    {
        ScopedMessageBoxHook hook(answer(mrNo));
        // Answering no skips the backup but still returns true, so declining is not treated as a
        // failure.
        EXPECT_TRUE(project.BackupWebSite(false));
        EXPECT_EQ(messages, QStringList{u"Korvex may soon be making changes to files in your WebSite. Would you like "
                                        u"Korvex to backup your WebSite before making these changes?"_s});
        EXPECT_FALSE(QFileInfo::exists(inside));
    }
    ScopedMessageBoxHook hook(answer(mrYes));
    EXPECT_TRUE(project.BackupWebSite(false));
    // The second run starts with the first run's copies already under docs. If they were taken as
    // documents, backup/index.html would show up inside the backup.
    EXPECT_TRUE(project.BackupWebSite(false));
    EXPECT_EQ(backedUp(inside), (QStringList{u"index.html"_s, u"sub/deep/page.HTM"_s})) << "no backup of the backup";
    project.CloseWebSite(false);

    // A plain file sits where a parent folder is needed, so the backup folder can't be created and
    // the call returns false.
    touch(dir.filePath(u"a-file"_s));
    setBackup(dir.filePath(u"a-file/backup"_s), true, false);
    ASSERT_TRUE(project.OpenWebSite(file));
    messages.clear();
    EXPECT_FALSE(project.BackupWebSite(false));
    EXPECT_EQ(messages, QStringList{u"Korvex was unable to Backup your WebSite. Please make sure you have set a valid "
                                    u"WebSite Backup Directory in your WebSite Properties."_s});
}

// The backup folder holds links planted there (a file link, a folder link), and a document is
// swapped for a link to a private file while the backup runs: nothing is written where the links
// lead, no private byte reaches the backup, and what was not backed up is named.
TEST_F(BackupTest, NothingIsWrittenWhereALinkPlantedInTheBackupLeads)
{
    kvtest::SharedSite s;
    const QString backup = dir.filePath(u"backup"_s);
    touch(docs + u"/swapped.htm"_s, "public");
    // One link stands where a copy is to be written and the other where a subfolder is to be made,
    // so both ways of being led out of the backup are covered.
    ASSERT_TRUE(kvtest::plantLink(s.secret, backup + u"/index.html"_s));
    ASSERT_TRUE(kvtest::plantLink(s.privateFolder, backup + u"/sub"_s));
    setBackup(backup, false, false);
    ASSERT_TRUE(project.OpenWebSite(file));
    // The report for a file comes before the file is copied, so the swap made here hits the
    // document between being listed and being read.
    project.Host.BackupProgress = [&](int, int, const QString &text) {
        if (text.endsWith(u"/swapped.htm"_s)) {
            EXPECT_TRUE(kvtest::plantLink(s.secret, docs + u"/swapped.htm"_s));
        }
        return true;
    };
    ScopedMessageBoxHook hook(answer(mrOk));
    EXPECT_TRUE(project.BackupWebSite(true));
    EXPECT_TRUE(s.privateUntouched());
    // The planted file link has been replaced by a real copy, recognisable by the file's own name
    // as its content.
    EXPECT_EQ(kvtest::bytesAt(backup + u"/index.html"_s), "index.html");
    // The planted folder link is left as it is and not entered, so sub/deep/page.HTM has no copy
    // and must be named in the box.
    EXPECT_EQ(kvtest::bytesAt(backup + u"/sub"_s), "<link>");
    // The swapped document gets no copy at all, neither its earlier public text nor the content
    // behind the link.
    EXPECT_EQ(kvtest::bytesAt(backup + u"/swapped.htm"_s), "<missing>");
    EXPECT_EQ(kvtest::filesHolding(backup, "PRIVATE"), QStringList());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u"swapped.htm ("_s)) << messages[0];
    EXPECT_TRUE(messages[0].contains(u"sub/deep/page.HTM"_s)) << messages[0];
    project.CloseWebSite(false);
}

// The copies are made durable together once all are made: a copy that something else took the
// place of before then is named.
TEST_F(BackupTest, ACopyReplacedBeforeTheBackupEndsIsNamed)
{
    const QString backup = dir.filePath(u"backup"_s);
    setBackup(backup, false, false);
    ASSERT_TRUE(project.OpenWebSite(file));
    project.Host.BackupProgress = [&](int, int, const QString &text) {
        // By the report for this page index.html has already been copied, as the successful remove
        // confirms. Deleting it and writing a new one leaves another file under the same name.
        if (text.endsWith(u"/sub/deep/page.HTM"_s)) {
            EXPECT_TRUE(QFile::remove(backup + u"/index.html"_s));
            touch(backup + u"/index.html"_s, "put here by another program");
        }
        return true;
    };
    ScopedMessageBoxHook hook(answer(mrOk));
    EXPECT_TRUE(project.BackupWebSite(true));
    // The list of names looks complete in spite of the swap, so only the message tells that one
    // copy is not the one written.
    EXPECT_EQ(backedUp(backup), (QStringList{u"index.html"_s, u"sub/deep/page.HTM"_s}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u"index.html is not the file written any more"_s)) << messages[0];
    project.CloseWebSite(false);
}

} // namespace

// What is a WebSite document: one rule, asked alike by the model, the checker, the site-wide
// replace and the upload. Entries are trimmed, letters of any case match, and an entry is a mask
// behind "*.".
TEST_F(ProjectTest, WebSiteDocumentsByOneRule)
{
    // With *. put in front, htm becomes *.htm, which fits PAGE.HTM but not a file named just htm,
    // and htm* becomes *.htm*, which fits page.html. An entry of blanks is empty once trimmed and
    // matches nothing.
    struct Case {
        QString entry, name;
        bool document;
    } cases[] = {
        {u" htm "_s, u"index.htm"_s, true},
        {u" htm "_s, u"index.html"_s, false},
        {u"HTML"_s, u"Page.html"_s, true},
        {u"htm"_s, u"PAGE.HTM"_s, true},
        {u"htm"_s, u"htm"_s, false},
        {u"tar.gz"_s, u"notes.tar.gz"_s, true},
        {u"htm*"_s, u"page.html"_s, true},
        {u"   "_s, u"page.htm"_s, false},
    };
    for (const Case &c : cases) {
        const std::string what = (c.entry + u" / "_s + c.name).toStdString();
        EXPECT_EQ(IsWebSiteDocumentName(c.name, {c.entry}), c.document) << what;
        edit([&](TPTStgStorage *r) {
            // Removes the extensions of the sample WebSite, so that the entry under test is the
            // only one the model can match.
            DeleteStgElement(r, u"Extensions"_s);
            WriteStgString(r, u"Extensions"_s, u"0"_s, c.entry);
        });
        ASSERT_TRUE(project.OpenWebSite(file)) << what;
        EXPECT_EQ(project.IsWebSiteDocument(docs + u'/' + c.name), c.document) << what << " (model)";
        // Closed in each round, because the next one edits the file before opening it again.
        project.CloseWebSite(false);
        const QStringList extensions{c.entry};
        EXPECT_EQ(TLinkChecker(TCheckSettings{docs, extensions, {}}).IsWebSiteFileType(c.name), c.document)
            << what << " (checker)";
        EXPECT_EQ(TSiteReplace(docs, extensions).IsWebSiteFileType(c.name), c.document) << what << " (replace)";
        TUploadSettings upload;
        upload.Extensions = extensions;
        EXPECT_EQ(TWebSiteUploader(upload).IsWebSiteFileType(c.name), c.document) << what << " (upload)";
    }
}

// What the user chose counts as agreed: the folder picked when the WebSite's documents folder is
// missing at open, and the WebSite under the new name the user gave it. Both hold when the WebSite
// is opened again.
TEST(WebSiteAgreementByTheUser, AFolderChosenAtOpenAndARenameKeepTheWebSiteAgreed)
{
    kvtest::ScopedKorvexHome home;
    // The chosen folder lies in a separate temporary folder, so the agreement can't come from its
    // being beside the WebSite file.
    QTemporaryDir dir, elsewhere;
    const QString file = dir.filePath(u"site.kws"_s), chosen = elsewhere.filePath(u"docs"_s);
    QDir().mkpath(chosen);
    // The folder named here is never made, which brings up the question about a missing folder at
    // the first open.
    kvtest::writeSmallWebSite(file, dir.filePath(u"gone"_s))->Commit();
    QStringList texts;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        texts << r.Text;
        // Says yes to the yes/no question and OK to any other box, while texts keeps count of all
        // of them.
        return r.Buttons == mbYesNo ? idYes : idOK;
    });
    {
        // The block destroys the first project before the second one opens the file, so the
        // agreement must have been stored outside the object.
        TKorvexProject project;
        project.Host.ChooseDirectory = [&] { return std::optional<QString>(chosen); };
        ASSERT_TRUE(project.OpenWebSite(file));
        ASSERT_EQ(project.HTMLDirectory(), chosen);
        EXPECT_TRUE(project.IsAgreedTo());
        ASSERT_TRUE(project.RenameWebSite(u"renamed"_s));
        // The agreement has to follow the WebSite to its new name, which is also the name it is
        // opened by below.
        EXPECT_TRUE(project.IsAgreedTo());
        project.CloseWebSite(false);
    }
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(dir.filePath(u"renamed.kws"_s)));
    EXPECT_TRUE(project.IsAgreedTo());
    // Returns true without showing a box: the count of texts stays at the one question from the
    // first open.
    EXPECT_TRUE(project.AgreeToRun());
    EXPECT_EQ(texts.size(), 1) << "only the question about the missing folder: " << texts.join(u" | "_s).toStdString();
    project.CloseWebSite(false);
}
