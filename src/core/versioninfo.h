#pragma once
// The version information that Windows executables carry (a VS_VERSIONINFO block in the resource
// section of a PE file): the fixed version numbers and the named strings such as "ProductVersion".
//
// The reader is our own, bounded parser of the PE file and of the block: every offset and length
// read from the file is checked against what is there, the resource tree is walked to a fixed
// depth, and the block's nodes are capped in number and depth, so that any file (truncated,
// hostile, or not a PE file at all) gives an answer or one of the errors below. Linux programs
// (ELF files) carry no version information.

#include "platform/exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class EVerInfoError : public Exception {
public:
    using Exception::Exception;
};
class ENoVerInfoError : public Exception {
public:
    using Exception::Exception;
};
class eNoFixeVerInfo : public Exception {
public:
    using Exception::Exception;
};

// The fixed part of the version information (VS_FIXEDFILEINFO, 52 bytes, little-endian words).
struct TVSFixedFileInfo {
    std::uint32_t dwSignature = 0;
    std::uint32_t dwStrucVersion = 0;
    std::uint32_t dwFileVersionMS = 0;
    std::uint32_t dwFileVersionLS = 0;
    std::uint32_t dwProductVersionMS = 0;
    std::uint32_t dwProductVersionLS = 0;
    std::uint32_t dwFileFlagsMask = 0;
    std::uint32_t dwFileFlags = 0;
    std::uint32_t dwFileOS = 0;
    std::uint32_t dwFileType = 0;
    std::uint32_t dwFileSubtype = 0;
    std::uint32_t dwFileDateMS = 0;
    std::uint32_t dwFileDateLS = 0;
};
inline constexpr int FixedFileInfoSize = 52;

// File flag bits.
inline constexpr std::uint32_t VS_FF_DEBUG = 0x1;
inline constexpr std::uint32_t VS_FF_PRERELEASE = 0x2;
inline constexpr std::uint32_t VS_FF_PRIVATEBUILD = 0x8;
inline constexpr std::uint32_t VS_FF_SPECIALBUILD = 0x20;

// The standard string names, by kind.
enum TVerInfoString {
    viCompanyName, viFileDescription, viFileVersion, viInternalName, viLegalCopyright, viLegalTrademarks,
    viOriginalFilename, viProductName, viProductVersion, viComments
};
QString VerInfoStringName(int kind);

namespace kv {
// Limits of the reader.
inline constexpr qint64 MaxVersionFileSize = qint64(256) << 20; // larger files are not read
inline constexpr int MaxPeSections = 96;
inline constexpr int MaxResourceEntries = 4096;   // entries looked at in one resource directory
inline constexpr int MaxVersionNodes = 2048;      // nodes of one version block
inline constexpr int MaxVersionDepth = 8;

// What reading a file's version block found.
enum class VersionBlockStatus { Found, None, Unreadable };
// The version block (the VS_VERSIONINFO resource's bytes) of a PE file's contents. None when the
// bytes are not a PE file or it has no version resource; Unreadable when the resource is there but
// its bytes lie outside the file.
VersionBlockStatus versionBlockOf(const QByteArray &file, QByteArray *block);
// The same for a file on disk; a file that can not be read has none.
VersionBlockStatus versionBlockOfFile(const QString &fileName, QByteArray *block);
// The value that a query path names in a version block, as VerQueryValue answers it: "\" the fixed
// information, "\VarFileInfo\Translation" the translation table, "\StringFileInfo\<lang><cp>\<name>"
// a string (UTF-16 bytes without the terminating zero). Keys compare without case (ASCII). Nothing
// when the path names no value.
std::optional<QByteArray> verQueryValue(const QByteArray &block, const QString &path);
// The fixed information read from the first 52 bytes.
TVSFixedFileInfo fixedInfoFrom(const QByteArray &bytes);
} // namespace kv

class TVerInfoRes {
public:
    // Reads the file's version information. Raises ENoVerInfoError "No Version Info Available."
    // when it has none, EVerInfoError "Cannot obtain version info." when it can not be read and
    // "No language info." without a translation table, eNoFixeVerInfo "No fixed file info" without
    // the fixed information.
    explicit TVerInfoRes(const QString &fileName);

    // The string of the first translation; empty when the file does not have it.
    QString GetVersionString(int kind) const;
    QString FileName() const { return m_fileName; }
    std::uint16_t Language() const { return m_language; }
    std::uint16_t CodePage() const { return m_codePage; }
    const TVSFixedFileInfo &FixedInfo() const { return m_fixed; }
    // "Pre-release", "Private build", "Special build", "Debug", in that order, for the flags set.
    const QStringList &Flags() const { return m_flags; }

private:
    void ReadVersionBlock();
    void ReadFixedInfo();
    void ReadFileFlags();

    QString m_fileName;
    QByteArray m_data;
    std::uint16_t m_language = 0;
    std::uint16_t m_codePage = 0;
    TVSFixedFileInfo m_fixed;
    QStringList m_flags;
};

// The fixed information of the file, or all zeros when it has none. Never raises.
TVSFixedFileInfo GetFixedFileInfo(const QString &fileName);
// The file version as "major.minor.release.build"; "0.0.0.0" for a file without version
// information. Never raises.
QString GetFileVersionText(const QString &fileName);
