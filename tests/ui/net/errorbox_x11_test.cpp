// On an X server with a window manager (openbox): a failure reported while a window of ours stays on
// top (the progress window of an upload, the save window of a remote document) shows its box above
// that window, where the user can see and answer it; those windows are fixed dialogs centred on the
// screen.

#include "ui/net/internetfiles.h"

#include "../../net/ftpservers.h"
#include "common/testsupport.h"
#include "net/siteprofiles.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/messagebox.h"
#include "ui/net/remotesave.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The managed windows from the bottom of the stack to the top, as the window manager keeps them.
QList<quint64> stackingOrder()
{
    const QString out = QString::fromLatin1(
        kvtest::runProgram(u"xprop"_s, {u"-root"_s, u"_NET_CLIENT_LIST_STACKING"_s}));
    QList<quint64> ids;
    const qsizetype hash = out.indexOf(u'#');
    if (hash < 0)
        return ids;
    for (const QString &id : out.mid(hash + 1).split(u',', Qt::SkipEmptyParts))
        ids << id.trimmed().toULongLong(nullptr, 16);
    return ids;
}

bool windowManagerRuns()
{
    return QString::fromLatin1(kvtest::runProgram(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}))
        .contains(u"window id"_s);
}

} // namespace

TEST(InternetFilesX11, AFailureDuringAnUploadShowsItsBoxAboveTheWindowThatStaysOnTop)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server (runs under with-xserver.sh)";
    KVTEST_REQUIRE_PROGRAM("openbox", "openbox");
    KVTEST_REQUIRE_PROGRAM("xprop", "x11-utils");
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ASSERT_FALSE(windowManagerRuns()) << "the X server of this test already has a window manager";
    QProcess wm;
    wm.start(u"openbox"_s, {u"--sm-disable"_s});
    ASSERT_TRUE(wm.waitForStarted());
    const auto endWm = qScopeGuard([&wm] {
        wm.terminate();
        if (!wm.waitForFinished(10000)) {
            wm.kill();
            wm.waitForFinished();
        }
    });
    ASSERT_TRUE(QTest::qWaitFor(windowManagerRuns, 20000));

    QTemporaryDir program, local;
    SetProgramFolder(program.path() + u'/');
    const auto resetFolder = qScopeGuard([] { SetProgramFolder(QString()); });
    // The server takes the file and then answers that the transfer was aborted.
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"stor_426"_s));
    TSiteProfile p;
    p.Name = u"Scripted"_s;
    p.Server = u"127.0.0.1"_s;
    p.Login = u"user"_s;
    p.Password = u"pw"_s;
    p.Port = server.port;
    ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(p.Name), p, true));
    const QString file = local.filePath(u"page.gif"_s);
    ftptest::WriteRandomFile(file, 300000, 5);

    TInternetFiles browser;
    browser.setGeometry(100, 100, 700, 500);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    ASSERT_TRUE(browser.OpenSite(0));

    // Real boxes from here on; each is looked at once the window manager has stacked it, then closed.
    MessageBoxHook previous = kv::setMessageBoxHook(nullptr);
    kv::ui::InstallMessageBoxWindow();
    const auto restoreBoxes = qScopeGuard([&previous] {
        kv::setMessageBoxWindow(nullptr);
        kv::setMessageBoxHook(std::move(previous));
    });
    struct TSeen {
        QString Text;
        bool OnTopShown = false;
        qsizetype BoxAt = -1, OnTopAt = -1;
        QString OnTopActions;
        QPoint OnTopCentre;
    };
    QList<TSeen> seen;
    QTimer poll;
    poll.setInterval(50);
    bool looking = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (looking || !box || !box->isVisible())
            return;
        looking = true;
        // The window of ours that stays on top while the box shows (the progress or save window).
        QWidget *onTop = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != box && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
                onTop = w;
        TSeen s;
        s.Text = box->text();
        s.OnTopShown = onTop;
        const quint64 boxId = box->winId();
        const quint64 onTopId = onTop ? onTop->winId() : 0;
        // Until both are managed (or for 10 s at most): the order they are in then.
        (void)QTest::qWaitFor([&] {
            const QList<quint64> order = stackingOrder();
            s.BoxAt = order.indexOf(boxId);
            s.OnTopAt = onTopId ? order.indexOf(onTopId) : -1;
            return s.BoxAt >= 0 && (!onTopId || s.OnTopAt >= 0);
        }, 10000);
        if (onTop) {
            s.OnTopActions = QString::fromLatin1(kvtest::runProgram(
                u"xprop"_s, {u"-id"_s, QString::number(onTopId), u"_NET_WM_ALLOWED_ACTIONS"_s}));
            s.OnTopCentre = onTop->frameGeometry().center();
        }
        // A picture to look at: the box painted over the window.
        (void)QTest::qWaitForWindowExposed(box);
        kvtest::drainEvents();
        kvtest::runProgram(u"import"_s, {u"-window"_s, u"root"_s,
                                         QDir(QCoreApplication::applicationDirPath())
                                             .filePath(u"errorbox-x11-%1.png"_s.arg(onTop ? onTop->objectName() : u"none"_s))});
        seen << s;
        looking = false;
        box->close();
    });
    poll.start();

    const FTP_SITE_INFO site = ReadSites().value(0);
    const struct {
        const char *window;
        std::function<bool()> run;
    } cases[] = {
        {"the upload's progress window", [&] { return browser.Upload(file); }},
        {"the remote document's save window",
         [&] { return SaveRemoteDocument(&browser, file, u"page.gif"_s, site, false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        seen.clear();
        EXPECT_FALSE(c.run());
        ASSERT_FALSE(seen.isEmpty()) << "no box was shown";
        const TSeen &first = seen.constFirst();
        EXPECT_TRUE(first.OnTopShown) << first.Text.toStdString();
        EXPECT_GE(first.BoxAt, 0) << "the box is not managed by the window manager";
        EXPECT_GT(first.BoxAt, first.OnTopAt) << first.Text.toStdString();
        // The window has a fixed dialog border, centred on the screen.
        EXPECT_TRUE(first.OnTopActions.contains(u"_NET_WM_ACTION_MOVE"_s)) << first.OnTopActions.toStdString();
        EXPECT_FALSE(first.OnTopActions.contains(u"_NET_WM_ACTION_RESIZE"_s)) << first.OnTopActions.toStdString();
        EXPECT_FALSE(first.OnTopActions.contains(u"_NET_WM_ACTION_MAXIMIZE"_s)) << first.OnTopActions.toStdString();
        const QPoint off = first.OnTopCentre - QGuiApplication::primaryScreen()->geometry().center();
        EXPECT_LE(off.manhattanLength(), 40) << off.x() << "," << off.y();
    }
    poll.stop();
}
