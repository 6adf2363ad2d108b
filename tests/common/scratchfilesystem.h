#pragma once
// The file systems teams keep shared pages on, made for a test on a fresh folder of its own: the
// ordinary disk (a folder of the test's temporary folder), one without ACLs or extended attributes
// (ramfs, as NFSv3, SMB and sshfs mounts are to a writer), ext4 whose times are whole seconds (an
// image with 128-byte inodes on a loop device, as FAT, SMB and older NFS give) and ext4 mounted
// `sync` (every write waits for the device, as on a slow USB stick). Mounting needs root; Why() says
// why one could not be made, for the test's KVTEST_REQUIRE.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvtest {

enum class TScratchKind { Disk, NoAcl, OneSecond, Sync };

inline const char *ScratchKindName(TScratchKind kind)
{
    switch (kind) {
    case TScratchKind::Disk: return "the ordinary disk";
    case TScratchKind::NoAcl: return "a file system without ACLs (ramfs)";
    case TScratchKind::OneSecond: return "ext4 with one-second times";
    case TScratchKind::Sync: return "ext4 mounted sync";
    }
    return "";
}

class ScratchFileSystem {
public:
    // imageMiB: the size of a loop image (sparse), for the ext4 kinds.
    explicit ScratchFileSystem(TScratchKind kind, int imageMiB = 160)
    {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        // Every account the test plays may reach it.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_path = m_dir.filePath(QStringLiteral("fs"));
        const QByteArray mountPoint = QFile::encodeName(m_path);
        if (::mkdir(mountPoint.constData(), 0755) != 0) {
            m_why = QStringLiteral("cannot make the folder: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        if (kind == TScratchKind::Disk) {
            m_valid = true;
            return;
        }
        if (::geteuid() != 0) {
            m_why = QStringLiteral("only root mounts %1").arg(QString::fromLatin1(ScratchKindName(kind)));
            return;
        }
        if (kind == TScratchKind::NoAcl) {
            if (::mount("kvtest-ramfs", mountPoint.constData(), "ramfs", 0, "mode=0755") != 0) {
                m_why = QStringLiteral("cannot mount ramfs: ") + QString::fromLocal8Bit(std::strerror(errno));
                return;
            }
            m_mounted = true;
            m_valid = true;
            return;
        }
        const QString image = m_dir.filePath(QStringLiteral("fs.img"));
        {
            QFile f(image);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(imageMiB) << 20)) {
                m_why = QStringLiteral("cannot make the image ") + image;
                return;
            }
        }
        QStringList make{QStringLiteral("-q"), QStringLiteral("-F")};
        if (kind == TScratchKind::OneSecond)
            make << QStringLiteral("-I") << QStringLiteral("128");
        make << image;
        if (const QString why = run(QStringLiteral("mkfs.ext4"), make); !why.isEmpty()) {
            m_why = why;
            return;
        }
        const QString options = kind == TScratchKind::Sync ? QStringLiteral("loop,sync") : QStringLiteral("loop");
        if (const QString why = run(QStringLiteral("mount"), {QStringLiteral("-o"), options, image, m_path}); !why.isEmpty()) {
            m_why = why;
            return;
        }
        m_mounted = true;
        ::chmod(mountPoint.constData(), 0755);
        m_valid = true;
    }
    ~ScratchFileSystem()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    ScratchFileSystem(const ScratchFileSystem &) = delete;
    ScratchFileSystem &operator=(const ScratchFileSystem &) = delete;

    bool Valid() const { return m_valid; }
    QString Why() const { return m_why; }
    // The folder the file system is mounted on.
    QString Path() const { return m_path; }

private:
    // Runs a program; "" when it ended well, else what went wrong.
    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(120000))
            return program + QStringLiteral(" could not be run: ") + process.errorString();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()).trimmed();
        return QString();
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_why;
    bool m_valid = false;
    bool m_mounted = false;
};

} // namespace kvtest
