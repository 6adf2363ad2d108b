/*
 * Builds and runs two docks of tool panels, one on either side of the main window's document area,
 * with a tab strip and a split bar for each. Build lays out the row; panels are registered with a
 * fill callback and made on demand by BuildPanel, after which their events keep tabs, dock
 * visibility and widths in step. The main window's first Show event restores the docks,
 * LoadResourcePanels brings back the stored panels and sets m_loaded, and from then on
 * LayoutChanged saves after a short delay until SaveResourceLayout closes the books. The object
 * also filters drag events for the whole program and stops text drops the router does not deliver.
 */
#include "ui/panels/resourcedocks.h"

#include "core/appservices.h"
#include "core/korvexreg.h"
#include "core/sounds.h"
#include "platform/dialogs.h"
#include "ui/common/commandtable.h"
#include "ui/common/glyphs.h"
#include "ui/panels/paneltable.h"
#include "ui/widgets/splitbar.h"
#include "ui/widgets/toolpanel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QRect>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The object name is how of() finds the docks among the main window's children, so the constructor
// and of() must use the same one.
constexpr const char *kObjectName = "resourceDocks";
constexpr int kSplitWidth = 7;
const QString kResourceKey = u"Config\\Resource"_s;

QString sideKey(bool left) { return left ? u"Config\\Resource\\Left"_s : u"Config\\Resource\\Right"_s; }

// The default serves twice: it is the answer when the key cannot be opened, and it is handed to
// the read for a value that is not there.
bool readResourceBool(const QString &name, bool def)
{
    TKorvexReg reg;
    bool value = def;
    if (OpenProductKey(reg, kResourceKey, false)) {
        value = ReadSettingBool(reg, name, def);
        CloseProductKey(reg);
    }
    return value;
}

int readResourceInteger(const QString &name, int def)
{
    TKorvexReg reg;
    int value = def;
    if (OpenProductKey(reg, kResourceKey, false)) {
        value = ReadSettingInteger(reg, name, def);
        CloseProductKey(reg);
    }
    return value;
}

// When the key cannot be opened the write is dropped without a message, so a setter built on this
// gives its caller no sign of failure.
template <typename F>
void writeResource(F &&write)
{
    TKorvexReg reg;
    if (OpenProductKey(reg, kResourceKey, true)) {
        write(reg);
        CloseProductKey(reg);
    }
}

// Window updates of the main window held back while the docks change, put back on every path.
class TUpdatesLocked {
public:
    // The old state is read before updates go off, so locks may be nested: an inner lock finds
    // updates already off and leaves them off, and the outermost one turns them on again.
    explicit TUpdatesLocked(QWidget *w) : m_w(w), m_was(w->updatesEnabled()) { m_w->setUpdatesEnabled(false); }
    ~TUpdatesLocked() { m_w->setUpdatesEnabled(m_was); }
    TUpdatesLocked(const TUpdatesLocked &) = delete;
    TUpdatesLocked &operator=(const TUpdatesLocked &) = delete;

private:
    QWidget *m_w;
    bool m_was;
};

// Runs one step so that a failure in it does not stop the steps after it. Exceptions derived from
// std::exception are logged and end here; others pass through. A return inside the callable leaves
// that step alone, not the method around it, which the loading loops rely on to go on with the
// next panel.
template <typename F>
void swallowed(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        qWarning("Resource docks: %s", e.what());
    }
}

// The tab picture: the glyph of the panel's View command; the panels whose command has no glyph
// (the property sheet, the Trelkitz and the bookmarks) have one of their own in the strip.
QIcon tabIcon(const QString &caption)
{
    // An unknown caption gives an empty icon. Otherwise the command's own glyph wins, and the
    // picture number is looked at just for panels without one.
    const int image = kv::panels::GetPanelTabImage(caption);
    if (image < 0)
        return {};
    const kv::panels::TPanelRow *row = kv::panels::findPanelByCaption(caption);
    const TCommandDef *command = row ? kv::ui::findCommand(QString::fromLatin1(row->Command)) : nullptr;
    if (command && command->Glyph >= 0)
        return kv::ui::glyphIcon(command->Glyph);
    switch (image) {
    case 1: return kv::ui::glyphIcon(97); // a sheet of name and value rows
    case 2: return kv::ui::glyphIcon(34); // the toolbox of the Toolkits
    case 3: return kv::ui::glyphIcon(98); // a ribbon bookmark
    default: return {};
    }
}

} // namespace

QString TResourceDocks::PanelKey(const QString &subkey) { return kResourceKey + u"\\"_s + subkey; }
QString TResourceDocks::EmptyDockHint(bool left)
{
    return (left ? u"The left"_s : u"The right"_s) + u" resource manager holds no panel"_s;
}
QString TResourceDocks::ResourceManagerHelpTopic() { return u"dis_How_To_Use_Resource_Panels_Managers.htm"_s; }

bool TResourceDocks::ResourceHidden() { return readResourceBool(u"Hidden"_s, false); }
void TResourceDocks::SetResourceHidden(bool hidden)
{
    writeResource([&](TKorvexReg &reg) { reg.WriteBool(u"Hidden"_s, hidden); });
}
// Three outcomes: no key gives false, a key without the value gives true, and a stored value is
// returned as it is.
bool TResourceDocks::ResourceTabVisible(bool left)
{
    // Unlike the other settings of the key, false while the key does not exist.
    TKorvexReg reg;
    if (!OpenProductKey(reg, kResourceKey, false))
        return false;
    const bool value = ReadSettingBool(reg, left ? u"LeftTabVisible"_s : u"RightTabVisible"_s, true);
    CloseProductKey(reg);
    return value;
}
void TResourceDocks::SetResourceTabVisible(bool left, bool visible)
{
    writeResource([&](TKorvexReg &reg) { reg.WriteBool(left ? u"LeftTabVisible"_s : u"RightTabVisible"_s, visible); });
}
// Despite its name the stored number is a panel's DockPosition, not an index into the tab strip:
// SaveResourceTabIndexes writes it and RestoreResourceTabIndexes looks for the panel with that
// position. It is -1 while nothing is stored.
int TResourceDocks::ResourceTabIndex(bool left)
{
    return readResourceInteger(left ? u"LeftTabIndex"_s : u"RightTabIndex"_s, -1);
}
void TResourceDocks::SetResourceTabIndex(bool left, int position)
{
    writeResource([&](TKorvexReg &reg) { reg.WriteInteger(left ? u"LeftTabIndex"_s : u"RightTabIndex"_s, position); });
}
bool TResourceDocks::TopResourcePanelTabs() { return readResourceBool(u"TopTabs"_s, true); }

TResourceDocks::TResourceDocks(QMainWindow *form) : QObject(form), m_form(form)
{
    setObjectName(QString::fromLatin1(kObjectName));
    // This filter catches the main window's first Show event, which starts RestoreResourceDocks.
    form->installEventFilter(this);
}

TResourceDocks::~TResourceDocks()
{
    // The docks outlive this object by a moment while the main window goes.
    for (TDockPanel *dock : {m_dockLeft, m_dockRight})
        if (dock) {
            // Both callbacks hold a pointer to this object, so they are cleared before it is gone;
            // a dock hidden later during the teardown would otherwise call into freed memory.
            dock->OnVisibleChanged = nullptr;
            dock->HiddenDropRect = nullptr;
        }
    // A floating panel lives in a window of its own, outside the main window's children.
    for (const TEntry &e : std::as_const(m_panels)) {
        if (!e.Panel)
            continue;
        // The panel's hooks go first, because deleting a floating panel below may still change its
        // visibility or place.
        e.Panel->OnVisibleChanged = nullptr;
        e.Panel->OnDockChange = nullptr;
        if (e.Panel->Docked())
            continue;
        // The window is fetched before its panel is deleted and kept in a QPointer. If it goes
        // together with the panel the pointer turns null, and deleting null does nothing, so it is
        // not destroyed twice.
        QPointer<TToolForm> window = e.Panel->FloatingWindow();
        delete e.Panel.data();
        delete window.data();
    }
}

