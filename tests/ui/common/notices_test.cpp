#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/common/notices.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class Notices : public ::testing::Test {
protected:
    void TearDown() override
    {
        kv::ui::SetBrowserLauncher(nullptr);
        kv::FreeGateway();
    }
    kvtest::ScopedKorvexHome home;
    TKorvexOptions options;
};

TEST_F(Notices, ThePublishNoticeStoresItsCheckBoxHoweverItCloses)
{
    for (bool ok : {true, false}) {
        for (bool noShow : {true, false}) {
            TfrmPublishMsg notice;
            EXPECT_EQ(notice.windowTitle(), u"Publish Document"_s);
            notice.chkNoShow->setChecked(noShow);
            ok ? notice.accept() : notice.reject();
            EXPECT_EQ(options.ShowPublishMsg(), !noShow) << ok;
        }
    }
}

TEST_F(Notices, TheJavaNoticeOpensItsLinkAndCanBeTurnedOff)
{
    TfrmMSJava notice;
    EXPECT_EQ(notice.windowTitle(), u"Incorrect Version of MSJava.DLL"_s);
    QStringList opened;
    kv::ui::SetBrowserLauncher([&](const QString &address) { opened << address; });
    QTest::mouseClick(notice.lblLink, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{notice.lblLink->text()});
    notice.accept();
    EXPECT_TRUE(options.ShowJavaWarning()) << "left on";
    TfrmMSJava again;
    again.chkShow->setChecked(true);
    again.accept();
    EXPECT_FALSE(options.ShowJavaWarning());
}

// The desktop's handler is given the address; a handler that cannot start the browser (as when the
// default browser refuses to run) is reported, where the program used to answer success and show
// nothing. A handler that keeps running (the browser it started) is not waited for.
TEST_F(Notices, TheBrowserHandlersFailureIsReported)
{
    QTemporaryDir bin;
    kvtest::ScopedEnv env;
    env.set("PATH", bin.path() + u':' + qEnvironmentVariable("PATH"));
    const QString seen = bin.filePath(u"seen"_s);
    struct Case {
        const char *name;
        const char *script; // the handler's body after it wrote its argument
        bool failed;
    };
    const Case cases[] = {
        {"browser started", "exit 0", false},
        {"browser refused", "exit 4", true},
        {"browser still running", "sleep 30", false},
    };
    // The handler's run, as the program keeps it: gone once its end has been handled.
    const auto handler = [&] {
        const QList<QProcess *> processes = qApp->findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
        for (QProcess *process : processes)
            if (process->program() == bin.filePath(u"xdg-open"_s))
                return QPointer<QProcess>(process);
        return QPointer<QProcess>();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(seen);
        // The address is written whole under a second name and then given its own, so that the file
        // is there only once it holds all of it.
        ASSERT_TRUE(kvtest::writeFile(bin.filePath(u"xdg-open"_s),
                                      "#!/bin/sh\necho \"$1\" > '" + seen.toUtf8() + ".part' && mv '" + seen.toUtf8()
                                          + ".part' '" + seen.toUtf8() + "'\n" + c.script + "\n",
                                      true));
        ASSERT_FALSE(handler()) << "a handler of the case before runs on";
        int failures = 0;
        EXPECT_TRUE(kv::ui::OpenInBrowser(u"https://example.org/a b?x=1"_s, [&] { ++failures; }));
        const QPointer<QProcess> run = handler();
        ASSERT_TRUE(run);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(seen); }, 30000)) << "the handler did not run";
        // A handler that ended was answered by the time the program let its run go; one that runs on
        // has nothing to report yet.
        if (QLatin1String(c.script) != "sleep 30"_L1) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !run; }, 30000)) << "the handler's end was not handled";
        }
        EXPECT_EQ(failures, c.failed ? 1 : 0);
        QFile f(seen);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().trimmed(), "https://example.org/a%20b?x=1");
    }
}

