/*
 * Turns stored colour values into paintable colours and back. TColorToQColor splits on the sign: a
 * negative value goes through SystemColour to a table of palette roles, any other is unpacked byte
 * by byte. The application palette is read afresh on each lookup, so a changed palette shows at
 * the next call.
 */
#include "ui/widgets/syscolours.h"

#include <QApplication>
#include <QPalette>

namespace {

// An entry's position in the table below is the index kept in stored values, so reordering or
// inserting entries would change what saved colours mean.
struct SysColour {
    const char16_t *name;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The 25 system colours and the palette roles that play their parts on this desktop.
const SysColour kSysColours[SystemColourCount] = {
    {u"ScrollBar", QPalette::Active, QPalette::Mid},
    {u"Desktop", QPalette::Active, QPalette::Dark},
    {u"Active Window Caption", QPalette::Active, QPalette::Highlight},
    {u"Inactive Window Caption", QPalette::Inactive, QPalette::Mid},
    {u"Menu Background", QPalette::Active, QPalette::Window},
    {u"Window Background", QPalette::Active, QPalette::Base},
    {u"Window Frame", QPalette::Active, QPalette::Shadow},
    {u"Menu Text", QPalette::Active, QPalette::WindowText},
    {u"Window Text", QPalette::Active, QPalette::Text},
    {u"Caption Text", QPalette::Active, QPalette::HighlightedText},
    {u"Active Window Border", QPalette::Active, QPalette::Button},
    {u"Inactive Window Border", QPalette::Inactive, QPalette::Button},
    {u"MDI Background", QPalette::Active, QPalette::Dark},
    {u"Selected Item", QPalette::Active, QPalette::Highlight},
    {u"Selected Text", QPalette::Active, QPalette::HighlightedText},
    {u"3D Objects", QPalette::Active, QPalette::Button},
    {u"3D Objects Shadow", QPalette::Active, QPalette::Dark},
    {u"Disabled Text", QPalette::Disabled, QPalette::Text},
    {u"Button Text", QPalette::Active, QPalette::ButtonText},
    {u"Inactive Caption Text", QPalette::Disabled, QPalette::WindowText},
    {u"Button HighLight", QPalette::Active, QPalette::Light},
    {u"3D Objects Dark Shadow", QPalette::Active, QPalette::Shadow},
    {u"3D Objects Light", QPalette::Active, QPalette::Midlight},
    {u"ToolTip Controls Text", QPalette::Active, QPalette::ToolTipText},
    {u"ToolTip Controls Background", QPalette::Active, QPalette::ToolTipBase},
};

} // namespace

QString SystemColourName(int index)
{
    if (index < 0 || index >= SystemColourCount)
        return QString();
    return QString::fromUtf16(kSysColours[index].name);
}

QColor SystemColour(int index)
{
    if (index < 0 || index >= SystemColourCount)
        return QColor(0, 0, 0);
    const QPalette pal = QApplication::palette();
    return pal.color(kSysColours[index].group, kSysColours[index].role);
}

QColor TColorToQColor(TColor value)
{
    // The top bit makes the value negative and the low byte is the index: $80000005 gives 5,
    // Window Background. The value -1 has the low byte 255, which is off the table, so it comes
    // out black.
    if (value < 0)
        return SystemColour(value & 0xff);
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

// Alpha is dropped and the top byte stays 0, so the result is never read back as a system colour.
TColor QColorToTColor(const QColor &c) { return TColor(c.red() | (c.green() << 8) | (c.blue() << 16)); }
