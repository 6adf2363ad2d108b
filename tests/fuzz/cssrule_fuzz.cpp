// The CSS rule engine and the tag text functions on arbitrary input: cutting a sheet into items and
// rules, normalising, reading values, the style record, colour texts, the tag splitter and the
// attribute edits.
// Input: a zero byte splits it into a text and an attribute name (missing parts are empty).
// Links: korvex_styles
#include "styles/csscolours.h"
#include "styles/cssrules.h"
#include "styles/cssstyle.h"
#include "styles/tagfunctions.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype zero = bytes.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    const QString name = zero < 0 ? QString() : QString::fromUtf8(bytes.mid(zero + 1));

    // Sheets: the items give the text back; every rule goes through the record.
    QString joined;
    for (const TCssSheetItem &item : SplitStyleSheet(text)) {
        joined += item.text;
        if (!item.isRule)
            continue;
        QStringList rules{item.text};
        SplitGroupedSelectors(rules);
        OrderRulesElementsFirst(rules);
        for (const QString &rule : std::as_const(rules)) {
            const QString canonical = NormaliseCssRule(rule);
            TStyle style;
            style.ParseRule(canonical);
            (void)style.GetInlineStyle();
            const QString written = style.WriteRule();
            TStyle again;
            again.ParseRule(NormaliseCssRule(written));
            // A written rule reads back to the same values.
            if (!written.isEmpty() && again.Values != style.Values)
                std::abort();
        }
    }
    if (joined != text)
        std::abort();

    QString rest = text;
    QString taken;
    while (!rest.isEmpty()) {
        const QString rule = TakeNextRule(rest);
        if (rule.isEmpty())
            break;
        taken += rule;
    }
    if (!text.startsWith(taken))
        std::abort();

    const QString canonical = NormaliseCssRule(text);
    (void)GetCssPropertyValue(name, canonical);
    QStringList parts;
    SplitSelectorParts(name, parts);
    (void)CssColorToHex(name);
    (void)HexColorToColor(name);
    (void)GetCssNumber(name);
    (void)QuoteFontFamilyList(name);

    // Tags.
    QStringList list;
    SplitIntoTagList(list, text);
    if (JoinTagList(list) != text)
        std::abort();
    qsizetype pos = 1;
    for (int guard = 0; guard < 64; ++guard) {
        (void)GetNextTagFrom(text, pos, false);
        if (pos == 0)
            break;
    }
    (void)FindTagInText(text, name);
    const TTagAttributeLocation where = LocateTagAttribute(text, name);
    if (where.nameStart && AttributeSpanEnd(where) > text.size() + 1)
        std::abort();
    (void)ReadTagAttribute(text, name);
    QString tag = text;
    WriteTagAttribute(name + QStringLiteral("=\"v\""), tag);
    const QString removed = DeleteTagAttribute(text, name);
    if (removed.size() > text.size())
        std::abort();
    QString pair = text;
    RemoveTagPair(pair, name);
    ReplaceTagInText(pair, name);
    return 0;
}
