#pragma once
// Verifying the links a WebSite check could not confirm on the disk: HTTP links with a HEAD request,
// FTP links with a log-in and a listing, local links once more on the disk. Requests wait while the
// event loop runs, so that Stop and the time-out work during them; every request ends within the
// time-out (10 seconds).
//
// A list of links is verified in its order: each entry is started, verified and done in turn, as
// the panel shows it. The HEAD requests of the HTTP links further down the list are sent ahead,
// a few at a time (kRequestsAhead), on their own clients, so that a slow server holds up only its
// own links; each answer waits until its entry's turn.

#include "website/linkchecker.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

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
    // HEAD requests in flight at once while a list is verified.
    static constexpr int kRequestsAhead = 8;

    explicit TLinkVerifier(QObject *parent = nullptr);
    ~TLinkVerifier() override;

    QString UserAgent;
    // The WebSite's Documents folder: a local link in it that leads out of it (through a symbolic
    // link) is not verified as OK. Empty: local links are only looked for.
    QString DocumentsFolder;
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
    class HeadRequest;
    // Starts the HEAD requests of the HTTP links ahead of the entry being verified, up to
    // kRequestsAhead in flight.
    void sendAhead();
    // Waits, with the event loop running, until the request has its answer or the verification
    // is stopped.
    void waitFor(HeadRequest &request);
    void verifyRemote(TLinkDocList &entry, HeadRequest *request);

    QString m_proxy, m_proxyPort = QStringLiteral("80");
    // While a list is verified: its entries, a request for each HTTP link sent ahead (by the
    // entry's place), and the next place to look at for one.
    QList<TLinkDocList *> m_entries;
    std::vector<std::unique_ptr<HeadRequest>> m_ahead;
    qsizetype m_nextAhead = 0;
    HeadRequest *m_single = nullptr; // the request of VerifyHttpLink
    class QEventLoop *m_wait = nullptr;
    QPointer<TTolvaneFTP> m_ftp;
    bool m_cancelled = false;
};
