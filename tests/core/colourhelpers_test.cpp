/*
 * Checks the conversions between stored colours, hexadecimal text and decimal "r,g,b" text. Stored
 * values hold red in the lowest byte, so the digits of a value and of its text run in opposite
 * orders. System colours are resolved through the application palette, which one test replaces and
 * puts back. The last two tests set a lenient hexadecimal reader, which yields a colour for each
 * listed text, against strict readers that throw.
 */
#include "common/testsupport.h"
#include "core/colourhelpers.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives a palette entry as RRGGBB text, two padded digits for each part. It reads the palette in
// force at the call, so a comparison has to run while the test's palette is still installed.
QString PaletteHex(QPalette::ColorGroup group, QPalette::ColorRole role)
{
    const QColor c = QGuiApplication::palette().color(group, role);
    return u"%1%2%3"_s.arg(c.red(), 2, 16, QChar(u'0')).arg(c.green(), 2, 16, QChar(u'0')).arg(c.blue(), 2, 16, QChar(u'0')).toUpper();
}

TEST(ColourHelpers, ColoursToTextKeepTheRedGreenBlueOrder)
{
    const struct {
        // Red is the low byte: 0x332211 has red 0x11, green 0x22 and blue 0x33, hence "112233" and
        // "17,34,51".
        TColor color;
        QString hex, rgb;
    } cases[] = {
        {0x0000FF, u"FF0000"_s, u"255,0,0"_s},
        {0xFF0000, u"0000FF"_s, u"0,0,255"_s},
        {0x80FF00, u"00FF80"_s, u"0,255,128"_s},
        {0x332211, u"112233"_s, u"17,34,51"_s},
        {0, u"000000"_s, u"0,0,0"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ColorToHexText(c.color), c.hex);
        EXPECT_EQ(RGBToHexText(c.color), c.hex);
        EXPECT_EQ(ColorToRGBText(c.color), c.rgb);
    }
    TColorParts parts;
    ColorToRGBParts(0x332211, parts);
    EXPECT_EQ(std::tuple(parts.Red, parts.Green, parts.Blue), std::tuple(0x11, 0x22, 0x33));
}

TEST(ColourHelpers, SystemColoursResolveThroughThePaletteOnlyInTheOlderSet)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Active, QPalette::Button, QColor(0x12, 0x34, 0x56));
    palette.setColor(QPalette::Active, QPalette::Text, QColor(0xAB, 0xCD, 0xEF));
    // Has to be taken before setPalette below, as it is what the end of the test restores.
    const QPalette saved = QGuiApplication::palette();
    QGuiApplication::setPalette(palette);

    EXPECT_EQ(ColorToHexText(clBtnFace), u"123456"_s);
    EXPECT_EQ(ColorToRGBText(clWindowText), u"171,205,239"_s);
    EXPECT_EQ(ResolveSystemColor(clBtnFace), TColor(0x563412)) << "resolved values keep the stored byte order";
    // Index 0x0F sits in the low byte, which is red, so the literal reading gives 0F and two zero
    // parts.
    EXPECT_EQ(RGBToHexText(clBtnFace), u"0F0000"_s) << "the general set takes the value literally";
    // The test sets neither of these two entries, so the expected text is read from the live
    // palette instead of being fixed.
    EXPECT_EQ(ColorToHexText(clGrayText), PaletteHex(QPalette::Disabled, QPalette::Text));
    EXPECT_EQ(ColorToHexText(clInfoBk), PaletteHex(QPalette::Active, QPalette::ToolTipBase));
    EXPECT_EQ(ResolveSystemColor(clSystemColor | 25), 0) << "an index without a system colour";
    EXPECT_EQ(ResolveSystemColor(clSystemColor | 200), 0);
    EXPECT_EQ(clBtnFace, TColor(0x8000000Fu)) << "the stored form: 0x80000000 plus the index";
    EXPECT_EQ(ColorToHexText(TColor(0xFF00000Fu)), u"123456"_s) << "any value with the top bit set names by its low byte";
    EXPECT_EQ(ColorToHexText(0x02332211), u"112233"_s) << "a top byte without its top bit is no system colour";

    // The checks above are EXPECT, which carries on after a failure. An ASSERT would return before
    // this line and leave the changed palette to later tests.
    QGuiApplication::setPalette(saved);
}

