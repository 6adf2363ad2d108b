// The WebSite's tasks and desktop: keys, filters, the task operations and what reaches the file, the
// desktop of open documents, and tasks shared between real processes.

#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "website/project.h"
#include "sitetoolclient.h"
#include "websitefixture.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// These tests drive a project model whose dialogs, task list and document windows are replaced by
// callbacks in the fixture, and then read the WebSite file through a separate root to see what was
// really stored. Task operations must reach the file immediately, while the desktop and the chosen
// filter are checked after the WebSite is closed. Other users are imitated by entries in the
// ".chk" file and by changes through another root, or are real second processes. The tests before
// and after these cover the pure task functions and the list of recent WebSites.
TEST(TaskDetailsTest, KeysFiltersAndRowTexts)
{
    // The parts of the time are joined without leading zeros: 2003, 1, 2, 3, 4, 5 and the
    // millisecond 6. The length of a key therefore varies, and sorting keys as text is not sorting
    // by time.
    EXPECT_EQ(MakeTaskKey(QDateTime(QDate(2003, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)), u"2003123456"_s);
    QSet<QString> taken;
    // The callback answers whether a key is in use; each new key is inserted before the next is
    // made, so the generator has to avoid all earlier ones.
    for (int i = 0; i < 50; ++i)
        taken.insert(MakeUniqueTaskKey([&](const QString &k) { return taken.contains(k); }));
    EXPECT_EQ(taken.size(), 50) << "keys made within one millisecond still differ";
    for (const QString &k : taken)
        EXPECT_LE(k.size(), 31) << k;

    // Only a carriage return with line feed ends the summary; a lone line feed, as in the next
    // check, stays part of it.
    EXPECT_EQ(TaskSummary(u"first\r\nsecond"_s), u"first"_s);
    EXPECT_EQ(TaskSummary(u"only one\nline"_s), u"only one\nline"_s);

    // The time is fixed, so the rows below can sit exactly on a limit or one second beside it.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    // Both times are given as seconds relative to now; negative ones lie in the past.
    auto task = [&](qint32 status, qint64 dueSecs, qint64 beginSecs) {
        TTaskDetails t;
        t.Status = status;
        t.Due = now.addSecs(dueSecs);
        t.Begin = now.addSecs(beginSecs);
        return t;
    };
    const qint64 week = 7 * 86400;
    // The rows fix these rules: 0 shows every task, 1 those with status 1, 2 those due later than
    // now and at most seven days ahead, 3 overdue ones, 4 those that begin later, 5 those with
    // status 2. Filters 2, 3 and 4 leave out status 2. Any other tested index shows nothing. For
    // example, 604800 seconds ahead is still within the week, 604801 is not.
    const struct {
        TTaskDetails task;
        int filter;
        bool shown;
    } rows[] = {
        {task(0, 0, 0), 0, true},         {task(0, 0, 0), 1, false},        {task(1, 0, 0), 1, true},
        {task(0, 0, 0), 2, false},        // due exactly now is not "this week"
        {task(0, week, 0), 2, true},      // due in exactly seven days is
        {task(0, week + 1, 0), 2, false}, {task(2, 60, 0), 2, false},       {task(0, -1, 0), 3, true},
        {task(2, -1, 0), 3, false},       {task(0, 0, 1), 4, true},         {task(0, 0, 0), 4, false},
        {task(2, 0, 1), 4, false},        {task(2, 0, 0), 5, true},         {task(1, 0, 0), 5, false},
        {task(0, 0, 0), 6, false},        {task(0, 0, 0), -1, false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(TaskMatchesFilter(r.task, r.filter, now), r.shown)
            << "filter " << r.filter << " status " << r.task.Status << " due " << now.secsTo(r.task.Due);

    TTaskDetails t = task(1, 3600, 0);
    t.Subject = u"Fix links"_s;
    t.Priority = 0;
    t.To = u"ann"_s;
    t.Summary = u"first"_s;
    t.Category = u"web"_s;
    // The due time comes before the begin time: 3600 seconds after 12:00 is 13:00. Priority 0 is
    // shown as "High", and the status appears in no column; it selects the image checked below.
    EXPECT_EQ(TaskRowTexts(t), (QStringList{u"Fix links"_s, u"High"_s, u"ann"_s, u"10/03/2026 13:00"_s,
                                            u"10/03/2026 12:00"_s, u"first"_s, u"web"_s}));
    EXPECT_EQ(TaskStateImage(0), 7);
    EXPECT_EQ(TaskStateImage(1), 8);
    EXPECT_EQ(TaskStateImage(2), 9);
}

// A WebSite with two documents, the model's task dialog and documents answered by the test.
class TasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = dir.filePath(u"docs"_s);
        QDir().mkpath(docs);
        file = dir.filePath(u"site.kws"_s);
        kvtest::writeSmallWebSite(file, docs);
        // The files may be empty but must exist, because the model does not reopen a document
        // whose file is missing.
        for (const QString &name : {u"a.html"_s, u"b.html"_s, u"c.html"_s})
            QFile(docs + u'/' + name).open(QIODevice::WriteOnly);
        a = docs + u"/a.html"_s;
        b = docs + u"/b.html"_s;
        // Every call is recorded, even a cancelled one. Without an edit function the answer is
        // false, which stands for Cancel.
        project.Host.EditTask = [this](TTaskDetails &t, bool isNew) {
            dialogs.append(isNew);
            if (!edit)
                return false;
            edit(t);
            return true;
        };
        // The list is replaced on each call, so rows always holds the subjects shown last.
        project.Host.ShowTaskRows = [this](const QList<TTaskDetails> &shown) {
            rows.clear();
            for (const TTaskDetails &t : shown)
                rows.append(t.Subject);
        };
        project.Host.OpenDocuments = [this] { return openDocuments; };
        project.Host.IsDocumentOpen = [this](const QString &f) { return openDocuments.contains(f); };
        // The callback only notes the name. Nothing removes it again, so a test clears
        // openDocuments when the documents should count as closed.
        project.Host.OpenDocumentFile = [this](const QString &f) {
            openDocuments.append(f);
            return true;
        };
        // False means that the document is not open and has no state to save. An open document
        // missing from blocks gives two empty arrays.
        project.Host.GetDocumentDesktop = [this](const QString &f, QByteArray &props, QByteArray &marks) {
            if (!openDocuments.contains(f))
                return false;
            props = blocks.value(f).first;
            marks = blocks.value(f).second;
            return true;
        };
        // What the model hands back goes into restored and not into blocks, so a test can compare
        // the two.
        project.Host.SetDocumentDesktop = [this](const QString &f, const QByteArray &props, const QByteArray &marks) {
            restored[f] = {props, marks};
        };
    }
    // The callbacks use members declared after project, which are destroyed before it. Closing
    // here lets the model call them while they still exist.
    void TearDown() override
    {
        if (project.IsOpen())
            project.CloseWebSite(false);
    }
    // A new root shows what is committed in the file, not what the project's own root holds or
    // what an earlier root saw.
    std::unique_ptr<TPTStgStorage> fresh() { return OpenStorageFile(file, WebSiteOpenMode); }
    QStringList keysInFile()
    {
        QStringList keys;
        ListStgStorages(fresh().get(), u"Tasks"_s, keys);
        return keys;
    }
    // The new task is taken to be the last one of the model's list, and its key is returned. The
    // description has two lines so that the summary can be told apart from it.
    QString addTask(const QString &subject)
    {
        edit = [&](TTaskDetails &t) { t.Subject = subject; };
        project.NewTask(u"notes\r\nmore"_s, a);
        return project.Tasks().isEmpty() ? QString() : project.Tasks().last().Key;
    }

    // Declared before project, so the private settings are in place when the project is
    // constructed and reads its list of recent WebSites.
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    QString docs, file, a, b;
    TKorvexProject project;
    std::function<void(TTaskDetails &)> edit;
    QList<bool> dialogs;
    QStringList rows, openDocuments;
    QMap<QString, QPair<QByteArray, QByteArray>> blocks, restored;
};

TEST_F(TasksTest, TaskOperationsReachTheFileAtOnce)
{
    ASSERT_TRUE(project.OpenWebSite(file));
    // No edit function makes the dialog callback answer with Cancel.
    edit = nullptr;
    project.NewTask(u"x"_s, a);
    EXPECT_TRUE(project.Tasks().isEmpty()) << "a cancelled dialog adds nothing";

    const QString key = addTask(u"Fix links"_s);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(rows, QStringList{u"Fix links"_s});
    const QString path = u"Tasks\\"_s + key;
    EXPECT_EQ(ReadStgString(fresh().get(), path, u"Subject"_s), u"Fix links"_s) << "written without a close";
    EXPECT_EQ(ReadStgString(fresh().get(), path, u"FileName"_s), a);
    EXPECT_EQ(ReadStgString(fresh().get(), path, u"Description"_s), u"notes\r\nmore"_s);
    // The dialog callback changed the subject only, so 1 is the priority a new task starts with.
    EXPECT_EQ(ReadStgInteger(fresh().get(), path, u"Priority"_s, -1), 1);
    EXPECT_EQ(project.Tasks()[0].Summary, u"notes"_s);

    // Editing: a value cleared in the dialog is cleared in the file too.
    edit = [](TTaskDetails &t) {
        t.Category.clear();
        t.FileName.clear();
        t.Subject = u"Fix all links"_s;
    };
    project.ShowTaskProperties(key);
    EXPECT_EQ(ReadStgString(fresh().get(), path, u"Subject"_s), u"Fix all links"_s);
    EXPECT_EQ(ReadStgString(fresh().get(), path, u"FileName"_s), QString());
    EXPECT_TRUE(TCheckFile(TKorvexProject::CheckFileName(file)).ReadSection(u"Task"_s).isEmpty()) << "unlocked after";

    // A task another active user is changing is not opened.
    TCheckFile chk(TKorvexProject::CheckFileName(file));
    // The lock names its owner, and the owner is also listed as active. This entry has a second
    // use below: it makes {OTHER} one of the processes that are told to reload.
    chk.WriteString(u"Processes"_s, u"{OTHER}"_s, u"Active"_s);
    chk.WriteString(u"Task"_s, key, u"{OTHER}"_s);
    QStringList messages;
    {
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            messages.append(r.Text);
            return idOK;
        });
        // Emptied first, so that any entry afterwards must come from this one call.
        dialogs.clear();
        project.ShowTaskProperties(key);
    }
    EXPECT_EQ(messages, QStringList{u"This Task is currently being altered by another user. Please try again shortly."_s});
    EXPECT_TRUE(dialogs.isEmpty());
    chk.DeleteKey(u"Task"_s, key);

    project.SetTaskStatus(key, 2);
    EXPECT_EQ(ReadStgInteger(fresh().get(), path, u"Status"_s, -1), 2);
    EXPECT_TRUE(chk.ReadString(u"{OTHER}"_s, u"Tasks"_s, QString()) == u"1"_s) << "the others are asked to reload";
    project.SetTaskFilterIndex(1);
    EXPECT_TRUE(rows.isEmpty()) << "a completed task is not active";
    project.SetTaskFilterIndex(5);
    EXPECT_EQ(rows, QStringList{u"Fix all links"_s});

    const QString second = addTask(u"Second"_s);
    {
        ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
        project.DeleteTask(second);
    }
    // The filter still shows completed tasks only, so the second task is not in rows; the count is
    // that of the whole list.
    EXPECT_EQ(project.Tasks().size(), 2);
    {
        ScopedMessageBoxHook yes([](const MessageBoxRequest &) { return idYes; });
        project.DeleteTask(second);
    }
    EXPECT_EQ(keysInFile(), QStringList{key});
    // One that another user deleted meanwhile: the list is read again from the file.
    {
        auto other = fresh();
        // The deletion goes through the Tasks storage, so the other root must be committed before
        // anyone else can see it.
        DeleteStgElement(OpenValueStorage(other.get(), u"Tasks"_s, false).get(), key);
        other->Commit();
    }
    {
        ScopedMessageBoxHook yes([](const MessageBoxRequest &) { return idYes; });
        // The project has not polled since, so its list still contains the key that is gone from
        // the file.
        project.DeleteTask(key);
    }
    EXPECT_TRUE(project.Tasks().isEmpty());
}

