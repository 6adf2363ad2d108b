#pragma once
// The language knowledge as one data set: what the readable sources in data/Syntax/ say, and what
// the compiled syntax file "Syntax/Syntax.bin" holds. The syntax compiler (korvex_syntaxc) reads the
// sources and writes the compiled file at build time; the syntax managers read the compiled file.
//
// Compiled file layout (all numbers little-endian):
//   8 bytes  "KVSYNTAX"
//   u32      format version (SyntaxFormatVersion)
//   u32      payload size in bytes
//   u32      CRC-32 (IEEE) of the payload
//   payload  the data set: strings as u32 length in UTF-16 units followed by the UTF-16LE units,
//            lists as u32 count followed by the items, in the order of SyntaxData's fields.
// The reader checks the header, the size and the checksum first, then every count and index
// against what is left, so a damaged or hostile file is refused with EFileError and never read
// past its end.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <unordered_map>

#include "components/syntaxmanagers.h"
#include "core/ascii.h"

namespace kv::syntax {

inline constexpr char SyntaxMagic[8] = {'K', 'V', 'S', 'Y', 'N', 'T', 'A', 'X'};
inline constexpr quint32 SyntaxFormatVersion = 4;
// The oldest version the reader still takes (a per-user copy made by an earlier program): version 2
// lacks the not-listed marks, the elements' own attributes and the script objects' filters and
// rules, which read as none (every object then counts under every rule); versions 2 and 3 lack the
// keywords' rules (every keyword counts under every rule).
inline constexpr quint32 OldestSyntaxFormatVersion = 2;
inline constexpr int SyntaxHeaderSize = 20;
inline constexpr qint64 MaxSyntaxFileSize = 16 * 1024 * 1024;

// The relative name of the compiled file in the program folder.
inline constexpr char SyntaxFileName[] = "Syntax/Syntax.bin";
// The script syntax file: a compiled file of the same layout holding only the script knowledge
// (SyntaxData::Scripts), which the main window loads into its script-syntax manager at start-up.
inline constexpr char ScriptSyntaxFileName[] = "Syntax/Script.bin";

struct ElementData {
    QString Name;
    QString Description;
    TEndTagRule EndTag = TEndTagRule::Required;
    quint8 Standards = 0;
    bool Block = false;
    QList<quint32> Attributes;    // indexes into SyntaxData::Attributes
    QList<quint32> OwnAttributes; // those of Attributes that are not global or event ones, in the
                                  // order the element's line names them
    bool NotListed = false;
};

struct ScriptData {
    QStringList Keywords;
    // Per keyword, the language filter's rules under which it is a keyword; empty (or missing):
    // under every rule.
    QList<QStringList> KeywordStandards;
    QList<TScriptObject> Objects;
    QList<bool> Global; // per object: known by name (true) or only an answer type (false)
};

struct SyntaxData {
    // Every distinct attribute an element can have; an attribute that an element requires is an
    // entry of its own with Required set.
    QList<TAttributeInfo> Attributes;
    QList<ElementData> Elements;
    QList<TCssPropertyInfo> CssProperties;
    QList<QPair<QString, QString>> Colours;  // name, "#rrggbb"
    QList<QPair<QString, QString>> Entities; // name, its characters
    ScriptData Scripts[2];                   // TScriptLanguage::JavaScript, VBScript

    bool operator==(const SyntaxData &other) const;
};

// Reads the sources of a folder (html-attributes.txt, html-elements.txt, css-properties.txt,
// colours.txt, entities.txt, javascript.txt, vbscript.txt). Throws EFileError naming the file and
// line of the first fault.
SyntaxData ReadSyntaxSources(const QString &folder);

// The data set with only its script knowledge (what the script syntax file holds).
SyntaxData ScriptPart(const SyntaxData &data);

// The compiled file's bytes, and back. DecodeSyntaxFile throws EFileError for anything that is not
// a complete, undamaged compiled file of this version; name is used in the message.
// EncodeSyntaxFile writes the current version unless an older one the reader takes is asked for
// (what the older version cannot hold is left out).
QByteArray EncodeSyntaxFile(const SyntaxData &data, quint32 version = SyntaxFormatVersion);
SyntaxData DecodeSyntaxFile(const QByteArray &bytes, const QString &name = QString());
// Reads and decodes a compiled file (EFileError when it cannot be read).
SyntaxData LoadSyntaxFile(const QString &path);

quint32 Crc32(const char *data, qsizetype size);

// Hash of the text under ASCII folding (agrees with kv::ascii::equalsIgnoringCase).
size_t HashFolded(QStringView s);

// Hash tables keyed by names that compare ASCII-case-insensitively, or exactly; both are looked up
// with a QStringView without making a string.
struct FoldedHash {
    using is_transparent = void;
    size_t operator()(QStringView s) const { return HashFolded(s); }
};
struct FoldedEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return kv::ascii::equalsIgnoringCase(a, b); }
};
struct ExactHash {
    using is_transparent = void;
    size_t operator()(QStringView s) const { return qHash(s); }
};
struct ExactEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return a == b; }
};
template <typename T> using FoldedMap = std::unordered_map<QString, T, FoldedHash, FoldedEqual>;
template <typename T> using ExactMap = std::unordered_map<QString, T, ExactHash, ExactEqual>;

} // namespace kv::syntax
