// Folder trees copied under the progress window: what it shows, its Cancel, and the replace
// question asked while the main window waits.

#include "ui/filepanels/copyprogress.h"

#include "common/testsupport.h"
#include "ui/filepanels/localfiles.h"
#include "ui/net/ftpprogress.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that can't be read gives "(missing)", which differs from the contents these tests write.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

class CopyProgress : public ::testing::Test {
protected:
    // Each source file holds "new " and its own name, so a copy can be told from an older file and
    // from a copy of the wrong one.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(source.filePath(u"pages/sub"_s)));
        for (const char *name : {"a.htm", "b.htm", "c.htm", "sub/d.htm"})
            ASSERT_TRUE(kvtest::writeFile(source.filePath(u"pages/"_s + QLatin1String(name)), QByteArray("new ") + name));
        main.resize(400, 300);
        main.show();
    }
    // The copy recreates the source folder itself below the target, so results are looked up under
    // "pages" there.
    QString copied(const char *name) const { return target.filePath(u"pages/"_s + QLatin1String(name)); }

    QTemporaryDir source, target;
    QMainWindow main;
};

// What the progress window and the main window looked like at one file. The values are copied
// inside the hook because the form no longer exists once the copy returns.
struct TShown {
    QString Item, Title, Label;
    // The click is queued, so it arrives when the copy next lets events through and not inside
    // this hook. With the button as context object it is dropped if the button goes first.
    bool Visible, FormEnabled, MainEnabled;
};

TEST_F(CopyProgress, TheWindowNamesEachFileAndCancelStopsBeforeTheNext)
{
    QList<TShown> shown;
    TFolderCopyHooks hooks;
    hooks.ShowItem = [&](const QString &name) {
        TfrmFTPProgress *form = FTPProgressForm();
        ASSERT_NE(form, nullptr);
        shown << TShown{name, form->windowTitle(), form->lblFileName->text(), form->isVisible(), form->isEnabled(),
                        main.isEnabled()};
        // The user presses Cancel while the first file is copied.
        if (shown.size() == 1)
            QTimer::singleShot(0, form->CancelBtn, [form] { QTest::mouseClick(form->CancelBtn, Qt::LeftButton); });
    };
    kv::filepanels::CopyFolderTreeWithProgress(&main, source.filePath(u"pages"_s), target.path(), hooks);

    // One entry means that b.htm was never announced: the file in progress was finished and the
    // copy stopped before the next. The assertion also guards the accesses to shown[0] below.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].Item, u"a.htm"_s);
    EXPECT_EQ(shown[0].Title, u"Copying Files... pages"_s);
    EXPECT_EQ(shown[0].Label, u"a.htm"_s);
    EXPECT_TRUE(shown[0].Visible);
    EXPECT_TRUE(shown[0].FormEnabled);
    EXPECT_FALSE(shown[0].MainEnabled) << "the main window waits while the copy runs";
    EXPECT_TRUE(QFileInfo::exists(copied("a.htm")));
    for (const char *name : {"b.htm", "c.htm", "sub"})
        EXPECT_FALSE(QFileInfo::exists(copied(name))) << name;
    EXPECT_EQ(FTPProgressForm(), nullptr) << "the window is gone with the copy";
    EXPECT_TRUE(main.isEnabled());

    // Without Cancel the whole tree arrives and the window goes the same way.
    TFolderCopyHooks all;
    // The cancelled run left pages/a.htm in the target, so this run can meet a folder that exists.
    // The hook answers for everything, and no box is needed.
    all.AskFolder = [](const QString &) { return int(faAll); };
    kv::filepanels::CopyFolderTreeWithProgress(&main, source.filePath(u"pages"_s), target.path(), all);
    EXPECT_EQ(readAll(copied("sub/d.htm")), "new sub/d.htm");
    EXPECT_EQ(FTPProgressForm(), nullptr);
    EXPECT_TRUE(main.isEnabled());
}

TEST_F(CopyProgress, TheReplaceQuestionOnScreenTakesAnAnswerWhileTheMainWindowWaits)
{
    // The empty name gives the target's "pages" folder. With an old b.htm in it the copy has
    // something to ask about.
    ASSERT_TRUE(QDir().mkpath(copied("")));
    ASSERT_TRUE(kvtest::writeFile(copied("b.htm"), "old"));
    bool boxEnabled = false;
    QTimer answer;
    answer.setInterval(20);
    // The box blocks the copy, so the answer has to come from a timer that ticks in the box's
    // event loop. Ticks before the box is up do nothing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer.stop();
        // Read before the click, because the box must be enabled even though the main window is
        // disabled during the copy.
        boxEnabled = box->isEnabled();
        QTest::mouseClick(box->button(QMessageBox::YesToAll), Qt::LeftButton);
        // A box that took no input is closed, so that the test ends either way.
        QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Cancel); });
    });
    answer.start();
    TFolderCopyHooks hooks;
    // The real question box is used here, unlike the fixed answer in the test above.
    hooks.AskFolder = [&](const QString &question) { return AskReplaceOnScreen(&main, question); };
    const int result =
        kv::filepanels::CopyFolderTreeWithProgress(&main, source.filePath(u"pages"_s), target.path(), hooks);
    EXPECT_TRUE(boxEnabled) << "the question box takes the answer";
    // "Yes to All" comes back as the result of the whole copy, and the old contents of b.htm are
    // replaced.
    EXPECT_EQ(result, faAll);
    EXPECT_EQ(readAll(copied("b.htm")), "new b.htm");
    EXPECT_TRUE(main.isEnabled());
}

} // namespace
