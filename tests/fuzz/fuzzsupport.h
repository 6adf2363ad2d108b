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

// The characters of a file without a byte-order mark as the program is to read it: as UTF-8 when
// every byte sequence in it is whole and valid, else every byte a Windows-1252 character. Nothing
// for a file that begins with a byte-order mark.
// The characters of the bytes 0x80 to 0x9F in Windows-1252 (the others are those of Latin-1; the
// five bytes the code page leaves free read as the control characters of the same number).
inline constexpr char16_t Windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline std::optional<QString> DecodedWithoutMark(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return std::nullopt;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QString cp1252;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        cp1252 += QChar(b >= 0x80 && b < 0xA0 ? Windows1252High[b - 0x80] : char16_t(b));
    }
    return cp1252;
}

// The text in Windows-1252; nothing when a character has no byte there.
inline std::optional<QByteArray> EncodedAsWindows1252(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        char16_t u = c.unicode();
        if (u >= 0x80 && u < 0xA0 && u != 0x81 && u != 0x8D && u != 0x8F && u != 0x90 && u != 0x9D)
            return std::nullopt;
        if (u > 0xFF) {
            const char16_t *at = std::find(std::begin(Windows1252High), std::end(Windows1252High), u);
            if (at == std::end(Windows1252High))
                return std::nullopt;
            u = char16_t(0x80 + (at - std::begin(Windows1252High)));
        }
        bytes += char(u);
    }
    return bytes;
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
