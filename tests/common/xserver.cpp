#include "xserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace kvtest {

namespace {

constexpr int kFirst = 200;
constexpr int kCount = 800;
constexpr int kMaxFailures = 10;
constexpr int kStartTimeoutMs = 30000;
const char kLockDir[] = "/tmp/korvex-xlocks";

QString xLockFile(int number) { return u"/tmp/.X%1-lock"_s.arg(number); }
QString xSocket(int number) { return u"/tmp/.X11-unix/X%1"_s.arg(number); }

// Something else has the display: its X lock file or socket is there.
bool taken(int number) { return QFileInfo::exists(xLockFile(number)) || QFileInfo::exists(xSocket(number)); }

// Connects to the display's socket and sends the connection set-up; true when the server accepts.
bool clientConnects(int number)
{
    const QByteArray path = QFile::encodeName(xSocket(number));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool accepted = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        // Little-endian, protocol 11.0, no authorisation.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        pollfd p{fd, POLLIN, 0};
        unsigned char status = 0;
        accepted = ::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == sizeof setup && ::poll(&p, 1, 5000) == 1
                   && ::recv(fd, &status, 1, 0) == 1 && status == 1;
    }
    ::close(fd);
    return accepted;
}

} // namespace

XServer::~XServer()
{
    stop();
}

bool XServer::start(const QStringList &arguments)
{
    stop();
    m_error.clear();
    QDir().mkpath(QString::fromLatin1(kLockDir));
    ::chmod(kLockDir, 01777); // shared with the runs of other users
    const int offset = int(QRandomGenerator::global()->bounded(kCount));
    int failures = 0;
    for (int i = 0; i < kCount && failures < kMaxFailures; ++i) {
        const int number = kFirst + (offset + i) % kCount;
        if (taken(number))
            continue;
        const QByteArray lock = QByteArray(kLockDir) + '/' + QByteArray::number(number) + ".lock";
        m_lock = ::open(lock.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (m_lock < 0)
            continue;
        // Looked at once more now that the number is ours: a server may have ended just before.
        if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0 || taken(number)) {
            release();
            continue;
        }
        if (tryNumber(number, arguments)) {
            m_number = number;
            return true;
        }
        stop();
        ++failures;
    }
    if (m_error.isEmpty())
        m_error = u"no display number was free"_s;
    return false;
}

bool XServer::tryNumber(int number, const QStringList &arguments)
{
    const QString log = QString::fromLatin1(kLockDir) + u"/%1.log"_s.arg(number);
    m_server.setProgram(u"Xvfb"_s);
    // Without -noreset the server resets whenever its last client goes (a test's xdotool, a program
    // that ended), and drops the connections that are being made at that moment. Without -r (no
    // auto-repeat) a key that a busy machine holds down longer than the repeat delay, between the
    // press and the release of one tap, comes twice or more.
    m_server.setArguments(QStringList{u":"_s + QString::number(number)} + arguments
                          + QStringList{u"-nolisten"_s, u"tcp"_s, u"-noreset"_s, u"-r"_s});
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(log);
    // The server keeps the number's lock open too, so that it stays taken while a server outlives us.
    const int lock = m_lock;
    m_server.setChildProcessModifier([lock] { ::fcntl(lock, F_SETFD, 0); });
    m_server.start();
    if (!m_server.waitForStarted(10000)) {
        m_error = u"Xvfb could not be started: "_s + m_server.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kStartTimeoutMs) {
        if (answers(number))
            return true;
        if (m_server.waitForFinished(50))
            break;
    }
    if (answers(number))
        return true;
    m_error = u"Xvfb did not start on :%1"_s.arg(number);
    QFile file(log);
    if (file.open(QIODevice::ReadOnly))
        m_error += u": "_s + QString::fromLocal8Bit(file.readAll()).trimmed().right(400);
    return false;
}

bool XServer::answers(int number) const
{
    // The server is alive, the X lock file names it, and a client connects.
    if (m_server.state() != QProcess::Running)
        return false;
    QFile lock(xLockFile(number));
    if (!lock.open(QIODevice::ReadOnly) || lock.readAll().trimmed().toLongLong() != m_server.processId())
        return false;
    return clientConnects(number);
}

void XServer::stop()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    m_number = -1;
    release();
}

void XServer::release()
{
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

} // namespace kvtest
