/*
 * Keeps a row of tabs and the list m_bars in step, index by index, and turns the dock's insert and
 * remove events into tabs that come and go. Showing one toolbar and hiding the rest raises the
 * same dock events, so ShowBar marks the bar meanwhile and InsertRemoveToolBar ignores marked
 * bars. Tabs are changed with the row's signals blocked, and the code then calls
 * ShowCurrentTabToolbar itself where the shown bar must follow. LoadTabs needs the toolbars docked
 * already, as it takes those it finds in the tab dock; RestoreState comes after it, since it
 * selects among the tabs that exist.
 */
#include "app/tabtoolbar.h"

#include "app/toolbarmanager.h"
#include "core/appservices.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "ui/common/glyphs.h"
#include "ui/widgets/dock97.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QEvent>
#include <QLabel>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::app {

namespace {

// A dynamic property on the bar itself, so the static Switching() can read it without an instance
// of this class.
const char *const kSwitching = "kvTabSwitching";
// Also serves as a test: a first tab with this text means that no toolbar is tabbed.
const QString kEmptyTab = u"Tab Bar"_s;

// Every speed button of the toolbar gets its slot's glyph again, or gives it up.
void SetButtonGlyphs(TToolbar97 *bar, bool on)
{
    for (auto *button : bar->findChildren<TToolbarButton97 *>(Qt::FindDirectChildrenOnly)) {
        bool ok = false;
        const int slot = button->property("kvSlot").toInt(&ok);
        // Buttons without a slot number, such as the text buttons for tags and macros, have no
        // glyph to give up or get back.
        if (!ok)
            continue;
        if (!on) {
            button->SetGlyph(QPixmap());
            continue;
        }
        if (const TButtonDetails *details = ButtonSlot(slot))
            button->SetGlyph(kv::ui::glyph(details->ImageIndex));
    }
}

// Suspends the painting of a window for a scope.
class UpdatesSuspended {
public:
    // Remembers the earlier state, so scopes nest: an inner one that finds updates already off
    // leaves them off, and the window paints when the outermost scope ends.
    explicit UpdatesSuspended(QWidget *w) : m_w(w), m_was(w->updatesEnabled()) { m_w->setUpdatesEnabled(false); }
    ~UpdatesSuspended() { m_w->setUpdatesEnabled(m_was); }
    UpdatesSuspended(const UpdatesSuspended &) = delete;
    UpdatesSuspended &operator=(const UpdatesSuspended &) = delete;

private:
    QWidget *m_w;
    bool m_was;
};

// One bit per dock position. The second set lacks the bottom, the position m_dock is created with.
// A bar gets the second set when it receives a tab and the full set when the dock reports that it
// left.
constexpr int kAllPositions = (1 << dpTop) | (1 << dpBottom) | (1 << dpLeft) | (1 << dpRight);
constexpr int kTabPositions = (1 << dpTop) | (1 << dpLeft) | (1 << dpRight);

} // namespace

TTabToolbar::TTabToolbar(QWidget *form, TDock97 *top) : QObject(form), m_form(form), m_top(top)
{
    setObjectName(u"TabToolbarLogic"_s);
    m_split = new QSplitter(Qt::Horizontal, form);
    m_split->setObjectName(u"splitToolbar"_s);
    m_split->setChildrenCollapsible(false);
    auto *left = new QWidget(m_split);
    left->setObjectName(u"pnlTopDock"_s);
    auto *lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    lv->addWidget(top);
    lv->addStretch(1);
    left->setMinimumWidth(2);

    m_pane = new QWidget(m_split);
    m_pane->setObjectName(u"pnlTabToolbar"_s);
    m_pane->setMinimumWidth(5);
    auto *v = new QVBoxLayout(m_pane);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_tabs = new QTabBar(m_pane);
    m_tabs->setObjectName(u"tabToolbar"_s);
    // The tabs never take the keyboard focus away from the document.
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(true);
    m_tabs->addTab(kEmptyTab);
    // The "Tab Bar" tab has a null entry, so both lists have the same length from the start.
    m_bars.append(nullptr);
    m_label = new QLabel(u"Dock Toolbars onto this area to add new Tabs"_s, m_pane);
    m_label->setObjectName(u"lblTabs"_s);
    m_label->setContentsMargins(6, 2, 2, 2);
    m_dock = new TDock97(form, dpBottom);
    m_dock->setParent(m_pane);
    m_dock->setObjectName(u"dockToolbar"_s);
    m_dock->SetLimitToOneRow(true);
    v->addWidget(m_tabs);
    v->addWidget(m_label);
    v->addWidget(m_dock);
    v->addStretch(1);
    m_split->addWidget(left);
    m_split->addWidget(m_pane);
    // Extra width goes to the tab pane when the window grows; the top dock's pane keeps its size.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_dock->OnInsertRemoveBar = [this](TDock97 *sender, bool inserting, TCustomToolWindow97 *bar) {
        InsertRemoveToolBar(sender, inserting, bar);
    };
    // Connected after the first tab was added, so that adding it does not run the handler on a
    // half-built pane.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { tabToolbarChange(); });
    top->installEventFilter(this);
    m_pane->installEventFilter(this);
    m_split->installEventFilter(this);
    // The splitter has no real width yet. The position is recorded as wanted, and the event filter
    // applies it once a resize gives enough room.
    SetSplitterPosition(kDefaultPosition);
    d97TopResize();
}

