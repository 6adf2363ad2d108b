/*
 * Watches folders on a worker thread and posts a message with the slot number to a target object
 * when one changes. The public calls and the worker share the slots and the two descriptor maps
 * under m_mutex. Folders that inotify has no room for are polled instead, by comparing a stamp
 * made from their times. Two eventfds get the worker out of its wait: one ends it, the other makes
 * it work out its time-out anew. TRefreshCoalescer stands apart and turns a burst of notices into
 * one delayed refresh signal.
 */
#include "shell/folderwatcher.h"

#include "platform/messages.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A slot goes no deeper once it has 4096 descriptors, and addDescriptors adds nothing more once
// all slots together have 4 * 4096 = 16384.
constexpr int kMaxSubtreeFolders = 4096;
}

TChangeHandlerThread::TChangeHandlerThread(QObject *target, unsigned message) : m_target(target), m_message(message)
{
    // Non-blocking, so that run can read until nothing is left without getting stuck. All three
    // descriptors must exist before start(), as the worker uses them at once.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_poke = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    start();
}

TChangeHandlerThread::~TChangeHandlerThread()
{
    // The worker is woken and waited for first, because it uses the slots and descriptors until it
    // returns.
    if (m_wake >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
    }
    wait(30000);
    qDeleteAll(m_slots);
    if (m_inotify >= 0)
        ::close(m_inotify); // closes every watch
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_poke >= 0)
        ::close(m_poke);
}

// Translates the filter bits into inotify events. Deletion or moving of the folder itself is
// watched whatever the filter says, and IN_ONLYDIR makes adding fail for anything but a folder.
unsigned TChangeHandlerThread::maskFor(unsigned filter) const
{
    unsigned mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (filter & FILE_NOTIFY_CHANGE_ATTRIBUTES)
        mask |= IN_ATTRIB;
    if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    return mask;
}

// Watches path and, for a subtree slot, the folders below it. The caller must hold m_mutex. A
// folder that cannot be added is passed over together with what lies below it, and the rest goes
// on.
void TChangeHandlerThread::addDescriptors(int slot, const QString &path, int depth)
{
    Slot *s = m_slots.at(slot);
    if (m_slotOf.size() >= kMaxSubtreeFolders * 4)
        return;
    const int wd = inotify_add_watch(m_inotify, QFile::encodeName(path).constData(), maskFor(s->Filter));
    if (wd < 0)
        return;
    s->Descriptors.append(wd);
    m_slotOf.insert(wd, slot);
    m_pathOf.insert(wd, path);
    if (!s->Subtree || s->Descriptors.size() >= kMaxSubtreeFolders)
        return;
    DIR *d = opendir(QFile::encodeName(path).constData());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        // A link to a folder has another type and is not followed, which keeps loops out. Hidden
        // folders are left out as well.
        if (e->d_type != DT_DIR || e->d_name[0] == '.')
            continue;
        addDescriptors(slot, path + u'/' + QFile::decodeName(e->d_name), depth + 1);
    }
    closedir(d);
}

bool TChangeHandlerThread::AddWatch(const QString &path, unsigned filter, int &slot, bool watchSubtree)
{
    slot = -1;
    if (path.isEmpty() || m_inotify < 0)
        return false;
    QMutexLocker lock(&m_mutex);
    const QString clean = QDir::cleanPath(path);
    const int wd = inotify_add_watch(m_inotify, QFile::encodeName(clean).constData(), maskFor(filter));
    if (wd < 0 && errno == ENOSPC) {
        // AddPolledWatch locks m_mutex itself, so keeping it locked here would block for ever.
        lock.unlock();
        static bool told = false;
        if (!told) {
            told = true;
            qWarning("The system's limit of watched folders is reached; folders beyond it are looked at every %d s",
                     PollIntervalMs / 1000);
        }
        return AddPolledWatch(clean, slot);
    }
    if (wd < 0)
        return false; // missing, not a folder or no permission
    if (m_slotOf.contains(wd)) {
        // inotify gives one descriptor per folder: a second watch of a folder shares the slot.
        slot = m_slotOf.value(wd);
        return true;
    }
    const int free = takeFreeSlot(new Slot{clean, filter, watchSubtree, {}});
    m_slots[free]->Descriptors.append(wd);
    m_slotOf.insert(wd, free);
    m_pathOf.insert(wd, clean);
    if (watchSubtree) {
        // The top folder was added above, where its result decides whether the call succeeds;
        // failures further down are ignored.
        DIR *d = opendir(QFile::encodeName(clean).constData());
        if (d) {
            while (struct dirent *e = readdir(d))
                if (e->d_type == DT_DIR && e->d_name[0] != '.')
                    addDescriptors(free, clean + u'/' + QFile::decodeName(e->d_name), 1);
            closedir(d);
        }
    }
    slot = free;
    return true;
}

