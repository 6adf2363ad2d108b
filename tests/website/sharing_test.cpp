// Sharing one WebSite between processes: the ".chk" file, check-out, upload prevention, the ".dsk"
// change signal and the reload, in one process and between two real processes.

#include "common/olefiledump.h"
#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "website/project.h"
#include "sitetoolclient.h"
#include "websitefixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include "buildpaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Plays two users of one WebSite against each other and checks what the project and its ".chk"
// file make of it. The other user is either lines written straight into the ".chk" file or a
// second process driven through SiteTool. A check-out takes two lines to count: the document with
// its holder under Check, and that holder marked Active under Processes. Requests to a process go
// into a section named by its identifier and are picked up when it polls the ".dsk" file. Tests
// where helper processes do the committing close the fixture's project first and read the result
// back from storage afterwards.
const QString Refused = u"This document is currently being edited by another user."_s;

// Traces one small file through writes, lookups and deletes whose keys and section names differ in
// case, then compares the exact bytes left on disk.
TEST(CheckFileTest, KeysAndSectionsCompareWithoutCaseAndKeepOrder)
{
    QTemporaryDir dir;
    TCheckFile chk(dir.filePath(u"site.chk"_s));
    EXPECT_EQ(chk.ReadString(u"Check"_s, u"a"_s, u"def"_s), u"def"_s) << "a missing file";
    chk.WriteString(u"Check"_s, u"/Docs/B.html"_s, u"{1}"_s);
    chk.WriteString(u"Processes"_s, u"{1}"_s, u"Active"_s);
    chk.WriteString(u"check"_s, u"/docs/a.html"_s, u"{2}"_s);
    // Differs from the first key in case alone, so {3} replaces {1} in place: the line keeps its
    // first spelling and its position before a.html.
    chk.WriteString(u"CHECK"_s, u"/docs/b.HTML"_s, u"{3}"_s);
    EXPECT_EQ(chk.ReadSection(u"Check"_s), (QStringList{u"/Docs/B.html"_s, u"/docs/a.html"_s}));
    EXPECT_EQ(chk.ReadString(u"Check"_s, u"/DOCS/B.HTML"_s, QString()), u"{3}"_s);
    EXPECT_EQ(chk.ReadSections(), (QStringList{u"Check"_s, u"Processes"_s}));
    chk.DeleteKey(u"Check"_s, u"/docs/A.html"_s);
    chk.EraseSection(u"processes"_s);
    QFile f(chk.FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines end in CR LF and a blank line closes the section. Erasing Processes takes its header
    // away as well as its values.
    EXPECT_EQ(f.readAll(), QByteArray("[Check]\r\n/Docs/B.html={3}\r\n\r\n"));
}

// Gives each test an open WebSite with two empty documents, and a second handle on the same ".chk"
// file through which the test writes as another user would.
class SharingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = dir.filePath(u"docs"_s);
        QDir().mkpath(docs);
        file = dir.filePath(u"site.kws"_s);
        kvtest::writeSmallWebSite(file, docs);
        // Opening for writing creates the empty file, and the temporary QFile closes it at once.
        // The documents have to exist on disk, because opening or toggling a missing one takes
        // another path.
        for (const QString &name : {u"a.html"_s, u"b.html"_s})
            QFile(docs + u'/' + name).open(QIODevice::WriteOnly);
        a = docs + u"/a.html"_s;
        b = docs + u"/b.html"_s;
        // Stands in for the editor by reporting every document as opened, so that opening a listed
        // document can go on to the check-out.
        project.Host.OpenDocumentFile = [](const QString &) { return true; };
        ASSERT_TRUE(project.OpenWebSite(file));
        // Takes its path from the project's own naming function, so both work on one file and a
        // line written here is what the project reads next.
        chk = std::make_unique<TCheckFile>(TKorvexProject::CheckFileName(file));
    }
    // Some tests close the WebSite themselves, hence the question before closing.
    void TearDown() override
    {
        if (project.IsOpen())
            project.CloseWebSite(false);
    }

    // Members are destroyed in reverse order: the project goes before the temporary folder it
    // works in, and the home outlives both.
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    QString docs, file, a, b;
    TKorvexProject project;
    std::unique_ptr<TCheckFile> chk;
};

