#pragma once
// TWSocket: a TCP or UDP socket that reports everything through events.
//
// The socket never blocks: connect, accept, read, write and close arrive as events from the event
// loop, and a host look-up runs on a worker. Data to send is queued in 1,514-byte chunks and handed
// over as fast as the system takes it; OnDataSent always comes from the event queue, never from
// inside Send. A listening socket reports waiting connections, which Accept hands out as descriptors
// for new sockets to take over with Dup. ReadLine reads one line at a time, leaving what follows the
// line in the socket; Wait, ReadLine and Flush wait with the countdown control or, when
// MultiThreaded, with the event loop.
// Errors are Windows Sockets 1.1 codes with their texts (WSocketErrorDesc). The non-blocking socket
// and the look-up are those of TStarSocket.

#include "net/starsock.h"
#include "net/waitcontrol.h"
#include "platform/exception.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <sys/time.h>

#include <deque>
#include <functional>
#include <memory>

#include <netinet/in.h>


class ESocketException : public Exception {
public:
    using Exception::Exception;
};

enum TSocketState { wsInvalidState, wsOpened, wsBound, wsConnecting, wsConnected, wsAccepting, wsListening, wsClosed };
enum TSocketSendFlags { wsSendNormal = 0, wsSendUrgent = 1 };

// The text of a Windows Sockets error code ("Connection refused" for 10061).
QString WSocketErrorDesc(int error);

// One chunk of the send queue.
class TBuffer {
public:
    static constexpr int Size = 1514;
    int Write(const char *data, int len);
    // The unread bytes; len 0 when empty.
    const char *Peek(int &len) const;
    int Remove(int n);
    int Unread() const { return m_wr - m_rd; }

private:
    char m_data[Size];
    int m_wr = 0;
    int m_rd = 0;
};

