/*
 * Gives tests scoped changes to process-wide state, a named pipe that shows which thread is
 * blocked reading it, and helpers that run programs, send Qt events and collect files. The scoped
 * types save the old state when they change it and put it back in their destructors, so nested
 * ones must end in reverse order. PipeFile joins the thread list in /proc/self/task with the
 * descriptors in /proc/self/fd: waitForReader finds the blocked thread, then release feeds it and
 * waits for its descriptor to go. For work that may exhaust memory or hang, runInSmallChild forks,
 * and PipeUnblocker frees a stuck pipe reader from a watcher thread.
 */
#include "common/testsupport.h"

#include "buildpaths.h"
#include "platform/registrystore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMouseEvent>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <typeinfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace kvtest {

ScopedKorvexHome::ScopedKorvexHome()
{
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is kept apart.
    m_hadPrevious = qEnvironmentVariableIsSet("KORVEX_HOME");
    m_previous = qgetenv("KORVEX_HOME");
    qputenv("KORVEX_HOME", QFile::encodeName(m_dir.path()));
    // Reset after the variable is changed, so that an instance made from here on finds the new
    // folder.
    kv::RegistryStore::resetInstance();
}

ScopedKorvexHome::~ScopedKorvexHome()
{
    // The instance goes while the variable still names this object's folder, and before m_dir is
    // destroyed with the other members.
    kv::RegistryStore::resetInstance();
    if (m_hadPrevious)
        qputenv("KORVEX_HOME", m_previous);
    else
        qunsetenv("KORVEX_HOME");
}

QString ScopedKorvexHome::storeFile() const
{
    return m_dir.path() + QStringLiteral("/registry.db");
}

// Lowers the soft limit and leaves the hard one alone, since an unprivileged process could not
// raise a lowered hard limit again.
ScopedFileSizeLimit::ScopedFileSizeLimit(qint64 bytes)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_oldSoft = limit.rlim_cur;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with EFBIG, so this must come before the limit is lowered.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (m_oldHandler == SIG_ERR)
        return;
    // setrlimit refuses a soft limit above the hard one: asking for 4096 bytes under a hard limit
    // of 1024 gives 1024.
    limit.rlim_cur = std::min<rlim_t>(rlim_t(bytes), limit.rlim_max);
    m_valid = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    // The destructor does nothing for an invalid object, so the handler has to be put back here.
    if (!m_valid)
        std::signal(SIGXFSZ, m_oldHandler);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    if (!m_valid)
        return;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = rlim_t(m_oldSoft);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The handler comes back after the limit is raised; the other way round, a large write by
    // another thread in between could end the process.
    std::signal(SIGXFSZ, m_oldHandler);
}