// Searches the form's direct children and returns null for a null form or one for which Build has
// not run, so callers have to test the result.
TResourceDocks *TResourceDocks::of(const QObject *form)
{
    return form ? form->findChild<TResourceDocks *>(QString::fromLatin1(kObjectName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

// Makes the row of left dock, left split bar, document area, right split bar and right dock, and
// returns its holder for the caller to place. The docks object is a child of the form, which owns
// it; later code reaches it through of(). Both sides start hidden and empty.
QWidget *TResourceDocks::Build(QMainWindow *form, QWidget *area)
{
    auto *docks = new TResourceDocks(form);
    docks->m_area = area;
    {
        TKorvexReg reg;
        // A missing Toolbars key marks a user's first start. The answer is taken here and kept
        // until the window is first shown, when RestoreResourceDocks decides by it whether to
        // build the first-run panels.
        docks->m_firstRun = !OpenProductKey(reg, u"Config\\Toolbars"_s, false);
        CloseProductKey(reg);
    }
    auto *holder = new QWidget(form);
    holder->setObjectName(u"pnlResourceDocks"_s);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (const bool left : {true, false}) {
        auto *outer = new QWidget(holder);
        outer->setObjectName(left ? u"pnlDockLeft"_s : u"pnlDockRight"_s);
        // Opaque, so that a maximised dock hides what it lies over (beside its tabs too).
        outer->setAutoFillBackground(true);
        auto *v = new QVBoxLayout(outer);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *tabs = new QTabBar(outer);
        tabs->setObjectName(left ? u"tabDockLeft"_s : u"tabDockRight"_s);
        tabs->setFixedHeight(22);
        tabs->setIconSize(QSize(16, 16));
        tabs->setExpanding(false);
        tabs->setDrawBase(true);
        tabs->setUsesScrollButtons(true);
        tabs->setStyleSheet(u"QTabBar::tab { min-width: 25px; max-width: 25px; padding: 0px; }"_s);
        // A tab's caption shows as soon as the pointer reaches the tab (the tabs hold only pictures).
        tabs->setMouseTracking(true);
        // The strip's mouse moves go through eventFilter, which shows the captions; without mouse
        // tracking they would arrive only while a button is held.
        tabs->installEventFilter(docks);
        auto *dock = new TDockPanel(outer);
        dock->setObjectName(left ? u"dockLeft"_s : u"dockRight"_s);
        dock->setProperty("kvRightEdge", !left);
        v->addWidget(tabs);
        v->addWidget(dock, 1);
        // Hidden before OnVisibleChanged is set below, so this first hide does not run
        // DockVisibleChanged while the member pointers are still unset.
        dock->hide();
        outer->hide();
        auto *split = new TWinSplit(holder);
        split->setObjectName(left ? u"splitLeft"_s : u"splitRight"_s);
        split->setFixedWidth(kSplitWidth);
        // The bar resizes the outer panel, tabs included, not the dock inside it.
        split->SetTargetControl(outer, left ? alLeft : alRight);
        split->SetMinTargetSize(50);
        split->SetParentSize(true);
        split->hide();
        dock->OnVisibleChanged = [docks, left](TDockPanel *) { docks->DockVisibleChanged(left); };
        dock->HiddenDropRect = [docks, left] { return docks->HiddenDropRect(left); };
        split->OnResizedTarget = [docks, left](TWinSplit *) {
            // A drag may have pushed this dock into the other one, so the widths are put right
            // before the layout is queued for saving.
            docks->ApplyRowChange(left ? TRowChange::LeftSplitDragged : TRowChange::RightSplitDragged);
            docks->LayoutChanged();
        };
        // This answers a tab picked by the user. Code in this class that changes a strip blocks
        // its signals first and calls ShowCurrentDockPanel itself when it is done, so that
        // half-built strips do not switch panels.
        QObject::connect(tabs, &QTabBar::currentChanged, docks, [docks, left](int) {
            docks->ShowCurrentDockPanel(left);
            docks->LayoutChanged();
        });
        (left ? docks->m_pnlLeft : docks->m_pnlRight) = outer;
        (left ? docks->m_tabLeft : docks->m_tabRight) = tabs;
        (left ? docks->m_dockLeft : docks->m_dockRight) = dock;
        (left ? docks->m_splitLeft : docks->m_splitRight) = split;
    }
    // A starting width of a fifth of the form and at least 50, so a form 1000 wide gives 200 and
    // one 200 wide gives 50. RestoreDockWidths replaces it when the window is shown.
    docks->m_pnlLeft->setFixedWidth(std::max(50, form->width() / 5));
    docks->m_pnlRight->setFixedWidth(std::max(50, form->width() / 5));
    h->addWidget(docks->m_pnlLeft);
    h->addWidget(docks->m_splitLeft);
    // The document area alone has a stretch factor, so it takes up what the fixed-width docks and
    // bars leave over.
    h->addWidget(area, 1);
    h->addWidget(docks->m_splitRight);
    h->addWidget(docks->m_pnlRight);
    // A maximised dock lies over the row and follows its size.
    holder->installEventFilter(docks);
    return holder;
}

namespace {

// The caption of the tab under the pointer at once, without the tooltip's wait; once per tab, so
// that moving within a tab does not show it again. Off a tab, or leaving the strip, it goes.
void ShowTabHintAtOnce(QTabBar *strip, QEvent *event)
{
    // Stays -1 for a Leave event as well as for a move beside the tabs; both then give an empty
    // caption, which hides the tooltip.
    int index = -1;
    QPoint pos;
    if (event->type() == QEvent::MouseMove) {
        pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        index = strip->tabAt(pos);
    }
    const QString caption = index >= 0 ? strip->tabToolTip(index) : QString();
    // The caption shown last is kept as a property of the strip itself, so each strip remembers
    // its own and the two do not disturb one another.
    if (caption == strip->property("kvShownHint").toString())
        return;
    strip->setProperty("kvShownHint", caption);
    if (caption.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(strip->mapToGlobal(pos), caption, strip, strip->tabRect(index));
}

} // namespace

// Serves four jobs: the holder's resizing, tab captions, the drop gate and the first showing. It
// sees the form, the holder and the strips from the start, and every object of the application
// once a drop control is registered, so each branch tests the event type before anything dearer.
bool TResourceDocks::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && m_pnlLeft && watched == m_pnlLeft->parentWidget())
        for (const bool left : {true, false})
            if (Dock(left)->Maximised())
                PlaceMaximisedDock(left);
    if ((type == QEvent::MouseMove || type == QEvent::Leave) && (watched == m_tabLeft || watched == m_tabRight))
        ShowTabHintAtOnce(static_cast<QTabBar *>(watched), event);
    if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) && watched->isWidgetType()) {
        // A drag reaches the widget under the pointer first (a view's viewport, a view inside a
        // list) and, while nobody takes it, its parents.
        const auto *widget = static_cast<const QWidget *>(watched);
        for (const TDropEntry &d : std::as_const(m_dropControls)) {
            // The first registered control that is the widget or contains it decides. Where one
            // drop control lies inside another, the order of registration therefore matters.
            QWidget *control = d.Control;
            if (control && (control == widget || control->isAncestorOf(widget)))
                return GateDrop(control, event) || QObject::eventFilter(watched, event);
        }
        // A drag over no control that takes drops itself (the toolbars, the ground behind the
        // documents) reaches the main window.
        if (watched == m_form)
            return GateDrop(m_form, event) || QObject::eventFilter(watched, event);
    }
    // The first showing of the main window restores the docks.
    if (watched == m_form && event->type() == QEvent::Show && !m_shown) {
        // Set before the restore runs, so a Show event caused by the restore itself cannot start
        // it again. It also keeps it to one run although this filter may sit on both the form and
        // the application.
        m_shown = true;
        swallowed([&] { RestoreResourceDocks(); });
    }
    return QObject::eventFilter(watched, event);
}

// Adds a control to the drop gate. Null is ignored, and the application-wide filter is installed
// with the first control, so a program without drop controls does not pay for it.
void TResourceDocks::RegisterDropControl(QWidget *control, kv::ui::TDropControl role)
{
    if (!control)
        return;
    // Seen before the controls and their own filters, also for the views a list makes later.
    if (m_dropControls.isEmpty())
        qApp->installEventFilter(this);
    m_dropControls.append({control, role});
}

