// The external tools: the menu follows the tools folder (through the folder watcher), a created tool
// is a valid desktop entry, a tool starts with its working folder and parameters, and a name that
// would leave the folder is refused.

#include "ui/filepanels/trelkitz.h"

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "shell/shellutils.h"
#include "ui/shell/shelllist.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace {

class TrelkitzTest : public ::testing::Test {
protected:
    QStringList captions() const
    {
        QStringList out;
        for (QAction *a : manager->MenuRoot()->actions())
            out << (a->isSeparator() ? u"-"_s : a->text());
        return out;
    }
    std::unique_ptr<TTrelkitz> make()
    {
        return std::make_unique<TTrelkitz>(&bar, folder(), 8);
    }
    QString folder() const { return home.path() + u"/tkits"_s; }
    // A tool file whose target is `target`, with the parameters and working folder given.
    void writeTool(const QString &name, const QString &target, const QString &parameters = {},
                   const QString &workingFolder = {})
    {
        TLinkData data;
        data.PathName = target;
        data.Description = parameters;
        data.WorkingDirectory = workingFolder;
        data.Options = 0x01 | 0x08;
        ASSERT_EQ(CreateShellLink(folder() + u'/' + name + u".desktop"_s, data), 0);
    }

    QTemporaryDir home;
    QMenuBar bar;
    std::unique_ptr<TTrelkitz> manager;
};

} // namespace

TEST_F(TrelkitzTest, TheMenuFollowsTheFolderAndASeparatorComesAndGoesWithTheTools)
{
    for (int i = 0; i < 9; ++i)
        bar.addMenu(u"Menu %1"_s.arg(i));
    manager = make();
    EXPECT_EQ(bar.actions().indexOf(manager->MenuRoot()->menuAction()), 8);
    EXPECT_EQ(manager->MenuRoot()->title(), u"  &Trelkitz"_s);
    EXPECT_EQ(captions(), (QStringList{u"&Create Trelkitz ..."_s, u"&Download Trelkitz ..."_s}));

    // A tool written into the folder by anyone shows within a second; a second one after it.
    writeTool(u"Gimp"_s, u"/usr/bin/true"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return captions().size() == 4; }, 1000)) << captions().join(u'|');
    writeTool(u"Another"_s, u"/usr/bin/true"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return captions().size() == 5; }, 1000)) << captions().join(u'|');
    EXPECT_EQ(captions(), (QStringList{u"&Create Trelkitz ..."_s, u"&Download Trelkitz ..."_s, u"-"_s, u"Gimp"_s,
                                       u"Another"_s}));

    // A new name that differs only in case is the same tool: the caption keeps its spelling.
    ASSERT_TRUE(QFile::rename(folder() + u"/Gimp.desktop"_s, folder() + u"/GIMP.desktop"_s));
    kvtest::drainEvents();
    QTest::qWait(300);
    EXPECT_TRUE(captions().contains(u"Gimp"_s));

    // Files that are not tools are left out; deleting every tool takes the separator too.
    kvtest::writeFile(folder() + u"/notes.txt"_s, "x");
    ASSERT_TRUE(QFile::remove(folder() + u"/GIMP.desktop"_s));
    ASSERT_TRUE(QFile::remove(folder() + u"/Another.desktop"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return captions().size() == 2; }, 1000)) << captions().join(u'|');
}

TEST_F(TrelkitzTest, ACreatedToolIsAValidDesktopEntryAndANameThatLeavesTheFolderIsRefused)
{
    KVTEST_REQUIRE_PROGRAM(u"desktop-file-validate"_s, "desktop-file-utils");
    manager = make();
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrOk;
    });
    const QString program = home.path() + u"/bin/probe.sh"_s;
    ASSERT_TRUE(kvtest::writeFile(program, "#!/bin/sh\n", true));
    ASSERT_TRUE(manager->CreateToolFile(u"My Probe"_s, program, home.path(), u"-v"_s));
    const QString file = folder() + u"/My Probe.desktop"_s;
    ASSERT_TRUE(QFile::exists(file));
    int code = -1;
    const QByteArray out = kvtest::runProgram(u"desktop-file-validate"_s, {file}, &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    TTrelkit tool;
    ASSERT_TRUE(LoadTrelkit(file, tool));
    EXPECT_EQ(tool.Name, u"My Probe"_s);
    EXPECT_EQ(tool.Target, program);
    EXPECT_EQ(tool.WorkingFolder, home.path());
    EXPECT_EQ(tool.Parameters, u"-v"_s);

    for (const QString &bad : {u"../x"_s, u"a/b"_s, u".."_s}) {
        shown.clear();
        EXPECT_FALSE(manager->CreateToolFile(bad, program, home.path(), QString())) << bad;
        EXPECT_EQ(shown, QStringList{u"Couldn't create the shell link: "_s + manager->Folder() + bad});
    }
    EXPECT_FALSE(QFile::exists(home.path() + u"/x.desktop"_s));
    EXPECT_EQ(kvtest::pathsBelow(home.path()), (QStringList{u"bin/probe.sh"_s, u"tkits/My Probe.desktop"_s}));
}

