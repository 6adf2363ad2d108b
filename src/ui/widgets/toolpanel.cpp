/*
 * Lets tool panels live either in a dock site, stacked with one expanded and the rest rolled to
 * their caption bars, or alone in a floating TToolForm. Dragging the caption, DockTo and Float all
 * lead to DockOrFloat, which moves the panel to its new parent and tells the sites. A site first
 * rebuilds its sorted list in UpdatePanels, then ArrangePanels chooses the expanded panel and
 * LayOutPanels sets the geometry; that order matters because the later steps work by index into
 * the list. PrepareDockSites must collect the sites before LoadPosition can find them by name, and
 * SavePosition writes the same values back.
 */
#include "ui/widgets/toolpanel.h"

#include "platform/registry.h"

#include <QApplication>
#include <QChildEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using kv::toolpanel::PanelAlign;

namespace kv::toolpanel {

// Returns indices, not positions, and keeps equal positions in their given order: 3, 1, 3, 0 gives
// 3, 1, 0, 2.
QList<int> SortOrder(const QList<int> &positions)
{
    QList<int> order;
    for (int i = 0; i < positions.size(); ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return positions[a] < positions[b]; });
    return order;
}

// Expects the positions in ascending order. The panel at position p fills, those before it go to
// the top and those after it to the bottom: 0, 1, 2, 3 with p = 1 gives Top, Fill, Bottom, Bottom
// and expanded = 1. Of several panels at p the last one fills; if none is at p, the first does.
QList<PanelAlign> ArrangeAlignments(const QList<int> &positions, int p, int *expanded)
{
    QList<PanelAlign> out(positions.size(), PanelAlign::Top);
    if (positions.isEmpty()) {
        if (expanded)
            *expanded = -1;
        return out;
    }
    int fill = 0;
    for (int i = 0; i < positions.size(); ++i)
        if (positions[i] == p)
            fill = i;
    // The walk also marks the panel at p as Bottom before it stops; the assignment after the loop
    // turns that into Fill.
    for (int i = int(positions.size()) - 1; i >= 0; --i) {
        out[i] = PanelAlign::Bottom;
        if (positions[i] <= p)
            break;
    }
    out[fill] = PanelAlign::Fill;
    if (expanded)
        *expanded = fill;
    return out;
}

bool DragStarted(QPoint press, QPoint now)
{
    return std::abs(now.x() - press.x()) > kDragThreshold || std::abs(now.y() - press.y()) > kDragThreshold;
}

// Adds the mouse's travel to the current size. From 120 by 180, a press at (5,5) and a move to
// (15,0) give 130 by 175. A height of 80 or less or a width of 50 or less is not applied, so that
// side keeps its size, and a rolled window keeps its height.
QSize GripSize(QSize current, QPoint press, QPoint now, bool rolled)
{
    QSize s = current;
    const int h = now.y() + current.height() - press.y();
    if (h > 80 && !rolled)
        s.setHeight(h);
    const int w = now.x() + current.width() - press.x();
    if (w > 50)
        s.setWidth(w);
    return s;
}

// Empty or non-numeric text yields def, so a damaged stored value acts like a missing one.
int StoredInt(const QString &text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

} // namespace kv::toolpanel

namespace {

// The small monochrome glyphs of the caption bar, drawn at run time.
QIcon BarGlyph(char kind)
{
    QPixmap pm(11, 10);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    switch (kind) {
    case 'x':
        p.drawLine(1, 1, 8, 8);
        p.drawLine(2, 1, 9, 8);
        p.drawLine(8, 1, 1, 8);
        p.drawLine(9, 1, 2, 8);
        break;
    case 'm': // maximise
        p.drawRect(1, 1, 8, 7);
        p.drawLine(1, 2, 9, 2);
        break;
    case 'r': // restore
        p.drawRect(3, 1, 6, 5);
        p.drawRect(1, 3, 6, 5);
        break;
    case '?':
        p.drawText(QRect(0, 0, 9, 10), Qt::AlignCenter, u"?"_s);
        break;
    default: { // the panels-menu arrow
        const QPolygon arrow({QPoint(2, 3), QPoint(8, 3), QPoint(5, 6)});
        p.setBrush(Qt::black);
        p.drawPolygon(arrow);
        break;
    }
    }
    return QIcon(pm);
}

QToolButton *BarButton(QWidget *parent, const QString &name, char glyph)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(16, 14);
    b->setIconSize(QSize(11, 10));
    b->setIcon(BarGlyph(glyph));
    return b;
}

