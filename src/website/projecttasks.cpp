// The WebSite model's tasks and desktop.
//
// Tasks live in the WebSite file's section Tasks, one sub-storage per task named by its key. Every
// change of a task is written at once through a second root of the file and announced to the other
// users (their reload flags, then the ".dsk" touch), so the file always holds every user's tasks.
// Keys never change once made: the other users lock tasks by key. The write at close therefore only
// tidies the section (tasks without a subject go, Count and TaskFilter are written) on top of what
// is in the file at that moment, and never writes this process's older view of the list back.
//
// New keys are made under the lock of the shared ".chk" file and checked against the file as it is
// then, so two users (or one user twice within a millisecond) never get the same key.

#include "website/project.h"

#include "platform/dialogs.h"
#include "website/structuredfile.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTasks = u"Tasks"_s;
const QString kDesktop = u"Desktop"_s;

// View-state and bookmark blocks larger than this are taken as damage, not as data.
constexpr qint32 MaxDesktopBlock = 64 * 1024 * 1024;

// Opens the WebSite file a second time, apart from m_root, so a task change can be committed at
// once without touching the root the model keeps open. The caller holds the one reference, and the
// storage goes when that reference does.
std::shared_ptr<TPTStgStorage> openSecondRoot(const QString &file)
{
    return std::shared_ptr<TPTStgStorage>(OpenStorageFile(file, WebSiteOpenMode).release());
}

// Tests for a name by trying to open it, first as a storage and then as a stream; an exception is
// the "no" of each attempt. Streams count too because Tasks holds values such as Count and
// TaskFilter beside the task elements.
bool hasChild(TPTStgStorage *storage, const QString &name)
{
    try {
        storage->OpenStorage(name);
        return true;
    } catch (const Exception &) {
    }
    try {
        storage->OpenStream(name);
        return true;
    } catch (const Exception &) {
    }
    return false;
}

} // namespace

// The pointer leads into m_tasks and is good until the list next changes: ReadTasks, AddTask and
// DeleteTask can all make it dangle. Look the key up again after anything that may refill the
// list, such as a dialog. Null when no task has the key.
TTaskDetails *TKorvexProject::FindTask(const QString &key)
{
    for (TTaskDetails &t : m_tasks)
        if (t.Key == key)
            return &t;
    return nullptr;
}

void TKorvexProject::WithTaskLock(const std::function<void()> &work)
{
    // Without a check file there is nothing to lock, so the work simply runs.
    if (!m_checkFile) {
        work();
        return;
    }
    // The ".chk" file's exclusive lock, held for the whole of work; the file itself is not changed.
    // work must not use the ".chk" file.
    m_checkFile->Modify([&](TCheckFile::Content &) { work(); });
}

// --- tasks ----------------------------------------------------------------------------------------

void TKorvexProject::SetTaskFilterIndex(int index)
{
    // Choosing the current filter again does not refill the list. A new choice stays in memory
    // until WriteAllTasks stores it as TaskFilter.
    if (index == m_taskFilterIndex)
        return;
    m_taskFilterIndex = index;
    ShowTasks();
}

void TKorvexProject::LoadTasks()
{
    // The local reference keeps the storage alive through the hooks called below, even if m_root
    // is replaced meanwhile.
    std::shared_ptr<TPTStgStorage> root = m_root;
    if (!root)
        return;
    // A missing filter reads as 0, and a stored -1 (nothing selected) is turned into 0 as well.
    int filter = ReadStgInteger(root.get(), kTasks, u"TaskFilter"_s, 0);
    if (filter == -1)
        filter = 0;
    // Set before the hook runs: if selecting the item leads back to SetTaskFilterIndex, the index
    // is already equal and that call returns without showing the old list.
    m_taskFilterIndex = filter;
    if (Host.SelectTaskFilter)
        Host.SelectTaskFilter(filter);
    ReadTasks(root.get());
}