TEST_F(Notices, TheProxyDialogAsksForAddressAndPortOnlyWhenItIsUsed)
{
    struct Case {
        const char *name;
        bool use;
        QString address, port;
        bool accepted;
    };
    const Case cases[] = {
        {"off, nothing given", false, u""_s, u""_s, true},
        {"on, both given", true, u" proxy.example "_s, u"8080"_s, true},
        {"on, no address", true, u"  "_s, u"8080"_s, false},
        {"on, no port", true, u"proxy.example"_s, u""_s, false},
        {"a port that is not a number", true, u"proxy.example"_s, u"80a"_s, false},
        {"port 0", true, u"proxy.example"_s, u"0"_s, false},
        {"a port past 65535", false, u""_s, u"65536"_s, false},
        {"a sign is not a digit", true, u"proxy.example"_s, u"+80"_s, false},
    };
    for (const Case &c : cases) {
        options.SetChecksUseProxy(false);
        options.SetChecksProxyAddress(u"old"_s);
        options.SetChecksProxyPort(u"1"_s);
        TfrmProxy dialog;
        EXPECT_EQ(dialog.editAddress->text(), u"old"_s);
        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idOK; });
        QTimer::singleShot(0, &dialog, [&] {
            dialog.chkProxy->setChecked(c.use);
            dialog.editAddress->setText(c.address);
            dialog.editPort->setText(c.port);
            dialog.accept();
            if (dialog.isVisible())
                dialog.reject(); // the check kept it open
        });
        const bool result = dialog.Execute();
        EXPECT_EQ(result, c.accepted) << c.name;
        EXPECT_EQ(boxes.size(), c.accepted ? 0 : 1) << c.name;
        for (const QString &box : boxes)
            EXPECT_EQ(box, u"If you wish to use a Proxy, you must specify the Address and the Port."_s);
        EXPECT_EQ(options.ChecksUseProxy(), c.accepted && c.use) << c.name;
        EXPECT_EQ(options.ChecksProxyAddress(), c.accepted ? c.address.trimmed() : u"old"_s) << c.name;
    }
}

TEST_F(Notices, ThePopUpListSelectsWithinItsItemsAndReportsAClick)
{
    auto *list = new TfrmGenericList;
    QPointer<TfrmGenericList> alive(list);
    QString item = u"unchanged"_s;
    list->GetSelectedItem(item);
    EXPECT_EQ(item, u"unchanged"_s) << "nothing selected";
    EXPECT_EQ(list->GetItemIndex(), -1);
    list->SetItems({u"alpha"_s, u"beta"_s, u"gamma"_s});
    EXPECT_EQ(list->GetItemIndex(), 0);
    list->SetItemIndex(2);
    list->SetItemIndex(3);
    list->SetItemIndex(-1);
    EXPECT_EQ(list->GetItemIndex(), 2) << "indexes outside the list are ignored";

    // Placed at the lower right corner of the screen, it moves to fit.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    list->move(screen.right() - 10, screen.bottom() - 10);
    list->show();
    EXPECT_LE(list->geometry().right(), screen.right());
    EXPECT_LE(list->geometry().bottom(), screen.bottom());
    EXPECT_EQ(list->size(), QSize(266, 166));

    QString chosen;
    int calls = 0;
    list->SetCloseHandler([&](TfrmGenericList *l) {
        ++calls;
        l->GetSelectedItem(chosen);
    });
    list->lstItems->setCurrentRow(1);
    list->lstItemsClick();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen, u"beta"_s);
    kvtest::drainEvents();
    EXPECT_TRUE(alive.isNull()) << "freed once closed";

    // Closed without a choice: no handler.
    auto *other = new TfrmGenericList;
    other->SetItems({u"x"_s});
    other->SetCloseHandler([&](TfrmGenericList *) { ++calls; });
    other->show();
    other->close();
    EXPECT_EQ(calls, 1);
}

} // namespace
