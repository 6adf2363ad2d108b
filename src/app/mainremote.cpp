// The main window's saving of the resource docks at the close.

#include "app/mainwindow.h"
#include "ui/panels/resourcedocks.h"

void TfrmMain::SaveResourceLayout()
{
    if (TResourceDocks *docks = TResourceDocks::of(this))
        docks->SaveResourceLayout();
}
