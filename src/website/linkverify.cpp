/*
 * Checks links one at a time and writes a status and message into each entry: HTTP targets by a
 * HEAD request, FTP targets by connecting and looking for the file, local ones by a look at the
 * disk. VerifyLinks walks the list while sendAhead keeps later HTTP requests running, each stored
 * at its entry's place, where VerifyEntry picks it up. Waiting is done in a nested event loop that
 * m_wait points to, so done callbacks, time-outs and StopChecking all run during it. The
 * m_cancelled flag is shared by all these steps and turns an unfinished check back into an
 * unverified one.
 */
#include "website/linkverify.h"

#include "core/fileutils.h"
#include "net/httpprot.h"
#include "net/tolvftp.h"
#include "website/leftout.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <functional>

using namespace Qt::Literals::StringLiterals;

void ParseFtpURL(const QString &url, TFtpURLParts &parts)
{
    parts = {};
    QString rest = url.startsWith(u"ftp://"_s, Qt::CaseInsensitive) ? url.mid(6) : url;
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        parts.User = rest.left(at);
        rest = rest.mid(at + 1);
        const qsizetype colon = parts.User.indexOf(u':');
        if (colon >= 0) {
            parts.Password = parts.User.mid(colon + 1);
            parts.User = parts.User.left(colon);
        }
    }
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) {
        parts.Host = rest;
        return;
    }
    parts.Host = rest.left(slash);
    parts.Path = rest.mid(slash + 1);
    const qsizetype colon = parts.Host.indexOf(u':');
    if (colon >= 0) {
        parts.Port = parts.Host.mid(colon + 1);
        parts.Host = parts.Host.left(colon);
    }
}

// One HEAD request on a client of its own, timed out on its own.
class TLinkVerifier::HeadRequest {
public:
    HeadRequest(const QString &url, const TLinkVerifier &owner, std::function<void()> done)
        : m_url(url), m_done(std::move(done))
    {
        m_http.Agent = owner.UserAgent;
        m_http.Proxy = owner.m_proxy;
        m_http.ProxyPort = owner.m_proxyPort;
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(owner.TimeOut);
        // The time-out does not finish the request itself: m_finished is set when the client
        // reports the aborted request through OnRequestDone. Verified looks at m_timedOut first,
        // so the time-out message wins over whatever status the abort leaves.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_timedOut = true;
            m_http.Abort();
        });
        // The first answer decides: a moved page is not the page the link names.
        m_http.OnHeaderData = [this](THttpCli *sender) {
            if (m_firstStatus == 0 && sender->StatusCode() != 0) {
                m_firstStatus = sender->StatusCode();
                m_firstReason = sender->ReasonPhrase();
            }
        };
        // Reported from the event queue once the client is ready again.
        m_http.OnRequestDone = [this](THttpCli *sender, THttpRequest, quint16 error) {
            m_timer.stop();
            m_failed = error != 0 || sender->StatusCode() >= 400;
            m_finished = true;
            if (m_done)
                m_done();
        };
    }

    void Start()
    {
        m_started = true;
        m_http.URL = m_url;
        m_timer.start();
        try {
            m_http.DoRequestAsync(rqHead);
        } catch (const EHttpException &error) {
            // No done callback is made on this path. It is not needed, because waitFor tests
            // Finished before it enters a loop.
            m_timer.stop();
            m_failed = true;
            m_firstReason = error.Message();
            m_finished = true;
        }
    }
    void Abort()
    {
        if (m_started && !m_finished)
            m_http.Abort();
    }
    bool Started() const { return m_started; }
    bool Finished() const { return m_finished; }
    bool Running() const { return m_started && !m_finished; }

    // The outcome of a finished request that was not stopped.
    bool Verified(QString &message) const
    {
        if (m_timedOut) {
            message = u"Link Verifier timed out before contacting Web Host."_s;
            return false;
        }
        int status = m_firstStatus;
        message = m_firstReason;
        if (status == 0) {
            status = m_http.StatusCode();
            message = m_http.ReasonPhrase();
        }
        // Only a first status of 200 verifies a link. A 301 that leads on to a 200 is still judged
        // as 301 and fails, while a first 200 counts even if the request later ended in an error.
        if (m_failed && status != 200)
            return false;
        return status == 200;
    }

private:
    QString m_url;
    std::function<void()> m_done;
    THttpCli m_http;
    QTimer m_timer;
    int m_firstStatus = 0;
    QString m_firstReason;
    bool m_started = false, m_finished = false, m_failed = false, m_timedOut = false;
};

