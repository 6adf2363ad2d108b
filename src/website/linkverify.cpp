#include "website/linkverify.h"

#include "core/fileutils.h"
#include "net/httpprot.h"
#include "net/tolvftp.h"

#include <QFileInfo>
#include <QTimer>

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

TLinkVerifier::TLinkVerifier(QObject *parent) : QObject(parent), m_http(new THttpCli(this))
{
    m_http->OnRequestDone = [this](THttpCli *, THttpRequest, quint16 error) {
        if (error != 0)
            m_failed = true;
    };
}

TLinkVerifier::~TLinkVerifier() = default;

void TLinkVerifier::ApplyCheckerProxy(const QString &host, const QString &port)
{
    m_http->Proxy = host;
    m_http->ProxyPort = port.isEmpty() ? u"80"_s : port;
}

bool TLinkVerifier::VerifyRemoteLink(const QString &target, QString &message)
{
    message.clear();
    if (target.startsWith(u"ftp://"_s))
        return VerifyFtpLink(target, message);
    if (target.startsWith(u"http://"_s))
        return VerifyHttpLink(target, message);
    return false;
}

bool TLinkVerifier::VerifyHttpLink(const QString &url, QString &message)
{
    m_failed = m_timedOut = false;
    Q_EMIT statusChanged(u"Verifying "_s + url);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, [this] {
        m_failed = m_timedOut = true;
        m_http->Abort();
    });
    timer.start(TimeOut);
    if (m_http->State() != hsReady)
        m_http->Abort();
    if (m_http->Agent.isEmpty())
        m_http->Agent = UserAgent;
    // The first answer decides: a moved page is not the page the link names.
    int firstStatus = 0;
    QString firstReason;
    m_http->OnHeaderData = [&](THttpCli *sender) {
        if (firstStatus == 0 && sender->StatusCode() != 0) {
            firstStatus = sender->StatusCode();
            firstReason = sender->ReasonPhrase();
        }
    };
    m_http->URL = url;
    try {
        m_http->Head();
    } catch (const EHttpException &) {
        m_failed = true;
    }
    m_http->OnHeaderData = nullptr;
    timer.stop();
    if (m_cancelled)
        return false;
    if (m_timedOut) {
        message = u"Link Verifier timed out before contacting Web Host."_s;
        return false;
    }
    if (firstStatus == 0) {
        firstStatus = m_http->StatusCode();
        firstReason = m_http->ReasonPhrase();
    }
    message = firstReason;
    if (m_failed && firstStatus != 0 && firstStatus != 200)
        return false;
    if (m_failed && firstStatus == 0) {
        if (message.isEmpty())
            message = m_http->ReasonPhrase();
        return false;
    }
    return firstStatus == 200;
}

bool TLinkVerifier::VerifyFtpLink(const QString &url, QString &message)
{
    message = u"Badly formed FTP Link."_s;
    Q_EMIT statusChanged(u"Verifying "_s + url);
    TFtpURLParts parts;
    ParseFtpURL(url, parts);
    if (parts.Host.isEmpty())
        return false;
    auto *ftp = new TTolvaneFTP(this);
    m_ftp = ftp;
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
        QString message;
        if (VerifyRemoteLink(use->Target, message)) {
            entry.Status = 2;
            entry.Message = u"Remote Link Verified OK."_s;
        } else if (m_cancelled) {
            entry.Status = 1;
        } else {
            entry.Status = 3;
            entry.Message = message;
        }
        break;
    }
    case 4:
    case 6: {
        Q_EMIT entryStarted(&entry);
        const QString file = MakeAbsolutePath(use->Document, use->Link.section(u'#', 0, 0));
        const bool ok = QFileInfo(file).isFile();
        entry.Status = ok ? 2 : 3;
        entry.Message = ok ? u"Local Link Verified OK."_s : u"Cannot find Local Link."_s;
        break;
    }
    default:
        return;
    }
    Q_EMIT entryDone(&entry);
}

void TLinkVerifier::VerifyLinks(const QList<TLinkDocList *> &entries)
{
    m_cancelled = false;
    Q_EMIT statusChanged(u"Verifying Resource..."_s);
    for (TLinkDocList *entry : entries) {
        if (m_cancelled)
            break;
        VerifyEntry(*entry);
    }
    Q_EMIT statusChanged(u"Link Verification Completed."_s);
}

void TLinkVerifier::StopChecking()
{
    m_cancelled = true;
    if (m_http->State() != hsReady)
        m_http->Abort();
    if (m_ftp)
        m_ftp->Abort();
}
