// Korvex Express reader: any bytes convert to a page, to nothing, or end with the reader's own
// errors; never a fault, a read outside the data or an allocation the data does not back.

// Links: korvex_ui_docwindow
#include "ui/docwindow/kvxreader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    try {
        (void)ConvertKVXToHTML(buffer);
    } catch (const EKVXFormatError &) {
    } catch (const EConvertError &) {
    }
    return 0;
}