namespace {

// Picks the entries that may be sent ahead. The address comes from the first use, and an FTP
// target is left to its own turn.
bool isHttpLink(const TLinkDocList &entry)
{
    const TResourceDetails *use = entry.GetItem(0);
    return (entry.Kind == 3 || entry.Kind == 5) && use && use->Target.startsWith(u"http://"_s);
}

} // namespace

// The constructor and destructor stand below HeadRequest because destroying m_ahead needs the
// complete type, which the header only declares.
TLinkVerifier::TLinkVerifier(QObject *parent) : QObject(parent) {}

TLinkVerifier::~TLinkVerifier()
{
    // Nothing of a request may call back into a verifier that is going.
    m_ahead.clear();
}

// A request copies the proxy when it is built, so a change here does not reach requests already
// sent ahead.
void TLinkVerifier::ApplyCheckerProxy(const QString &host, const QString &port)
{
    m_proxy = host;
    m_proxyPort = port.isEmpty() ? u"80"_s : port;
}

bool TLinkVerifier::VerifyRemoteLink(const QString &target, QString &message)
{
    message.clear();
    if (target.startsWith(u"ftp://"_s))
        return VerifyFtpLink(target, message);
    if (target.startsWith(u"http://"_s))
        return VerifyHttpLink(target, message);
    // Any other scheme, https included, fails with an empty message, which verifyRemote stores
    // with status 3.
    return false;
}

// Any request that finishes quits the loop, not just the one waited for, so the condition is
// tested again after each wake-up. The request must stay alive until this returns.
void TLinkVerifier::waitFor(HeadRequest &request)
{
    while (!request.Finished() && !m_cancelled) {
        QEventLoop loop;
        m_wait = &loop;
        loop.exec();
        m_wait = nullptr;
    }
}

bool TLinkVerifier::VerifyHttpLink(const QString &url, QString &message)
{
    Q_EMIT statusChanged(u"Verifying "_s + url);
    HeadRequest request(url, *this, [this] {
        if (m_wait)
            m_wait->quit();
    });
    // Lets StopChecking reach the request. It lives on the stack, so the pointer has to be cleared
    // before the function returns.
    m_single = &request;
    request.Start();
    waitFor(request);
    m_single = nullptr;
    if (m_cancelled) {
        request.Abort();
        message.clear();
        return false;
    }
    return request.Verified(message);
}
bool TLinkVerifier::VerifyFtpLink(const QString &url, QString &message)
{
    // Preset for the early returns, an empty host or a port outside 1 to 65535; every later path
    // replaces or clears it.
    message = u"Badly formed FTP Link."_s;
    Q_EMIT statusChanged(u"Verifying "_s + url);
    TFtpURLParts parts;
    ParseFtpURL(url, parts);
    if (parts.Host.isEmpty())
        return false;
    auto *ftp = new TTolvaneFTP(this);
    m_ftp = ftp;
    // Releases the client on every return path. m_ftp is a QPointer and turns null when the object
    // is deleted, so StopChecking can not reach a dead client.
    struct Free {
        TTolvaneFTP *ftp;
        ~Free() { ftp->deleteLater(); }
    } free{ftp};
    ftp->SetTimeOut(TimeOut);
    ftp->SetReplyTimeOut(TimeOut);
    ftp->SetServer(parts.Host);
    if (parts.User.isEmpty()) {
        ftp->SetUserName(u"anonymous"_s);
        ftp->SetUserPassword(ApplicationTitle);
    } else {
        ftp->SetUserName(parts.User);
        ftp->SetUserPassword(parts.Password);
    }
    if (!parts.Port.isEmpty()) {
        bool ok = false;
        const int port = parts.Port.toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return false; // a port that is not a number: badly formed
        ftp->SetPort(port);
    }
    if (m_cancelled || !ftp->Connect()) {
        message = ftp->LastErrorString();
        return false;
    }
    bool found = parts.Path.isEmpty() || ftp->RemoteFileExists(parts.Path);
    // After a stop the answer of the lookup proves nothing, so it is dropped even if the file was
    // found.
    if (m_cancelled) {
        message = ftp->LastErrorString();
        found = false;
    } else if (!found) {
        message = u"Remote FTP File not found on Server."_s;
    } else {
        message.clear();
    }
    return found;
}

// The request is null for FTP targets and for entries verified outside a list; VerifyRemoteLink
// then does the whole check.
void TLinkVerifier::verifyRemote(TLinkDocList &entry, HeadRequest *request)
{
    QString message;
    bool verified = false;
    if (request) {
        Q_EMIT statusChanged(u"Verifying "_s + entry.GetItem(0)->Target);
        if (!request->Started())
            request->Start();
        waitFor(*request);
        if (!m_cancelled)
            verified = request->Verified(message);
    } else {
        verified = VerifyRemoteLink(entry.GetItem(0)->Target, message);
    }
    if (verified) {
        entry.Status = 2;
        entry.Message = u"Remote Link Verified OK."_s;
    } else if (m_cancelled) {
        // The entry keeps its earlier Message, and VerifyEntry still emits entryDone for it.
        entry.Status = 1;
    } else {
        entry.Status = 3;
        entry.Message = message;
    }
}

