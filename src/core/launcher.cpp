#include "core/launcher.h"

#include "core/desktopentries.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The nice value of a priority class. Real time is not given to ordinary programs: it is asked as
// high, and a request the system refuses leaves the program at normal priority.
int niceValue(TPriorityClass priority)
{
    switch (priority) {
    case pcIdle: return 19;
    case pcHigh:
    case pcRealTime: return -10;
    case pcNormal: break;
    }
    return 0;
}

// Why a program file could not be started.
int startErrorFor(const QString &program)
{
    const QFileInfo info(program);
    if (program.isEmpty() || !info.exists())
        return ERROR_FILE_NOT_FOUND;
    if (info.isDir() || !info.isExecutable())
        return ERROR_BAD_FORMAT;
    return ERROR_ACCESS_DENIED;
}

// The program file a command names: a path as it is, a bare name looked up on PATH.
QString resolveProgram(const QString &command)
{
    if (command.contains(u'/'))
        return command;
    const QString found = QStandardPaths::findExecutable(command);
    return found.isEmpty() ? command : found;
}

} // namespace

TExecFile::TExecFile(QObject *owner) : QObject(owner) {}

TExecFile::~TExecFile()
{
    // A program still running (a wait left because the program is closing) is not ended with us.
    // Its QProcess outlives us and goes when the program ends.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->setParent(nullptr);
        connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
        m_process = nullptr;
    }
}

bool TExecFile::fail(int code)
{
    m_errorCode = code;
    if (OnFail)
        OnFail(this);
    return false;
}

int TExecFile::start(const QString &program, const QStringList &arguments, const QString &folder)
{
    const QString path = resolveProgram(program);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return startErrorFor(path);
    if (m_process && m_process->state() == QProcess::NotRunning) {
        delete m_process;
        m_process = nullptr;
    }
    qint64 pid = 0;
    if (Wait) {
        if (m_process) { // the previous waited-for program still runs: leave it be
            m_process->setParent(nullptr);
            connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
            m_process = nullptr;
        }
        m_process = new QProcess(this);
        m_process->setProgram(path);
        m_process->setArguments(arguments);
        m_process->setWorkingDirectory(folder);
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->setInputChannelMode(QProcess::ForwardedInputChannel);
        m_process->start();
        if (!m_process->waitForStarted(-1)) {
            delete m_process;
            m_process = nullptr;
            return startErrorFor(path);
        }
        pid = m_process->processId();
    } else {
        QProcess detached;
        detached.setProgram(path);
        detached.setArguments(arguments);
        detached.setWorkingDirectory(folder);
        if (!detached.startDetached(&pid))
            return startErrorFor(path);
    }
    if (const int nice = niceValue(Priority); nice != 0 && pid > 0)
        (void)setpriority(PRIO_PROCESS, id_t(pid), nice); // refused without the right: stays normal
    m_pid = pid;
    m_startedProgram = path;
    m_startedArguments = arguments;
    return 0;
}

bool TExecFile::Execute()
{
    if (CommandLine.size() > MaxFieldLength || Parameters.size() > MaxFieldLength)
        return fail(ERROR_BAD_LENGTH);
    const QStringList parameters = QProcess::splitCommand(Parameters);
    int code = start(CommandLine, parameters, QString());
    if (code != 0 && Associate) {
        // The command as a document: its type's default application opens it.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(CommandLine);
        const auto app = QFileInfo(CommandLine).isFile() ? kv::defaultApplicationFor(type.name()) : std::nullopt;
        if (!app)
            return fail(SE_ERR_NOASSOC);
        // The document as one absolute path: never an option of the program that opens it.
        QStringList argv = kv::expandExec(*app, {QFileInfo(CommandLine).absoluteFilePath()});
        m_associatedProgram = kv::execProgramPath(*app);
        if (argv.isEmpty() || m_associatedProgram.isEmpty())
            return fail(SE_ERR_NOASSOC);
        argv.removeFirst();
        code = start(m_associatedProgram, argv + parameters, app->path);
    }
    if (code != 0)
        return fail(code);
    if (Wait)
        waitForProgram();
    return true;
}

void TExecFile::waitForProgram()
{
    if (!m_process)
        return;
    m_waiting = true;
    m_finished = false;
    if (WaitStyle == wSuspend) {
        m_process->waitForFinished(-1);
    } else if (m_process->state() != QProcess::NotRunning) {
        // A request to quit ends this loop too (QCoreApplication::exit leaves every loop), and so
        // does this object going meanwhile (its owner closed): then nothing of it is read again.
        const QPointer<TExecFile> self(this);
        QEventLoop loop;
        connect(m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        if (!self)
            return;
    }
    m_finished = m_process->state() == QProcess::NotRunning;
    if (m_finished) {
        const QPointer<TExecFile> self(this);
        QCoreApplication::processEvents();
        if (!self)
            return;
        delete m_process;
        m_process = nullptr;
    }
    m_waiting = false;
}