TEST_F(TasksTest, ReadingAndTheWriteAtCloseKeepKeysAndOtherUsersTasks)
{
    {
        auto root = fresh();
        // These values are written before the project opens the file, to show how it reads data
        // that it did not write itself.
        WriteStgInteger(root.get(), u"Tasks"_s, u"TaskFilter"_s, -1);
        auto tasks = OpenValueStorage(root.get(), u"Tasks"_s, false);
        WriteStgString(tasks.get(), u"k1"_s, u"Subject"_s, u"Kept"_s);
        WriteStgString(tasks.get(), u"k1"_s, u"Due"_s, u"46000,5"_s); // a comma-language program's number
        WriteStgString(tasks.get(), u"k1"_s, u"Begin"_s, u"later"_s);
        WriteStgString(tasks.get(), u"k2"_s, u"To"_s, u"nobody"_s); // no subject
        tasks.reset();
        root->Commit();
    }
    ASSERT_TRUE(project.OpenWebSite(file));
    EXPECT_EQ(project.TaskFilterIndex(), 0) << "a stored -1 is the first filter";
    ASSERT_EQ(project.Tasks().size(), 1) << "a task without a subject is not loaded";
    // The number counts days from 30 December 1899: day 46000 is 9 December 2025, and the half
    // after the comma is noon.
    EXPECT_EQ(project.Tasks()[0].Due, QDateTime(QDate(2025, 12, 9), QTime(12, 0)));
    const QDateTime begin = project.Tasks()[0].Begin;
    EXPECT_LE(qAbs(begin.secsTo(QDateTime::currentDateTime())), 60) << "an unconvertible date reads as now";
    // No priority was stored for this task, so 1 is also the value for a missing one.
    EXPECT_EQ(project.Tasks()[0].Priority, 1);
    const QString mine = addTask(u"Mine"_s);

    // Another user adds a task and locks an existing one; this process does not reload before it
    // closes.
    QString theirs;
    {
        auto other = fresh();
        auto tasks = OpenValueStorage(other.get(), u"Tasks"_s, false);
        // The key lies far in the future, so it cannot meet one made from the present clock.
        theirs = u"20991231235959999"_s;
        WriteStgString(tasks.get(), theirs, u"Subject"_s, u"Theirs"_s);
        other->Commit();
    }
    // The owner of this lock is another process, so closing must leave the entry alone; the last
    // check of this test looks for it.
    TCheckFile(TKorvexProject::CheckFileName(file)).WriteString(u"Task"_s, u"k1"_s, u"{OTHER}"_s);
    project.SetTaskFilterIndex(3);
    project.CloseWebSite(false);

    QStringList keys = keysInFile();
    keys.sort();
    QStringList expected{u"k1"_s, mine, theirs};
    expected.sort();
    EXPECT_EQ(keys, expected) << "keys stay as they are, the other user's task is kept, k2 is gone";
    // The count includes the task this project never loaded: its own list has two entries, the
    // file has three.
    EXPECT_EQ(ReadStgInteger(fresh().get(), u"Tasks"_s, u"Count"_s, -1), 3);
    EXPECT_EQ(ReadStgInteger(fresh().get(), u"Tasks"_s, u"TaskFilter"_s, -1), 3);
    EXPECT_EQ(TCheckFile(TKorvexProject::CheckFileName(file)).ReadString(u"Task"_s, u"k1"_s, QString()), u"{OTHER}"_s);
}

