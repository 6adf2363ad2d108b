/*
 * Saves and restores a form's placement as five text values in one registry section. Loading sets
 * the window state first and then decides from the resulting state whether the geometry applies at
 * all. Each coordinate is read and applied on its own, so a missing or malformed one leaves only
 * that coordinate unchanged.
 */
#include "ui/common/formposition.h"

#include "core/ascii.h"
#include "platform/exception.h"

#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Marks a coordinate as absent, so a coordinate stored as -999 is ignored as well.
constexpr qint32 kNotStored = -999;

QString formSection(const QString &formName)
{
    return u"Form Positions\\"_s + formName;
}

qint32 readPosition(TRegIniFile &reg, const QString &section, const QString &name)
{
    bool ok = false;
    // The marker is also the default text, so a missing value parses to it: " 120 " gives 120,
    // while "12px" fails to parse and gives -999.
    const qint32 n = reg.ReadString(section, name, QString::number(kNotStored)).trimmed().toInt(&ok, 10);
    return ok ? n : kNotStored;
}

constexpr Qt::WindowStates kSizeStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

bool LoadFormPosition(TRegIniFile &reg, QWidget *form, const QString &formName)
{
    if (!form)
        return false;
    const QString section = formSection(formName);
    const qint32 top = readPosition(reg, section, u"Top"_s);
    const qint32 left = readPosition(reg, section, u"Left"_s);
    const qint32 width = readPosition(reg, section, u"Width"_s);
    const qint32 height = readPosition(reg, section, u"Height"_s);
    const QString state = reg.ReadString(section, u"Window State"_s, QString());

    bool result = true;
    // Only the size states are cleared; other flags, such as the active one, are carried over into
    // the new state.
    const Qt::WindowStates kept = form->windowState() & ~kSizeStates;
    if (kv::ascii::equalsIgnoringCase(state, u"Max"_s))
        form->setWindowState(kept | Qt::WindowMaximized);
    else if (kv::ascii::equalsIgnoringCase(state, u"Min"_s))
        form->setWindowState(kept | Qt::WindowMinimized);
    else if (kv::ascii::equalsIgnoringCase(state, u"Normal"_s))
        form->setWindowState(kept);
    else
        result = false;

    // A form that is now minimized, maximized or full screen keeps its geometry, and the result
    // depends on the state text alone.
    if (form->windowState() & kSizeStates)
        return result;
    // Moving an edge keeps the size and setting a size keeps the top left corner, so the four
    // values don't disturb each other.
    QRect geometry = form->geometry();
    if (top == kNotStored)
        result = false;
    else
        geometry.moveTop(top);
    if (left != kNotStored)
        geometry.moveLeft(left);
    if (width != kNotStored)
        geometry.setWidth(width);
    if (height != kNotStored)
        geometry.setHeight(height);
    if (geometry != form->geometry())
        form->setGeometry(geometry);
    return result;
}

bool SaveFormPosition(TRegIniFile &reg, QWidget *form, const QString &formName)
{
    if (!form)
        return false;
    const QString section = formSection(formName);
    const QRect geometry = form->geometry();
    const Qt::WindowStates states = form->windowState();
    // Minimized is tested first, so a form that is both minimized and maximized is stored as
    // "Min"; a full-screen one is stored as "Normal".
    const QString state = states & Qt::WindowMinimized   ? u"Min"_s
                          : states & Qt::WindowMaximized ? u"Max"_s
                                                         : u"Normal"_s;
    try {
        reg.WriteString(section, u"Top"_s, QString::number(geometry.top()));
        reg.WriteString(section, u"Left"_s, QString::number(geometry.left()));
        reg.WriteString(section, u"Width"_s, QString::number(geometry.width()));
        reg.WriteString(section, u"Height"_s, QString::number(geometry.height()));
        reg.WriteString(section, u"Window State"_s, state);
    } catch (const Exception &) {
        return false;
    }
    return true;
}
