#include "app/mainvariants.h"

#include "app/browserwindow.h"
#include "app/mainservices.h"
#include "ui/docwindow/mdi.h"
#include "ui/preview/browsercontrol.h"
#include "ui/preview/previewpanel.h"
#include "ui/widgets/urlhistory.h"
#include "website/project.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

TfrmMainPexor::TfrmMainPexor(QWidget *parent) : TfrmMain(parent)
{
    auto *dock = new QDockWidget(u"Preview"_s, this);
    dock->setObjectName(u"dockPexor"_s);
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setTitleBarWidget(new QWidget(dock));
    TPreviewHost host;
    host.Window = this;
    host.MDI = MDI();
    host.DocWindow = DocWindow();
    host.OpenDocumentFile = [this](const QString &file) { return OpenDocumentFile(file); };
    host.SetStatusText = [this](const QString &text) { SetStatusPanelText(text); };
    host.WebSiteFolder = [this] {
        const TKorvexProject *webSites = WebSites();
        return webSites && webSites->IsOpen() ? webSites->HTMLDirectory() : QString();
    };
    m_preview = new TPreviewPanel(host, dock);
    pnlPexor = m_preview;
    dock->setWidget(m_preview);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->hide();
    InstallPreviewCommands(AreaSetup(), m_preview);
    // A drag of the preview's splitter, or the program in the background, slows the property
    // sheet's help pane to late painting as it does the viewer.
    TPexor *pexor = m_preview->Settings();
    connect(pexor, &TPexor::ResizeChanged, this, [this](bool resizing) { SetHelpSplitting(resizing); });
    // Connected with the window, which takes it off before its children (the panel and its settings)
    // go: they outlive the window's own part while it goes.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this, pexor = QPointer<TPexor>(pexor)](Qt::ApplicationState state) {
        if (!pexor || !Started())
            return;
        if (state == Qt::ApplicationActive)
            pexor->EndResize();
        else
            pexor->BeginResize();
    });
    UpdateCommandStates();
}

TfrmMainPexor::~TfrmMainPexor()
{
    // The application's signals stop reaching this window as its own part goes.
    disconnect(qApp, nullptr, this, nullptr);
}

bool TfrmMainPexor::CanViewBookmarkPage() const
{
    return MDI()->DocumentCount() > 0 && m_preview->IsPexorVisible();
}

void TfrmMainPexor::ViewBookmarkPage(const QString &address)
{
    m_preview->AddressCombo()->setEditText(address);
    m_preview->ShowAddress(address);
    m_preview->AddressCombo()->AddCurrentURL();
}

void TfrmMainPexor::SecondStageDone() { PreviewSecondStage(MDI(), m_preview); }

TMainWindowMakers DefaultMainWindowMakers()
{
    TMainWindowMakers makers;
    makers.BrowserControlRegistered = &BrowserControlRegistered;
    makers.BrowserControlInstalled = &kv::preview::SystemBrowserInstalled;
    makers.Plain = [] { return new TfrmMain; };
    makers.Preview = [] { return new TfrmMainPexor; };
    makers.Browser = []() -> TfrmMain * { return new TfrmMainIE; };
    return makers;
}
