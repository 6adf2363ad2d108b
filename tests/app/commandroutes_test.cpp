// Every command has one handler or waits for its window: each command-table item and each toolbar
// slot of the main window (and of the preview window) is routed to a handler, or listed as waiting,
// never both and never neither. Waiting items are disabled with a hint that says so.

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
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QAction>
#include <QSet>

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

} // namespace
