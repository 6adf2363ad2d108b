#pragma once
// The program's own pictures: the glyph strip of the menus and toolbars (16 by 16 each, by index;
// data/pictures/README lists what each index shows) and the named pictures and cursors that
// windows load by their resource names ("bmpSplashBack", "curResourceGrab", ...).

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStyle>

class QWidget;

namespace kv::ui {

// Size of one glyph of the strip, in pixels.
inline constexpr int kGlyphSize = 16;

// How many glyphs the strip holds (0 when the picture is missing).
int glyphCount();
// The glyph of the index; a null pixmap for an index outside the strip.
QPixmap glyph(int index);
// The glyph as an icon for actions and buttons; a null icon for an index outside the strip.
QIcon glyphIcon(int index);

// A flat panel button's picture: the icon theme's picture of the name, else the style's, else one
// the program draws in the button's text colour. Besides the theme names the strips use
// ("list-add", "edit-copy", "insert-text", ...), the drawn pictures include the navigation bar's
// "bmpNavViewShowObjects" (a tree of boxes), "bmpNavViewShowTags" ("<>"), "view-filter" (a funnel),
// "bmpNavEndTags" ("</"), "bmpNavEmbedEndTags" (nested brackets), "bmpNavAttributes" ("a=") and
// "preferences-desktop-accessibility" (a figure with open arms) and the font effects
// "format-text-bold", "format-text-italic" and "format-text-underline".
QIcon StripGlyph(const QString &icon, const QWidget *widget);

// A picture button's picture: the icon theme's picture of the name, else the style's own.
QIcon ThemeOrStyleIcon(const QString &themeName, QStyle::StandardPixmap standard, const QWidget *widget);

// The desktop's picture of a file's type, judged by its name: the icon theme's picture of its MIME
// type, else of the type's generic group (text, image, ...), else the style's plain file.
QIcon FileTypeIcon(const QString &fileName);

// The picture of a resource name ("bmpSplashBack", "bmpSmallSaved", "bmpSmallUnSaved",
// "bmpMainBackground"), read from the program folder; a null image for an unknown name or a
// missing file.
QImage resourcePicture(const QString &name);
// The cursor of a resource name, from its picture in the program folder ("curResourceGrab",
// "curResourceGrabOpen", "GRABHAND"; hot spot in the middle), else drawn by the program
// (drawnCursor); the arrow cursor for an unknown name.
QCursor resourceCursor(const QString &name);
// The cursors the program draws itself, each with its own hot spot: "curDropper" (tip of an
// eyedropper), "SAMPLECURSOR" (tip of a sampling pen), "MAGNIFYCURSOR" and "curzoom" (a magnifying
// glass, hot spot in the lens), "curzoomPlus" and "curzoomMinus" (the glass with "+" or "-"),
// "GRABHAND" (the system's closed hand); the arrow for another name.
QCursor drawnCursor(const QString &name);

// Numbers of the screen's cursor list.
enum TScreenCursorNumber : int {
    crLabDropper = 4,
    crGrabHand = 5,
    crLabZoom = 5,
    crLabZoomPlus = 6,
    crLabZoomMinus = 7,
    crSample = 1200,
    crMagnify = 1250,
    crDropper = 1300,
};

// The screen's numbered cursor list. A window registers the cursors it shows under their numbers
// when it is created (the image control's grab hand as 5, the colour pickers' sampling pen 1200,
// magnifier 1250 and dropper 1300, the image lab's 4 to 7) and asks for them by number; a later
// registration of a number replaces the earlier one.
void RegisterScreenCursor(int number, const QCursor &cursor);
// The cursor registered under a number; the arrow cursor for a number nobody registered.
QCursor ScreenCursor(int number);
// The number a cursor was registered under (compared by shape or picture), or 0 when it is none
// of the list's.
int ScreenCursorNumber(const QCursor &cursor);

} // namespace kv::ui
