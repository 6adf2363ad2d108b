/*
 * Works the notice, proxy and list dialogs as a user would and checks what they return, store and
 * show. The modal ones run through a helper that queues the user's actions before the dialog
 * blocks, and their results are read back from KorvexOptions, which carries values from one dialog
 * to the next within a test. The version and list tests need no initialised application options
 * and do without the fixture.
 */
#include "app/initialise.h"
#include "app/notices.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/registrystore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class NoticesTest : public ::testing::Test {
protected:
    void SetUp() override { InitialiseApplication({}); }
    void TearDown() override
    {
        FinaliseApplication();
        kv::FreeGateway();
    }
    // Runs the dialog; `act` works it while it is open.
    template <typename D, typename F>
    bool Run(D &dialog, F &&act)
    {
        // Execute blocks, so the action is queued first and fires once the dialog's event loop
        // runs. Capturing act by reference is sound because Run doesn't return before Execute
        // does. The action has to accept or reject the dialog, or Execute keeps waiting.
        QTimer::singleShot(0, &dialog, [&] { act(dialog); });
        return dialog.Execute();
    }
};

TEST(JavaVersion, NumberAndNotice)
{
    // The number is the first part, a point, then all the digits of the version, first part
    // included: 4.79.0.3165 gives 4. followed by 47903165. Of these rows only the one below 5.5
    // asks for the notice.
    const struct {
        QString version;
        double number;
        bool notice;
    } rows[] = {
        {u"5.0.2829.0"_s, 5.502829, false},
        {u"4.79.0.3165"_s, 4.47903165, true},
        {u"5.0.0.0"_s, 5.5, false},
        {u"6.1.1.1"_s, 6.6111, false},
        {u"5.0.1000.0"_s, 5.5010, false},
    };
    for (const auto &r : rows) {
        EXPECT_DOUBLE_EQ(JavaVersionNumber(r.version), r.number) << r.version;
        EXPECT_EQ(JavaNeedsNotice(r.version), r.notice) << r.version;
    }
}

TEST_F(NoticesTest, PublishAndJavaNoticesRememberDontShowAgain)
{
    TfrmPublishMsg publish;
    EXPECT_EQ(publish.windowTitle(), u"Publish Document"_s);
    // Cancel with the box checked still stores it; OK with it clear turns the notice on again.
    EXPECT_FALSE(Run(publish, [](TfrmPublishMsg &d) { d.chkNoShow->setChecked(true); d.reject(); }));
    EXPECT_FALSE(KorvexOptions->ShowPublishMsg());
    EXPECT_TRUE(Run(publish, [](TfrmPublishMsg &d) { d.chkNoShow->setChecked(false); d.accept(); }));
    EXPECT_TRUE(KorvexOptions->ShowPublishMsg());

    TfrmMSJava java;
    EXPECT_EQ(java.windowTitle(), u"Incorrect Version of MSJava.DLL"_s);
    // The dialog hasn't been shown yet, so isVisible would be false for any button; isHidden is
    // true only for one hidden explicitly.
    EXPECT_TRUE(java.Buttons()->button(QDialogButtonBox::Cancel)->isHidden());
    EXPECT_TRUE(Run(java, [](TfrmMSJava &d) { d.accept(); }));
    EXPECT_TRUE(KorvexOptions->ShowJavaWarning());
    // Checking chkShow turns the warning off, despite the box's name.
    EXPECT_TRUE(Run(java, [](TfrmMSJava &d) { d.chkShow->setChecked(true); d.accept(); }));
    EXPECT_FALSE(KorvexOptions->ShowJavaWarning());
}

