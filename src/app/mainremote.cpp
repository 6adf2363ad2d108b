// The main window's saving of the resource docks at the close.

#include "app/mainwindow.h"
#include "core/korvexreg.h"
#include "ui/panels/resourcedocks.h"

#include <QSplitter>

using namespace Qt::Literals::StringLiterals;

void TfrmMain::SaveResourceLayout()
{
    if (TResourceDocks *docks = TResourceDocks::of(this))
        docks->SaveResourceLayout();
    // The height of the Local Files folder tree, while that panel exists.
    auto *split = findChild<QSplitter *>(u"ptSplitFiles"_s);
    if (split && split->count() > 0 && KorvexReg && OpenProductKey(u"Config\\Resource"_s, true)) {
        KorvexReg->WriteInteger(u"FileSplit"_s, split->widget(0)->height());
        CloseProductKey(*KorvexReg);
    }
}