class TCustomWSocket : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TCustomWSocket *sender)>;
    using TSessionEvent = std::function<void(TCustomWSocket *sender, quint16 error)>;
    using TChangeStateEvent = std::function<void(TCustomWSocket *sender, TSocketState oldState, TSocketState newState)>;

    explicit TCustomWSocket(QObject *parent = nullptr);
    ~TCustomWSocket() override;

    // Properties.
    QString Addr() const { return m_addrText; }
    void SetAddr(const QString &addr);
    QString Port() const { return m_portText; }
    void SetPort(const QString &port);
    QString Proto() const { return m_protoText; }
    void SetProto(const QString &proto);
    QString DnsResult() const { return m_dnsResult; }
    QStringList DnsResultList() const { return m_dnsResultList; }
    TSocketState State() const { return m_state; }
    int ReadCount() const { return m_readCount; }
    int RcvdCount();
    int LastError() const { return m_lastError; }
    bool MultiThreaded() const { return m_multiThreaded; }
    void SetMultiThreaded(bool value) { m_multiThreaded = value; }
    IWaitControl *WaitCtrl() const { return m_waitCtrl.get(); }
    void SetWaitCtrl(IWaitControl *control) { m_waitCtrl = control; }
    int FlushTimeout() const { return m_flushTimeout; }
    void SetFlushTimeout(int seconds) { m_flushTimeout = seconds; }
    TSocketSendFlags SendFlags() const;
    void SetSendFlags(int flags);

    virtual void RaiseErrorFmt(const QString &format, const QString &a, int b);
    virtual void RaiseError(const QString &msg);
    virtual bool DoDataAvailable(quint16 error);
    virtual void DoSessionAvailable(quint16 error);
    virtual void DoSessionConnected(quint16 error);
    virtual void DoSessionClosed(quint16 error);
    virtual void DoDataSent(quint16 error);
    virtual void DoChangeState(TSocketState oldState, TSocketState newState);
    virtual void DoDnsLookupDone(quint16 error);
    virtual void DoError();
    virtual void Connect();
    virtual void Close();
    virtual void Abort();
    // Sends what is queued and waits until all of it is handed over, the socket has gone, or
    // FlushTimeout seconds have passed.
    virtual void Flush();
    // Delivers what still arrives until the peer closes.
    virtual void WaitForClose();
    // Listens on Addr and Port (a datagram socket is bound and ready at once): 0, or -1 on failure.
    virtual int Listen();
    // The descriptor of a waiting connection, for a new socket's Dup; -1 on failure.
    virtual int Accept();
    virtual int Receive(char *buffer, int size);
    // A datagram and the address it came from.
    virtual int ReceiveFrom(char *buffer, int size, sockaddr_in &from, int &fromLen);
    virtual int Send(const char *data, int len);
    virtual int SendStr(const QByteArray &s);
    virtual void DnsLookup(const QString &hostName);
    virtual void CancelDnsLookup();
    virtual QString GetPeerAddr();
    virtual int GetPeerName(sockaddr_in &addr, int &addrLen);
    virtual QString GetLocalPort();
    static bool TimevalIsSet(const timeval &tv) { return tv.tv_sec != 0 || tv.tv_usec != 0; }
    static void TimevalClear(timeval &tv) { tv.tv_sec = tv.tv_usec = 0; }
    static bool TimevalCompare(const timeval &a, const timeval &b, bool equal)
    {
        return (a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec) == equal;
    }
    // Waits up to timeout seconds for the state, with WaitCtrl, or with the event loop when
    // MultiThreaded; true when the socket is in that state.
    virtual bool Wait(int timeout, TSocketState state);
    // Reads one line (up to a line feed, carriage returns dropped, at most 254 characters), waiting
    // up to timeout seconds for it.
    virtual void ReadLine(int timeout, QString &line);
    virtual int GetSockName(sockaddr_in &addr, int &addrLen);
    // Takes over a connected descriptor (from Accept); the socket is then connected.
    virtual void Dup(int handle);
    virtual void Shutdown(int how);
    // Stops and restarts the socket's events.
    virtual void Pause();
    virtual void Resume();
    bool Paused() const { return m_paused; }
    bool LineMode() const { return m_lineMode; }
    // The handle of the socket; -1 without one.
    int Handle() const;

    TSessionEvent OnDataAvailable;
    TSessionEvent OnDataSent;
    TSessionEvent OnSessionClosed;
    TSessionEvent OnSessionAvailable;
    TSessionEvent OnSessionConnected;
    TChangeStateEvent OnChangeState;
    TNotifyEvent OnLineTooLong;
    TSessionEvent OnDnsLookupDone;
    TNotifyEvent OnError;

protected:
    void SocketError(const QString &name);
    void ChangeState(TSocketState newState);

private:
    void AssignDefaults();
    void WMAsyncSelect(int eventBits, int error);
    void LookupDone();
    void ProcessData();
    void TryToSend();
    void InternalClose(bool shutdown);
    void ReadLineChars();
    void EndLineMode();
    // Runs the event loop once, waiting at most ms for something to happen.
    static void PumpOnce(int ms);

    TStarSocket *m_sock = nullptr; // the connection
    TStarSocket *m_dns = nullptr;  // the pending host look-up
    bool m_portAssigned = false, m_addrAssigned = false, m_protoAssigned = false;
    quint16 m_port = 0;
    quint32 m_addr = 0; // network order
    int m_proto = 6;
    bool m_datagram = false;
    QString m_addrText, m_portText, m_protoText;
    QString m_dnsResult;
    QStringList m_dnsResultList;
    TSocketState m_state = wsClosed;
    std::deque<std::unique_ptr<TBuffer>> m_queue;
    bool m_allSent = true;
    bool m_closeReported = false;
    bool m_destroying = false;
    bool m_multiThreaded = false;
    bool m_paused = false;
    bool m_lineMode = false;
    QByteArray m_line; // the line being read, at most 255 characters
    int m_readCount = 0;
    int m_lastError = 0;
    int m_flushTimeout = 60;
    int m_sendFlags = 0;
    TSocketState m_awaited = wsInvalidState;
    TWaitControlRef m_waitCtrl; // forgotten when the control is destroyed
};

class TWSocket : public TCustomWSocket {
    Q_OBJECT
public:
    using TCustomWSocket::TCustomWSocket;
};