TEST_F(TasksTest, DesktopIsSavedAtCloseAndRestoredAtOpen)
{
    ASSERT_TRUE(project.OpenWebSite(file));
    // Since 7 is odd, any 256 consecutive steps produce every byte value once, zero included. With
    // 300 bytes, storing the block as text or stopping at a zero would show.
    QByteArray binary(300, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7);
    // The length is passed explicitly because the zero byte would otherwise end the text after
    // "bookmarks".
    blocks[a] = {binary, QByteArray("bookmarks\0a", 11)};
    blocks[b] = {QByteArray("view b"), QByteArray()};
    for (const QString &f : {a, b})
        project.OpenListDocument(f, false);
    ASSERT_EQ(openDocuments, (QStringList{a, b}));
    project.CloseWebSite(false);

    auto root = fresh();
    QStringList entries;
    ListStgStorages(root.get(), u"Desktop"_s, entries);
    EXPECT_EQ(entries, (QStringList{u"0"_s, u"1"_s}));
    EXPECT_EQ(ReadStgString(root.get(), u"Desktop\\0"_s, u"DocumentName"_s), a);
    // The default 9 keeps a missing value apart from a stored 0 or 1.
    EXPECT_EQ(ReadStgByte(root.get(), u"Desktop\\0"_s, u"DocumentOpen"_s, 9), 1) << "checked out while saved";
    EXPECT_EQ(ReadStgInteger(root.get(), u"Desktop\\0"_s, u"DocumentPropertiesSize"_s, 0), 300);
    root.reset();

    // b is held by another active user at the next open: only a is reopened and checked out.
    openDocuments.clear();
    TCheckFile chk(TKorvexProject::CheckFileName(file));
    chk.WriteString(u"Processes"_s, u"{OTHER}"_s, u"Active"_s);
    // The Check section maps a document's path to the process that holds it.
    chk.WriteString(u"Check"_s, b, u"{OTHER}"_s);
    ASSERT_TRUE(project.OpenWebSite(file));
    EXPECT_EQ(openDocuments, QStringList{a});
    // Reopening a document from the desktop also checks it out for this process.
    EXPECT_EQ(project.GetCheckOutOwner(a), project.PID());
    ASSERT_TRUE(restored.contains(a));
    EXPECT_EQ(restored[a].first, binary) << "the view state comes back byte for byte";
    EXPECT_EQ(restored[a].second, QByteArray("bookmarks\0a", 11));

    // An entry without DocumentOpen counts as open; a new document takes the next free number.
    project.CloseWebSite(false);
    {
        auto r = fresh();
        auto desktop = OpenValueStorage(r.get(), u"Desktop"_s, false);
        // Three changes prepare the next open: entry 0 loses its open mark, entry 1 disappears,
        // and entry 2 names a file that does not exist. The numbers in use are then 0 and 2.
        DeleteStgElement(OpenValueStorage(desktop.get(), u"0"_s, false).get(), u"DocumentOpen"_s);
        DeleteStgElement(desktop.get(), u"1"_s);
        WriteStgString(desktop.get(), u"2"_s, u"DocumentName"_s, docs + u"/gone.html"_s);
        desktop.reset();
        r->Commit();
    }
    openDocuments.clear();
    chk.DeleteKey(u"Check"_s, b);
    ASSERT_TRUE(project.OpenWebSite(file));
    EXPECT_EQ(openDocuments, QStringList{a}) << "a missing file is not reopened";
    project.OpenListDocument(docs + u"/c.html"_s, false);
    project.CloseWebSite(false);
    entries.clear();
    ListStgStorages(fresh().get(), u"Desktop"_s, entries);
    entries.sort();
    // The new document gets 3, one more than the highest number in use; the gap at 1 is not
    // filled.
    EXPECT_EQ(entries, (QStringList{u"0"_s, u"2"_s, u"3"_s})) << "entry 2 is not overwritten";
    EXPECT_EQ(ReadStgString(fresh().get(), u"Desktop\\3"_s, u"DocumentName"_s), docs + u"/c.html"_s);
}

