#pragma once
// Verifying the links a WebSite check could not confirm on the disk: HTTP links with a HEAD request,
// FTP links with a log-in and a listing, local links once more on the disk. Requests block while
// the event loop runs, so that Stop and the time-out work during them; every request ends within
// the time-out (10 seconds).

#include "website/linkchecker.h"

#include <QObject>
#include <QPointer>
#include <QString>

class THttpCli;
class TTolvaneFTP;

struct TFtpURLParts {
    QString User, Path, Port, Host, Password;
};

// "ftp://[user[:password]@]host[:port][/path]". A URL without "/" after the host keeps any ":port"
// in the host.
void ParseFtpURL(const QString &url, TFtpURLParts &parts);

class TLinkVerifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kVerifyTimeOut = 10000; // ms

    explicit TLinkVerifier(QObject *parent = nullptr);
    ~TLinkVerifier() override;

    QString UserAgent;
    QString ApplicationTitle = QStringLiteral("Korvex");
    int TimeOut = kVerifyTimeOut;

    // The checker's proxy for HTTP verification; an empty host means none.
    void ApplyCheckerProxy(const QString &host, const QString &port);

    bool VerifyRemoteLink(const QString &target, QString &message);
    bool VerifyHttpLink(const QString &url, QString &message);
    bool VerifyFtpLink(const QString &url, QString &message);
    // Verifies one link entry by its kind and sets its status (2 OK, 3 not found or failed; back to
    // 1 when stopped) and message. Kinds other than 3, 4, 5 and 6 are left alone.
    void VerifyEntry(TLinkDocList &entry);
    // Verifies every entry in turn until stopped.
    void VerifyLinks(const QList<TLinkDocList *> &entries);
    void StopChecking();
    bool Stopped() const { return m_cancelled; }

Q_SIGNALS:
    void statusChanged(const QString &text);     // "Verifying <url>"
    void entryStarted(const TLinkDocList *entry);  // state icon 10 while verified
    void entryDone(const TLinkDocList *entry);

private:
    THttpCli *m_http = nullptr;
    QPointer<TTolvaneFTP> m_ftp;
    bool m_cancelled = false;
    bool m_failed = false;
    bool m_timedOut = false;
};
