#pragma once
// What the network tests share: starting a server so that the port it listens on is known to be its
// own, and small file helpers.

#include "buildpaths.h"
#include "common/testsupport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMultiHash>
#include <QProcess>
#include <QString>
#include <QThread>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

// A port that nothing listened on a moment ago: only for a connection that must be refused. A
// server never starts on one blindly (another process may take it first); see StartOnFreePort.
inline quint16 FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

inline bool PortOpen(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// True when the process holds a listening TCP socket on 127.0.0.1:port or on any address at that
// port, read from /proc.
inline bool ListensOn(qint64 pid, quint16 port)
{
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> inodes;
    const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || f[3] != "0A") // 0A: LISTEN
            continue;
        if (f[1] == "0100007F:" + hexPort || f[1] == "00000000:" + hexPort)
            inodes << "socket:[" + f[9] + ']';
    }
    if (inodes.isEmpty())
        return false;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64];
        const ssize_t n = ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target);
        if (n > 0 && inodes.contains(QByteArray(target, n)))
            return true;
    }
    return false;
}

// Starts a server that takes its port from its command line or configuration: argsForPort makes
// the arguments (writing a configuration file if it must) for a free port. When the process ends
// before it listens (another process took the port first) it is tried again on a fresh port.
// Returns the port it listens on, or 0.
inline quint16 StartOnFreePort(QProcess &process, const QString &program,
                               const std::function<QStringList(quint16)> &argsForPort)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = FreePort();
        process.start(program, argsForPort(port));
        if (!process.waitForStarted(10000))
            return 0;
        for (int i = 0; i < 750 && process.state() == QProcess::Running; ++i) {
            if (ListensOn(process.processId(), port))
                return port;
            QThread::msleep(20);
        }
        if (process.state() != QProcess::NotRunning) { // neither listening nor gone: give up on it
            process.kill();
            process.waitForFinished(5000);
            return 0;
        }
    }
    return 0;
}

// Starts a server that binds port 0 itself and writes "PORT <n>" on a line of its standard output.
// Returns that port, or 0 when the process ends (or says nothing) first; everything else it
// printed meanwhile is appended to *output.
inline quint16 StartReportingPort(QProcess &process, const QString &program, const QStringList &args,
                                  QByteArray *output)
{
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return 0;
    QByteArray pending;
    while (process.waitForReadyRead(15000) || process.bytesAvailable() > 0) {
        pending += process.readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith("PORT ")) {
                if (output)
                    *output += pending;
                return quint16(line.mid(5).toUInt());
            }
            if (output)
                *output += line + '\n';
        }
    }
    if (output)
        *output += pending + process.readAll();
    return 0;
}

// The processes below pid (its children, theirs, ...), read from /proc.
inline QList<qint64> Descendants(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 child = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks and parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), child);
    }
    QList<qint64> found, queue{pid};
    while (!queue.isEmpty()) {
        const QList<qint64> next = children.values(queue.takeFirst());
        found += next;
        queue += next;
    }
    return found;
}

// A server script of tests/net/servers.
inline QString ServerScript(const char *name)
{
    return QStringLiteral(KORVEX_SOURCE_DIR "/tests/net/servers/") + QString::fromLatin1(name);
}

inline void StopProcess(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

inline void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

inline QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray Sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

} // namespace nettest
