/*
 * Places a dock on each side of the main window's document area and manages the tool panels that
 * can sit there. Build has to come first, as it makes the docks, splitters and outer widgets the
 * later calls work on. RegisterPanel merely records a description and a fill function; the widget
 * is made in BuildPanel, at the first toggle or when LoadResourcePanels finds it stored as
 * visible. Loading restores panels before dock widths, and SaveResourceLayout writes both back to
 * the settings.
 */
#include "app/resourcedocks.h"

#include "core/korvexreg.h"
#include "ui/widgets/splitbar.h"
#include "ui/widgets/toolpanel.h"

#include <QBoxLayout>
#include <QFont>
#include <QMainWindow>
#include <QMenu>
#include <QRect>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr const char *kObjectName = "resourceDocks";
// How wide a hidden dock's drop place is when no width was kept.
constexpr int kSplitWidth = 7;

QString sideKey(bool left) { return left ? u"Config\\Resource\\Left"_s : u"Config\\Resource\\Right"_s; }

} // namespace

// Shares its parent key with sideKey, so a panel's subkey must not be "Left" or "Right": its
// settings would mix with that side's width.
QString TResourceDocks::PanelKey(const QString &subkey) { return u"Config\\Resource\\"_s + subkey; }

TResourceDocks::TResourceDocks(QMainWindow *form) : QObject(form), m_form(form)
{
    setObjectName(QString::fromLatin1(kObjectName));
}

TResourceDocks::~TResourceDocks()
{
    // A floating panel lives in a window of its own, outside the main window's children.
    for (const TEntry &e : std::as_const(m_panels)) {
        if (!e.Panel || e.Panel->Docked())
            continue;
        // Fetched while the panel still exists to be asked. Should deleting the panel take the
        // window along, the QPointer turns null and the second delete does nothing.
        QPointer<TToolForm> window = e.Panel->FloatingWindow();
        delete e.Panel.data();
        delete window.data();
    }
}

