// The folder-browse dialog on a temporary tree: the layout of its buttons for the two option sets,
// the buttons' enabled state by selection, what a confirmed and a cancelled run leave behind, the
// user's size carried to the next run, and re-entry.

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "shell/shellnamespace.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/shell/shelltree.h"
#include "ui/widgets/frames.h"

#include <QDir>
#include <QPushButton>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class FolderBrowse : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = tmp.path() + u"/site"_s;
        env.set("XDG_DATA_HOME", tmp.path() + u"/data"_s); // the trash of this tree
        for (const char *p : {"A/a1", "B"})
            ASSERT_TRUE(QDir().mkpath(base + u'/' + QLatin1String(p)));
        dialog.BaseFolder = ShellNamespace::PathToPidl(base);
        previousBox = kv::setMessageBoxHook([](const MessageBoxRequest &) { return idYes; });
    }
    void TearDown() override
    {
        TPTFolderBrowseDlg::SetFormHook({});
        kv::setMessageBoxHook(previousBox);
    }

    // Runs the dialog; the answer gets the shown form and returns its result.
    bool run(const std::function<int(TPTFrmFolderBrowseDlg *)> &answer)
    {
        TPTFolderBrowseDlg::SetFormHook([&](TPTFrmFolderBrowseDlg *form) {
            form->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
            return answer(form);
        });
        return dialog.Execute();
    }

    static void select(TPTFrmFolderBrowseDlg *form, const QString &path)
    {
        form->PTShellTree1->SelectPath(path);
        ASSERT_EQ(form->PTShellTree1->GetSelectedPath(), path);
    }

    QTemporaryDir tmp;
    kvtest::ScopedEnv env;
    QString base;
    TPTFolderBrowseDlg dialog;
    MessageBoxHook previousBox;
};

