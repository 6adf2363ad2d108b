#include "core/previewfiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes a preview page whole: a new file beside the old one, renamed over it, so that a browser or
// the viewer reading it never sees half a page. The page is written again on every refresh from the
// document, so it is not forced to the disk (that wait was most of a refresh's time).
bool WritePageWhole(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(info.absolutePath() + u"/."_s + info.fileName() + u".kvnew-"_s
                                      + QString::number(QRandomGenerator::global()->generate(), 36));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.constData());
            return false;
        }
        p += n;
        left -= n;
    }
    if (::close(fd) != 0 || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

// The files the road wrote this run, each with the time it was last written: a file changed since
// by someone else is no longer ours.
QHash<QString, QDateTime> &CreatedFiles()
{
    static QHash<QString, QDateTime> files;
    return files;
}

} // namespace

namespace kv::preview {

bool CreatedThisRun(const QString &file)
{
    const QFileInfo info(file);
    const auto it = CreatedFiles().constFind(info.absoluteFilePath());
    return it != CreatedFiles().cend() && info.exists() && info.lastModified() == it.value();
}

bool WritePreviewText(const QString &file, const QString &text)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    if (QFileInfo::exists(path) && !CreatedThisRun(path))
        return false;
    if (!WritePageWhole(path, text.toUtf8()))
        return false;
    CreatedFiles().insert(path, QFileInfo(path).lastModified());
    return true;
}

} // namespace kv::preview
