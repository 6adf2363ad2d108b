#pragma once
// Small helpers for controls: the digit-only key filter, enabling a control with its children and
// centring a picture in its parent.

#include <QChar>
#include <QPoint>

class QWidget;

// Where a toolbar button's pop-up opens: the top right corner, on the screen, of the shown button of
// the toolbar slot under `window`; the mouse position when no such button is shown.
QPoint SlotButtonPopupPoint(const QWidget *window, int slot);

// The key when it is a digit "0" to "9" or backspace (character 8); otherwise character 0, which
// drops the key. The first step of the digits-only edit control's key filter.
QChar DigitKeyFilter(QChar key);

// Sets the enabled state of each direct child widget of the control, then of the control itself.
// Nothing for a null control.
void EnableChildControls(QWidget *control, bool enabled);

// Centres the control in its parent, keeping its size: left = max(0, parent width div 2 - width
// div 2), top likewise with the heights. Nothing when it has no parent.
void CenterImageInParent(QWidget *picture);

class QComboBox;
class QKeyEvent;
class QPainter;
class QString;

// True when the event is Return or Enter, pressed without Ctrl, Alt or Shift, in a control that sits in
// a dialog: as in every field of a dialog, the key is the dialog's, to press its default button.
bool ReturnBelongsToDialog(const QWidget *control, const QKeyEvent *event);

// Return and Enter typed in the editable combo box with its list closed go on to the dialog the box
// sits in (a box elsewhere keeps them): the box would otherwise take the key and the dialog stays open.
void LetReturnReachTheDialog(QComboBox *combo);

// A confirmation box with Yes and No; true when Yes was chosen.
bool ConfirmYesNo(const QString &question);

// The clipboard's plain text, up to its first zero character; empty when it holds no text.
QString GetClipboardText();

// Draws the picture for the screen's colour depth at the painter's origin: the low-colour picture
// when the screen has 8 bits per pixel or fewer, else the high-colour one. Pictures are PNG files of
// the program folder's "pictures" folder named without their extension; the colour of the bottom
// left pixel is drawn transparent. False when the picture is missing.
bool DrawBitmapForColorDepth(const QString &lowColourPicture, const QString &highColourPicture, QPainter &painter);

// The program-wide cursor becomes the busy cursor, or the default again (every busy cursor set
// before is taken away).
void SetHourglassCursor();
void BeginBusyCursor();
void RestoreDefaultCursor();
void EndBusyCursor();
