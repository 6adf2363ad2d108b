#pragma once
// Colour values of the CSS formatting pages: conversions between colour values and the CSS forms
// «#rrggbb», «#rgb» and «rgb(r,g,b)» (numbers or percentages), and the user's list of CSS colours
// kept in the settings store under HKEY_CURRENT_USER "Software\Tolvane\CSSColors", value "Colors".
//
// Nothing here raises: unreadable numbers count as 0, unknown forms give empty texts, a missing
// setting gives the default list.

#include "core/colourhelpers.h"

#include <QString>
#include <QStringList>

// "Software\Tolvane\CSSColors"
QString CssColoursKeyPath();
// "aqua,black,blue,fuchsia,gray,green,lime,maroon,navy,olive,purple,red,silver,teal,white,_yellow"
QString DefaultCssColours();
// "Not Specified", item 0 of every colour combo box.
QString NotSpecifiedItem();

// Six upper-case hexadecimal digits red, green, blue, without "#".
QString ColorToCssHex(TColor colour);
// The text after the first occurrence of the marker (case ignored); the whole text without it.
QString TextAfterMarker(const QString &text, const QString &marker);
// The colour of a «#rrggbb» text: red from the first two digits after "#", green from the next two,
// blue from the last two; a pair stops reading at a character that is not a hexadecimal digit.
TColor HexColorToColor(const QString &text);
// "#" and six hexadecimal digits for a «#rgb», «#rrggbb» or «rgb(...)» text; empty otherwise.
QString CssColorToHex(const QString &colourText);
// Two hexadecimal digits for a percentage (0..100, half to even); empty unless the text ends in "%".
QString PercentToHexByte(const QString &component);
// Two hexadecimal digits for a whole number 0..255 (larger numbers count as 255).
QString ByteTextToHex(const QString &component);

// The stored colour list, or the default list when nothing (or an empty text) is stored.
QString LoadCssColours();
void SaveCssColours(const QString &list);

// The items after the first one ("Not Specified") joined with ",".
QString JoinColourItems(const QStringList &items);
// Selects the item that matches the colour text in a colour combo box's items, adding the colour
// (as «#rrggbb») when it is new; an empty text selects item 0 and an unrecognised colour leaves
// the selection as it was.
void SelectColourInCombo(const QString &colourText, QStringList &items, int &currentIndex);
// The swatch colour of a colour combo item: a colour name or «#rrggbb», with or without the leading
// "_" of a group's last item. False, leaving colour alone, for any other text ("Not Specified").
bool ColourOfComboItem(const QString &itemText, TColor &colour);