TEST_F(FolderBrowse, ButtonLayoutFollowsTheOptions)
{
    struct Row {
        const char *name;
        TPTFolderBrowseDlgOptions options;
        bool pushButtons, speedButtons, okAtLeft;
    } const rows[] = {
        {"defaults", DefaultFolderBrowseOptions, false, true, false},
        {"create and delete buttons only", ptfbCreateDeleteButtons, true, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dialog.Options = row.options;
        run([&](TPTFrmFolderBrowseDlg *form) {
            const int cw = form->width();
            EXPECT_EQ(form->CreateBtn->isVisible(), row.pushButtons);
            EXPECT_EQ(form->DeleteBtn->isVisible(), row.pushButtons);
            EXPECT_EQ(form->CreateNewFolderBtn->isVisible(), row.speedButtons);
            EXPECT_EQ(form->DeleteFolderBtn->isVisible(), row.speedButtons);
            if (row.okAtLeft) {
                EXPECT_EQ(form->OkBtn->x(), form->PTShellTree1->x());
                EXPECT_EQ(form->CancelBtn->x(), form->OkBtn->x() + form->OkBtn->width() + 4);
                // Without speed buttons the status line reaches to 16 pixels from the right edge.
                EXPECT_EQ(form->StatusTxt->geometry().right() + 1, cw - 16);
            } else {
                EXPECT_EQ(form->CancelBtn->x() + form->CancelBtn->width(), cw - 16);
                EXPECT_EQ(form->OkBtn->x() + form->OkBtn->width() + 4, form->CancelBtn->x());
                EXPECT_EQ(form->DeleteFolderBtn->x() + form->DeleteFolderBtn->width(), cw - 16);
                EXPECT_EQ(form->CreateNewFolderBtn->x() + form->CreateNewFolderBtn->width(), form->DeleteFolderBtn->x() - 8);
                EXPECT_EQ(form->StatusTxt->geometry().right() + 1, form->CreateNewFolderBtn->x() - 4);
            }
            // The grip follows the bottom-right corner, also after a resize.
            form->resize(cw + 100, form->height() + 50);
            EXPECT_EQ(form->SizeGrip->geometry().bottomRight(), QPoint(form->width() - 1, form->height() - 1));
            EXPECT_EQ(form->PTShellTree1->geometry().bottom() + 1, form->ButtonPanel->y() - 8);
            return int(QDialog::Rejected);
        });
    }
}

TEST_F(FolderBrowse, ButtonsFollowTheSelection)
{
    dialog.Options = DefaultFolderBrowseOptions | ptfbCreateDeleteButtons;
    run([&](TPTFrmFolderBrowseDlg *form) {
        EXPECT_EQ(form->windowTitle(), u"Browse for Folder"_s);
        EXPECT_GE(form->minimumWidth(), 366 - TPTFrmFolderBrowseDlg::FrameWidth);
        EXPECT_GE(form->minimumHeight(), 340 - TPTFrmFolderBrowseDlg::FrameHeight);
        select(form, base); // the first node: delete is off
        EXPECT_TRUE(form->CreateBtn->isEnabled());
        EXPECT_FALSE(form->DeleteBtn->isEnabled());
        EXPECT_FALSE(form->DeleteFolderBtn->isEnabled());
        select(form, base + u"/B"_s);
        EXPECT_TRUE(form->DeleteBtn->isEnabled());
        EXPECT_TRUE(form->DeleteFolderBtn->isEnabled());
        // Delete moves the folder away (to the trash after the confirmation) and the tree follows.
        QTest::mouseClick(form->DeleteBtn, Qt::LeftButton);
        EXPECT_FALSE(QFileInfo::exists(base + u"/B"_s));
        EXPECT_TRUE(QFileInfo(tmp.path() + u"/data/Trash/files/B"_s).isDir());
        EXPECT_EQ(form->PTShellTree1->FindPath(base + u"/B"_s), nullptr);
        select(form, base + u"/A"_s);
        QTest::mouseClick(form->CreateNewFolderBtn, Qt::LeftButton);
        EXPECT_TRUE(QFileInfo(base + u"/A/New Folder"_s).isDir());
        return int(QDialog::Rejected);
    });
}

TEST_F(FolderBrowse, RunsRememberFolderAndSize)
{
    // A cancelled first run leaves the desktop.
    EXPECT_FALSE(run([](TPTFrmFolderBrowseDlg *) { return int(QDialog::Rejected); }));
    EXPECT_EQ(dialog.GetFolderPath(), ShellNamespace::DesktopDirectory());

    Pidl selected;
    dialog.OnSelChange = [&](TPTFrmFolderBrowseDlg *, const Pidl &folder) { selected = folder; };
    EXPECT_TRUE(run([&](TPTFrmFolderBrowseDlg *form) {
        select(form, base + u"/A/a1"_s);
        form->resize(500, 420);
        return int(QDialog::Accepted);
    }));
    EXPECT_EQ(dialog.GetFolderPath(), base + u"/A/a1"_s);
    EXPECT_EQ(ShellNamespace::PidlToPath(selected), base + u"/A/a1"_s);
    EXPECT_EQ(dialog.FormWidth, 500 + TPTFrmFolderBrowseDlg::FrameWidth);

    // The next run starts there with that size; a cancel keeps the folder.
    EXPECT_FALSE(run([&](TPTFrmFolderBrowseDlg *form) {
        EXPECT_EQ(form->PTShellTree1->GetSelectedPath(), base + u"/A/a1"_s);
        EXPECT_EQ(form->width(), 500);
        select(form, base + u"/B"_s);
        return int(QDialog::Rejected);
    }));
    EXPECT_EQ(dialog.GetFolderPath(), base + u"/A/a1"_s);
}

TEST_F(FolderBrowse, ReentryIsRefused)
{
    QString message;
    run([&](TPTFrmFolderBrowseDlg *) {
        try {
            dialog.Execute();
        } catch (const EAlreadyExecuting &e) {
            message = e.Message();
        }
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(message, u"TPTFolderBrowseDlg already executing"_s);
}

} // namespace
