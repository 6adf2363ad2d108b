#include "ui/styles/previewpanes.h"

#include "ui/preview/browsercontrol.h"
#include "ui/preview/webviewer.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {
QVBoxLayout *fillLayout(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}
} // namespace

TfrmBrowserHolder::TfrmBrowserHolder(const QString &formName, QWidget *hostPanel) : QWidget(hostPanel), HostPanel(hostPanel)
{
    setObjectName(formName);
    if (hostPanel) {
        if (!hostPanel->layout())
            fillLayout(hostPanel);
        hostPanel->layout()->addWidget(this);
    }
}

TfrmBrowser_None::TfrmBrowser_None(QWidget *hostPanel, std::function<QString()> workText)
    : TfrmBrowserHolder(u"frmBrowser_None"_s, hostPanel), m_workText(std::move(workText))
{
    memoPreview = new QPlainTextEdit(this);
    memoPreview->setObjectName(u"memoPreview"_s);
    memoPreview->setReadOnly(true);
    memoPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    fillLayout(this)->addWidget(memoPreview);
}

void TfrmBrowser_None::SetUpViewer() { memoPreview->setPlainText(m_workText ? m_workText() : QString()); }

void TfrmBrowser_None::ShowFile(const QString &) { SetUpViewer(); }

TfrmBrowser_Other::TfrmBrowser_Other(QWidget *hostPanel) : TfrmBrowserHolder(u"frmBrowser_Other"_s, hostPanel)
{
    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fillLayout(this)->addWidget(frame);
    webPreview = new TWebPexor(frame);
    webPreview->setObjectName(u"webPreview"_s);
    webPreview->SetViewImages(false);
    webPreview->SetHistoryMaxCount(0);
    webPreview->SetBorderStyle(htNone);
    webPreview->SetDefFontName(u"Times New Roman"_s);
    webPreview->SetDefPreFontName(u"Courier New"_s);
    webPreview->SetScrollBars(ssVertical);
    webPreview->WebActive = false;
    webPreview->TimeOut = 0;
    fillLayout(frame)->addWidget(webPreview);
}

void TfrmBrowser_Other::SetUpViewer() { webPreview->LoadFromFile(StartFileName); }

void TfrmBrowser_Other::ShowFile(const QString &fileName) { webPreview->LoadFromFile(fileName); }

TfrmBrowser_IE::TfrmBrowser_IE(QWidget *hostPanel) : TfrmBrowserHolder(u"frmBrowser_IE"_s, hostPanel)
{
    fillLayout(this);
    // The browser comes after the dialog has been painted: the dialog is made for it from the start.
    kv::preview::ReserveSystemBrowserPlace(this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setSingleShot(true);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        Ready = true;
        if (Browser)
            Browser->Navigate(QUrl::fromLocalFile(StartFileName).toString());
    });
}

TfrmBrowser_IE::~TfrmBrowser_IE()
{
    if (Browser)
        Browser->Stop();
}

void TfrmBrowser_IE::SetUpViewer()
{
    Ready = false;
    m_browserWanted = true;
    kv::preview::PrepareSystemBrowser(this, [this] {
        m_prepared = true;
        queueBrowser();
    });
}

// The web engine's first start in a run is long: what of it can be done off the GUI thread is (the
// libraries, the OpenGL driver), and the rest is done once the pane has been painted, in steps of
// their own (the engine with the browser, its page, its view), so that the dialog is on the screen
// first and its keys are handled between the steps.
void TfrmBrowser_IE::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        queueBrowser();
    }
}

void TfrmBrowser_IE::queueBrowser()
{
    if (m_painted && m_prepared && m_browserWanted && !m_browserQueued) {
        m_browserQueued = true;
        QTimer::singleShot(0, this, &TfrmBrowser_IE::makeBrowser);
    }
}

void TfrmBrowser_IE::makeBrowser()
{
    m_browserQueued = false;
    if (Browser) {
        Timer1->start();
        return;
    }
    Browser = kv::preview::MakeSystemBrowser(this);
    if (!Browser) {
        Timer1->start();
        return;
    }
    Browser->hide();
    layout()->addWidget(Browser);
    // A step from the event queue a moment after the one before, not at once: the event loop takes
    // the input that came meanwhile first.
    const auto nextStep = [this](auto step) { QTimer::singleShot(20, this, step); };
    nextStep([this, nextStep] {
        Browser->Stop(); // makes the engine's page for the browser
        nextStep([this] {
            Browser->show(); // and its view
            Timer1->start();
        });
    });
}

void TfrmBrowser_IE::ShowFile(const QString &fileName)
{
    if (!Browser)
        return;
    Browser->Stop();
    if (Ready)
        Browser->Navigate(QUrl::fromLocalFile(fileName).toString());
}

TfrmBrowser_Gecko::TfrmBrowser_Gecko(QWidget *hostPanel) : TfrmBrowserHolder(u"frmBrowser_Gecko"_s, hostPanel)
{
    fillLayout(this)->addWidget(new QLabel(u"gecko"_s, this));
}

} // namespace kv::styles
