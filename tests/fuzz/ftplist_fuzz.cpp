// Listing lines and control replies from a hostile FTP server.
//
// The input is read two ways: every line goes through the listing parser for each server family
// (with the date reader on what it yields), and the whole input is sent as the server's replies to
// a real engine connected over loopback, which walks its reply state machine as far as the replies
// take it.

// Links: korvex_net
#include "net/ftp.h"
#include "net/ftplist.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstddef>
#include <cstdint>

namespace {

QCoreApplication *app = nullptr;
TStarSocket *listener = nullptr;

void ParseLines(const QByteArray &data)
{
    const QString text = QString::fromUtf8(data);
    const QStringList lines = text.split(u'\n');
    for (int type = ftpstDefault; type <= ftpstVMVPS; ++type) {
        TFtpListParser parser;
        for (const QString &line : lines) {
            int kind = 0;
            QString group, owner, permissions, date, size, name;
            if (parser.ParseListingLine(static_cast<FTPServerType>(type), line, kind, group, owner, permissions,
                                        date, size, name)) {
                IsSafeListingName(name);
                ListingDateToDateTime(date);
            }
        }
    }
    ServerTypeFromSystReply(text.left(200));
}

void FeedEngine(const QByteArray &data)
{
    TStarFtp ftp;
    TStarSocket server;
    listener->OnAccept = [&](TStarSocket *, qintptr) { server.AcceptFrom(listener); };
    ftp.SetFtpServer(QStringLiteral("127.0.0.1"));
    ftp.FtpPort = listener->GetLocalPort();
    ftp.UserName = QStringLiteral("u");
    ftp.UserPassword = QStringLiteral("p");
    ftp.InitialDirectory = QStringLiteral("dir");
    // Once logged in, list, so the listing states see replies too.
    ftp.OnLoggedIn = [&](QObject *) { ftp.List(); };
    ftp.Login();

    QElapsedTimer clock;
    clock.start();
    bool sent = false;
    while (clock.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!sent && server.Connected()) {
            qsizetype done = 0;
            while (done < data.size() && clock.elapsed() < 200) {
                const int n = server.Send(data.constData() + done, static_cast<int>(data.size() - done));
                if (server.LastError())
                    break;
                done += n;
                if (n == 0)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            sent = true;
            server.CloseSocket();
        }
        if (sent && !ftp.Busy())
            break;
    }
    ftp.Abort();
    ftp.CloseConnection();
    listener->OnAccept = nullptr;
    QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static int qtArgc = 1;
    static char name[] = "ftplist_fuzz";
    static char *qtArgv[] = {name, nullptr};
    app = new QCoreApplication(qtArgc, qtArgv);
    listener = new TStarSocket;
    listener->SetAddressText(QStringLiteral("127.0.0.1"));
    listener->SetPort(0);
    listener->CreateSocket();
    listener->ListenSocket();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ParseLines(bytes);
    FeedEngine(bytes);
    return 0;
}
