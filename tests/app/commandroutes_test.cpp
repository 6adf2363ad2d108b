// Every command has one handler or waits for its window: each command-table item and each toolbar
// slot of the main window (and of the preview window) is routed to a handler, or listed as waiting,
// never both and never neither. Waiting items are disabled with a hint that says so. Every enabled
// item shows what it did; the menus give each letter once and each key has one owner.

#include "app/commandrouter.h"
#include "app/initialise.h"
#include "app/mainvariants.h"
#include "app/mainwindow.h"
#include "app/toolbarmanager.h"
#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/options.h"
#include "ui/common/areas.h"
#include "ui/common/commandtable.h"
#include "core/helpservice.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "ui/common/notices.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/preview/browserpreview.h"
#include "ui/propertysheet/propertysheetform.h"
#include "ui/textpanels/macrodialogs.h"
#include "ui/textpanels/shortcutlist.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace kv::app;

namespace {

enum class Variant { Plain, WithPreviewPanel };

class CommandRoutes : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        // Not a first run: the toolbars are built with the window.
        KorvexOptions->SetWelcomeMessageShown(true);
        if (GetParam() == Variant::Plain)
            window = std::make_unique<TfrmMain>();
        else
            window = std::make_unique<TfrmMainPexor>();
    }
    void TearDown() override
    {
        window.reset();
        FinaliseApplication();
        kv::FreeGateway();
    }
    // Every command a user can reach: the table's items (the preview ones only in the preview
    // window) and the toolbar slots' commands.
    QStringList reachableCommands() const
    {
        QStringList names;
        for (const TCommandDef &row : kv::ui::commandTable()) {
            if (row.Kind != TCommandKind::Command)
                continue;
            if (row.Enable == TCommandEnable::PreviewVariant && GetParam() == Variant::Plain)
                continue;
            names << QString::fromLatin1(row.Name);
        }
        for (const ToolbarButtonKey &key : toolbarButtonKeys()) {
            const QString name = QString::fromLatin1(key.Command);
            const TCommandDef *row = kv::ui::findCommand(name);
            if (key.Slot < 0 || name.isEmpty() || names.contains(name))
                continue;
            if (row && row->Enable == TCommandEnable::PreviewVariant && GetParam() == Variant::Plain)
                continue;
            names << name;
        }
        return names;
    }
    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
};

TEST_P(CommandRoutes, EveryCommandIsHandledOrWaitingAndNeverBoth)
{
    const TCommandRouter *router = window->Router();
    ASSERT_NE(router, nullptr);
    QStringList neither, both;
    for (const QString &name : reachableCommands()) {
        const bool handled = router->IsHandled(name);
        const bool waiting = kv::ui::findWaitingCommand(name) != nullptr;
        if (!handled && !waiting)
            neither << name;
        if (handled && waiting)
            both << name;
    }
    EXPECT_TRUE(neither.isEmpty()) << "neither routed nor waiting: " << neither.join(u' ').toStdString();
    EXPECT_TRUE(both.isEmpty()) << "routed and still listed as waiting: " << both.join(u' ').toStdString();
    // No area asked for a second handler of a command.
    EXPECT_TRUE(router->RefusedRoutes().isEmpty()) << router->RefusedRoutes().join(u' ').toStdString();
    // A toolbar slot without a command (the partner programs) has a handler of its own.
    for (const ToolbarButtonKey &key : toolbarButtonKeys()) {
        if (key.Slot < 0 || *key.Command)
            continue;
        const TButtonDetails *details = ButtonSlot(key.Slot);
        ASSERT_NE(details, nullptr) << key.Slot;
        EXPECT_TRUE(details->OnClick) << "slot " << key.Slot << " does nothing";
    }
}

TEST_P(CommandRoutes, EveryWaitingRowNamesAReachableCommandOnce)
{
    QSet<QString> seen;
    const QStringList reachable = reachableCommands();
    for (const kv::ui::TWaitingCommand &row : kv::ui::waitingCommands()) {
        const QString name = QString::fromLatin1(row.Name);
        EXPECT_FALSE(seen.contains(name)) << "listed twice: " << row.Name;
        seen.insert(name);
        // A preview-only command is reachable in the preview window alone.
        const TCommandDef *def = kv::ui::findCommand(name);
        if (def && def->Enable == TCommandEnable::PreviewVariant && GetParam() == Variant::Plain)
            continue;
        EXPECT_TRUE(reachable.contains(name)) << "no such command: " << row.Name;
        EXPECT_TRUE(QByteArray(row.Area).startsWith("ui/")) << row.Name;
    }
}

