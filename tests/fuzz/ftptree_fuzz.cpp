// The FTP folder downloads naming local files after a hostile server's listings: the Internet files
// browser's tree download (TFtpTransfers::DownloadDirTree) and the WebSite downloader
// (TSiteFtpConnection::DownloadWebSite), each from a server on loopback that answers from the input.
//
// The input's first byte answers the folder questions (Yes, No, All or Cancel); then comes the
// server's SYST reply line, then its listings, one for each depth below the downloaded folder,
// separated by "@" (deeper folders list nothing; the server stops listing after a number of
// folders and stops sending after a number of files). Every file the server sends holds
// "file " and its name.
//
// What must hold: nothing is made outside the folders the downloads were given, nothing there is a
// link, every local file is one the server sent, at the path it had on the server below the
// downloaded folder (the same bytes, a name that is not UTF-8 too), and holds what the server sent
// under that name; and every file the server sent whole is there, unless the download told of names
// it left out or files it could not write. The local folders are read by their names' bytes.

// Links: korvex_net korvex_website
#include "net/transfers.h"
#include "platform/localname.h"
#include "website/siteftp.h"

#include "fuzzsupport.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMaxListings = 16;
constexpr int kMaxFiles = 16;
constexpr int kStartDepth = 2; // the downloads start in "/pub/site"

// A server of one connection at a time on a thread of its own, answering from the run's script.
class TScriptServer {
public:
    void Start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        kvfuzz::Check(::bind(m_listen, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
                      ::listen(m_listen, 8) == 0);
        socklen_t length = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&sa), &length);
        m_port = ntohs(sa.sin_port);
        std::thread([this] { Run(); }).detach();
    }
    quint16 Port() const { return m_port; }

    // The script of the next run; what the last one sent is forgotten.
    void SetScript(const QByteArray &syst, const QList<QByteArray> &listings)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_syst = syst;
        m_listings = listings;
        m_sent.clear();
        m_listed = 0;
    }
    // The paths of the files sent whole, below the downloaded folder.
    std::set<std::string> Sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

private:
    void Run()
    {
        for (;;) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Replies go out at once (not held back for the client's delayed acknowledgement).
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Serve(fd);
            ::close(fd);
        }
    }

    static bool SendAll(int fd, const std::string &text)
    {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // The next command line, without its line end; false when the client went or stalled.
    static bool ReadLine(int fd, std::string &buffer, std::string &line)
    {
        for (;;) {
            const size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                buffer.erase(0, end + 1);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                return false;
            char block[4096];
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0)
                return false;
            buffer.append(block, size_t(n));
        }
    }

    // Sends data over a connection to the client's data port.
    static bool SendData(const sockaddr_in &to, const std::string &data)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool sent = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0 && SendAll(fd, data);
        ::close(fd);
        return sent;
    }

    void Serve(int fd)
    {
        std::vector<std::string> path;
        sockaddr_in data{};
        std::string buffer, line;
        if (!SendAll(fd, "220 kvfuzz\r\n"))
            return;
        while (ReadLine(fd, buffer, line)) {
            const size_t blank = line.find(' ');
            const std::string verb = line.substr(0, blank);
            const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            std::string reply;
            if (verb == "USER") {
                reply = "331 password\r\n";
            } else if (verb == "PASS" || verb == "ACCT") {
                reply = "230 in\r\n";
            } else if (verb == "SYST") {
                std::lock_guard<std::mutex> lock(m_mutex);
                reply = "215 " + m_syst.toStdString() + "\r\n";
            } else if (verb == "TYPE" || verb == "NOOP") {
                reply = "200 ok\r\n";
            } else if (verb == "PWD") {
                std::string where;
                for (const std::string &part : path)
                    where += '/' + part;
                // A quote in the name doubled, as RFC 959 writes it.
                std::string quoted;
                for (const char c : where.empty() ? std::string("/") : where)
                    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                reply = "257 \"" + quoted + "\"\r\n";
            } else if (verb == "CWD" || verb == "CDUP") {
                if (verb == "CDUP" || argument == "..") {
                    if (!path.empty())
                        path.pop_back();
                } else if (!argument.empty() && argument[0] == '/') {
                    path.clear();
                    for (const QByteArray &part : QByteArray::fromStdString(argument).split('/'))
                        if (!part.isEmpty())
                            path.push_back(part.toStdString());
                } else {
                    path.push_back(argument);
                }
                reply = "250 ok\r\n";
            } else if (verb == "PORT") {
                const QList<QByteArray> n = QByteArray::fromStdString(argument).split(',');
                if (n.size() == 6 && n[0] == "127") {
                    data.sin_family = AF_INET;
                    data.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    data.sin_port = htons(quint16(n[4].toUInt() * 256 + n[5].toUInt()));
                    reply = "200 ok\r\n";
                } else {
                    reply = "501 loopback only\r\n";
                }
            } else if (verb == "LIST") {
                QByteArray listing;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    const int depth = qMax(0, int(path.size()) - kStartDepth);
                    if (depth < m_listings.size() && ++m_listed <= kMaxListings)
                        listing = m_listings[depth];
                }
                if (!SendAll(fd, "150 listing\r\n"))
                    return;
                reply = SendData(data, listing.toStdString()) ? "226 done\r\n" : "426 lost\r\n";
            } else if (verb == "RETR") {
                std::string below;
                for (size_t i = kStartDepth; i < path.size(); ++i)
                    below += path[i] + '/';
                below += argument;
                bool send = false;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    send = m_sent.size() < kMaxFiles;
                }
                if (!send) {
                    reply = "550 enough\r\n";
                } else {
                    if (!SendAll(fd, "150 file\r\n"))
                        return;
                    const bool whole = SendData(data, "file " + argument);
                    // The client reads the end of the data before this reply, and keeps the file.
                    if (whole) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_sent.insert(below);
                    }
                    reply = whole ? "226 done\r\n" : "426 lost\r\n";
                }
            } else if (verb == "QUIT") {
                SendAll(fd, "221 bye\r\n");
                return;
            } else {
                reply = "502 no\r\n";
            }
            if (!SendAll(fd, reply))
                return;
        }
    }

    int m_listen = -1;
    quint16 m_port = 0;
    std::mutex m_mutex;
    QByteArray m_syst;
    QList<QByteArray> m_listings;
    std::set<std::string> m_sent;
    int m_listed = 0;
};

