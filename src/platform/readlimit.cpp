#include "platform/readlimit.h"

#include <QByteArray>
#include <QLocale>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A value of /proc/meminfo ("MemAvailable:   1234 kB") in bytes; -1 when it is not there.
qint64 memInfoBytes(const QByteArray &info, const char *key)
{
    const qsizetype at = info.indexOf(key);
    if (at < 0)
        return -1;
    qsizetype i = at + qsizetype(qstrlen(key));
    while (i < info.size() && (info[i] == ' ' || info[i] == '\t'))
        ++i;
    qint64 value = 0;
    bool digits = false;
    while (i < info.size() && info[i] >= '0' && info[i] <= '9' && value < (std::numeric_limits<qint64>::max() / 10240)) {
        value = value * 10 + (info[i] - '0');
        digits = true;
        ++i;
    }
    return digits ? value * 1024 : -1;
}

// A small file of the system's (/proc, /sys), read with a bound: these say they hold nothing.
QByteArray readSystemFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    char buffer[16384];
    QByteArray text;
    for (ssize_t n; text.size() < (1 << 16) && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append(buffer, n);
    }
    ::close(fd);
    return text;
}

qint64 numberIn(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

// What the control group of this process may still use: its memory.max less memory.current, on the
// unified hierarchy; -1 when there is no such limit.
qint64 controlGroupRoom()
{
    const QByteArray group = readSystemFile("/proc/self/cgroup");
    // "0::/user.slice/..." names the group on the unified hierarchy.
    for (const QByteArray &line : group.split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QByteArray folder = "/sys/fs/cgroup" + line.mid(3).trimmed();
        if (folder.contains(".."))
            return -1;
        const QByteArray max = readSystemFile((folder + "/memory.max").constData()).trimmed();
        if (max.isEmpty() || max == "max")
            return -1;
        const qint64 limit = numberIn(max);
        const qint64 used = numberIn(readSystemFile((folder + "/memory.current").constData()));
        if (limit < 0)
            return -1;
        return used < 0 ? limit : qMax<qint64>(0, limit - used);
    }
    return -1;
}

// What the address-space limit (ulimit -v) leaves; -1 when there is none.
qint64 addressSpaceRoom()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    const qint64 used = memInfoBytes(readSystemFile("/proc/self/status"), "VmSize:");
    const qint64 cap = limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                   : qint64(limit.rlim_cur);
    return used < 0 ? cap : qMax<qint64>(0, cap - used);
}

} // namespace

namespace {

// What the system said last, kept for a short while: a walk asks before each file it reads, and
// reading /proc and the control group's files for each would cost more than the file. The process
// (a child forked since has its own memory) and its address-space limit (set by the program or a
// test just now) are checked on each call; a change of either asks the system again.
struct TMemoryNow {
    std::mutex lock;
    pid_t process = 0;
    rlim_t addressLimit = 0;
    std::chrono::steady_clock::time_point asked;
    qint64 room = -1;
};

constexpr std::chrono::milliseconds kMemoryKeptFor{1000};

// This process's id, asked of the system once, and again in a child forked since (a walk asks
// before each file: no system call each time).
std::atomic<pid_t> g_processId{0};

pid_t processId()
{
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { g_processId.store(0); }); });
    pid_t id = g_processId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = ::getpid();
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

qint64 askSystemForMemory()
{
    const QByteArray info = readSystemFile("/proc/meminfo");
    qint64 room = memInfoBytes(info, "MemAvailable:");
    if (room < 0)
        room = memInfoBytes(info, "MemFree:");
    if (room < 0)
        room = std::numeric_limits<qint64>::max();
    for (const qint64 other : {controlGroupRoom(), addressSpaceRoom()})
        if (other >= 0)
            room = qMin(room, other);
    return room;
}

} // namespace

qint64 kv::AvailableMemory()
{
    static TMemoryNow now;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        limit.rlim_cur = RLIM_INFINITY;
    const pid_t process = processId();
    const auto at = std::chrono::steady_clock::now();
    const std::lock_guard guard(now.lock);
    if (now.room < 0 || now.process != process || now.addressLimit != limit.rlim_cur || at - now.asked >= kMemoryKeptFor) {
        now.room = askSystemForMemory();
        now.process = process;
        now.addressLimit = limit.rlim_cur;
        now.asked = at;
    }
    return now.room;
}

qint64 kv::ReadableFileLimit()
{
    // Far beyond any memory, but a size that two bytes a character still count without overflow.
    const qint64 container = std::numeric_limits<qsizetype>::max() / 4;
    return qMin(container, AvailableMemory() / kMemoryPerFileByte);
}

QString kv::ShownByteSize(qint64 bytes)
{
    const QLocale c = QLocale::c();
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    // One decimal below ten ("4.5 GB"), none above ("300 MB").
    const QString number = value < 10 ? c.toString(value, 'f', 1) : c.toString(value, 'f', 0);
    QString shown = number;
    if (shown.endsWith(QLatin1String(".0")))
        shown.chop(2);
    return shown + QLatin1Char(' ') + QLatin1String(units[unit]);
}

bool kv::FileFitsInMemory(const QString &shownName, qint64 size, qint64 limit, QString *error)
{
    if (size <= limit)
        return true;
    if (error) {
        QLocale grouped = QLocale::c();
        grouped.setNumberOptions({});
        *error = QStringLiteral("%1 is too big to read: it holds %2 (%3 bytes), and this computer has memory for files "
                                "of up to %4 now.")
                     .arg(shownName, ShownByteSize(size), grouped.toString(size), ShownByteSize(qMax<qint64>(0, limit)));
    }
    return false;
}

bool kv::FileFitsInMemory(const QString &shownName, qint64 size, QString *error)
{
    return FileFitsInMemory(shownName, size, ReadableFileLimit(), error);
}