// Replaces the whole in-memory list with what the given storage holds, then shows it. LoadTasks
// passes the model's own root, DeleteTask a freshly opened one to pick up other users' changes.
void TKorvexProject::ReadTasks(TPTStgStorage *storage)
{
    m_tasks.clear();
    QStringList keys;
    ListStgStorages(storage, kTasks, keys);
    for (const QString &key : keys) {
        // The task's values are addressed by path from the root: a task with key K is read from
        // "Tasks\K".
        const QString path = kTasks + u'\\' + key;
        TTaskDetails t;
        t.Subject = ReadStgString(storage, path, u"Subject"_s);
        // The subject is what makes an element a task. One without it is passed over here and
        // removed from the file by WriteAllTasks.
        if (t.Subject.isEmpty())
            continue;
        t.Key = key;
        t.To = ReadStgString(storage, path, u"To"_s);
        t.From = ReadStgString(storage, path, u"From"_s);
        t.Category = ReadStgString(storage, path, u"Category"_s);
        t.FileName = ReadStgString(storage, path, u"FileName"_s);
        t.Status = ReadStgInteger(storage, path, u"Status"_s, 0);
        t.Priority = ReadStgInteger(storage, path, u"Priority"_s, 1);
        t.Due = NumberTextToDateTime(ReadStgString(storage, path, u"Due"_s));
        t.Begin = NumberTextToDateTime(ReadStgString(storage, path, u"Begin"_s));
        t.Description = ReadStgString(storage, path, u"Description"_s);
        // The summary is not stored in the file; it is derived from the description, so whoever
        // changes a description must derive it again.
        t.Summary = TaskSummary(t.Description);
        m_tasks.append(t);
    }
    ShowTasks();
}

QList<TTaskDetails> TKorvexProject::ShownTasks() const
{
    QList<TTaskDetails> shown;
    // Taken once, so that every task of one pass is measured against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const TTaskDetails &t : m_tasks)
        if (!t.Subject.isEmpty() && TaskMatchesFilter(t, m_taskFilterIndex, now))
            shown.append(t);
    return shown;
}

void TKorvexProject::ShowTasks()
{
    // Until the WebSite counts as open the list is filled but not shown, so whoever opens it must
    // call this again once m_isOpen is set.
    if (m_isOpen && Host.ShowTaskRows)
        Host.ShowTaskRows(ShownTasks());
}

// Writes one task below the already opened section Tasks and commits nothing; the caller commits
// the section and then the root. It throws when the subject does not read back, so a caller that
// lets the exception pass never reaches its commits.
void TKorvexProject::WriteTaskValues(TPTStgStorage *tasks, const TTaskDetails &task)
{
    // The task's element is made anew, so a value cleared in the dialog does not survive from the
    // earlier write (an empty text writes nothing).
    DeleteStgElement(tasks, task.Key);
    std::unique_ptr<TPTStgStorage> element = tasks->CreateStorage(task.Key, true);
    // The new element is let go before the helpers below address it by its name.
    element.reset();
    const QString &k = task.Key;
    WriteStgString(tasks, k, u"Subject"_s, task.Subject);
    WriteStgString(tasks, k, u"To"_s, task.To);
    WriteStgString(tasks, k, u"From"_s, task.From);
    WriteStgString(tasks, k, u"FileName"_s, task.FileName);
    WriteStgString(tasks, k, u"Category"_s, task.Category);
    WriteStgInteger(tasks, k, u"Status"_s, task.Status);
    WriteStgInteger(tasks, k, u"Priority"_s, task.Priority);
    // A date that is not valid is stored as the moment of writing, so a task without a due date
    // comes back from the file with one.
    WriteStgString(tasks, k, u"Due"_s, DateTimeToNumberText(task.Due.isValid() ? task.Due : QDateTime::currentDateTime()));
    WriteStgString(tasks, k, u"Begin"_s,
                   DateTimeToNumberText(task.Begin.isValid() ? task.Begin : QDateTime::currentDateTime()));
    WriteStgString(tasks, k, u"Description"_s, task.Description);
    // A write that did not reach the storage leaves the task without its subject.
    if (ReadStgString(tasks, k, u"Subject"_s) != task.Subject)
        throw EPTStgException(u"STG: The task "_s + k + u" could not be written."_s, 0);
}

