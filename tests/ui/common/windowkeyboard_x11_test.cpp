// Where the keyboard goes as windows of the program show and go, on a real X server: without a
// window manager, where nothing but the program moves it, and under openbox. Keys are typed through
// the X server (xdotool), as from the keyboard, and land in the window that has it.

#include "ui/common/windowkeyboard.h"

#include "common/testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool windowManagerRuns()
{
    return QString::fromLatin1(kvtest::runProgram(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}))
        .contains(u"window id"_s);
}

// A window with a line edit that has the focus within it.
QLineEdit *addEdit(QWidget *window)
{
    auto *layout = new QVBoxLayout(window);
    auto *edit = new QLineEdit(window);
    layout->addWidget(edit);
    edit->setFocus();
    return edit;
}

// Waits until the window has the keyboard (Qt has seen it get the X focus), then types the key
// through the X server: true when it arrives in the edit (emptied first: a line edit that gets the
// focus back may select its text, which the key would replace).
bool typedInto(QWidget *window, QLineEdit *edit, const QString &key)
{
    if (!QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 10000))
        return false;
    edit->clear();
    kvtest::runProgram(u"xdotool"_s, {u"key"_s, key});
    return QTest::qWaitFor([&] { return edit->text() == key; }, 10000);
}

// Openbox has started when a window shown gets the keyboard. A window shown while it starts may
// never be taken in (its request to be mapped is lost): it is shown again until then.
bool windowManagerReady()
{
    QWidget probe;
    probe.setGeometry(0, 0, 50, 50);
    return QTest::qWaitFor([&probe] {
        probe.hide();
        probe.show();
        return QTest::qWaitFor([&probe] { return QGuiApplication::focusWindow() == probe.windowHandle(); }, 1000);
    }, 20000);
}

} // namespace

TEST(WindowKeyboardX11, WindowsTakeTheKeyboardWhenTheyShowAndHandItBackWhenTheyGo)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server (runs under with-xserver.sh)";
    KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
    KVTEST_REQUIRE_PROGRAM("xprop", "x11-utils");
    KVTEST_REQUIRE_PROGRAM("openbox", "openbox");
    ASSERT_FALSE(windowManagerRuns()) << "the X server of this test already has a window manager";
    kv::ui::InstallWindowKeyboard();
    const auto remove = qScopeGuard([] { kv::ui::RemoveWindowKeyboard(); });

    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
        QProcess wm;
        const auto endWm = qScopeGuard([&wm] {
            if (wm.state() == QProcess::NotRunning)
                return;
            wm.terminate();
            if (!wm.waitForFinished(10000)) {
                wm.kill();
                wm.waitForFinished();
            }
        });
        if (managed) {
            wm.start(u"openbox"_s, {u"--sm-disable"_s});
            ASSERT_TRUE(wm.waitForStarted());
            ASSERT_TRUE(QTest::qWaitFor(windowManagerRuns, 20000));
            ASSERT_TRUE(windowManagerReady());
        }

        QWidget owner;
        owner.setWindowTitle(u"Owner"_s);
        QLineEdit *ownerEdit = addEdit(&owner);
        owner.setGeometry(100, 100, 400, 200);
        owner.show();
        EXPECT_TRUE(typedInto(&owner, ownerEdit, u"a"_s)) << "the first window takes the keyboard";

        // A modeless dialog: every time it shows, and every time it goes.
        QDialog tool(&owner);
        tool.setWindowTitle(u"Tool"_s);
        QLineEdit *toolEdit = addEdit(&tool);
        for (int round = 1; round <= 2; ++round) {
            tool.show();
            EXPECT_TRUE(typedInto(&tool, toolEdit, u"b"_s)) << "shown, time " << round;
            tool.hide();
            EXPECT_TRUE(typedInto(&owner, ownerEdit, u"c"_s)) << "gone, time " << round;
        }

        // A modal dialog, and a box over it that goes back to it; Esc closes each where it lands.
        QDialog modal(&owner);
        modal.setWindowTitle(u"Modal"_s);
        QLineEdit *modalEdit = addEdit(&modal);
        bool boxHadKeyboard = false;
        QTimer::singleShot(0, &modal, [&] {
            EXPECT_TRUE(typedInto(&modal, modalEdit, u"d"_s)) << "the modal dialog";
            QMessageBox box(QMessageBox::Information, u"Box"_s, u"Text"_s, QMessageBox::Ok, &modal);
            QTimer::singleShot(0, &box, [&] {
                boxHadKeyboard = QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == box.windowHandle(); }, 10000);
                if (boxHadKeyboard)
                    kvtest::runProgram(u"xdotool"_s, {u"key"_s, u"Escape"_s});
                QTimer::singleShot(20000, &box, &QMessageBox::reject);
            });
            box.exec();
            EXPECT_TRUE(boxHadKeyboard) << "the box over the modal dialog";
            EXPECT_TRUE(typedInto(&modal, modalEdit, u"e"_s)) << "the box gave it back to the dialog";
            kvtest::runProgram(u"xdotool"_s, {u"key"_s, u"Escape"_s});
        });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, &modal, &QDialog::reject);
        safety.start(60000);
        modal.exec();
        EXPECT_TRUE(safety.isActive()) << "Esc closed the modal dialog";
        EXPECT_TRUE(typedInto(&owner, ownerEdit, u"f"_s)) << "the modal dialog gave it back";
    }
}