TEST(ColourHelpers, HexToColorReadsWhatItCan)
{
    // Red and green are read from the front, blue from the last two characters: "#12345" gives 12,
    // 34 and 45, using the 4 twice, and "F" serves as both red and blue. A pair counts up to its
    // first bad digit, so "1G" is 1, "G1" is 0 and the closing "C#" is 0x0C.
    const struct {
        QString text;
        TColor expected;
    } cases[] = {
        {u"#00ff80"_s, 0x80FF00}, {u"00FF80"_s, 0x80FF00}, {u"#1G0000"_s, 1},        {u"G10000"_s, 0},
        {u"color: #FF0000"_s, 0xFF}, {u"#12345"_s, 0x453412}, {u"F"_s, 0x0F000F},  {u""_s, 0},
        {u"#"_s, 0},              {u"#aAbBcC#"_s, 0x0CBBAA},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexToColor(c.text), c.expected) << c.text;
}

TEST(ColourHelpers, StrictConversionsRaiseForBadNumbers)
{
    // Blue is again the last pair: "FFF" gives red FF, green 0F from the single digit left, and
    // blue FF.
    const struct {
        QString text;
        TColor expected;
    } hex[] = {{u"FF8000"_s, 0x0080FF}, {u"ff8000"_s, 0x0080FF}, {u"FFF"_s, 0xFF0FFF}};
    for (const auto &c : hex)
        EXPECT_EQ(HexTextToColor(c.text), c.expected) << c.text;

    // Each number keeps only its low byte: 300 - 256 = 44, and -1 becomes 0xFF. A leading blank
    // and a "$" for hexadecimal are accepted, and a fourth field is ignored.
    const struct {
        QString text;
        TColor expected;
    } rgb[] = {{u"300,0,0"_s, 44},       {u"1,2,3"_s, 0x030201}, {u"-1,0,0"_s, 0xFF},
               {u" 1, 2, 3"_s, 0x030201}, {u"1,2,3,x"_s, 0x030201}, {u"$10,0,0"_s, 0x10}};
    for (const auto &c : rgb)
        EXPECT_EQ(RGBTextToColor(c.text), c.expected) << c.text;

    // Puts the exception's type in front of its message, so that a row fails when the right words
    // come from the wrong type. Other exceptions pass through to the test framework.
    const auto message = [](auto &&convert) -> QString {
        try {
            convert();
        } catch (const EConvertError &e) {
            return u"convert: "_s + e.Message();
        } catch (const EStringListError &e) {
            return u"list: "_s + e.Message();
        }
        return u"no error"_s;
    };
    // "FF" fails because nothing is left for green, and "#" is not skipped here. An empty field
    // between commas is a bad number, but one after the last comma does not count, so "1,2," runs
    // out of fields at index 2 just as "1,2" does. A blank after a number is refused, unlike one
    // before it.
    const struct {
        std::function<void()> convert;
        QString expected;
    } errors[] = {
        {[] { HexTextToColor(u"1G0000"_s); }, u"convert: '$1G' is not a valid integer value"_s},
        {[] { HexTextToColor(u"#FF000"_s); }, u"convert: '$#F' is not a valid integer value"_s},
        {[] { HexTextToColor(u""_s); }, u"convert: '$' is not a valid integer value"_s},
        {[] { HexTextToColor(u"FF"_s); }, u"convert: '$' is not a valid integer value"_s},
        {[] { RGBTextToColor(u"1,2"_s); }, u"list: List index out of bounds (2)"_s},
        {[] { RGBTextToColor(u"1,2,"_s); }, u"list: List index out of bounds (2)"_s},
        {[] { RGBTextToColor(u""_s); }, u"list: List index out of bounds (0)"_s},
        {[] { RGBTextToColor(u"a,2,3"_s); }, u"convert: 'a' is not a valid integer value"_s},
        {[] { RGBTextToColor(u"1,,3"_s); }, u"convert: '' is not a valid integer value"_s},
        {[] { RGBTextToColor(u"1,2 ,3"_s); }, u"convert: '2 ' is not a valid integer value"_s},
        {[] { RGBTextToColor(u"99999999999,0,0"_s); }, u"convert: '99999999999' is not a valid integer value"_s},
    };
    for (const auto &c : errors)
        EXPECT_EQ(message(c.convert), c.expected);
}

} // namespace