// The letter of each visible item of a menu (the menu bar too), and the captions that share one.
QStringList sharedLetters(const QList<QAction *> &items, const QString &where)
{
    // Captions fixed as they stand whose letters meet: the menu cycles between the two.
    static const QSet<QSet<QString>> fixedPairs = {{u"&Heading"_s, u"Dynamic &HTML Animation..."_s},
                                                   {u"Target I&D..."_s, u"&Date && Time"_s},
                                                   {u"HTML &Tags"_s, u"&Trelkitz"_s}};
    QStringList found;
    QHash<QString, QString> taken;
    for (QAction *item : items) {
        if (item->isSeparator() || !item->isVisible())
            continue;
        if (QMenu *sub = item->menu())
            found << sharedLetters(sub->actions(), where + u" > "_s + kv::ui::plainCaption(sub->title()));
        const QString key = QKeySequence::mnemonic(item->text()).toString(QKeySequence::PortableText).toLower();
        if (key.isEmpty())
            continue;
        if (const auto it = taken.constFind(key); it != taken.cend() && !fixedPairs.contains({*it, item->text()}))
            found << where + u": "_s + *it + u" / "_s + item->text();
        taken.insert(key, item->text());
    }
    return found;
}

TEST_P(CommandRoutes, EachLetterOfAMenuLeadsToOneItem)
{
    window->FileCommands()->NewNormalDocument();
    window->UpdateCommandStates();
    EXPECT_EQ(sharedLetters(window->menuBar()->actions(), u"menu bar"_s), QStringList());
}

// Alt+O and then V open Format > Convert, the second time as the first.
TEST_P(CommandRoutes, AltOThenVReachesConvertEveryTime)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (int round = 0; round < 2; ++round) {
        QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 30000)) << "round " << round;
        EXPECT_EQ(QApplication::activePopupWidget()->objectName(), u"mnuFormat"_s) << "round " << round;
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_V);
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return QApplication::activePopupWidget()
                    && QApplication::activePopupWidget()->objectName() == u"mnuFormatConvert"_s;
            },
            30000))
            << "round " << round;
        while (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
            QApplication::processEvents();
        }
    }
}

// View > Shortcuts lists the keys the window really has: each fixed row is the key of the menu item
// (or menu) of that name, or of a command that only its key reaches; and no key of the window has
// two owners, also after a start with a stored macro key that a command owns.
TEST_P(CommandRoutes, ViewShortcutsListsTheWindowsOwnKeysEachOnce)
{
    // An earlier version let a macro take Exit's key.
    kv::textpanels::TShortcutList stored;
    stored.Items = {{u"}{{Quit}"_s, u"16465"_s}, {u"}{{Ital}"_s, u"49225"_s}};
    stored.Save();
    window.reset();
    window = GetParam() == Variant::Plain ? std::make_unique<TfrmMain>() : std::make_unique<TfrmMainPexor>();

    QList<QPair<QString, QString>> rows;
    kv::textpanels::SetModalHook([&rows](QDialog &dialog) {
        if (auto *grid = dialog.findChild<QTableWidget *>(u"grdSC"_s))
            for (int row = 0; row < grid->rowCount(); ++row)
                rows.append({grid->item(row, 0)->text(), grid->item(row, 1)->text()});
        return true;
    });
    window->findChild<QAction *>(u"mnuViewShortCuts"_s)->trigger();
    kv::textpanels::SetModalHook({});
    ASSERT_FALSE(rows.isEmpty());

    QHash<QString, QKeySequence> menuKeys; // what the window's menus give, by the names users know
    for (QAction *item : window->findChildren<QAction *>()) {
        const TCommandDef *row = kv::ui::findCommand(item->objectName());
        if (row && row->Kind == TCommandKind::Command)
            menuKeys.insert(kv::ui::plainCaption(QString::fromUtf8(row->Caption)), item->shortcut());
    }
    for (QAction *item : window->menuBar()->actions())
        if (!item->isSeparator())
            menuKeys.insert(kv::ui::plainCaption(item->text()) + u" Menu"_s, QKeySequence::mnemonic(item->text()));
    for (const auto &[name, shown] : rows) {
        const QString first = shown.section(u" to "_s, 0, 0);
        const QKeySequence key = QKeySequence::fromString(QString(first).replace(u"Enter"_s, u"Return"_s));
        if (menuKeys.contains(name)) {
            EXPECT_EQ(menuKeys.value(name), key) << name << " is shown with " << shown;
            continue;
        }
        const kv::ui::TProgramKey *owner = kv::ui::programKeyOwner(key);
        ASSERT_NE(owner, nullptr) << name << ": " << shown;
        EXPECT_EQ(owner->Owner, name);
        EXPECT_EQ(kv::ui::findCommand(owner->Command)->Kind, TCommandKind::Key) << name;
    }

    // Every key of the window reaches one action or shortcut: Exit keeps Ctrl+Q.
    QHash<QString, QString> owners;
    auto own = [&owners](const QKeySequence &key, const QString &who) {
        if (key.isEmpty())
            return;
        const QString text = key.toString(QKeySequence::PortableText);
        EXPECT_FALSE(owners.contains(text)) << text << ": " << owners.value(text) << " and " << who;
        owners.insert(text, who);
    };
    for (QAction *item : window->findChildren<QAction *>())
        if (item->shortcutContext() != Qt::WidgetShortcut && item->shortcutContext() != Qt::WidgetWithChildrenShortcut)
            for (const QKeySequence &key : item->shortcuts())
                own(key, item->objectName() + u' ' + item->text());
    for (QShortcut *shortcut : window->findChildren<QShortcut *>())
        if (shortcut->context() == Qt::WindowShortcut || shortcut->context() == Qt::ApplicationShortcut)
            for (const QKeySequence &key : shortcut->keys())
                own(key, shortcut->objectName());
    EXPECT_EQ(owners.value(u"Ctrl+Q"_s), u"mnuFileExit E&xit"_s);
    EXPECT_EQ(owners.value(u"Ctrl+Alt+I"_s), u" }{{Ital}"_s);
}

