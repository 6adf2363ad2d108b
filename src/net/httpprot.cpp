/*
 * Runs one HTTP request at a time over an event-driven socket. A request passes through name
 * lookup, connecting, sending the header, reading the answer's header line by line and then its
 * body, each step started by a socket callback and tracked in m_state. Redirections loop back to
 * the lookup, while every normal end, failure or abort goes through SocketSessionClosed to
 * SetReady, which posts a message that makes the object ready again. Get and Head wrap this in a
 * nested event loop and turn a status of 400 or more into an exception. Status and reason must be
 * set before the session is closed.
 */
#include "net/httpprot.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIODevice>
#include <QTimer>
#include <QUrl>

#include <cstring>

namespace {

// Both messages are posted to the object itself: SET_READY ends the request, and the change to
// hsReady then posts REQUEST_DONE.
constexpr unsigned WM_HTTP_REQUEST_DONE = WM_USER + 1;
constexpr unsigned WM_HTTP_SET_READY = WM_USER + 2;
constexpr int MaxReadPerNotification = THttpCli::ReceiveBufferSize - 2; // 2,047 bytes

// Digits at the start of a text (after blanks); 0 when there are none. Never throws.
int LenientInt(const QString &text)
{
    const QString t = text.trimmed();
    qint64 v = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            break;
        // Checked after each digit, so the 64-bit value can not overflow itself: "12abc" gives 12
        // and "99999999999" gives INT_MAX.
        v = v * 10 + (c.unicode() - u'0');
        if (v > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(v);
}

} // namespace

TParsedURL ParseURL(const QString &text)
{
    TParsedURL u;
    QString rest;
    const qsizetype sep = text.indexOf(QStringLiteral("://"));
    if (sep >= 0) {
        u.Proto = text.left(sep);
        rest = text.mid(sep + 3);
    } else if (text.left(7).compare(QStringLiteral("mailto:"), Qt::CaseInsensitive) == 0) {
        u.Proto = QStringLiteral("mailto");
        rest = text.mid(text.indexOf(u':') + 1);
    } else {
        rest = text;
    }
    const qsizetype slash = rest.indexOf(u'/');
    const QString authority = slash >= 0 ? rest.left(slash) : rest;
    if (slash >= 0)
        u.Path = rest.mid(slash);
    // The last colon is a port separator only when it comes after the "@". In "joe:pw@host" the
    // colon is at 3 and the "@" at 6, so it belongs to the password and the port stays empty.
    const qsizetype colon = authority.lastIndexOf(u':');
    const qsizetype at = authority.lastIndexOf(u'@');
    if (colon < 0 && at < 0) {
        u.Host = authority;
        return u;
    }
    if (colon >= 0 && at < colon) {
        u.Port = authority.mid(colon + 1);
        u.Host = authority.mid(at + 1, colon - at - 1);
    } else {
        u.Host = authority.mid(at + 1);
    }
    if (at >= 0) {
        const QString info = authority.left(at);
        const qsizetype c = info.indexOf(u':');
        if (c >= 0) {
            u.User = info.left(c);
            u.Pass = info.mid(c + 1);
        } else {
            u.User = info;
        }
    }
    return u;
}

// Needs a valid date: dayOfWeek() and month() count from 1 and index the tables after subtracting
// 1. The English names are fixed here so that the system's language can not change them. The time
// is formatted as given; SendRequest converts to UTC first and adds "GMT".
QString FormatHttpDate(const QDateTime &when)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = when.date();
    const QTime t = when.time();
    return QStringLiteral("%1, %2 %3 %4 %5")
        .arg(QLatin1String(days[d.dayOfWeek() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.toString(QStringLiteral("HH:mm:ss")));
}

// The last path segment without its query: "/files/x.zip?v=1" gives "x.zip", and "/files/" gives
// "files" because one trailing slash is dropped first.
QString DocNameFromPath(const QString &path)
{
    if (path.isEmpty() || path == QStringLiteral("/"))
        return QStringLiteral("document.htm");
    QString p = path;
    if (p.endsWith(u'/'))
        p.chop(1);
    QString name = p.mid(p.lastIndexOf(u'/') + 1).left(255);
    const qsizetype q = name.indexOf(u'?');
    if (q >= 0)
        name.truncate(q);
    return name;
}

THttpCli::THttpCli(QObject *parent) : QObject(parent), m_socket(new TWSocket(this))
{
    // Must match the state every request starts from; only following a redirection swaps this
    // handler.
    HookSessionClosed(false);
    m_socket->OnDataAvailable = [this](TCustomWSocket *, quint16 e) { SocketDataAvailable(e); };
    m_socket->OnSessionConnected = [this](TCustomWSocket *, quint16 e) { SocketSessionConnected(e); };
    m_socket->OnDataSent = [this](TCustomWSocket *, quint16 e) { SocketDataSent(e); };
    m_socket->OnDnsLookupDone = [this](TCustomWSocket *, quint16 e) { SocketDnsLookupDone(e); };
    m_rcvBuf[0] = 0;
}

THttpCli::~THttpCli()
{
    // A DoRequestSync may still be waiting further up the stack; once its loop ends it sees that
    // the object is gone and throws without touching members.
    if (m_syncLoop)
        m_syncLoop->quit();
    // The socket closes as it is destroyed; nothing of this object may run from there.
    m_socket->OnSessionClosed = nullptr;
    // The socket is a child object, so QObject's destructor deletes it after the members of this
    // class are already gone.
    m_socket->OnDataAvailable = nullptr;
    m_socket->OnSessionConnected = nullptr;
    m_socket->OnDataSent = nullptr;
    m_socket->OnDnsLookupDone = nullptr;
    m_socket->OnChangeState = nullptr;
}

// The same socket event means two things: the end of the request, or, with location set, that the
// old connection is out of the way and the redirected request can start.
void THttpCli::HookSessionClosed(bool location)
{
    if (location)
        m_socket->OnSessionClosed = [this](TCustomWSocket *, quint16 e) { LocationSessionClosed(e); };
    else
        m_socket->OnSessionClosed = [this](TCustomWSocket *, quint16 e) { SocketSessionClosed(e); };
}

void THttpCli::SetMultiThreaded(bool value)
{
    m_multiThreaded = value;
    m_socket->SetMultiThreaded(value);
}

// Entering hsReady is what completes a request: it announces the end through a posted message and
// releases a waiting DoRequestSync. Setting the current state again does nothing, so neither
// happens twice. As m_state is already hsReady when OnRequestDone runs, that handler may start the
// next request.
void THttpCli::SetState(THttpState s)
{
    if (s == m_state)
        return;
    m_state = s;
    if (OnStateChange)
        OnStateChange(this);
    if (s == hsReady) {
        PostMessage(this, WM_HTTP_REQUEST_DONE);
        if (m_syncLoop)
            m_syncLoop->quit();
    }
}

void THttpCli::SetReady()
{
    // One end per request, however many roads lead here.
    if (m_ended)
        return;
    // From here on late socket events are ignored, but m_state changes only when the posted
    // message arrives. Until then a new request is still refused as busy, and the socket callback
    // that led here can return first.
    m_ended = true;
    PostMessage(this, WM_HTTP_SET_READY);
}

bool THttpCli::event(QEvent *e)
{
    // Message events are consumed here whatever their number; other events go on to QObject.
    MessageEvent *m = MessageEvent::From(e);
    if (!m)
        return QObject::event(e);
    m->Handled = true;
    try {
        if (m->Msg == WM_HTTP_REQUEST_DONE) {
            if (OnRequestDone)
                OnRequestDone(this, m_requestType, m_requestDoneError);
        } else if (m->Msg == WM_HTTP_SET_READY) {
            SetState(hsReady);
        }
    } catch (...) {
        // A handler's error never crosses the event loop.
    }
    return true;
}

void THttpCli::Get() { DoRequestSync(rqGet); }

void THttpCli::Head() { DoRequestSync(rqHead); }

// Blocks the caller but keeps events running, so handlers, timers and even the deletion of this
// object can happen during the wait.
void THttpCli::DoRequestSync(THttpRequest rq)
{
    DoRequestAsync(rq);
    QPointer<THttpCli> self(this);
    // Without this test a request that is already over would wait in a loop that nobody quits.
    if (m_state != hsReady) {
        QEventLoop loop;
        m_syncLoop = &loop;
        loop.exec();
    }
    // Must come before any member is touched, since the object may have been deleted inside the
    // loop.
    if (!self)
        throw EHttpException(QStringLiteral("Connection aborted on request"), 404);
    m_syncLoop = nullptr;
    if (m_statusCode >= 400)
        throw EHttpException(m_reasonPhrase, static_cast<quint16>(m_statusCode));
}

void THttpCli::DoRequestAsync(THttpRequest rq)
{
    // Both checks come before any change, so a refused call leaves a running request and its
    // results untouched.
    if (m_state != hsReady)
        throw EHttpException(QStringLiteral("HTTP component is busy"), 1);
    if (rq == rqPost && !SendStream)
        throw EHttpException(QStringLiteral("HTTP component has nothing to post"), 2);
    m_requestType = rq;
    m_requestDoneError = 0;
    // Allows SetReady to end this request; it has to be cleared before anything below can fail.
    m_ended = false;
    HookSessionClosed(false);
    // Headers of earlier requests are of no use to anyone and would grow without end.
    RcvdHeader.clear();
    AuthenticateList.clear();
    SetState(hsNotConnected);
    m_docName.clear();
    m_statusCode = 0;
    m_rcvdCount = m_sentCount = 0;
    m_headerLineCount = m_bodyBlockCount = 0;
    m_redirections = 0;
    m_redirectFailure.clear();
    m_posting = false;
    m_sendAuth = true;
    m_locationChanged = false;
    m_inBody = false;
    m_rcvFill = 0;
    ResetResponse();

    const TParsedURL u = ParseURL(URL);
    m_hostHeader = u.Host;
    if (!u.User.isEmpty())
        Username = u.User;
    if (!u.Pass.isEmpty())
        Password = u.Pass;
    // Directly, the request names only the path and the connection goes to the URL's host. Through
    // a proxy, the request names the whole URL and the connection goes to the proxy, while the
    // Host header still names the target. A port inside Proxy wins over ProxyPort.
    if (Proxy.isEmpty()) {
        m_path = u.Path;
        m_hostname = u.Host;
        m_port = u.Port.isEmpty() ? QStringLiteral("80") : u.Port;
    } else {
        m_path = URL;
        if (u.Proto.isEmpty())
            m_path = QStringLiteral("http://") + m_path;
        const TParsedURL p = ParseURL(Proxy);
        m_hostname = p.Host;
        m_port = p.Port.isEmpty() ? ProxyPort : p.Port;
    }
    m_targetBase = QStringLiteral("http://") + u.Host + (u.Port.isEmpty() ? QString() : u':' + u.Port);
    if (m_path.isEmpty())
        m_path = QStringLiteral("/");
    m_docName = DocNameFromPath(u.Path);
    // An address without a scheme counts as HTTP. The failure is reported through the posted
    // message like any other, so an asynchronous caller gets it after this call, not as an
    // exception.
    if (!u.Proto.isEmpty() && u.Proto.compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0) {
        // Only plain HTTP is spoken: an https address is never fetched as http.
        Fail(QStringLiteral("Unsupported protocol: ") + u.Proto);
        return;
    }
    StartDnsLookup();
}

namespace {

// A response header larger than this is refused: nothing sane needs more, and it is all kept.
constexpr qint64 kMaxHeaderBytes = 256 * 1024;
// Limits what m_chunkLine may collect while waiting for a line end; chunk data itself is not
// counted.
constexpr qsizetype kMaxChunkLine = 4096;

// The request target as it goes on the wire: UTF-8, with blanks, controls, non-ASCII bytes and the
// characters no URL may hold as they are percent-encoded; escapes already there stay.
QByteArray EncodeTarget(const QString &target)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : target.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        // The zero byte is caught by the first test, which matters because strchr would find it as
        // the end of its list. "/a b%20ü" becomes "/a%20b%20%C3%BC": "%" is left alone, so
        // existing escapes are not encoded twice.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

// Clears what belongs to a single answer. It runs for a new request, after an interim answer and
// before following a redirection, so the counters that span the whole request are not touched
// here. A body length of -1 means that none was stated.
void THttpCli::ResetResponse()
{
    m_statusCode = 0;
    m_bodyLength = -1;
    m_chunked = false;
    m_bodyComplete = false;
    m_headerBytes = 0;
    m_chunkPhase = ChunkPhase::Size;
    m_chunkLeft = 0;
    m_chunkLine.clear();
    m_locationChanged = false;
}

// Ends the request with a local error, using 404 as the status for all of them. The ordinary close
// handler is restored first, since the redirection handler would start another request. The direct
// call at the end covers a close that reports nothing; if the close did report, m_ended makes the
// second call harmless.
void THttpCli::Fail(const QString &reason)
{
    m_statusCode = 404;
    m_reasonPhrase = reason;
    HookSessionClosed(false);
    CloseConnection();
    SocketSessionClosed(0);
}

// Only collects the line; SendRequest sends the whole header at once. An empty line adds just the
// CR LF that ends the header.
void THttpCli::SendCommand(const QString &line)
{
    if (OnCommand)
        OnCommand(this, line);
    m_requestBuffer += line.toLatin1();
    m_requestBuffer += "\r\n";
}

void THttpCli::StartDnsLookup()
{
    // Abort depends on this state to know that a lookup has to be cancelled rather than a
    // connection closed.
    SetState(hsDnsLookup);
    m_socket->DnsLookup(m_hostname);
}

void THttpCli::CloseConnection()
{
    // Socket errors are swallowed because callers are already ending the request and must reach
    // their next step.
    try {
        m_socket->Close();
    } catch (const ESocketException &) {
    }
    m_connected = false;
}

// The header begin and end events fire for the request being sent as well as for the answer being
// received.
void THttpCli::DoHeaderBegin() { if (OnHeaderBegin) OnHeaderBegin(this); }
void THttpCli::DoHeaderEnd() { if (OnHeaderEnd) OnHeaderEnd(this); }
void THttpCli::DoDocBegin() { if (OnDocBegin) OnDocBegin(this); }
void THttpCli::DoDocData(const char *buffer, int len) { if (OnDocData) OnDocData(this, buffer, len); }
void THttpCli::DoDocEnd() { if (OnDocEnd) OnDocEnd(this); }
void THttpCli::DoSendBegin() { if (OnSendBegin) OnSendBegin(this); }
void THttpCli::DoSendData(const char *buffer, int len) { if (OnSendData) OnSendData(this, buffer, len); }
void THttpCli::DoSendEnd() { if (OnSendEnd) OnSendEnd(this); }

void THttpCli::SocketDnsLookupDone(quint16 error)
{
    // An answer that arrives after an abort must not open a connection.
    if (m_state == hsAborting || m_ended)
        return;
    if (error != 0) {
        m_statusCode = 404;
        m_reasonPhrase = QStringLiteral("can't resolve hostname to IP address");
        SocketSessionClosed(0);
        return;
    }
    // The lookup is over, so an abort from here on closes the socket instead of cancelling the
    // lookup.
    SetState(hsNotConnected);
    try {
        m_socket->SetAddr(m_socket->DnsResult());
        m_socket->SetPort(m_port);
        m_socket->SetProto(QStringLiteral("tcp"));
        m_socket->Connect();
    } catch (const ESocketException &) {
        // Only errors raised at once by Connect or the setters arrive here; later ones come as the
        // error argument of SocketSessionConnected. The code is fetched before the close so that
        // the text describes this failure.
        const int code = m_socket->LastError();
        m_requestDoneError = static_cast<quint16>(code);
        m_statusCode = 404;
        m_reasonPhrase = QStringLiteral("can't connect: ") + WSocketErrorDesc(code) + QStringLiteral(" (Error #") +
                         QString::number(code) + u')';
        CloseConnection();
        SocketSessionClosed(0);
    }
}

void THttpCli::SocketSessionConnected(quint16 error)
{
    if (m_ended || m_state == hsAborting)
        return;
    if (error != 0) {
        m_statusCode = 404;
        m_reasonPhrase = WSocketErrorDesc(error) + QStringLiteral(" (Error #") + QString::number(error) + u')';
        SocketSessionClosed(0);
        return;
    }
    m_connected = true;
    m_inBody = false;
    SetState(hsWaitingHeader);
    try {
        // Indexed by the value of m_requestType, so the order must stay in step with THttpRequest.
        static const char *const methods[] = {"GET", "GET", "POST", "HEAD"};
        SendRequest(QString::fromLatin1(methods[m_requestType]), QStringLiteral("1.0"));
        if (m_requestType == rqPost) {
            DoSendBegin();
            // Set only after the header was handed to the socket, so a data-sent event during
            // SendRequest can not push body bytes ahead of it. The call below sends the first
            // block, and later events send the rest.
            m_posting = true;
            SocketDataSent(0);
        }
    } catch (...) {
        CloseConnection();
    }
}

void THttpCli::SendRequest(const QString &method, const QString &version)
{
    m_requestBuffer.clear();
    DoHeaderBegin();
    SendCommand(method + u' ' + QString::fromLatin1(EncodeTarget(m_path)) + QStringLiteral(" HTTP/") + version);
    if (!Sender.isEmpty())
        SendCommand(QStringLiteral("From: ") + Sender);
    if (!Reference.isEmpty())
        SendCommand(QStringLiteral("Referer: ") + Reference);
    if (m_requestType == rqPost && !ContentTypePost.isEmpty())
        SendCommand(QStringLiteral("Content-Type: ") + ContentTypePost);
    if (!Agent.isEmpty())
        SendCommand(QStringLiteral("User-Agent: ") + Agent);
    SendCommand(QStringLiteral("Host: ") + m_hostHeader);
    if (NoCache)
        SendCommand(QStringLiteral("Pragma: no-cache"));
    // With a stream of 100 bytes standing at position 40, the stated length is 60.
    if (m_requestType == rqPost)
        // What will be sent: the body is read from the stream's current position on.
        SendCommand(QStringLiteral("Content-Length: ") + QString::number(qMax<qint64>(0, SendStream->size() - SendStream->pos())));
    if (ModifiedSince.isValid())
        SendCommand(QStringLiteral("If-Modified-Since: ") + FormatHttpDate(ModifiedSince.toUTC()) + QStringLiteral(" GMT"));
    // m_sendAuth turns false when a redirection leads to another host, and stays so until the next
    // request.
    if (!Username.isEmpty() && m_sendAuth)
        SendCommand(QStringLiteral("Authorization: Basic ") +
                    QString::fromLatin1((Username + u':' + Password).toUtf8().toBase64()));
    if (!Cookie.isEmpty())
        SendCommand(QStringLiteral("Cookie: ") + Cookie);
    DoHeaderEnd();
    SendCommand(QString());
    // The buffer is emptied before the socket is called, so nothing that runs during the send
    // finds the old request in it.
    const QByteArray request = m_requestBuffer;
    m_requestBuffer.clear();
    m_socket->SendStr(request);
}

// Sends one block per event, so the body is never held in memory whole: 5,000 bytes go out as
// 2,048, 2,048 and 904, and the next read finds nothing and ends the sending.
void THttpCli::SocketDataSent(quint16)
{
    if (!m_posting || !SendStream)
        return;
    char buf[2048];
    const qint64 n = SendStream->read(buf, sizeof buf);
    if (n > 0) {
        m_sentCount += n;
        DoSendData(buf, static_cast<int>(n));
        m_socket->Send(buf, static_cast<int>(n));
    } else {
        m_posting = false;
        DoSendEnd();
    }
}

void THttpCli::SocketDataAvailable(quint16)
{
    if (m_requestType == rqNone)
        return;
    // Taken only when the line buffer is empty, because bytes waiting there come earlier in the
    // body.
    if (m_state == hsWaitingBody && m_rcvFill == 0 && !m_ended) {
        // The body goes on from a large block of its own, read in one call and handed on as it is.
        if (!m_bodyBuf)
            m_bodyBuf = std::make_unique<char[]>(BodyBlockSize);
        const int n = m_socket->Receive(m_bodyBuf.get(), BodyBlockSize);
        if (n <= 0)
            return;
        if (m_inBody)
            GetBodyLineNext(m_bodyBuf.get(), n);
        else
            SetReady();
        return;
    }
    // Leaves room in m_rcvBuf for the zero written behind the data.
    const int room = MaxReadPerNotification - m_rcvFill;
    if (room <= 0)
        return;
    const int n = m_socket->Receive(m_rcvBuf + m_rcvFill, room);
    if (n <= 0)
        return;
    m_rcvFill += n;
    m_rcvBuf[m_rcvFill] = 0;
    if (m_ended)
        return; // the request is over; what still arrives is dropped
    if (m_state == hsWaitingBody) {
        // A body block is handed on from the receive buffer as it is, without a copy.
        const int len = m_rcvFill;
        m_rcvFill = 0;
        if (m_inBody)
            GetBodyLineNext(m_rcvBuf, len);
        else
            SetReady();
        return;
    }
    QPointer<THttpCli> self(this);
    // Handlers called for a line may end the request or delete the object, so both are checked
    // before the next line.
    while (self && m_rcvFill > 0 && !m_ended) {
        const int textLen = static_cast<int>(::strnlen(m_rcvBuf, static_cast<size_t>(m_rcvFill)));
        const char *lf = static_cast<const char *>(std::memchr(m_rcvBuf, '\n', static_cast<size_t>(textLen)));
        if (!lf) {
            // A line that can never end (a full buffer, or a zero byte before its end) fails the request
            // instead of leaving the socket signalling data nobody takes.
            if (m_state == hsWaitingHeader && (textLen < m_rcvFill || m_rcvFill >= MaxReadPerNotification))
                Fail(QStringLiteral("Header too long"));
            return;
        }
        // For "Server: x\r\n" the line feed is at 10, so 11 bytes are consumed and the line kept
        // is 9 long. A line ending in a bare line feed is accepted too.
        int len = static_cast<int>(lf - m_rcvBuf);
        const int consumed = len + 1;
        if (len > 0 && m_rcvBuf[len - 1] == '\r')
            --len;
        if (m_state == hsWaitingHeader && (m_headerBytes += consumed) > kMaxHeaderBytes) {
            Fail(QStringLiteral("Header too long"));
            return;
        }
        // The line leaves the buffer before it is handled, because at the end of the header
        // GetHeaderLineNext takes whatever is still in the buffer as the start of the body.
        m_lastLine = QByteArray(m_rcvBuf, len);
        std::memmove(m_rcvBuf, m_rcvBuf + consumed, static_cast<size_t>(m_rcvFill - consumed));
        m_rcvFill -= consumed;
        m_rcvBuf[m_rcvFill] = 0;
        if (m_state == hsWaitingHeader) {
            if (!m_inBody)
                GetHeaderLineNext();
            else
                SetReady();
        }
    }
}

// Takes one line from m_lastLine. Fields are only recorded as they come; decisions about
// redirection and body wait for the empty line, when all of them are known.
void THttpCli::GetHeaderLineNext()
{
    if (m_headerLineCount == 0)
        DoHeaderBegin();
    ++m_headerLineCount;
    const QString line = QString::fromLatin1(m_lastLine);
    if (!line.isEmpty()) {
        RcvdHeader.append(line);
        if (line.startsWith(QStringLiteral("HTTP/1.0")) || line.startsWith(QStringLiteral("HTTP/1.1"))) {
            // Fixed positions: in "HTTP/1.1 200 OK" the code is at 9 to 11 and the reason starts
            // at 13.
            m_statusCode = LenientInt(line.mid(9, 3));
            m_reasonPhrase = line.mid(13);
        } else if (const qsizetype colon = line.indexOf(u':'); colon >= 0) {
            const QString name = line.left(colon).toLower();
            const QString value = line.mid(colon + 1).trimmed();
            if (name == QStringLiteral("location")) {
                m_locationChanged = true;
                SetLocation(value);
            } else if (name == QStringLiteral("content-length")) {
                // Two readings of one value: m_contentLength stops at INT_MAX, while m_bodyLength,
                // which decides where the body ends, is 64 bits wide and refuses malformed text.
                // "3000000000" gives 2147483647 and 3000000000; "12abc" gives 12 and -1.
                m_contentLength = LenientInt(value);
                bool ok = false;
                const qint64 length = value.toLongLong(&ok);
                m_bodyLength = ok && length >= 0 ? length : -1;
            } else if (name == QStringLiteral("transfer-encoding")) {
                m_chunked = value.contains(QStringLiteral("chunked"), Qt::CaseInsensitive);
            } else if (name == QStringLiteral("content-type")) {
                m_contentType = value;
            } else if (name == QStringLiteral("www-authenticate")) {
                AuthenticateList.append(value);
            }
        }
        if (OnHeaderData)
            OnHeaderData(this);
        if (m_statusCode >= 400)
            CloseConnection();
        return;
    }
    // The empty line: the header is complete.
    if (m_statusCode >= 100 && m_statusCode < 200) {
        // An interim answer ("100 Continue"): the real one follows.
        ResetResponse();
        return;
    }
    if (m_locationChanged) {
        if (!m_redirectFailure.isEmpty()) {
            Fail(m_redirectFailure);
            return;
        }
        // Counted before the comparison, so exactly MaxRedirections are followed and the next one
        // fails.
        if (++m_redirections > MaxRedirections) {
            Fail(QStringLiteral("Too many redirections"));
            return;
        }
        // The handler must be swapped before the close, or the close would end the request instead
        // of starting the next one.
        HookSessionClosed(true);
        m_socket->Close();
        return;
    }
    // A web page sent in place of a program is not named as one: "setup.exe" becomes "setup.htm".
    if (m_docName.section(u'.', -1).toLower() == QStringLiteral("exe") && m_docName.contains(u'.') &&
        m_contentType == QStringLiteral("text/html"))
        m_docName = m_docName.left(m_docName.lastIndexOf(u'.') + 1) + QStringLiteral("htm");
    SetState(hsWaitingBody);
    m_inBody = true;
    DoHeaderEnd();
    // Without this the request would wait for bytes that never come. A stated length of 0 does not
    // count when the body is chunked, as the chunks then mark its end.
    if (m_requestType == rqHead || m_statusCode == 204 || m_statusCode == 304 || (!m_chunked && m_bodyLength == 0)) {
        FinishBody(); // no body follows
        return;
    }
    if (m_rcvFill > 0 && !m_ended) {
        // The first body bytes often arrive together with the header. They are moved out so that
        // the receive buffer is empty and later reads can use the large block.
        m_lastLine = QByteArray(m_rcvBuf, m_rcvFill);
        m_rcvFill = 0;
        m_rcvBuf[0] = 0;
        GetBodyLineNext(m_lastLine.constData(), static_cast<int>(m_lastLine.size()));
    }
}

void THttpCli::SetLocation(const QString &location)
{
    // A relative or scheme-relative location is resolved against the address that was asked for.
    const QString current = Proxy.isEmpty() ? m_targetBase + m_path : m_path;
    const QUrl target = QUrl(current).resolved(QUrl(location));
    if (!target.isValid() || target.host().isEmpty()) {
        m_redirectFailure = QStringLiteral("Bad redirection: ") + location;
        return;
    }
    const QString value = target.toString(QUrl::FullyEncoded | QUrl::RemoveFragment);
    const TParsedURL u = ParseURL(value);
    if (!u.Proto.isEmpty() && u.Proto.compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0) {
        m_redirectFailure = QStringLiteral("Unsupported protocol: ") + u.Proto;
        return;
    }
    m_targetBase = QStringLiteral("http://") + u.Host + (u.Port.isEmpty() ? QString() : u':' + u.Port);
    if (!Proxy.isEmpty()) {
        // The connection still goes to the proxy, so only the URL in the request line changes.
        m_path = value;
        return;
    }
    m_path = u.Path.isEmpty() ? QStringLiteral("/") : u.Path;
    if (!u.Host.isEmpty() && u.Host.compare(m_hostname, Qt::CaseInsensitive) != 0) {
        // Credentials given for one host are not handed to another.
        m_sendAuth = false;
        m_hostname = u.Host;
        m_hostHeader = u.Host;
        // The port of the previous host means nothing on the new one.
        if (u.Port.isEmpty())
            m_port = QStringLiteral("80");
    }
    if (!u.Port.isEmpty())
        m_port = u.Port;
}

void THttpCli::LocationSessionClosed(quint16)
{
    m_connected = false;
    m_locationChanged = false;
    HookSessionClosed(false);
    // The next request starts once the closing socket has finished with itself.
    QTimer::singleShot(0, this, [this] {
        // An abort may have come between the close and this call. The timer is bound to this
        // object, so it does not fire once the object is deleted.
        if (m_ended || m_state == hsAborting || m_state == hsReady)
            return;
        // Drops what was left of the redirecting answer, so that it is not read as the start of
        // the next header.
        m_rcvFill = 0;
        m_inBody = false;
        ResetResponse();
        StartDnsLookup();
    });
}

// Finds the end of the body in one of three ways: by its chunks, by the stated length or, with
// neither, by the server closing the connection.
void THttpCli::GetBodyLineNext(const char *data, int len)
{
    if (m_bodyComplete || m_ended)
        return;
    if (m_chunked) {
        DecodeChunked(data, len);
        return;
    }
    if (m_bodyLength >= 0) {
        // The body ends at its stated length, whether or not the server keeps the connection.
        const qint64 left = m_bodyLength - m_rcvdCount;
        // Bytes beyond the stated length are dropped: with 900 of 1,000 received and 200 arriving,
        // 100 are delivered and the body is finished.
        const int n = static_cast<int>(qMin<qint64>(len, left));
        if (n > 0)
            DeliverBody(data, n);
        if (!m_ended && m_rcvdCount >= m_bodyLength)
            FinishBody();
        return;
    }
    DeliverBody(data, len);
}

// Phase, remaining count and partial line are members because a read can end anywhere, even inside
// a size. "5\r\nhello\r\n0\r\n\r\n" goes through Size, Data, DataEnd and Size to Trailer, where
// the empty line finishes the body.
void THttpCli::DecodeChunked(const char *data, int len)
{
    QPointer<THttpCli> self(this);
    while (self && len > 0 && !m_ended && !m_bodyComplete) {
        if (m_chunkPhase == ChunkPhase::Data) {
            // Chunk data is passed on in blocks, never beyond the current chunk, so the framing
            // lines do not reach the document.
            const int n = static_cast<int>(qMin<qint64>(len, m_chunkLeft));
            DeliverBody(data, n);
            data += n;
            len -= n;
            if ((m_chunkLeft -= n) == 0)
                m_chunkPhase = ChunkPhase::DataEnd;
            continue;
        }
        // The other phases read lines: a chunk size, the line end after a chunk, trailer lines.
        const char c = *data++;
        --len;
        if (c != '\n') {
            if (c != '\r')
                m_chunkLine += c;
            if (m_chunkLine.size() > kMaxChunkLine) {
                Fail(QStringLiteral("Bad chunked body"));
                return;
            }
            continue;
        }
        const QByteArray line = m_chunkLine.trimmed();
        m_chunkLine.clear();
        if (m_chunkPhase == ChunkPhase::DataEnd) {
            m_chunkPhase = ChunkPhase::Size;
        } else if (m_chunkPhase == ChunkPhase::Size) {
            bool ok = false;
            const qsizetype semi = line.indexOf(';');
            // Sizes are hexadecimal and anything after ";" is ignored: "1A;x=y" gives 26. An empty
            // or too large number clears ok and fails the request.
            const qint64 size = (semi < 0 ? line : line.left(semi)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                Fail(QStringLiteral("Bad chunked body"));
                return;
            }
            m_chunkLeft = size;
            m_chunkPhase = size == 0 ? ChunkPhase::Trailer : ChunkPhase::Data;
        } else if (line.isEmpty()) {
            FinishBody();
            return;
        }
    }
}

void THttpCli::FinishBody()
{
    // Set before closing, so that SocketSessionClosed does not take the close for a cut-off body.
    m_bodyComplete = true;
    HookSessionClosed(false);
    CloseConnection();
    SocketSessionClosed(0);
}

void THttpCli::DeliverBody(const char *data, int len)
{
    // The document begins with its first block, so an empty body raises neither the begin nor the
    // end event.
    if (m_bodyBlockCount == 0)
        DoDocBegin();
    ++m_bodyBlockCount;
    m_rcvdCount += len;
    // Latin-1 maps each byte to one character, so no byte is lost, but text in another encoding
    // still has to be decoded.
    if (RcvdBody)
        RcvdBody->append(QString::fromLatin1(data, len));
    DoDocData(data, len);
    if (RcvdStream && RcvdStream->write(data, len) != len) {
        // A document that could not be stored whole is not reported as fetched.
        Fail(QStringLiteral("Can't write the document"));
    }
}

// The common end of a request, reached by the socket's own event and by direct calls. A status of
// 400 or more set earlier is kept with its reason; otherwise the state shows whether the answer
// was cut off. With neither chunks nor a stated length, the close is the normal end of the body.
void THttpCli::SocketSessionClosed(quint16)
{
    if (m_ended)
        return;
    m_connected = false;
    if (m_state == hsWaitingHeader && m_statusCode < 400) {
        // The server closed before the header was complete: nothing valid was received.
        m_statusCode = 404;
        m_reasonPhrase = QStringLiteral("Connection closed before the header was complete");
    } else if (m_state == hsWaitingBody && m_inBody && !m_bodyComplete && m_statusCode < 400 &&
               (m_chunked || (m_bodyLength >= 0 && m_rcvdCount < m_bodyLength))) {
        // The server closed before the whole body came: the document is not complete.
        m_statusCode = 404;
        m_reasonPhrase = QStringLiteral("Connection closed before the whole document was received");
    }
    // Comes before SetReady, so the end of the document is reported before the end of the request.
    if (m_bodyBlockCount > 0)
        DoDocEnd();
    SetReady();
}

void THttpCli::Abort()
{
    if (m_state == hsReady || m_state == hsAborting || m_ended)
        return;
    const THttpState old = m_state;
    // Set before cancelling or closing, so that lookup and connect callbacks raised by those calls
    // return at once. The old state is kept to choose between the two.
    SetState(hsAborting);
    if (old == hsDnsLookup)
        m_socket->CancelDnsLookup();
    m_statusCode = 404;
    m_reasonPhrase = QStringLiteral("Connection aborted on request");
    // Handed to OnRequestDone, so that its handler can tell an abort from a request that ended
    // with 0.
    m_requestDoneError = 3;
    HookSessionClosed(false);
    if (old != hsDnsLookup)
        CloseConnection();
    SocketSessionClosed(0);
}