bool programAvailable(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString testServer(const QString &pathInPackage)
{
    return QStringLiteral(KORVEX_TEST_SERVERS_DIR "/") + pathInPackage;
}

bool serversRequired()
{
    return qgetenv("KORVEX_REQUIRE_SERVERS") == "1";
}

// The kernel's number for the thread, which is also its folder name under /proc/self/task; a
// pthread_t would not match there.
pid_t currentThreadId()
{
    return pid_t(::syscall(SYS_gettid));
}

namespace {

QString taskFile(pid_t thread, const char *name)
{
    return u"/proc/self/task/"_s + QString::number(thread) + u'/' + QLatin1StringView(name);
}

// Empty when the file cannot be opened, as when the thread ended after it was listed.
QByteArray readTaskFile(pid_t thread, const char *name)
{
    QFile file(taskFile(thread, name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

QList<pid_t> threadIds()
{
    QList<pid_t> ids;
    for (const QString &entry : QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids << pid_t(entry.toInt());
    return ids;
}

// The system call a thread is blocked in and its first argument ("0 0x1b ..." in
// /proc/<task>/syscall); false while it runs.
bool blockedIn(pid_t thread, long *call, long *firstArgument)
{
    // "0 0x1b ..." gives call 0 and argument 27. A running thread's file holds the single word
    // "running", so it fails the size check. A thread blocked outside a system call shows -1,
    // which matches no call the callers compare with.
    const QList<QByteArray> fields = readTaskFile(thread, "syscall").split(' ');
    bool ok = false, okArgument = false;
    if (fields.size() < 2)
        return false;
    *call = fields[0].toLong(&ok);
    QByteArray argument = fields[1];
    if (argument.startsWith("0x"))
        argument.remove(0, 2);
    *firstArgument = argument.toLong(&okArgument, 16);
    return ok && okArgument;
}

QString linkTarget(int fd)
{
    return QFileInfo(u"/proc/self/fd/"_s + QString::number(fd)).symLinkTarget();
}

} // namespace

QString threadName(pid_t thread)
{
    return QString::fromUtf8(readTaskFile(thread, "comm"));
}

bool threadExists(pid_t thread)
{
    return QFileInfo::exists(taskFile(thread, "comm"));
}

QStringList threadNames()
{
    QStringList names;
    for (const pid_t id : threadIds())
        names << threadName(id);
    return names;
}

// Mutexes, condition variables and joins sleep in futex, so this is true for a thread waiting on
// one of them, but not for one blocked in read.
bool threadWaits(pid_t thread)
{
    long call = -1, argument = 0;
    return blockedIn(thread, &call, &argument) && call == SYS_futex;
}

PipeFile::PipeFile(const QString &path) : m_path(QFileInfo(path).absoluteFilePath())
{
    QDir().mkpath(QFileInfo(m_path).path());
    // mkfifo fails when the path exists, so a leftover from before is removed first.
    QFile::remove(m_path);
    m_valid = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
    // As the system names it for an open descriptor.
    if (m_valid)
        m_path = QFileInfo(m_path).canonicalFilePath();
}

PipeFile::~PipeFile()
{
    // A reader may still be blocked on the pipe. Opening the writing end and closing it gives that
    // reader an end of file; without a reader the non-blocking open fails at once, so the
    // destructor does not hang. It needs the path, hence before the removal.
    if (m_writer < 0)
        m_writer = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_writer >= 0)
        ::close(m_writer);
    QFile::remove(m_path);
}

// True when the descriptor fd of this process, other than the test's own end, is the pipe.
bool PipeFile::readerHolds(int fd) const
{
    // Paths are compared as text, which is why the constructor makes m_path canonical. The test's
    // own writing end has the same path and must be left out.
    return fd != m_writer && linkTarget(fd) == m_path;
}

// Answers the thread blocked in read on the pipe, or 0 after the timeout; even a timeout of 0
// makes one pass. The writing end stays open between passes, so the reader keeps blocking instead
// of seeing an end of file.
pid_t PipeFile::waitForReader(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    do {
        // Opened without blocking, the pipe's writing end is there only once someone reads it.
        if (m_writer < 0)
            m_writer = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_writer >= 0) {
            for (const pid_t id : threadIds()) {
                long call = -1, fd = -1;
                if (blockedIn(id, &call, &fd) && call == SYS_read && readerHolds(int(fd)))
                    return id;
            }
        }
        QThread::msleep(2);
    } while (clock.elapsed() < timeoutMs);
    return 0;
}

void PipeFile::release(const QByteArray &text)
{
    if (m_writer < 0)
        return;
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_writer, text.constData() + written, size_t(text.size() - written));
        // The writing end does not block, so a full pipe gives EAGAIN. With a 64 KiB pipe, a text
        // of 100000 bytes goes in parts as the reader makes room.
        if (n < 0 && errno == EAGAIN) {
            QThread::msleep(1);
            continue;
        }
        if (n <= 0)
            break;
        written += n;
    }
    ::close(m_writer);
    // The system may give the closed number out again, and readerHolds would then skip a
    // descriptor that is not the test's own.
    m_writer = -1;
    // The reader has read to the end and closed the pipe once no descriptor names it any more.
    QElapsedTimer clock;
    clock.start();
    // Gives up quietly after five seconds; the caller is not told whether the reader closed the
    // pipe.
    while (clock.elapsed() < 5000) {
        // Without QDir::System, descriptors leading to pipes and sockets would be left out of the
        // list.
        const QStringList fds = QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        if (std::none_of(fds.cbegin(), fds.cend(), [this](const QString &fd) { return readerHolds(fd.toInt()); }))
            return;
        QThread::msleep(1);
    }
}

// Answers standard output alone. The exit code is -1 when the program did not start, crashed or
// ran out of time. The timeout applies to starting and to finishing separately, so a call can take
// longer than timeoutMs.
QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode, int timeoutMs,
                      const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (!input.isEmpty())
        process.write(input);
    // Sends the end of input once the pending data is written; a program reading to the end would
    // otherwise wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        if (exitCode)
            *exitCode = -1;
        return process.readAllStandardOutput();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

void drainEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        bool reached = false;
        // A round lasts until its own timer has fired, so the captured reference stays valid. More
        // rounds give events posted by handlers their turn.
        QTimer::singleShot(0, [&reached] { reached = true; });
        while (!reached)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QStringList pathsBelow(const QString &root, QDir::Filters filters)
{
    QStringList list;
    QDirIterator it(root, filters, QDirIterator::Subdirectories);
    while (it.hasNext())
        list << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting makes two listings comparable.
    list.sort();
    return list;
}

void mouseDrag(QWidget *widget, QPoint from, QPoint toGlobal)
{
    const QPoint fromGlobal = widget->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, fromGlobal, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    for (int i = 1; i <= 4; ++i) {
        // From (100,100) to (140,120) the moves go to (110,105), (120,110), (130,115) and
        // (140,120), so the last one lands exactly on the target.
        const QPoint g = fromGlobal + (toGlobal - fromGlobal) * i / 4;
        // No button caused a move, but the left one is held; the release below has it the other
        // way round. Positions are mapped anew because a handler may have moved the widget.
        QMouseEvent move(QEvent::MouseMove, widget->mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, widget->mapFromGlobal(toGlobal), toGlobal, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

QString python3With(const char *module)
{
    static QMutex mutex;
    static QHash<QByteArray, bool> known;
    const QString python = QStringLiteral("/usr/bin/python3");
    // Held during the import as well, so a second thread asking waits for the answer instead of
    // starting Python again.
    const QMutexLocker lock(&mutex);
    auto it = known.find(module);
    if (it == known.end()) {
        int code = -1;
        if (QFileInfo(python).isExecutable())
            runProgram(python, {QStringLiteral("-c"), QStringLiteral("import ") + QString::fromLatin1(module)}, &code);
        // Failures are remembered too, including a missing interpreter, which leaves the code at
        // -1.
        it = known.insert(module, code == 0);
    }
    return it.value() ? python : QString();
}

QStringList packageFiles(const QStringList &packages, const QStringList &suffixes, QStringList *missing)
{
    QStringList files;
    for (const QString &package : packages) {
        int code = -1;
        const QByteArray listing = runProgram(QStringLiteral("dpkg"), {QStringLiteral("-L"), package}, &code);
        // Also true when dpkg itself cannot be started, so then each package is reported missing.
        if (code != 0) {
            if (missing)
                missing->append(package);
            continue;
        }
        for (const QByteArray &line : listing.split('\n')) {
            const QString path = QString::fromUtf8(line.trimmed());
            if (path.isEmpty() || files.contains(path))
                continue;
            const bool wanted = std::any_of(suffixes.begin(), suffixes.end(), [&](const QString &suffix) {
                return path.endsWith(suffix, Qt::CaseInsensitive);
            });
            if (!wanted)
                continue;
            // dpkg lists folders, and links a package ships; only its own regular files count.
            const QFileInfo info(path);
            // Links are tested first because isDir and isFile follow them. A listed path that is
            // absent from the disk goes to missing, which can thus hold package names and paths.
            if (info.isSymLink() || info.isDir())
                continue;
            if (info.isFile())
                files.append(path);
            else if (missing)
                missing->append(path);
        }
    }
    files.sort();
    return files;
}

QStringList htmlCorpusPackages()
{
    return {QStringLiteral("dos2unix"), QStringLiteral("giflib-tools"), QStringLiteral("libjs-bootstrap4")};
}

QStringList cssCorpusPackages()
{
    return {QStringLiteral("docutils-common"), QStringLiteral("fonts-font-awesome"), QStringLiteral("libjs-bootstrap4"),
            QStringLiteral("libjs-jquery-ui")};
}

void ScopedEnv::set(const char *name, const QString &value)
{
    // The first change of a name saves its value; setting X to "a" and then to "b" still restores
    // what X was before "a". An empty optional means it was not set.
    if (!m_old.count(name))
        m_old[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    qputenv(name, value.toUtf8());
}

ScopedEnv::~ScopedEnv()
{
    for (const auto &[name, value] : m_old) {
        if (value)
            qputenv(name.c_str(), *value);
        else
            qunsetenv(name.c_str());
    }
}

namespace {

// The address space this process uses now (VmSize), in bytes; 0 when it is not known.
qint64 addressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    // The line gives kibibytes: "VmSize: 123456 kB" yields 123456 * 1024 = 126418944.
    for (const QByteArray &line : status.read(1 << 16).split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

} // namespace

ScopedAddressSpaceLimit::ScopedAddressSpaceLimit(qint64 headroom)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    m_oldSoft = limit.rlim_cur;
    const qint64 used = addressSpaceInUse();
    // Without the present use, the limit would be the headroom alone, probably below what is
    // already mapped, and new mappings would fail.
    if (used <= 0)
        return;
    // With 300 MiB in use and 100 MiB of headroom the limit is 400 MiB; reserved but untouched
    // memory counts as well.
    limit.rlim_cur = std::min<rlim_t>(rlim_t(used + headroom), limit.rlim_max);
    m_valid = ::setrlimit(RLIMIT_AS, &limit) == 0;
}

ScopedAddressSpaceLimit::~ScopedAddressSpaceLimit()
{
    if (!m_valid)
        return;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0) {
        limit.rlim_cur = rlim_t(m_oldSoft);
        ::setrlimit(RLIMIT_AS, &limit);
    }
}

QString runInSmallChild(const std::function<QString()> &body, qint64 headroom, int seconds)
{
    int out[2];
    if (::pipe(out) != 0)
        return QStringLiteral("no pipe");
    // The child has just the calling thread; a lock another thread held at this moment stays
    // locked there, and the alarm ends a body that waits for it.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return QStringLiteral("no child");
    }
    if (child == 0) {
        ::close(out[0]);
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_AS, &limit) == 0) {
            // The limit belongs to the child and goes with it, so nothing has to be restored.
            limit.rlim_cur = std::min<rlim_t>(rlim_t(addressSpaceInUse() + headroom), limit.rlim_max);
            ::setrlimit(RLIMIT_AS, &limit);
        }
        // The child inherits the handler and the signal mask; an ignored or blocked SIGALRM would
        // let a stuck body run on.
        std::signal(SIGALRM, SIG_DFL);
        sigset_t alarmOnly;
        sigemptyset(&alarmOnly);
        sigaddset(&alarmOnly, SIGALRM);
        ::pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
        ::alarm(unsigned(seconds));
        // Whatever happens, the child ends here: never back in the test that forked it.
        QByteArray answer;
        try {
            answer = body().toUtf8();
        } catch (const std::exception &e) {
            answer = QByteArray("threw ") + typeid(e).name() + ": " + e.what();
        } catch (...) {
            answer = "threw";
        }
        // write may take just part of a long answer; the parent reads meanwhile, which makes room
        // in the pipe.
        for (qsizetype done = 0; done < answer.size();) {
            const ssize_t n = ::write(out[1], answer.constData() + done, size_t(answer.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray answer;
    char piece[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child ended (the alarm ends a child that blocks)
        answer.append(piece, n);
    }
    ::close(out[0]);
    int status = 0;
    // Waiting comes after reading to the end: the other order would deadlock on an answer larger
    // than the pipe holds.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal takes precedence over any text received; a body that ran out of time gives "ended
    // by signal 14" (SIGALRM).
    if (WIFSIGNALED(status))
        return QStringLiteral("ended by signal %1").arg(WTERMSIG(status));
    return QString::fromUtf8(answer);
}

// Shared with the watcher, which keeps a plain pointer to it, so End must join the thread before
// this is freed. The mutex guards done; unblocked is atomic because it is read without the lock.
struct PipeUnblocker::State {
    QByteArray pipe;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> unblocked{false};
    std::thread watcher;
};

PipeUnblocker::PipeUnblocker(const QByteArray &pipe, int seconds) : m_state(std::make_unique<State>())
{
    m_state->pipe = pipe;
    m_state->watcher = std::thread([state = m_state.get(), seconds] {
        std::unique_lock lock(state->mutex);
        // True when End came in time; the pipe is then left untouched.
        if (state->ended.wait_for(lock, std::chrono::seconds(seconds), [state] { return state->done; }))
            return;
        // The walk is still running: a reader blocked on the pipe goes on once a writer came.
        while (!state->done) {
            // Released while opening and sleeping so that End can set done; it is taken again
            // before done is read.
            lock.unlock();
            const int fd = ::open(state->pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // The open fails while nobody reads the pipe. After a success the loop goes on, since
            // the pipe may be opened for reading again.
            if (fd >= 0) {
                state->unblocked = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            lock.lock();
        }
    });
}

PipeUnblocker::~PipeUnblocker() { End(); }

void PipeUnblocker::End()
{
    {
        const std::lock_guard lock(m_state->mutex);
        // Set under the lock, so the watcher cannot miss the notification between testing done and
        // going to sleep.
        m_state->done = true;
    }
    m_state->ended.notify_all();
    // A second call, such as the destructor's after an explicit End, finds the thread already
    // joined.
    if (m_state->watcher.joinable())
        m_state->watcher.join();
}

bool PipeUnblocker::Unblocked() const { return m_state->unblocked.load(); }

// Makes missing parent folders and replaces what an existing file held, because WriteOnly empties
// it on opening.
bool writeFile(const QString &path, const QByteArray &text, bool executable)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

} // namespace kvtest