// Finds the role of the registered control that is the object or contains it, so a list's viewport
// answers with the role of the list. Null, an object that is no widget and an unregistered widget
// all give None.
kv::ui::TDropControl TResourceDocks::DropControlOf(const QObject *object) const
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    if (!widget)
        return kv::ui::TDropControl::None;
    for (const TDropEntry &d : m_dropControls)
        if (d.Control && (d.Control == widget || d.Control->isAncestorOf(widget)))
            return d.Role;
    return kv::ui::TDropControl::None;
}

// Decides in this order: no source object lets the drag pass, the main window asks the router,
// source and target in one tool panel pass unasked, and anything else asks the router by the two
// roles.
bool TResourceDocks::LetsDropThrough(const QObject *source, const QWidget *target) const
{
    // Drags from outside the program are the control's own business, and so are those within
    // one panel (a folder dragged from the file list into the folder tree).
    if (!source)
        return true;
    if (target == m_form)
        return kv::panels::RouteTextDrop(DropControlOf(source), kv::ui::TDropControl::MainWindow)
               != kv::panels::TDropSourceObject::NotDelivered;
    // Climbs to the nearest tool panel around an object, or null if there is none. A null source
    // panel must not count as a match, or two controls outside all panels would pass as if they
    // shared one.
    auto panelOf = [](const QObject *o) -> const QObject * {
        for (; o; o = o->parent())
            if (qobject_cast<const TToolPanel *>(o))
                return o;
        return nullptr;
    };
    const QObject *sourcePanel = panelOf(source);
    if (sourcePanel && sourcePanel == panelOf(target))
        return true;
    return kv::panels::RouteTextDrop(DropControlOf(source), DropControlOf(target))
           != kv::panels::TDropSourceObject::NotDelivered;
}

// Returns true when the drag is refused, and eventFilter then keeps the event from the target.
// False leaves the event untouched for the target's own handling.
bool TResourceDocks::GateDrop(QWidget *target, QEvent *event)
{
    auto *drop = static_cast<QDropEvent *>(event);
    // The focus moves from a zero timer, after the drop has been handled, so it does not shift in
    // the middle of the event. The QPointer covers a target deleted in between.
    if (event->type() == QEvent::Drop)
        // The control under the point takes the focus, whether the drop goes to it or not.
        QTimer::singleShot(0, target, [target = QPointer<QWidget>(target)] {
            if (target)
                target->setFocus(Qt::OtherFocusReason);
        });
    if (LetsDropThrough(drop->source(), target))
        return false;
    // Refused here, and taken as refused: a drop the parents (the main window) are not offered.
    drop->setDropAction(Qt::IgnoreAction);
    if (event->type() == QEvent::Drop)
        drop->ignore();
    else
        drop->accept();
    return true;
}

// Keeps the outer panel and split bar in step with the dock. isHidden is asked rather than
// isVisible, because a dock inside a hidden outer panel is never visible, and the outer panel
// could then not come back.
void TResourceDocks::DockVisibleChanged(bool left)
{
    TDockPanel *dock = Dock(left);
    const bool visible = !dock->isHidden();
    OuterPanel(left)->setVisible(visible);
    Splitter(left)->setVisible(visible);
}

QRect TResourceDocks::HiddenDropRect(bool left) const
{
    // The strip of the document area where the dock appears once it holds a panel.
    if (!m_area || !m_area->isVisible())
        return {};
    // At most half of the document area is offered, so the left and right strips do not overlap.
    const int width = std::min(OuterPanel(left)->width(), m_area->width() / 2);
    // In screen coordinates. With an area from x 100, 1000 wide, and a dock of 300, the left strip
    // covers 100 to 399. QRect::right() is 1099, the last pixel inside, hence the + 1 below: the
    // right strip starts at 800 and ends at 1099.
    const QRect area(m_area->mapToGlobal(QPoint(0, 0)), m_area->size());
    return left ? QRect(area.left(), area.top(), width, area.height())
                : QRect(area.right() - width + 1, area.top(), width, area.height());
}

// Tells the listener, if one is set, that the docks changed. ToggleDock passes 0; ShowResourceTabs
// and hiding the whole resource manager pass 2.
void TResourceDocks::DocksChanged(int how)
{
    if (ResourceDocksChanged)
        ResourceDocksChanged(how);
}

// --- the panels ---------------------------------------------------------------------------------

TResourceDocks::TEntry *TResourceDocks::Entry(const QString &name)
{
    // The pointer returned refers to an element of m_panels. Do not keep it across a
    // RegisterPanel, which may append and move the elements.
    for (TEntry &e : m_panels)
        if (e.Info.Name == name)
            return &e;
    return nullptr;
}

TResourceDocks::TEntry *TResourceDocks::EntryOf(const TToolPanel *panel)
{
    // The null test matters: entries whose panel is not built hold a null Panel, so a null
    // argument would match the first of them.
    for (TEntry &e : m_panels)
        if (panel && e.Panel == panel)
            return &e;
    return nullptr;
}

TResourceDocks::TEntry *TResourceDocks::EntryByCaption(const QString &caption)
{
    for (TEntry &e : m_panels)
        if (e.Info.Caption == caption)
            return &e;
    return nullptr;
}

// Registering a name again replaces its description and fill callback but keeps the entry, so a
// panel already built stays and is not filled a second time.
void TResourceDocks::RegisterPanel(const TResourcePanelInfo &info, TFill fill)
{
    if (TEntry *e = Entry(info.Name)) {
        e->Info = info;
        e->Fill = std::move(fill);
        return;
    }
    m_panels.append({info, std::move(fill), {}, {}});
}

// Events are kept by name apart from the entries, so they may be set before or after the panel is
// registered.
void TResourceDocks::SetPanelEvents(const QString &name, kv::ui::TPanelEvents events)
{
    m_events.insert(name, std::move(events));
}

// Returns a copy, empty for an unknown or null panel, so callers test the handler they want before
// calling it.
kv::ui::TPanelEvents TResourceDocks::EventsOf(const TToolPanel *panel) const
{
    for (const TEntry &e : m_panels)
        if (panel && e.Panel == panel)
            return m_events.value(e.Info.Name);
    return {};
}

bool TResourceDocks::IsRegistered(const QString &name) const
{
    return std::any_of(m_panels.begin(), m_panels.end(), [&](const TEntry &e) { return e.Info.Name == name; });
}

TToolPanel *TResourceDocks::Panel(const QString &name) const
{
    for (const TEntry &e : m_panels)
        if (e.Info.Name == name)
            return e.Panel;
    return nullptr;
}

bool TResourceDocks::IsPanelShown(const QString &name) const
{
    TToolPanel *panel = Panel(name);
    return panel && panel->PanelVisible();
}

