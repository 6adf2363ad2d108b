#pragma once
// HTTP servers for the tests, each started on 127.0.0.1 on a port it holds, stopped afterwards:
// lighttpd serving a folder, tinyproxy as a proxy, and a scripted server whose answer is chosen by
// the request path and which records every request's exact bytes (with the body of a POST).

#include "common/testsupport.h"
#include "netsupport.h"

#include <QCryptographicHash>
#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace httptest {

using nettest::FreePort;
using nettest::ReadFile;
using nettest::Sha256;
using nettest::WriteFile;

class Server {
public:
    ~Server() { Stop(); }
    void Stop() { nettest::StopProcess(m_process); }
    quint16 Port() const { return m_port; }
    QString Folder() const { return m_dir.path(); }
    QString Errors() { return QString::fromLocal8Bit(m_output + m_process.readAllStandardError()); }

protected:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// lighttpd serving the folder Root() on its port.
class Lighttpd : public Server {
public:
    QString Root() const { return m_dir.path() + QStringLiteral("/www"); }
    bool Start()
    {
        QDir().mkpath(Root());
        const QString conf = m_dir.path() + QStringLiteral("/lighttpd.conf");
        m_port = nettest::StartOnFreePort(m_process, QStringLiteral("lighttpd"), [&](quint16 port) {
            WriteFile(conf, QStringLiteral("server.document-root = \"%1\"\n"
                                                    "server.bind = \"127.0.0.1\"\n"
                                                    "server.port = %2\n"
                                                    "server.errorlog = \"%3/error.log\"\n"
                                                    "mimetype.assign = (\".html\" => \"text/html\", \"\" => \"application/octet-stream\")\n")
                                         .arg(Root())
                                         .arg(port)
                                         .arg(m_dir.path())
                                         .toUtf8());
            return QStringList{QStringLiteral("-D"), QStringLiteral("-f"), conf};
        });
        return m_port != 0;
    }
};

// nginx in the foreground, one process, serving Root(); /dir/rel and /rel2 answer with relative
// locations.
class Nginx : public Server {
public:
    QString Root() const { return m_dir.path() + QStringLiteral("/www"); }
    bool Start()
    {
        QDir().mkpath(Root());
        const QString conf = m_dir.path() + QStringLiteral("/nginx.conf");
        m_port = nettest::StartOnFreePort(m_process, QStringLiteral("nginx"), [&](quint16 port) {
            const QString d = m_dir.path();
            WriteFile(conf, QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\n"
                                           "error_log %1/error.log;\nevents { worker_connections 64; }\n"
                                           "http {\n access_log off;\n client_body_temp_path %1/body;\n"
                                           " proxy_temp_path %1/proxy;\n fastcgi_temp_path %1/fastcgi;\n"
                                           " uwsgi_temp_path %1/uwsgi;\n scgi_temp_path %1/scgi;\n"
                                           " absolute_redirect off;\n"
                                           " server {\n  listen 127.0.0.1:%2;\n  root %3;\n"
                                           "  location = /dir/rel { return 302 ../plain.txt; }\n"
                                           "  location = /rel2 { return 302 plain.txt; }\n }\n}\n")
                                .arg(d)
                                .arg(port)
                                .arg(Root())
                                .toUtf8());
            return QStringList{QStringLiteral("-p"), d, QStringLiteral("-c"), conf};
        });
        return m_port != 0;
    }
};

class Tinyproxy : public Server {
public:
    bool Start()
    {
        const QString conf = m_dir.path() + QStringLiteral("/tinyproxy.conf");
        m_port = nettest::StartOnFreePort(m_process, QStringLiteral("tinyproxy"), [&](quint16 port) {
            WriteFile(conf, QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                                                    "Allow 127.0.0.1\nLogLevel Error\nDisableViaHeader Yes\n")
                                         .arg(port)
                                         .toUtf8());
            return QStringList{QStringLiteral("-d"), QStringLiteral("-c"), conf};
        });
        return m_port != 0;
    }
};

