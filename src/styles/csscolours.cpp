/*
 * Converts between TColor values and CSS colour texts and keeps the item lists of colour combo
 * boxes in step with them. A TColor has red in its lowest byte, then green, then blue, which is
 * the reverse of "#rrggbb" read as a number, so both directions move bytes by shifts.
 * SelectColourInCombo goes from a CSS text to an item, using CssColorToHex for colours not listed
 * by name, and ColourOfComboItem goes from an item back to a colour. The stored list is one
 * comma-separated text.
 */
#include "styles/csscolours.h"

#include "core/ascii.h"
#include "core/reghelpers.h"
#include "core/strutils.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "styles/cssrules.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

QString hexByte(int value)
{
    // The bound comes first, so 300 gives "FF" and -5 gives "00"; the padding makes 10 "0A"
    // instead of "A".
    return QString::number(qBound(0, value, 255), 16).rightJustified(2, u'0').toUpper();
}

// A whole number, or 0 when the text is not one.
int wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Reads hexadecimal digits up to the first character that is not one.
int readHexPair(QStringView pair)
{
    int value = 0;
    for (const QChar c : pair) {
        const int d = kv::ascii::hexValue(c);
        if (d < 0)
            break;
        // For "A5" value is 10 after the first digit, then 10 * 16 + 5 = 165.
        value = value * 16 + d;
    }
    return value;
}

int findItemNoCase(const QStringList &items, const QString &text)
{
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].compare(text, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

} // namespace

QString CssColoursKeyPath() { return u"Software\\Tolvane\\CSSColors"_s; }

QString DefaultCssColours()
{
    return u"aqua,black,blue,fuchsia,gray,green,lime,maroon,navy,olive,purple,red,silver,teal,white,_yellow"_s;
}

QString NotSpecifiedItem() { return u"Not Specified"_s; }

QString ColorToCssHex(TColor colour)
{
    // Red is 0x0000FF as a TColor; its low byte is written first, which gives "FF0000".
    const quint32 c = quint32(colour);
    return hexByte(int(c & 0xFF)) + hexByte(int((c >> 8) & 0xFF)) + hexByte(int((c >> 16) & 0xFF));
}

QString TextAfterMarker(const QString &text, const QString &marker)
{
    return TextAfter(text, marker);
}

TColor HexColorToColor(const QString &text)
{
    QString digits = text;
    if (const qsizetype hash = digits.indexOf(u'#'); hash >= 0)
        digits = digits.mid(hash + 1);
    const int red = readHexPair(QStringView(digits).left(2));
    const int green = readHexPair(QStringView(digits).mid(2, 2));
    const int blue = readHexPair(QStringView(digits).right(qMin<qsizetype>(2, digits.size())));
    // "#102030" gives red 0x10, green 0x20 and blue 0x30, packed as 0x302010.
    return TColor(quint32(red) | (quint32(green) << 8) | (quint32(blue) << 16));
}

QString CssColorToHex(const QString &colourText)
{
    const QString t = kv::ascii::lowered(colourText.trimmed());
    // Each digit is doubled: "#1af" becomes "#11aaff".
    if (t.size() == 4)
        return u'#' + QString(2, t[1]) + QString(2, t[2]) + QString(2, t[3]);
    if (t.startsWith(u'r')) {
        // "rgb(0,0,0)" is the shortest complete form and has ten characters.
        if (t.size() < 10)
            return {};
        // mid(4) drops "rgb(" and chopped(1) drops ")": "rgb(255, 0, 0)" leaves "255, 0, 0", which
        // splits into three parts.
        const QStringList parts = SplitCommaText(t.mid(4).chopped(1));
        if (parts.size() != 3)
            return {};
        // One "%" makes all three parts be read as percentages, so a mix of both kinds is refused
        // in the loop.
        const bool percent = t.contains(u'%');
        QString out = u"#"_s;
        for (const QString &part : parts) {
            const QString byte = percent ? PercentToHexByte(part) : ByteTextToHex(part);
            if (byte.isEmpty())
                return {}; // a component without "%" among percentages
            out += byte;
        }
        return out;
    }
    if (t.size() == 7 && t.startsWith(u'#'))
        return t;
    return {};
}