bool TTabToolbar::Switching(const TCustomToolWindow97 *bar) { return bar && bar->property(kSwitching).toBool(); }

void TTabToolbar::SetSwitching(TCustomToolWindow97 *bar, bool on) { bar->setProperty(kSwitching, on); }

// Has one entry per tab in tab order, so an index into the result is also a tab index. A toolbar
// destroyed elsewhere reads as null.
QList<TToolbar97 *> TTabToolbar::TabbedToolbars() const
{
    QList<TToolbar97 *> out;
    for (const auto &bar : m_bars)
        out.append(bar.data());
    return out;
}

// The test of `bar` keeps a null argument from matching the null entry of the empty tab; it gives
// -1.
int TTabToolbar::TabOf(const TCustomToolWindow97 *bar) const
{
    for (int i = 0; i < m_bars.size(); ++i)
        if (bar && m_bars[i] == bar)
            return i;
    return -1;
}

// Decided by the first entry alone: the empty state is one null entry, and LoadTabs drops its
// unclaimed tabs before this is asked.
bool TTabToolbar::Empty() const { return m_bars.isEmpty() || !m_bars.first(); }

// Only fills an existing tab; `index` must be valid in both lists.
void TTabToolbar::SetTab(int index, const QString &text, TToolbar97 *bar)
{
    m_tabs->setTabText(index, text);
    m_bars[index] = bar;
}

void TTabToolbar::AddTab(const QString &text, TToolbar97 *bar)
{
    m_bars.append(bar);
    // The first tab added to an empty row becomes current and would signal a change, which would
    // run the tab handler too early.
    const QSignalBlocker quiet(m_tabs);
    m_tabs->addTab(text);
}

// The row chooses a new current tab by itself, silently because of the blocker. The caller has to
// bring up the toolbar that belongs to it.
void TTabToolbar::RemoveTab(int index)
{
    m_bars.removeAt(index);
    const QSignalBlocker quiet(m_tabs);
    m_tabs->removeTab(index);
}

void TTabToolbar::ResetToEmpty()
{
    const QSignalBlocker quiet(m_tabs);
    while (m_tabs->count() > 1)
        m_tabs->removeTab(m_tabs->count() - 1);
    // The row can be quite empty here: LoadTabs may have removed every tab before it calls this.
    if (m_tabs->count() == 0)
        m_tabs->addTab(kEmptyTab);
    m_bars = {nullptr};
    m_tabs->setTabText(0, kEmptyTab);
    m_tabs->setCurrentIndex(0);
    m_label->show();
}

void TTabToolbar::ShowBar(TToolbar97 *bar, bool show)
{
    // The mark covers the move as well as the showing, since the dock may report either. Without
    // it, hiding a bar for another tab would look like the user taking it away, and its tab would
    // go.
    SetSwitching(bar, true);
    bar->SetToolWindowVisible(show);
    if (show)
        bar->SetDockPos(0);
    SetSwitching(bar, false);
    SetButtonGlyphs(bar, show);
}