// What a command left to see: the page, the clipboard, the window's widgets, its caption and status.
struct TWindowState {
    int Documents = 0;
    int Active = -1;
    QString Text, FileName, Clipboard, Caption, Status;
    qsizetype SelStart = 0, SelLength = 0;
    bool Modified = false;
    QHash<const QWidget *, bool> Shown;
    QStringList Texts; // of the window's labels and buttons
    QSet<const QWidget *> TopLevels;
    bool operator==(const TWindowState &) const = default;
};

TWindowState stateOf(TfrmMain &window)
{
    TWindowState s;
    TMDI *mdi = window.MDI();
    s.Documents = mdi->DocumentCount();
    s.Active = mdi->ActiveIndex();
    if (TKVDocument *doc = s.Documents ? mdi->ActiveDocument() : nullptr) {
        s.Text = doc->GetText();
        s.FileName = doc->FileName;
        s.Modified = doc->Modified;
        s.SelStart = mdi->ActiveEditor()->GetStart();
        s.SelLength = mdi->ActiveEditor()->GetLength();
    }
    s.Clipboard = QApplication::clipboard()->text();
    s.Caption = window.windowTitle();
    s.Status = window.StatusPanel()->text();
    s.Shown.insert(&window, window.isVisible());
    for (const QWidget *w : window.findChildren<QWidget *>())
        s.Shown.insert(w, w->isVisible());
    for (const QLabel *label : window.findChildren<QLabel *>())
        s.Texts << label->text();
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        s.Texts << button->text() + u'|' + button->toolTip() + u'|' + QString::number(button->isChecked());
    for (const QAction *action : window.findChildren<QAction *>())
        s.Texts << action->text() + u'|' + QString::number(action->isEnabled()) + QString::number(action->isChecked());
    for (const TfrmPropertySheet *sheet : window.findChildren<TfrmPropertySheet *>())
        s.Texts << sheet->LoadedHelpPage();
    for (const QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != &window)
            s.TopLevels.insert(w);
    return s;
}

