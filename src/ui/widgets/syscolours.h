#pragma once
// Colour values as the program stores them: a 32-bit value that is either a plain colour
// ($00BBGGRR: red in the low byte) or, with the top bit set, one of the 25 named system colours
// ($80000000 + index), which the desktop's palette decides.

#include "core/colourhelpers.h"

#include <QColor>
#include <QString>

inline constexpr int SystemColourCount = 25;

// The name of system colour index 0-24 ("ScrollBar" ... "ToolTip Controls Background"); empty for
// any other index.
QString SystemColourName(int index);
// The colour the desktop gives system colour index 0-24 (from the application palette).
QColor SystemColour(int index);
// The value as a colour: a system colour resolved, a plain colour unpacked.
QColor TColorToQColor(TColor value);
// A colour as a plain value ($00BBGGRR).
TColor QColorToTColor(const QColor &colour);
