#include "programharness.h"

#include "buildpaths.h"
#include "platform/registrystore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QStandardPaths>
#include <QThread>

#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace kvtest {

ProgramHarness::ProgramHarness()
{
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            m_error = QString::fromLatin1(tool) + u" is missing: install the Debian packages xvfb and xdotool"_s;
            return;
        }
    }
    if (!m_xserver.start()) {
        m_error = m_xserver.error();
        return;
    }
    const QString runtime = m_home.filePath(u"run"_s);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(u"DISPLAY"_s, m_xserver.display());
    m_env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    m_env.insert(u"KORVEX_HOME"_s, m_home.path());
    m_env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    m_env.remove(u"WAYLAND_DISPLAY"_s);
    m_previousHome = qgetenv("KORVEX_HOME");
    m_hadHome = qEnvironmentVariableIsSet("KORVEX_HOME");
    qputenv("KORVEX_HOME", QFile::encodeName(m_home.path()));
    kv::RegistryStore::resetInstance();
    m_ready = true;
}

ProgramHarness::~ProgramHarness()
{
    for (auto &p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    if (m_ready) {
        kv::RegistryStore::resetInstance();
        if (m_hadHome)
            qputenv("KORVEX_HOME", m_previousHome);
        else
            qunsetenv("KORVEX_HOME");
    }
    m_xserver.stop();
}

QProcess *ProgramHarness::start(const QStringList &arguments, const QList<QPair<QString, QString>> &extra,
                                const QString &folder, const QStringList &wrapper)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = m_env;
    for (const auto &[name, value] : extra)
        env.insert(name, value);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!folder.isEmpty())
        process->setWorkingDirectory(folder);
    if (wrapper.isEmpty())
        process->start(QString::fromUtf8(KORVEX_PROGRAM), arguments);
    else
        process->start(wrapper.first(), wrapper.mid(1) + QStringList{QString::fromUtf8(KORVEX_PROGRAM)} + arguments);
    process->waitForStarted(10000);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QByteArray ProgramHarness::runTool(const QString &program, const QStringList &arguments, int *exitCode, int timeoutMs,
                                   QByteArray *errors)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(program, arguments);
    const bool ended = p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (errors)
        *errors = p.readAllStandardError();
    return p.readAllStandardOutput();
}

QStringList ProgramHarness::windowsOf(qint64 pid)
{
    return searchWindows({u"--onlyvisible"_s, u"--pid"_s, QString::number(pid)});
}

QStringList ProgramHarness::searchWindows(const QStringList &arguments)
{
    // A search ends with nothing found when a window goes while it looks (the X error ends xdotool)
    // or when a busy server is slow to take the connection; it says so on its error output, and is
    // made again. Finding nothing is said by the exit status alone.
    for (int attempt = 1;; ++attempt) {
        int rc = -1;
        QByteArray errors;
        const QByteArray found = runTool(u"xdotool"_s, QStringList{u"search"_s} + arguments, &rc, 10000, &errors);
        if ((rc >= 0 && errors.trimmed().isEmpty()) || attempt == 10)
            return QString::fromUtf8(found).split(u'\n', Qt::SkipEmptyParts);
        QThread::msleep(100);
    }
}

QStringList ProgramHarness::windowsNamed(const QString &name)
{
    // xdotool takes a regular expression: the name is meant literally.
    QString pattern;
    for (const QChar c : name) {
        if (QStringView(u".[]()*+?{}|^$\\").contains(c))
            pattern += u'\\';
        pattern += c;
    }
    return searchWindows({u"--onlyvisible"_s, u"--name"_s, pattern});
}

QString ProgramHarness::waitForWindow(QProcess *process, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && process->state() == QProcess::Running) {
        // The splash window of the start-up goes when the main window has come; a window that has
        // gone since it was listed has no name.
        for (const QString &window : windowsOf(process->processId())) {
            int rc = -1;
            const QByteArray name = xdotool({u"getwindowname"_s, window}, &rc).trimmed();
            if (rc == 0 && name != "Korvex Splash")
                return window;
        }
        QThread::msleep(100);
    }
    return {};
}

bool ProgramHarness::screenshot(const QString &file)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(u"import"_s, {u"-window"_s, u"root"_s, file});
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

QRect ProgramHarness::windowGeometry(const QString &window)
{
    int rc = -1;
    const QString shell = QString::fromUtf8(xdotool({u"getwindowgeometry"_s, u"--shell"_s, window}, &rc));
    if (rc != 0)
        return {};
    QRect r;
    for (const QString &line : shell.split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u'=', 0, 0), value = line.section(u'=', 1);
        if (name == u"X"_s)
            r.moveLeft(value.toInt());
        else if (name == u"Y"_s)
            r.moveTop(value.toInt());
        else if (name == u"WIDTH"_s)
            r.setWidth(value.toInt());
        else if (name == u"HEIGHT"_s)
            r.setHeight(value.toInt());
    }
    return r;
}

bool ProgramHarness::screenshotWhenPainted(const QString &file, const QRect &region, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (screenshot(file)) {
            const QImage shot(file);
            const QRect r = region.intersected(shot.rect());
            if (!r.isEmpty()) {
                const QRgb first = shot.pixel(r.topLeft());
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        if (shot.pixel(x, y) != first)
                            return true;
            }
        }
        QThread::msleep(200);
    }
    return false;
}

} // namespace kvtest