// Runs one command on a window with a page and a selection, answering every box, dialog and pop-up
// menu it shows; says what it did, or nothing when nothing could be seen within a second.
class TCommandWalk {
public:
    explicit TCommandWalk(std::function<std::unique_ptr<TfrmMain>()> make, QString page)
        : m_make(std::move(make)), m_page(std::move(page))
    {
        m_boxes = kv::setMessageBoxHook([this](const MessageBoxRequest &r) {
            m_seen << u"box \""_s + r.Text.left(40) + u'"';
            return idCancel;
        });
        m_browser = kv::browser::SetLauncher([this](const QString &program, const QStringList &) {
            m_seen << u"browser "_s + program;
            return true;
        });
        kv::ui::SetBrowserLauncher([this](const QString &address) { m_seen << u"web page "_s + address; });
        SetExternalBrowserOpener([this](const QString &file) {
            m_seen << u"browser "_s + file;
            return true;
        });
        m_help = HelpViewer();
        SetHelpViewer(&m_helpRecorder);
        m_helpRecorder.Seen = &m_seen;
        // Dialogs and pop-ups are answered as they come.
        m_answer.setInterval(20);
        QObject::connect(&m_answer, &QTimer::timeout, [this] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                m_seen << u"pop-up "_s + popup->objectName();
                popup->close();
            } else if (QWidget *modal = QApplication::activeModalWidget()) {
                m_seen << u"dialog "_s + (modal->windowTitle().isEmpty() ? modal->objectName() : modal->windowTitle());
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        m_answer.start();
    }
    ~TCommandWalk()
    {
        m_answer.stop();
        m_window.reset();
        // The test's own store again, as its set-up made it.
        FinaliseApplication();
        kv::FreeGateway();
        m_home.reset();
        InitialiseApplication({});
        kv::setMessageBoxHook(std::move(m_boxes));
        kv::browser::SetLauncher(std::move(m_browser));
        kv::ui::SetBrowserLauncher({});
        SetExternalBrowserOpener({});
        SetHelpViewer(m_help);
    }

    TfrmMain &Window() { return *m_window; }

    // A fresh start: a new window with the page open, "world" selected in its pane (which has the
    // focus, as after the user selected it) and text on the clipboard. What follows from the start
    // and the selection is done before a command runs, so that it is never taken for the
    // command's doing: the start's own late work (the property sheet's page, the panels' fill), and
    // what the selection's rest brings (the command states, the property sheet and the panels that
    // follow the caret).
    void Reset()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && (!m_window || (w != m_window.get() && !w->isAncestorOf(m_window.get()))))
                w->close();
        if (m_window)
            for (int i = 0; i < m_window->MDI()->DocumentCount(); ++i)
                m_window->MDI()->Document(i)->Modified = false;
        m_window.reset(); // its toolbar buttons go before the new window makes its own
        // A fresh settings store too: what the last command stored (hidden docks) stays with it.
        FinaliseApplication();
        kv::FreeGateway();
        m_home.reset();
        m_home = std::make_unique<kvtest::ScopedKorvexHome>();
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetWelcomeMessageShown(true);
        m_window = m_make();
        m_window->show();
        m_window->timConfigTimer();
        TfrmMain &window = *m_window;
        TMDI *mdi = window.MDI();
        ASSERT_TRUE(window.OpenDocumentFile(m_page));
        const qsizetype at = mdi->ActiveDocument()->GetText().indexOf(u"world"_s);
        mdi->ActiveEditor()->setFocus();
        mdi->ActiveEditor()->SetRange(at, at + 5);
        QApplication::clipboard()->setText(u"clip"_s);
        window.UpdateCommandStates();
        // The selection's rest is told at once, as its timer tells it once the caret has stood
        // still, instead of after the timer's wait.
        TfrmDoc *docWindow = window.DocWindow();
        QTimer *rest = docWindow->findChild<QTimer *>(u"timSelectionChanged"_s);
        ASSERT_NE(rest, nullptr);
        rest->stop();
        Q_EMIT docWindow->SelectionRested(docWindow->GetSelStart());
        // The property sheet's help pane reads its page after a timer and lays it out after the read
        // (its scroll bars come then): the start has settled only once that is over.
        const auto helpBusy = [&window] {
            for (TfrmPropertySheet *sheet : window.findChildren<TfrmPropertySheet *>())
                if (sheet->timHelp->isActive() || sheet->HelpLoading())
                    return true;
            return false;
        };
        TWindowState last = stateOf(window);
        QElapsedTimer settling;
        settling.start();
        for (int still = 0; still < 2 && settling.elapsed() < 30000;) {
            QTest::qWait(25);
            TWindowState now = stateOf(window);
            still = now == last && !rest->isActive() && !helpBusy() ? still + 1 : 0;
            last = std::move(now);
        }
        m_seen.clear();
    }

    // What `run` did within a second: the boxes, dialogs and pages it showed, else what changed.
    QString Effect(const std::function<void()> &run)
    {
        const TWindowState before = stateOf(Window());
        TfrmMain *window = &Window();
        run();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!m_seen.isEmpty())
                return m_seen.join(u", "_s);
            if (!m_window || m_window.get() != window || !window->isVisible())
                return u"window closed"_s;
            if (const TWindowState after = stateOf(*window); !(after == before))
                return describe(before, after);
        }
        return QString();
    }