// Builds up the states of a document one line at a time: held by someone unknown, by someone
// inactive, by someone active, by this process, then each of these with upload prevented.
TEST_F(SharingTest, HoldersCountOnlyWhileActiveAndStateIcons)
{
    const QString other = u"{OTHER}"_s;
    chk->WriteString(u"Check"_s, a, other);
    EXPECT_FALSE(project.IsDocumentCheckedOut(a)) << "the holder is not listed";
    // The value is compared with its case, unlike keys and section names: "active" does not count
    // as "Active".
    for (const QString &notActive : {u"active"_s, u"Inactive"_s, QString()}) {
        chk->WriteString(u"Processes"_s, other, notActive);
        EXPECT_FALSE(project.IsProcessActive(other)) << notActive;
    }
    chk->WriteString(u"Processes"_s, other, u"Active"_s);
    EXPECT_TRUE(project.IsDocumentCheckedOut(a));

    project.CheckOutDocument(b);
    EXPECT_TRUE(project.IsDocumentCheckedOut(b)) << "also for this process's own documents";
    QList<TCheckedFile> held;
    project.ReadCheckOuts(held);
    ASSERT_EQ(held.size(), 2);
    // Check-outs come back in file order, so the other user's hold on a, written first, is held[0]
    // and this process's hold on b is held[1].
    EXPECT_EQ(held[1].Key, b);
    EXPECT_EQ(held[1].PID, project.PID());

    const QString free = docs + u"/free.html"_s;
    const struct {
        QString file;
        bool prevent;
        int icon;
    } rows[] = {{a, false, 1}, {b, false, 4}, {a, true, 3}, {b, true, 5}, {free, true, 2}, {free, false, -1}};
    for (const auto &r : rows) {
        if (r.prevent)
            project.PreventUpload(r.file);
        else
            project.AllowUpload(r.file);
        EXPECT_EQ(project.GetDocumentStateIcon(r.file), r.icon) << r.file << " " << r.prevent;
    }

    // One lock of this process and one of the other user, so that the release below has something
    // to take and something to leave.
    project.LockTask(u"20260101120000000"_s);
    chk->WriteString(u"Task"_s, u"t2"_s, other);
    EXPECT_TRUE(project.IsTaskLocked(u"t2"_s));
    project.ReleaseMyCheckOuts();
    project.ReleaseMyTaskLocks();
    // Releasing goes by holder: b and the first task belonged to this process and are gone, while
    // the other user's document and task stay.
    EXPECT_EQ(chk->ReadSection(u"Check"_s), QStringList{a});
    EXPECT_EQ(chk->ReadSection(u"Task"_s), QStringList{u"t2"_s});
}

// The second toggle must remove the line, not store an opposite value, or the Upload section would
// keep an entry for each document ever toggled.
TEST_F(SharingTest, ToggleUploadPreventionTwiceLeavesNoEntry)
{
    project.ToggleUploadPrevention(a);
    EXPECT_EQ(chk->ReadString(u"Upload"_s, a, QString()), u"Prevent"_s);
    EXPECT_TRUE(project.DocumentStatesStale());
    project.ToggleUploadPrevention(a);
    EXPECT_TRUE(chk->ReadSection(u"Upload"_s).isEmpty());
    project.ToggleUploadPrevention(docs + u"/missing.html"_s);
    EXPECT_TRUE(chk->ReadSection(u"Upload"_s).isEmpty()) << "only for a file that exists";
}

TEST_F(SharingTest, OpenListDocumentMessagesAndCheckOut)
{
    QStringList messages;
    // Collects the text of each message box and answers OK, so no dialog waits for a user and the
    // order of messages can be compared.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        messages.append(r.Text);
        return idOK;
    });
    // The file is created so that the refusal comes from its type; without it the answer would be
    // the "cannot find" message again.
    const QString image = docs + u"/logo.zzz"_s;
    QFile(image).open(QIODevice::WriteOnly);
    project.OpenListDocument(docs + u"/missing.html"_s, false);
    project.OpenListDocument(image, false);
    EXPECT_EQ(messages, (QStringList{u"Korvex cannot find this file."_s, u"Sorry. Korvex can't edit files of type \".zzz\""_s}));

    messages.clear();
    chk->WriteString(u"Processes"_s, u"{OTHER}"_s, u"Active"_s);
    chk->WriteString(u"Check"_s, a, u"{OTHER}"_s);
    // {GONE} has no line under Processes, as if its process had ended without releasing the
    // document.
    chk->WriteString(u"Check"_s, b, u"{GONE}"_s);
    project.OpenListDocument(a, true);
    EXPECT_EQ(messages, QStringList{Refused});
    messages.clear();
    project.OpenListDocument(b, true);
    EXPECT_TRUE(messages.isEmpty()) << "a holder no longer active does not count";
    // Opening b overwrote the stale holder with this process's identifier instead of adding a
    // second one.
    EXPECT_EQ(project.GetCheckOutOwner(b), project.PID());
    // The check-out also left the ".dsk" file, whose change tells other copies to look again.
    EXPECT_TRUE(QFileInfo::exists(TKorvexProject::SharedFileName(file)));
}

