// A modal dialog that steps aside for a window of its own (a wizard started from its button) comes
// back in the modal run it was in, and the window that opened it takes clicks again once it ends:
// also when the step ends the dialog, and when the dialog goes with its owner during the step.

#include "ui/common/ownedwindow.h"
#include "ui/common/steppingaside.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The window the program works in: a button that counts the clicks that reach it.
struct Owner {
    Owner()
    {
        window.resize(300, 200);
        button = new QPushButton(u"Click"_s, &window);
        button->setGeometry(20, 20, 120, 40);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A click through the window system, as the user's: a window a modal window blocks drops it.
    int clickThroughTheWindowSystem()
    {
        const int before = clicks;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        QApplication::processEvents();
        return clicks - before;
    }
    QWidget window;
    QPushButton *button = nullptr;
    int clicks = 0;
};

// A dialog of the owner whose button runs `step` stepping aside; `then` runs once the dialog is back
// from the step (or right after it, when it did not come back).
struct SteppingDialog {
    SteppingDialog(QWidget *owner, std::function<void(QDialog *)> step, std::function<void(QDialog *)> then)
        : dialog(owner)
    {
        auto *layout = new QVBoxLayout(dialog.get());
        button = new QPushButton(u"&Add Site"_s, dialog.get());
        layout->addWidget(button);
        QDialog *d = dialog.get();
        QObject::connect(button, &QPushButton::clicked, d, [this, d, step, then] {
            cameBack = kv::ui::RunSteppingAside(d, [d, step] { step(d); });
            if (then)
                then(cameBack ? d : nullptr);
        });
    }
    // Shows the dialog modally, presses its button once the run is on; the run's answer. A run that
    // has not ended after a generous while is a failure, and is ended.
    int run()
    {
        QTimer::singleShot(0, button, [this] { button->click(); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, dialog.get(), [this] {
            ADD_FAILURE() << "the dialog's modal run did not end";
            dialog->setAttribute(Qt::WA_DontShowOnScreen);
            dialog->QWidget::setVisible(true);
            dialog->reject();
        });
        guard.start(30000);
        return dialog->exec();
    }
    TOwnedWindow<QDialog> dialog;
    QPushButton *button = nullptr;
    bool cameBack = false;
};

// The step of the dialog's button: a second modal window, ended with `result`.
int runSecondWindow(QWidget *owner, int result, QDialog *first, bool *firstHiddenMeanwhile)
{
    TOwnedWindow<QDialog> second(owner);
    QTimer::singleShot(0, second.get(), [&] {
        *firstHiddenMeanwhile = !first->isVisible();
        second->done(result);
    });
    return second->exec();
}

} // namespace

TEST(SteppingAside, TheDialogComesBackInItsOwnRunAndItsOwnerTakesClicksAfterIt)
{
    for (const int wizardResult : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        SCOPED_TRACE(wizardResult == QDialog::Accepted ? "the wizard finished" : "the wizard cancelled");
        Owner owner;
        bool hidden = false, runGoesOn = false, modalAgain = false, visibleAgain = false;
        int wizardAnswer = -1;
        SteppingDialog d(
            &owner.window,
            [&](QDialog *dialog) { wizardAnswer = runSecondWindow(&owner.window, wizardResult, dialog, &hidden); },
            [&](QDialog *dialog) {
                ASSERT_NE(dialog, nullptr);
                // Looked at from the event queue: the button's handler has ended, the run goes on.
                QTimer::singleShot(0, dialog, [&, dialog] {
                    runGoesOn = true;
                    visibleAgain = dialog->isVisible();
                    modalAgain = QApplication::activeModalWidget() == dialog;
                    dialog->accept();
                });
            });
        bool returnedEarly = false;
        QObject::connect(d.dialog.get(), &QDialog::finished, [&] { returnedEarly = !runGoesOn; });
        EXPECT_EQ(d.run(), int(QDialog::Accepted)) << "the answer is the one the user gave the dialog after it came back";
        EXPECT_FALSE(returnedEarly);
        EXPECT_TRUE(hidden) << "out of sight while the wizard ran";
        EXPECT_EQ(wizardAnswer, wizardResult);
        EXPECT_TRUE(d.cameBack);
        EXPECT_TRUE(runGoesOn && visibleAgain && modalAgain) << "shown again, modal, in the run it was in";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(owner.clickThroughTheWindowSystem(), 1) << "the owner takes a click while the dialog is still there";
        delete d.dialog.get();
        EXPECT_EQ(owner.clickThroughTheWindowSystem(), 1) << "and once it has gone";
    }
}

// The step ends the dialog itself (the user's answer in the second window ends both): the run ends
// with that answer, the dialog stays out of sight, and its owner takes clicks.
TEST(SteppingAside, ADialogThatTheStepEndsDoesNotComeBack)
{
    Owner owner;
    bool hidden = false;
    bool visibleAfter = true;
    SteppingDialog d(
        &owner.window,
        [&](QDialog *dialog) {
            runSecondWindow(&owner.window, QDialog::Accepted, dialog, &hidden);
            dialog->reject();
        },
        [&](QDialog *dialog) {
            if (dialog)
                visibleAfter = dialog->isVisible();
        });
    EXPECT_EQ(d.run(), int(QDialog::Rejected));
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(visibleAfter);
    EXPECT_FALSE(d.dialog->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(owner.clickThroughTheWindowSystem(), 1);
}

// The dialog goes during the step (its owner was closed): the caller is told, and touches it no more.
TEST(SteppingAside, ADialogThatGoesDuringTheStepIsReportedGone)
{
    Owner owner;
    auto *dialog = new QDialog(&owner.window);
    dialog->show();
    const bool cameBack = kv::ui::RunSteppingAside(dialog, [dialog] { delete dialog; });
    EXPECT_FALSE(cameBack);
    EXPECT_EQ(owner.clickThroughTheWindowSystem(), 1);
}