private:
    static QString describe(const TWindowState &a, const TWindowState &b)
    {
        if (a.Documents != b.Documents || a.Active != b.Active)
            return u"documents"_s;
        if (a.Text != b.Text)
            return u"page text"_s;
        if (a.SelStart != b.SelStart || a.SelLength != b.SelLength)
            return u"selection"_s;
        if (a.Modified != b.Modified || a.FileName != b.FileName)
            return u"page saved"_s;
        if (a.Clipboard != b.Clipboard)
            return u"clipboard"_s;
        if (a.TopLevels != b.TopLevels)
            return u"window"_s;
        if (a.Shown != b.Shown)
            return u"docks or panels"_s;
        if (a.Status != b.Status || a.Caption != b.Caption)
            return u"status \""_s + b.Status + u'"';
        return u"menu or button state"_s;
    }
    struct THelpRecorder : IHelpViewer {
        QStringList *Seen = nullptr;
        void ShowContents() override { *Seen << u"help contents"_s; }
        void ShowTopic(const QString &topic) override { *Seen << u"help "_s + topic; }
    };
    std::function<std::unique_ptr<TfrmMain>()> m_make;
    QString m_page;
    std::unique_ptr<kvtest::ScopedKorvexHome> m_home;
    std::unique_ptr<TfrmMain> m_window;
    QStringList m_seen;
    QTimer m_answer;
    MessageBoxHook m_boxes;
    kv::browser::Launcher m_browser;
    IHelpViewer *m_help = nullptr;
    THelpRecorder m_helpRecorder;
};

INSTANTIATE_TEST_SUITE_P(MainWindows, CommandRoutes, ::testing::Values(Variant::Plain, Variant::WithPreviewPanel),
                         [](const auto &info) { return info.param == Variant::Plain ? "Plain" : "WithPreviewPanel"; });

class CommandRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        // Not a first run: the toolbars are built with the window.
        KorvexOptions->SetWelcomeMessageShown(true);
    }
    void TearDown() override
    {
        FinaliseApplication();
        kv::FreeGateway();
    }
    kvtest::ScopedKorvexHome home;
};

TEST_F(CommandRouting, ASecondRouteIsRefusedAndTheFirstHandlerKept)
{
    TfrmMain window;
    TCommandRouter *router = window.Router();
    int first = 0, second = 0;
    ASSERT_TRUE(router->Route(u"testCommandA"_s, [&first] { ++first; }, false));
    EXPECT_FALSE(router->Route(u"testCommandA"_s, [&second] { ++second; }, false));
    // A command with a slot of the window keeps the slot.
    EXPECT_FALSE(router->Route(u"mnuFileExit"_s, [] {}, false));
    EXPECT_EQ(router->RefusedRoutes(), (QStringList{u"testCommandA"_s, u"mnuFileExit"_s}));
    EXPECT_TRUE(router->Run(u"testCommandA"_s));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // A command nobody handles runs nothing.
    EXPECT_FALSE(router->IsHandled(u"testCommandB"_s));
    EXPECT_FALSE(router->Run(u"testCommandB"_s));
}

TEST_F(CommandRouting, WaitingItemsAreDisabledWithTheirHintAndTheRestFollowTheirRule)
{
    TfrmMain window;
    window.FileCommands()->NewNormalDocument();
    window.UpdateCommandStates();
    ASSERT_EQ(window.MDI()->DocumentCount(), 1);
    for (const kv::ui::TWaitingCommand &row : kv::ui::waitingCommands()) {
        QAction *action = window.findChild<QAction *>(QString::fromLatin1(row.Name));
        if (!action)
            continue; // a toolbar button's own command
        EXPECT_FALSE(action->isEnabled()) << row.Name;
        EXPECT_TRUE(action->statusTip().endsWith(u"(not available yet)"_s)) << row.Name;
    }
    // The toolbar buttons of waiting commands are disabled too; with a document open, the buttons
    // of the document commands are enabled.
    int buttons = 0;
    for (auto *button : window.findChildren<TToolbarButton97 *>()) {
        const QVariant slot = button->property("kvSlot");
        if (!slot.isValid())
            continue;
        ++buttons;
        for (const ToolbarButtonKey &key : toolbarButtonKeys()) {
            if (key.Slot != slot.toInt() || !*key.Command)
                continue;
            if (kv::ui::findWaitingCommand(QString::fromLatin1(key.Command))) {
                EXPECT_FALSE(button->isEnabled()) << key.Command;
            } else if (QLatin1StringView(key.Command) == "buttPara" || QLatin1StringView(key.Command) == "btnHead") {
                EXPECT_TRUE(button->isEnabled()) << key.Command;
            }
        }
    }
    EXPECT_GT(buttons, 0) << "no toolbar buttons were made";
    // With the document gone the document buttons follow.
    window.FileCommands()->CloseAllDocuments();
    window.UpdateCommandStates();
    for (auto *button : window.findChildren<TToolbarButton97 *>()) {
        const QVariant slot = button->property("kvSlot");
        if (slot.isValid() && (slot.toInt() == 28 || slot.toInt() == 49)) {
            EXPECT_FALSE(button->isEnabled()) << slot.toInt();
        }
    }
}

