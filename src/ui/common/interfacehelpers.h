#pragma once
// Small helpers for controls: the digit-only key filter, enabling a control with its children and
// centring a picture in its parent.

#include <QChar>

class QWidget;

// The key when it is a digit "0" to "9" or backspace (character 8); otherwise character 0, which
// drops the key. The first step of the digits-only edit control's key filter.
QChar DigitKeyFilter(QChar key);

// Sets the enabled state of each direct child widget of the control, then of the control itself.
// Nothing for a null control.
void EnableChildControls(QWidget *control, bool enabled);

// Centres the control in its parent, keeping its size: left = max(0, parent width div 2 - width
// div 2), top likewise with the heights. Nothing when it has no parent.
void CenterImageInParent(QWidget *picture);