// Adds a leading backslash unless the key has one: Software\App and Tools give
// \Software\App\Tools.
QString SectionKey(const QString &key, const QString &name)
{
    const QString k = key.startsWith(u'\\') ? key : u'\\' + key;
    return k + u'\\' + name;
}

} // namespace

// --- the panel -----------------------------------------------------------------------------------

TToolPanel::TToolPanel(QWidget *owner) : QWidget(owner), m_owner(owner)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    m_bar = new QWidget(this);
    m_bar->setObjectName(u"pnlButton"_s);
    m_bar->setAutoFillBackground(true);
    QPalette pal = m_bar->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Inactive, QPalette::Highlight).lighter(170));
    m_bar->setPalette(pal);
    m_bar->setFixedHeight(22);
    m_btnPanels = BarButton(m_bar, u"btnPanels"_s, 'v');
    m_btnHelp = BarButton(m_bar, u"btnHelp"_s, '?');
    m_btnMax = BarButton(m_bar, u"btnMaximise"_s, 'm');
    m_btnClose = BarButton(m_bar, u"btnClose"_s, 'x');
    // The caption bar's buttons show a glyph alone: named for a screen reader.
    m_btnPanels->setAccessibleName(u"Panels"_s);
    m_btnHelp->setAccessibleName(u"Help"_s);
    m_btnMax->setAccessibleName(u"Maximise"_s);
    m_btnClose->setAccessibleName(u"Close"_s);
    m_label = new QLabel(m_bar);
    m_label->setObjectName(u"lblCaption"_s);
    m_label->setCursor(Qt::OpenHandCursor);
    m_content = new QWidget(this);
    m_content->setObjectName(u"pnlContent"_s);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);
    v->addWidget(m_bar);
    v->addWidget(m_content, 1);
    // Both the bar and its label feed eventFilter, so a drag can start on the text or beside it.
    for (QWidget *w : {static_cast<QWidget *>(m_bar), static_cast<QWidget *>(m_label)})
        w->installEventFilter(this);
    // Filtered for its mouse release alone; its presses pass through, so it still works as a
    // button.
    m_btnPanels->installEventFilter(this);
    connect(m_btnHelp, &QToolButton::clicked, this, [this] {
        if (OnHelpClick)
            OnHelpClick(this);
    });
    connect(m_btnClose, &QToolButton::clicked, this, [this] { SetPanelVisible(false); });
    // Docked, this changes the glyphs of all panels in the site and leaves any resizing to
    // OnPawClick; floating, it maximises or restores the window itself.
    connect(m_btnMax, &QToolButton::clicked, this, [this] {
        if (m_docked) {
            if (TDockPanel *site = Site())
                site->SetPanelsMaximised(!m_maximised);
            else
                SetMaximisedGlyph(!m_maximised);
            if (OnPawClick)
                OnPawClick(this);
        } else if (m_form) {
            m_form->isMaximized() ? m_form->showNormal() : m_form->showMaximized();
            SetMaximisedGlyph(m_form->isMaximized());
        }
    });
    m_floatWidth = width();
    hide();
}

TToolPanel::~TToolPanel()
{
    if (m_autoSave) {
        // An exception leaving a destructor would end the program, so a failed save is swallowed
        // here.
        try {
            SavePosition();
        } catch (const std::exception &) {
            // the place of this run is lost, nothing else
        }
    }
    // The outline has no parent to delete it. The floating window is an ancestor of this panel, so
    // its deletion is put off until the event loop runs again.
    delete m_band;
    if (m_form)
        m_form->deleteLater();
}

int TToolPanel::ButtonHeight() const { return m_bar->height(); }
void TToolPanel::SetButtonHeight(int h) { m_bar->setFixedHeight(h); }
QString TToolPanel::ButtonCaption() const { return m_label->text(); }
void TToolPanel::SetButtonCaption(const QString &caption)
{
    m_label->setText(caption);
    LayOutBar();
}