TEST_F(TasksTest, DesktopEntryWaitingForTheCommitSurvivesAReload)
{
    ASSERT_TRUE(project.OpenWebSite(file));
    blocks[a] = {QByteArray("view"), QByteArray()};
    project.OpenListDocument(a, false);
    project.SaveDesktopEntry(a); // as when the document closes: the root is not committed yet
    // With no document open, closing has no state of its own to save for a. The entry found at the
    // end can only be the one saved above.
    openDocuments.clear();

    // This is the flag another process would set to ask this one to reload. The poll looks for it
    // when the ".dsk" file has changed, so that file is removed and written again below.
    TCheckFile(TKorvexProject::CheckFileName(file)).WriteString(project.PID(), u"Reload"_s, u"1"_s);
    QFile::remove(TKorvexProject::SharedFileName(file));
    QFile dsk(TKorvexProject::SharedFileName(file));
    ASSERT_TRUE(dsk.open(QIODevice::WriteOnly));
    dsk.write("Tolvane Software\r\n");
    dsk.close();
    // Reopening the root drops whatever it had not committed, so the model has to carry the
    // waiting entry over to the new root.
    project.PollSharedFile(); // reopens the root
    project.CloseWebSite(false);
    EXPECT_EQ(ReadStgString(fresh().get(), u"Desktop\\0"_s, u"DocumentName"_s), a);
}

