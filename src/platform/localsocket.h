#pragma once
// Local stream sockets (AF_UNIX) at a file path, the way the program's copies and other programs on
// the same machine reach one another: a server whose connections, and connections whose data, arrive
// through the event loop (QSocketNotifier), and a blocking client for a short-lived sender that has
// no event loop to run (a later copy handing over its arguments). Any local-socket client or server
// of another program of the same user talks to these: what goes over the wire is only the bytes
// written. Both ends deal only with processes of the user they run as (the peer's credentials the
// system gives, SO_PEERCRED): a server closes another account's connection unread, and a client
// sends nothing to a server another account runs. A path longer than a socket address holds is
// reached through its folder.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace kv {

class LocalServer;

// One connection taken by a LocalServer. Reading never blocks: what has arrived is buffered and
// readyRead() says when more came; writing queues the bytes and sends them as the other end takes
// them. disconnected() follows the other end's close (after a last readyRead() for what came with it),
// a broken connection and abort().
class LocalSocket : public QObject {
    Q_OBJECT
public:
    ~LocalSocket() override;

    bool isOpen() const { return m_fd >= 0; }
    qint64 bytesAvailable() const { return m_in.size(); }
    QByteArray peek(qint64 max) const { return m_in.left(max); }
    QByteArray read(qint64 max);
    QByteArray readAll();
    // Queues `data` and sends at once what the other end takes; the rest goes when it can.
    void write(const QByteArray &data);
    // Closes the connection at once, dropping what is unsent; disconnected() follows when it was open.
    void abort();

Q_SIGNALS:
    void readyRead();
    void disconnected();

private:
    friend class LocalServer;
    LocalSocket(int fd, LocalServer *server);
    void Readable();
    void SendQueued();
    void Close();

    int m_fd = -1;
    QPointer<LocalServer> m_server; // told when the connection closes
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_in;
    QByteArray m_out;
};

class LocalServer : public QObject {
    Q_OBJECT
public:
    explicit LocalServer(QObject *parent = nullptr);
    ~LocalServer() override;

    // Listens at `path`. Whatever file a copy that was killed left there is replaced; the socket file
    // is made readable and writable by the user alone. False, with errorString(), when it can not.
    bool listen(const QString &path);
    bool isListening() const { return m_fd >= 0; }
    // Stops listening and removes the socket file. Connections already taken stay open.
    void close();
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }
    // The next connection taken since newConnection(), or nullptr; the caller owns it (it is the
    // server's child until then). Only connections of processes of this user are taken. The waiting
    // connections stay queued while the server holds a quarter of the descriptors the process may
    // open (at most 256) in open connections, so that the rest of the program always has some, and
    // while the process is out of descriptors (looked at again after a pause that grows to a second
    // while the shortage lasts).
    LocalSocket *nextPendingConnection();

Q_SIGNALS:
    void newConnection();

private:
    friend class LocalSocket;
    void Accept();
    void PauseAccepting();
    void ConnectionClosed();
    void UpdateNotifier();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_resume = nullptr;
    int m_pauseMs = 0;
    int m_open = 0;          // connections taken and still open
    int m_mostOpen = 0;      // how many may be open at once
    QString m_path;
    QString m_error;
    QList<LocalSocket *> m_pending;
};

// The blocking end of a connection, for a sender that waits for its answer before it goes on and
// may run on any thread. Every wait ends at the deadline it is given.
class LocalClient {
public:
    LocalClient() = default;
    LocalClient(const LocalClient &) = delete;
    LocalClient &operator=(const LocalClient &) = delete;
    ~LocalClient() { close(); }

    // Connects to the server listening at `path`; false at once when none listens there or the one
    // that does runs as another user.
    bool connectTo(const QString &path, QDeadlineTimer deadline);
    // Sends all of `data`; false when the connection broke or the deadline passed first.
    bool send(const QByteArray &data, QDeadlineTimer deadline);
    // Waits for data and returns what arrived, at most `max` bytes; empty when the other end closed
    // or the deadline passed.
    QByteArray receive(QDeadlineTimer deadline, qint64 max = 4096);
    void close();

private:
    int m_fd = -1;
};

} // namespace kv