// Null while floating, as the parent is then the client area of the TToolForm.
TDockPanel *TToolPanel::Site() const { return qobject_cast<TDockPanel *>(parentWidget()); }

void TToolPanel::SetMaximisedGlyph(bool maximised)
{
    m_maximised = maximised;
    m_btnMax->setIcon(BarGlyph(maximised ? 'r' : 'm'));
    m_btnMax->setAccessibleName(maximised ? u"Restore"_s : u"Maximise"_s);
}

void TToolPanel::PrepareDockSites()
{
    m_sites.clear();
    for (TDockPanel *site : m_owner->findChildren<TDockPanel *>())
        m_sites.append(site);
    if (m_autoLoad)
        LoadPosition();
    // With no stored site the panel adopts the one it was created in, so that a later save has a
    // name to write.
    if (m_dockedToName.isEmpty() && parentWidget() && qobject_cast<TDockPanel *>(parentWidget())) {
        m_dockedToName = parentWidget()->objectName();
        m_lastDockedName = m_dockedToName;
        m_lastSite = Site();
    }
}

void TToolPanel::LayOutBar()
{
    const int w = m_bar->width();
    const int y = 4;
    // A site with this property set has its bar mirrored, with Close at the left end and the
    // panels button at the right.
    const bool right = m_docked && Site() && Site()->property("kvRightEdge").toBool();
    const int buttonsWidth = m_btnClose->width() + m_btnMax->width() + 3;
    if (right) {
        m_btnClose->move(4, y);
        m_btnMax->move(m_btnClose->width() + 6, y);
        m_btnHelp->move(m_btnMax->x() + m_btnMax->width() + 2, y);
        m_btnPanels->move(w - 3 - m_btnPanels->width(), y);
        m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const int left = m_btnHelp->x() + m_btnHelp->width() + 3;
        m_label->setGeometry(left, 0, std::max(0, m_btnPanels->x() - 3 - left), m_bar->height());
    } else {
        // At a bar width of 200 with 16-pixel buttons, Maximise sits at 163, Close at 180 and Help
        // at 146; the label runs from 22 for 121 pixels. On a very narrow bar the label's width
        // stops at 0.
        m_btnPanels->move(3, y);
        m_btnMax->move(w - buttonsWidth - 2, y);
        m_btnClose->move(m_btnMax->x() + m_btnMax->width() + 1, y);
        m_btnHelp->move(m_btnMax->x() - m_btnHelp->width() - 1, y);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        const int left = m_docked ? m_btnPanels->x() + m_btnPanels->width() + 3 : 3 + m_btnPanels->width() + 3;
        m_label->setGeometry(left, 0, std::max(0, m_btnHelp->x() - 3 - left), m_bar->height());
    }
}

void TToolPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Remembers the floating size for the next time. The height is skipped while rolled, so that
    // the full height is what gets saved.
    if (!m_docked && m_form && !m_overSite) {
        m_floatWidth = m_form->width();
        if (!m_rolled)
            m_floatHeight = m_form->height();
    }
    LayOutBar();
}

void TToolPanel::SetPanelVisible(bool visible)
{
    const bool was = m_panelVisible;
    m_panelVisible = visible;
    if (m_docked) {
        setVisible(visible);
        if (TDockPanel *site = Site(); site && !m_loading) {
            // The site's list and its first visible position must be fresh before it arranges.
            // Showing a panel expands it; hiding one hands the room to the first panel still
            // visible.
            site->UpdatePanels();
            if (visible)
                site->ArrangePanels(m_dockPosition);
            else if (site->isVisibleTo(site->parentWidget()))
                site->ArrangePanels(site->FirstVisiblePosition());
        }
    } else if (m_form) {
        show();
        m_form->setVisible(visible);
    }
    if (was != visible && OnVisibleChanged)
        OnVisibleChanged(this);
}

void TToolPanel::ActivatePanel()
{
    // A click on the caption expands a docked panel in its site, but toggles a floating one
    // between rolled and full height.
    if (m_docked) {
        if (TDockPanel *site = Site())
            site->ArrangePanels(m_dockPosition);
    } else {
        RollFloating(!m_rolled);
    }
    LayOutBar();
}