// Stores one task under its existing key. A failure is not reported to the caller: the key goes
// into m_unwrittenTasks, and WriteAllTasks tries it once more. An empty key is refused, since
// AddTask is what gives a task its key.
void TKorvexProject::WriteTask(const TTaskDetails &task)
{
    if (m_isReadOnly || m_fileName.isEmpty() || task.Key.isEmpty())
        return;
    try {
        std::shared_ptr<TPTStgStorage> root = openSecondRoot(m_fileName);
        std::unique_ptr<TPTStgStorage> tasks = OpenValueStorage(root.get(), kTasks, true);
        if (!tasks)
            throw EPTStgException(u"STG: The section Tasks could not be made."_s, 0);
        WriteTaskValues(tasks.get(), task);
        // From the inside out: the section is committed and closed before the root is. An
        // exception on the way skips the root's commit, and the key is struck from the unwritten
        // ones only after it.
        tasks->Commit();
        tasks.reset();
        root->Commit();
        m_unwrittenTasks.removeAll(task.Key);
    } catch (const Exception &) {
        if (!m_unwrittenTasks.contains(task.Key))
            m_unwrittenTasks.append(task.Key);
    }
}

void TKorvexProject::WriteAllTasks()
{
    if (m_isReadOnly || m_fileName.isEmpty() || !m_root)
        return;
    WithTaskLock([&] {
        // The section as it is in the file now, with every user's tasks.
        std::shared_ptr<TPTStgStorage> root = openSecondRoot(m_fileName);
        std::unique_ptr<TPTStgStorage> tasks = OpenValueStorage(root.get(), kTasks, true);
        if (!tasks)
            return;
        // Only tasks whose last write failed come from this process's memory. A key that has since
        // left the list is skipped, so a deleted task is not brought back.
        for (const QString &key : std::as_const(m_unwrittenTasks))
            if (const TTaskDetails *t = FindTask(key)) {
                // Caught for each task, so that one that fails again does not keep the others, or
                // the tidying below, from being done.
                try {
                    WriteTaskValues(tasks.get(), *t);
                } catch (const Exception &) {
                }
            }
        m_unwrittenTasks.clear();
        // The names are gathered first and the search is closed, because the loop below deletes
        // elements of the section being searched.
        QStringList keys;
        TPTStgSearchRec rec;
        for (bool found = tasks->FindFirst(stgKindStorage, rec); found; found = tasks->FindNext(rec))
            keys.append(rec.Info->Name);
        tasks->FindClose(rec);
        // Counts the tasks that stay: of five elements, two without a subject, two are deleted and
        // Count becomes 3.
        qint32 count = 0;
        for (const QString &key : keys) {
            if (ReadStgString(tasks.get(), key, u"Subject"_s).isEmpty())
                DeleteStgElement(tasks.get(), key);
            else
                ++count;
        }
        // Count and TaskFilter live in Tasks itself: the value helpers address them from the root.
        tasks->Commit();
        tasks.reset();
        WriteStgInteger(root.get(), kTasks, u"Count"_s, count);
        WriteStgInteger(root.get(), kTasks, u"TaskFilter"_s, m_taskFilterIndex);
        root->Commit();
    });
}

