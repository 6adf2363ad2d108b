#pragma once
// FTP servers for the tests, each started on 127.0.0.1 on a port it holds, stopped afterwards:
// pyftpdlib, vsftpd (anonymous, as a plain process), and a scripted server for hostile replies.

#include "common/testsupport.h"
#include "netsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ftptest {

using nettest::FreePort;
using nettest::ReadFile;
using nettest::Sha256;
using nettest::WriteFile;

// A file of pseudo-random bytes (the same for one seed).
inline void WriteRandomFile(const QString &path, qint64 size, quint32 seed = 1)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray block(1 << 20, '\0');
    quint32 x = seed;
    for (qint64 done = 0; done < size;) {
        for (char &c : block) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        const qint64 n = qMin<qint64>(block.size(), size - done);
        f.write(block.constData(), n);
        done += n;
    }
}

// A server process, stopped when the object goes; port is the one it listens on.
class ServerProcess {
public:
    ServerProcess() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    ~ServerProcess() { Stop(); }

    void Stop() { nettest::StopProcess(m_process); }
    QByteArray Output() { return m_output + m_process.readAll(); }

    quint16 port = 0;

protected:
    // A Python script that binds port 0 and prints "PORT <n>", run by the interpreter that has the
    // module it needs.
    bool StartScript(const char *module, const QStringList &args)
    {
        port = nettest::StartReportingPort(m_process, kvtest::python3With(module), args, &m_output);
        return port != 0;
    }
    bool StartWithConfig(const QString &program, const std::function<QStringList(quint16)> &argsForPort)
    {
        port = nettest::StartOnFreePort(m_process, program, argsForPort);
        return port != 0;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// pyftpdlib with one user whose home is root.
class PyFtpd : public ServerProcess {
public:
    bool Start(const QString &root)
    {
        const QString script = m_dir.filePath(QStringLiteral("pyftpd.py"));
        WriteFile(script, R"PY(import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root = sys.argv[1]
auth = DummyAuthorizer()
auth.add_user("user", "secret", root, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.banner = "pyftpdlib ready"
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
)PY");
        return StartScript("pyftpdlib", {script, root});
    }

private:
    QTemporaryDir m_dir;
};

// vsftpd as a plain process with anonymous log-in; uploads go to root/pub, which belongs to the
// anonymous user "ftp". Needs root (vsftpd drops to "ftp" itself).
class Vsftpd : public ServerProcess {
public:
    bool Start(const QString &root)
    {
        const QString conf = m_dir.filePath(QStringLiteral("vsftpd.conf"));
        return StartWithConfig(QStringLiteral("vsftpd"), [&](quint16 port) {
            QByteArray text;
            text += "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + QByteArray::number(port) +
                    "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                    "anon_root=" + root.toUtf8() + "\nwrite_enable=YES\nanon_upload_enable=YES\n"
                    "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\n"
                    "allow_writeable_chroot=YES\npasv_enable=NO\nport_enable=YES\nconnect_from_port_20=NO\n"
                    "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nhide_ids=NO\nuse_localtime=NO\n"
                    "xferlog_enable=NO\ndirmessage_enable=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
                    "ftp_username=ftp\nnopriv_user=ftp\n";
            WriteFile(conf, text);
            QFile::setPermissions(conf, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return QStringList{conf};
        });
    }

private:
    QTemporaryDir m_dir;
};

// Where scripts/setup.sh unpacks the FTP servers whose Debian packages conflict with vsftpd.
inline QString PrivateServer(const QString &program)
{
    return QStringLiteral("/opt/korvex-ftpd/usr/sbin/") + program;
}

// pure-ftpd in the foreground with one virtual user "user" / "secret", run as the system user
// "ftp", shut in root. Needs root.
class PureFtpd : public ServerProcess {
public:
    bool Start(const QString &root)
    {
        const QString passwd = m_dir.filePath(QStringLiteral("passwd"));
        const QString db = m_dir.filePath(QStringLiteral("passwd.pdb"));
        QProcess pw;
        pw.setProcessChannelMode(QProcess::MergedChannels);
        pw.start(QStringLiteral("/opt/korvex-ftpd/usr/bin/pure-pw"),
                 {QStringLiteral("useradd"), QStringLiteral("user"), QStringLiteral("-u"), QStringLiteral("ftp"),
                  QStringLiteral("-g"), QStringLiteral("ftp"), QStringLiteral("-d"), root, QStringLiteral("-f"), passwd});
        pw.write("secret\nsecret\n");
        pw.closeWriteChannel();
        if (!pw.waitForFinished(10000) || pw.exitCode() != 0)
            return false;
        pw.start(QStringLiteral("/opt/korvex-ftpd/usr/bin/pure-pw"),
                 {QStringLiteral("mkdb"), db, QStringLiteral("-f"), passwd});
        if (!pw.waitForFinished(10000) || pw.exitCode() != 0)
            return false;
        return StartWithConfig(PrivateServer(QStringLiteral("pure-ftpd")), [&](quint16 port) {
            return QStringList{QStringLiteral("-S"), QStringLiteral("127.0.0.1,%1").arg(port), QStringLiteral("-l"),
                               QStringLiteral("puredb:") + db, QStringLiteral("-E"), QStringLiteral("-H")};
        });
    }

private:
    QTemporaryDir m_dir;
};

// proftpd in the foreground with anonymous log-in shut in root, run as the system user "ftp". Needs
// root.
class ProFtpd : public ServerProcess {
public:
    bool Start(const QString &root)
    {
        const QString conf = m_dir.filePath(QStringLiteral("proftpd.conf"));
        return StartWithConfig(PrivateServer(QStringLiteral("proftpd")), [&](quint16 port) {
            const QByteArray dir = m_dir.path().toUtf8();
            QByteArray text = "ServerType standalone\nDefaultServer on\nPort " + QByteArray::number(port) +
                              "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser ftp\n"
                              "Group nogroup\nPidFile " + dir + "/proftpd.pid\nScoreboardFile " + dir +
                              "/scoreboard\nDelayTable none\nWtmpLog off\nRequireValidShell off\n"
                              "UseReverseDNS off\nAuthPAM off\nTransferLog none\n"
                              "<Anonymous " + root.toUtf8() + ">\n  User ftp\n  Group nogroup\n"
                              "  UserAlias anonymous ftp\n  <Limit WRITE SITE_CHMOD>\n    AllowAll\n  </Limit>\n"
                              "</Anonymous>\n";
            WriteFile(conf, text);
            return QStringList{QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), conf};
        });
    }

private:
    QTemporaryDir m_dir;
};

// The scripted server: one Python process whose behaviour is chosen by mode.
class ScriptedFtpd : public ServerProcess {
public:
    bool Start(const QString &mode)
    {
        const QString script = m_dir.filePath(QStringLiteral("scripted.py"));
        WriteFile(script, R"PY(import socket, sys, threading, time
mode = sys.argv[1]
LOG = sys.argv[2]
PAYLOAD = bytes(range(256)) * 400  # 102400 bytes
EOL = "\n" if mode == "lf_only" else "\r\n"
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(5)
print("PORT %d" % srv.getsockname()[1], flush=True)

def send(c, text):
    c.sendall((text + EOL).encode("latin-1"))

def data_conn(addr):
    d = socket.socket()
    d.connect(addr)
    return d

def reset(d):
    d.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    d.close()

def commands(f):
    # Every command line received, logged as it arrives (the PORT argument left out).
    for raw in f:
        line = raw.replace(b"\xff\xf4", b"").replace(b"\xff\xf2", b"").replace(b"\xff", b"")
        line = line.decode("latin-1").rstrip("\r\n")
        with open(LOG, "a") as log:
            log.write(("PORT" if line.upper().startswith("PORT ") else line) + "\n")
        yield raw

def wait_abort(c, f):
    c.settimeout(30)
    try:
        for raw in commands(f):
            if b"ABOR" in raw:
                send(c, "426 Transfer aborted.")
                send(c, "226 ABOR ok.")
                return
    except Exception:
        return

def wait_abort_silent(f):
    # Some servers answer nothing at all to an ABOR behind the Telnet interrupt.
    for raw in commands(f):
        if b"ABOR" in raw:
            return

listed = [0]

def session(c):
    f = c.makefile("rb")
    if mode == "stall_greeting":
        time.sleep(30)
        return
    if mode == "garbage_greeting":
        send(c, "hello there")
        time.sleep(2)
        return
    if mode == "lf_only":
        send(c, "220-Welcome")
        send(c, "a free text line")
        send(c, "220 ready")
    else:
        send(c, "220 scripted ready")
    addr = None
    for raw in commands(f):
        line = raw.replace(b"\xff\xf4", b"").replace(b"\xff\xf2", b"").replace(b"\xff", b"")
        line = line.decode("latin-1").rstrip("\r\n")
        cmd, _, arg = line.partition(" ")
        cmd = cmd.upper()
        if cmd == "USER":
            send(c, "331 password please")
        elif cmd == "PASS":
            if mode == "lf_only":
                send(c, "230-Logged in")
                send(c, "230-more text")
                send(c, "230 ok")
            else:
                send(c, "230 ok")
        elif cmd == "SYST":
            send(c, "215 UNIX Type: L8")
        elif cmd == "PWD":
            if mode == "bad_pwd":
                send(c, "what?")
            elif mode == "silent_pwd":
                time.sleep(30)
                return
            elif mode == "long_line":
                c.sendall(b"x" * 200000)
                time.sleep(5)
                return
            else:
                send(c, '257 "/" is the current directory')
        elif cmd in ("TYPE", "NOOP", "CWD"):
            send(c, "200 ok")
        elif cmd == "PORT":
            p = [int(x) for x in arg.split(",")]
            addr = (".".join(map(str, p[:4])), p[4] * 256 + p[5])
            send(c, "200 PORT ok")
        elif cmd == "LIST" and mode == "list_450" and listed[0] == 0:
            listed[0] += 1
            d = data_conn(addr)
            send(c, "150 Opening ASCII mode data connection")
            send(c, "450 No files found")
            d.close()
        elif cmd == "LIST":
            d = data_conn(addr)
            send(c, "150 listing")
            lines = ["-rw-r--r-- 1 u g 10 Jan 1 2020 ok.txt", "-rw-r--r-- 1 u g 10 Jan 1 2020 ../evil",
                     "-rw-r--r-- 1 u g 10 Jan 1 2020 a/b", "drwxr-xr-x 2 u g 10 Jan 1 2020 ..",
                     "drwxr-xr-x 2 u g 10 Jan 1 2020 .", "-rw-r--r-- 1 u g 10 Jan 1 2020 bad\x01name",
                     "drwxr-xr-x 2 u g 10 Jan 1 2020 sub dir"]
            d.sendall(("\r\n".join(lines) + "\r\n").encode("latin-1"))
            if mode == "list_reset":
                reset(d)
                time.sleep(0.3)
            else:
                d.close()
            send(c, "226 done")
        elif cmd == "RETR":
            d = data_conn(addr) if mode not in ("intruder", "reply_before_data", "reply_without_data") else None
            if mode == "drop_data":
                send(c, "150 Opening BINARY mode data connection for f (%d bytes)." % len(PAYLOAD))
                d.sendall(PAYLOAD[:50000])
                d.close()
                send(c, "226 Transfer complete.")
            elif mode == "drop_control":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                time.sleep(0.2)
                c.close()
                d.close()
                return
            elif mode == "abort_silent":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                wait_abort_silent(f)
                d.close()
            elif mode == "retr_421":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                time.sleep(0.2)
                send(c, "421 Timeout.")
                c.close()
                d.close()
                return
            elif mode == "stall_transfer":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                wait_abort(c, f)
                d.close()
            elif mode in ("reset_data", "reset_no_data", "reset_no_reply"):
                send(c, "150 Opening data connection.")
                if mode != "reset_no_data":
                    d.sendall(PAYLOAD[:50000])
                reset(d)
                time.sleep(0.5)
                if mode != "reset_no_reply":
                    send(c, "226 Transfer complete.")
            elif mode == "reset_after_reply":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                send(c, "226 Transfer complete.")
                time.sleep(0.3)
                reset(d)
            elif mode == "reply_without_data":
                send(c, "150 Opening BINARY mode data connection for f (%d bytes)." % len(PAYLOAD))
                send(c, "226 Transfer complete.")
            elif mode == "reply_before_data":
                send(c, "150 Opening BINARY mode data connection for f (%d bytes)." % len(PAYLOAD))
                send(c, "226 Transfer complete.")
                time.sleep(0.3)
                d = data_conn(addr)
                d.sendall(PAYLOAD)
                d.close()
            elif mode in ("close_then_426", "reply_426_then_close"):
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                if mode == "close_then_426":
                    d.close()
                    time.sleep(0.3)
                send(c, "426 Connection closed; transfer aborted.")
                time.sleep(0.3)
                d.close()
            elif mode == "reply_then_drop_control":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                send(c, "226 Transfer complete.")
                time.sleep(0.2)
                c.shutdown(socket.SHUT_RDWR)  # close() alone waits for the reader to go
                c.close()
                time.sleep(2)
                reset(d)
                return
            else:
                send(c, "150 Opening BINARY mode data connection for f (%d bytes)." % len(PAYLOAD))
                if mode == "intruder":
                    e = socket.socket()
                    e.bind(("127.0.0.2", 0))
                    e.connect(addr)
                    e.sendall(b"EVIL" * 1000)
                    time.sleep(0.3)
                    e.close()
                    d = data_conn(addr)
                d.sendall(PAYLOAD)
                d.close()
                send(c, "226 Transfer complete.")
        elif cmd == "STOR":
            d = data_conn(addr)
            send(c, "150 Ok to send data.")
            if mode == "stor_reset":
                d.recv(10000)
                reset(d)
                time.sleep(0.3)
                send(c, "226 Transfer complete.")
            else:
                while d.recv(65536):
                    pass
                d.close()
                send(c, "426 Connection closed; transfer aborted." if mode == "stor_426" else "226 Transfer complete.")
        elif cmd == "ABOR":
            send(c, "225 No transfer to abort.")
        elif cmd == "QUIT":
            send(c, "221 bye")
            return
        else:
            send(c, "500 unknown command")

def serve(conn):
    try:
        session(conn)
    except Exception:
        pass
    try:
        conn.close()
    except Exception:
        pass

while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY");
        m_log = m_dir.filePath(QStringLiteral("commands.log"));
        return StartScript("socket", {script, mode, m_log});
    }
    // The commands received so far, oldest first, joined by ", ".
    QString Commands() const
    {
        QString text = QString::fromLatin1(ReadFile(m_log)).trimmed();
        text.replace(u'\n', QStringLiteral(", "));
        return text;
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
};

} // namespace ftptest