void TToolPanel::RollFloating(bool roll)
{
    if (!m_form || roll == m_rolled)
        return;
    if (roll) {
        // Both rolled flags are set before the window shrinks, because the resize handlers would
        // otherwise record the rolled height as the floating height.
        m_rolled = true;
        // Layout minimums may stop the window above the requested height, so the difference is
        // measured. If 180 ends up as 46, m_rolledDiff is 134 and unrolling returns to 180.
        const int before = m_form->height();
        m_form->SetRolled(true);
        m_form->resize(m_form->width(), ButtonHeight() + 4);
        // What the window really gave up comes back when it unrolls.
        m_rolledDiff = before - m_form->height();
    } else {
        m_rolled = false;
        m_form->SetRolled(false);
        m_form->resize(m_form->width(), m_form->height() + m_rolledDiff);
    }
}

void TToolPanel::DockTo(TDockPanel *site)
{
    if (site) {
        m_targetIndex = int(m_sites.indexOf(site));
        // A site not collected earlier is added to the list, since DockOrFloat finds its target by
        // index.
        if (m_targetIndex < 0) {
            m_sites.append(site);
            m_targetIndex = int(m_sites.size()) - 1;
        }
        DockOrFloat(true);
    } else if (m_docked) {
        m_targetIndex = -1;
        DockOrFloat(false);
    }
}

void TToolPanel::Float(QPoint topLeft)
{
    // Stored first because DockOrFloat builds the window from these fields. If the panel floats
    // already, DockTo does nothing and the window is merely moved.
    m_floatLeft = topLeft.x();
    m_floatTop = topLeft.y();
    DockTo(nullptr);
    if (m_form) {
        m_form->move(topLeft);
        if (m_panelVisible)
            m_form->show();
    }
}

void TToolPanel::DockOrFloat(bool force)
{
    // With force, or when floating, the panel docks at m_targetIndex, and an index off the list
    // changes nothing. A docked panel without force floats.
    if (!m_docked || force) {
        TDockPanel *target = m_targetIndex >= 0 && m_targetIndex < m_sites.size() ? m_sites[m_targetIndex] : nullptr;
        if (!target)
            return;
        if (target == m_lastSite && m_docked && Site() == target)
            return;
        if (OnBeginDockChange)
            OnBeginDockChange(this);
        m_wasFloating = false;
        TDockPanel *previous = Site();
        setParent(target);
        m_dockedToName = target->objectName();
        m_docked = true;
        m_rolled = false;
        // setParent hides a widget, so its visibility has to be set again after the move.
        setVisible(m_panelVisible);
        for (TDockPanel *site : std::as_const(m_sites))
            site->UpdatePanels();
        if (!m_loading) {
            // The site left behind expands its first visible panel, as the one that moved away may
            // have been its expanded one.
            if (previous && previous != target && previous->PanelCount() > 0 && !previous->isHidden())
                previous->ArrangePanels(previous->FirstVisiblePosition());
            target->ArrangePanels(m_dockPosition);
        }
        if (m_form) {
            m_wasFloating = true;
            // By now the panel has its new parent, so deleting the window does not take the panel
            // with it. m_form is cleared first, so nothing reached from here still sees the old
            // window.
            TToolForm *form = m_form;
            m_form = nullptr;
            form->hide();
            form->deleteLater();
        }
        m_lastSite = target;
        m_lastDockedName = target->objectName();
    } else {
        if (OnBeginDockChange)
            OnBeginDockChange(this);
        TDockPanel *site = Site();
        m_lastSite = site;
        if (site)
            m_lastDockedName = site->objectName();
        m_wasFloating = false;
        auto *form = new TToolForm(this);
        form->setGeometry(m_floatLeft, m_floatTop, m_floatWidth, m_floatHeight);
        m_form = form;
        setParent(form->ClientArea());
        form->ClientArea()->layout()->addWidget(this);
        m_dockedToName.clear();
        m_docked = false;
        m_rolled = false;
        // Shows the panel inside its window, but the window stays hidden: callers place it and
        // decide whether to show it.
        show();
        if (site) {
            site->UpdatePanels();
            if (site->PanelCount() > 0 && m_panelVisible)
                site->ArrangePanels(site->FirstVisiblePosition());
        }
    }
    LayOutBar();
    if (OnDockChange)
        OnDockChange(this);
}

