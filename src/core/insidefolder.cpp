#include "core/insidefolder.h"

#include "core/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool linkStat(const QString &path, struct stat &st)
{
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The path made absolute as it stands: its ".." parts are left for the system, which takes them
// from where a link before them leads, as opening the path does.
QString absoluteAsWritten(const QString &path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
}

bool isBelow(const QString &resolved, const QString &resolvedFolder)
{
    if (resolved.isEmpty() || resolvedFolder.isEmpty())
        return false;
    if (resolved == resolvedFolder)
        return true;
    return resolved.startsWith(resolvedFolder == u"/"_s ? resolvedFolder : resolvedFolder + u'/');
}

} // namespace

QString ResolvedPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QByteArray local = QFile::encodeName(absoluteAsWritten(path));
    char buffer[PATH_MAX];
    if (!::realpath(local.constData(), buffer))
        return {};
    return QFile::decodeName(buffer);
}

bool IsPathInsideFolder(const QString &path, const QString &folder)
{
    return isBelow(ResolvedPath(path), ResolvedPath(folder));
}

bool IsDanglingLink(const QString &path)
{
    struct stat st {};
    return linkStat(path, st) && S_ISLNK(st.st_mode) && ResolvedPath(path).isEmpty();
}

bool IsWriteInsideFolder(const QString &path, const QString &folder)
{
    const QString resolvedFolder = ResolvedPath(folder);
    if (resolvedFolder.isEmpty())
        return false;
    QString part = absoluteAsWritten(path);
    for (;;) {
        struct stat st {};
        if (linkStat(part, st)) {
            // The deepest part that is there: a link to nothing would be made by the write.
            return isBelow(ResolvedPath(part), resolvedFolder);
        }
        const qsizetype slash = part.lastIndexOf(u'/');
        if (slash <= 0)
            return false;
        part.truncate(slash);
    }
}

QString NameBelowFolder(const QString &path, const QString &root)
{
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    if (!base.isEmpty() && cleaned.startsWith(base == u"/"_s ? base : base + u'/'))
        return cleaned.mid(base == u"/"_s ? 1 : base.size() + 1);
    return cleaned;
}

TFolderInside ListFolderInside(const QString &folder, const QString &root)
{
    TFolderInside result;
    const QString resolvedRoot = ResolvedPath(root);
    QStringList folders, others;
    ListFolder(folder, folders, others);
    // ListFolder takes entries as they are: its folders are real folders, links are among the others.
    for (const QString &name : std::as_const(folders)) {
        const QString path = JoinPath(folder, name);
        if (isBelow(ResolvedPath(path), resolvedRoot))
            result.Folders << path;
        else
            result.Outside << NameBelowFolder(path, root);
    }
    for (const QString &name : std::as_const(others)) {
        const QString path = JoinPath(folder, name);
        const QString resolved = ResolvedPath(path);
        if (resolved.isEmpty()) {
            struct stat st {};
            if (linkStat(path, st) && S_ISLNK(st.st_mode))
                result.Dangling << NameBelowFolder(path, root);
            continue;
        }
        struct stat st {};
        if (::stat(QFile::encodeName(resolved).constData(), &st) != 0)
            continue;
        if (!isBelow(resolved, resolvedRoot)) {
            if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
                result.Outside << NameBelowFolder(path, root);
            continue;
        }
        if (S_ISREG(st.st_mode))
            result.Files << path;
    }
    return result;
}