void TTabToolbar::InsertRemoveToolBar(TDock97 *, bool inserting, TCustomToolWindow97 *window)
{
    auto *bar = qobject_cast<TToolbar97 *>(window);
    // The manager also calls this directly to give or take a tab when no dock event did. Partner
    // applications are kept out of the tabs.
    if (!bar || Switching(bar) || bar->objectName() == u"ToolbarPartners"_s)
        return;
    if (inserting) {
        if (TabOf(bar) >= 0) {
            // Already the selected tab's toolbar, shown again.
            return;
        }
        // A bar dropped beside two tabs gets index 2, is selected, and the other two are hidden.
        // The tab exists before the showing starts, so the bar is already known by then.
        if (!Empty()) {
            AddTab(bar->Caption(), bar);
            const QSignalBlocker quiet(m_tabs);
            m_tabs->setCurrentIndex(m_tabs->count() - 1);
            ShowCurrentTabToolbar();
        } else {
            // The placeholder tab is taken over rather than a second one added, which keeps the
            // first entry of m_bars meaningful for Empty().
            const QSignalBlocker quiet(m_tabs);
            m_tabs->setCurrentIndex(0);
            SetTab(0, bar->Caption(), bar);
            SetSwitching(bar, true);
            bar->SetDockPos(0);
            bar->SetToolWindowVisible(true);
            SetSwitching(bar, false);
            m_label->hide();
        }
        bar->SetDockableTo(kTabPositions);
    } else {
        // The toolbar that left: its own tab goes (a bar that is in no tab changes nothing).
        RemoveToolbarTab(bar);
        bar->SetDockableTo(kAllPositions);
    }
}

void TTabToolbar::AdoptDockedBars()
{
    // A toolbar in the dock that no tab claims still gets a tab of its own.
    const QList<TCustomToolWindow97 *> bars = m_dock->Bars();
    for (TCustomToolWindow97 *w : bars) {
        auto *bar = qobject_cast<TToolbar97 *>(w);
        if (!bar || TabOf(bar) >= 0 || bar->objectName() == u"ToolbarPartners"_s)
            continue;
        // Inserting selects the new tab, so the user's selection is put back after each adoption.
        // A row without a selection gives -1, which becomes 0.
        const int current = m_tabs->currentIndex();
        InsertRemoveToolBar(m_dock, true, bar);
        const QSignalBlocker quiet(m_tabs);
        m_tabs->setCurrentIndex(std::max(0, current));
    }
    ShowCurrentTabToolbar();
}

// Takes away the tab but does not hide the bar; a caller that wants it out of sight does that
// itself.
void TTabToolbar::RemoveToolbarTab(TCustomToolWindow97 *bar)
{
    const int index = TabOf(bar);
    if (index < 0)
        return;
    if (m_tabs->count() <= 1) {
        ResetToEmpty();
        return;
    }
    RemoveTab(index);
    {
        const QSignalBlocker quiet(m_tabs);
        // The first tab is selected whichever one went, even when another was current before.
        m_tabs->setCurrentIndex(0);
    }
    ShowCurrentTabToolbar();
}

void TTabToolbar::ShowCurrentTabToolbar()
{
    if (Empty())
        return;
    UpdatesSuspended suspended(m_form);
    const int current = m_tabs->currentIndex();
    // Hide the others first, so the shown one finds its row free.
    for (int i = 0; i < m_bars.size(); ++i)
        if (i != current && m_bars[i])
            ShowBar(m_bars[i], false);
    // The range test covers an index of -1 and a tab that has no toolbar.
    if (current >= 0 && current < m_bars.size() && m_bars[current])
        ShowBar(m_bars[current], true);
}

void TTabToolbar::tabToolbarChange()
{
    ShowCurrentTabToolbar();
    if (m_tabs->count() > 0 && m_tabs->tabText(0) != kEmptyTab)
        m_label->hide();
}