// Dragging the caption bar.
bool TToolPanel::eventFilter(QObject *watched, QEvent *event)
{
    auto *part = qobject_cast<QWidget *>(watched);
    if (!part)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (watched == m_btnPanels)
            return false;
        // Other buttons are taken too, so that the bar never sees a press its label had.
        if (e->button() != Qt::LeftButton)
            return true;
        part->setCursor(Qt::ClosedHandCursor);
        m_pressed = true;
        m_press = e->position().toPoint();
        m_pressGlobal = e->globalPosition().toPoint();
        if (m_docked) {
            // A docked panel has no window frame to drag, so the outline takes the remembered
            // floating size, starting at the panel's corner on the screen.
            m_startRect = QRect(mapToGlobal(QPoint(0, 0)), QSize(m_floatWidth, m_floatHeight + 25));
        } else if (m_form) {
            m_startRect = m_form->frameGeometry();
        }
        m_dragging = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(e->buttons() & Qt::LeftButton))
            return false;
        // Short moves are swallowed so that a slightly shaky click still counts as a click. Once a
        // drag has begun, returning to the start does not cancel it.
        if (!m_dragging) {
            if (!kv::toolpanel::DragStarted(m_press, e->position().toPoint()))
                return true;
            m_dragging = true;
        }
        const QPoint cursor = e->globalPosition().toPoint();
        // Worked out anew on each move; the first site in the list whose drop area holds the
        // cursor wins, and the outline snaps to it. Elsewhere the outline follows the mouse from
        // m_startRect.
        m_targetIndex = -1;
        m_overSite = false;
        for (int i = 0; i < m_sites.size(); ++i) {
            TDockPanel *site = m_sites[i];
            if (!site)
                continue;
            const QRect r = site->DropRect();
            if (r.contains(cursor)) {
                m_targetIndex = i;
                m_overSite = true;
                m_outline = r;
                break;
            }
        }
        if (!m_overSite)
            m_outline = m_startRect.translated(cursor - m_pressGlobal);
        ShowOutline(m_outline, m_overSite);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        part->setCursor(watched == m_label ? Qt::OpenHandCursor : Qt::ArrowCursor);
        if (watched == m_btnPanels) {
            if (OnButtonPanelsMouseUp)
                OnButtonPanelsMouseUp(part, e);
            return false;
        }
        // Taken here in every case: the caption's label passes a release it does not use on to the
        // bar, which would answer the same release a second time (two resource-manager menus).
        if (OnButtonMouseUp)
            OnButtonMouseUp(part, e);
        // The callback above has seen the release of whichever button it was; from here on just a
        // left release that follows a press here counts.
        if (e->button() != Qt::LeftButton || !m_pressed)
            return true;
        m_pressed = false;
        if (!m_dragging) {
            ActivatePanel();
            return true;
        }
        m_dragging = false;
        HideOutline();
        // Over a site the panel docks at the index found by the last move. Elsewhere a floating
        // window moves to the outline, while a docked panel gets a new window there.
        if (m_overSite) {
            DockOrFloat(true);
            if (OnDockVisible)
                OnDockVisible(this);
        } else if (!m_docked) {
            if (m_form) {
                m_form->move(m_outline.topLeft());
                m_floatLeft = m_outline.left();
                m_floatTop = m_outline.top();
            }
        } else {
            // Set before the call, because DockOrFloat places the new window from these fields.
            m_floatLeft = m_outline.left();
            m_floatTop = m_outline.top();
            DockOrFloat(false);
            if (m_form) {
                m_form->move(m_outline.topLeft());
                m_form->show();
            }
            if (OnDockVisible)
                OnDockVisible(this);
        }
        m_overSite = false;
        return true;
    }
    default:
        return false;
    }
}

void TToolPanel::ShowOutline(const QRect &r, bool)
{
    if (!m_band) {
        // Created on the first drag without a parent, so its geometry is in screen coordinates, as
        // m_outline is.
        m_band = new QRubberBand(QRubberBand::Rectangle);
        m_band->setObjectName(u"ToolPanelOutline"_s);
    }
    m_band->setGeometry(r);
    m_band->show();
}

