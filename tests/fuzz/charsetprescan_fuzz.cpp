// The character-set prescan on the head of any page: it ends, reads nothing past the head, looks at
// the first 1024 bytes only, and a set it answers is one the page names (in lower case), or UTF-8 or
// Windows-1252 for the names browsers read as those.

// Links: korvex_core
#include "core/charsetprescan.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The page's bytes in a block of their own, so that a read past the end is seen.
    const QByteArray page = kvfuzz::Bytes(data, size);
    const QByteArray found = kv::charset::DeclaredCharset(QByteArrayView(data, qsizetype(size)));
    kvfuzz::Check(found == kv::charset::DeclaredCharset(page.left(1024)));
    for (const char c : found)
        kvfuzz::Check(!(c >= 'A' && c <= 'Z'));
    if (!found.isEmpty() && found != "utf-8" && found != "windows-1252")
        kvfuzz::Check(page.left(1024).toLower().contains(found));
    return 0;
}