QString TKorvexProject::AddTask(TTaskDetails task)
{
    if (m_isReadOnly || m_fileName.isEmpty() || task.Subject.isEmpty())
        return QString();
    // The earlier value is kept and put back, not simply cleared, because these calls can nest: an
    // inner one must not end the busy state of an outer one.
    const bool wasBusy = m_sharedBusy;
    m_sharedBusy = true;
    QString key;
    try {
        WithTaskLock([&] {
            std::shared_ptr<TPTStgStorage> root = openSecondRoot(m_fileName);
            std::unique_ptr<TPTStgStorage> tasks = OpenValueStorage(root.get(), kTasks, true);
            if (!tasks)
                return;
            // The key must be free both in this process's list, which may hold a task whose write
            // failed, and in the file, which may hold another user's newer task.
            key = MakeUniqueTaskKey([&](const QString &k) { return FindTask(k) || hasChild(tasks.get(), k); });
            task.Key = key;
            WriteTaskValues(tasks.get(), task);
            tasks->Commit();
            tasks.reset();
            root->Commit();
        });
    } catch (const Exception &) {
        // The key was set before the write, so it is cleared on failure; an empty key then tells
        // both the code below and the caller that no task was stored.
        key.clear();
    }
    // The announcement waits until WithTaskLock has returned, because work done under that lock
    // must not use the ".chk" file.
    if (!key.isEmpty()) {
        task.Summary = TaskSummary(task.Description);
        // The task is in the file by now, so a failed signal must not keep it from the touch and
        // from this process's own list.
        try {
            SignalTaskReload();
        } catch (const Exception &) {
        }
        TouchSharedFile();
        m_tasks.append(task);
        ShowTasks();
    }
    m_sharedBusy = wasBusy;
    PollSharedFile();
    return key;
}

void TKorvexProject::NewTask(const QString &description, const QString &fileName)
{
    if (m_isReadOnly || !m_isOpen)
        return;
    TTaskDetails task;
    task.Description = description;
    task.FileName = fileName;
    // Both dates are preset to the same moment, for the dialog to start from. The task has no key
    // yet: AddTask makes one after OK, and refuses a task left without a subject.
    task.Due = task.Begin = QDateTime::currentDateTime();
    if (Host.EditTask && Host.EditTask(task, true))
        AddTask(task);
}

void TKorvexProject::ShowTaskProperties(const QString &key)
{
    TTaskDetails *found = FindTask(key);
    if (!found)
        return;
    if (IsTaskLocked(key)) {
        MessageDlg(u"This Task is currently being altered by another user. Please try again shortly."_s, mtInformation,
                   mbOK);
        return;
    }
    const bool wasBusy = m_sharedBusy;
    m_sharedBusy = true;
    LockTask(key); // nobody holds it (tested above)
    // The dialog edits a copy, so Cancel leaves the list as it was, and the found pointer is not
    // used again once the dialog has run.
    TTaskDetails edited = *found;
    if (Host.EditTask && Host.EditTask(edited, false)) {
        // The key is put back whatever the dialog did to it, since the file element and the other
        // users' locks go by it.
        edited.Key = key;
        edited.Summary = TaskSummary(edited.Description);
        // Looked up anew, because the list may have been refilled while the dialog was open.
        if (TTaskDetails *t = FindTask(key))
            *t = edited;
        WriteTask(edited);
        SignalTaskReload();
        TouchSharedFile();
    }
    // Released only if this process is still named as the holder, so that another user's lock is
    // left alone.
    if (GetTaskLockOwner(key) == m_pid)
        UnlockTask(key);
    m_sharedBusy = wasBusy;
    PollSharedFile();
    ShowTasks();
}

void TKorvexProject::DeleteTask(const QString &key)
{
    if (m_isReadOnly || m_fileName.isEmpty())
        return;
    if (MessageDlg(u"Are you sure you want to delete this task?"_s, mtConfirmation, mbYesNo) != mrYes)
        return;
    const bool wasBusy = m_sharedBusy;
    m_sharedBusy = true;
    try {
        std::shared_ptr<TPTStgStorage> root = openSecondRoot(m_fileName);
        // Opened without creating it: a WebSite that has no Tasks section does not gain one
        // through a deletion.
        std::unique_ptr<TPTStgStorage> tasks = OpenValueStorage(root.get(), kTasks, false);
        if (tasks && FindTask(key) && hasChild(tasks.get(), key)) {
            m_tasks.removeIf([&](const TTaskDetails &t) { return t.Key == key; });
            // Otherwise the key would linger among the writes to be repeated at close.
            m_unwrittenTasks.removeAll(key);
            tasks->DestroyElement(key);
            tasks->Commit();
            tasks.reset();
            root->Commit();
            SignalTaskReload();
            TouchSharedFile();
            ShowTasks();
        } else {
            // Another user deleted it already: the list as the file has it now.
            tasks.reset();
            ReadTasks(root.get());
        }
    } catch (const Exception &) {
    }
    m_sharedBusy = wasBusy;
    PollSharedFile();
}