void TToolPanel::HideOutline()
{
    if (m_band)
        m_band->hide();
}

void TToolPanel::LoadPosition()
{
    using kv::toolpanel::StoredInt;
    m_loading = true;
    // Clears m_loading on every way out, including the early return when the key cannot be opened.
    struct Guard {
        bool &flag;
        ~Guard() { flag = false; }
    } guard{m_loading};
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(SectionKey(m_registryKey, objectName())))
        return;
    // A missing value and one that cannot be read both come back as nullopt, so one bad value
    // costs its own default and not the whole load.
    auto text = [&reg](const QString &name) -> std::optional<QString> {
        try {
            if (!reg.ValueExists(name))
                return std::nullopt;
            return reg.ReadString(name);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    auto num = [&](const QString &name, int def) {
        const auto t = text(name);
        return t ? StoredInt(*t, def) : def;
    };
    const bool docked = num(u"Docked"_s, 1) != 0;
    const QString dockedTo = text(u"DockedTo"_s).value_or(QString());
    const QString lastDocked = text(u"LastDocked"_s).value_or(QString());
    m_floatLeft = num(u"Left"_s, 300);
    m_floatTop = num(u"Top"_s, 300);
    m_floatWidth = num(u"Width"_s, 120);
    m_floatHeight = num(u"Height"_s, 180);
    const bool rolled = num(u"Rolled"_s, 1) != 0;
    m_panelVisible = num(u"Visible"_s, 1) != 0;
    TDockPanel *target = nullptr;
    // Sites are matched by object name, so renaming one loses its stored panels. An empty stored
    // name matches nothing.
    for (TDockPanel *site : std::as_const(m_sites)) {
        if (site->objectName() == dockedTo && !dockedTo.isEmpty())
            target = site;
        if (site->objectName() == lastDocked && !lastDocked.isEmpty()) {
            m_lastSite = site;
            m_lastDockedName = lastDocked;
        }
    }
    if (docked) {
        // Moves the panel directly, without DockOrFloat, so the dock-change callbacks stay silent.
        // If the named site is gone, the panel stays where it is.
        if (target) {
            TDockPanel *previous = Site();
            m_targetIndex = int(m_sites.indexOf(target));
            setParent(target);
            m_dockedToName = target->objectName();
            if (previous && previous != target)
                previous->UpdatePanels();
        }
        m_docked = true;
        setVisible(m_panelVisible);
        if (TDockPanel *site = Site()) {
            site->UpdatePanels();
            // A panel stored as unrolled becomes the expanded one. A rolled one leaves the site's
            // active position in place, or the first visible one if none is active yet.
            if (!rolled)
                site->ArrangePanels(m_dockPosition);
            else
                site->ArrangePanels(site->ActivePosition() >= 0 ? site->ActivePosition() : site->FirstVisiblePosition());
        }
    } else {
        // Marked as docked so that the call below takes its floating branch whatever the state was
        // before.
        m_docked = true;
        DockOrFloat(false);
        if (m_form) {
            m_form->setGeometry(m_floatLeft, m_floatTop, m_floatWidth, m_floatHeight);
            // Kept on a screen.
            if (QScreen *screen = QGuiApplication::screenAt(m_form->geometry().center()); !screen) {
                if (QScreen *primary = QGuiApplication::primaryScreen())
                    m_form->move(primary->availableGeometry().topLeft() + QPoint(20, 20));
            }
            // Rolled after the stored geometry is applied, so that unrolling returns to the stored
            // height.
            if (rolled)
                RollFloating(true);
            m_form->setVisible(m_panelVisible);
        }
    }
    LayOutBar();
}

void TToolPanel::SavePosition()
{
    // The value names and the text form must match what LoadPosition reads; flags are written as 1
    // or 0.
    TRegistry reg;
    if (!reg.OpenKey(SectionKey(m_registryKey, objectName()), true))
        return;
    auto b = [](bool v) { return v ? u"1"_s : u"0"_s; };
    reg.WriteString(u"Docked"_s, b(m_docked));
    // Empty while floating, whereas LastDocked still names the site the panel came from.
    reg.WriteString(u"DockedTo"_s, m_docked ? m_dockedToName : QString());
    reg.WriteString(u"LastDocked"_s, m_lastDockedName);
    reg.WriteString(u"Left"_s, QString::number(m_floatLeft));
    reg.WriteString(u"Top"_s, QString::number(m_floatTop));
    reg.WriteString(u"Width"_s, QString::number(m_floatWidth));
    reg.WriteString(u"Height"_s, QString::number(m_floatHeight));
    reg.WriteString(u"Rolled"_s, b(m_rolled));
    reg.WriteString(u"Visible"_s, b(m_panelVisible));
    reg.CloseKey();
}

// --- the dock site -------------------------------------------------------------------------------

TDockPanel::TDockPanel(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setMinimumWidth(40);
}

// Rebuilds the list from the direct children, sorted by dock position, and hides the site when
// none of its panels is meant to be visible. It sets no geometry, so callers normally go on to
// ArrangePanels.
void TDockPanel::UpdatePanels()
{
    // Asks for the site's own hidden flag, not whether it can be seen, so a hidden parent window
    // does not look like a change.
    const bool wasVisible = !isHidden();
    m_panels.clear();
    QList<TToolPanel *> children;
    for (QObject *o : QObject::children())
        if (auto *panel = qobject_cast<TToolPanel *>(o)) {
            if (!panel->m_lastSite)
                panel->m_lastSite = this;
            children.append(panel);
        }
    bool anyVisible = false;
    QList<int> positions;
    for (TToolPanel *p : std::as_const(children)) {
        anyVisible = anyVisible || p->PanelVisible();
        positions.append(p->DockPosition());
    }
    for (int i : kv::toolpanel::SortOrder(positions))
        m_panels.append(children[i]);
    setVisible(anyVisible);
    m_firstVisible = -1;
    for (TToolPanel *p : std::as_const(m_panels))
        if (p->PanelVisible()) {
            m_firstVisible = p->DockPosition();
            break;
        }
    if (wasVisible != anyVisible && OnVisibleChanged)
        OnVisibleChanged(this);
}

// Position is a dock position, not an index. Every panel except the filling one is marked rolled,
// which is also what SavePosition later writes for it.
void TDockPanel::ArrangePanels(int position)
{
    QList<int> positions;
    for (TToolPanel *p : std::as_const(m_panels))
        positions.append(p->DockPosition());
    m_aligns = kv::toolpanel::ArrangeAlignments(positions, position, &m_expanded);
    for (int i = 0; i < m_panels.size(); ++i)
        m_panels[i]->m_rolled = m_aligns[i] != PanelAlign::Fill;
    m_activePosition = position;
    LayOutPanels();
}

QRect TDockPanel::DropRect() const
{
    if (isVisible())
        return {mapToGlobal(QPoint(0, 0)), size()};
    // A hidden site has no area of its own, so the callback may supply one to drop on. Without it
    // the empty rectangle contains no point and the site cannot be hit.
    return HiddenDropRect ? HiddenDropRect() : QRect();
}

void TDockPanel::ForceRelayout()
{
    if (isHidden()) {
        setVisible(true);
        setVisible(false);
    }
}

void TDockPanel::SetPanelsMaximised(bool state)
{
    for (TToolPanel *p : std::as_const(m_panels))
        p->SetMaximisedGlyph(state);
}

void TDockPanel::LayOutPanels()
{
    // After UpdatePanels has changed the list the alignments can be out of step with it, so
    // nothing is laid out until ArrangePanels has run.
    if (m_aligns.size() != m_panels.size())
        return;
    int top = 0;
    int bottom = height();
    for (int i = 0; i < m_panels.size(); ++i) {
        TToolPanel *p = m_panels[i];
        if (m_aligns[i] != PanelAlign::Top || p->isHidden())
            continue;
        p->setGeometry(0, top, width(), p->RolledHeight());
        top += p->RolledHeight();
    }
    // Goes backwards from the bottom edge, which keeps the list order on screen. With height 400,
    // rolled height 24 and Top, Fill, Bottom, Bottom, the panels start at 0, 24, 352 and 376, and
    // the filling one is 328 high.
    for (int i = int(m_panels.size()) - 1; i >= 0; --i) {
        TToolPanel *p = m_panels[i];
        if (m_aligns[i] != PanelAlign::Bottom || p->isHidden())
            continue;
        bottom -= p->RolledHeight();
        p->setGeometry(0, bottom, width(), p->RolledHeight());
    }
    // On a site too low for all of them the filling panel still gets its rolled height.
    if (m_expanded >= 0 && m_expanded < m_panels.size() && !m_panels[m_expanded]->isHidden())
        m_panels[m_expanded]->setGeometry(0, top, width(), std::max(m_panels[m_expanded]->RolledHeight(), bottom - top));
}

void TDockPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayOutPanels();
}