// Returns the panel under this name, making it on the first call, or null for a name never
// registered. It adds no tab, because the panel's events are hooked at the very end; the caller
// has to rebuild the tabs, as TogglePanel does for a single panel and LoadResourcePanels does once
// after all of them.
TToolPanel *TResourceDocks::BuildPanel(const QString &name)
{
    TEntry *entry = Entry(name);
    if (!entry)
        return nullptr;
    if (entry->Panel)
        return entry->Panel;
    const TResourcePanelInfo info = entry->Info;
    auto *panel = new TToolPanel(m_form);
    panel->setParent(Dock(info.Left));
    panel->PrepareDockSites();
    panel->OnButtonMouseUp = [this](QWidget *sender, QMouseEvent *event) {
        // The right button over a panel's title brings the resource-manager menu.
        if (event->button() == Qt::RightButton)
            ShowResourceManagerMenu(sender->mapToGlobal(event->position().toPoint()));
    };
    panel->OnButtonPanelsMouseUp = [this, panel](QWidget *sender, QMouseEvent *) {
        auto *list = new QMenu(m_form);
        list->setObjectName(u"lstPanels"_s);
        list->setAttribute(Qt::WA_DeleteOnClose);
        // The captions are collected at the click, so the list shows the panels in this dock at
        // that moment. Choosing one brings its tab to the front.
        for (const QString &caption : DockPanelCaptions(panel))
            list->addAction(caption, this, [this, caption] { PanelListClosed(caption); });
        list->popup(sender->mapToGlobal(QPoint(0, sender->height())));
    };
    panel->OnPawClick = [this](TToolPanel *p) { ToggleDockMaximised(p); };
    panel->OnHelpClick = [this, topic = info.HelpTopic](TToolPanel *) {
        if (ShowHelp && !topic.isEmpty())
            ShowHelp(topic);
    };
    // The position and registry key are set before LoadPosition below, as is the parent dock from
    // info.Left, so the stored place is read into a panel that already has its default one.
    panel->SetDockPosition(info.DockPosition);
    panel->SetRegistryKey(u"\\"_s + ProductKeyPath() + u"\\"_s + PanelKey(info.Subkey));
    panel->resize(panel->width(), 64);
    panel->SetButtonCaption(info.Caption);
    panel->setObjectName(info.Name);
    QFont font = panel->CaptionBar()->font();
    font.setBold(true);
    panel->CaptionBar()->setFont(font);
    panel->SetButtonHeight(22);
    // Entered before the fill callback runs, so that Panel(name) already finds it and a nested
    // BuildPanel returns this panel instead of making a second.
    entry->Panel = panel;
    if (entry->Fill)
        entry->Fill(panel);
    panel->LoadPosition();
    m_dockLeft->UpdatePanels();
    m_dockRight->UpdatePanels();
    panel->SetPanelVisible(true);
    // Hooked only now, so that building never fires them.
    panel->OnDockChange = [this](TToolPanel *p) { ToolPanelDockChange(p); };
    panel->OnVisibleChanged = [this](TToolPanel *p) { ToolPanelVisibleChanged(p); };
    panel->OnBeginDockChange = [this](TToolPanel *p) { ToolPanelBeginDockChange(p); };
    // The starting point for ToolPanelDockChange, which compares the panel's new dock with this
    // one to learn which strip has to lose a tab. Null while the panel floats.
    entry->PreviousSite = panel->Docked() ? panel->Site() : nullptr;
    LayoutChanged();
    return panel;
}

// The View command. A built panel that is behind another tab or in a hidden dock comes to the
// front, one already in front is hidden, a hidden one is shown, and one not yet built is built and
// given its tab.
void TResourceDocks::TogglePanel(const QString &name)
{
    TUpdatesLocked locked(m_form);
    LayoutChanged();
    if (TToolPanel *panel = Panel(name)) {
        if (!BringPanelToFront(panel))
            TogglePanel(panel);
        return;
    }
    TToolPanel *panel = BuildPanel(name);
    if (panel && panel->Docked() && panel->Site())
        RebuildDockTabs(SideOf(panel));
}

TToolPanel *TResourceDocks::ShowPanel(const QString &name)
{
    TToolPanel *panel = Panel(name);
    // For a panel not built yet the toggle can only build it, and building ends with the panel
    // visible, so this branch does not hide anything.
    if (!panel) {
        TogglePanel(name);
        return Panel(name);
    }
    // Toggling is safe here because the panel is known to be hidden; it also rebuilds the tabs.
    // The next test forces visibility if the panel is still hidden after that.
    if (!panel->PanelVisible())
        TogglePanel(panel);
    if (!panel->PanelVisible())
        panel->SetPanelVisible(true);
    if (panel->Docked() && (panel->parentWidget() == m_dockLeft || panel->parentWidget() == m_dockRight))
        RaisePanel(panel);
    return panel;
}

// Returns true when it changed something on the screen. False tells TogglePanel that the panel is
// hidden, floating, already in front or not handled by tabs, and that it should flip the panel
// instead.
bool TResourceDocks::BringPanelToFront(TToolPanel *panel)
{
    if (!panel || !panel->PanelVisible() || !panel->Docked())
        return false;
    if (panel->parentWidget() != m_dockLeft && panel->parentWidget() != m_dockRight)
        return false;
    // Outside the left dock with the right strip off the View command only flips the panel.
    if (panel->parentWidget() != m_dockLeft && !ResourceTabVisible(false))
        return false;
    return RaisePanel(panel);
}

// The panel must lie in one of the two docks. False means it is already the current tab of a shown
// dock, or has no tab there while the dock is shown; the View command then hides it.
bool TResourceDocks::RaisePanel(TToolPanel *panel)
{
    const bool left = SideOf(panel);
    const int own = TabOf(left, panel);
    const bool behind = own >= 0 && TabStrip(left)->currentIndex() != own;
    const bool dockHidden = OuterPanel(left)->isHidden();
    if (!behind && !dockHidden)
        return false;
    if (behind) {
        {
            const QSignalBlocker block(TabStrip(left));
            // Signals are blocked so that the switch happens once, through the call below, and not
            // also through currentChanged.
            TabStrip(left)->setCurrentIndex(own);
        }
        ShowCurrentDockPanel(left);
    }
    // With the whole resource manager hidden, showing it brings back both docks and clears the
    // stored flag. If this dock is still hidden afterwards, it alone is toggled.
    if (dockHidden) {
        if (ResourceHidden())
            ShowResourceManager(true);
        if (OuterPanel(left)->isHidden())
            ToggleDock(left);
    }
    LayoutChanged();
    return true;
}

// Flips a built panel. A panel outside the left dock is left without a tab rebuild while the right
// strip is switched off, and so is one that floats.
void TResourceDocks::TogglePanel(TToolPanel *panel)
{
    if (!panel)
        return;
    panel->SetPanelVisible(!panel->PanelVisible());
    if (panel->parentWidget() != m_dockLeft && !ResourceTabVisible(false))
        return;
    if (panel->Docked() && panel->Site())
        RebuildDockTabs(SideOf(panel));
}

// Whatever is not in the left dock counts as right, a floating panel included, so callers check
// first that the panel is docked.
bool TResourceDocks::SideOf(const TToolPanel *panel) const { return panel->parentWidget() == m_dockLeft; }

// --- the tabs -----------------------------------------------------------------------------------

TToolPanel *TResourceDocks::TabPanel(bool left, int index) const
{
    QTabBar *strip = TabStrip(left);
    if (index < 0 || index >= strip->count())
        return nullptr;
    // The tab keeps the panel as a plain QObject pointer. An index out of range, such as the -1 of
    // an empty strip, has already given null above.
    return qobject_cast<TToolPanel *>(strip->tabData(index).value<QObject *>());
}

int TResourceDocks::TabOf(bool left, const TToolPanel *panel) const
{
    for (int i = 0; i < TabStrip(left)->count(); ++i)
        if (TabPanel(left, i) == panel)
            return i;
    return -1;
}

// Appends the tab with signals blocked, so the first tab of an empty strip, which becomes current
// by itself, does not switch panels. The caller calls ShowCurrentDockPanel afterwards. The caption
// goes to the tooltip, the tab itself having just a picture.
void TResourceDocks::AddTab(bool left, TToolPanel *panel)
{
    QTabBar *strip = TabStrip(left);
    const QSignalBlocker block(strip);
    const int index = strip->addTab(tabIcon(panel->ButtonCaption()), QString());
    strip->setTabData(index, QVariant::fromValue<QObject *>(panel));
    strip->setTabToolTip(index, panel->ButtonCaption());
}

// Selects the first tab after the removal, whichever was current before, and does so silently. The
// caller has to follow with ShowCurrentDockPanel, or the panel on view would not match the strip.
void TResourceDocks::RemoveTab(bool left, int index)
{
    QTabBar *strip = TabStrip(left);
    const QSignalBlocker block(strip);
    strip->removeTab(index);
    if (strip->count() > 0)
        strip->setCurrentIndex(0);
}

