#include "common/testsupport.h"
#include "core/helpservice.h"
#include "ui/common/kvdialog.h"
#include "ui/help/helpwindow.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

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