TEST_F(NoticesTest, ProxyNeedsAnAddressAndAPortOnlyWhenUsed)
{
    QStringList boxes;
    // Answers each message box at once, so a refused entry can't leave the test waiting on a real
    // one.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return idOK;
    });
    const QString warning = u"If you wish to use a Proxy, you must specify the Address and the Port."_s;
    // Blank text counts as missing, and a port must be a number: 80x, 0 and 65536 are refused. The
    // accepted proxy row has to stay last, since the checks after the loop read its values.
    const struct {
        bool use;
        QString address, port;
        bool accepted;
    } rows[] = {
        {false, u""_s, u""_s, true},         {true, u"proxy.example"_s, u"  "_s, false},
        {true, u"  "_s, u"8080"_s, false},   {true, u"proxy.example"_s, u"80x"_s, false},
        {true, u"proxy.example"_s, u"0"_s, false}, {true, u"proxy.example"_s, u"65536"_s, false},
        {true, u"proxy.example"_s, u"3128"_s, true},
    };
    for (const auto &r : rows) {
        boxes.clear();
        TfrmProxy proxy;
        bool stayedOpen = false;
        const bool ok = Run(proxy, [&](TfrmProxy &d) {
            d.chkProxy->setChecked(r.use);
            d.editAddress->setText(r.address);
            d.editPort->setText(r.port);
            d.accept();
            // A refused accept leaves the dialog open, which has to be noted before reject closes
            // it and lets Execute return false.
            stayedOpen = d.isVisible();
            if (stayedOpen)
                d.reject();
        });
        EXPECT_EQ(ok, r.accepted) << r.address << " " << r.port;
        EXPECT_EQ(stayedOpen, !r.accepted) << r.port;
        EXPECT_EQ(boxes, r.accepted ? QStringList() : QStringList{warning}) << r.port;
    }
    // The accepted values are stored and come back in the next dialog.
    EXPECT_TRUE(KorvexOptions->ChecksUseProxy());
    EXPECT_EQ(KorvexOptions->ChecksProxyAddress(), u"proxy.example"_s);
    EXPECT_EQ(KorvexOptions->ChecksProxyPort(), u"3128"_s);
    TfrmProxy again;
    EXPECT_TRUE(Run(again, [](TfrmProxy &d) {
        EXPECT_TRUE(d.chkProxy->isChecked());
        EXPECT_EQ(d.editPort->text(), u"3128"_s);
        d.accept();
    }));
}

TEST(GenericList, ItemsIndexesAndPlace)
{
    QString chosen = u"unchanged"_s;
    int closes = 0;
    // Not deleted here: the list disposes of itself after closing, as the end of the test
    // verifies.
    auto *list = new TfrmGenericList;
    list->SetCloseHandler([&](TfrmGenericList *l) {
        ++closes;
        l->GetSelectedItem(chosen);
    });
    // With no items the index is -1 and GetSelectedItem leaves its argument untouched.
    list->SetItems({});
    EXPECT_EQ(list->GetItemIndex(), -1);
    list->GetSelectedItem(chosen);
    EXPECT_EQ(chosen, u"unchanged"_s);
    list->SetItems({u"alpha"_s, u"beta"_s, u"gamma"_s});
    EXPECT_EQ(list->GetItemIndex(), 0);
    // Indexes outside the list, above or below, are ignored and the selection stays on the first
    // item.
    list->SetItemIndex(5);
    list->SetItemIndex(-1);
    EXPECT_EQ(list->GetItemIndex(), 0);
    list->SetItemIndex(2);
    EXPECT_EQ(list->GetItemIndex(), 2);

    // Placed at the screen's lower right corner, it moves to fit on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    list->move(screen.right() - 10, screen.bottom() - 10);
    list->show();
    EXPECT_EQ(list->frameGeometry().bottomRight(), screen.bottomRight());
    EXPECT_EQ(list->size(), QSize(266, 166));

    // A click on an item closes it, and the handler reads that item.
    QPointer<TfrmGenericList> alive(list);
    // visualItemRect gives viewport coordinates, so the click goes to the viewport rather than to
    // the list widget.
    const QRect second = list->lstItems->visualItemRect(list->lstItems->item(1));
    QTest::mouseClick(list->lstItems->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(chosen, u"beta"_s);
    EXPECT_EQ(closes, 1);
    kvtest::drainEvents();
    // Deferred deletions aren't carried out by ordinary event processing outside a running event
    // loop, so they are sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

} // namespace
