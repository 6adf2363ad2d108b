#pragma once
// An X server (Xvfb) of the caller's own, on a display number that no other test or run uses while
// it lives. The numbers 200 to 999 are handed out through a lock file of ours each
// (/tmp/korvex-xlocks/<n>.lock, flock), held until the server has ended and been reaped, so that a
// number whose server is still shutting down (and may still remove its socket) is never given out
// again. Numbers that still have an X lock file or socket in /tmp are passed over. Keys do not
// repeat on it: a tap is one key however long a busy machine takes between its press and release.
// scripts/with-xserver.sh takes numbers the same way.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvtest {

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts the server with the arguments (the screen) on a free number and waits until a client
    // can connect to it. False, with the reason in error(), when none could be started.
    bool start(const QStringList &arguments = {QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1280x1024x24")});
    // Ends the server and lets go of its number once it has gone.
    void stop();
    // ":<number>" while the server runs.
    QString display() const { return m_number < 0 ? QString() : u':' + QString::number(m_number); }
    QString error() const { return m_error; }
    // The server's process while it runs, else 0.
    qint64 processId() const { return m_server.processId(); }

private:
    // Tries one number; true when its server answers.
    bool tryNumber(int number, const QStringList &arguments);
    bool answers(int number) const;
    void release();

    QProcess m_server;
    int m_lock = -1;
    int m_number = -1;
    QString m_error;
};

} // namespace kvtest