// Slot numbers are indexes into m_slots, so a freed place is reused in position and the others
// keep their numbers. The caller must hold m_mutex.
int TChangeHandlerThread::takeFreeSlot(Slot *slot)
{
    int free = static_cast<int>(m_slots.indexOf(nullptr));
    if (free < 0) {
        free = static_cast<int>(m_slots.size());
        m_slots.append(nullptr);
    }
    m_slots[free] = slot;
    return free;
}

namespace {
// Meant only for comparing with an earlier stamp: times of 2 s 5 ns and 3 s 1 ns give 2000000005 +
// 21 + 1 = 2000000027. A failing stat gives -1, so a folder that disappears also shows as changed.
qint64 changeStamp(const QString &path)
{
    struct stat st;
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + qint64(st.st_ctim.tv_sec) * 7 + st.st_ctim.tv_nsec;
}
} // namespace

bool TChangeHandlerThread::AddPolledWatch(const QString &path, int &slot)
{
    slot = -1;
    const QString clean = QDir::cleanPath(path);
    // Taken before the worker can see the slot, so that its first round reports only what changes
    // from here on.
    const qint64 stamp = changeStamp(clean);
    if (path.isEmpty() || stamp < 0)
        return false;
    QMutexLocker lock(&m_mutex);
    auto *s = new Slot{clean, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, false, {}};
    s->Polled = true;
    s->Stamp = stamp;
    slot = takeFreeSlot(s);
    lock.unlock();
    const quint64 one = 1;
    [[maybe_unused]] const auto n = ::write(m_poke, &one, sizeof one); // the worker starts looking
    return true;
}

// Events still queued for the old descriptors do no harm: run finds no slot for them and passes
// them over. Slot numbers start again at 0.
void TChangeHandlerThread::RemoveAllWatches()
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_slotOf.cbegin(); it != m_slotOf.cend(); ++it)
        inotify_rm_watch(m_inotify, it.key());
    m_slotOf.clear();
    m_pathOf.clear();
    qDeleteAll(m_slots);
    m_slots.clear();
}

int TChangeHandlerThread::WatchCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_slots.size() - m_slots.count(nullptr));
}