// --- two real processes ---------------------------------------------------------------------------

TEST_F(TasksTest, TaskAddedByAnotherProcessAppearsWithinOnePoll)
{
    ASSERT_TRUE(project.OpenWebSite(file));
    // A separate settings directory gives the second program a process identifier of its own; with
    // the same one the two could not be told apart.
    QTemporaryDir otherHome;
    kvtest::SiteTool other(otherHome.path());
    ASSERT_EQ(other.ask(u"open "_s + file), u"ok"_s);

    const QString key = other.ask(u"addtask From the other"_s);
    ASSERT_FALSE(key.isEmpty());
    // Waiting for the tool's answer runs no event loop here, so the poll timer cannot have fired
    // yet.
    EXPECT_TRUE(project.Tasks().isEmpty());
    project.PollSharedFile(); // one poll
    ASSERT_EQ(project.Tasks().size(), 1);
    EXPECT_EQ(project.Tasks()[0].Key, key);
    EXPECT_EQ(rows, QStringList{u"From the other"_s});

    // The same through the poll timer, and in the other direction.
    other.ask(u"addtask Second"_s);
    // This time the event loop runs, and the model's own timer has to notice the change.
    EXPECT_TRUE(kvtest::waitFor([&] { return project.Tasks().size() == 2; }));
    addTask(u"Third"_s);
    EXPECT_EQ(other.ask(u"poll"_s), u"ok"_s);
    EXPECT_EQ(other.ask(u"tasks"_s), u"From the other,Second,Third"_s);
}

