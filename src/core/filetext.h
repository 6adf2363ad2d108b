#pragma once
// Whole text files in the encoding they came in: one reading of a file's bytes for every reader (the
// editor's loader shares its rules), and the way back to the same bytes for every writer.
//
// A file is decoded by its byte-order mark (UTF-32, UTF-8, UTF-16), then as UTF-16 without a mark
// (markup puts a zero byte in most code units), then in the character set the page declares
// (Windows-1252 for the names browsers read so; another set is kept only when writing the text back
// gives every byte of the file), then as UTF-8, then as Windows-1252. A reading that would not give the bytes back (invalid UTF-8, an unfinished sequence
// at the end, a second mark that a decoder drops) is no reading: the next encoding in the order is
// tried, and Windows-1252 reads any bytes, each as one character that is written back as that byte.
// The only files read with a loss are UTF-16 and UTF-32 files whose length is no whole number of
// characters: their reading says so (Exact), and no writer writes them back.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class TOpenedFile;

// The encoding a file came in, used again when it is saved. Utf8Bom, Utf16LE, Utf16BE and the UTF-32
// kinds were read (and are written) with a byte-order mark, the others without. Declared is the
// character set a page names in its own "<meta charset>" or "http-equiv" declaration.
enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252, Utf16LENoBom, Utf16BENoBom, Utf32LEBom, Utf32BEBom, Declared };

namespace kv {

// A whole file as text.
struct TFileText {
    QString Text;
    TTextEncoding Encoding = TTextEncoding::Utf8;
    QByteArray Charset; // the declared character set's name, for TTextEncoding::Declared
    // True when the text, written back in its encoding, gives the file's bytes again. False for
    // UTF-16 and UTF-32 text whose last bytes make no whole character: they are read as U+FFFD.
    bool Exact = true;
};

// Windows-1252: the character of a byte (the five bytes the set leaves out stand for the C1
// control of the same value, so that every byte comes back), and the byte of a character (-1 when
// it has none).
char16_t Windows1252Char(unsigned char byte);
int Windows1252Byte(char16_t c);
QString DecodeWindows1252(QByteArrayView bytes);

// True for the names browsers read as Windows-1252 (the WHATWG Encoding Standard's labels).
bool IsWindows1252Label(QByteArrayView name);
// True for a declared character set that is read by its name: one the converters know, that reads
// ASCII as ASCII and keeps no state between characters (a character reference written between the
// bytes of ISO-2022 text would land in the wrong state). UTF-8, UTF-16 and the Windows-1252 names
// have readers of their own.
bool IsNamedCharsetReadable(const QByteArray &name);
// UTF-16LENoBom or UTF-16BENoBom when the first bytes are UTF-16 text without a byte-order mark.
std::optional<TTextEncoding> Utf16WithoutBom(QByteArrayView head);

// The file's bytes as text, in the order above.
TFileText DecodeFileText(QByteArrayView bytes);
// The text in the encoding (with its byte-order mark); none when a character can not be written in
// it.
std::optional<QByteArray> EncodeFileText(QStringView text, TTextEncoding encoding, const QByteArray &charset = {});
// "UTF-8", "UTF-16", "UTF-32", "Windows-1252" or the declared set's name.
QString EncodingName(TTextEncoding encoding, const QByteArray &charset = {});

// Reads the whole file. False, with *error as LoadFileToString gives it, when it can not be read
// (missing, no regular file, or bigger than memory allows: platform/readlimit.h).
bool ReadFileText(const QString &fileName, TFileText &text, QString *error = nullptr);
// The same through a file that is open (core/insidefolder.h).
bool ReadFileText(const TOpenedFile &file, TFileText &text, QString *error = nullptr);
// Writes the text back in its encoding, atomically. False, the file as it was and *error saying why,
// when the text was not read exactly, when a character can not be written in the encoding, or when
// the write fails.
bool WriteFileText(const QString &fileName, const TFileText &text, QString *error = nullptr);
// The same in the place of a file that is open, while its name still names it (TOpenedFile::WriteBack).
bool WriteFileText(const TOpenedFile &file, const TFileText &text, QString *error = nullptr);

} // namespace kv
