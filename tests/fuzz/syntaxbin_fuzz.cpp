// The compiled syntax file reader against damaged and hostile files: each input is read as a whole
// file, and once more as a payload under a correct header, so that the checksum does not keep the
// fuzzer away from the reader of the content. Anything but data or EFileError is a fault.

// Links: korvex_syntax
#include <cstddef>
#include <cstdint>

#include "platform/exception.h"
#include "syntax/elementsyntax.h"
#include "syntax/syntaxdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kv::syntax;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        DecodeSyntaxFile(input);
    } catch (const EFileError &) {
    }

    QByteArray file(SyntaxMagic, sizeof SyntaxMagic);
    auto u32 = [&file](quint32 v) {
        for (int i = 0; i < 4; ++i)
            file.append(char((v >> (8 * i)) & 0xFF));
    };
    u32(SyntaxFormatVersion);
    u32(quint32(input.size()));
    u32(Crc32(input.constData(), input.size()));
    file += input;
    try {
        const SyntaxData d = DecodeSyntaxFile(file);
        // What decodes must also load into the managers and answer look-ups.
        TElementSyntaxManager elements;
        elements.LoadData(d);
        for (const TElementInfo *e : elements.Elements())
            for (const TAttributeInfo *a : e->Attributes)
                elements.IsValidValue(*a, u"x");
        TScriptSyntaxManager scripts;
        scripts.LoadData(d);
        scripts.GlobalObjects(TScriptLanguage::JavaScript);
    } catch (const EFileError &) {
    }
    return 0;
}
