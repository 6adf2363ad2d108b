#pragma once
// What the network benchmarks share: free loopback ports, the servers that scripts/setup.sh --tests
// unpacks into a folder of their own, and a local FTP server (vsftpd when we run as root and it is
// unpacked, else pyftpdlib) serving a folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>

#include "buildpaths.h"
#include "common/loopback.h"

#include <unistd.h>

namespace kvbench {

using kvloopback::FreePort;
using kvloopback::PortOpen;

// A file of the unpacked servers, named by its path in its package ("usr/sbin/vsftpd").
inline QString TestServer(const QString &pathInPackage)
{
    return QStringLiteral(KORVEX_TEST_SERVERS_DIR "/") + pathInPackage;
}

// Waits up to five seconds for a server to listen on the port.
inline bool WaitForPort(quint16 port)
{
    for (int i = 0; i < 200 && !PortOpen(port); ++i)
        QThread::msleep(25);
    return PortOpen(port);
}

struct FtpServer {
    bool vsftpd = false;
    QString user, password;
};

// Starts an FTP server on the port serving root, whose "pub" folder is writable; confFolder holds its
// configuration. Answers what was started and how to log in; the caller checks WaitForPort.
inline FtpServer StartFtpServer(QProcess &server, const QString &confFolder, const QString &root, quint16 port)
{
    using namespace Qt::Literals::StringLiterals;
    FtpServer result;
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    QDir(root).mkdir(u"pub"_s);
    // KORVEX_BENCH_FTPD=proftpd measures against proftpd instead.
    const QString proftpd = TestServer(u"usr/sbin/proftpd"_s);
    const QString vsftpd = TestServer(u"usr/sbin/vsftpd"_s);
    if (::geteuid() == 0 && qgetenv("KORVEX_BENCH_FTPD") == "proftpd" && QFileInfo(proftpd).isExecutable()) {
        result.vsftpd = true; // the same ownership rules: the session runs as "ftp"
        QProcess::execute(u"chown"_s, {u"-R"_s, u"ftp:ftp"_s, root + u"/pub"_s});
        QFile c(confFolder + u"/proftpd.conf"_s);
        c.open(QIODevice::WriteOnly);
        const QByteArray dir = confFolder.toUtf8();
        c.write("ServerType standalone\nDefaultServer on\nPort " + QByteArray::number(port) +
                "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser ftp\nGroup nogroup\nPidFile " +
                dir + "/proftpd.pid\nScoreboardFile " + dir +
                "/scoreboard\nDelayTable none\nWtmpLog off\nRequireValidShell off\nUseReverseDNS off\n"
                "AuthPAM off\nTransferLog none\nAllowOverwrite on\n<Anonymous " + root.toUtf8() +
                ">\n  User ftp\n  Group nogroup\n  UserAlias anonymous ftp\n  <Limit WRITE>\n    AllowAll\n"
                "  </Limit>\n</Anonymous>\n");
        c.close();
        server.start(proftpd, {u"-n"_s, u"-q"_s, u"-c"_s, c.fileName()});
        result.user = u"anonymous"_s;
        result.password = u"bench@example.com"_s;
    } else if (::geteuid() == 0 && QFileInfo(vsftpd).isExecutable()) {
        result.vsftpd = true;
        QProcess::execute(u"chown"_s, {u"-R"_s, u"ftp:ftp"_s, root + u"/pub"_s});
        // It shuts its unprivileged part in an empty folder.
        QDir(confFolder).mkdir(u"empty"_s);
        QFile c(confFolder + u"/vsftpd.conf"_s);
        c.open(QIODevice::WriteOnly);
        c.write("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + QByteArray::number(port) +
                "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=" +
                root.toUtf8() +
                "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                "anon_other_write_enable=YES\nallow_writeable_chroot=YES\npasv_enable=NO\nport_enable=YES\n"
                "connect_from_port_20=NO\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                "xferlog_enable=NO\ndirmessage_enable=NO\nsecure_chroot_dir=" + confFolder.toUtf8() + "/empty\n");
        c.close();
        server.start(vsftpd, {c.fileName()});
        result.user = u"anonymous"_s;
        result.password = u"bench@example.com"_s;
    } else {
        QFile s(confFolder + u"/pyftpd.py"_s);
        s.open(QIODevice::WriteOnly);
        s.write("import sys\nfrom pyftpdlib.authorizers import DummyAuthorizer\n"
                "from pyftpdlib.handlers import FTPHandler\nfrom pyftpdlib.servers import FTPServer\n"
                "a = DummyAuthorizer()\na.add_user('user', 'secret', sys.argv[2], perm='elradfmwMT')\n"
                "FTPHandler.authorizer = a\nFTPServer(('127.0.0.1', int(sys.argv[1])), FTPHandler).serve_forever()\n");
        s.close();
        server.start(u"/usr/bin/python3"_s, {s.fileName(), QString::number(port), root});
        result.user = u"user"_s;
        result.password = u"secret"_s;
    }
    return result;
}

// One benchmark round of `lftp mirror -R` (active mode, as our client) of the local folder into
// pub/<prefix><n> of the server, n counting the rounds of the run so that every repetition has a
// folder of its own; check (untimed) looks at what arrived there.
inline void LftpMirrorRounds(benchmark::State &state, const QString &user, const QString &password, quint16 port,
                             const QString &local, const QString &prefix, const std::function<void(const QString &remote)> &check)
{
    using namespace Qt::Literals::StringLiterals;
    if (QStandardPaths::findExecutable(u"lftp"_s).isEmpty())
        return state.SkipWithError("lftp is missing: install the Debian package lftp");
    static int run = 0;
    for (auto _ : state) {
        const QString remote = prefix + QString::number(run++);
        const QString script = u"set ftp:passive-mode off; set net:max-retries 1; set cmd:fail-exit yes; "
                               "open -u %1,%2 ftp://127.0.0.1:%3; mirror -R %4 pub/%5; quit"_s
                                   .arg(user, password)
                                   .arg(port)
                                   .arg(local, remote);
        if (QProcess::execute(u"lftp"_s, {u"-c"_s, script}) != 0) {
            state.SkipWithError("lftp failed");
            break;
        }
        state.PauseTiming();
        check(remote);
        state.ResumeTiming();
    }
}

} // namespace kvbench