// Changes the status without the dialog. Values other than 0, 1 and 2 are ignored, as is an
// unknown key. If the write fails, the new status still shows in the list and WriteTask keeps the
// key for another attempt at close.
void TKorvexProject::SetTaskStatus(const QString &key, qint32 status)
{
    TTaskDetails *t = FindTask(key);
    if (!t || m_isReadOnly || status < 0 || status > 2)
        return;
    t->Status = status;
    const TTaskDetails task = *t;
    const bool wasBusy = m_sharedBusy;
    m_sharedBusy = true;
    WriteTask(task);
    try {
        SignalTaskReload();
    } catch (const Exception &) {
    }
    TouchSharedFile();
    m_sharedBusy = wasBusy;
    ShowTasks();
}

// --- desktop --------------------------------------------------------------------------------------

QString TKorvexProject::FindDesktopEntry(TPTStgStorage *desktop, const QString &documentName) const
{
    // Entries are named by number, so the document is found by comparing the DocumentName stored
    // in each. The comparison is exact, including case; the first match wins, and an empty result
    // means there is none.
    QStringList entries;
    TPTStgSearchRec rec;
    for (bool found = desktop->FindFirst(stgKindStorage, rec); found; found = desktop->FindNext(rec))
        entries.append(rec.Info->Name);
    desktop->FindClose(rec);
    for (const QString &entry : entries)
        if (ReadStgString(desktop, entry, u"DocumentName"_s) == documentName)
            return entry;
    return QString();
}

// Writes an open document's view state into its desktop entry, reusing the entry it already has.
// This goes through m_root and is not committed here, unlike the task writes. A failure is
// swallowed, so it cannot stop the saving or closing around it.
void TKorvexProject::SaveDesktopEntry(const QString &documentName)
{
    std::shared_ptr<TPTStgStorage> root = m_root;
    if (m_isReadOnly || documentName.isEmpty() || !root)
        return;
    const bool wasBusy = m_sharedBusy;
    m_sharedBusy = true;
    try {
        std::unique_ptr<TPTStgStorage> desktop = OpenValueStorage(root.get(), kDesktop, true);
        QByteArray properties, bookmarks;
        if (desktop && Host.GetDocumentDesktop && Host.GetDocumentDesktop(documentName, properties, bookmarks)) {
            QString entry = FindDesktopEntry(desktop.get(), documentName);
            if (entry.isEmpty()) {
                // The next number that is free: after an entry was removed, the count names one
                // that is still in use.
                QStringList entries;
                ListStgStorages(root.get(), kDesktop, entries);
                // With entries 0, 1 and 3 the count is 3, which is taken, so the new entry becomes
                // 4; with 0, 1 and 2 it becomes 3 at once.
                qsizetype n = entries.size();
                while (entries.contains(QString::number(n)))
                    ++n;
                entry = QString::number(n);
            }
            TPTStgStorage *d = desktop.get();
            WriteStgString(d, entry, u"DocumentName"_s, documentName);
            // Each block's size is stored beside it because readBlock must know it before it can
            // make the buffer.
            WriteStgInteger(d, entry, u"DocumentPropertiesSize"_s, qint32(properties.size()));
            WriteStgBlob(d, entry, u"DocumentProperties"_s, qint32(properties.size()), properties.constData());
            // RestoreDesktop reopens only entries marked 1, so the desktop has to be saved while
            // the document is still checked out.
            WriteStgByte(d, entry, u"DocumentOpen"_s, IsDocumentCheckedOut(documentName) ? 1 : 0);
            WriteStgInteger(d, entry, u"DocumentBookmarksSize"_s, qint32(bookmarks.size()));
            WriteStgBlob(d, entry, u"DocumentBookmarks"_s, qint32(bookmarks.size()), bookmarks.constData());
        }
    } catch (const Exception &) {
    }
    m_sharedBusy = wasBusy;
}

