#include "core/colourhelpers.h"

#include "core/ascii.h"
#include "core/strutils.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

// Where each system colour comes from in the palette of this platform.
struct SystemColourRole {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

constexpr std::array<SystemColourRole, 30> kSystemColourRoles{{
    {0, QPalette::Active, QPalette::Button},              // scroll bar
    {1, QPalette::Active, QPalette::Dark},                // desktop background
    {2, QPalette::Active, QPalette::Highlight},           // active caption
    {3, QPalette::Inactive, QPalette::Mid},               // inactive caption
    {4, QPalette::Active, QPalette::Window},              // menu
    {5, QPalette::Active, QPalette::Base},                // window
    {6, QPalette::Active, QPalette::Shadow},              // window frame
    {7, QPalette::Active, QPalette::WindowText},          // menu text
    {8, QPalette::Active, QPalette::Text},                // window text
    {9, QPalette::Active, QPalette::HighlightedText},     // caption text
    {10, QPalette::Active, QPalette::Button},             // active border
    {11, QPalette::Inactive, QPalette::Button},           // inactive border
    {12, QPalette::Active, QPalette::Dark},               // application work space
    {13, QPalette::Active, QPalette::Highlight},          // highlight
    {14, QPalette::Active, QPalette::HighlightedText},    // highlighted text
    {15, QPalette::Active, QPalette::Button},             // button face
    {16, QPalette::Active, QPalette::Dark},               // button shadow
    {17, QPalette::Disabled, QPalette::Text},             // grey text
    {18, QPalette::Active, QPalette::ButtonText},         // button text
    {19, QPalette::Inactive, QPalette::HighlightedText},  // inactive caption text
    {20, QPalette::Active, QPalette::Light},              // button highlight
    {21, QPalette::Active, QPalette::Shadow},             // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight},           // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText},        // tool tip text
    {24, QPalette::Active, QPalette::ToolTipBase},        // tool tip background
    {26, QPalette::Active, QPalette::Link},               // hot-tracked item
    {27, QPalette::Active, QPalette::Highlight},          // active caption gradient
    {28, QPalette::Inactive, QPalette::Midlight},         // inactive caption gradient
    {29, QPalette::Active, QPalette::Highlight},          // flat menu highlight
    {30, QPalette::Active, QPalette::Window},             // flat menu bar
}};

// Any value with the top bit set names a system colour by its low byte (older files stored them
// with the top byte 0x80).
bool IsSystemColor(TColor color)
{
    return color < 0;
}

QString HexDigitsOf(TColor color)
{
    // Eight digits, then digits 7-8, 5-6 and 3-4: red, green, blue.
    const QString digits = u"%1"_s.arg(quint32(color), 8, 16, QChar(u'0')).toUpper();
    return digits.mid(6, 2) + digits.mid(4, 2) + digits.mid(2, 2);
}

[[noreturn]] void ThrowNotInteger(const QString &text)
{
    throw EConvertError(u"'%1' is not a valid integer value"_s.arg(text));
}

// A 32-bit integer: leading blanks, an optional sign, then decimal digits or "$" / "0x" and
// hexadecimal digits, nothing after them. Unlike TextToIntDef it takes "0x" and raises on bad text.
qint32 StrToInt(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        ThrowNotInteger(text);
    qint64 value = 0;
    for (; i < n; ++i) {
        const int d = kv::ascii::hexValue(text[i]);
        if (d < 0 || d >= base)
            ThrowNotInteger(text);
        value = value * base + d;
        if (value > qint64(0xFFFFFFFFu))
            ThrowNotInteger(text);
    }
    if (base == 10) {
        if (negative ? value > qint64(1) << 31 : value > 0x7FFFFFFF)
            ThrowNotInteger(text);
        return qint32(negative ? -value : value);
    }
    const qint32 bits = qint32(quint32(value)); // hexadecimal digits give the 32 bits as written
    return negative ? qint32(0u - quint32(bits)) : bits;
}

// The pair as a hexadecimal number, strictly.
int StrictHexPair(const QString &pair)
{
    if (pair.isEmpty())
        ThrowNotInteger(u"$"_s);
    int value = 0;
    for (const QChar c : pair) {
        const int d = kv::ascii::hexValue(c);
        if (d < 0)
            ThrowNotInteger(u'$' + pair);
        value = value * 16 + d;
    }
    return value;
}

// The pair read as far as it holds hexadecimal digits.
int LenientHexPair(QStringView pair)
{
    int value = 0;
    for (const QChar c : pair) {
        const int d = kv::ascii::hexValue(c);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

TColor FromParts(int red, int green, int blue)
{
    return TColor(red + 256 * green + 65536 * blue);
}

} // namespace

TColor ResolveSystemColor(TColor color)
{
    if (!IsSystemColor(color))
        return color;
    const int index = int(quint32(color) & 0xFFu);
    for (const SystemColourRole &entry : kSystemColourRoles) {
        if (entry.index != index)
            continue;
        const QPalette palette = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                     ? QGuiApplication::palette()
                                     : QPalette();
        const QColor c = palette.color(entry.group, entry.role);
        return FromParts(c.red(), c.green(), c.blue());
    }
    return 0;
}

QString ColorToHexText(TColor color)
{
    return HexDigitsOf(ResolveSystemColor(color));
}

QString RGBToHexText(TColor color)
{
    return HexDigitsOf(color);
}

QString ColorToRGBText(TColor color)
{
    TColorParts parts;
    ColorToRGBParts(color, parts);
    return u"%1,%2,%3"_s.arg(parts.Red).arg(parts.Green).arg(parts.Blue);
}

void ColorToRGBParts(TColor color, TColorParts &parts)
{
    const quint32 rgb = quint32(ResolveSystemColor(color));
    parts.Red = qint32(rgb & 0xFFu);
    parts.Green = qint32((rgb >> 8) & 0xFFu);
    parts.Blue = qint32((rgb >> 16) & 0xFFu);
}

TColor HexTextToColor(const QString &text)
{
    // Left two, characters 3 and 4, right two; a text of other length is read by the same places.
    const int red = StrictHexPair(text.left(2));
    const int green = StrictHexPair(text.mid(2, 2));
    const int blue = StrictHexPair(text.size() >= 2 ? text.right(2) : text);
    return FromParts(red, green, blue);
}

TColor HexToColor(const QString &text)
{
    const qsizetype hash = text.indexOf(u'#');
    const QStringView s = hash >= 0 ? QStringView(text).mid(hash + 1) : QStringView(text);
    const int red = LenientHexPair(s.left(2));
    const int green = LenientHexPair(s.size() > 2 ? s.mid(2, 2) : QStringView());
    const int blue = LenientHexPair(s.size() >= 2 ? s.right(2) : s);
    return FromParts(red, green, blue);
}

TColor RGBTextToColor(const QString &text)
{
    // The pieces between commas; a trailing comma adds no empty last piece.
    QStringList pieces;
    SplitString(text, u","_s, pieces);
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        if (i >= pieces.size())
            throw EStringListError(u"List index out of bounds (%1)"_s.arg(i));
        parts[i] = StrToInt(pieces[i]) & 0xFF;
    }
    return FromParts(parts[0], parts[1], parts[2]);
}
