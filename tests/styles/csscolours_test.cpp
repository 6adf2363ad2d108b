/*
 * Pins down how colours pass between CSS text, TColor numbers and the item list of a combo box,
 * and how the list of offered colours is kept in the settings store. The combo test carries one
 * item list and one index through successive selections, so each expectation there rests on the
 * calls before it. The settings test works under a scoped home and compares what is loaded with
 * what was saved or with the defaults.
 */
#include "common/testsupport.h"
#include "core/reghelpers.h"
#include "platform/registry.h"
#include "styles/csscolours.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(CssColourTest, TextForms)
{
    // Components are clamped and rounded: 300 becomes FF, -4 becomes 00, 50% of 255 is 127.5 and
    // gives 80, 1% is 2.55 and gives 03. A word such as x counts as 0, but mixing percentages with
    // plain numbers gives an empty result.
    const struct {
        QString in, out;
    } cases[] = {
        {u"rgb(255,0,0)"_s, u"#FF0000"_s},
        {u"RGB(100%, 50%, 0%)"_s, u"#FF8000"_s},
        {u"rgb(300,0,0)"_s, u"#FF0000"_s},
        {u"rgb(1,2)"_s, QString()},
        {u"rgb(0,0,0)"_s, u"#000000"_s},
        {u"rgb(x,16,-4)"_s, u"#001000"_s},
        {u"rgb(100%,0,0)"_s, QString()},
        {u"rgb(150%,0%,1%)"_s, u"#FF0003"_s},
        {u" #ABCDEF "_s, u"#abcdef"_s},
        {u"#abc"_s, u"#aabbcc"_s},
        {u"red"_s, QString()},
        {u"#abcd"_s, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CssColorToHex(c.in), c.out) << c.in;

    EXPECT_EQ(PercentToHexByte(u"50%"_s), u"80"_s);
    EXPECT_EQ(PercentToHexByte(u"50"_s), QString());
    EXPECT_EQ(ByteTextToHex(u"10"_s), u"0A"_s);

    EXPECT_EQ(ColorToCssHex(TColor(0x0000FF)), u"FF0000"_s);
    // TColor keeps red in the low byte, so 0x804020 reads as blue 80, green 40, red 20 and the CSS
    // order is 204080.
    EXPECT_EQ(ColorToCssHex(TColor(0x804020)), u"204080"_s);
    EXPECT_EQ(HexColorToColor(u"#00ff80"_s), TColor(0x80FF00));
    EXPECT_EQ(HexColorToColor(u"zz0000"_s), TColor(0));
    EXPECT_EQ(HexColorToColor(u"f z0010"_s), TColor(0x10000F));
    EXPECT_EQ(TextAfterMarker(u"Colour=#FF"_s, u"colour="_s), u"#FF"_s);
    EXPECT_EQ(TextAfterMarker(u"abc"_s, u"x"_s), u"abc"_s);
}

TEST(CssColourTest, ComboItems)
{
    QStringList items = QStringList{NotSpecifiedItem()} + DefaultCssColours().split(u',');
    int index = 3;
    SelectColourInCombo(u"yellow"_s, items, index);
    EXPECT_EQ(items.value(index), u"_yellow"_s);
    SelectColourInCombo(u"Navy"_s, items, index);
    EXPECT_EQ(items.value(index), u"navy"_s);
    // An unknown name leaves list and index alone, whereas an unlisted hex colour is appended.
    SelectColourInCombo(u"banana"_s, items, index);
    EXPECT_EQ(items.value(index), u"navy"_s);
    SelectColourInCombo(u"#FF0000"_s, items, index);
    EXPECT_EQ(items.last(), u"#ff0000"_s);
    EXPECT_EQ(index, items.size() - 1);
    const qsizetype count = items.size();
    SelectColourInCombo(u"rgb(255,0,0)"_s, items, index);
    EXPECT_EQ(items.size(), count);
    EXPECT_EQ(index, count - 1);
    SelectColourInCombo(QString(), items, index);
    EXPECT_EQ(index, 0);

    EXPECT_EQ(JoinColourItems({NotSpecifiedItem(), u"aqua"_s, u"_yellow"_s, u"#ff0000"_s}),
              u"aqua,_yellow,#ff0000"_s);
    EXPECT_EQ(JoinColourItems({NotSpecifiedItem()}), QString());

    TColor colour = 7;
    EXPECT_TRUE(ColourOfComboItem(u"_yellow"_s, colour));
    EXPECT_EQ(colour, TColor(0x00FFFF));
    EXPECT_TRUE(ColourOfComboItem(u"_#0000ff"_s, colour));
    EXPECT_EQ(colour, TColor(0xFF0000));
    EXPECT_TRUE(ColourOfComboItem(u"Navy"_s, colour));
    EXPECT_EQ(colour, TColor(0x800000));
    // The 7 shows that a refused item leaves the output untouched.
    colour = 7;
    EXPECT_FALSE(ColourOfComboItem(NotSpecifiedItem(), colour));
    EXPECT_EQ(colour, 7);
}

TEST(CssColourTest, ColourListInTheSettingsStore)
{
    kvtest::ScopedKorvexHome home;
    EXPECT_EQ(LoadCssColours(), DefaultCssColours());
    SaveCssColours(QString());
    EXPECT_EQ(LoadCssColours(), DefaultCssColours());
    SaveCssColours(u"red,_#ABCDEF"_s);
    EXPECT_EQ(LoadCssColours(), u"red,_#ABCDEF"_s);
    EXPECT_EQ(ReadRegString(u"Software\\Tolvane\\CSSColors"_s, u"Colors"_s), u"red,_#ABCDEF"_s);
    TRegistry reg; // a plain value, no flag subkey beside it
    ASSERT_TRUE(reg.OpenKey(u"Software\\Tolvane\\CSSColors"_s, false));
    EXPECT_FALSE(reg.HasSubKeys());
}

} // namespace