// Makes a dock's strip anew from the panels inside the dock. The selection falls back to the first
// tab, so code that wants another one selects it after this call.
void TResourceDocks::RebuildDockTabs(bool left)
{
    THourGlass hourGlass;
    QTabBar *strip = TabStrip(left);
    TDockPanel *dock = Dock(left);
    strip->show();
    QList<TToolPanel *> children;
    for (QObject *o : dock->children())
        if (auto *panel = qobject_cast<TToolPanel *>(o))
            children.append(panel);
    if (!children.isEmpty()) {
        {
            const QSignalBlocker block(strip);
            while (strip->count() > 0)
                strip->removeTab(0);
        }
        // Walks the children backwards, so the last one in the dock's child list gets the first
        // tab. Children A, B and C give tabs C, B, A; with B hidden by the user they give C, A.
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            if ((*it)->PanelVisible())
                AddTab(left, *it);
        const QSignalBlocker block(strip);
        if (strip->count() > 0)
            strip->setCurrentIndex(0);
    }
    dock->UpdatePanels();
    ShowCurrentDockPanel(left);
}

void TResourceDocks::RebuildAllDockTabs()
{
    RebuildDockTabs(true);
    RebuildDockTabs(false);
}

// Shows the panel of the current tab and hides the others in the dock. They are hidden with plain
// hide(), not SetPanelVisible: PanelVisible has to stay true for a panel that merely lies behind
// another tab, since tabs, menu checks and DockHasVisiblePanel go by it. With no current tab all
// panels are hidden.
void TResourceDocks::ShowCurrentDockPanel(bool left)
{
    TDockPanel *dock = Dock(left);
    TToolPanel *current = TabPanel(left, TabStrip(left)->currentIndex());
    for (QObject *o : dock->children())
        if (auto *panel = qobject_cast<TToolPanel *>(o); panel && panel != current)
            panel->hide();
    // A panel that has meanwhile moved to another dock or floats is left alone, even if its tab is
    // still here.
    if (current && current->parentWidget() == dock) {
        current->show();
        dock->ArrangePanels(current->DockPosition());
    }
}

// Counts panels by PanelVisible, so one lying behind another tab still keeps the dock open.
bool TResourceDocks::DockHasVisiblePanel(bool left) const
{
    for (QObject *o : Dock(left)->children())
        if (auto *panel = qobject_cast<TToolPanel *>(o); panel && panel->PanelVisible())
            return true;
    return false;
}

// --- panel events -------------------------------------------------------------------------------

void TResourceDocks::ToolPanelVisibleChanged(TToolPanel *panel)
{
    auto *dock = qobject_cast<TDockPanel *>(panel->parentWidget());
    if (!dock || (dock != m_dockLeft && dock != m_dockRight))
        return; // floating
    // The tab comes or goes first, then the panel's own handler runs, and then the dock is
    // arranged by the strip as it now stands. The test for an existing tab keeps a panel from
    // getting two.
    const bool left = dock == m_dockLeft;
    const int own = TabOf(left, panel);
    if (panel->PanelVisible()) {
        if (own < 0)
            AddTab(left, panel);
    } else if (own >= 0) {
        // The panel's own tab goes, whichever tab is selected.
        RemoveTab(left, own);
    }
    // The panel's own step: the property sheet takes the active document again, the favourites
    // list is read again.
    if (const kv::ui::TPanelEvents events = EventsOf(panel); events.VisibleChanged)
        swallowed([&] { events.VisibleChanged(panel); });
    ShowCurrentDockPanel(left);
    // Showing the first panel of a dock brings up its area and split bar, and hiding the last one
    // takes both away and gives the space to the documents.
    const bool shown = DockHasVisiblePanel(left);
    OuterPanel(left)->setVisible(shown);
    Splitter(left)->setVisible(shown);
    LayoutChanged();
}

void TResourceDocks::ToolPanelBeginDockChange(TToolPanel *panel)
{
    if (const kv::ui::TPanelEvents events = EventsOf(panel); events.BeginDockChange)
        swallowed([&] { events.BeginDockChange(panel); });
}

void TResourceDocks::FileFiltersChanged()
{
    // Local Files first, the WebSites panel last, as the loader walks them.
    QList<TEntry *> order;
    // Panels known to the table come first in the loader's order, then registered ones it does not
    // name. The list holds pointers into m_panels, so no handler called below may register a
    // panel.
    for (const QString &caption : kv::panels::loaderOrder())
        if (TEntry *e = EntryByCaption(caption))
            order << e;
    for (TEntry &e : m_panels)
        if (!order.contains(&e))
            order << &e;
    for (TEntry *e : std::as_const(order)) {
        const kv::ui::TPanelEvents events = m_events.value(e->Info.Name);
        // A panel not built yet is passed over.
        if (e->Panel && events.FileFiltersChanged)
            swallowed([&] { events.FileFiltersChanged(e->Panel); });
    }
}

// Runs after a panel has moved: first the dock it left is tidied, then the panel's own handler
// runs, then the new place is remembered and the new dock gets its tabs.
void TResourceDocks::ToolPanelDockChange(TToolPanel *panel)
{
    TUpdatesLocked locked(m_form);
    TEntry *entry = EntryOf(panel);
    TDockPanel *previous = entry ? entry->PreviousSite.data() : nullptr;
    // The old strip is touched only for a direct move out of one of the two docks. A panel that
    // was floating has no dock to tidy.
    if (previous && previous != panel->parentWidget() && !panel->WasFloating()
        && (previous == m_dockLeft || previous == m_dockRight)) {
        swallowed([&] {
            const bool left = previous == m_dockLeft;
            // The moved panel's own tab leaves the strip of the dock it came from.
            if (const int own = TabOf(left, panel); own >= 0)
                RemoveTab(left, own);
            // If the moved panel was one of three, two tabs remain and the dock stays; if it was
            // the only one, the count is 0 and the dock and its split bar go.
            const bool tabsLeft = TabStrip(left)->count() > 0;
            OuterPanel(left)->setVisible(tabsLeft);
            Splitter(left)->setVisible(tabsLeft);
            ShowCurrentDockPanel(left);
        });
    }
    // The panel's own steps in its new place.
    if (const kv::ui::TPanelEvents events = EventsOf(panel); events.DockChanged)
        swallowed([&] { events.DockChanged(panel); });
    swallowed([] { PlayEventSound(u"KorvexDock"_s); });
    auto *site = qobject_cast<TDockPanel *>(panel->parentWidget());
    // Updated after the old value has been used above; set earlier, the move would look like no
    // move and the old tab would stay.
    if (entry)
        entry->PreviousSite = panel->Docked() ? site : nullptr;
    // The rebuild covers a move into the other dock, a return from floating and a change of place
    // within one dock.
    if (panel->Docked() && (site == m_dockLeft || site == m_dockRight))
        RebuildDockTabs(site == m_dockLeft);
    LayoutChanged();
}

void TResourceDocks::ToggleDockMaximised(TToolPanel *panel)
{
    TDockPanel *site = panel ? panel->Site() : nullptr;
    if (!site || (site != m_dockLeft && site != m_dockRight))
        return;
    SetDockMaximised(site == m_dockLeft, !site->Maximised());
}

void TResourceDocks::SetDockMaximised(bool left, bool maximised)
{
    TDockPanel *site = Dock(left);
    QWidget *outer = OuterPanel(left);
    auto *row = qobject_cast<QBoxLayout *>(outer->parentWidget()->layout());
    // Leaving when nothing changes also protects the remembered width: maximising twice would
    // store the full row width as the one to go back to.
    if (!row || site->Maximised() == maximised)
        return;
    if (maximised) {
        // The width is noted before the dock is resized below; SetDockMaximised(false) and
        // WriteLayout both read it back.
        site->SetOldWidth(outer->width());
        site->SetMaximised(true);
        site->SetPanelsMaximised(true);
        // Out of the row, laid over it: the row keeps the window's size, so the window never grows
        // (past the screen) to make room for the dock.
        row->removeWidget(outer);
        PlaceMaximisedDock(left);
        outer->raise();
    } else {
        const int width = site->OldWidth();
        // A remembered width below 50 is not usable and gives 200 instead.
        outer->setFixedWidth(width >= 50 ? width : 200);
        // Back to its own end of the row: the left dock at index 0, the right one after the last
        // item, outside its split bar.
        row->insertWidget(left ? 0 : row->count(), outer);
        site->SetMaximised(false);
        site->SetPanelsMaximised(false);
    }
}

