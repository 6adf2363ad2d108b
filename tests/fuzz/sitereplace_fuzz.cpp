// Site-wide replace on a page from someone else, in any encoding. The input's first byte chooses
// whole words or not, the next two where the replaced text starts and how long it is; the rest is the
// page, the only document of a WebSite.
//
// What must hold: replacing a text that does not occur changes nothing and leaves the file's bytes
// as they were; every character of a file without a byte-order mark is read (as UTF-8 when it is
// valid UTF-8, else as Windows-1252); and a round trip, a text of the page replaced by a character
// the page does not hold and that character replaced by the text again, gives the file's bytes back
// (when the file is still read in the encoding it came in after the first step: a Windows-1252 page
// whose new text happens to be valid UTF-8 in Windows-1252, plain ASCII for one, is read as UTF-8,
// and then holds those bytes).

// Links: korvex_website
#include "website/sitereplace.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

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

int Replace(const QString &find, bool wholeWord, bool matchCase, const QString &replacement)
{
    TSiteReplace replace(folder, {u"htm"_s, u"html"_s});
    const int count = replace.ReplaceInFolderTree(folder, find, wholeWord, matchCase, replacement);
    kvfuzz::Check(replace.Failures().isEmpty());
    return count;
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
    const QByteArray bytes = kvfuzz::Bytes(data + 3, size - 3);
    const QString page = folder + u"/page.htm"_s;
    kvfuzz::WriteFile(page, bytes);
    TDocumentText document;
    kvfuzz::Check(ReadDocumentText(page, document));
    const QString &text = document.Text;
    // Every character of the file is read.
    if (const std::optional<QString> expected = kvfuzz::DecodedWithoutMark(bytes))
        kvfuzz::Check(text == *expected);
    const QChar marker = UnusedCharacter(text);
    if (marker.isNull() || text.isEmpty())
        return 0;

    kvfuzz::Check(Replace(marker, false, false, u"X"_s) == 0);
    kvfuzz::Check(Replace(marker, wholeWord, true, u"X"_s) == 0);
    kvfuzz::Check(kvfuzz::ReadFile(page) == bytes);

    // The replaced text: whole characters (never half of a surrogate pair).
    qsizetype from = qsizetype(data[1]) * text.size() / 256;
    qsizetype to = qMin(text.size(), from + 1 + data[2] % 16);
    if (from > 0 && text[from].isLowSurrogate())
        --from;
    if (to < text.size() && text[to].isLowSurrogate())
        ++to;
    const QString find = text.mid(from, to - from);
    const int there = Replace(find, wholeWord, true, marker);
    const QByteArray written = kvfuzz::ReadFile(page);
    TDocumentText between;
    kvfuzz::Check(ReadDocumentText(page, between));
    const int back = Replace(marker, false, true, find);
    kvfuzz::Check(back == there);
    if (between.Encoding != document.Encoding) {
        // Only a Windows-1252 page may be read otherwise afterwards, when the bytes written for its
        // new text happen to be valid UTF-8 (or plain ASCII): they must be those bytes.
        QString changed = text;
        ReplaceTextCounted(changed, find, wholeWord, true, marker);
        kvfuzz::Check(document.Encoding == "windows-1252" && kvfuzz::EncodedAsWindows1252(changed) == written);
    } else if (!find.contains(QChar::ReplacementCharacter)) {
        kvfuzz::Check(kvfuzz::ReadFile(page) == bytes);
    }
    return 0;
}