// Keys typed while a modal window of the owner's is on its way: the owner window, shown, has the
// keyboard and an edit that took a key.
class TypeAheadX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs an X server (runs under with-xserver.sh)";
        KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
        kv::ui::InstallWindowKeyboard();
        owner.setWindowTitle(u"Owner"_s);
        ownerEdit = addEdit(&owner);
        owner.setGeometry(100, 100, 400, 200);
        owner.show();
        ASSERT_TRUE(typedInto(&owner, ownerEdit, u"a"_s));
    }
    void TearDown() override { kv::ui::RemoveWindowKeyboard(); }

    QWidget owner;
    QLineEdit *ownerEdit = nullptr;
};

TEST_F(TypeAheadX11, KeysTypedWhileAModalWindowOpensGoToItInTheirOrder)
{
    // Typed while the command that opens the dialog runs: the keys wait in the program's queue and
    // come to the owner's window once the dialog is shown and blocks it, before the dialog has the
    // keyboard. A key typed once it has the keyboard comes after them.
    QDialog modal(&owner);
    modal.setWindowTitle(u"Modal"_s);
    QLineEdit *modalEdit = addEdit(&modal);
    kvtest::runProgram(u"xdotool"_s, {u"type"_s, u"ghi"_s});
    bool hadKeyboard = false;
    QTimer::singleShot(0, &modal, [&] {
        hadKeyboard = QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == modal.windowHandle(); }, 10000);
        if (hadKeyboard)
            kvtest::runProgram(u"xdotool"_s, {u"type"_s, u"j"_s});
        // The four keys, or the time; the text is looked at below.
        static_cast<void>(QTest::qWaitFor([&] { return modalEdit->text() == u"ghij"_s; }, 10000));
        modal.accept();
    });
    modal.exec();
    EXPECT_TRUE(hadKeyboard);
    EXPECT_EQ(modalEdit->text(), u"ghij"_s);
    EXPECT_EQ(ownerEdit->text(), u"a"_s);
}

TEST_F(TypeAheadX11, KeysTypedAfterAMenuItemThatOpensAModalWindowGoToIt)
{
    // The item's key and the keys after it are typed while the program is busy: they come together,
    // while the menu has the keyboard, and the menu handles the first by opening the dialog.
    QDialog modal(&owner);
    modal.setWindowTitle(u"Modal"_s);
    QLineEdit *modalEdit = addEdit(&modal);
    QMenu menu(&owner);
    bool hadKeyboard = false;
    bool closed = false;
    QObject::connect(menu.addAction(u"&New"_s), &QAction::triggered, &modal, [&] {
        QTimer::singleShot(0, &modal, [&] {
            hadKeyboard = QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == modal.windowHandle(); }, 10000);
            // The keys, or the time; the text is looked at below.
            static_cast<void>(QTest::qWaitFor([&] { return modalEdit->text() == u"ghi"_s; }, 10000));
            modal.accept();
        });
        modal.exec();
        closed = true;
    });
    menu.popup(owner.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    kvtest::runProgram(u"xdotool"_s, {u"key"_s, u"n"_s, u"g"_s, u"h"_s, u"i"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 30000)) << "the menu item was not chosen";
    EXPECT_TRUE(hadKeyboard);
    EXPECT_EQ(modalEdit->text(), u"ghi"_s);
    EXPECT_EQ(ownerEdit->text(), u"a"_s);
}