TEST_F(TrelkitzTest, TheDialogChecksItsFieldsInOrderAndBrowsingFillsTheFolderAndName)
{
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrOk;
    });
    TfmCreateTrelkit dialog;
    dialog.accept();
    dialog.txtDescription->setText(u"  "_s);
    dialog.accept();
    dialog.txtDescription->clear();
    dialog.ProgramChosen(u"/opt/tools/tidy.bin"_s);
    EXPECT_EQ(dialog.txtDescription->text(), u"tidy"_s);
    EXPECT_EQ(dialog.txtWorkingDir->text(), u"/opt/tools"_s);
    dialog.txtWorkingDir->clear();
    dialog.accept();
    EXPECT_EQ(shown, (QStringList{u"A Description must be entered before a Trelkit can be created"_s,
                                  u"A Description must be entered before a Trelkit can be created"_s,
                                  u"A Working Directory must be entered before a Trelkit can be created"_s}));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.AddParameterToken(u"$NAME"_s);
    dialog.AddParameterToken(u"$SAVE"_s);
    dialog.AddParameterToken(u"$NAME"_s);
    EXPECT_EQ(dialog.txtParameters->text(), u"$NAME $SAVE"_s);
}

TEST_F(TrelkitzTest, AToolStartsInItsWorkingFolderWithItsParametersAndAMissingTargetSaysWhy)
{
    kvtest::ScopedEnv env;
    env.set("KVTEST_TOOLS", home.path() + u"/bin"_s);
    const QString out = home.path() + u"/out.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/bin/probe.sh"_s,
                                  "#!/bin/sh\necho \"$PWD\" > \"$KVTEST_OUT\"\nfor a in \"$@\"; do echo \"$a\" >> \"$KVTEST_OUT\"; done\n",
                                  true));
    env.set("KVTEST_OUT", out);
    const QString work = home.path() + u"/work dir"_s;
    ASSERT_TRUE(QDir().mkpath(work));
    manager = make();
    // The target and the folder are expanded; the parameters are passed as they stand.
    writeTool(u"Probe"_s, u"%KVTEST_TOOLS%/probe.sh"_s, u"one \"two words\" %KVTEST_TOOLS%"_s, work);
    manager->DirectoryChanged();
    ASSERT_EQ(manager->Tools().size(), 1);
    ASSERT_TRUE(manager->LaunchTool(u"Probe"_s));
    auto lines = [&] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines() >= 4; }, 5000));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), work + u"\none\ntwo words\n%KVTEST_TOOLS%\n"_s);

    // A tool whose file is rewritten starts its new target.
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrOk;
    });
    writeTool(u"Probe"_s, home.path() + u"/bin/gone.sh"_s, QString(), work);
    manager->DirectoryChanged();
    EXPECT_FALSE(manager->LaunchTool(u"Probe"_s));
    EXPECT_EQ(shown, QStringList{SysErrorMessage(ENOENT)});
}