TScriptServer *server = nullptr;

// The names in a folder by their bytes, hidden entries too.
std::vector<std::string> Entries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

// The files below folder by their bytes, relative to it; a link or anything but a file or folder
// ends the run, and so does a file that does not hold what the server sent under its name.
void CollectFiles(const std::string &folder, const std::string &relative, std::set<std::string> &files)
{
    for (const std::string &name : Entries(folder + relative)) {
        const std::string below = relative + '/' + name;
        struct stat st {};
        kvfuzz::Check(::lstat((folder + below).c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)));
        if (S_ISDIR(st.st_mode)) {
            CollectFiles(folder, below, files);
            continue;
        }
        std::string content;
        if (FILE *f = std::fopen((folder + below).c_str(), "rb")) {
            char block[4096];
            for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
                content.append(block, n);
            std::fclose(f);
        }
        kvfuzz::Check(content == "file " + name);
        files.insert(below.substr(1));
    }
}

// Removes the folder by its names' bytes (Qt would reach other names).
void RemoveByBytes(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(kv::EncodeLocalName(path).toStdString()), ignored);
}

// An empty folder at path.
QString FreshByteFolder(const QString &path)
{
    RemoveByBytes(path);
    return kvfuzz::FreshFolder(path);
}

std::set<std::string> LocalFiles(const QString &folder)
{
    std::set<std::string> files;
    CollectFiles(kv::EncodeLocalName(folder).toStdString(), std::string(), files);
    return files;
}

// Every file there was sent; every file sent whole is there, unless the download said that some
// went wrong (a name that can not be a local name, a local file that can not be written).
void CheckDownload(const QString &target, bool toldOfFailures)
{
    const std::set<std::string> sent = server->Sent(), local = LocalFiles(target);
    for (const std::string &file : local)
        kvfuzz::Check(sent.count(file) == 1);
    if (!toldOfFailures)
        for (const std::string &file : sent)
            kvfuzz::Check(local.count(file) == 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvfuzz::StartApplication<QCoreApplication>();
    kvfuzz::UseScratchHome();
    server = new TScriptServer;
    server->Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 16 * 1024)
        return 0;
    static const int answers[] = {TFtpTransfers::faYes, TFtpTransfers::faNo, TFtpTransfers::faAll,
                                  TFtpTransfers::faCancel};
    const int answer = answers[data[0] % 4];
    const QByteArray input = kvfuzz::Bytes(data + 1, size - 1);
    const qsizetype end = input.indexOf('\n');
    const QByteArray syst = end < 0 ? input : input.left(end);
    const QList<QByteArray> listings = end < 0 ? QList<QByteArray>() : input.mid(end + 1).split('@');
    if (syst.contains('\r') || syst.contains('\0'))
        return 0;

    const QString run = FreshByteFolder(kvfuzz::Scratch() + u"/run"_s);
    const QString treeParent = run + u"/tree"_s, web = run + u"/web"_s;
    QDir().mkpath(treeParent);

    server->SetScript(syst, listings);
    bool told = false;
    {
        TTolvaneFTP ftp;
        ftp.SetServer(u"127.0.0.1"_s);
        ftp.SetPort(server->Port());
        ftp.SetUserName(u"user"_s);
        ftp.SetUserPassword(u"password"_s);
        ftp.SetTimeOut(10000);
        ftp.SetReplyTimeOut(10000);
        if (ftp.Connect()) {
            TFtpTransfers transfers(ftp);
            transfers.OnAskFolder = [answer](const QString &) { return answer; };
            transfers.DownloadDirTree(u"/pub/site"_s, treeParent);
            told = !transfers.Failures().isEmpty() || !transfers.Skipped().isEmpty();
            ftp.Disconnect();
        }
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only the downloaded folder is made in the parent.
    for (const std::string &made : Entries(kv::EncodeLocalName(treeParent).toStdString()))
        kvfuzz::Check(made == "site");
    CheckDownload(treeParent + u"/site"_s, told);

    server->SetScript(syst, listings);
    told = false;
    {
        TSiteFtpConnection connection;
        connection.Hooks.AskFolder = [answer](const QString &) { return answer; };
        connection.Hooks.ShowError = [&told](const QString &, bool) { told = true; };
        const TSiteRecord site{u"127.0.0.1"_s, u"user"_s, u"password"_s, server->Port(), 10000};
        connection.DownloadWebSite(site, u"/pub/site"_s, web);
        told = told || !connection.Refused().isEmpty();
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CheckDownload(web, told);
    for (const std::string &made : Entries(kv::EncodeLocalName(run).toStdString()))
        kvfuzz::Check(made == "tree" || made == "web");
    // Names of any bytes are removed by their bytes, so that the scratch folder goes at the end.
    RemoveByBytes(run);
    return 0;
}
