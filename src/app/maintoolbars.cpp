/*
 * Frames the document area with four edge docks and a tab toolbar, then loads, completes and saves
 * the toolbars that sit in them. buildMainDocks has to run first, because it makes the manager
 * that the load, second-stage and save functions look up again from the form; without one they
 * return quietly. The callbacks it installs look up the window's router, document manager and
 * resource docks at the moment of use, since the main window's constructor makes the router and
 * document manager only after the docks. The partner button is separate: it reads a small INI file
 * and needs an Insert toolbar to exist already.
 */
#include "app/maintoolbars.h"

#include "app/commandrouter.h"

#include "app/colourtoolbar.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/panels/resourcedocks.h"
#include "app/tabtoolbar.h"
#include "app/toolbarmanager.h"
#include "core/wholefile.h"
#include "core/options.h"
#include "editor/generictexteditor.h"
#include "ui/widgets/colourpicker.h"
#include "ui/widgets/dock97.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QSplitter>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace kv::app {

namespace {

// Lines the colour swatches up in a column while their toolbar is docked at the left or right.
class ColourDockWatcher : public QObject {
public:
    // The toolbar is the parent, so the watcher is deleted with it and the caller need not keep
    // the pointer.
    ColourDockWatcher(TToolbar97 *bar, TColourSwatches *swatches) : QObject(bar), m_bar(bar), m_swatches(swatches)
    {
        bar->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_bar && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
            TDock97 *dock = m_bar->DockedTo();
            const bool vertical = dock && !dock->Horizontal();
            // A floating toolbar has no dock and counts as horizontal. Moving from top to bottom
            // leaves the flag false and rearranges nothing; moving from top to left turns it true
            // and rearranges once.
            if (vertical != m_vertical) {
                m_vertical = vertical;
                m_swatches->ArrangeSwatches(vertical);
            }
        }
        // False lets the toolbar still handle the event itself.
        return false;
    }

private:
    TToolbar97 *m_bar;
    TColourSwatches *m_swatches;
    bool m_vertical = false;
};

} // namespace

QWidget *buildMainDocks(QMainWindow *form, QWidget *area)
{
    auto *holder = new QWidget(form);
    holder->setObjectName(u"pnlDocks"_s);
    auto *top = new TDock97(form, dpTop);
    auto *bottom = new TDock97(form, dpBottom);
    auto *left = new TDock97(form, dpLeft);
    auto *right = new TDock97(form, dpRight);
    top->setObjectName(u"d97Top"_s);
    bottom->setObjectName(u"d97Bottom"_s);
    left->setObjectName(u"d97Left"_s);
    right->setObjectName(u"d97Right"_s);
    auto *tabs = new TTabToolbar(form, top);
    auto *v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *h = new QHBoxLayout;
    h->setSpacing(0);
    h->addWidget(left);
    h->addWidget(area, 1);
    h->addWidget(right);
    // The top dock was handed to the tab toolbar, so the splitter goes into the layout in its
    // place.
    v->addWidget(tabs->Splitter());
    v->addLayout(h, 1);
    v->addWidget(bottom);

    auto *manager = new TToolbarManager(form, {top, left, right, bottom, tabs->Dock()}, tabs);
    if (auto *swatches = manager->ToolbarColors()->findChild<TColourSwatches *>()) {
        // The editor exists even with no document open, hence the test of the document count
        // before typing.
        swatches->OnInsert = [form](const QString &text) {
            auto *main = qobject_cast<TfrmMain *>(form);
            auto *editor = form->findChild<TGenericTextEditor *>(u"txtDocument"_s);
            if (main && main->MDI() && main->MDI()->DocumentCount() > 0 && editor)
                editor->TypeText(text);
        };
        // The value goes in as the starting colour and comes back as the chosen one; an invalid
        // QColor means that none was picked.
        swatches->PickColour = [form](QColor colour) {
            TColor value = kv::colour::FromQColor(colour);
            return PickColour(form, &value) ? kv::colour::ToQColor(value) : QColor();
        };
        swatches->LoadColourSwatches(false);
        new ColourDockWatcher(manager->ToolbarColors(), swatches);
    }
    manager->OnResourceMenu = [form](QPoint at) {
        if (TResourceDocks *docks = TResourceDocks::of(form); docks && !TResourceDocks::ResourceHidden())
            docks->ShowResourceManagerMenu(at);
    };
    // The arrow beside Show/Hide Resources: the resource-manager menu under it. The toolbars place
    // it where their definitions say; it is off while the docks are hidden.
    auto *arrow = new QToolButton(form);
    arrow->setObjectName(u"btnResourceDown"_s);
    arrow->setAccessibleName(u"Resource panels menu"_s);
    arrow->setToolTip(u"Resource panels"_s);
    arrow->setAutoRaise(true);
    arrow->setFixedSize(13, 22);
    arrow->setArrowType(Qt::DownArrow);
    // This is only the state at building time, so the click handler tests again. With a height of
    // 22, the menu's point is (0, 22) in the button, its lower left corner.
    arrow->setEnabled(!TResourceDocks::ResourceHidden());
    arrow->hide();
    QObject::connect(arrow, &QToolButton::clicked, form, [form, arrow] {
        if (TResourceDocks *docks = TResourceDocks::of(form); docks && !TResourceDocks::ResourceHidden())
            docks->ShowResourceManagerMenu(arrow->mapToGlobal(QPoint(0, arrow->height())));
    });
    manager->RunCommand = [form](const QString &command) {
        if (auto *main = qobject_cast<TfrmMain *>(form); main && main->Router())
            main->Router()->Run(command);
    };
    manager->OnUpdateCommandStates = [form] {
        if (auto *main = qobject_cast<TfrmMain *>(form))
            main->UpdateCommandStates();
    };
    return holder;
}

