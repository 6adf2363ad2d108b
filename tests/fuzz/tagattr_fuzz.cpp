// The tag-attribute parsers, the tag-text helpers and the lenient colour reader on arbitrary input.
// Input: attribute name, a zero byte, value, a zero byte, tag text (missing parts are empty).

// Links: korvex_documents korvex_core
#include "core/colourhelpers.h"
#include "core/taghelpers.h"
#include "documents/tagtext.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> fields = bytes.split('\0');
    const QString name = QString::fromUtf8(fields.value(0));
    const QString value = QString::fromUtf8(fields.value(1));
    const QString tag = QString::fromUtf8(fields.size() > 2 ? fields.mid(2).join('\n') : fields.value(0));

    (void)GetTagAttribute(tag, name);
    (void)ExtractAttributeValue(tag, name);
    (void)IsInsideQuotes(tag, qsizetype(value.size()));
    (void)SkipBlanks(qsizetype(value.size()) - 1, tag);

    QString changed = tag;
    SetTagAttribute(changed, name, value);
    changed = tag;
    RemoveTagAttribute(changed, name);
    if (changed.size() > tag.size())
        std::abort(); // removing never adds text

    QStringList list;
    const int last = SplitTags(tag, list, true, true);
    if (last != list.size() - 1)
        std::abort();
    ParseTagParts(tag, list);
    (void)StripTagsFromText(tag);
    const qsizetype middle = FindMiddleTagEnd(tag);
    if (middle < 0 || (middle > 0 && middle >= tag.size()))
        std::abort();
    (void)RemoveEmptyStyleAttr(tag);

    (void)ClassifyTagText(tag);
    (void)IsEditableTagKind(tag);
    QString head = tag, tail = value;
    (void)UnwrapTagPair(head, tail);
    QString replaced;
    ReplaceAllText(tag, name, value, replaced, size % 2 == 0);

    (void)HexToColor(tag);
    try {
        (void)RGBTextToColor(tag);
    } catch (const Exception &) {
    }
    try {
        (void)HexTextToColor(value);
    } catch (const Exception &) {
    }
    return 0;
}
