#include "common/testsupport.h"
#include "common/helpviewer.h"
#include "platform/dialogs.h"
#include "ui/common/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The window registered, with no hook: a real QMessageBox shows; the test presses a button in it or
// closes it.
class MessageBoxWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousHook = kv::setMessageBoxHook(nullptr);
        kv::ui::InstallMessageBoxWindow();
    }
    void TearDown() override
    {
        kv::setMessageBoxWindow(nullptr);
        kv::setMessageBoxHook(std::move(m_previousHook));
    }

    // Runs once the box is up: hands it to act, which answers it.
    static void whenShown(std::function<void(QMessageBox *)> act)
    {
        QTimer::singleShot(0, [act = std::move(act)] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box) << "no message box is showing";
            act(box);
        });
    }

private:
    MessageBoxHook m_previousHook;
};

TEST_F(MessageBoxWindowTest, ShowsTheTextCaptionIconAndButtons)
{
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    whenShown([&](QMessageBox *box) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(MessageDlg(u"Save changes?"_s, mtConfirmation, mbYesNoCancel), idNo);
    EXPECT_EQ(caption, u"Confirm"_s);
    EXPECT_EQ(text, u"Save changes?"_s);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

TEST_F(MessageBoxWindowTest, ClosingTheBoxGivesTheCloseAnswer)
{
    const struct {
        TMsgDlgButtons buttons;
        int answer;
    } cases[] = {{mbOK, idOK}, {mbOKCancel, idCancel}, {mbYesNo, idNo}, {mbYesNoCancel, idCancel}};
    for (const auto &c : cases) {
        whenShown([](QMessageBox *box) { box->close(); });
        EXPECT_EQ(MessageBoxWithCaption(u"Gone"_s, u"Korvex"_s, mtError, c.buttons), c.answer) << int(c.buttons);
    }
}

// Return presses the button the caller made the default, else the first one, as before.
TEST_F(MessageBoxWindowTest, ReturnPressesTheDefaultButton)
{
    const struct {
        TMsgDlgButtons buttons;
        int defaultAnswer;
        int answer;
    } cases[] = {{mbYesNo, 0, idYes}, {mbYesNo, idNo, idNo}, {mbYesNoCancel, idCancel, idCancel},
                 {mbOKCancel, 0, idOK}, {mbOKCancel, idCancel, idCancel}};
    for (const auto &c : cases) {
        whenShown([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
        EXPECT_EQ(MessageDlg(u"Go on?"_s, mtWarning, c.buttons, 0, c.defaultAnswer), c.answer)
            << int(c.buttons) << " " << c.defaultAnswer;
    }
}

// A box with a help context has a Help button that opens the context's topic through the help
// service and leaves the box up; a box without one has no Help button.
TEST_F(MessageBoxWindowTest, AHelpContextGivesAHelpButtonThatKeepsTheBoxUp)
{
    kvtest::RecordingHelpViewer viewer;
    bool stayed = false;
    Qt::WindowModality modality = Qt::NonModal;
    QMessageBox::StandardButtons buttons;
    whenShown([&](QMessageBox *box) {
        buttons = box->standardButtons();
        // The box holds its own window only: the help window, a window of its own, stays usable.
        modality = box->windowModality();
        box->button(QMessageBox::Help)->click();
        QApplication::processEvents();
        stayed = box->isVisible();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(MessageDlg(u"Log-in refused"_s, mtError, mbOK, 309), idOK);
    EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Help);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(viewer.topics, QStringList{u"dlg_FTP_Server_Properties.htm"_s});

    whenShown([&](QMessageBox *box) {
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    MessageDlg(u"Plain"_s, mtError, mbOK);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_EQ(viewer.topics.size(), 1);
}

} // namespace

namespace {

// A box shown while a window of ours stays on top (a progress window) belongs to that window and
// stays on top with it, so that no window manager puts it behind.
TEST_F(MessageBoxWindowTest, ABoxShownUnderAStayOnTopWindowBelongsToIt)
{
    QWidget plain;
    plain.show();
    QWidget progress(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    progress.setWindowTitle(u"Uploading file..."_s);
    progress.show();
    QWidget *owner = nullptr;
    bool onTop = false;
    whenShown([&](QMessageBox *box) {
        owner = box->parentWidget();
        onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
        box->close();
    });
    MessageDlg(u"Disk full"_s, mtError, mbOK);
    EXPECT_EQ(owner, &progress);
    EXPECT_TRUE(onTop);

    progress.hide();
    whenShown([&](QMessageBox *box) {
        owner = box->parentWidget();
        onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
        box->close();
    });
    MessageDlg(u"Plain"_s, mtError, mbOK);
    EXPECT_NE(owner, &progress);
    EXPECT_FALSE(onTop);
}

// A splash window, even the active one, owns no box: it goes on its own timer. And a box whose owner
// is freed while it waits goes with it, answered as closed (a box on the stack was freed twice).
TEST_F(MessageBoxWindowTest, NoSplashOwnsABoxAndAFreedOwnerTakesItsBoxAlong)
{
    auto *splash = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->show();
    QApplication::setActiveWindow(splash);
    QWidget *owner = splash;
    whenShown([&](QMessageBox *box) {
        owner = box->parentWidget();
        delete splash; // the splash goes while the box is up
        box->close();
    });
    EXPECT_EQ(MessageDlg(u"Settings are read only"_s, mtWarning, mbOK), idOK);
    EXPECT_EQ(owner, nullptr);

    auto *window = new QWidget;
    window->show();
    QApplication::setActiveWindow(window);
    whenShown([&](QMessageBox *box) {
        EXPECT_EQ(box->parentWidget(), window);
        delete window;
    });
    EXPECT_EQ(MessageDlg(u"Save changes?"_s, mtConfirmation, mbYesNoCancel), idCancel);
}

} // namespace
