/*
 * Builds the main window, then hands its preview panel a browser; with none to hand over,
 * construction ends in an exception.
 */
#include "app/browserwindow.h"

#include "app/mainservices.h"
#include "ui/preview/previewpanel.h"
#include "ui/preview/browsercontrol.h"

TfrmMainIE::TfrmMainIE(TBrowserControl *browser, QWidget *parent) : TfrmMainPexor(parent)
{
    ctlIE = browser ? browser : kv::preview::MakeSystemBrowser(this);
    if (!ctlIE)
        throw EBrowserControlError("this build has no web-browser control");
    Preview()->UseBrowser(ctlIE);
}
