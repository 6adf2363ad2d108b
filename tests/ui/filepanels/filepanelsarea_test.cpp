// The file panels' area as the main window sets it up: the bookmark panel says on the splash window
// that it converts the bookmark export, and on the status bar that it reloads it.

#include "ui/filepanels/filepanelsarea.h"

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/widgets/toolpanel.h"

#include <QFileInfo>
#include <QHash>
#include <QMainWindow>
#include <QStatusBar>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class PanelSite : public kv::ui::IPanelSite {
public:
    void RegisterPanel(const kv::ui::TResourcePanelInfo &info, TFill fill) override { fills.insert(info.Name, fill); }
    void TogglePanel(const QString &) override {}
    QHash<QString, TFill> fills;
};

class Routes : public kv::ui::ICommandRoutes {
public:
    bool Route(const QString &, std::function<void()>, bool) override { return true; }
    bool IsHandled(const QString &) const override { return false; }
    bool Run(const QString &) override { return false; }
};

} // namespace

TEST(FilePanelsArea, TheBookmarkConversionShowsOnTheSplashAndTheReloadOnTheStatusBar)
{
    kvtest::ScopedKorvexHome home;
    SetProgramFolder(home.path() + u'/');
    QMainWindow window;
    PanelSite site;
    Routes routes;
    QStringList splash;
    kv::ui::TAreaSetup setup;
    setup.Window = &window;
    setup.Commands = &routes;
    setup.Panels = &site;
    setup.SplashStatus = [&](const QString &text) { splash << text; };
    kv::filepanels::SetupArea(setup, {});
    ASSERT_TRUE(site.fills.contains(u"tpnlFaves"_s));

    // The bookmark file is looked for while the text is shown; nothing is found and No is answered.
    QStringList shownWhileAsked;
    ScopedMessageBoxHook no([&](const MessageBoxRequest &) {
        shownWhileAsked << (splash.isEmpty() ? QString() : splash.constLast()) + u" | "_s +
                               window.statusBar()->currentMessage();
        return mrNo;
    });
    {
        TToolPanel panel(&window);
        site.fills.value(u"tpnlFaves"_s)(&panel);
        EXPECT_EQ(splash, QStringList{u"Converting Netscape Bookmarks..."_s});
        EXPECT_EQ(shownWhileAsked, QStringList{u"Converting Netscape Bookmarks... | "_s});
    }
    // With the store's marker written, building the panel again converts nothing.
    ASSERT_TRUE(QFileInfo::exists(ShortcutStoreRoot() + u"/Files.id"_s));
    splash.clear();
    shownWhileAsked.clear();
    TToolPanel panel(&window);
    site.fills.value(u"tpnlFaves"_s)(&panel);
    EXPECT_TRUE(splash.isEmpty()) << splash.join(u'|').toStdString();
    EXPECT_TRUE(shownWhileAsked.isEmpty());

    // "Reload Bookmarks" converts again under its status text, and clears the text after.
    auto *faves = panel.findChild<TFavouritesPanel *>();
    ASSERT_NE(faves, nullptr);
    faves->ReloadBookmarks();
    EXPECT_EQ(shownWhileAsked, QStringList{u" | Reloading Netscape Bookmarks."_s});
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty()) << window.statusBar()->currentMessage().toStdString();
    SetProgramFolder(QString());
}
