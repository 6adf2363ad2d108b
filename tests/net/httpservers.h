#pragma once
// HTTP servers for the tests, each started on 127.0.0.1 on a port it holds, stopped afterwards:
// lighttpd and nginx serving a folder (run from the folder scripts/setup.sh --tests unpacks them
// into), tinyproxy as a proxy, and a scripted server whose answer is chosen by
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
    static QString Program() { return kvtest::testServer(QStringLiteral("usr/sbin/lighttpd")); }
    QString Root() const { return m_dir.path() + QStringLiteral("/www"); }
    bool Start()
    {
        QDir().mkpath(Root());
        const QString conf = m_dir.path() + QStringLiteral("/lighttpd.conf");
        m_port = nettest::StartOnFreePort(m_process, Program(), [&](quint16 port) {
            // Its modules are the unpacked package's, beside the program.
            WriteFile(conf, QStringLiteral("server.modules-dir = \"%4\"\n"
                                           "server.document-root = \"%1\"\n"
                                                    "server.bind = \"127.0.0.1\"\n"
                                                    "server.port = %2\n"
                                                    "server.errorlog = \"%3/error.log\"\n"
                                                    "index-file.names = (\"index.html\")\n"
                                                    "mimetype.assign = (\".html\" => \"text/html\", \"\" => \"application/octet-stream\")\n")
                                         .arg(Root())
                                         .arg(port)
                                         .arg(m_dir.path(), kvtest::testServer(QStringLiteral("usr/lib/lighttpd")))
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
    static QString Program() { return kvtest::testServer(QStringLiteral("usr/sbin/nginx")); }
    QString Root() const { return m_dir.path() + QStringLiteral("/www"); }
    bool Start()
    {
        QDir().mkpath(Root());
        const QString conf = m_dir.path() + QStringLiteral("/nginx.conf");
        m_port = nettest::StartOnFreePort(m_process, Program(), [&](quint16 port) {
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
            return QStringList{QStringLiteral("-p"), d, QStringLiteral("-e"), d + QStringLiteral("/error.log"),
                               QStringLiteral("-c"), conf};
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

// The scripted server (servers/http_scripted.py): the answer depends on the request path (see the
// table in the script); every request's bytes up to and including the empty line (and the body of a
// POST) are recorded, in order.
class Scripted : public Server {
public:
    bool Start()
    {
        m_log = m_dir.path() + QStringLiteral("/requests.log");
        m_port = nettest::StartReportingPort(m_process, kvtest::python3With("socket"),
                                             {nettest::ServerScript("http_scripted.py"), m_log}, &m_output);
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
