/*
 * Builds the button bar over the navigation view control and keeps three things in step: the
 * buttons, the control and the stored options. At construction the state flows from the options to
 * the buttons and on to the control. After that a click changes the control first, and the result
 * goes back to the options. The control's start and stop signals drive the busy picture. Both
 * popup menus go through one helper, so a hook can take the place of a menu's event loop.
 */
#include "ui/navigation/navigationpanel.h"

#include "core/options.h"
#include "ui/common/glyphs.h"
#include "ui/common/ownedwindow.h"
#include "ui/navigation/htmlstructure.h"
#include "ui/navigation/navview.h"
#include "ui/common/buttonhint.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace kv::navigation;

namespace {

std::function<void(QMenu *)> &menuHook()
{
    // One hook serves all panels. Being a function-local static, it is built on first use, so
    // SetMenuHook may be called before a panel exists.
    static std::function<void(QMenu *)> hook;
    return hook;
}

// With a hook set the menu is never executed: the hook gets it fully built and must trigger the
// actions itself before returning, since the callers' menus are local to them.
void runMenu(QMenu &menu, const QPoint &at)
{
    if (menuHook())
        menuHook()(&menu);
    else
        menu.exec(at);
}

struct TFilterItem {
    int Bit;
    const char *Caption;
};
// The order here is the order in the menu. Each Bit travels as the action's data and is or-ed back
// into a filter, so an entry needs no other code.
constexpr TFilterItem kFilterItems[] = {
    {tgStructure, "Structure"},       {tgMetaData, "MetaData"},     {tgReplaced, "Replaced"},
    {tgPresentation, "Presentation"}, {tgProcessing, "Processing"}, {tgError, "Error"},
    {tgUnassigned, "Unassigned"},
};

// The busy picture: an hourglass of our own.
QPixmap waitPicture()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkGray, 1.2));
    painter.setBrush(QColor(0xE0, 0xB0, 0x40));
    // One closed outline passes through the middle point (8, 8) twice, which gives the two
    // triangles of the glass.
    painter.drawPolygon(QPolygonF({QPointF(3, 1.5), QPointF(13, 1.5), QPointF(8, 8), QPointF(13, 14.5), QPointF(3, 14.5), QPointF(8, 8)}));
    return picture;
}

} // namespace

void TNavigationPanel::SetMenuHook(std::function<void(QMenu *)> hook)
{
    menuHook() = std::move(hook);
}

TNavigationPanel::TNavigationPanel(TKVNavView *view, QWidget *parent)
    : QWidget(parent), m_control(view), m_bar(new QWidget(this)), m_busy(new QLabel(m_bar))
{
    setObjectName(u"pnlNavigation"_s);
    m_bar->setObjectName(u"pnlNavButtons"_s);
    m_bar->setFixedHeight(23);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);

    // The bar has no layout, so each button is placed by hand. They are 25 wide and start 26 apart
    // (4, 30, 56 and so on), which leaves one pixel between neighbours; a new button would go at
    // 160.
    auto button = [this](const char *name, int left, const QString &picture, const QString &hint, bool toggle) {
        auto *b = new QToolButton(m_bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setGeometry(left, 1, 25, 21);
        b->setIcon(kv::ui::StripGlyph(picture, b));
        b->setIconSize(QSize(16, 16));
        kv::ui::SetButtonHint(b, hint);
        b->setCheckable(toggle);
        return b;
    };
    m_view = button("btnNavView", 4, u"bmpNavViewShowObjects"_s, QString(), false);
    m_filter = button("btnNavFilter", 30, u"view-filter"_s, u"Select Tag Filter"_s, false);
    QToolButton *endTags = button("btnNavEndTags", 56, u"bmpNavEndTags"_s, u"Show End Tags"_s, true);
    QToolButton *embedded = button("btnNavEmbedEndTags", 82, u"bmpNavEmbedEndTags"_s, u"Embedded End Tags"_s, true);
    QToolButton *attributes = button("btnNavAttributes", 108, u"bmpNavAttributes"_s, u"Show Attributes"_s, true);
    QToolButton *access = button("btnNavAccessibility", 134, u"preferences-desktop-accessibility"_s, u"Show Accessibility"_s, true);
    m_busy->setObjectName(u"imgNavWait"_s);
    m_busy->setPixmap(waitPicture());
    m_busy->resize(m_busy->pixmap().size());
    m_busy->hide();

    TKorvexOptions *options = KorvexOptions;
    // Without an options object, or when reading one throws, the button takes the fallback, so the
    // panel can still be built.
    auto read = [options](bool (TKorvexOptions::*get)() const, bool fallback) {
        try {
            return options ? (options->*get)() : fallback;
        } catch (...) {
            return fallback;
        }
    };
    endTags->setChecked(read(&TKorvexOptions::NavShowEndTags, true));
    embedded->setChecked(read(&TKorvexOptions::NavEmbedEndTags, false));
    attributes->setChecked(read(&TKorvexOptions::NavShowAttributes, false));
    access->setChecked(read(&TKorvexOptions::NavShowAccessibility, true));

    // Qt hides a widget when its parent changes, so the control has to be shown again explicitly.
    view->setParent(this);
    layout->addWidget(view);
    view->show();
    view->SetShowEndTags(endTags->isChecked());
    view->SetDoveDudiZuvi(embedded->isChecked());
    view->SetShowAttributes(attributes->isChecked());
    view->SetShowAccessibility(access->isChecked());
    // Starts with every group shown and keeps that when the options are absent or throw.
    int filter = tgAll;
    try {
        if (options)
            filter = options->NavViewFilter();
    } catch (...) {
    }
    view->SetTagFilter(filter);
    view->SetCurrentView(read(&TKorvexOptions::NavViewTags, true) ? 0 : 1);
    showView();

    // The button names the view it leads to, not the current one. In view 1 a click gives toTags
    // true, so view 0 is set and true is stored; showView then turns the button round to offer
    // objects.
    connect(m_view, &QToolButton::clicked, this, [this] {
        const bool toTags = m_control->CurrentView() != 0;
        m_control->SetCurrentView(toTags ? 0 : 1);
        showView();
        if (KorvexOptions)
            KorvexOptions->SetNavViewTags(toTags);
    });
    connect(m_filter, &QToolButton::clicked, this, &TNavigationPanel::ShowFilterMenu);
    auto toggle = [this](QToolButton *b, void (TKVNavView::*set)(bool), bool (TKVNavView::*get)() const,
                         void (TKorvexOptions::*store)(bool)) {
        // The panel is taken by value here: a `this` captured again inside the helper lambda was
        // read through the helper, which is gone once the constructor has returned.
        connect(b, &QToolButton::clicked, this, [panel = this, b, set, get, store] {
            // Qt has already flipped the checkable button by now. The control's own state decides:
            // it is inverted, read back, and put on both the button and the option, so the three
            // agree even if they had drifted apart.
            TKVNavView *control = panel->m_control;
            (control->*set)(!(control->*get)());
            const bool on = (control->*get)();
            b->setChecked(on);
            if (KorvexOptions)
                (KorvexOptions->*store)(on);
        });
    };
    toggle(endTags, &TKVNavView::SetShowEndTags, &TKVNavView::ShowEndTags, &TKorvexOptions::SetNavShowEndTags);
    toggle(embedded, &TKVNavView::SetDoveDudiZuvi, &TKVNavView::DoveDudiZuvi, &TKorvexOptions::SetNavEmbedEndTags);
    toggle(attributes, &TKVNavView::SetShowAttributes, &TKVNavView::ShowAttributes, &TKorvexOptions::SetNavShowAttributes);
    toggle(access, &TKVNavView::SetShowAccessibility, &TKVNavView::ShowAccessibility,
           &TKorvexOptions::SetNavShowAccessibility);

    // Connected after the setters above, so the tree rebuilds they cause do not touch the busy
    // picture.
    for (auto [start, stop] : {std::pair{&TKVNavView::OnStartParsing, &TKVNavView::OnStopParsing},
                               std::pair{&TKVNavView::OnStartUpdating, &TKVNavView::OnStopUpdating}}) {
        connect(view, start, m_busy, &QWidget::show);
        connect(view, stop, m_busy, &QWidget::hide);
    }
}