// Lays a maximised dock over the whole holder. It runs when the dock is maximised and again each
// time the holder is resized, since a dock taken out of the row is no longer sized by the layout.
void TResourceDocks::PlaceMaximisedDock(bool left)
{
    QWidget *outer = OuterPanel(left);
    const QRect row = outer->parentWidget()->rect();
    // The whole row but the site's bevel (the right site has one).
    const int bevel = left ? 0 : 5;
    // For a row of 1200 by 700 the left dock gets x 0 and width 1200, the right one x 5 and width
    // 1195.
    const QRect place = row.adjusted(left ? 0 : bevel, 0, 0, 0);
    // The fixed width left from the row has to be replaced first, as it would otherwise hold
    // setGeometry to the old width.
    outer->setFixedWidth(std::max(50, place.width()));
    outer->setGeometry(place);
}

void TResourceDocks::RestoreMaximisedDocks()
{
    for (const bool left : {true, false})
        SetDockMaximised(left, false);
}

// Empty for a floating panel or one in another site. The names follow menuOrder(), so a registered
// panel missing from that order is not listed.
QStringList TResourceDocks::DockPanelCaptions(TToolPanel *panel) const
{
    QStringList captions;
    TDockPanel *site = panel && panel->Docked() ? panel->Site() : nullptr;
    if (!site || (site != m_dockLeft && site != m_dockRight))
        return captions;
    for (const QString &caption : kv::panels::menuOrder())
        for (const TEntry &e : m_panels)
            if (e.Info.Caption == caption && e.Panel && e.Panel->PanelVisible() && e.Panel->parentWidget() == site)
                captions << caption;
    return captions;
}

// Everything is looked up again from the caption, because the panel may have been hidden, moved or
// floated while the list was open; in those cases nothing happens.
void TResourceDocks::PanelListClosed(const QString &caption)
{
    TEntry *entry = EntryByCaption(caption);
    if (!entry || !entry->Panel || !entry->Panel->PanelVisible() || !entry->Panel->Docked())
        return;
    TToolPanel *panel = entry->Panel;
    if (panel->parentWidget() != m_dockLeft && panel->parentWidget() != m_dockRight)
        return;
    const bool left = panel->parentWidget() == m_dockLeft;
    const int index = TabOf(left, panel);
    if (index < 0)
        return;
    {
        const QSignalBlocker block(TabStrip(left));
        TabStrip(left)->setCurrentIndex(index);
    }
    ShowCurrentDockPanel(left);
    LayoutChanged();
}

// --- showing and hiding the docks ---------------------------------------------------------------

bool TResourceDocks::DockShown(bool left) const { return !OuterPanel(left)->isHidden(); }

void TResourceDocks::ShowResourceTabs(bool left)
{
    {
        TUpdatesLocked locked(m_form);
        RebuildDockTabs(left);
        SetResourceTabVisible(left, true);
    }
    // Called after the lock above has ended, so the listener does not run under it.
    DocksChanged(2);
}

// With the strip on, a dock can be toggled if it has at least one tab; with the strip off, if the
// dock itself is not hidden. ToggleDock and the Appearance menu both go by this.
bool TResourceDocks::CanToggleDock(bool left) const
{
    return (ResourceTabVisible(left) && TabStrip(left)->count() > 0)
           || (!ResourceTabVisible(left) && !Dock(left)->isHidden());
}

void TResourceDocks::ToggleDock(bool left)
{
    if (!CanToggleDock(left)) {
        // An empty dock has nothing to show: the user is told how to fill it.
        ShowStatusText(EmptyDockHint(left) + u": choose one under View > Resource Manager."_s);
        return;
    }
    QWidget *outer = OuterPanel(left);
    const bool show = outer->isHidden();
    outer->setVisible(show);
    Splitter(left)->setVisible(show);
    DocksChanged(0);
    // After the visibility is set, because ApplyRowChange reads from the panels which docks are
    // shown.
    ApplyRowChange(left ? TRowChange::LeftToggled : TRowChange::RightToggled);
    LayoutChanged();
}

// Works on numbers alone and touches no widget. The change tells which side gives way: a newly
// shown dock or a dragged split bar can push one dock's width, and at most one of Left and Right
// is altered. With one dock hidden both come back as they were.
TResourceDocks::TDockRow TResourceDocks::KeepDocksApart(TDockRow row, TRowChange change)
{
    // Where the split bars start: the left one beside the left dock, the right one before the
    // right dock.
    const int s = row.SplitWidth;
    // A hidden dock takes no room, so its bar is counted at the edge of the row: 0 on the left,
    // ClientWidth on the right.
    const int leftBar = row.LeftShown ? row.Left : 0;
    const int rightBar = row.RightShown ? row.ClientWidth - row.Right - s : row.ClientWidth;
    switch (change) {
    case TRowChange::LeftToggled:
        // The left dock keeps its width and the right one shrinks. Row 1000, bar 7, left 600,
        // right 450: the right bar would start at 543, but the left side ends at 607, so the right
        // dock becomes 1000 - 600 - 7 = 393.
        if (row.LeftShown && row.RightShown && leftBar + s >= rightBar)
            row.Right = row.ClientWidth - leftBar - s;
        break;
    case TRowChange::RightToggled:
    case TRowChange::LeftSplitDragged:
        // Here the left dock gives way. With the same numbers its bar at 600 lies past 543, so it
        // becomes 543 - 7 = 536 and ends where the right bar begins.
        if (row.RightShown && row.LeftShown && leftBar >= rightBar)
            row.Left = rightBar - s;
        break;
    case TRowChange::RightSplitDragged:
        // The dragged right dock is itself cut back, with room for both bars: 1000 - 600 - 14 =
        // 386.
        if (row.LeftShown && row.RightShown && leftBar + s >= rightBar)
            row.Right = row.ClientWidth - leftBar - 2 * s;
        break;
    }
    return row;
}

void TResourceDocks::ApplyRowChange(TRowChange change)
{
    // A maximised dock covers the row; the widths come back with it.
    if (m_dockLeft->Maximised() || m_dockRight->Maximised())
        return;
    TDockRow row;
    row.ClientWidth = m_pnlLeft->parentWidget()->width();
    row.SplitWidth = kSplitWidth;
    row.Left = m_pnlLeft->width();
    row.Right = m_pnlRight->width();
    row.LeftShown = !m_pnlLeft->isHidden();
    row.RightShown = !m_pnlRight->isHidden();
    const TDockRow kept = KeepDocksApart(row, change);
    // The docks share one row with the documents: a width the row cannot hold beside the other
    // dock and both split bars is cut to what it can.
    auto fit = [&](int width, int other) {
        // A right dock of 393 beside a left one of 600 in a row of 1000 is cut to 1000 - 600 - 14
        // = 386. The lower limit of 50 goes last and wins: in a row of 300 beside a dock of 250
        // there is room for 36, yet the result is 50.
        return std::max(50, std::min(width, row.ClientWidth - other - 2 * kSplitWidth));
    };
    // A width is written only if KeepDocksApart altered it, so a change that causes no collision
    // leaves both docks as the user set them.
    if (kept.Left != row.Left)
        m_pnlLeft->setFixedWidth(fit(kept.Left, row.Right));
    if (kept.Right != row.Right)
        m_pnlRight->setFixedWidth(fit(kept.Right, m_pnlLeft->width()));
}

// Goes by the stored flag, not by what is on the screen, so with both docks closed one by one it
// still hides first.
void TResourceDocks::ToggleResourceManager() { ShowResourceManager(ResourceHidden()); }

void TResourceDocks::ShowResourceManager(bool show)
{
    {
        TUpdatesLocked locked(m_form);
        THourGlass hourGlass;
        // A failure while showing or hiding ends here, so the flag below is stored all the same.
        swallowed([&] {
            if (show) {
                // A dock that holds no panel stays away without a word: showing the docks is no
                // request for that one.
                for (const bool left : {true, false})
                    if (OuterPanel(left)->isHidden() && CanToggleDock(left))
                        ToggleDock(left);
            } else {
                for (const bool left : {true, false}) {
                    // Just the outer panels and bars are hidden; the panels keep their own
                    // visibility and their tabs, which is what lets the docks return as they were.
                    OuterPanel(left)->hide();
                    Splitter(left)->hide();
                }
                DocksChanged(2);
            }
        });
        SetResourceHidden(!show);
    }
    LayoutChanged();
    // The button is optional; it is found by name and follows the state if it exists.
    if (QWidget *button = m_form->findChild<QWidget *>(u"btnResourceDown"_s))
        button->setEnabled(show);
}

