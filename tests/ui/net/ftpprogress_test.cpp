/*
 * Checks the FTP transfer figures, the progress window and the file properties dialog without any
 * server. The figure functions are called with plain numbers; the progress window is driven by
 * hand in the order a transfer would use, StartFile, UpdateProgress, EndFile, with its labels read
 * in between. The properties dialog blocks in Execute, so each run first queues a step that ticks
 * boxes and presses OK from inside the dialog's own event loop. One dialog object serves three
 * runs in a row, with Permissions read again when it opens.
 */
#include "ui/net/ftpprogress.h"

#include "common/testsupport.h"
#include "common/helpviewer.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Call this before Execute: the zero timer fires only once the dialog's event loop runs. The step
// may capture the test's locals by reference, since Execute returns after the step has closed the
// dialog.
void whenShown(std::function<void(QDialog *)> step)
{
    QTimer::singleShot(0, [step] { step(qobject_cast<QDialog *>(QApplication::activeModalWidget())); });
}

} // namespace

TEST(FtpProgress, FiguresAsTheWindowShowsThem)
{
    EXPECT_EQ(TransferSizeText(0), u"0KB"_s);
    EXPECT_EQ(TransferSizeText(1500), u"2KB"_s);
    // Sizes are whole kilobytes plus one, even for an exact multiple: 5,242,880 bytes are 5,120 KB
    // and show as 5,121KB. Only zero stays 0KB.
    EXPECT_EQ(TransferSizeText(5 << 20), u"5,121KB"_s);
    // 1 MB, half done after 8 seconds: 8 seconds left.
    EXPECT_EQ(TransferTimeLeft(1048576, 524288, 8000), 8);
    EXPECT_EQ(TransferClockText(8), u" 0:00:08"_s);
    EXPECT_EQ(TransferClockText(3 * 3600 + 61), u" 3:01:01"_s);
    // Nothing moved yet gives no rate to divide by, so the answer is zero.
    EXPECT_EQ(TransferTimeLeft(1000, 0, 5000), 0);
    // A file of a tree has no known size, and a file may grow while it is sent: no time below zero.
    EXPECT_EQ(TransferTimeLeft(0, 787456, 4000), 0);
    EXPECT_EQ(TransferTimeLeft(1000, 2000, 4000), 0);
    // Under a full second the overall rate is not worked out; at exactly 1000 ms it is.
    EXPECT_EQ(TransferOverallRateText(5000, 999), u"???"_s);
    EXPECT_EQ(TransferOverallRateText(500, 1000), u"500 bytes/sec"_s);
    // 30,720 bytes in 2 seconds are 15,360 a second, which is 15.0 K.
    EXPECT_EQ(TransferOverallRateText(10240 * 3, 2000), u"15.0 K/sec"_s);
    EXPECT_EQ(TransferFileRateText(1536, 1000), u"1.5 KB/Sec"_s);
    EXPECT_EQ(TransferFileRateText(1536, 0), u"0.0 KB/Sec"_s);
}

TEST(FtpProgress, TheWindowFollowsTheFilesAndCancelCallsItsHandler)
{
    QWidget main;
    main.show();
    auto *form = new TfrmFTPProgress(&main);
    EXPECT_EQ(FTPProgressForm(), form);
    bool cancelled = false;
    form->OnCancel = [&] { cancelled = true; };
    EXPECT_NE(form->animProgress->maximum(), 0) << "the busy animation starts when the window shows";
    form->setWindowTitle(u"left over"_s);
    form->show();
    // The form is a child of the window it disables, and Qt disables children along with their
    // parent, so its own state is checked too: a disabled Cancel button would ignore the click
    // below.
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(form->isEnabled());
    // Showing empties the caption and runs the busy animation (a bar with no end).
    EXPECT_EQ(form->windowTitle(), QString());
    EXPECT_EQ(form->animProgress->minimum(), 0);
    EXPECT_EQ(form->animProgress->maximum(), 0);
    form->StartFile(u"/pub/site/index.htm"_s, 1048576, false);
    EXPECT_EQ(form->windowTitle(), u"Downloading file..."_s);
    EXPECT_EQ(form->lblFileName->text(), u"index.htm"_s);
    form->UpdateProgress(524288, 8000);
    EXPECT_EQ(form->ProgressBar->value(), 50);
    EXPECT_EQ(form->TimeLeftLbl->text(), u" 0:00:08"_s);
    EXPECT_EQ(form->TransferLbl->text(), u"513KB"_s);
    form->UpdateProgress(1048576, 9000);
    form->EndFile();
    form->StartFile(u"b.gif"_s, 2048, true);
    EXPECT_EQ(form->windowTitle(), u"Uploading file..."_s);
    form->UpdateProgress(1024, 1000);
    // The total runs across files: 1,048,576 + 1,024 bytes are exactly 1,025 KB, shown one higher.
    EXPECT_EQ(form->TotTransferLbl->text(), u"1,026KB"_s); // 1,049,600 bytes in all
    if (!qEnvironmentVariableIsEmpty("KORVEX_SCREENSHOTS"))
        form->grab().save(qEnvironmentVariable("KORVEX_SCREENSHOTS") + u"/ftpprogress.png"_s);
    form->CancelBtn->click();
    EXPECT_TRUE(cancelled);
    // Deleting the form, not just closing it, must clear the global pointer and enable the main
    // window again.
    delete form;
    EXPECT_EQ(FTPProgressForm(), nullptr);
    EXPECT_TRUE(main.isEnabled());
}