void TKorvexProject::SaveDesktop()
{
    if (m_isReadOnly || !m_root || !Host.OpenDocuments)
        return;
    const bool wasBusy = m_sharedBusy;
    m_sharedBusy = true;
    for (const QString &name : Host.OpenDocuments())
        SaveDesktopEntry(name);
    m_sharedBusy = wasBusy;
}

namespace {
QByteArray readBlock(TPTStgStorage *desktop, const QString &entry, const QString &sizeName, const QString &name)
{
    // A missing, zero or negative size, or one above 67,108,864 bytes, gives an empty block, so a
    // damaged number cannot cause a huge allocation.
    const qint32 size = ReadStgInteger(desktop, entry, sizeName, 0);
    if (size <= 0 || size > MaxDesktopBlock)
        return QByteArray();
    QByteArray block(size, '\0');
    ReadStgBlob(desktop, entry, name, size, block.data());
    return block;
}
} // namespace

// Opens the section Desktop itself, so a caller must have let go of its own handle first. Nothing
// happens when the document has no entry or is not open in this process.
void TKorvexProject::RestoreDesktopEntry(const QString &documentName)
{
    std::shared_ptr<TPTStgStorage> root = m_root;
    if (m_isReadOnly || !root || documentName.isEmpty())
        return;
    try {
        std::unique_ptr<TPTStgStorage> desktop = OpenValueStorage(root.get(), kDesktop, false);
        if (!desktop)
            return;
        const QString entry = FindDesktopEntry(desktop.get(), documentName);
        if (entry.isEmpty() || !Host.IsDocumentOpen || !Host.IsDocumentOpen(documentName))
            return;
        const QByteArray properties =
            readBlock(desktop.get(), entry, u"DocumentPropertiesSize"_s, u"DocumentProperties"_s);
        // Read under a try of their own, so that unreadable bookmarks do not cost the document its
        // view state.
        QByteArray bookmarks;
        try {
            bookmarks = readBlock(desktop.get(), entry, u"DocumentBookmarksSize"_s, u"DocumentBookmarks"_s);
        } catch (const Exception &) {
        }
        if (Host.SetDocumentDesktop)
            Host.SetDocumentDesktop(documentName, properties, bookmarks);
    } catch (const Exception &) {
    }
}

void TKorvexProject::RestoreDesktop()
{
    std::shared_ptr<TPTStgStorage> root = m_root;
    if (!root)
        return;
    QStringList entries;
    // The names are listed up front, which lets the loop close and reopen the section between
    // entries.
    ListStgStorages(root.get(), kDesktop, entries);
    if (entries.isEmpty())
        return;
    const bool wasBusy = m_sharedBusy;
    m_sharedBusy = true;
    try {
        std::unique_ptr<TPTStgStorage> desktop = OpenValueStorage(root.get(), kDesktop, false);
        for (const QString &entry : entries) {
            if (!desktop)
                break;
            const QString name = ReadStgString(desktop.get(), entry, u"DocumentName"_s);
            // An entry without the flag counts as open.
            const bool open = ReadStgByte(desktop.get(), entry, u"DocumentOpen"_s, 1) != 0;
            if (name.isEmpty() || !open || !QFileInfo::exists(name) || IsDocumentCheckedOut(name))
                continue;
            // A document already open here is not opened twice, but it is still checked out and
            // given its view state.
            const bool here = Host.IsDocumentOpen && Host.IsDocumentOpen(name);
            if (!here && !(Host.OpenDocumentFile && Host.OpenDocumentFile(name)))
                continue;
            CheckOutDocument(name); // nobody active holds it (tested above)
            desktop.reset(); // RestoreDesktopEntry opens the section itself
            RestoreDesktopEntry(name);
            // Opened again for the next entry; if that yields nothing, the test at the top of the
            // loop ends it.
            desktop = OpenValueStorage(root.get(), kDesktop, false);
        }
    } catch (const Exception &) {
    }
    // Reached after an exception too, since some documents may already have been opened and
    // checked out by then.
    MarkDocumentStatesStale();
    TouchSharedFile();
    m_sharedBusy = wasBusy;
}