// --- the resource-manager menu and the configurations --------------------------------------------

void TResourceDocks::ShowResourceManagerMenu(QPoint global)
{
    // Made afresh each time and deleted on closing, so its checks and enabled items match the
    // panels at the moment it opens.
    QMenu *menu = CreateResourceManagerMenu(m_form);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

// The parent given owns the menu. Checks and enabled states are fixed when it is made, so a menu
// kept for longer would show old ones.
QMenu *TResourceDocks::CreateResourceManagerMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"popResMan"_s);
    for (const QString &caption : kv::panels::menuOrder()) {
        QAction *item = menu->addAction(caption);
        const kv::panels::TPanelRow *row = kv::panels::findPanelByCaption(caption);
        // Each caption in menuOrder() needs a row in the panel table, because the row is used here
        // without a test. A caption added to one must be added to the other.
        const QString name = QString::fromLatin1(row->Name);
        item->setObjectName(u"popResMan"_s + name);
        item->setCheckable(true);
        item->setChecked(IsPanelShown(name));
        if (!IsRegistered(name)) {
            // Its panel is not in the program yet.
            item->setEnabled(false);
            item->setStatusTip(kv::ui::waitingHint(QString()));
            continue;
        }
        connect(item, &QAction::triggered, this, [this, name] { TogglePanel(name); });
    }
    menu->addSeparator();
    QMenu *appearance = menu->addMenu(u"Appearance"_s);
    appearance->setObjectName(u"popResManAppearance"_s);
    for (const bool left : {true, false}) {
        QAction *item = appearance->addAction(left ? u"Left Resource Manager Visible"_s
                                                   : u"Right Resource Manager Visible"_s);
        item->setObjectName(left ? u"popResManLeft"_s : u"popResManRight"_s);
        item->setCheckable(true);
        item->setChecked(DockShown(left));
        // A dock without a panel has nothing to show.
        item->setEnabled(CanToggleDock(left));
        if (!item->isEnabled())
            item->setStatusTip(EmptyDockHint(left));
        connect(item, &QAction::triggered, this, [this, left] { ToggleDock(left); });
    }
    menu->addSeparator();
    QMenu *configurations = menu->addMenu(u"Configurations"_s);
    configurations->setObjectName(u"popResManConfigurations"_s);
    for (const kv::panels::TConfiguration &c : kv::panels::configurations()) {
        QAction *item = configurations->addAction(QString::fromLatin1(c.Caption));
        const QString name = QString::fromLatin1(c.Name);
        // The command name with a prefix: "mnuResViewAll" gives "popmnuResViewAll". The action
        // captures the name and ApplyConfiguration looks it up again, so no pointer to the table
        // is held.
        item->setObjectName(u"pop"_s + name);
        connect(item, &QAction::triggered, this, [this, name] { ApplyConfiguration(name); });
    }
    menu->addSeparator();
    QAction *toggle = menu->addAction(u"Toggle Resource Manager"_s);
    toggle->setObjectName(u"popResManToggle"_s);
    connect(toggle, &QAction::triggered, this, [this] { ToggleResourceManager(); });
    menu->addSeparator();
    QAction *help = menu->addAction(u"Resource Manager Help"_s);
    help->setObjectName(u"popResManHelp"_s);
    connect(help, &QAction::triggered, this, [this] {
        if (ShowHelp)
            ShowHelp(ResourceManagerHelpTopic());
    });
    return menu;
}

void TResourceDocks::ShowPanelOfConfiguration(const QString &caption)
{
    TEntry *entry = EntryByCaption(caption);
    if (!entry)
        return; // not in the program yet
    if (entry->Panel) {
        // A built panel is set visible, not toggled, because toggling would hide one that is
        // already shown. One not yet built goes through TogglePanel below, which builds it and
        // adds its tab.
        entry->Panel->SetPanelVisible(true);
        return;
    }
    const QString name = entry->Info.Name;
    TogglePanel(name);
}

// Shows the panels of the named configuration, then hides the other built ones if it asks for
// that, then rebuilds both strips. An unknown name changes nothing. Each panel is a step of its
// own, so one that fails does not keep the others from being shown or hidden.
void TResourceDocks::ApplyConfiguration(const QString &name)
{
    const kv::panels::TConfiguration *configuration = nullptr;
    for (const kv::panels::TConfiguration &c : kv::panels::configurations())
        if (name == QLatin1StringView(c.Name))
            configuration = &c;
    if (!configuration)
        return;
    THourGlass hourGlass;
    TUpdatesLocked locked(m_form);
    for (const QString &caption : configuration->Shown)
        swallowed([&] { ShowPanelOfConfiguration(caption); });
    if (configuration->HidesOthers) {
        // Panels never built are not visible anyway, and they are not built just to be hidden.
        for (const TEntry &e : std::as_const(m_panels))
            if (e.Panel && !configuration->Shown.contains(e.Info.Caption))
                swallowed([&] { e.Panel->SetPanelVisible(false); });
    }
    swallowed([&] { RebuildAllDockTabs(); });
    LayoutChanged();
}

// --- start-up and close -------------------------------------------------------------------------

void TResourceDocks::RestoreResourceDocks()
{
    for (const bool left : {true, false}) {
        // Gives each dock a usable width to return to before anything has been maximised.
        Dock(left)->SetOldWidth(OuterPanel(left)->width());
        Dock(left)->SetMaximised(false);
    }
    // On later starts no panel is built here; LoadResourcePanels does that from the stored
    // settings.
    if (m_firstRun) {
        for (const QString &caption : kv::panels::firstRunPanels()) {
            TEntry *entry = EntryByCaption(caption);
            if (!entry)
                continue;
            swallowed([&] {
                if (TToolPanel *panel = BuildPanel(entry->Info.Name))
                    panel->SetPanelVisible(true);
            });
        }
        m_dockLeft->ArrangePanels(4);
    }
    RestoreDockWidths();
}

// Puts each strip above or below its dock by the TopTabs setting and turns the tab shape to match.
void TResourceDocks::PlaceTabStrips()
{
    const bool top = TopResourcePanelTabs();
    for (const bool left : {true, false}) {
        auto *column = qobject_cast<QVBoxLayout *>(OuterPanel(left)->layout());
        if (!column)
            continue;
        column->removeWidget(TabStrip(left));
        // The index counts without the strip, which has just been taken out: the dock alone is
        // left at 0, so 0 puts the strip above it and 1 below.
        column->insertWidget(top ? 0 : 1, TabStrip(left));
        TabStrip(left)->setShape(top ? QTabBar::RoundedNorth : QTabBar::RoundedSouth);
    }
}

// Brings the stored panels back. The order is needed: panels are built first, then both docks are
// laid out and get tabs and widths, then a hidden resource manager is hidden again, and the
// selected tabs come last because rebuilding a strip selects its first tab.
void TResourceDocks::LoadResourcePanels()
{
    {
        TUpdatesLocked locked(m_form);
        swallowed([&] {
            PlaceTabStrips();
            RebuildAllDockTabs();
        });
        for (const QString &caption : kv::panels::loaderOrder()) {
            TEntry *e = EntryByCaption(caption);
            if (!e)
                continue;
            swallowed([&] {
                // A panel that exists already, such as one built by the first run, just takes its
                // stored place.
                if (e->Panel) {
                    e->Panel->LoadPosition();
                    return;
                }
                TKorvexReg reg;
                if (!OpenProductKey(reg, PanelKey(e->Info.Subkey) + u"\\"_s + e->Info.Name, false))
                    return;
                // Only a stored "1" counts as visible. A panel with no key, no value or any other
                // value is not built now and waits for its View command, which keeps the start
                // short.
                const bool visible = reg.ValueExists(u"Visible"_s) && ReadSettingString(reg, u"Visible"_s) == u"1"_s;
                CloseProductKey(reg);
                if (visible)
                    BuildPanel(e->Info.Name);
            });
        }
        // Panels of areas the table does not list yet load after the others.
        for (TEntry &e : m_panels) {
            // Skips the panels the loop above has handled and those that are built, so none is
            // loaded twice.
            if (kv::panels::findPanelByCaption(e.Info.Caption) || e.Panel)
                continue;
            swallowed([&] {
                TKorvexReg reg;
                if (!OpenProductKey(reg, PanelKey(e.Info.Subkey) + u"\\"_s + e.Info.Name, false))
                    return;
                const bool visible = reg.ValueExists(u"Visible"_s) && ReadSettingString(reg, u"Visible"_s) == u"1"_s;
                CloseProductKey(reg);
                if (visible)
                    BuildPanel(e.Info.Name);
            });
        }
        // BuildPanel adds no tabs, so one rebuild here serves all panels made above.
        swallowed([&] {
            m_dockLeft->ForceRelayout();
            m_dockRight->ForceRelayout();
            RebuildAllDockTabs();
            RestoreDockWidths();
        });
        swallowed([&] {
            if (ResourceHidden())
                ShowResourceManager(false);
        });
        swallowed([&] { RestoreResourceTabIndexes(); });
    }
    // From now on the layout is kept as it changes; the first run's panels at once.
    m_loaded = true;
    LayoutChanged();
}

