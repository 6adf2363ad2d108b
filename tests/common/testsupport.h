#pragma once
// Helpers shared by the test suites.

#include <QByteArray>
#include <QDir>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <ostream>

class QWidget;

// Readable values in test failure messages.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << ']';
}
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }

namespace kvtest {

// Points KORVEX_HOME at a fresh temporary folder for the life of the object, with a fresh settings
// store, and puts the previous folder back afterwards.
class ScopedKorvexHome {
public:
    ScopedKorvexHome();
    ~ScopedKorvexHome();
    ScopedKorvexHome(const ScopedKorvexHome &) = delete;
    ScopedKorvexHome &operator=(const ScopedKorvexHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString storeFile() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Sets environment variables for the life of the object and puts the old values back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ~ScopedEnv();
    void set(const char *name, const QString &value);

private:
    std::map<std::string, std::optional<QByteArray>> m_old;
};

// The disk is full past the given size for the life of the object: a write that would take any file
// of this process beyond it writes what fits and then fails, as on a full file system (EFBIG from
// RLIMIT_FSIZE, with SIGXFSZ ignored, instead of ENOSPC; no mount needed, root or not). The old
// limit and the signal's handler come back afterwards. valid() is false when the limit could not be
// set.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(qint64 bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;
    bool valid() const { return m_valid; }

private:
    bool m_valid = false;
    unsigned long long m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// Memory is short for the life of the object: the address space of this process may grow by only
// `headroom` bytes beyond what it uses now (RLIMIT_AS), so that an allocation past that fails
// (std::bad_alloc) instead of filling the machine's memory, and the program's memory limit
// (platform/readlimit.h) sees as little. The old limit comes back afterwards; valid() is false when it
// could not be set.
class ScopedAddressSpaceLimit {
public:
    explicit ScopedAddressSpaceLimit(qint64 headroom);
    ~ScopedAddressSpaceLimit();
    ScopedAddressSpaceLimit(const ScopedAddressSpaceLimit &) = delete;
    ScopedAddressSpaceLimit &operator=(const ScopedAddressSpaceLimit &) = delete;
    bool valid() const { return m_valid; }

private:
    bool m_valid = false;
    unsigned long long m_oldSoft = 0;
};

// Runs body in a child process whose address space may grow by only `headroom` bytes and which an
// alarm ends after `seconds`, so that code that reads without end or blocks fails a test instead of
// filling the machine's memory or hanging it. The text the body answered, "threw <type>: <what>" for
// an exception it let out, or "ended by signal N" when the child ended otherwise (blocked until the
// alarm, aborted). The body may use only what a child
// of a process with threads may: no widgets, no event loop.
QString runInSmallChild(const std::function<QString()> &body, qint64 headroom = qint64(256) << 20, int seconds = 20);

// Keeps a walk that blocked opening a pipe from hanging its test: once the walk has run `seconds`
// without End(), opens the pipe for writing again and again until End(), which lets such an open go
// on. Unblocked() tells whether a reader was found waiting on the pipe (the walk blocked on it).
class PipeUnblocker {
public:
    explicit PipeUnblocker(const QByteArray &pipe, int seconds = 20);
    ~PipeUnblocker();
    PipeUnblocker(const PipeUnblocker &) = delete;
    PipeUnblocker &operator=(const PipeUnblocker &) = delete;
    // The walk has ended.
    void End();
    bool Unblocked() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Writes the file, making its folder first; `executable` adds the owner's execute permission.
bool writeFile(const QString &path, const QByteArray &text, bool executable = false);

// True when the program is on PATH. When it is missing: with KORVEX_REQUIRE_SERVERS=1 the test
// fails, otherwise it is skipped; in both cases the message names the package that brings it.
// Use through KVTEST_REQUIRE_PROGRAM.
bool programAvailable(const QString &program);
bool serversRequired();

// A file of the servers that scripts/setup.sh --tests unpacks from their Debian packages into a
// folder of their own (not installed), named by its path in the package: "usr/sbin/vsftpd". Use
// through KVTEST_REQUIRE_TEST_SERVER.
QString testServer(const QString &pathInPackage);

// The threads of this process: the kernel's id of the calling one, the name of one ("" once it has
// ended), whether one is still there, the names of all, and whether one is blocked waiting on a
// lock or a condition (a futex), as a thread that waits for another is.
pid_t currentThreadId();
QString threadName(pid_t thread);
bool threadExists(pid_t thread);
QStringList threadNames();
bool threadWaits(pid_t thread);

// A named pipe in the place of a file that the code under test reads: whoever opens it blocks in
// reading it until the test lets it through, so that a test sees which thread reads the file, and
// when. The destructor lets a waiting reader through (an empty file) and removes the pipe.
class PipeFile {
public:
    explicit PipeFile(const QString &path);
    ~PipeFile();
    PipeFile(const PipeFile &) = delete;
    PipeFile &operator=(const PipeFile &) = delete;