namespace kvtest {

bool ProgramHarness::waitForWindowNamed(const QString &name, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!windowsNamed(name).isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool ProgramHarness::waitForStoredValue(const QString &key, const QString &name, const QString &value, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (storedValue(key, name) == value)
            return true;
        QThread::msleep(100);
    }
    return false;
}

void ProgramTest::SetUp()
{
    KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
    shots = QString::fromUtf8(KORVEX_BUILD_DIR) + QStringLiteral("/tests/app/screenshots");
    QDir().mkpath(shots);
}

namespace {

// What sqlite3 prints for the query on the program's settings store.
QString queryStore(const QString &store, const QString &select, const QString &key, const QString &condition)
{
    QString k = key;
    k.replace(u"'"_s, u"''"_s);
    QProcess p;
    p.start(u"sqlite3"_s, {store, u"SELECT "_s + select + u" FROM registry WHERE lower(path) = "
                                      "lower('HKEY_CURRENT_USER\\Software\\Tolvane\\Korvex6\\"_s + k + u"')"_s +
                                      condition + u';'});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

QString ProgramHarness::storedValue(const QString &key, const QString &name)
{
    QString n = name;
    n.replace(u"'"_s, u"''"_s);
    return queryStore(m_home.filePath(u"registry.db"_s), u"data"_s, key, u" AND lower(name) = lower('"_s + n + u"')"_s)
        .trimmed();
}

QStringList ProgramHarness::storedValueNames(const QString &key)
{
    return queryStore(m_home.filePath(u"registry.db"_s), u"name"_s, key, QString()).split(u'\n', Qt::SkipEmptyParts);
}

bool ProgramHarness::pressInWindow(const QString &window, const QString &name, const QString &key, int timeoutMs)
{
    xdotool({u"windowfocus"_s, u"--sync"_s, window});
    xdotool({u"key"_s, key});
    QElapsedTimer wait;
    wait.start();
    // Asked of that window alone: a search by name ends without a word when any window goes while
    // it looks (an X error ends xdotool), which would read as the box gone.
    for (;;) {
        int rc = -1;
        const QByteArray state = runTool(u"xwininfo"_s, {u"-id"_s, window}, &rc);
        if (rc == 1 || (rc == 0 && (!state.contains("IsViewable") || !state.contains(name.toUtf8()))))
            return true;
        if (wait.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(100);
    }
}

namespace {

// True when a thread of the process is running, waiting for a processor or in the disk.
bool processBusy(qint64 pid)
{
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            continue; // ended meanwhile
        // "pid (name) S ...": the name may hold anything, the state follows its last ')'.
        const QByteArray line = stat.read(4096);
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size())
            continue;
        const char state = line.at(close + 2);
        if (state == 'R' || state == 'D')
            return true;
    }
    return false;
}

// The process and every process below it.
QList<qint64> processTree(qint64 root)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            continue;
        const QByteArray line = stat.read(4096);
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // ") S <ppid> ..."
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), pid);
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.values(tree.at(i));
    return tree;
}

} // namespace

QSet<QString> ProgramHarness::popupsOf(QProcess *process)
{
    QSet<QString> found;
    for (const QString &id : windowsOf(process->processId()))
        if (runTool(u"xwininfo"_s, {u"-id"_s, id}).contains("Override Redirect State: yes"))
            found << id;
    return found;
}

bool ProgramHarness::openMenu(QProcess *process, const QString &key, int timeoutMs)
{
    const QSet<QString> before = popupsOf(process);
    xdotool({u"key"_s, key});
    QElapsedTimer timer;
    timer.start();
    while ((popupsOf(process) - before).isEmpty()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool ProgramHarness::waitForKeyboard(const QString &window, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (xdotool({u"getwindowfocus"_s}).trimmed() != window.toUtf8()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool ProgramHarness::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool ProgramHarness::waitForIdle(QProcess *process, int timeoutMs)
{
    // Asleep at this many looks in a row, 20 ms apart: a timer that wakes the program now and then
    // (a caret's blink) is over in far less.
    constexpr int kQuietLooks = 8;
    QElapsedTimer timer;
    timer.start();
    int quiet = 0;
    while (timer.elapsed() < timeoutMs) {
        bool busy = false;
        QList<qint64> watched{m_xserver.processId()};
        if (process->processId() > 0)
            watched += processTree(process->processId());
        for (const qint64 pid : std::as_const(watched))
            busy = busy || processBusy(pid);
        quiet = busy ? 0 : quiet + 1;
        if (quiet >= kQuietLooks)
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool ProgramHarness::limitAddressSpace(qint64 pid, qint64 headroom)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    qint64 used = 0;
    for (const QByteArray &line : status.read(1 << 16).split('\n'))
        if (line.startsWith("VmSize:"))
            used = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    struct rlimit limit {};
    if (used <= 0 || ::prlimit(pid_t(pid), RLIMIT_AS, nullptr, &limit) != 0)
        return false;
    limit.rlim_cur = std::min<rlim_t>(rlim_t(used + headroom), limit.rlim_max);
    return ::prlimit(pid_t(pid), RLIMIT_AS, &limit, nullptr) == 0;
}

} // namespace kvtest