int TTabToolbar::SplitterPosition() const
{
    const QList<int> sizes = m_split->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

// The wanted position is kept even when it can not be met yet. With a splitter of 1000, a handle
// of 5 and a position of 388 the panes get 388 and 607; in a narrower one the right pane still
// asks for at least 1.
void TTabToolbar::SetSplitterPosition(int pos)
{
    m_split->setProperty("kvWantedPosition", pos);
    const int total = m_split->width() - m_split->handleWidth();
    m_split->setSizes({pos, std::max(1, total - pos)});
    // Before the first showing the top dock already gets its width, so that the toolbars placed
    // into it now are laid out in the room they will have (not pushed together in a narrow dock).
    if (!m_split->isVisible() && m_top->width() != pos)
        m_top->resize(pos, m_top->height());
}

void TTabToolbar::ShowTabToolbarPane(bool show)
{
    if (show) {
        m_pane->setVisible(true);
        m_pane->setMinimumWidth(20);
        // 0 means the pane was never hidden from a real position, and the default is used.
        SetSplitterPosition(m_hiddenPosition > 0 ? m_hiddenPosition : kDefaultPosition);
    } else {
        // Read before the pane goes, because afterwards the left pane has the whole width. The
        // wanted position is cleared too, so that a resize does not bring back a split with
        // nothing on its right.
        m_hiddenPosition = SplitterPosition();
        m_pane->setMinimumWidth(0);
        m_pane->setVisible(false);
        m_split->setProperty("kvWantedPosition", QVariant());
    }
}

void TTabToolbar::ToggleTabToolbar()
{
    UpdatesSuspended suspended(m_form);
    const bool show = !m_visible;
    ShowTabToolbarPane(show);
    // Set before d97TopResize(), which reads it to decide whether the tab pane counts towards the
    // height.
    m_visible = show;
    if (KorvexOptions) {
        try {
            KorvexOptions->SetTabToolbarVisible(show);
        } catch (const std::exception &) {
            // the store refused: the next start shows the default
        }
    }
    d97TopResize();
}

// With a top dock of 52 and a pane of 58 the splitter gets 58 + 6 = 64; with the pane hidden, 52 +
// 6 = 58. A dock one pixel high or less counts as empty. The comparison at the end stops the
// resize events this causes from setting the same height again.
void TTabToolbar::d97TopResize()
{
    const int tabHeight = m_pane->isVisible() || m_visible ? m_pane->sizeHint().height() : 0;
    const int topHeight = m_top->height() > 1 ? m_top->height() : 0;
    const int height = (m_visible ? std::max(topHeight, tabHeight) : topHeight) + 6;
    if (m_split->height() != height)
        m_split->setFixedHeight(height);
}

bool TTabToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
        if (watched == m_top || watched == m_pane)
            d97TopResize();
        if (watched == m_split && event->type() == QEvent::Resize) {
            const QVariant wanted = m_split->property("kvWantedPosition");
            if (wanted.isValid() && m_split->width() > wanted.toInt()) {
                // A position asked for before the splitter had its width.
                const int total = m_split->width() - m_split->handleWidth();
                m_split->setSizes({wanted.toInt(), std::max(1, total - wanted.toInt())});
            }
        }
    }
    if (watched == m_split && event->type() == QEvent::MouseButtonPress)
        m_split->setProperty("kvWantedPosition", QVariant());
    return QObject::eventFilter(watched, event);
}

