// On an X server with a window manager (openbox): a failure reported while the progress window of
// an upload stays on top shows its box above that window, where the user can see and answer it; the
// progress window itself is a fixed dialog centred on the screen.

#include "ui/net/internetfiles.h"

#include "../../net/ftpservers.h"
#include "common/testsupport.h"
#include "net/siteprofiles.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/messagebox.h"
#include "ui/net/ftpprogress.h"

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

TEST(InternetFilesX11, AFailureDuringAnUploadShowsItsBoxAboveTheProgressWindow)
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
        bool ProgressShown = false;
        qsizetype BoxAt = -1, ProgressAt = -1;
        QString ProgressActions;
        QPoint ProgressCentre;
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
        TfrmFTPProgress *progress = FTPProgressForm();
        TSeen s;
        s.Text = box->text();
        s.ProgressShown = progress && progress->isVisible();
        const quint64 boxId = box->winId();
        const quint64 progressId = s.ProgressShown ? progress->winId() : 0;
        // Until both are managed (or for 10 s at most): the order they are in then.
        (void)QTest::qWaitFor([&] {
            const QList<quint64> order = stackingOrder();
            s.BoxAt = order.indexOf(boxId);
            s.ProgressAt = progressId ? order.indexOf(progressId) : -1;
            return s.BoxAt >= 0 && (!progressId || s.ProgressAt >= 0);
        }, 10000);
        if (progressId) {
            s.ProgressActions = QString::fromLatin1(kvtest::runProgram(
                u"xprop"_s, {u"-id"_s, QString::number(progressId), u"_NET_WM_ALLOWED_ACTIONS"_s}));
            s.ProgressCentre = progress->frameGeometry().center();
        }
        // A picture to look at: the box painted over the window.
        (void)QTest::qWaitForWindowExposed(box);
        kvtest::drainEvents();
        kvtest::runProgram(u"import"_s, {u"-window"_s, u"root"_s,
                                         QDir(QCoreApplication::applicationDirPath()).filePath(u"errorbox-x11.png"_s)});
        seen << s;
        looking = false;
        box->close();
    });
    poll.start();
    EXPECT_FALSE(browser.Upload(file));
    poll.stop();

    ASSERT_FALSE(seen.isEmpty()) << "no box was shown";
    const TSeen &first = seen.constFirst();
    EXPECT_TRUE(first.ProgressShown) << first.Text.toStdString();
    EXPECT_GE(first.BoxAt, 0) << "the box is not managed by the window manager";
    EXPECT_GT(first.BoxAt, first.ProgressAt) << first.Text.toStdString();
    // The progress window has a fixed dialog border, centred on the screen.
    EXPECT_TRUE(first.ProgressActions.contains(u"_NET_WM_ACTION_MOVE"_s)) << first.ProgressActions.toStdString();
    EXPECT_FALSE(first.ProgressActions.contains(u"_NET_WM_ACTION_RESIZE"_s)) << first.ProgressActions.toStdString();
    EXPECT_FALSE(first.ProgressActions.contains(u"_NET_WM_ACTION_MAXIMIZE"_s)) << first.ProgressActions.toStdString();
    const QPoint off = first.ProgressCentre - QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE(off.manhattanLength(), 40) << off.x() << "," << off.y();
}