// Every item of the menus and every toolbar button, chosen on a page with a selection, shows its
// effect within a second: a window, a box, a change of the page, the docks or the status. An
// enabled item that does nothing is a fault. The preview window has every item the plain one has.
// Each starts once the window has settled, so that no timer's work is taken for its effect.
TEST_F(CommandRouting, EveryEnabledItemAndButtonShowsItsEffect)
{
    const QString page = home.path() + u"/walk.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(page, "<HTML><HEAD><TITLE>Walk</TITLE></HEAD>\n<BODY>\n<P>Hello world, <A HREF=\"/tmp/a.htm\">a"
                                        "</A> and <IMG SRC=\"pic.gif\"> \xe9t\xe9\\x</P>\n</BODY></HTML>\n"));
    TCommandWalk walk([] { return std::unique_ptr<TfrmMain>(std::make_unique<TfrmMainPexor>()); }, page);
    // Nothing changes by itself once a walk's start has settled: what changes after a command is
    // the command's doing.
    walk.Reset();
    ASSERT_EQ(walk.Effect([] {}), QString()) << "a change came without a command";
    QStringList nothing, effects;
    for (const TCommandDef &row : kv::ui::commandTable()) {
        if (row.Kind != TCommandKind::Command)
            continue;
        walk.Reset();
        QAction *item = walk.Window().findChild<QAction *>(QString::fromLatin1(row.Name));
        ASSERT_NE(item, nullptr) << row.Name;
        // As a user meets it: its menu opens first (the File Format items check the current one).
        for (QObject *menu : item->associatedObjects())
            if (auto *m = qobject_cast<QMenu *>(menu))
                Q_EMIT m->aboutToShow();
        if (!item->isEnabled() || !item->isVisible())
            continue;
        if (item->isCheckable() && item->isChecked() && row.Parent == QByteArrayView("mnuFormatFileFormat"))
            continue; // the line ends the page has already
        const QString effect = walk.Effect([item] { item->trigger(); });
        (effect.isEmpty() ? nothing : effects) << QString::fromLatin1(row.Name) + u": "_s + effect;
    }
    // The buttons whose command has no menu item.
    for (const ToolbarButtonKey &key : toolbarButtonKeys()) {
        if (key.Slot < 0 || kv::ui::findCommand(QString::fromLatin1(key.Command)))
            continue;
        walk.Reset();
        TButtonDetails *details = ButtonSlot(key.Slot);
        ASSERT_NE(details, nullptr) << key.Slot;
        if (!details->OnClick || (details->Button && !details->Button->isEnabled()))
            continue;
        const QString effect = walk.Effect([details] { details->OnClick(); });
        (effect.isEmpty() ? nothing : effects) << u"button "_s + QString::fromLatin1(*key.Key ? key.Key : key.Hint) + u": "_s + effect;
    }
    EXPECT_TRUE(nothing.isEmpty()) << "did nothing:\n" << nothing.join(u'\n');
    // Where the system names no organisation and the right dock holds no panel, the status bar says so.
    for (const char *name : {"mnuInsertCompany", "mnuViewRMRightResourceManagerVisible"})
        EXPECT_EQ(effects.filter(QString::fromLatin1(name) + u": status"_s).size(), 1) << name << "\n" << effects.join(u'\n');
    if (qEnvironmentVariableIsSet("KORVEX_WALK_LIST"))
        qInfo("%s", qPrintable(effects.join(u'\n')));
}

} // namespace
