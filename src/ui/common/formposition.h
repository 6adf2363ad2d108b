#pragma once
// The window positions of tool forms, kept in an INI-form registry object under section
// "Form Positions\<form name>".

#include "platform/registry.h"

#include <QString>

class QWidget;

// Restores the form's window state and geometry from section "Form Positions\<formName>". True when
// a window state was stored and, for a normal window, its top too. A stored position that is not a
// decimal integer counts as not stored. A form with nothing stored is left as it was.
bool LoadFormPosition(TRegIniFile &reg, QWidget *form, const QString &formName);
// Stores "Top", "Left", "Width", "Height" (decimal texts) and "Window State" ("Min", "Max" or
// "Normal"), in that order. False as soon as a write fails.
bool SaveFormPosition(TRegIniFile &reg, QWidget *form, const QString &formName);