TEST_F(TasksTest, TwoProcessesAddingTasksAtOnceLoseNone)
{
    const int count = 200;
    QTemporaryDir homeOne, homeTwo;
    kvtest::SiteTool one(homeOne.path()), two(homeTwo.path());
    ASSERT_EQ(one.ask(u"open "_s + file), u"ok"_s);
    ASSERT_EQ(two.ask(u"open "_s + file), u"ok"_s);
    // Both make every key in the same millisecond, the worst case for keys made from the clock.
    ASSERT_EQ(one.ask(u"stopclock"_s), u"ok"_s);
    ASSERT_EQ(two.ask(u"stopclock"_s), u"ok"_s);
    // Both commands are sent before either answer is read, so the two processes really work at the
    // same time.
    one.send(u"addtasks %1 one-"_s.arg(count));
    two.send(u"addtasks %1 two-"_s.arg(count));
    // Each answer comes only after all 200 tasks are written, so the limit is far above the usual
    // one.
    EXPECT_EQ(one.answer(120000), u"done"_s);
    EXPECT_EQ(two.answer(120000), u"done"_s);
    EXPECT_EQ(one.ask(u"close"_s), u"ok"_s);
    EXPECT_EQ(two.ask(u"close"_s), u"ok"_s);

    auto root = fresh();
    QStringList keys;
    ListStgStorages(root.get(), u"Tasks"_s, keys);
    QSet<QString> subjects;
    for (const QString &k : keys) {
        // The stopped clock gives 2030, 1, 1 and four zeros for hour, minute, second and
        // millisecond. Whatever makes a key unique can only follow these ten digits.
        EXPECT_TRUE(k.startsWith(u"2030110000"_s)) << k;
        const QString subject = ReadStgString(root.get(), u"Tasks\\"_s + k, u"Subject"_s);
        // The tool stores the same text in both values, so two tasks mixed under one key would
        // show up as a difference.
        EXPECT_EQ(ReadStgString(root.get(), u"Tasks\\"_s + k, u"Description"_s), subject)
            << "the values of one task belong together: " << k;
        subjects.insert(subject);
    }
    EXPECT_EQ(keys.size(), 2 * count);
    // Counting the distinct subjects as well catches a task that was stored twice in place of a
    // lost one.
    EXPECT_EQ(subjects.size(), 2 * count);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(subjects.contains(u"one-"_s + QString::number(i))) << i;
        EXPECT_TRUE(subjects.contains(u"two-"_s + QString::number(i))) << i;
    }
    EXPECT_EQ(ReadStgInteger(root.get(), u"Tasks"_s, u"Count"_s, -1), 2 * count);
}