void TChangeHandlerThread::run()
{
    if (m_inotify < 0 || m_wake < 0)
        return;
    alignas(struct inotify_event) char buffer[64 * 1024];
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    for (;;) {
        // Worked out anew each round, as it sets the time-out: with an interval of 5000 ms and
        // 1200 already gone, poll waits 3800; with no polled slot it waits without limit.
        bool anyPolled = false;
        {
            QMutexLocker lock(&m_mutex);
            for (const Slot *s : std::as_const(m_slots))
                anyPolled = anyPolled || (s && s->Polled);
        }
        struct pollfd fds[3] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}, {m_poke, POLLIN, 0}};
        const int n = ::poll(fds, 3, anyPolled ? int(qMax<qint64>(0, PollIntervalMs - sinceCheck.elapsed())) : -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            QThread::msleep(100); // never spin on a failing wait
            continue;
        }
        if (fds[0].revents)
            return;
        if (fds[2].revents & POLLIN) {
            quint64 count;
            // Reading sets the counter back to 0; otherwise poll would return at once in every
            // round.
            [[maybe_unused]] const auto r = ::read(m_poke, &count, sizeof count);
            continue; // a polled folder was added: wait again with a time-out
        }
        // One notification per slot for each batch read (a rename's two events make one).
        std::set<int> touched;
        bool overflow = false;
        if (anyPolled && sinceCheck.elapsed() >= PollIntervalMs) {
            sinceCheck.restart();
            QMutexLocker lock(&m_mutex);
            for (int i = 0; i < m_slots.size(); ++i) {
                Slot *s = m_slots.at(i);
                if (!s || !s->Polled)
                    continue;
                const qint64 stamp = changeStamp(s->Path);
                if (stamp != s->Stamp) {
                    // The new stamp is kept, so one change is reported once.
                    s->Stamp = stamp;
                    touched.insert(i);
                }
            }
        }
        if (!(fds[1].revents & POLLIN) && touched.empty())
            continue;
        // Empties the queue before anything is posted, so a burst of events gives one message per
        // slot.
        for (;;) {
            const ssize_t len = ::read(m_inotify, buffer, sizeof buffer);
            if (len <= 0)
                break;
            QMutexLocker lock(&m_mutex);
            for (ssize_t pos = 0; pos < len;) {
                const auto *ev = reinterpret_cast<const struct inotify_event *>(buffer + pos);
                // Records differ in length, as ev->len bytes of padded name follow the fixed part.
                pos += static_cast<ssize_t>(sizeof(struct inotify_event)) + ev->len;
                // Events were lost and nothing tells which folders they concerned, so all slots
                // are notified below.
                if (ev->mask & IN_Q_OVERFLOW) {
                    overflow = true;
                    continue;
                }
                const int slot = m_slotOf.value(ev->wd, -1);
                if (slot < 0 || !m_slots.value(slot))
                    continue;
                Slot *s = m_slots.at(slot);
                if (ev->mask & IN_IGNORED) {
                    // The folder is gone or unwatched: drop the descriptor; the control refreshes.
                    s->Descriptors.removeAll(ev->wd);
                    m_slotOf.remove(ev->wd);
                    m_pathOf.remove(ev->wd);
                    touched.insert(slot);
                    continue;
                }
                const bool isDir = ev->mask & IN_ISDIR;
                const bool nameChange = ev->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
                if (nameChange) {
                    const bool wanted = isDir ? (s->Filter & FILE_NOTIFY_CHANGE_DIR_NAME)
                                              : (s->Filter & FILE_NOTIFY_CHANGE_FILE_NAME);
                    // Comes before the test of wanted, so a new folder in a subtree is watched
                    // even when the filter does not ask for folder names.
                    if (isDir && s->Subtree && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len)
                        addDescriptors(slot, m_pathOf.value(ev->wd) + u'/' + QFile::decodeName(ev->name), 1);
                    if (!wanted)
                        continue;
                }
                touched.insert(slot);
            }
        }
        QObject *target = m_target.data();
        if (!target)
            continue;
        if (overflow) {
            QMutexLocker lock(&m_mutex);
            for (int i = 0; i < m_slots.size(); ++i)
                if (m_slots.at(i))
                    touched.insert(i);
        }
        for (const int slot : touched)
            PostMessage(target, m_message, static_cast<quintptr>(slot), 0);
    }
}

// ---- TRefreshCoalescer

TRefreshCoalescer::TRefreshCoalescer(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // the delays are promised to the user, not approximate
    connect(&m_timer, &QTimer::timeout, this, &TRefreshCoalescer::refresh);
}

// Each notice restarts the timer, so the refresh comes once things are quiet: with a delay of 100
// ms, notices at 0 and 60 give one refresh at 160. A skipped notice uses up SkipNext and leaves a
// running timer as it is.
void TRefreshCoalescer::Notify(bool focused, bool dragging)
{
    if (SkipNext || dragging) {
        SkipNext = false;
        return;
    }
    m_timer.stop();
    m_timer.setInterval(focused ? FocusedDelay : UnfocusedDelay);
    m_timer.start();
}

// Brings a pending refresh forward and does nothing when none is pending. The timer is stopped
// first, so the same burst does not refresh twice.
void TRefreshCoalescer::Flush()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    Q_EMIT refresh();
}
