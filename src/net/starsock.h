#pragma once
// TStarSocket: a TCP socket that never blocks and never uses a thread of its own.
//
// The socket is a POSIX non-blocking IPv4 socket watched by socket notifiers of the Qt event loop. Its
// events reach the object as the numbered message WM_USER+1 (low word of the argument: 1 read, 2 write,
// 8 accept, 16 connect, 32 close; high word: the error) and a host-name look-up, run by a worker,
// comes back as WM_USER. Errors are kept as Windows Sockets 1.1 codes (10061 for a refused
// connection and so on), the numbering the FTP layer above maps and names.

#include "platform/messages.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
struct sockaddr_in;

// Socket event bits of WM_USER+1.
inline constexpr int FD_READ = 1;
inline constexpr int FD_WRITE = 2;
inline constexpr int FD_ACCEPT = 8;
inline constexpr int FD_CONNECT = 16;
inline constexpr int FD_CLOSE = 32;

// A few Windows Sockets codes the code above names.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAHOST_NOT_FOUND = 11001;

// The name of a Windows Sockets 1.1 error constant ("WSAECONNREFUSED" for 10061), empty for any
// other code.
QString WSAErrorName(int code);

// The Windows Sockets code for a POSIX errno value (ECONNREFUSED gives 10061); 0 for 0.
int WSAErrorFromErrno(int err);

// Tests: the most bytes one send on a stream socket hands to the system, asked with the socket's
// descriptor and the number the caller wants sent (an answer below 1 counts as 1); an empty
// function, the default, hands over all of them. It brings the short sends of a slow link to
// loopback, which takes everything at once. Urgent data is never cut. Set it while no socket sends.
using TSendLimit = std::function<int(int socket, int wanted)>;
void SetSendLimit(TSendLimit limit);

class TStarSocket : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TStarSocket *sender)>;
    using TSocketEvent = std::function<void(TStarSocket *sender, qintptr lParam)>;

    explicit TStarSocket(QObject *parent = nullptr);
    ~TStarSocket() override;

    bool StartWinsock();
    void StopWinsock();
    bool WinsockStarted() const { return m_started; }

    // A stream socket, or with datagram a UDP socket.
    void CreateSocket(bool datagram = false);
    bool Datagram() const { return m_datagram; }
    void SetAddressText(const QString &text);
    void SetPort(quint16 port);
    QString GetAddressText() const;
    quint16 Port() const { return m_port; }
    void LookupHost(const QString &name);
    bool LookupPending() const { return m_lookupTicket != 0; }
    void UseResolvedAddress() { m_address = m_resolved; }
    void ConnectSocket();
    void ListenSocket(int backlog = 2);
    // Binds to the address and port set; a datagram socket then reports reads and writes.
    void BindSocket();
    // Listens on a bound stream socket; accept events follow.
    void StartListening(int backlog);
    void AcceptFrom(TStarSocket *listener);
    // Accepts one waiting connection and returns its descriptor (-1 on failure, LastError set); the
    // next accept event comes once this has been called.
    // With peer, the address accept gave (a connection reset by then has no other).
    int AcceptHandle(sockaddr_in *peer = nullptr);
    // Takes over a connected stream descriptor, which then reports reads, writes and its close;
    // peer is its address when known.
    void AdoptSocket(int fd, const sockaddr_in *peer = nullptr);
    // The events the socket reports (FD_* bits); 0 silences it until they are asked for again.
    void SetEventMask(int mask);
    int EventMask() const { return m_mask; }
    void CloseSocket();

    int Send(const char *buffer, int length);
    int SendUrgent(const char *buffer, int length);
    int Receive(char *buffer, int size);
    // Datagrams: to the address and port given (network-order address, host-order port), and from
    // anyone, with the sender's address.
    int SendTo(const char *buffer, int length, quint32 address, quint16 port, int flags = 0);
    int ReceiveFrom(char *buffer, int size, quint32 &address, quint16 &port);

    QString GetLocalAddressText() const;
    quint16 GetLocalPort() const;
    // The dotted address of the connected peer; empty without a connection.
    QString GetPeerAddressText() const;

    bool HasSocket() const { return m_fd >= 0; }
    // The descriptor, for socket options and byte counts; -1 without a socket.
    int Handle() const { return m_fd; }
    bool Connected() const { return m_connected; }
    int LastError() const { return m_lastError; }
    void SetLastError(int code) { m_lastError = code; }

    // Called when a host-name look-up has completed (also on failure); fires OnLookupDone.
    virtual void LookupDone();

    TNotifyEvent OnLookupDone;
    TSocketEvent OnConnect, OnClose, OnRead, OnWrite, OnAccept;
    // Receives every message above WM_USER+1 sent or posted to this object.
    MessageHandler OwnerMessageHandler;

protected:
    bool event(QEvent *e) override;

private:
    struct LookupTicket;

    int SendFlags(const char *buffer, int length, int flags);
    void DispatchSocketEvent(int eventBits, int error);
    void WatchEvents(int mask);
    void ReadReady();
    void WriteReady();
    void DropNotifiers();
    void RecordError(int err) { m_lastError = WSAErrorFromErrno(err); }

    int m_fd = -1;
    quint32 m_address = 0; // network order
    quint16 m_port = 0;    // host order
    bool m_connected = false;
    bool m_started = false;
    bool m_listening = false;
    bool m_datagram = false;
    bool m_connecting = false;
    bool m_readArmed = true; // a read event waits for a Receive before the next one
    int m_mask = 0;
    int m_lastError = 0;
    quint32 m_resolved = 0;
    quint64 m_lookupTicket = 0;
    std::shared_ptr<LookupTicket> m_lookup;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
};
