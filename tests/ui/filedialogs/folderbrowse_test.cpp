// The folder-browse dialog on a temporary tree: the layout of its buttons for the two option sets,
// the buttons' enabled state by selection, what a confirmed and a cancelled run leave behind, the
// user's size carried to the next run, re-entry, and the folder's field: a typed path, and a folder
// that is not there.

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "shell/shellnamespace.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/shell/shelltree.h"
#include "ui/widgets/frames.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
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
            // Below the tree the folder's field, as wide as the tree with its label, then the buttons.
            EXPECT_EQ(form->PTShellTree1->geometry().bottom() + 1, form->FolderEdit->y() - 8);
            EXPECT_EQ(form->FolderEdit->geometry().bottom() + 1, form->ButtonPanel->y() - 8);
            EXPECT_EQ(form->FolderLbl->x(), form->PTShellTree1->x());
            EXPECT_EQ(form->FolderEdit->geometry().right(), form->PTShellTree1->geometry().right());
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

namespace {

// The folder's field: the tree's choice shows in it, a typed path (absolute, relative to the folder
// chosen in the tree, or from "~") is taken by OK, and OK on a folder that is not there names it and
// keeps the form open. The status line above the tree is a line of text, not a field.
TEST_F(FolderBrowse, TheFolderFieldTakesATypedPathAndOKRefusesAFolderThatIsNotThere)
{
    kvtest::ScopedEnv home;
    home.set("HOME", tmp.path());
    home.set("XDG_CONFIG_HOME", tmp.path() + u"/config"_s); // no desktop folder of the user's own
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
        boxes << box.Text;
        return idOK;
    });
    struct Row {
        const char *name;
        QString select, typed, chosen; // chosen empty: refused
        const char *box;
    } const rows[] = {
        {"the tree's folder", base + u"/A"_s, QString(), base + u"/A"_s, nullptr},
        {"a typed whole path", base + u"/A"_s, base + u"/B"_s, base + u"/B"_s, nullptr},
        {"a typed path from the tree's folder", base + u"/A"_s, u"a1"_s, base + u"/A/a1"_s, nullptr},
        {"the home folder", base, u"~/site/B"_s, base + u"/B"_s, nullptr},
        {"a folder that is not there", base, base + u"/missing"_s, QString(), "does not exist"},
        {"a file", base, base + u"/A"_s + u"/../file.txt"_s, QString(), "is not a folder"},
        {"the desktop without a desktop folder", QString(), QString(), QString(), "does not exist"},
    };
    ASSERT_TRUE(kvtest::writeFile(base + u"/file.txt"_s, "x"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        boxes.clear();
        dialog.BaseFolder = row.select.isEmpty() ? EmptyPidl() : ShellNamespace::PathToPidl(base);
        bool refusedAndOpen = false;
        const bool ok = run([&](TPTFrmFolderBrowseDlg *form) {
            EXPECT_EQ(form->StatusTxt->FrameStyle(), ptfsNone);
            if (!row.select.isEmpty()) {
                select(form, row.select);
                EXPECT_EQ(form->FolderEdit->text(), row.select) << "the tree's choice shows in the field";
            } else {
                form->PTShellTree1->setCurrentItem(form->PTShellTree1->topLevelItem(0));
                EXPECT_EQ(form->FolderEdit->text(), ShellNamespace::DesktopDirectory());
            }
            if (!row.typed.isEmpty())
                form->FolderEdit->setText(row.typed);
            form->accept();
            refusedAndOpen = form->isVisible() && form->result() != QDialog::Accepted;
            return form->result();
        });
        if (row.chosen.isEmpty()) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(refusedAndOpen) << "the form stays open";
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].contains(QLatin1String(row.box))) << boxes[0].toStdString();
        } else {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u" | "_s).toStdString();
            EXPECT_EQ(dialog.GetFolderPath(), row.chosen);
        }
    }
}

} // namespace