void TNavigationPanel::showView()
{
    if (m_control->CurrentView() == 0) {
        kv::ui::SetButtonHint(m_view, u"Change To Object View"_s);
        // The picture's name is also kept as a property beside the icon; change both together, in
        // both branches.
        m_view->setProperty("glyph", u"bmpNavViewShowObjects"_s);
        m_view->setIcon(kv::ui::StripGlyph(u"bmpNavViewShowObjects"_s, m_view));
    } else {
        kv::ui::SetButtonHint(m_view, u"Change To Tag View"_s);
        m_view->setProperty("glyph", u"bmpNavViewShowTags"_s);
        m_view->setIcon(kv::ui::StripGlyph(u"bmpNavViewShowTags"_s, m_view));
    }
}

void TNavigationPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The busy picture is in no layout, so it is moved to the right edge on each resize. With a
    // bar 300 wide and the picture 16 wide it lands at 300 - 16 - 2 = 282.
    m_busy->move(m_bar->width() - m_busy->width() - 2, 3);
}

void TNavigationPanel::ShowFilterMenu()
{
    TOwnedWindow<QMenu> menu(this);
    menu->setObjectName(u"popNavFilter"_s);
    const int current = m_control->TagFilter();
    for (const TFilterItem &item : kFilterItems) {
        QAction *action = menu->addAction(QString::fromLatin1(item.Caption));
        action->setCheckable(true);
        action->setChecked((current & item.Bit) != 0);
        action->setData(item.Bit);
        // The filter is put together anew from all checked actions, not by flipping one bit, since
        // Qt has updated the clicked action's check mark before this runs. Unchecking everything
        // gives 0, which hides every element. Capturing the local menu by reference relies on the
        // action firing while runMenu is still running.
        connect(action, &QAction::triggered, this, [this, &menu] {
            int filter = 0;
            for (QAction *a : menu->actions())
                if (a->isChecked())
                    filter |= a->data().toInt();
            m_control->SetTagFilter(filter);
            if (KorvexOptions)
                KorvexOptions->SetNavViewFilter(filter);
        });
    }
    runMenu(*menu, m_filter->mapToGlobal(QPoint(0, m_filter->height())));
}

void TNavigationPanel::ShowElementMenu(const QPoint &globalPos, std::function<void(bool collapse)> act)
{
    TOwnedWindow<QMenu> menu(this);
    menu->setObjectName(u"popNavElement"_s);
    // Each action keeps its own copy of act, which must hold a callable, as it is called without a
    // check.
    connect(menu->addAction(u"&Select this Element in Document"_s), &QAction::triggered, this, [act] { act(false); });
    connect(menu->addAction(u"&Collapse this Element in Document"_s), &QAction::triggered, this, [act] { act(true); });
    runMenu(*menu, globalPos);
}