    bool valid() const { return m_valid; }
    // The thread that has opened the pipe and is blocked reading it; 0 when none came within
    // timeoutMs. It stays blocked until release().
    pid_t waitForReader(int timeoutMs);
    // Gives the waiting reader the text and the end of the file, and waits (a few seconds at most)
    // until it has closed the pipe.
    void release(const QByteArray &text);

private:
    bool readerHolds(int fd) const;
    QString m_path;
    int m_writer = -1;
    bool m_valid = false;
};

// Runs a program to its end and returns its standard output; *exitCode gets its exit code
// (-1 when it could not be started or timed out).
QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode = nullptr,
                      int timeoutMs = 60000, const QByteArray &input = QByteArray());

// Runs the event loop until everything already queued (posted events, ready sockets, due timers)
// and what their handlers queue in turn has been delivered, for the given number of rounds. A test
// that checks that no further event follows one it waited for drains instead of sleeping.
void drainEvents(int rounds = 3);

// The paths below root, relative to it and sorted: its files (hidden ones too) by default, or what
// the filters ask for.
QStringList pathsBelow(const QString &root, QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System);

// A drag with the left button held, sent as mouse events to the widget: pressed at a point of it,
// moved in four steps to a point on the screen, released there.
void mouseDrag(QWidget *widget, QPoint from, QPoint toGlobal);

// Debian's interpreter, /usr/bin/python3, when it can import the module (the Debian packages
// python3-<module> install into it, not into another python3 on PATH); empty otherwise. The answer
// is kept for the life of the process. Use through KVTEST_REQUIRE_PYTHON_MODULE.
QString python3With(const char *module);

// The files of the installed Debian packages whose names end in one of the suffixes (compared
// without case), sorted; the same set on every machine that has those packages' versions. Packages
// that are not installed, and files that dpkg lists but the machine does not have (a dpkg
// path-exclude drops /usr/share/doc on some images), are listed in *missing, so that a set is never
// silently smaller. Use through KVTEST_REQUIRE_PACKAGES.
QStringList packageFiles(const QStringList &packages, const QStringList &suffixes,
                         QStringList *missing = nullptr);

// Real pages and style sheets for the corpus tests: the HTML and CSS files of a few packages that
// scripts/setup.sh installs.
QStringList htmlCorpusPackages();
QStringList cssCorpusPackages();

} // namespace kvtest

// Skips the test when the condition does not hold because something it needs is missing from the
// machine (a server, a program, a package, a font, the right to run a server); with
// KORVEX_REQUIRE_SERVERS=1 the test fails instead. `why` is streamed into the message.
#define KVTEST_REQUIRE(condition, why)                                                            \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            if (kvtest::serversRequired())                                                        \
                FAIL() << why;                                                                    \
            GTEST_SKIP() << why;                                                                  \
        }                                                                                         \
    } while (false)

#define KVTEST_REQUIRE_PROGRAM(program, package)                                                  \
    KVTEST_REQUIRE(kvtest::programAvailable(program),                                             \
                   program << " is missing: install the Debian package " << package)

#define KVTEST_REQUIRE_TEST_SERVER(path)                                                          \
    KVTEST_REQUIRE(kvtest::programAvailable(path), path << " is missing: scripts/setup.sh --tests unpacks it")

#define KVTEST_REQUIRE_PYTHON_MODULE(module, package)                                             \
    KVTEST_REQUIRE(!kvtest::python3With(module).isEmpty(),                                        \
                   "/usr/bin/python3 can not import " << module << ": install the Debian package " << package)

// The test servers that hand their sessions to a system user run as a plain process only for root.
#define KVTEST_REQUIRE_ROOT_FOR_SERVER() \
    KVTEST_REQUIRE(::geteuid() == 0, "the server runs as a plain process only for root")

// Fills files (a QStringList) with the packages' files that end in one of the suffixes; skips, or
// fails with KORVEX_REQUIRE_SERVERS=1, when a package or one of those files is missing, or when
// the packages bring no such file.
#define KVTEST_REQUIRE_PACKAGES(files, packages, suffixes)                                        \
    do {                                                                                          \
        QStringList missing_;                                                                     \
        files = kvtest::packageFiles(packages, suffixes, &missing_);                              \
        KVTEST_REQUIRE(missing_.isEmpty() && !files.isEmpty(),                                    \
                       (missing_.isEmpty()                                                        \
                            ? "the packages " + (packages).join(u' ').toStdString() + " bring no such file" \
                            : "missing (install the Debian packages): " + missing_.join(u' ').toStdString())); \
    } while (false)