// Separates the two halves of a reload: a changed ".dsk" file makes the project look, but the
// flags in its own section of the ".chk" file decide whether it reads anything again.
TEST_F(SharingTest, PollReloadsOnlyWhenAskedTo)
{
    int reloadedTasks = 0;
    project.Host.ShowTaskRows = [&](const QList<TTaskDetails> &) { ++reloadedTasks; };
    const QString dsk = TKorvexProject::SharedFileName(file);
    EXPECT_FALSE(QFileInfo::exists(dsk));
    EXPECT_FALSE(project.SharedFileChanged()) << "missing then, missing now";

    // Another process commits a value, then touches the .dsk without setting our flags.
    {
        // A storage handle apart from the project's, closed by the braces before the signal file
        // is written.
        auto other = OpenStorageFile(file, WebSiteOpenMode);
        WriteStgString(other.get(), u"Internet"_s, u"Server"_s, u"new.example.org"_s);
    }
    QFile f(dsk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Tolvane Software\r\n");
    f.close();
    EXPECT_TRUE(project.SharedFileChanged()) << "the file came back";
    // The poll takes note of the file's new state even when it reloads nothing, so the same change
    // is not reported twice.
    project.PollSharedFile();
    EXPECT_FALSE(project.SharedFileChanged());
    EXPECT_EQ(project.ServerDetails().Server, u"www.example.org"_s) << "no Reload flag: the snapshot stays";

    // What another copy would leave for this one: a section named by this process's identifier,
    // with Reload for the settings and Tasks for the task list.
    chk->WriteString(project.PID(), u"Reload"_s, u"1"_s);
    chk->WriteString(project.PID(), u"Tasks"_s, u"1"_s);
    // The ".dsk" file is rewritten with the same bytes, so its content and size cannot show a
    // change. The pause lets the new file carry a later time than the one noted by the last poll.
    QThread::msleep(20);
    QFile::remove(dsk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Tolvane Software\r\n");
    f.close();
    project.PollSharedFile();
    EXPECT_EQ(project.ServerDetails().Server, u"new.example.org"_s);
    EXPECT_EQ(reloadedTasks, 1);
    // The section is removed once served; left in place, it would ask for the same reload at the
    // next change.
    EXPECT_FALSE(chk->ReadSections().contains(project.PID(), Qt::CaseInsensitive)) << "the request is taken";
}

// --- two real processes ---------------------------------------------------------------------------

TEST_F(SharingTest, TwoProcessesShareOneWebSite)
{
    // A home folder apart from the fixture's makes the second process a different user with its
    // own identifier.
    QTemporaryDir otherHome;
    kvtest::SiteTool other(otherHome.path());
    ASSERT_EQ(other.ask(u"open "_s + file), u"ok"_s);
    const QString otherPid = other.ask(u"pid"_s);
    ASSERT_EQ(otherPid.size(), 38);
    ASSERT_NE(otherPid, project.PID()) << "each user has an identifier of their own";

    QStringList messages;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        messages.append(r.Text);
        return idOK;
    });
    EXPECT_EQ(other.ask(u"opendoc "_s + a), u"opened"_s);
    project.OpenListDocument(a, true);
    EXPECT_EQ(messages, QStringList{Refused});
    project.OpenListDocument(b, true);
    // The helper answers with the text of the message it would show, so the refusal is compared in
    // both directions: a is held there, b here.
    EXPECT_EQ(other.ask(u"opendoc "_s + b), Refused);

    // A committed change and the reload request reach this process through its 500 ms poll.
    EXPECT_EQ(other.ask(u"set Internet Server shared.example.org"_s), u"ok"_s);
    project.SetLocalUploadDir(u"/srv/upload"_s); // committed from this process's older view
    EXPECT_EQ(other.ask(u"signal"_s), u"ok"_s);
    EXPECT_TRUE(kvtest::waitFor([&] { return project.ServerDetails().Server == u"shared.example.org"_s; }));
    EXPECT_EQ(project.LocalUploadDir(), u"/srv/upload"_s) << "neither commit overwrote the other";

    // Closing releases the other's check-out: now this process may take the document.
    EXPECT_EQ(other.ask(u"close"_s), u"ok"_s);
    messages.clear();
    project.OpenListDocument(a, true);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(project.GetCheckOutOwner(a), project.PID());
    // Closed first, so that the values below come from the file itself and not from this process's
    // snapshot.
    project.CloseWebSite(false);
    auto root = OpenStorageFile(file, WebSiteOpenMode);
    EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Server"_s), u"shared.example.org"_s);
    EXPECT_EQ(ReadStgString(root.get(), u"Directories"_s, u"Upload"_s), u"/srv/upload"_s);
}

