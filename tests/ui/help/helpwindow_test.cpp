#include "common/testsupport.h"
#include "core/helpservice.h"
#include "ui/common/kvdialog.h"
#include "ui/help/helpwindow.h"
#include "platform/programfolder.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class LinkDialog : public TKvDialog {
public:
    LinkDialog() : TKvDialog(u"frmLinkTest"_s)
    {
        SetHelpTopic(u"dlg_Insert_Link.htm"_s);
        auto *layout = new QVBoxLayout(this);
        AddButtons(layout);
    }
};

class ContextDialog : public TKvDialog {
public:
    ContextDialog() : TKvDialog(u"frmContextTest"_s, nullptr, 668)
    {
        auto *layout = new QVBoxLayout(this);
        AddButtons(layout);
    }
};

} // namespace

class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override { kv::ui::InstallHelpWindow(); }
    void TearDown() override
    {
        SetHelpViewer(nullptr);
        delete kv::ui::helpWindow();
    }
};

TEST_F(HelpWindowTest, ADialogsHelpButtonShowsItsTopic)
{
    LinkDialog dialog;
    QPushButton *help = dialog.Buttons()->button(QDialogButtonBox::Help);
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);

    THelpWindow *window = kv::ui::helpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->CurrentTopic(), u"dlg_Insert_Link.htm"_s);
    EXPECT_EQ(window->windowTitle(), u"Korvex6 Help - Insert link"_s);
    EXPECT_TRUE(window->Topic()->toPlainText().contains(u"relative to the current document's folder"_s));
    ASSERT_NE(window->Contents()->currentItem(), nullptr);
    EXPECT_EQ(window->Contents()->currentItem()->text(0), u"Insert link"_s);
    EXPECT_GT(window->Contents()->topLevelItemCount(), 5);

    if (const QByteArray shots = qgetenv("KORVEX_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(200);
        window->grab().save(QString::fromLocal8Bit(shots) + u"/helpwindow.png"_s);
    }

    // F1 in a dialog that names its help by a context number.
    ContextDialog other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_F1);
    EXPECT_EQ(window->CurrentTopic(), u"rp_lf_Local_Files_Resource_Manager.htm"_s);
    EXPECT_EQ(window->windowTitle(), u"Korvex6 Help - Local files panel"_s);
}

TEST_F(HelpWindowTest, ContentsNavigationAndMissingTopics)
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>1*URL>*"_s);
    THelpWindow *window = kv::ui::helpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->CurrentTopic(), u"index.htm"_s);

    // A topic chosen in the contents.
    QTreeWidgetItem *readme = nullptr;
    for (QTreeWidgetItemIterator it(window->Contents()); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == u"readme.htm"_s)
            readme = *it;
    }
    ASSERT_NE(readme, nullptr);
    Q_EMIT window->Contents()->itemClicked(readme, 0);
    EXPECT_EQ(window->CurrentTopic(), u"readme.htm"_s);
    window->Topic()->backward();
    EXPECT_EQ(window->CurrentTopic(), u"index.htm"_s);

    // A name the help does not have; a path, which would leave the help folder, shows the start page.
    ShowHelpTopic(HelpStringForTopic(u"no_such_topic.htm"_s));
    EXPECT_EQ(window->CurrentTopic(), QString());
    EXPECT_TRUE(window->Topic()->toPlainText().contains(u"Topic not found"_s));
    ShowHelpTopic(HelpStringForTopic(u"../../etc/passwd"_s));
    EXPECT_EQ(window->CurrentTopic(), u"index.htm"_s);
    window->ShowTopic(u"../../etc/passwd"_s);
    EXPECT_EQ(window->CurrentTopic(), QString());
    EXPECT_TRUE(window->Topic()->toPlainText().contains(u"Topic not found"_s));
}

// A help page that can not be read, opened from the contents or through a link (a file of 100 GB
// that takes no disk space, a pipe put where a page was), shows a page that says why: the window
// neither waits on the pipe nor reads more than memory holds.
TEST_F(HelpWindowTest, APageTooBigOrNoFileShowsWhyInsteadOfBeingRead)
{
    kvtest::ScopedKorvexHome home;
    const QString help = kv::userFolder() + u"help/"_s;
    ASSERT_TRUE(kvtest::writeFile(help + u"toc.htm"_s, "<h2>Pages</h2><a href=\"index.htm\">Start</a>"));
    ASSERT_TRUE(kvtest::writeFile(help + u"index.htm"_s, "<p>Start page <a href=\"big.htm\">big</a></p>"));
    const QString big = help + u"big.htm"_s, pipe = help + u"pipe.htm"_s;
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(100) << 30));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    THelpWindow window;
    window.ShowTopic(u"index.htm"_s);
    ASSERT_TRUE(window.Topic()->toPlainText().contains(u"Start page"_s));

    {
        // Were it read, it would fail to find memory here rather than fill the machine's.
        kvtest::ScopedAddressSpaceLimit shortOfMemory(qint64(512) << 20);
        ASSERT_TRUE(shortOfMemory.valid());
        window.ShowTopic(u"big.htm"_s);
    }
    const QString shown = window.Topic()->toPlainText();
    EXPECT_TRUE(shown.contains(u"Page not read"_s)) << shown;
    EXPECT_TRUE(shown.contains(big + u" is too big to read: it holds 100 GB (107,374,182,400 bytes)"_s)) << shown;

    // A link to the pipe, followed as a click follows it. Should the window open it as a file, the
    // watchdog lets it through after ten seconds, and the test fails.
    std::atomic<bool> done = false, released = false;
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done)
            return;
        if (const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
            released = true;
            ::close(fd);
        }
    });
    window.Topic()->setSource(QUrl(u"pipe.htm"_s));
    done = true;
    watchdog.join();
    EXPECT_FALSE(released) << "the window waited on the pipe";
    EXPECT_TRUE(window.Topic()->toPlainText().contains(pipe + u" is not a file"_s)) << window.Topic()->toPlainText();
}