TResourceDocks *TResourceDocks::of(const QObject *form)
{
    // Works because the constructor makes the object a direct child of the form under this name;
    // null until Build has run for that form.
    return form ? form->findChild<TResourceDocks *>(QString::fromLatin1(kObjectName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

QWidget *TResourceDocks::Build(QMainWindow *form, QWidget *area)
{
    auto *docks = new TResourceDocks(form);
    docks->m_area = area;
    auto *holder = new QWidget(form);
    holder->setObjectName(u"pnlResourceDocks"_s);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (const bool left : {true, false}) {
        auto *outer = new QWidget(holder);
        outer->setObjectName(left ? u"pnlDockLeft"_s : u"pnlDockRight"_s);
        auto *v = new QVBoxLayout(outer);
        v->setContentsMargins(0, 0, 0, 0);
        auto *dock = new TDockPanel(outer);
        dock->setObjectName(left ? u"dockLeft"_s : u"dockRight"_s);
        dock->setProperty("kvRightEdge", !left);
        v->addWidget(dock);
        dock->hide();
        outer->hide();
        auto *split = new TWinSplit(holder);
        split->setObjectName(left ? u"splitLeft"_s : u"splitRight"_s);
        split->setFixedWidth(kSplitWidth);
        split->SetTargetControl(outer, left ? alLeft : alRight);
        split->SetMinTargetSize(50);
        split->SetParentSize(true);
        split->hide();
        // Both handlers reach the widgets through the members assigned just below, so they are
        // installed after the hide() calls above.
        dock->OnVisibleChanged = [docks, left](TDockPanel *) { docks->DockVisibleChanged(left); };
        dock->HiddenDropRect = [docks, left] { return docks->HiddenDropRect(left); };
        (left ? docks->m_pnlLeft : docks->m_pnlRight) = outer;
        (left ? docks->m_dockLeft : docks->m_dockRight) = dock;
        (left ? docks->m_splitLeft : docks->m_splitRight) = split;
    }
    // A starting width until RestoreDockWidths runs: a form 1200 wide gives 240, one 200 wide
    // gives the minimum of 50.
    docks->m_pnlLeft->setFixedWidth(std::max(50, form->width() / 5));
    docks->m_pnlRight->setFixedWidth(std::max(50, form->width() / 5));
    h->addWidget(docks->m_pnlLeft);
    h->addWidget(docks->m_splitLeft);
    // The stretch factor goes to the document area alone, so resizing the window leaves the dock
    // widths as they are.
    h->addWidget(area, 1);
    h->addWidget(docks->m_splitRight);
    h->addWidget(docks->m_pnlRight);
    return holder;
}

void TResourceDocks::DockVisibleChanged(bool left)
{
    TDockPanel *dock = Dock(left);
    // isHidden() reads the dock's own flag. isVisible() would stay false while the outer widget is
    // hidden, and that widget would then never be shown.
    const bool visible = !dock->isHidden();
    OuterPanel(left)->setVisible(visible);
    Splitter(left)->setVisible(visible);
}

QRect TResourceDocks::HiddenDropRect(bool left) const
{
    // The strip of the document area where the dock appears once it holds a panel.
    if (!m_area || !m_area->isVisible())
        return {};
    // Capped at half the area so that the left and right places can not overlap: an outer width of
    // 400 over an area of 600 gives 300.
    const int width = std::min(OuterPanel(left)->width(), m_area->width() / 2);
    const QRect area(m_area->mapToGlobal(QPoint(0, 0)), m_area->size());
    // QRect::right() is the last column inside, hence the + 1: an area from 100 to 699 with width
    // 200 gives a strip from 500 to 699.
    return left ? QRect(area.left(), area.top(), width, area.height())
                : QRect(area.right() - width + 1, area.top(), width, area.height());
}

void TResourceDocks::RegisterPanel(const TResourcePanelInfo &info, TFill fill)
{
    // Registering a name again keeps its place in the menu and any panel already built; that panel
    // is not filled anew.
    for (TEntry &e : m_panels)
        if (e.Info.Name == info.Name) {
            e.Info = info;
            e.Fill = std::move(fill);
            return;
        }
    m_panels.append({info, std::move(fill), {}});
}

// Null for an unknown name and also for a registered panel not yet built, which TogglePanel takes
// as the sign to build it.
TToolPanel *TResourceDocks::Panel(const QString &name) const
{
    for (const TEntry &e : m_panels)
        if (e.Info.Name == name)
            return e.Panel;
    return nullptr;
}

TToolPanel *TResourceDocks::BuildPanel(const QString &name)
{
    TEntry *entry = nullptr;
    for (TEntry &e : m_panels)
        if (e.Info.Name == name)
            entry = &e;
    if (!entry)
        return nullptr;
    if (entry->Panel)
        return entry->Panel;
    const TResourcePanelInfo &info = entry->Info;
    auto *panel = new TToolPanel(m_form);
    panel->setParent(Dock(info.Left));
    panel->PrepareDockSites();
    panel->SetDockPosition(info.DockPosition);
    panel->SetRegistryKey(u"\\"_s + ProductKeyPath() + u"\\"_s + PanelKey(info.Subkey));
    panel->resize(panel->width(), 64);
    panel->SetButtonCaption(info.Caption);
    panel->setObjectName(info.Name);
    QFont font = panel->CaptionBar()->font();
    font.setBold(true);
    panel->CaptionBar()->setFont(font);
    panel->SetButtonHeight(22);
    // Stored before the fill function runs, so that a lookup or BuildPanel call from inside it
    // finds this panel instead of making a second. The fill function must not register new panels:
    // an append may move the entry whose function is running.
    entry->Panel = panel;
    if (entry->Fill)
        entry->Fill(panel);
    // Comes after the defaults and the registry key are set, so that stored values can override
    // the registered ones.
    panel->LoadPosition();
    m_dockLeft->UpdatePanels();
    m_dockRight->UpdatePanels();
    // Shown whatever the stored state says, since TogglePanel counts on a first toggle making the
    // panel appear.
    panel->SetPanelVisible(true);
    return panel;
}

void TResourceDocks::TogglePanel(const QString &name)
{
    if (TToolPanel *panel = Panel(name))
        panel->SetPanelVisible(!panel->PanelVisible());
    else
        BuildPanel(name);
}

void TResourceDocks::ShowResourceManagerMenu(QPoint global)
{
    {
        TKorvexReg reg;
        const bool hidden = OpenProductKey(reg, u"Config\\Resource"_s, false) && ReadSettingBool(reg, u"Hidden"_s, false);
        CloseProductKey(reg);
        if (hidden)
            return;
    }
    auto *menu = new QMenu(m_form);
    menu->setObjectName(u"popResMan"_s);
    // popup() returns at once, so the menu lives on the heap and frees itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const TEntry &e : std::as_const(m_panels)) {
        QAction *item = menu->addAction(e.Info.Caption);
        item->setObjectName(u"popResMan"_s + e.Info.Name);
        item->setCheckable(true);
        item->setChecked(e.Panel && e.Panel->PanelVisible());
        const QString name = e.Info.Name;
        connect(item, &QAction::triggered, this, [this, name] { TogglePanel(name); });
    }
    menu->popup(global);
}

void TResourceDocks::LoadResourcePanels()
{
    // Spares a repaint per panel. The handlers below keep a failing panel or width from skipping
    // the matching call at the end, without which the window would stay unpainted.
    m_form->setUpdatesEnabled(false);
    for (const TEntry &e : std::as_const(m_panels)) {
        try {
            if (e.Panel) {
                e.Panel->LoadPosition();
                continue;
            }
            TKorvexReg reg;
            if (!OpenProductKey(reg, PanelKey(e.Info.Subkey) + u"\\"_s + e.Info.Name, false))
                continue;
            const bool visible = ReadSettingString(reg, u"Visible"_s) == u"1"_s;
            CloseProductKey(reg);
            if (visible)
                BuildPanel(e.Info.Name);
        } catch (const std::exception &) {
            // that panel is missing; the others still come
        }
    }
    // The widths follow the panels because the stored CurrentPanel is a position among panels
    // already in the dock.
    m_dockLeft->ForceRelayout();
    m_dockRight->ForceRelayout();
    try {
        RestoreDockWidths();
    } catch (const std::exception &) {
        // the docks keep their widths
    }
    m_form->setUpdatesEnabled(true);
}

void TResourceDocks::RestoreDockWidths()
{
    const int fifth = std::max(50, m_form->width() / 5);
    TKorvexReg reg;
    if (!OpenProductKey(reg, u"Config\\Resource"_s, false)) {
        m_pnlLeft->setFixedWidth(fifth);
        m_pnlRight->setFixedWidth(fifth);
        return;
    }
    for (const bool left : {true, false}) {
        if (!OpenProductKey(reg, sideKey(left), false))
            continue;
        // With a form 1000 wide, 50 to 900 is accepted, so a stored 950 becomes 200.
        const int width = ReadSettingInteger(reg, u"Width"_s, fifth);
        // A stored width that leaves no room for the documents comes back as the default.
        OuterPanel(left)->setFixedWidth(width >= 50 && width <= std::max(50, m_form->width() - 100) ? width : fifth);
        if (ReadSettingInteger(reg, u"PanelCount"_s, 0) > 0)
            Dock(left)->ArrangePanels(ReadSettingInteger(reg, u"CurrentPanel"_s, 0));
    }
    CloseProductKey(reg);
}

void TResourceDocks::SaveResourceLayout()
{
    TKorvexReg reg;
    for (const bool left : {true, false}) {
        if (!OpenProductKey(reg, sideKey(left), true))
            continue;
        TDockPanel *dock = Dock(left);
        dock->UpdatePanels();
        reg.WriteInteger(u"Width"_s, OuterPanel(left)->width());
        reg.WriteInteger(u"PanelCount"_s, dock->PanelCount());
        // An empty dock leaves the old CurrentPanel in place; RestoreDockWidths ignores it when
        // PanelCount is 0.
        if (dock->PanelCount() > 0)
            reg.WriteInteger(u"CurrentPanel"_s, dock->ActivePosition());
    }
    CloseProductKey(reg);
    // A panel never built in this run has nothing to save and keeps its stored settings.
    for (const TEntry &e : std::as_const(m_panels))
        if (e.Panel)
            e.Panel->SavePosition();
}
