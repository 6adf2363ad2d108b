#pragma once
// The main window whose preview panel shows the pages in the system web browser instead of the
// program's own viewer.

#include "app/mainvariants.h"

class TBrowserControl;

class TfrmMainIE : public TfrmMainPexor {
    Q_OBJECT
public:
    // With no browser given, the system browser of this build; EBrowserControlError when there is none.
    explicit TfrmMainIE(TBrowserControl *browser = nullptr, QWidget *parent = nullptr);

    TBrowserControl *ctlIE = nullptr;
};
