// The WebSites panel's browse page: a small viewer that walks through the WebSite's own pages (it
// never fetches from a server and follows no link that leaves the Documents folder), with its
// history, a new task for the page shown and the page opened for editing.

#include "ui/website/websitespanel.h"

#include "ui/preview/frameviewer.h"
#include "website/project.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace kv::website {

namespace {
// Applied when the page is built and put back by ClearBrowser, which drops the limit to zero for a
// moment; both places must use this value, or clearing the viewer would change how many pages it
// remembers.
constexpr int kBrowseHistory = 10;
// The buttons ClearBrowser switches off. spdWebSiteHome is left out on purpose of use: it is the
// way to bring a page back into an emptied viewer.
const char *const kPageButtons[] = {"spdWebViewClear", "spdWebViewBack", "spdWebViewForward", "spdWebViewAbort",
                                    "spdWebViewRefresh", "spdWebViewTask", "spdWebViewEdit"};

// Two empty names do not count as the same file, so a viewer that shows nothing matches no saved
// document. The absolute paths are compared as text: a relative name is resolved first, but
// symbolic links are not followed.
bool sameFile(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}
} // namespace

// The buttons are made before the connections because Button looks them up by the names given to
// addButton. A name changed in the table below must also change in kPageButtons,
// browserHistoryChanged and browserProcessing.
void TWebSitesPanel::buildBrowsePage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(u"tabBrowse"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_browseTitle = new QLabel(page);
    m_browseTitle->setObjectName(u"lblBrowseTitle"_s);
    m_browseTitle->setFrameShape(QFrame::Panel);
    m_browseTitle->setFrameShadow(QFrame::Sunken);
    m_browseTitle->setFixedHeight(18);
    layout->addWidget(m_browseTitle);
    m_browser = new TFramePexor(page);
    m_browser->setObjectName(u"ctlWebBrowse"_s);
    m_browser->SetHistoryMaxCount(kBrowseHistory);
    m_browser->ImageCacheCount = 5;
    m_browser->ViewImages = true;
    m_browser->WebActive = false;
    layout->addWidget(m_browser, 1);

    auto *strip = new QWidget(page);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    struct TButtonRow {
        const char *Name;
        const char *Hint;
        bool Enabled;
        QStyle::StandardPixmap Icon;
    };
    // The row order is the order on the strip. Home alone starts enabled, since the others need a
    // page or a history; browserProcessing and browserHistoryChanged enable them later.
    const TButtonRow buttons[] = {
        {"spdWebSiteHome", "Reload WebSite HomePage", true, QStyle::SP_DirHomeIcon},
        {"spdWebViewClear", "Clear WebSite Browser", false, QStyle::SP_DialogResetButton},
        {"spdWebViewBack", "Go Back", false, QStyle::SP_ArrowBack},
        {"spdWebViewForward", "Go Forward", false, QStyle::SP_ArrowForward},
        {"spdWebViewAbort", "Stop", false, QStyle::SP_BrowserStop},
        {"spdWebViewRefresh", "Refresh Current Page", false, QStyle::SP_BrowserReload},
        {"spdWebViewTask", "Add a New Task", false, QStyle::SP_FileIcon},
        {"spdWebViewEdit", "Edit this document", false, QStyle::SP_DialogOpenButton},
    };
    QStyle *s = style();
    for (const TButtonRow &b : buttons) {
        QToolButton *button = addButton(strip, QString::fromLatin1(b.Name), QString::fromLatin1(b.Hint), b.Enabled);
        button->setIcon(s->standardIcon(b.Icon));
        row->addWidget(button);
    }
    row->addStretch(1);
    layout->addWidget(strip);
    m_browseStatus = new QLabel(page);
    m_browseStatus->setObjectName(u"pnlBrowseStatus"_s);
    m_browseStatus->setFrameShape(QFrame::Panel);
    m_browseStatus->setFrameShadow(QFrame::Sunken);
    m_browseStatus->setFixedHeight(18);
    layout->addWidget(m_browseStatus);
    m_pages->addTab(page, u"Browse"_s);

    connect(Button(u"spdWebSiteHome"_s), &QToolButton::clicked, this, &TWebSitesPanel::LoadHomePage);
    connect(Button(u"spdWebViewClear"_s), &QToolButton::clicked, this, &TWebSitesPanel::ClearBrowser);
    // The history counts backwards: index 0 is the newest page and higher indexes are older, so
    // Back adds one and Forward takes one away.
    connect(Button(u"spdWebViewBack"_s), &QToolButton::clicked, this,
            [this] { m_browser->SetHistoryIndex(m_browser->HistoryIndex() + 1); });
    connect(Button(u"spdWebViewForward"_s), &QToolButton::clicked, this,
            [this] { m_browser->SetHistoryIndex(m_browser->HistoryIndex() - 1); });
    connect(Button(u"spdWebViewAbort"_s), &QToolButton::clicked, this, [this] { m_browser->StopLoading(); });
    connect(Button(u"spdWebViewRefresh"_s), &QToolButton::clicked, this, &TWebSitesPanel::reloadBrowser);
    connect(Button(u"spdWebViewTask"_s), &QToolButton::clicked, this, [this] {
        if (m_model && m_model->IsOpen())
            m_model->NewTask(u"Please edit this file."_s, m_browser->GetCurrentFile());
    });
    connect(Button(u"spdWebViewEdit"_s), &QToolButton::clicked, this, [this] {
        if (m_model && m_model->IsOpen() && !m_browser->GetCurrentFile().isEmpty())
            m_model->OpenListDocument(m_browser->GetCurrentFile(), true);
    });

    // The viewer reports through these callbacks rather than Qt signals: a change of history sets
    // the two arrows and the title, a change of the busy state sets the remaining page buttons.
    m_browser->OnHistoryChange = [this](TFramePexor *) { browserHistoryChanged(); };
    m_browser->OnProcessing = [this](TFramePexor *, bool busy) { browserProcessing(busy); };
    m_browser->OnHotSpotTargetCovered = [this](TWebPexor *, const QString &, const QString &url, const QString &) {
        m_browseStatus->setText(u"  "_s + url);
    };
    // True keeps the viewer where it is.
    m_browser->OnHotSpotTargetClick = [this](TFramePexor *viewer, const QString &, const QString &url) {
        // FollowsSiteLink answers whether the link may be followed, the opposite of what the
        // viewer expects, hence the negation. It is given the link both as written and expanded by
        // the viewer, with the WebSite's folder to judge by.
        const QString folder = m_model ? m_model->HTMLDirectory() : QString();
        return !FollowsSiteLink(url, viewer->ExpandName(url), folder);
    };
    // No page changes while no WebSite is open.
    connect(m_pages->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (index != 0 && (!m_model || !m_model->IsOpen()))
            m_pages->setCurrentIndex(0);
    });
}