// The scripted server: the answer depends on the request path (see the table in the script);
// every request's bytes up to and including the empty line are recorded, in order.
class Scripted : public Server {
public:
    bool Start()
    {
        const QString script = m_dir.path() + QStringLiteral("/server.py");
        WriteFile(script, R"PY(
import socket, sys, threading, time
log = sys.argv[1]
lock = threading.Lock()

def answer(c, path, body):
    base = b"http://127.0.0.1:%d" % port
    if path == b"/post":
        c.sendall(b"HTTP/1.0 200 OK\r\n\r\ngot %d" % len(body))
    elif path == b"/plain" or path.startswith(b"http://"):
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello")
    elif path == b"/lf":
        c.sendall(b"HTTP/1.1 200 OK\nContent-Type: text/plain\n\nbody")
    elif path == b"/three":
        c.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
        for part in (b"one", b"two", b"three"):
            time.sleep(0.3); c.sendall(part)
    elif path == b"/notfound":
        c.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<p>gone</p>")
    elif path == b"/loop":
        c.sendall(b"HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\nmoved")
    elif path == b"/rel":
        c.sendall(b"HTTP/1.0 301 Moved\r\nLocation: /plain\r\n\r\n")
    elif path == b"/abs":
        c.sendall(b"HTTP/1.0 302 Found\r\nLocation: " + base + b"/plain\r\n\r\n")
    elif path == b"/https":
        c.sendall(b"HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1:%d/plain\r\n\r\n" % port)
    elif path == b"/long":
        c.sendall(b"HTTP/1.0 200 OK\r\nX-Long: " + b"a" * 3000); time.sleep(30)
    elif path == b"/nul":
        c.sendall(b"HTTP/1.0 200 OK\r\nX-Nul: a\0b"); time.sleep(30)
    elif path == b"/drop":
        pass
    elif path == b"/stall":
        time.sleep(30)
    elif path in (b"/r2", b"/dir/r1", b"/r3", b"/r4", b"/q/page"):
        target = {b"/r2": b" plain", b"/dir/r1": b" ../plain", b"/r3": b"//127.0.0.1:%d/plain" % port,
                  b"/r4": b"/plain", b"/q/page": b" ?page=2"}[path]
        c.sendall(b"HTTP/1.1 302 Found\r\nLocation:" + target + b"\r\nContent-Length: 0\r\n\r\n"); time.sleep(30)
    elif path == b"/q/page?page=2" or path.startswith(b"/a%20b/"):
        c.sendall(b"HTTP/1.0 200 OK\r\n\r\nhello")
    elif path == b"/short":
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello")
    elif path == b"/keepalive":
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"); time.sleep(30)
    elif path == b"/chunked":
        c.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nX-T: 1\r\n\r\n")
        time.sleep(30)
    elif path == b"/chunked_short":
        c.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")
    elif path == b"/continue":
        c.sendall(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"); time.sleep(30)
    elif path == b"/hugeheader":
        c.sendall(b"HTTP/1.0 200 OK\r\n")
        try:
            for i in range(100000):
                c.sendall(b"X-Line: " + b"a" * 60 + b"\r\n")
        except OSError:
            pass
    elif path == b"/garbage":
        c.sendall(b"HTTP/1.0 abc Odd\r\nContent-Length: xyz\r\n\r\nok")

def serve(c):
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = c.recv(65536)
            if not chunk: break
            data += chunk
        if not data: return  # a probe of the port
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for l in head.split(b"\r\n"):
            if l.lower().startswith(b"content-length:"):
                length = int(l.split(b":", 1)[1])
        while len(body) < length:
            chunk = c.recv(65536)
            if not chunk: break
            body += chunk
            data += chunk
        with lock:
            with open(log, "ab") as f: f.write(data + b"\0")
        parts = data.split(b" ")
        answer(c, parts[1] if len(parts) > 1 else b"", body)
    except OSError:
        pass
    finally:
        c.close()

s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(16)
port = s.getsockname()[1]
print("PORT %d" % port, flush=True)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY");
        m_log = m_dir.path() + QStringLiteral("/requests.log");
        m_port = nettest::StartReportingPort(m_process, kvtest::python3With("socket"), {script, m_log}, &m_output);
        return m_port != 0;
    }
    // The recorded requests, oldest first.
    QList<QByteArray> Requests() const
    {
        QList<QByteArray> list = ReadFile(m_log).split('\0');
        if (!list.isEmpty() && list.last().isEmpty())
            list.removeLast();
        return list;
    }

private:
    QString m_log;
};

} // namespace httptest
