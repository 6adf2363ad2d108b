#pragma once
// THttpCli: fetches one document at a time over HTTP/1.0 (GET and HEAD, and POST from a stream),
// directly or through a proxy, following redirections, over one TWSocket. Progress is reported
// through events; the end of every request is reported from the event queue, once, after the state
// has returned to hsReady. Only plain http addresses are fetched: any other scheme ends the request
// as a failure.

#include "net/wsocket.h"
#include "platform/exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QEventLoop;
class QIODevice;

enum THttpState { hsReady, hsNotConnected, hsDnsLookup, hsWaitingHeader, hsWaitingBody, hsAborting };
enum THttpRequest { rqNone = 0, rqGet = 1, rqPost = 2, rqHead = 3 };

class EHttpException : public Exception {
public:
    EHttpException(const QString &msg, quint16 code) : Exception(msg), ErrorCode(code) {}
    quint16 ErrorCode;
};

struct TParsedURL {
    QString Proto, User, Pass, Host, Port, Path;
};
TParsedURL ParseURL(const QString &text);

// "Mon, 02 Jan 2006 15:04:05" for the given moment, in the time zone it carries.
QString FormatHttpDate(const QDateTime &when);

// The local file name a path stands for ("document.htm" for "/").
QString DocNameFromPath(const QString &path);

class THttpCli : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(THttpCli *sender)>;
    using TOnCommand = std::function<void(THttpCli *sender, const QString &s)>;
    using TDocDataEvent = std::function<void(THttpCli *sender, const char *buffer, int len)>;
    using THttpRequestDone = std::function<void(THttpCli *sender, THttpRequest rqType, quint16 error)>;

    // Redirections followed for one request before it ends as a failure.
    static constexpr int MaxRedirections = 10;
    // Header lines are cut out of a 2 KB area; once the header is over, the body is read in large
    // blocks, each handed on as one OnDocData.
    static constexpr int ReceiveBufferSize = 2049;
    static constexpr int BodyBlockSize = 256 * 1024;

    explicit THttpCli(QObject *parent = nullptr);
    ~THttpCli() override;

    // Published properties.
    QString URL;
    QString Proxy;
    QString ProxyPort = QStringLiteral("80");
    QString Sender;
    QString Agent;
    QString Reference;
    QString Username;
    QString Password;
    bool NoCache = false;
    QDateTime ModifiedSince; // null for none
    QString Cookie;
    QString ContentTypePost = QStringLiteral("application/x-www-form-urlencoded");
    QStringList RcvdHeader;
    QStringList *RcvdBody = nullptr; // owned by the caller
    bool MultiThreaded() const { return m_multiThreaded; }
    void SetMultiThreaded(bool value);

    TNotifyEvent OnTrace;
    TNotifyEvent OnHeaderData;
    TOnCommand OnCommand;
    TNotifyEvent OnHeaderBegin;
    TNotifyEvent OnHeaderEnd;
    TNotifyEvent OnDocBegin;
    TDocDataEvent OnDocData;
    TNotifyEvent OnDocEnd;
    TNotifyEvent OnSendBegin;
    TDocDataEvent OnSendData;
    TNotifyEvent OnSendEnd;
    TNotifyEvent OnStateChange;
    THttpRequestDone OnRequestDone;

    // Public state.
    THttpState State() const { return m_state; }
    THttpRequest RequestType() const { return m_requestType; }
    int StatusCode() const { return m_statusCode; }
    QString ReasonPhrase() const { return m_reasonPhrase; }
    int ContentLength() const { return m_contentLength; }
    QString ContentType() const { return m_contentType; }
    QString DocName() const { return m_docName; }
    QIODevice *RcvdStream = nullptr; // owned by the caller
    QIODevice *SendStream = nullptr; // owned by the caller
    qint64 RcvdCount() const { return m_rcvdCount; }
    qint64 SentCount() const { return m_sentCount; }
    QStringList AuthenticateList;
    QString HostHeader() const { return m_hostHeader; }
    quint16 RequestDoneError() const { return m_requestDoneError; }
    TWSocket *Socket() const { return m_socket; }

    void Get();
    void Head();
    void Abort();
    void DoRequestSync(THttpRequest rq);
    void DoRequestAsync(THttpRequest rq);

    virtual void SendCommand(const QString &line);
    virtual void StartDnsLookup();
    virtual void CloseConnection();
    virtual void DoHeaderBegin();
    virtual void DoHeaderEnd();
    virtual void DoDocBegin();
    virtual void DoDocData(const char *buffer, int len);
    virtual void DoDocEnd();
    virtual void DoSendBegin();
    virtual void DoSendData(const char *buffer, int len);
    virtual void DoSendEnd();

protected:
    bool event(QEvent *e) override;

private:
    void SetState(THttpState s);
    void SetReady();
    void Fail(const QString &reason);
    void SocketDnsLookupDone(quint16 error);
    void SocketSessionConnected(quint16 error);
    void SocketDataAvailable(quint16 error);
    void SocketDataSent(quint16 error);
    void SocketSessionClosed(quint16 error);
    void LocationSessionClosed(quint16 error);
    void SendRequest(const QString &method, const QString &version);
    void GetHeaderLineNext();
    void GetBodyLineNext(const char *data, int len);
    void SetLocation(const QString &value);
    void HookSessionClosed(bool location);

    TWSocket *m_socket = nullptr;
    THttpState m_state = hsReady;
    THttpRequest m_requestType = rqNone;
    int m_statusCode = 0;
    QString m_reasonPhrase;
    int m_contentLength = 0;
    // What the current response says of its body: its length (-1: until the close), chunked framing.
    qint64 m_bodyLength = -1;
    bool m_chunked = false;
    bool m_bodyComplete = false;
    qint64 m_headerBytes = 0;
    enum class ChunkPhase { Size, Data, DataEnd, Trailer } m_chunkPhase = ChunkPhase::Size;
    qint64 m_chunkLeft = 0;
    QByteArray m_chunkLine;
    QString m_contentType;
    QString m_docName;
    qint64 m_rcvdCount = 0;
    qint64 m_sentCount = 0;
    QString m_hostHeader;
    QString m_hostname;
    QString m_port;
    QString m_path;
    QString m_targetBase; // "http://host[:port]" of the current target, for relative redirections through a proxy
    QByteArray m_lastLine;
    void ResetResponse();
    void DeliverBody(const char *data, int len);
    void DecodeChunked(const char *data, int len);
    void FinishBody();
    bool m_inBody = false; // which handler consumes m_lastLine
    bool m_connected = false;
    bool m_locationChanged = false;
    bool m_posting = false;
    bool m_sendAuth = true;
    bool m_ended = false; // the end of the current request has been queued
    bool m_multiThreaded = false;
    int m_headerLineCount = 0;
    int m_bodyBlockCount = 0;
    int m_redirections = 0;
    QString m_redirectFailure;
    quint16 m_requestDoneError = 0;
    char m_rcvBuf[ReceiveBufferSize];
    std::unique_ptr<char[]> m_bodyBuf; // BodyBlockSize bytes, made on the first body read
    int m_rcvFill = 0;
    QByteArray m_requestBuffer;
    QPointer<QEventLoop> m_syncLoop;
};
