/*
 * Moves the user through linked pages in a tab widget and keeps a hand-placed button bar in step.
 * Steps meet in showPage, which makes a page current, sets the Back bit, runs OnPageShow and then
 * RefreshButtons, where validity and the page's link decide Next and Finish. Two bit masks hold
 * which buttons are shown and which are enabled; applyButtons carries both to the buttons and
 * places them anew. GoNext puts the page left on the history and GoBack takes it off.
 */
#include "ui/common/wizard.h"

#include <QEvent>
#include <QFrame>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// Made without a parent: addPage hands it to the tab widget, which takes it over as a child. The
// wizard must not be null.
TWizardPage::TWizardPage(TWizard *wizard, const QString &caption) : QWidget(nullptr), m_wizard(wizard)
{
    wizard->addPage(this, caption);
}

void TWizardPage::SetNextPage(TWizardPage *page)
{
    m_nextPage = page;
    m_wizard->RefreshButtons();
}

TWizard::TWizard(QWidget *parent)
    : QWidget(parent), m_finishCaption(u"&Finish"_s), m_cancelCaption(u"Cancel"_s), m_helpCaption(u"&Help"_s),
      m_backCaption(u"<  &Back"_s), m_nextCaption(u"&Next  >"_s)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_control = new QTabWidget(this);
    m_control->setObjectName(u"PageControl"_s);
    layout->addWidget(m_control, 1);
    m_panel = new QFrame(this);
    m_panel->setObjectName(u"ButtonPanel"_s);
    m_panel->setFixedHeight(40);
    // The buttons are in no layout, so the panel's resizes are watched to place them again.
    m_panel->installEventFilter(this);
    layout->addWidget(m_panel);
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, m_panel);
        b->setObjectName(QString::fromLatin1(name));
        b->adjustSize();
        b->move(b->x(), 8);
        return b;
    };
    m_help = button("btnHelp", m_helpCaption);
    m_back = button("btnBack", m_backCaption);
    m_next = button("btnNext", m_nextCaption);
    m_finish = button("btnFinish", m_finishCaption);
    m_cancel = button("btnCancel", m_cancelCaption);
    m_next->setDefault(true);
    connect(m_next, &QPushButton::clicked, this, &TWizard::GoNext);
    connect(m_back, &QPushButton::clicked, this, &TWizard::GoBack);
    connect(m_finish, &QPushButton::clicked, this, [this] { if (OnFinish) OnFinish(m_active); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { if (OnCancel) OnCancel(m_active); });
    connect(m_help, &QPushButton::clicked, this, [this] { if (OnHelp) OnHelp(m_active); });
    applyButtons();
}

TWizard::~TWizard() = default;

void TWizard::addPage(TWizardPage *page, const QString &caption)
{
    m_pages.append(page);
    const int index = m_control->addTab(page, caption);
    m_control->setTabVisible(index, false);
}

void TWizard::RemovePage(TWizardPage *page)
{
    const qsizetype at = m_pages.indexOf(page);
    if (at < 0)
        return;
    // With A leading to B and B to C, removing B leaves A leading to C.
    for (TWizardPage *other : std::as_const(m_pages))
        if (other->m_nextPage == page)
            other->m_nextPage = page->m_nextPage;
    m_pages.removeAt(at);
    m_history.removeAll(page);
    // The tab widget lets go of the page without deleting it.
    m_control->removeTab(m_control->indexOf(page));
    if (m_startPage == page)
        m_startPage = nullptr;
    if (m_active == page)
        m_active = nullptr;
}

// Asks no handler of the page being left and leaves the history alone: Back afterwards goes to the
// last page passed with Next.
void TWizard::SetActivePage(TWizardPage *page) { showPage(page); }

void TWizard::showPage(TWizardPage *to)
{
    if (m_pages.isEmpty() || !to)
        return;
    m_active = to;
    m_control->setCurrentWidget(to);
    // A page whose tab is hidden was hidden with it; the page control hides the others again.
    to->show();
    if (m_image) {
        // setParent hides the picture and moves it to its new parent's corner, so its place is
        // kept and it is shown again.
        const QPoint at = m_image->pos();
        m_image->setParent(to);
        m_image->move(at);
        m_image->show();
    }
    if (to == (m_startPage ? m_startPage : m_pages.first()))
        m_enabled &= ~wbBack;
    else
        m_enabled |= wbBack;
    applyButtons();
    if (to->OnPageShow)
        to->OnPageShow(to);
    // Comes after OnPageShow, so that a link or an input the handler changed counts for Next and
    // Finish.
    RefreshButtons();
}

bool TWizard::RefreshButtons()
{
    bool valid = true;
    if (m_active && m_active->OnPageValidate)
        m_active->OnPageValidate(m_active, valid);
    const bool last = m_active && !m_active->m_nextPage;
    if (m_nextAutoFinish && !(m_visible & wbFinish))
        m_next->setText(last ? m_finishCaption : m_nextCaption);
    // With both automatic settings on and Finish visible, a last page reached with Cancel, Help,
    // Next and Back enabled (1+2+8+16 = 27) gains Finish and gives 31; if it is invalid, Next goes
    // and 23 is left.
    TWizardButtons enabled = m_enabled;
    if (m_finishAutoEnable && (m_visible & wbFinish))
        enabled = last ? enabled | wbFinish : enabled & ~wbFinish;
    if (m_nextAutoDisable)
        enabled = valid ? enabled | wbNext : enabled & ~wbNext;
    SetButtonsEnabled(enabled);
    return valid;
}

