#pragma once
// What the network tests share: starting a server so that the port it listens on is known to be its
// own, and small file helpers.

#include "buildpaths.h"
#include "common/loopback.h"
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

#include <unistd.h>

namespace nettest {

using kvloopback::FreePort;
using kvloopback::ListensOn;
using kvloopback::PortOpen;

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
