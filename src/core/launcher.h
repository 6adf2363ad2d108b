#pragma once
// TExecFile starts another program: a program file with parameters and a priority, optionally
// falling back to the application associated with a document file, and optionally waiting until
// the started program ends.
//
// No shell is involved: `CommandLine` is the program (or the document) as one path, never split, and
// `Parameters` is split into arguments at blanks, double quotes keeping a blank inside one argument
// (QProcess::splitCommand); nothing else is special. The associated application is the default
// application of the file's MIME type (core/desktopentries.h), started with its Exec line.
//
// Waiting with wRegular runs a nested event loop until the program ends: windows stay alive, timers
// fire, and no processor time is spent polling. A request to quit the program leaves the wait (the
// caller goes on, and the program closes the normal way). wSuspend blocks the thread.

#include <QObject>
#include <QString>

#include <functional>

class QProcess;

enum TWindowStyle { wsNorm, wsMinimize, wsMaximize, wsHide, wsMinNoActivate, wsShowNoActivate };
enum TPriorityClass { pcNormal, pcIdle, pcHigh, pcRealTime };
enum TWaitStyle { wRegular, wSuspend };

// The error codes a failed launch leaves (the numbers of the platform the callers were written for,
// all of them 32 or below, which callers read as "not started").
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_BAD_FORMAT = 11;
inline constexpr int ERROR_BAD_LENGTH = 24;
inline constexpr int SE_ERR_NOASSOC = 31;

class TExecFile : public QObject {
    Q_OBJECT
public:
    // The longest `CommandLine` and `Parameters`: longer texts are refused, never cut.
    static constexpr int MaxFieldLength = 255;

    explicit TExecFile(QObject *owner = nullptr);
    ~TExecFile() override;

    bool Associate = false;
    QString CommandLine;
    QString Parameters;
    TPriorityClass Priority = pcNormal;
    bool Wait = false;
    TWaitStyle WaitStyle = wRegular;
    // Kept for the callers; X11 and Wayland have no way to tell a new program how to show its window.
    TWindowStyle WindowStyle = wsNorm;
    // Called with the launcher when a launch fails.
    std::function<void(TExecFile *sender)> OnFail;

    void SetWindowStyle(TWindowStyle style) { WindowStyle = style; }
    void SetWaitStyle(TWaitStyle style) { WaitStyle = style; }
    void SetPriority(TPriorityClass priority) { Priority = priority; }

    // Starts the program (and waits when `Wait` is on). False, with the error code set and OnFail
    // called, when it could not be started.
    bool Execute();
    // The code of the last failed launch; 0 until one fails, and not reset by a later success.
    int GetErrorCode() const { return m_errorCode; }
    // True while Execute waits; set when a waited-for program has ended.
    bool Waiting() const { return m_waiting; }
    bool Finished() const { return m_finished; }
    // The associated application's program of the last launch that used one.
    QString AssociatedProgram() const { return m_associatedProgram; }
    // The program and the arguments of the last launch that started.
    QString StartedProgram() const { return m_startedProgram; }
    QStringList StartedArguments() const { return m_startedArguments; }
    qint64 ProcessId() const { return m_pid; }

private:
    // Starts program with arguments in folder; the error code of the platform when it does not.
    int start(const QString &program, const QStringList &arguments, const QString &folder);
    void waitForProgram();
    bool fail(int code);

    QProcess *m_process = nullptr;
    int m_errorCode = 0;
    bool m_waiting = false;
    bool m_finished = false;
    QString m_associatedProgram;
    QString m_startedProgram;
    QStringList m_startedArguments;
    qint64 m_pid = 0;
};
