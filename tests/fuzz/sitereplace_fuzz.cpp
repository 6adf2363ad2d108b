// Site-wide replace on a page from someone else, in any encoding. The input's first byte chooses
// whole words or not (its lowest bit) and whether the page's name holds a byte that is not UTF-8 (the
// next bit), the next two where the replaced text starts and how long it is; the rest is the page, the
// only document of a WebSite. The pass walks the WebSite's folder, opens the page below it and writes
// it back through what it opened; the page is read here as the pass reads it, and is never left out.
//
// What must hold: replacing a text that does not occur changes nothing and leaves the file's bytes
// as they were; every byte of the file is read (the text, written back in the encoding it was read
// in, gives the file again), and a file that can not be so is never written; the bytes a replacement
// writes are the new text in the file's own encoding; and a round trip, a text of the page replaced
// by a character the page does not hold and that character replaced by the text again, gives the
// file's bytes back (when the file is still read in the encoding it came in after the first step: a
// Windows-1252 page whose new text happens to be valid UTF-8, or whose declared character set the
// replacement changed, is read otherwise afterwards).

// Links: korvex_website
#include "website/sitereplace.h"

#include "core/insidefolder.h"
#include "fuzzsupport.h"
#include "platform/localname.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString folder;

// A character the text does not hold and that is no part of a word.
QChar UnusedCharacter(const QString &text)
{
    for (const char16_t c : u"\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18"
                            u"\x19\x1A\x1B\x1C\x1D\x1E\x1F~^|`@#$*+!?;:")
        if (c != 0 && !text.contains(QChar(c)))
            return QChar(c);
    return QChar();
}

struct Replaced {
    int Count = 0;
    bool Failed = false; // a document was left as it was
};

// The page's two names: plain, and with the byte 0xFF (kept as U+DCFF, as the walk names it).
QString PageName(bool byteFF)
{
    return folder + (byteFF ? u"/page"_s + QChar(char16_t(0xDCFF)) + u".htm"_s : u"/page.htm"_s);
}

// The page's bytes by its own name (Qt's file functions would reach another file for the name with
// the byte 0xFF).
bool WritePage(const QString &page, const QByteArray &bytes)
{
    const int fd = ::open(kv::EncodeLocalName(page).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

QByteArray ReadPage(const QString &page)
{
    QByteArray bytes;
    const TOpenedFile file = OpenRegularFile(page);
    kvfuzz::Check(file.ReadAll(bytes));
    return bytes;
}

bool ReadPageText(const QString &page, TDocumentText &document)
{
    return ReadDocumentText(OpenRegularFile(page), document);
}

Replaced Replace(const QString &find, bool wholeWord, bool matchCase, const QString &replacement)
{
    TSiteReplace replace(folder, {u"htm"_s, u"html"_s});
    const int count = replace.ReplaceInFolderTree(folder, find, wholeWord, matchCase, replacement);
    // The page is a regular file of the WebSite, under whatever name: it is never left out.
    kvfuzz::Check(replace.LeftOut().isEmpty());
    return {count, !replace.Failures().isEmpty()};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvfuzz::UseScratchHome();
    folder = kvfuzz::FreshFolder(kvfuzz::Scratch() + u"/site/docs"_s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3 || size > 64 * 1024)
        return 0;
    const bool wholeWord = data[0] & 1;
    const bool byteFF = data[0] & 2;
    const QByteArray bytes = kvfuzz::Bytes(data + 3, size - 3);
    const QString page = PageName(byteFF);
    ::unlink(kv::EncodeLocalName(PageName(!byteFF)).constData());
    kvfuzz::Check(WritePage(page, bytes));
    TDocumentText document;
    kvfuzz::Check(ReadPageText(page, document));
    const QString &text = document.Text;
    // Every byte of the file is read.
    if (document.Exact) {
        const std::optional<QByteArray> again = kv::EncodeFileText(text, document.Encoding, document.Charset);
        kvfuzz::Check(again && *again == bytes);
    }
    const QChar marker = UnusedCharacter(text);
    if (marker.isNull() || text.isEmpty())
        return 0;

    kvfuzz::Check(Replace(marker, false, false, u"X"_s).Count == 0);
    kvfuzz::Check(Replace(marker, wholeWord, true, u"X"_s).Count == 0);
    kvfuzz::Check(ReadPage(page) == bytes);

    // The replaced text: whole characters (never half of a surrogate pair).
    qsizetype from = qsizetype(data[1]) * text.size() / 256;
    qsizetype to = qMin(text.size(), from + 1 + data[2] % 16);
    if (from > 0 && text[from].isLowSurrogate())
        --from;
    if (to < text.size() && text[to].isLowSurrogate())
        ++to;
    const QString find = text.mid(from, to - from);
    const Replaced there = Replace(find, wholeWord, true, marker);
    const QByteArray written = ReadPage(page);
    if (!document.Exact) {
        // Text that would not give the file back is never written.
        kvfuzz::Check(written == bytes && (there.Count == 0 || there.Failed));
        return 0;
    }
    kvfuzz::Check(!there.Failed);
    QString changed = text;
    ReplaceTextCounted(changed, find, wholeWord, true, marker);
    if (there.Count > 0)
        kvfuzz::Check(kv::EncodeFileText(changed, document.Encoding, document.Charset) == written);
    else
        kvfuzz::Check(written == bytes);
    TDocumentText between;
    kvfuzz::Check(ReadPageText(page, between));
    if (between.Encoding != document.Encoding || between.Charset != document.Charset)
        return 0;
    const Replaced back = Replace(marker, false, true, find);
    kvfuzz::Check(!back.Failed && back.Count == there.Count);
    kvfuzz::Check(ReadPage(page) == bytes);
    return 0;
}
