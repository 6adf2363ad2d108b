/*
 * Declares a window whose controls are public members, so a test can ask a control for its state
 * and compare that with the painted pixels.
 */
#pragma once
// A window that shows every control of the widget library once, for the screenshot tests.

#include <QWidget>

// Forward declarations are enough for pointers; code that calls a control's methods includes that
// control's own header.
class TTolvCombo;
class TTolvEdit;
class TURLHistory;
class TPTGroup;
class TPTFrame;
class TPTSplitter;
class TSortGrid;
class TRkProgressBar;
class TBKColorGrid;
class TSysColorCombo;
class TCoolEyes;
class TTolvRuler;
class TGradPanel;
class TColorPanel;
class TThumbNailButton;
class TPTImageCombo;
class TImageList;

class WidgetGallery : public QWidget {
public:
    WidgetGallery();

    // The constructor fills in these pointers. They do not own the controls, which are created
    // with the window as parent.
    TTolvCombo *History = nullptr;
    TTolvEdit *Edit = nullptr;
    TURLHistory *Address = nullptr;
    TPTGroup *Group = nullptr;
    TPTFrame *Frame = nullptr;
    TPTSplitter *Splitter = nullptr;
    TSortGrid *Grid = nullptr;
    TRkProgressBar *Progress = nullptr;
    TBKColorGrid *Colours = nullptr;
    TSysColorCombo *SysColours = nullptr;
    TCoolEyes *Gadget = nullptr;
    TTolvRuler *Ruler = nullptr;
    TGradPanel *Gradient = nullptr;
    TColorPanel *Panel = nullptr;
    TThumbNailButton *Tile = nullptr;
    TPTImageCombo *ImageCombo = nullptr;
    TImageList *Images = nullptr;
};
