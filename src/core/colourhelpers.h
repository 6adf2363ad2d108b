#pragma once
// Conversions between colour values and the colour texts of HTML and style sheets.
//
// A colour value keeps the stored platform byte order, 0x00BBGGRR: red in bits 0-7, green in bits
// 8-15, blue in bits 16-23. A value with the top bit set (clSystemColor, 0x80000000, plus an index:
// the constants below) names a system colour by its index in the low byte; resolving it gives that
// colour's current red, green and blue, taken from the application palette. Any other value with
// the top bit set is read the same way, by its low byte.
//
// Two sets with different edges: the older, strict set (a bad digit raises EConvertError) and the
// general, lenient one (HexToColor reads what it can and never raises).

#include "platform/exception.h"

#include <QString>
#include <QtGlobal>

using TColor = qint32;

inline constexpr TColor clSystemColor = TColor(0x80000000u);

// The system colours by their platform index.
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

// Red, green and blue, each 0 to 255.
struct TColorParts {
    qint32 Red = 0;
    qint32 Green = 0;
    qint32 Blue = 0;
};

// The colour with a system colour replaced by its current red, green and blue (black for an index
// that names no system colour); any other value as it is.
TColor ResolveSystemColor(TColor color);

// Six upper-case hexadecimal digits, red, green, blue ("FF0000" for red), system colours resolved.
QString ColorToHexText(TColor color);
// As ColorToHexText, of the value taken literally (a system colour is not resolved).
QString RGBToHexText(TColor color);
// "r,g,b" in decimal, system colours resolved.
QString ColorToRGBText(TColor color);
// The three parts, system colours resolved.
void ColorToRGBParts(TColor color, TColorParts &parts);

// Six hexadecimal digits without "#": red from characters 1-2, green from 3-4, blue from the last
// two. A pair that is not hexadecimal raises EConvertError.
TColor HexTextToColor(const QString &text);
// Six hexadecimal digits, after the first "#" when there is one, red, green, blue; each pair is read
// up to its first character that is not a hexadecimal digit. Never raises.
TColor HexToColor(const QString &text);
// "r,g,b" in decimal, each number cut to its lowest 8 bits. A number that does not convert raises
// EConvertError; fewer than three numbers raise EStringListError.
TColor RGBTextToColor(const QString &text);