void loadMainToolbars(QMainWindow *form)
{
    TToolbarManager *manager = TToolbarManager::of(form);
    if (!manager)
        return;
    // Without options this counts as a later run. The welcome flag is set only after
    // secondStageToolbars returns, so both stages see the same answer.
    const bool firstRun = KorvexOptions && !KorvexOptions->WelcomeMessageShown();
    try {
        manager->LoadToolbars(firstRun);
    } catch (const std::exception &) {
        // the toolbars that could be made stay
    }
}

void secondStageToolbars(QMainWindow *form, bool firstRun)
{
    TToolbarManager *manager = TToolbarManager::of(form);
    if (!manager)
        return;
    // An exception from here reaches the caller's guard before the welcome flag is set, so the
    // next start is a first run again.
    if (firstRun)
        manager->FirstRunToolbars();
    if (manager->TabToolbar())
        manager->TabToolbar()->RestoreState();
}

QString iniValue(const QString &file, const QString &section, const QString &key)
{
    QString text;
    if (!kv::ReadWholeFileUtf8(file, text))
        return {};
    QString current;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        // Trimming also removes the carriage return that splitting at line feeds leaves behind.
        line = line.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // The first equals sign divides the line, so "Image URL = a.gif?x=1" splits at index 10
        // and keeps "a.gif?x=1" whole. Lines without a key are passed over, and the first match
        // wins over later duplicates.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && current.compare(section, Qt::CaseInsensitive) == 0
            && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

bool loadPartnerButton(QMainWindow *form, const QString &folder, std::function<void()> click)
{
    if (folder.isEmpty())
        return false;
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    const QString picture = dir + u"pButton.bmp"_s;
    const QString ini = dir + u"Partner.ini"_s;
    if (!QFileInfo(picture).isFile() || !QFileInfo(ini).isFile())
        return false;
    const QString name = iniValue(ini, u"Partner"_s, u"Name"_s);
    if (name.isEmpty())
        return false;
    for (TToolbar97 *bar : form->findChildren<TToolbar97 *>()) {
        if (bar->Caption() != u"Insert"_s)
            continue;
        auto *button = new TToolbarButton97(bar);
        button->setObjectName(u"buttPartner"_s);
        button->SetFlat(true);
        button->resize(23, 22);
        button->setToolTip(u"Insert a Link to "_s + name);
        button->setStatusTip(u"Inserts a Link to "_s + name + u" in your document."_s);
        button->SetGlyph(QPixmap(picture));
        // Moving the callback inside the loop works because the function returns after the first
        // matching toolbar; a second pass would get an empty one.
        button->OnClick = [click = std::move(click)](TToolbarButton97 *) {
            if (click)
                click();
        };
        button->hide();
        if (!bar->Docked()) {
            if (auto *top = form->findChild<TDock97 *>(u"d97Top"_s))
                bar->SetDockedTo(top);
        }
        bar->ArrangeAndResize();
        return true;
    }
    return false;
}

void saveMainToolbars(QMainWindow *form)
{
    TToolbarManager *manager = TToolbarManager::of(form);
    if (!manager)
        return;
    manager->SaveToolbarLayout();
    // Without a swatch control, only the toolbar layout is saved.
    if (auto *swatches = manager->ToolbarColors()->findChild<TColourSwatches *>())
        swatches->SaveColourSwatches();
}

} // namespace kv::app