QString PercentToHexByte(const QString &component)
{
    const QString t = component.trimmed();
    if (!t.endsWith(u'%'))
        return {};
    const int percent = qBound(0, wholeNumber(t.chopped(1)), 100);
    // 50 gives 127.5, which goes up to 128 ("80"), and 30 gives 76.5, which goes down to 76
    // ("4C"). This holds for the default rounding mode, which nearbyint follows.
    return hexByte(int(std::nearbyint(percent * 255.0 / 100.0))); // ties to even
}

QString ByteTextToHex(const QString &component)
{
    return hexByte(wholeNumber(component));
}

QString LoadCssColours()
{
    const QString stored = ReadRegString(CssColoursKeyPath(), u"Colors"_s);
    return stored.isEmpty() ? DefaultCssColours() : stored;
}

void SaveCssColours(const QString &list)
{
    try {
        TRegistry reg;
        if (reg.OpenKey(CssColoursKeyPath(), true))
            reg.WriteString(u"Colors"_s, list);
    } catch (const Exception &) { // the colour list is a convenience; a failed write changes nothing
    }
}

QString JoinColourItems(const QStringList &items)
{
    // Item 0 is no colour and must not get into the stored list. A list with no more than that
    // item gives an empty text.
    return items.mid(1).join(u',');
}

void SelectColourInCombo(const QString &colourText, QStringList &items, int &currentIndex)
{
    if (colourText.isEmpty()) {
        // -1 stands for no selection, as there is no item 0 to select.
        currentIndex = items.isEmpty() ? -1 : 0;
        return;
    }
    int found = findItemNoCase(items, colourText);
    // The "_" is part of the item's text, so "yellow" has to be looked for as "_yellow" too.
    if (found < 0)
        found = findItemNoCase(items, u'_' + colourText);
    if (found < 0) {
        const QString hex = CssColorToHex(colourText);
        if (hex.isEmpty())
            return;
        // Looking for the hexadecimal form keeps "rgb(255,0,0)" from being added again when
        // "#ff0000" is already listed.
        found = findItemNoCase(items, hex);
        if (found < 0)
            found = findItemNoCase(items, u'_' + hex);
        if (found < 0) {
            items.append(kv::ascii::lowered(hex));
            found = int(items.size() - 1);
        }
    }
    currentIndex = found;
}

bool ColourOfComboItem(const QString &itemText, TColor &colour)
{
    static const QHash<QString, TColor> named = [] {
        // The values are paired by index with CssColourNames, from aqua to yellow. A change to the
        // order or number of names there needs the same change here and in the loop's bound.
        const TColor values[] = {0xFFFF00, 0x000000, 0xFF0000, 0xFF00FF, 0x808080, 0x008000, 0x00FF00, 0x000080,
                                 0x800000, 0x008080, 0x800080, 0x0000FF, 0xC0C0C0, 0x808000, 0xFFFFFF, 0x00FFFF};
        QHash<QString, TColor> h;
        for (int i = 0; i < 16; ++i)
            h.insert(CssColourNames()[i], values[i]); // $00BBGGRR
        return h;
    }();
    QString text = itemText;
    if (text.startsWith(u'_'))
        text = text.mid(1);
    // Only the name look-up needs lower case; the hexadecimal form below is read from the text as
    // it stands.
    const QString lower = kv::ascii::lowered(text);
    if (const auto it = named.constFind(lower); it != named.constEnd()) {
        colour = *it;
        return true;
    }
    if (text.startsWith(u'#')) {
        colour = HexColorToColor(text);
        return true;
    }
    return false;
}
