// Listing lines and control replies from a hostile FTP server.
//
// The input is read two ways: every line goes through the listing parser for each server family
// (with the date reader on what it yields), and the whole input is sent as the server's replies to
// a real engine connected over loopback, which walks its reply state machine as far as the replies
// take it.
//
// What must hold: a line read as the engine reads it gives back its own bytes (a byte order mark at
// its start aside), so that no name is read as another; the name of an entry of the families whose
// names stand in the line as they are is a piece of the line's bytes; and a name taken as a plain
// name has no "/" or NUL byte and is neither "." nor "..".

// Links: korvex_net
#include "net/ftp.h"
#include "net/ftplist.h"
#include "platform/localname.h"

#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstddef>
#include <cstdint>

namespace {

QCoreApplication *app = nullptr;
TStarSocket *listener = nullptr;

// The families whose rule takes an entry's name from its line as it stands there.
bool NameStandsInTheLine(int type)
{
    return type == ftpstDefault || type == ftpstUNIX || type == ftpstULTRIX || type == ftpstU5000 ||
           type == ftpstSINTFTPD || type == ftpstNT;
}

void ParseLines(const QByteArray &data)
{
    const QList<QByteArray> lines = data.split('\n');
    QStringList texts;
    for (const QByteArray &raw : lines) {
        const QString text = DecodeServerText(raw);
        kvfuzz::Check(kv::EncodeLocalName(text) == (raw.startsWith("\xEF\xBB\xBF") ? raw.mid(3) : raw));
        texts << text;
    }
    for (int type = ftpstDefault; type <= ftpstVMVPS; ++type) {
        TFtpListParser parser;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            int kind = 0;
            QString group, owner, permissions, date, size, name;
            if (!parser.ParseListingLine(static_cast<FTPServerType>(type), texts[i], kind, group, owner, permissions,
                                         date, size, name))
                continue;
            const QByteArray bytes = kv::EncodeLocalName(name);
            if (NameStandsInTheLine(type))
                kvfuzz::Check(lines[i].contains(bytes));
            if (IsSafeListingName(name))
                kvfuzz::Check(!bytes.isEmpty() && bytes != "." && bytes != ".." && !bytes.contains('/') &&
                              !bytes.contains('\0'));
            ListingDateToDateTime(date);
        }
    }
    ServerTypeFromSystReply(DecodeServerText(data.left(200)));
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
