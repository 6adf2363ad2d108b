#include "app/mainvariants.h"

#include "app/mainservices.h"

#include <QDockWidget>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmMainPexor::TfrmMainPexor(QWidget *parent) : TfrmMain(parent)
{
    auto *dock = new QDockWidget(u"Preview"_s, this);
    dock->setObjectName(u"dockPexor"_s);
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    pnlPexor = new QWidget(dock);
    pnlPexor->setObjectName(u"pnlPexor"_s);
    auto *layout = new QVBoxLayout(pnlPexor);
    auto *label = new QLabel(u"The preview is not available in this version."_s, pnlPexor);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    dock->setWidget(pnlPexor);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    UpdateCommandStates();
}

TMainWindowMakers DefaultMainWindowMakers()
{
    TMainWindowMakers makers;
    makers.BrowserControlRegistered = &BrowserControlRegistered;
    makers.Plain = [] { return new TfrmMain; };
    makers.Preview = [] { return new TfrmMainPexor; };
    makers.Browser = []() -> TfrmMain * {
        throw EBrowserControlError("this build has no web-browser control");
    };
    return makers;
}