void TDockPanel::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // The child may be half destroyed by now, so it is compared by address and not cast. The
    // expanded index is dropped because removing an entry may shift it.
    if (event->removed())
        for (qsizetype i = m_panels.size() - 1; i >= 0; --i)
            if (m_panels[i] == event->child()) {
                m_panels.removeAt(i);
                if (i < m_aligns.size())
                    m_aligns.removeAt(i);
                m_expanded = -1;
            }
}

// --- the floating window -------------------------------------------------------------------------

TToolForm::TToolForm(TToolPanel *panel)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_panel(panel)
{
    setObjectName(u"ToolForm"_s);
    // Closing must not delete the window, since the panel inside would go with it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_client = new QWidget(this);
    auto *cv = new QVBoxLayout(m_client);
    cv->setContentsMargins(0, 0, 0, 0);
    auto *strip = new QFrame(this);
    strip->setObjectName(u"Panel1"_s);
    strip->setFrameStyle(QFrame::Panel | QFrame::Raised);
    strip->setFixedHeight(20);
    auto *h = new QHBoxLayout(strip);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    m_grip = new QWidget(strip);
    m_grip->setObjectName(u"pntDrag"_s);
    m_grip->setFixedSize(13, 13);
    m_grip->setCursor(Qt::SizeFDiagCursor);
    h->addWidget(m_grip, 0, Qt::AlignBottom);
    // The grip is a plain widget, so its mouse handling and its painting are both done in this
    // window's eventFilter.
    m_grip->installEventFilter(this);
    v->addWidget(m_client, 1);
    v->addWidget(strip);
}