// Two copies of the program commit into one WebSite for a minute: every value and task of both
// is kept, and independent readers read the file.
TEST_F(SharingTest, TwoProcessesCommittingForAMinuteKeepEverything)
{
    project.CloseWebSite(false);
    QTemporaryDir oneHome, twoHome;
    kvtest::SiteTool one(oneHome.path()), two(twoHome.path());
    ASSERT_EQ(one.ask(u"open "_s + file), u"ok"_s);
    ASSERT_EQ(two.ask(u"open "_s + file), u"ok"_s);
    // send returns without waiting, unlike ask, so both copies churn at the same time. The answers
    // are collected afterwards, with 120 seconds allowed for a 60 second run.
    one.send(u"churn 60 one"_s);
    two.send(u"churn 60 two"_s);
    const QStringList oneDone = one.answer(120000).split(u' ');
    const QStringList twoDone = two.answer(120000).split(u' ');
    // Each answer is two numbers: the last value the copy wrote under Churn, and how many tasks it
    // added.
    ASSERT_EQ(oneDone.size(), 2);
    ASSERT_EQ(twoDone.size(), 2);
    // Guards against an empty success: the checks below would prove little after a handful of
    // commits, and an answer that is no number converts to 0 and fails here.
    ASSERT_GT(oneDone[0].toInt(), 100);
    ASSERT_GT(twoDone[0].toInt(), 100);
    EXPECT_EQ(one.ask(u"close"_s), u"ok"_s);
    EXPECT_EQ(two.ask(u"close"_s), u"ok"_s);

    auto root = OpenStorageFile(file, WebSiteOpenMode);
    EXPECT_EQ(ReadStgString(root.get(), u"Churn"_s, u"one"_s), oneDone[0]);
    EXPECT_EQ(ReadStgString(root.get(), u"Churn"_s, u"two"_s), twoDone[0]);
    root.reset();
    ASSERT_TRUE(project.OpenWebSite(file));
    QStringList subjects;
    for (const TTaskDetails &t : project.Tasks())
        subjects.append(t.Subject);
    // Exactly one: a lost commit would give 0, a task written twice 2. The prefix counts below
    // then compare the whole number of tasks with what each copy reported.
    EXPECT_EQ(subjects.count(u"one-10"_s), 1);
    EXPECT_EQ(qsizetype(std::count_if(subjects.cbegin(), subjects.cend(), [](const QString &t) { return t.startsWith(u"one-"_s); })),
              oneDone[1].toInt());
    EXPECT_EQ(qsizetype(std::count_if(subjects.cbegin(), subjects.cend(), [](const QString &t) { return t.startsWith(u"two-"_s); })),
              twoDone[1].toInt());
    // Space freed by one copy's commits is used again by the other's: the file stays small.
    RecordProperty("file_bytes", std::to_string(QFileInfo(file).size()));
    EXPECT_LT(QFileInfo(file).size(), 2 * 1024 * 1024);
    project.CloseWebSite(false);

    int rc = -1;
    // Python's olefile reads the file without any of the project's own storage code, so a mistake
    // shared by the writer and reader here would still show.
    const QByteArray dump = kvtest::olefileDump(kvtest::python3With("olefile"), file, &rc);
    EXPECT_EQ(rc, 0) << dump.toStdString();
    EXPECT_TRUE(dump.contains("F Churn/one "));
    EXPECT_EQ(kvtest::compoundFileFindings(file), QStringList()) << "the structure two copies' commits left";
    const QByteArray listing = kvtest::runProgram(u"gsf"_s, {u"list"_s, file}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(listing.contains("Churn/two") || listing.contains("two")) << listing.toStdString();
}

// One copy keeps the WebSite open while another is started and closed again and again. Each new
// copy knows nothing of when the free sectors came free, and while the first copy reads an older
// state it writes past the end; that space must come back, or the file grows with every start.
TEST_F(SharingTest, AnotherCopyStartedAgainAndAgainKeepsTheFileSmall)
{
    project.CloseWebSite(false);
    QTemporaryDir oneHome, twoHome;
    kvtest::SiteTool one(oneHome.path());
    ASSERT_EQ(one.ask(u"open "_s + file), u"ok"_s);
    std::vector<qint64> sizes;
    for (int start = 0; start < 10; ++start) {
        // Declared inside the loop, so each round starts a new process and ends it, while the
        // first copy stays open throughout.
        kvtest::SiteTool two(twoHome.path());
        ASSERT_EQ(two.ask(u"open "_s + file), u"ok"_s);
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(two.ask(u"set Churn two "_s + QString::number(start * 100 + i)), u"ok"_s);
            // The first copy commits at i = 0, 5, 10, 15, 20 and 25, six times against thirty, so
            // for most of the round it lags behind the newcomer.
            if (i % 5 == 0) {
                ASSERT_EQ(one.ask(u"set Churn one "_s + QString::number(start * 100 + i)), u"ok"_s);
            }
        }
        ASSERT_EQ(two.ask(u"close"_s), u"ok"_s);
        sizes.push_back(QFileInfo(file).size());
    }
    EXPECT_EQ(one.ask(u"close"_s), u"ok"_s);
    QStringList shown;
    for (qint64 size : sizes)
        shown.append(QString::number(size));
    RecordProperty("file_bytes", shown.join(u' ').toStdString());
    // Measured against the second start, when both copies have already worked on the file once. A
    // size of 400,000 bytes then would allow 500,000 after the tenth.
    EXPECT_LE(sizes.back(), sizes[1] * 5 / 4) << shown.join(u' ').toStdString();
    auto root = OpenStorageFile(file, WebSiteOpenMode);
    // The last round has start = 9: the first copy's last commit is at i = 25, giving 9 * 100 + 25
    // = 925, and the second's at i = 29, giving 929.
    EXPECT_EQ(ReadStgString(root.get(), u"Churn"_s, u"one"_s), u"925"_s);
    EXPECT_EQ(ReadStgString(root.get(), u"Churn"_s, u"two"_s), u"929"_s);
    root.reset();

    int rc = -1;
    const QByteArray dump = kvtest::olefileDump(kvtest::python3With("olefile"), file, &rc);
    EXPECT_EQ(rc, 0) << dump.toStdString();
    EXPECT_TRUE(dump.contains("F Churn/two ")) << dump.toStdString();
    EXPECT_EQ(kvtest::compoundFileFindings(file), QStringList()) << "the structure after the space came back";
}