void TWizard::Start()
{
    if (m_pages.isEmpty())
        return;
    showPage(m_startPage ? m_startPage : m_pages.first());
}

void TWizard::GoNext()
{
    if (!m_active) {
        Start();
        return;
    }
    bool allow = true;
    TWizardPage *dest = m_active->m_nextPage;
    if (m_active->OnPageNext)
        m_active->OnPageNext(m_active, dest, allow);
    // Validates again at the click: with NextAutoDisable off, Next stays enabled on an invalid
    // page, and this is what holds the user there.
    if (!allow || !RefreshButtons())
        return;
    const bool last = !m_active->m_nextPage;
    if (m_nextAutoFinish && !(m_visible & wbFinish) && last) {
        if (OnFinish)
            OnFinish(m_active);
    } else if (!last) {
        m_history.append(m_active);
        showPage(dest);
    }
}

void TWizard::GoBack()
{
    if (m_history.isEmpty())
        return;
    bool allow = true;
    // Going back adds nothing to the history: after A, B and C it holds A and B, and Back shows B
    // and leaves A.
    TWizardPage *dest = m_history.takeLast();
    if (m_active && m_active->OnPageBack)
        m_active->OnPageBack(m_active, dest, allow);
    if (allow)
        showPage(dest);
}

void TWizard::SetFinishCaption(const QString &caption)
{
    m_finishCaption = caption;
    m_finish->setText(caption);
    RefreshButtons();
}

void TWizard::SetCancelCaption(const QString &caption)
{
    m_cancelCaption = caption;
    m_cancel->setText(caption);
}

void TWizard::SetHelpCaption(const QString &caption)
{
    m_helpCaption = caption;
    m_help->setText(caption);
}

void TWizard::SetBackCaption(const QString &caption)
{
    m_backCaption = caption;
    m_back->setText(caption);
}

void TWizard::SetNextCaption(const QString &caption)
{
    m_nextCaption = caption;
    m_next->setText(caption);
    // Puts the Finish caption back when Next is standing in for Finish on a last page.
    RefreshButtons();
}

void TWizard::SetTabsVisible(bool visible)
{
    m_tabsVisible = visible;
    if (m_pages.isEmpty())
        return;
    for (int i = 0; i < m_control->count(); ++i)
        m_control->setTabVisible(i, visible);
    // Changing tabs can move the control to another page; this brings the active one back, and
    // runs its OnPageShow again.
    if (m_active)
        showPage(m_active);
}

void TWizard::SetNextAutoFinish(bool on)
{
    m_nextAutoFinish = on;
    // Next stands in for Finish only while Finish is hidden, so the setting and the Finish bit
    // change together.
    SetButtonsVisible(on ? m_visible & ~wbFinish : m_visible | wbFinish);
}

void TWizard::SetButtonsVisible(TWizardButtons buttons)
{
    m_visible = buttons;
    applyButtons();
}

void TWizard::SetButtonsEnabled(TWizardButtons buttons)
{
    // RefreshButtons may rewrite the Next and Finish bits and showPage rewrites the Back bit, so a
    // value given here for those can be short-lived.
    m_enabled = buttons;
    applyButtons();
}

void TWizard::SetButtonPanelStyle(TWizardBevel bevel)
{
    m_bevel = bevel;
    m_panel->setFrameStyle(bevel == bvLowered ? QFrame::Panel | QFrame::Sunken
                           : bevel == bvRaised ? QFrame::Panel | QFrame::Raised
                                               : QFrame::NoFrame);
}

void TWizard::applyButtons()
{
    const std::pair<QPushButton *, int> buttons[] = {
        {m_cancel, wbCancel}, {m_help, wbHelp}, {m_finish, wbFinish}, {m_next, wbNext}, {m_back, wbBack}};
    for (const auto &[button, bit] : buttons) {
        button->setVisible(m_visible & bit);
        button->setEnabled(m_enabled & bit);
    }
    layoutButtons();
}

void TWizard::layoutButtons()
{
    // Works from the right edge: in a panel 500 wide with buttons 80 wide, Cancel lands at 412,
    // Finish at 324, Next at 236 and Back at 156, touching Next. Without Next, Back keeps a gap of
    // 8 and lands at 236. The mask is asked, not isVisible(), which is false until the wizard
    // itself is shown.
    int x = m_panel->width();
    for (QPushButton *b : {m_cancel, m_finish}) {
        if (m_visible & (b == m_cancel ? wbCancel : wbFinish)) {
            b->move(x - b->width() - 8, 8);
            x = b->x();
        }
    }
    if (m_visible & wbNext) {
        m_next->move(x - m_next->width() - 8, 8);
        x = m_next->x();
    } else {
        x -= 8;
    }
    if (m_visible & wbBack)
        m_back->move(x - m_back->width(), 8);
    if (m_visible & wbHelp)
        m_help->move(8, 8);
}

bool TWizard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && event->type() == QEvent::Resize)
        layoutButtons();
    return QWidget::eventFilter(watched, event);
}
