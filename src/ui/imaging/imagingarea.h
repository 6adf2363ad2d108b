#pragma once
// The image tools' area: the quick colour pop-up, opened from the Format menu and from its toolbar
// button, the image lab (View > Image Lab, and "Preview Image" on an image tag in the editor), the
// media manager (View > Multimedia Manager) and the thumbnail table wizard (Insert > Image Thumbnail
// Table), made for the main window with the commands the area owns routed to their handlers. Panels
// open the manager and the wizard at a folder through the functions below.

#include <QString>

#include <functional>

class QDialog;
class QWidget;
class TEditingCommands;
class TMDI;
class TfrmDoc;
class TfrmQuickColor;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::imaging {

// What the area needs of the document window: the document manager and the document window.
struct TImagingParts {
    TMDI *MDI = nullptr;
    TfrmDoc *DocWindow = nullptr;
    // The editor's context menu, whose "Preview Image" opens the lab (none: not offered).
    TEditingCommands *Editing = nullptr;
};

// What the set-up made: the commands it routed.
struct TImagingArea {
    int RoutedCommands = 0;
};

TImagingArea SetupArea(const kv::ui::TAreaSetup &setup, const TImagingParts &parts);

// Opens the quick colour pop-up (the handler of "mnuFormatColor"): under the toolbar button when
// the pointer is on it, else centred over the main window at the top of its upper toolbar dock; kept
// on the screen.
TfrmQuickColor *ShowQuickColour(const kv::ui::TAreaSetup &setup, const TImagingParts &parts);
// Where the pop-up of `size` goes on the screen: its top-left corner at the bottom-left corner of
// `button` when there is one, else centred over `window` with its top at `top`; then moved left
// and up as far as needed to lie wholly inside `screen` (the screen's available area).
QPoint QuickColourPlace(QSize size, const QWidget *button, const QWidget *window, int top, const QRect &screen);

// Shows one of the area's modal dialogs and answers whether it ended with OK. Tests put a hook in
// place that drives the dialog instead of a person (an empty function removes it).
using TModalHook = std::function<bool(QDialog &dialog)>;
void SetModalHook(TModalHook hook);
bool ShowModalDialog(QDialog &dialog);

// The image lab started without a picture (View > Image Lab).
void ShowImageLab(QWidget *parent);
// The image lab on a picture file, or without one on the document's selected tag (its SRC resolved
// against the document's file); shown only when the picture loads. The lab's file afterwards.
QString PreviewImage(QWidget *parent, TfrmDoc *doc, const QString &path = QString());
// The media manager at a folder: the last media folder when none is given, or the program folder
// when that does not exist.
void ShowMultimediaManager(QWidget *parent, TMDI *mdi, TfrmDoc *doc, const QString &folder = QString());
// The thumbnail table wizard with both folder boxes set to the folder.
void ShowThumbnailWizard(QWidget *parent, TMDI *mdi, TfrmDoc *doc, const QString &folder = QString());

} // namespace kv::imaging
