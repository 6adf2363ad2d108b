#pragma once
// The test side of korvex_sitetool: a second program with its own settings (so its own process
// identifier) that shares WebSites with the test process. See sitetool.cpp for its commands.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include "buildpaths.h"

namespace kvtest {

class SiteTool {
public:
    explicit SiteTool(const QString &home)
    {
        using namespace Qt::Literals::StringLiterals;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KORVEX_HOME"_s, home);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KORVEX_SITETOOL), {u"serve"_s});
    }
    ~SiteTool()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    // Sends one command line without waiting for its answer. The line is handed over at once: while
    // the test waits on another tool, nothing would write this one's buffer out.
    void send(const QString &line)
    {
        process.write((line + u'\n').toUtf8());
        process.waitForBytesWritten();
    }
    // The next answer line; waits up to timeoutMs for it.
    QString answer(int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(100);
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    QString ask(const QString &line)
    {
        send(line);
        return answer();
    }
    QProcess process;
};

// Runs the event loop until done answers true or ten seconds have passed.
inline bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QEventLoop().processEvents(QEventLoop::AllEvents, 50);
    return done();
}

} // namespace kvtest