// --- recently used WebSites -------------------------------------------------------------------------

QStringList recentFilesInRegistry()
{
    QStringList values;
    TKorvexReg &reg = kv::CreateGateway();
    // With false the key is not created, so a missing list gives an empty result instead of
    // leaving a trace in the registry.
    if (OpenProductKey(reg, u"Projects\\RecentFiles"_s, false)) {
        QStringList names;
        reg.GetValueNames(names);
        // Sorting makes the result independent of the order in which the registry returns the
        // names.
        names.sort();
        for (const QString &n : names)
            values.append(n + u'=' + reg.ReadString(n));
    }
    CloseProductKey(reg);
    return values;
}

TEST_F(TasksTest, RecentWebSitesAreKeptInTheRegistry)
{
    // The two names differ only in case and belong to two separate files.
    const QString other = dir.filePath(u"Other.kws"_s), otherLower = dir.filePath(u"other.kws"_s);
    kvtest::writeSmallWebSite(other, docs);
    kvtest::writeSmallWebSite(otherLower, docs);
    const QString gone = dir.filePath(u"gone.kws"_s);
    {
        // The first project ends with this block, so the second one below has to load its list
        // from the registry.
        TKorvexProject first;
        EXPECT_TRUE(first.History.isEmpty());
        EXPECT_EQ(first.OpenAndRememberWebSite(file), file);
        first.AddToHistory(gone);
        first.AddToHistory(other);
        first.AddToHistory(otherLower); // another file on this system
        first.AddToHistory(file);       // already listed
        EXPECT_EQ(first.History, (QStringList{file, gone, other, otherLower}));
        // No explicit save came before, so adding an entry already stores the list. The value
        // names are positions in it: the missing file keeps place 1 in memory, which is why 1 is
        // absent here.
        EXPECT_EQ(recentFilesInRegistry(),
                  (QStringList{u"0="_s + file, u"2="_s + other, u"3="_s + otherLower})) << "only files that exist";
        first.CloseWebSite(false);
    }
    QFile::remove(otherLower);
    TKorvexProject second;
    // The stored numbers were 0, 2 and 3; the last file has just been removed, and the gap at 1
    // does not stop the loading.
    EXPECT_EQ(second.History, (QStringList{file, other})) << "missing files are dropped at load";
    EXPECT_FALSE(second.OpenHistoryWebSite(gone));
    EXPECT_TRUE(second.OpenHistoryWebSite(other));
    EXPECT_FALSE(second.OpenHistoryWebSite(other)) << "already the open WebSite";
    second.CloseWebSite(false);
    {
        ScopedMessageBoxHook yes([](const MessageBoxRequest &) { return idYes; });
        EXPECT_TRUE(second.RemoveHistoryWebSite(file));
    }
    second.SaveHistory();
    // Saving numbers the list anew: the remaining WebSite moves from 2 to 0, and the old values
    // are gone.
    EXPECT_EQ(recentFilesInRegistry(), QStringList{u"0="_s + other});
}

} // namespace