class FtpProperties : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
};

TEST_F(FtpProperties, PermissionsTickTheBoxesAndAChangeGivesAnOctalMode)
{
    TfrmFTPProperties dialog;
    dialog.FileName = u"index.htm"_s;
    dialog.Permissions = u"-rw-r--r--"_s;
    QPixmap page(16, 16);
    page.fill(Qt::red);
    dialog.Icon = QIcon(page);
    whenShown([&](QDialog *) {
        EXPECT_EQ(dialog.windowTitle(), u"index.htm Properties"_s);
        // The file's icon beside its name.
        const auto *icon = dialog.findChild<QLabel *>(u"imgIcon"_s);
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
        EXPECT_EQ(icon->pixmap().toImage().pixelColor(8, 8), QColor(Qt::red));
        // One page "General"; Help opens the dialog's topic.
        const auto *pages = dialog.findChild<QTabWidget *>();
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->tabText(0), u"General"_s);
        auto *help = dialog.findChild<QPushButton *>(u"btnHelp"_s);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->text(), u"&Help"_s);
        kvtest::RecordingHelpViewer viewer;
        help->click();
        EXPECT_EQ(viewer.topics, QStringList{u"dlg_FTP_Properties.htm"_s});
        EXPECT_TRUE(dialog.isVisible());
        // Owner, group, others, each as read, write, execute: rw-, r--, r-- after the leading type
        // character.
        const QList<bool> ticks{dialog.chkOwRead->isChecked(), dialog.chkOwWrite->isChecked(), dialog.chkOwExe->isChecked(),
                                dialog.chkGrRead->isChecked(), dialog.chkGrWrite->isChecked(), dialog.chkGrExe->isChecked(),
                                dialog.chkOtRead->isChecked(), dialog.chkOtWrite->isChecked(), dialog.chkOtExe->isChecked()};
        EXPECT_EQ(ticks, (QList<bool>{true, true, false, true, false, false, true, false, false}));
        if (!qEnvironmentVariableIsEmpty("KORVEX_SCREENSHOTS"))
            dialog.grab().save(qEnvironmentVariable("KORVEX_SCREENSHOTS") + u"/ftpproperties.png"_s);
        dialog.Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.NewMode(), QString()) << "OK without a click changes nothing";

    // The boxes start from 644 again; one execute tick in each group adds 1 to each digit, giving
    // 755.
    whenShown([&](QDialog *) {
        dialog.chkOwExe->click();
        dialog.chkGrExe->click();
        dialog.chkOtExe->click();
        dialog.Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.NewMode(), u"755"_s);

    // Every box off: refused with a message, the dialog stays.
    dialog.Permissions = u"d"_s;
    QStringList messages;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        messages << r.Text;
        return idOK;
    });
    whenShown([&](QDialog *) {
        EXPECT_FALSE(dialog.chkOwRead->isChecked()) << "a lone d is padded and ticks nothing";
        // Two clicks leave the box clear but count as a change; an untouched dialog would accept
        // OK, as in the first run.
        dialog.chkOwRead->click();
        dialog.chkOwRead->click();
        dialog.Buttons()->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(dialog.isVisible());
        dialog.chkOtRead->click();
        dialog.Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(messages, QStringList{u"Sorry. You cannot remove all permissions."_s});
    // Read for others alone is 4, and the leading zeros are kept so the mode has three digits.
    EXPECT_EQ(dialog.NewMode(), u"004"_s);
}
