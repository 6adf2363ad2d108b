// File names as bytes: every name of any bytes decodes to a text that encodes back to exactly its bytes,
// the decoded text is valid UTF-16 only where the bytes were UTF-8, and the name shown to people holds
// no lone surrogate. Input: the name's bytes. Aborts on a name that does not come back.
// Links: korvex_platform

#include "platform/localname.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = kv::DecodeLocalName(bytes);
    if (kv::EncodeLocalName(name) != bytes) {
        std::fprintf(stderr, "localname_fuzz: a name did not come back as its bytes\n");
        std::abort();
    }
    // A name is UTF-8 exactly when it keeps no byte, and then it reads as Qt reads it.
    const bool utf8 = QString::fromUtf8(bytes).toUtf8() == bytes;
    if (kv::HasNonUtf8Bytes(name) == utf8 || (utf8 && name != QString::fromUtf8(bytes))) {
        std::fprintf(stderr, "localname_fuzz: UTF-8 told wrongly\n");
        std::abort();
    }
    const QString shown = kv::ShownLocalName(name);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < shown.size() && QChar::isLowSurrogate(shown[i + 1].unicode())) {
            ++i;
        } else if (QChar::isSurrogate(c)) {
            std::fprintf(stderr, "localname_fuzz: a shown name holds a lone surrogate\n");
            std::abort();
        }
    }
    return 0;
}