void TWebSitesPanel::browserHistoryChanged()
{
    const int index = m_browser->HistoryIndex();
    // With three pages and index 0 only Back is enabled, at index 1 both are, and at index 2 only
    // Forward. An empty history at index 0 enables neither, because 0 is not below -1.
    Button(u"spdWebViewForward"_s)->setEnabled(index > 0);
    Button(u"spdWebViewBack"_s)->setEnabled(index < m_browser->HistoryCount() - 1);
    m_browseTitle->setText(u"  "_s + m_browser->GetDocumentTitle());
}

void TWebSitesPanel::reloadBrowser()
{
    // The page read again may carry another title; the history does not change, so the title
    // line is brought up to date here.
    m_browser->Reload();
    browserHistoryChanged();
}

// While a load runs only Stop changes, and the other buttons keep their state until the end. Then
// they follow whether the viewer holds a file, so a load that leaves it without one disables them.
// Back and Forward are not set here, as they depend on the history.
void TWebSitesPanel::browserProcessing(bool busy)
{
    Button(u"spdWebViewAbort"_s)->setEnabled(busy);
    if (busy)
        return;
    m_browseStatus->setText(u"Document Loaded."_s);
    const bool shown = !m_browser->GetCurrentFile().isEmpty();
    for (const char *name : {"spdWebViewRefresh", "spdWebViewTask", "spdWebViewEdit", "spdWebViewClear"})
        Button(QString::fromLatin1(name))->setEnabled(shown);
}

// True means that the load was started, not that the page has finished loading. False means that
// no WebSite is open or that there is still no home page file after asking for one.
bool TWebSitesPanel::LoadHomePage()
{
    if (!m_model || !m_model->IsOpen())
        return false;
    const QString home = m_model->HomePage();
    if (home.isEmpty() || !QFileInfo(home).isFile()) {
        if (!m_model->AskForHomePage() || !QFileInfo(m_model->HomePage()).isFile())
            return false;
    }
    // The model is asked again, as AskForHomePage may have given it another page than the one held
    // in home.
    m_browser->LoadFromFile(m_model->HomePage());
    // Busy tells whether the load is still going on: if so, Stop is enabled and OnProcessing does
    // the rest later; if not, the page buttons are set at once.
    browserProcessing(m_browser->Busy());
    browserHistoryChanged();
    return true;
}

void TWebSitesPanel::ClearBrowser()
{
    // The history goes with the page.
    m_browser->SetHistoryMaxCount(0);
    // The zero limit serves only to drop the remembered pages; left in place, it would give later
    // pages no room in the history.
    m_browser->SetHistoryMaxCount(kBrowseHistory);
    m_browser->Clear();
    for (const char *name : kPageButtons)
        Button(QString::fromLatin1(name))->setEnabled(false);
    m_browseTitle->clear();
}

// Reads the page again only when the saved file is the one on view. Saving another file, even a
// picture or style sheet that the page uses, does not refresh it.
void TWebSitesPanel::DocumentSaved(const QString &file)
{
    if (m_model && m_model->IsOpen() && m_browser && sameFile(m_browser->GetCurrentFile(), file))
        reloadBrowser();
}

// The new name is not used: the viewer still knows its page by the old one, so the comparison has
// to be made with that.
void TWebSitesPanel::DocumentRenamed(const QString &oldFile, const QString &)
{
    DocumentSaved(oldFile);
}

} // namespace kv::website