void TToolForm::SetRolled(bool rolled)
{
    m_rolled = rolled;
    // A rolled window can change its width alone, and the cursor says so.
    m_grip->setCursor(rolled ? Qt::SizeHorCursor : Qt::SizeFDiagCursor);
}

void TToolForm::CloseSelf()
{
    hide();
    // Written directly, so OnVisibleChanged is not called for this way of closing.
    if (m_panel)
        m_panel->m_panelVisible = false;
}

void TToolForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_panel && !m_panel->Docked() && !m_panel->m_overSite) {
        m_panel->m_floatWidth = width();
        if (!m_rolled)
            m_panel->m_floatHeight = height();
    }
}

bool TToolForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_grip)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_sizing = true;
        m_press = static_cast<QMouseEvent *>(event)->position().toPoint();
        return true;
    case QEvent::MouseMove:
        // The grip moves along with the window's corner, so each move is measured from the size
        // the previous one produced and m_press stays as it was.
        if (m_sizing)
            resize(kv::toolpanel::GripSize(size(), m_press, static_cast<QMouseEvent *>(event)->position().toPoint(), m_rolled));
        return m_sizing;
    case QEvent::MouseButtonRelease:
        m_sizing = false;
        return true;
    case QEvent::Paint: {
        QPainter p(m_grip);
        const QPalette &pal = m_grip->palette();
        // Draws three pairs of diagonals into the 13 by 13 corner, 4 pixels apart: the first light
        // line runs from (9,12) to (12,9), the dark one beside it from (10,12) to (12,10).
        for (int i = 0; i < 3; ++i) {
            const int o = 4 * i;
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(12 - o - 3, 12, 12, 12 - o - 3);
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(12 - o - 2, 12, 12, 12 - o - 2);
        }
        return true;
    }
    default:
        return false;
    }
}
