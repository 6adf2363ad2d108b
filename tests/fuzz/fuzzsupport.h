#pragma once
// What the fuzz targets that work on files share: a scratch folder of the process, whole files
// written there, a settings store and program folder of their own, message boxes answered, and the
// check that a path stays inside a folder.

#include "platform/dialogs.h"
#include "platform/registrystore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kvfuzz {

// Ends the run as a finding when a property does not hold, naming the check's line.
inline void Check(bool ok, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (!ok) {
        std::fprintf(stderr, "kvfuzz: the check at %s:%d failed\n", file, line);
        std::abort();
    }
}

// The process's scratch folder (removed when the process ends), without a trailing "/".
inline QString Scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kvfuzz-XXXXXX"));
    return dir.path();
}

inline QByteArray Bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Writes the file whole (its folder made first); false when it can not be written.
inline bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

inline QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An empty folder at path (what it held removed).
inline QString FreshFolder(const QString &path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// Makes the application object a target needs (QCoreApplication, or QApplication for widgets), once
// for the process.
template <class Application>
void StartApplication()
{
    static int argc = 1;
    static char name[] = "kvfuzz";
    static char *argv[] = {name, nullptr};
    static const Application *application = new Application(argc, argv);
    (void)application;
}

// Moves the settings store and the program's per-user folder into the scratch folder, and answers
// every message box with its first choice (Yes, or OK).
inline void UseScratchHome()
{
    qputenv("KORVEX_HOME", QFile::encodeName(Scratch() + QStringLiteral("/home")));
    kv::RegistryStore::resetInstance();
    kv::setMessageBoxHook([](const MessageBoxRequest &request) {
        return request.Buttons == mbYesNo || request.Buttons == mbYesNoCancel ? idYes : idOK;
    });
}

// True when path names root itself (with itself) or an entry below it: it begins with root and
// "/", and no part of the rest is empty, "." or "..", or holds a NUL.
inline bool IsInside(const QString &root, const QString &path, bool itself = false)
{
    if (itself && path == root)
        return true;
    if (!path.startsWith(root + u'/'))
        return false;
    for (const QStringView part : QStringView(path).mid(root.size() + 1).split(u'/'))
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(QChar(0)))
            return false;
    return true;
}

} // namespace kvfuzz
