/*
 * Prepares paths as program arguments and tests whether a path stays in a folder.
 * PathResolvesInside compares two ResolvedPath results as text; these come from a walk that takes
 * a path part by part and calls itself for a symbolic link. An empty result means failure and is
 * passed up through the nested calls.
 */
#include "core/safenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

QString NotAnOption(const QString &pathOrAddress)
{
    return pathOrAddress.startsWith(u'-') ? u"./"_s + pathOrAddress : pathOrAddress;
}

namespace {
QString resolvedPath(const QString &path, int links)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    QString resolved = u"/"_s;
    bool exists = true; // what is below a part that does not exist does not exist either
    for (const QString &part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s)
            continue;
        if (part == u".."_s) {
            // Drops the last part but keeps the root: "/a/b" becomes "/a", and "/a" becomes "/"
            // because at least one character stays.
            resolved = resolved.left(std::max<qsizetype>(1, resolved.lastIndexOf(u'/')));
            continue;
        }
        QString next = resolved == u"/"_s ? resolved + part : resolved + u'/' + part;
        if (exists) {
            const QFileInfo info(next);
            if (info.isSymLink()) {
                // Followed by hand, as written: a link to nothing yet is followed as well, and a
                // ".." in it climbs from where the link stands.
                QByteArray target(4096, '\0');
                const ssize_t n = ::readlink(QFile::encodeName(next).constData(), target.data(), size_t(target.size()));
                // A full buffer may hold a cut-off target, so it counts as failure; the limit of
                // 40 nested links ends loops.
                if (links >= 40 || n <= 0 || n >= target.size())
                    return QString();
                const QString written = QFile::decodeName(target.left(n));
                next = resolvedPath(written.startsWith(u'/') ? written : resolved + u'/' + written, links + 1);
                if (next.isEmpty())
                    return QString();
            } else if (!info.exists()) {
                exists = false;
            }
        }
        resolved = next;
    }
    return resolved;
}
} // namespace

QString ResolvedPath(const QString &path)
{
    return path.isEmpty() ? QString() : resolvedPath(path, 0);
}

bool PathResolvesInside(const QString &path, const QString &folder)
{
    const QString p = ResolvedPath(path), f = ResolvedPath(folder);
    if (p.isEmpty() || f.isEmpty())
        return false;
    // The added slash keeps "/a/bc" out of "/a/b"; the root is tested apart because it would give
    // "//".
    return p == f || f == u"/"_s || p.startsWith(f + u'/');
}