// Two processes add 300 keys each to one file. If a writer stored content it had read before the
// other's change, that change would vanish, so each key is looked up by name.
TEST(CheckFileTest, ConcurrentWritersLoseNoUpdate)
{
    QTemporaryDir dir;
    const QString chk = dir.filePath(u"site.chk"_s);
    const int count = 300;
    QProcess first, second;
    // Both are started before either is waited for, so that their bursts overlap; the prefixes
    // keep their keys apart.
    first.start(QStringLiteral(KORVEX_SITETOOL), {u"burst"_s, chk, QString::number(count), u"/one/"_s});
    second.start(QStringLiteral(KORVEX_SITETOOL), {u"burst"_s, chk, QString::number(count), u"/two/"_s});
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.readAll().trimmed(), "done");
    EXPECT_EQ(second.readAll().trimmed(), "done");
    const QStringList keys = TCheckFile(chk).ReadSection(u"Check"_s);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(keys.contains(u"/one/"_s + QString::number(i))) << i;
        EXPECT_TRUE(keys.contains(u"/two/"_s + QString::number(i))) << i;
    }
    // The total rules out extra entries, such as a key written twice or a damaged line, which the
    // lookups above would miss.
    EXPECT_EQ(keys.size(), 2 * count);
}

// On a full disk a change fails with EFileError and the file keeps every line it had: other users
// still see every check-out. (The disk is a small tmpfs the test mounts; without the right to mount
// one the test skips.)
TEST(CheckFileTest, AWriteOnAFullDiskLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs to fill (needs root with CAP_SYS_ADMIN): " << std::strerror(errno);
    // Declared after dir and so destroyed before it: the mount is detached before the temporary
    // folder is removed, also when an assertion leaves the test early.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{mountPoint};

    const QString chk = dir.filePath(u"site.chk"_s);
    TCheckFile file(chk);
    // Writes all sections in one change. The 143 check-out lines alone take 4180 bytes, so the old
    // file is longer than one block of 4096.
    file.Modify([](TCheckFile::Content &c) {
        c.append({u"Processes"_s, {{u"4242"_s, u"Active"_s}}});
        TCheckFile::Section check{u"Check"_s, {}};
        for (int i = 0; i < 143; ++i)
            check.Values.append({u"/site/docs/page%1.html"_s.arg(i), u"4242"_s});
        c.append(check);
    });
    // Read inside a lambda so that the file is closed again before the disk is filled.
    const QByteArray before = [&] { QFile in(chk); in.open(QIODevice::ReadOnly); return in.readAll(); }();
    {
        const int fd = ::open(QFile::encodeName(dir.filePath(u"filler"_s)).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'x');
        // Writes until the disk takes no more. A partly written block still returns a positive
        // count, so the loop goes on to use up the rest.
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        ::close(fd);
    }
    // The 20,000 characters need several blocks of 4096 bytes, so the new content cannot fit into
    // space left over in the last block.
    EXPECT_THROW(file.WriteString(u"Check"_s, u"/site/docs/new.html"_s, QString(20000, u'p')), EFileError);
    QFile after(chk);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(file.ReadSection(u"Check"_s).size(), 143);
    EXPECT_EQ(file.ReadString(u"Processes"_s, u"4242"_s, QString()), u"Active"_s);
    // Hidden files are listed too, so a leftover under a dotted name would also fail the
    // comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{u"filler"_s, u"site.chk"_s}))
        << "the unfinished new file is removed";
}

