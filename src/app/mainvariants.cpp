#include "app/mainvariants.h"

#include "app/browserwindow.h"
#include "app/mainservices.h"
#include "app/previewpanel.h"

#include <QDockWidget>

using namespace Qt::Literals::StringLiterals;

TfrmMainPexor::TfrmMainPexor(QWidget *parent) : TfrmMain(parent)
{
    auto *dock = new QDockWidget(u"Preview"_s, this);
    dock->setObjectName(u"dockPexor"_s);
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    m_preview = new TPreviewPanel(this, dock);
    pnlPexor = m_preview;
    dock->setWidget(m_preview);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->hide();
    InstallPreviewCommands(this, m_preview);
    UpdateCommandStates();
}

void TfrmMainPexor::SecondStageDone() { PreviewSecondStage(this, m_preview); }

TMainWindowMakers DefaultMainWindowMakers()
{
    TMainWindowMakers makers;
    makers.BrowserControlRegistered = &BrowserControlRegistered;
    makers.Plain = [] { return new TfrmMain; };
    makers.Preview = [] { return new TfrmMainPexor; };
    makers.Browser = []() -> TfrmMain * { return new TfrmMainIE; };
    return makers;
}