namespace {

// The main window's width as the user will see it: a window set to maximised that the window manager
// has not grown yet (the first start) counts with the width of its screen.
int formWidth(const QWidget *form)
{
    int width = form->width();
    if (form->windowState() & Qt::WindowMaximized)
        if (const QScreen *screen = form->screen())
            width = std::max(width, screen->availableGeometry().width());
    return width;
}

} // namespace

// Sets both dock widths from the settings and puts each dock back on its last panel position.
// Without the resource key both sides take a fifth of the window.
void TResourceDocks::RestoreDockWidths()
{
    const int clientWidth = formWidth(m_form);
    const int fifth = std::max(50, clientWidth / 5);
    TKorvexReg reg;
    if (!OpenProductKey(reg, kResourceKey, false)) {
        m_pnlLeft->setFixedWidth(fifth);
        m_pnlRight->setFixedWidth(fifth);
        return;
    }
    for (const bool left : {true, false}) {
        // A side never saved (the first start: only the panels' own keys exist) takes a fifth too.
        if (!OpenProductKey(reg, sideKey(left), false)) {
            OuterPanel(left)->setFixedWidth(fifth);
            continue;
        }
        // For a window 1200 wide the default is 240 and widths from 50 to 1100 are taken as
        // stored; 1150 or 30 would come back as 240.
        const int width = ReadSettingInteger(reg, u"Width"_s, fifth);
        // A stored width that leaves no room for the documents comes back as the default.
        OuterPanel(left)->setFixedWidth(width >= 50 && width <= std::max(50, clientWidth - 100) ? width : fifth);
        // CurrentPanel is written by WriteLayout only when the dock held panels, so it is read
        // under the same condition.
        if (ReadSettingInteger(reg, u"PanelCount"_s, 0) > 0)
            Dock(left)->ArrangePanels(ReadSettingInteger(reg, u"CurrentPanel"_s, 0));
    }
    CloseProductKey(reg);
}

// The final save at closing. m_closed goes first: restoring the maximised docks and the teardown
// afterwards may still report changes, and these must not start the timer or overwrite what is
// written here.
void TResourceDocks::SaveResourceLayout()
{
    m_closed = true;
    if (m_saveTimer)
        m_saveTimer->stop();
    swallowed([&] { RestoreMaximisedDocks(); });
    WriteLayout(true);
}

// Called after anything that alters the docks. Starting a running timer begins its interval again,
// so a burst of changes, such as a drag of a split bar, leads to one write 500 ms after the last
// of them. Before loading ends and after closing begins it does nothing.
void TResourceDocks::LayoutChanged()
{
    if (!m_loaded || m_closed)
        return;
    if (!m_saveTimer) {
        m_saveTimer = new QTimer(this);
        m_saveTimer->setObjectName(u"tmrSaveResourceLayout"_s);
        m_saveTimer->setSingleShot(true);
        m_saveTimer->setInterval(500);
        connect(m_saveTimer, &QTimer::timeout, this, &TResourceDocks::SaveLayoutNow);
    }
    m_saveTimer->start();
}

void TResourceDocks::SaveLayoutNow()
{
    if (m_closed)
        return;
    // A direct call makes a pending save needless, so the timer is stopped. After closing, the
    // final layout stands and nothing is written.
    if (m_saveTimer)
        m_saveTimer->stop();
    swallowed([&] { WriteLayout(false); });
}

// Writes the width, panel count and current position of each dock, then each built panel's place
// and the selected tabs. The closing flag tells the final save from the timed ones, which must not
// disturb a dock that is maximised at the moment.
void TResourceDocks::WriteLayout(bool closing)
{
    {
        TKorvexReg reg;
        for (const bool left : {true, false}) {
            if (!OpenProductKey(reg, sideKey(left), true))
                continue;
            TDockPanel *dock = Dock(left);
            if (closing)
                dock->UpdatePanels();
            // A dock maximised for the moment keeps the width it had before.
            const int width = !closing && dock->Maximised() && dock->OldWidth() >= 50 ? dock->OldWidth()
                                                                                      : OuterPanel(left)->width();
            reg.WriteInteger(u"Width"_s, width);
            reg.WriteInteger(u"PanelCount"_s, dock->PanelCount());
            if (dock->PanelCount() > 0)
                reg.WriteInteger(u"CurrentPanel"_s, dock->ActivePosition());
        }
        CloseProductKey(reg);
    }
    // The dock widths and counts above are written even while the docks are hidden; panel places
    // and selected tabs are not.
    if (ResourceHidden())
        return; // the places of the last run with the docks shown stay
    QList<TEntry *> order;
    for (const QString &caption : kv::panels::saveOrder())
        if (TEntry *e = EntryByCaption(caption))
            order << e;
    for (TEntry &e : m_panels)
        if (!order.contains(&e))
            order << &e;
    // Panels never built are skipped, so what is stored for them stays as it was.
    for (TEntry *e : std::as_const(order))
        if (e->Panel)
            swallowed([&] { e->Panel->SavePosition(); });
    swallowed([&] { SaveResourceTabIndexes(); });
}

void TResourceDocks::SaveResourceTabIndexes()
{
    for (const bool left : {true, false}) {
        // 0 is stored for a dock without a current tab or without an open panel.
        int position = 0;
        if (ResourceTabVisible(left)) {
            if (TToolPanel *panel = TabPanel(left, TabStrip(left)->currentIndex()))
                position = panel->DockPosition();
        } else {
            // With the strip off several panels may be open at once; the loop does not stop at the
            // first, so the last visible panel that is not rolled up gives the position.
            for (QObject *o : Dock(left)->children())
                if (auto *panel = qobject_cast<TToolPanel *>(o); panel && panel->PanelVisible() && !panel->Rolled())
                    position = panel->DockPosition();
        }
        SetResourceTabIndex(left, position);
    }
}

// The counterpart of SaveResourceTabIndexes. It needs the panels built and the tabs rebuilt, since
// it looks for the panel whose DockPosition equals the stored number. Without a match, as with the
// -1 of a first start, the selected tab stays.
void TResourceDocks::RestoreResourceTabIndexes()
{
    for (const bool left : {true, false}) {
        const int position = ResourceTabIndex(left);
        if (ResourceTabVisible(left)) {
            QTabBar *strip = TabStrip(left);
            for (int i = 0; i < strip->count(); ++i)
                if (TToolPanel *panel = TabPanel(left, i); panel && panel->DockPosition() == position) {
                    const QSignalBlocker block(strip);
                    strip->setCurrentIndex(i);
                }
            // Needed even after a match, as the blocked signal has not switched the panel.
            ShowCurrentDockPanel(left);
        } else {
            // With the strip off there is no tab to select, so the matching visible panel is
            // activated instead.
            for (QObject *o : Dock(left)->children())
                if (auto *panel = qobject_cast<TToolPanel *>(o);
                    panel && panel->PanelVisible() && panel->DockPosition() == position)
                    panel->ActivatePanel();
        }
    }
}