void TLinkVerifier::VerifyEntry(TLinkDocList &entry)
{
    const TResourceDetails *use = entry.GetItem(0);
    if (!use)
        return;
    switch (entry.Kind) {
    case 3:
    case 5: {
        if (m_cancelled)
            return;
        Q_EMIT entryStarted(&entry);
        // Outside VerifyLinks the lists are empty and no request is found. An entry listed twice
        // finds its first place, already released, and so gets a fresh request.
        const qsizetype at = m_entries.indexOf(&entry);
        verifyRemote(entry, at >= 0 && size_t(at) < m_ahead.size() ? m_ahead[size_t(at)].get() : nullptr);
        break;
    }
    case 4:
    case 6: {
        Q_EMIT entryStarted(&entry);
        // The anchor is cut off before the look-up: "a.htm#top" is searched as "a.htm", relative
        // to the document that uses it.
        const QString file = MakeAbsolutePath(use->Document, use->Link.section(u'#', 0, 0));
        const bool ok = QFileInfo(file).isFile();
        const bool leadsOut = ok && !LeftOutDocumentText(file, DocumentsFolder).isEmpty();
        entry.Status = ok && !leadsOut ? 2 : 3;
        entry.Message = leadsOut ? u"Local Link leads outside the WebSite's folder."_s
                        : ok     ? u"Local Link Verified OK."_s
                                 : u"Cannot find Local Link."_s;
        break;
    }
    // Returns before either signal, so every entryStarted is matched by an entryDone.
    default:
        return;
    }
    Q_EMIT entryDone(&entry);
}

void TLinkVerifier::sendAhead()
{
    if (m_cancelled)
        return;
    // Only unanswered requests count: with 3 running, up to 5 more go out. Answered ones waiting
    // for their turn take no slot, so m_ahead may hold more than kRequestsAhead requests. Places
    // are filled in order, so an HTTP entry has its request by the time its turn comes.
    int running = 0;
    for (const auto &request : m_ahead)
        running += request && request->Running() ? 1 : 0;
    for (; running < kRequestsAhead && m_nextAhead < m_entries.size(); ++m_nextAhead) {
        TLinkDocList *entry = m_entries[m_nextAhead];
        if (!isHttpLink(*entry))
            continue;
        auto request = std::make_unique<HeadRequest>(entry->GetItem(0)->Target, *this, [this] {
            if (m_wait)
                m_wait->quit();
            // The next link's request goes out from the event queue, not from inside this
            // client's own report.
            QMetaObject::invokeMethod(this, &TLinkVerifier::sendAhead, Qt::QueuedConnection);
        });
        request->Start();
        m_ahead[size_t(m_nextAhead)] = std::move(request);
        ++running;
    }
}

// The entries must outlive the call, since the event loop runs during it. It must not be called
// again from a slot meanwhile: clearing m_ahead would free the request being waited for.
void TLinkVerifier::VerifyLinks(const QList<TLinkDocList *> &entries)
{
    // The flag is cleared nowhere else. After a stop, VerifyEntry called directly leaves kinds 3
    // and 5 untouched until a list is verified again.
    m_cancelled = false;
    Q_EMIT statusChanged(u"Verifying Resource..."_s);
    m_entries = entries;
    m_ahead.clear();
    // One slot per entry keeps a request's index equal to its entry's place; slots of other links
    // stay null.
    m_ahead.resize(size_t(entries.size()));
    m_nextAhead = 0;
    sendAhead();
    for (qsizetype i = 0; i < entries.size() && !m_cancelled; ++i) {
        VerifyEntry(*entries[i]);
        m_ahead[size_t(i)].reset();
        sendAhead();
    }
    for (const auto &request : m_ahead)
        if (request)
            request->Abort();
    m_ahead.clear();
    // A sendAhead call still in the event queue then finds an empty list and sends nothing.
    m_entries.clear();
    Q_EMIT statusChanged(u"Link Verification Completed."_s);
}

void TLinkVerifier::StopChecking()
{
    // Set before the aborts, so that whatever they set off already sees the stop: waitFor ends and
    // sendAhead starts nothing new. VerifyLinks does the clearing up once its wait returns.
    m_cancelled = true;
    for (const auto &request : m_ahead)
        if (request)
            request->Abort();
    if (m_single)
        m_single->Abort();
    if (m_ftp)
        m_ftp->Abort();
    if (m_wait)
        m_wait->quit();
}
