#pragma once
// FTP servers for the tests, each started on 127.0.0.1 on a port it holds, stopped afterwards:
// pyftpdlib, vsftpd (anonymous), pure-ftpd and proftpd (the three run as plain processes from the
// folder scripts/setup.sh --tests unpacks them into), and a scripted server for hostile replies. The Python ones live in servers/ and log every command
// they receive.

#include "common/testsupport.h"
#include "netsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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
    qint64 Pid() const { return m_process.processId(); }

    // The commands a server that logs them has received so far, oldest first, joined by ", ".
    QString Commands() const
    {
        QString text = QString::fromUtf8(ReadFile(LogFile())).trimmed();
        text.replace(u'\n', QStringLiteral(", "));
        return text;
    }
    // Waits until the log holds exactly the expected commands (the server may still be writing
    // the last line) and returns what it holds then.
    QString CommandsWhenComplete(const QString &expected) const
    {
        (void)QTest::qWaitFor([&] { return Commands() == expected; }, 3000);
        return Commands();
    }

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

    QString LogFile() const { return m_logDir.filePath(QStringLiteral("commands.log")); }

private:
    QProcess m_process;
    QByteArray m_output;
    QTemporaryDir m_logDir;
};

// pyftpdlib (servers/pyftpd.py) with one user, "user" / "secret", whose home is root; with
// cutAfterBytes, a session whose transfer has moved that many bytes is closed with a 421.
class PyFtpd : public ServerProcess {
public:
    bool Start(const QString &root, qint64 cutAfterBytes = 0)
    {
        QStringList args{nettest::ServerScript("pyftpd.py"), root, LogFile()};
        if (cutAfterBytes > 0)
            args << QString::number(cutAfterBytes);
        return StartScript("pyftpdlib", args);
    }
};

// pyftpdlib serving a tree that never ends (servers/pyftpd_endless.py): "/site" holds page.htm,
// "again" (which the server names "/site" once changed into) and "d1"; each folder "d<n>" holds
// page.htm and "d<n+1>", every level's name made nameLength characters long with "x"; user "user" /
// "secret". root receives the two pages the server sends.
class EndlessFtpd : public ServerProcess {
public:
    bool Start(const QString &root, int nameLength)
    {
        return StartScript("pyftpdlib", {nettest::ServerScript("pyftpd_endless.py"), root, LogFile(), QString::number(nameLength)});
    }
    // The name of the folder of level n.
    static QString LevelName(int n, int nameLength)
    {
        const QString name = QStringLiteral("d%1").arg(n);
        return name + QString(qMax<qsizetype>(0, nameLength - name.size()), u'x');
    }
    // How many levels of such folders stand below folder locally, gone down below each one's
    // descriptor (a path too long to be named is no limit here).
    static int LevelsBelow(const QString &folder, int nameLength)
    {
        int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int levels = 0;
        while (fd >= 0) {
            const int next = ::openat(fd, LevelName(levels + 1, nameLength).toUtf8().constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
            if (fd >= 0)
                ++levels;
        }
        return levels;
    }
};

// Cancels a walk that has not ended by the deadline, through the event loop the walk runs while it
// waits on the server: a walk that would never end fails its test instead of hanging it.
class WalkWatchdog {
public:
    WalkWatchdog(int ms, std::function<void()> cancel)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this, cancel = std::move(cancel)] {
            m_fired = true;
            cancel();
        });
        m_timer.start(ms);
    }
    bool Fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};

// A server program unpacked by scripts/setup.sh --tests.
inline QString PrivateServer(const QString &program)
{
    return kvtest::testServer(QStringLiteral("usr/sbin/") + program);
}

// vsftpd as a plain process with anonymous log-in; uploads go to root/pub, which belongs to the
// anonymous user "ftp". Needs root (vsftpd drops to "ftp" itself, shut in an empty folder of its
// own).
class Vsftpd : public ServerProcess {
public:
    bool Start(const QString &root, const QByteArray &moreConfig = {})
    {
        const QString conf = m_dir.filePath(QStringLiteral("vsftpd.conf"));
        const QString empty = m_dir.filePath(QStringLiteral("empty"));
        if (!QDir().mkpath(empty))
            return false;
        return StartWithConfig(PrivateServer(QStringLiteral("vsftpd")), [&](quint16 port) {
            QByteArray text;
            text += "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + QByteArray::number(port) +
                    "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                    "anon_root=" + root.toUtf8() + "\nwrite_enable=YES\nanon_upload_enable=YES\n"
                    "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\n"
                    "allow_writeable_chroot=YES\npasv_enable=NO\nport_enable=YES\nconnect_from_port_20=NO\n"
                    "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nhide_ids=NO\nuse_localtime=NO\n"
                    "xferlog_enable=NO\ndirmessage_enable=NO\nsecure_chroot_dir=" + empty.toUtf8() +
                    "\nftp_username=ftp\nnopriv_user=ftp\n" + moreConfig;
            WriteFile(conf, text);
            QFile::setPermissions(conf, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return QStringList{conf};
        });
    }

private:
    QTemporaryDir m_dir;
};

// pure-ftpd in the foreground with one virtual user "user" / "secret", run as the system user
// "ftp", shut in root. Needs root.
class PureFtpd : public ServerProcess {
public:
    bool Start(const QString &root)
    {
        const QString passwdFile = m_dir.filePath(QStringLiteral("passwd"));
        const QString db = m_dir.filePath(QStringLiteral("passwd.pdb"));
        // The line pure-pw useradd writes, with a SHA-512 crypt hash of "secret" (which the server
        // checks with crypt()): pure-pw's own argon2id hash takes seconds per log-in.
        const passwd *ftp = ::getpwnam("ftp");
        const group *ftpGroup = ::getgrnam("ftp");
        if (!ftp || !ftpGroup)
            return false;
        const QByteArray hash =
            "$6$abcdefgh$ltjgWl6579NluT/Vi1nwEvcil.G5Nbc4NiXZaNGStk8PSwGfQv72N2CKPPrVACtLtip/cZ/1GM/O6IND4WQhG.";
        WriteFile(passwdFile, "user:" + hash + ':' + QByteArray::number(ftp->pw_uid) + ':' +
                                  QByteArray::number(ftpGroup->gr_gid) + "::" + QFile::encodeName(root) +
                                  "/./::::::::::::\n");
        QProcess pw;
        pw.setProcessChannelMode(QProcess::MergedChannels);
        pw.start(kvtest::testServer(QStringLiteral("usr/bin/pure-pw")),
                 {QStringLiteral("mkdb"), db, QStringLiteral("-f"), passwdFile});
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
    bool Start(const QString &root, const QByteArray &moreConfig = {})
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
                              "</Anonymous>\n" + moreConfig;
            WriteFile(conf, text);
            return QStringList{QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), conf};
        });
    }

private:
    QTemporaryDir m_dir;
};

// The scripted server (servers/ftp_scripted.py): one Python process whose behaviour is chosen by
// mode.
class ScriptedFtpd : public ServerProcess {
public:
    bool Start(const QString &mode) { return StartScript("socket", {nettest::ServerScript("ftp_scripted.py"), mode, LogFile()}); }
};

} // namespace ftptest