// Starts with as many blank tabs as were saved, puts each docked toolbar at its saved index, then
// removes the blanks. The order in which the form lists its toolbars therefore does not matter.
void TTabToolbar::LoadTabs(QWidget *form)
{
    try {
        const int count = KorvexOptions ? KorvexOptions->TabToolbarCount() : 0;
        if (count > 0) {
            {
                const QSignalBlocker quiet(m_tabs);
                while (m_tabs->count() > 0)
                    m_tabs->removeTab(0);
            }
            m_bars.clear();
            for (int i = 0; i < count; ++i)
                AddTab(QString(), nullptr);
            TKorvexReg reg;
            const QString base = u"\\"_s + CompanyKeyPath() + ProductKeyName() + u"\\Config\\Toolbars\\"_s;
            for (TToolbar97 *bar : form->findChildren<TToolbar97 *>()) {
                // The search goes through all levels below the form, so a toolbar belonging to
                // another window may turn up and is passed over.
                if (bar->OwnerForm() != form || bar->objectName() == u"ToolbarPartners"_s)
                    continue;
                if (!OpenProductKey(reg, base + bar->objectName(), false))
                    continue;
                // A toolbar with no saved index goes behind the tabs there are.
                int index = ReadSettingInteger(reg, u"TabToolbarIndex"_s, int(m_bars.size()));
                if (bar->DockedTo() != m_dock)
                    continue;
                // SaveTabs writes -1 for a bar without a tab. Such a bar, if it is visible in this
                // dock all the same, goes to the end.
                if (index < 0) {
                    // Hidden from a toolbar menu, it stays out of the tabs.
                    if (!bar->ToolWindowVisible())
                        continue;
                    index = int(m_bars.size());
                }
                // A saved index beyond the count stretches the row: with 3 tabs and index 5, tabs
                // 3, 4 and 5 are added, and those nobody claims go again below.
                while (index >= m_bars.size())
                    AddTab(QString(), nullptr);
                SetTab(index, bar->Caption(), bar);
            }
            CloseProductKey(reg);
            // Backwards, so a removal does not shift the tabs still to be looked at. What remains
            // has a toolbar, which the loop over m_bars below relies on.
            for (int i = int(m_bars.size()) - 1; i >= 0; --i)
                if (!m_bars[i] || m_tabs->tabText(i).isEmpty())
                    RemoveTab(i);
            if (m_bars.isEmpty()) {
                ResetToEmpty();
            } else {
                m_label->hide();
                for (const auto &bar : std::as_const(m_bars))
                    bar->SetDockableTo(kTabPositions);
            }
        }
        {
            const QSignalBlocker quiet(m_tabs);
            m_tabs->setCurrentIndex(0);
        }
        // Catches a docked bar that got no tab above, for example when two had the same saved
        // index and the later one took it over.
        AdoptDockedBars();
        ShowCurrentTabToolbar();
        if (!Empty())
            m_label->hide();
    } catch (const std::exception &) {
        // the tabs keep what they had
    }
}

void TTabToolbar::SaveTabs(QWidget *form)
{
    TKorvexReg reg;
    if (OpenProductKey(reg, u"Config\\Toolbars"_s, true)) {
        reg.WriteInteger(u"TabToolbarCount"_s, Empty() ? 0 : m_tabs->count());
        // With the pane hidden the left pane has the whole width, so the position saved last is
        // kept instead.
        if (m_visible)
            reg.WriteInteger(u"TabToolbarPosition"_s, SplitterPosition());
        reg.WriteInteger(u"TabIndex"_s, std::max(0, m_tabs->currentIndex()));
    }
    const QString base = u"\\"_s + CompanyKeyPath() + ProductKeyName() + u"\\Config\\Toolbars\\"_s;
    for (TToolbar97 *bar : form->findChildren<TToolbar97 *>()) {
        if (bar->OwnerForm() != form || bar->objectName().isEmpty())
            continue;
        // Written for bars without a tab as well: their -1 replaces an older index that would tab
        // them again at the next start.
        if (OpenProductKey(reg, base + bar->objectName(), true))
            reg.WriteInteger(u"TabToolbarIndex"_s, TabOf(bar));
    }
    CloseProductKey(reg);
}

void TTabToolbar::RestoreState()
{
    try {
        TKorvexReg reg;
        int position = kDefaultPosition;
        if (OpenProductKey(reg, u"Config\\Toolbars"_s, false))
            position = ReadSettingInteger(reg, u"TabToolbarPosition"_s, kDefaultPosition);
        CloseProductKey(reg);
        // The position comes before the hiding, because ToggleTabToolbar remembers the current one
        // for the next showing.
        SetSplitterPosition(position);
        if (KorvexOptions && !KorvexOptions->TabToolbarVisible() && m_visible)
            ToggleTabToolbar();
        const int index = KorvexOptions ? KorvexOptions->TabToolbarIndex() : 0;
        {
            const QSignalBlocker quiet(m_tabs);
            // An index saved when there were more tabs is ignored, and the present selection
            // stays.
            if (index >= 0 && index < m_tabs->count())
                m_tabs->setCurrentIndex(index);
        }
        ShowCurrentTabToolbar();
    } catch (const std::exception &) {
        // the tab toolbar keeps what it had
    }
}

} // namespace kv::app