// 32,000 check-outs read back in file order; a key repeated (in another case) keeps its first
// value, a section repeated continues the first. The file is never writable by other users.
TEST(CheckFileTest, ManyCheckOutsReadWholeAndTheFileStaysTheUsers)
{
    QTemporaryDir dir;
    const QString chk = dir.filePath(u"site.chk"_s);
    QByteArray text = "[CheckOut]\r\n";
    // The holders repeat from 1000 to 1006, so page5 has 1005, which tells it from the 9999 given
    // to its repeat.
    for (int i = 0; i < 32000; ++i)
        text += "/site/page" + QByteArray::number(i) + ".htm=" + QByteArray::number(1000 + i % 7) + "\r\n";
    // Adds the two repeats by hand: a key already present in another case, and a second checkout
    // section after Processes.
    text += "/SITE/page5.htm=9999\r\n[Processes]\r\n1000=Active\r\n[checkout]\r\n/site/last.htm=1001\r\n";
    {
        QFile f(chk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    TCheckFile file(chk);
    const auto values = file.ReadSectionValues(u"CHECKOUT"_s);
    // 32,000 pages plus last.htm from the second section; the repeated page5 adds no entry.
    ASSERT_EQ(values.size(), 32001);
    EXPECT_EQ(values[0], (QPair<QString, QString>{u"/site/page0.htm"_s, u"1000"_s}));
    EXPECT_EQ(values[31999].first, u"/site/page31999.htm"_s);
    EXPECT_EQ(values[32000].first, u"/site/last.htm"_s);
    EXPECT_EQ(file.ReadString(u"checkout"_s, u"/site/PAGE5.htm"_s, QString()), u"1005"_s);
    EXPECT_EQ(file.ReadSections(), (QStringList{u"CheckOut"_s, u"Processes"_s}));

    ::chmod(QFile::encodeName(chk).constData(), 0666);
    // The file has just been opened to writing by everyone. One ordinary change must take that
    // right away and still carry over all 32,001 check-outs.
    file.WriteString(u"Processes"_s, u"1001"_s, u"Active"_s);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(chk).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    EXPECT_EQ(file.ReadSectionValues(u"CheckOut"_s).size(), 32001);

    const QString fresh = dir.filePath(u"fresh.chk"_s);
    // With no mask, the permissions of the new file come from the code that creates it and not
    // from the test's surroundings. The old mask is put back right after the write.
    const mode_t mask = ::umask(0);
    TCheckFile(fresh).WriteString(u"Processes"_s, u"1"_s, u"Active"_s);
    ::umask(mask);
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
}

} // namespace
