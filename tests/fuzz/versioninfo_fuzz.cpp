// Version-information reader: any bytes, read as a PE file and as a version block, never fault and
// never read outside what they were given.

// Links: korvex_core
#include "core/versioninfo.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A copy, so that the sanitizers see every read past its end.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray block;
    if (kv::versionBlockOf(bytes, &block) != kv::VersionBlockStatus::Found)
        block = bytes; // the input itself as a version block
    static const QString queries[] = {u"\\"_s, u"\\VarFileInfo\\Translation"_s,
                                      u"\\StringFileInfo\\040904e4\\ProductVersion"_s,
                                      u"\\StringFileInfo\\040904b0\\FileVersion"_s};
    for (const QString &q : queries) {
        if (const auto value = kv::verQueryValue(block, q))
            (void)kv::fixedInfoFrom(*value);
    }
    return 0;
}