// A tool's Exec is found as for any desktop entry: a bare program name on PATH (after %NAME% is
// expanded), never in the program's current folder; a relative path from the working folder, else
// from the tools folder. A program that is found nowhere gets the launch's error message.
TEST_F(TrelkitzTest, AToolsProgramIsFoundAsADesktopEntrysIs)
{
    const QString bin = home.path() + u"/bin"_s, work = home.path() + u"/work"_s, here = home.path() + u"/here"_s;
    for (const QString &program : {bin + u"/kvprobe"_s, work + u"/sub/run"_s, folder() + u"/sub/run"_s, here + u"/kvhere"_s})
        ASSERT_TRUE(kvtest::writeFile(program, "#!/bin/sh\n", true));
    kvtest::ScopedEnv env;
    env.set("PATH", bin + u':' + qEnvironmentVariable("PATH"));
    env.set("KVTEST_PROGRAM", u"kvprobe"_s);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(here));
    manager = make();
    QString started;
    manager->OnStartProgram = [&](const QString &program, const QStringList &, const QString &) {
        started = program;
        return 0;
    };
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrOk;
    });
    struct Row {
        QString exec, path, started; // started: empty when the launch fails
    };
    const Row rows[] = {
        {u"kvprobe"_s, {}, bin + u"/kvprobe"_s},
        {u"%KVTEST_PROGRAM% --quiet"_s, work, bin + u"/kvprobe"_s},
        {u"kvhere"_s, {}, {}},
        {u"sub/run"_s, work, work + u"/sub/run"_s},
        {u"sub/run"_s, {}, folder() + u"/sub/run"_s},
        {u"kvnowhere"_s, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.exec + u" in "_s + row.path).toStdString());
        ASSERT_TRUE(kvtest::writeFile(folder() + u"/Tool.desktop"_s,
                                      "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + row.exec.toUtf8() +
                                          "\nPath=" + row.path.toUtf8() + "\n"));
        started.clear();
        shown.clear();
        EXPECT_EQ(manager->OpenToolFile(folder() + u"/Tool.desktop"_s), !row.started.isEmpty());
        EXPECT_EQ(started, row.started);
        EXPECT_EQ(shown, row.started.isEmpty() ? QStringList{SysErrorMessage(ENOENT)} : QStringList());
    }
    QDir::setCurrent(before);
}

TEST_F(TrelkitzTest, ADoubleClickInThePanelOpensTheToolFileWithItsOwnArgumentsNotTheParameters)
{
    const QString work = home.path() + u"/work"_s;
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/bin/probe.sh"_s, "#!/bin/sh\n", true));
    manager = make();
    QStringList started;
    manager->OnStartProgram = [&](const QString &program, const QStringList &args, const QString &in) {
        started << QFileInfo(program).fileName() + u'|' + args.join(u',') + u'|' + in;
        return 0;
    };
    // Made by the program: parameters, no arguments of its own. Made elsewhere: arguments too.
    writeTool(u"Made"_s, home.path() + u"/bin/probe.sh"_s, u"--param"_s, work);
    TLinkData other;
    other.PathName = home.path() + u"/bin/probe.sh"_s;
    other.Arguments = u"--own"_s;
    other.Description = u"--param"_s;
    other.WorkingDirectory = work;
    other.Options = 0x01 | 0x02 | 0x08;
    ASSERT_EQ(CreateShellLink(folder() + u"/Other.desktop"_s, other), 0);
    manager->DirectoryChanged();
    TTrelkitzPanel panel(manager.get());
    ASSERT_TRUE(panel.ptTrelkits->OnDblClickOpen);
    for (const QString &name : {u"Made"_s, u"Other"_s})
        panel.ptTrelkits->OnDblClickOpen(folder() + u'/' + name + u".desktop"_s);
    EXPECT_EQ(started, (QStringList{u"probe.sh||"_s + work, u"probe.sh|--own|"_s + work}));
    // From the menu the parameters apply.
    started.clear();
    ASSERT_TRUE(manager->LaunchTool(u"Made"_s));
    EXPECT_EQ(started, QStringList{u"probe.sh|--param|"_s + work});
}

TEST(TrelkitzText, EnvironmentReferencesAndToolNames)
{
    kvtest::ScopedEnv env;
    env.set("KVTEST_A", u"/a"_s);
    EXPECT_EQ(ExpandEnvironmentStrings(u"%KVTEST_A%/x %KVTEST_NONE% 100%"_s), u"/a/x %KVTEST_NONE% 100%"_s);
    EXPECT_TRUE(IsValidToolName(u"My Tool"_s));
    EXPECT_TRUE(IsValidToolName(u"..tool"_s));
    for (const QString &bad : {QString(), u"."_s, u".."_s, u"a/b"_s, u"/x"_s})
        EXPECT_FALSE(IsValidToolName(bad)) << bad;
}
