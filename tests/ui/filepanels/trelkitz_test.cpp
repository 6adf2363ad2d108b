// The external tools: the menu follows the tools folder (through the folder watcher) in name order,
// a created tool is a valid desktop entry, a tool starts with its working folder and parameters, its
// command line's field codes and its parameters' tokens give the current document, a program that
// is missing is named in the error, and a name that would leave the folder is refused.

#include "ui/filepanels/trelkitz.h"

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "shell/shellutils.h"
#include "ui/shell/shelllist.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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
    EXPECT_EQ(captions(), (QStringList{u"&Create Trelkitz ..."_s, u"&Download Trelkitz ..."_s, u"-"_s, u"Another"_s,
                                       u"Gimp"_s}));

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
    EXPECT_EQ(shown, QStringList{u"The Trelkit \"Probe\" could not start: \""_s + home.path() + u"/bin/gone.sh\" does not exist."_s});
}

// A tool's Exec is found as for any desktop entry: a bare program name on PATH (after %NAME% is
// expanded), never in the program's current folder; a relative path from the working folder, else
// from the tools folder. A program that is found nowhere is named in the error.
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
    manager->OnStartProgram = [&](const QString &program, const QStringList &, const QString &, qint64 *) {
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
        QString error = {};
    };
    const QString notOnPath = u"The Trelkit \"Tool\" could not start: the program \"%1\" was not found on the search path (PATH)."_s;
    const Row rows[] = {
        {u"kvprobe"_s, {}, bin + u"/kvprobe"_s},
        {u"%KVTEST_PROGRAM% --quiet"_s, work, bin + u"/kvprobe"_s},
        {u"kvhere"_s, {}, {}, notOnPath.arg(u"kvhere"_s)},
        {u"sub/run"_s, work, work + u"/sub/run"_s},
        {u"sub/run"_s, {}, folder() + u"/sub/run"_s},
        {u"kvnowhere %f"_s, {}, {}, notOnPath.arg(u"kvnowhere"_s)},
        {u"sub/gone"_s, work, {}, u"The Trelkit \"Tool\" could not start: \""_s + work + u"/sub/gone\" does not exist."_s},
        {u"kvprobe"_s, work + u"/gone"_s, {}, u"The Trelkit \"Tool\" could not start: its working folder \""_s + work +
                                                 u"/gone\" does not exist."_s},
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
        EXPECT_EQ(shown, row.started.isEmpty() ? QStringList{row.error} : QStringList());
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
    manager->OnStartProgram = [&](const QString &program, const QStringList &args, const QString &in, qint64 *) {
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

// The field codes of a tool's command line, as the desktop-entry format gives them: the document's
// path (%f, %F) or file: URL (%u, %U), a word that was only such a code gone without a document;
// the icon (%i, two words, none without an icon), the name (%c) and the tool file (%k); %% a percent
// sign, and the deprecated codes gone.
TEST(TrelkitzText, FieldCodesGiveTheCurrentDocument)
{
    const QString page = u"/sites/my site/index.html"_s;
    const QString url = u"file:///sites/my%20site/index.html"_s;
    struct Row {
        QString arguments, document;
        QStringList expected;
        bool places;
        QString icon = {};
    };
    const Row rows[] = {
        {u"-m %f"_s, page, {u"-m"_s, page}, true},
        {u"%F"_s, page, {page}, true},
        {u"%u"_s, page, {url}, true},
        {u"--new-tab %U"_s, page, {u"--new-tab"_s, url}, true},
        {u"-m %f"_s, {}, {u"-m"_s}, true},
        {u"%u --x"_s, {}, {u"--x"_s}, true},
        {u"--file=%f"_s, page, {u"--file="_s + page}, true},
        {u"--file=%f"_s, {}, {u"--file="_s}, true},
        {u"100%% %i %d %D %n %N %v %m -q"_s, page, {u"100%"_s, u"-q"_s}, false},
        {u"--icon=%i 50%"_s, page, {u"--icon="_s, u"50%"_s}, false},
        {u"%c --from=%k"_s, page, {u"Tidy up"_s, u"--from=/tools/Tidy up.desktop"_s}, false},
        {u"-x %i %f"_s, page, {u"-x"_s, page}, true},
        {u"-x %i %f"_s, page, {u"-x"_s, u"--icon"_s, u"/icons/t.png"_s, page}, true, u"/icons/t.png"_s},
        {u"\"%f\" \"a \\\"b\\\" \\$HOME\"  -x\t-y"_s, page, {page, u"a \"b\" $HOME"_s, u"-x"_s, u"-y"_s}, true},
        {u"%%f"_s, page, {u"%f"_s}, false},
        {QString(), page, {}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.arguments + u" / "_s + row.document).toStdString());
        TTrelkit tool;
        tool.Name = u"Tidy up"_s;
        tool.File = u"/tools/Tidy up.desktop"_s;
        tool.Arguments = row.arguments;
        tool.Icon = row.icon;
        const kv::ExecExpansion line = ExpandFieldCodes(tool, row.document);
        EXPECT_EQ(line.arguments, row.expected);
        EXPECT_EQ(line.placesFiles, row.places);
        EXPECT_TRUE(line.ok());
    }
    TTrelkit open;
    open.Arguments = u"-m \"%f"_s;
    const kv::ExecExpansion line = ExpandFieldCodes(open, page);
    EXPECT_TRUE(line.arguments.isEmpty());
    EXPECT_TRUE(line.quoteOpen);
}

// The tokens of the parameters: $NAME the document's path inside any word, $SAVE and $CLOSEALL only
// asked for and taken out, a longer name no token.
TEST(TrelkitzText, ParameterTokensGiveTheDocumentAndAskForTheSaveAndTheClose)
{
    const QString page = u"/sites/my site/index.html"_s;
    struct Row {
        QString parameters, document;
        QStringList expected;
        bool save, closeOthers, name;
    };
    const Row rows[] = {
        {u"-m -q $NAME"_s, page, {u"-m"_s, u"-q"_s, page}, false, false, true},
        {u"-m -q $NAME"_s, {}, {u"-m"_s, u"-q"_s}, false, false, true},
        {u"$SAVE $NAME"_s, page, {page}, true, false, true},
        {u"$CLOSEALL -x"_s, page, {u"-x"_s}, false, true, false},
        {u"--out=$NAME.bak \"$NAME\""_s, page, {u"--out="_s + page + u".bak"_s, page}, false, false, true},
        {u"$NAMES $SAVED a$CLOSEALLb"_s, page, {u"$NAMES"_s, u"$SAVED"_s, u"a$CLOSEALLb"_s}, false, false, false},
        {u"one \"two words\" %HOME%"_s, page, {u"one"_s, u"two words"_s, u"%HOME%"_s}, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.parameters + u" / "_s + row.document).toStdString());
        EXPECT_EQ(ExpandParameters(row.parameters, row.document).arguments, row.expected);
        const TToolTokens tokens = ToolTokensOf(row.parameters);
        EXPECT_EQ(tokens.Save, row.save);
        EXPECT_EQ(tokens.CloseOthers, row.closeOthers);
        EXPECT_EQ(tokens.Name, row.name);
    }
}

// One rule for a code in a tool's command line (Exec: the field codes) and in its parameters
// (Comment: $NAME): alone, bare or quoted whole, it is one argument; inside a longer unquoted word
// it is replaced there; inside quoted text that holds more it is refused, whatever the name holds.
TEST(TrelkitzText, ACodeInsideQuotedTextIsRefusedInTheCommandLineAndTheParametersAlike)
{
    const QString page = u"/s/page $(cd;touch M_dollar) `cd;touch M_tick`;cd;touch M_semi;#.htm"_s;
    struct Row {
        bool comment; // the line is the parameters, with $NAME for %f
        QString line;
        QStringList expected; // %1 stands for the page
        QString refused = {};  // the code refused, and the argument that held it
        QString argument = {};
    };
    const Row rows[] = {
        {false, u"%f"_s, {u"%1"_s}},
        {true, u"$NAME"_s, {u"%1"_s}},
        {false, u"\"%f\""_s, {u"%1"_s}},
        {true, u"\"$NAME\""_s, {u"%1"_s}},
        {false, u"--file=%f %f.done"_s, {u"--file=%1"_s, u"%1.done"_s}},
        {true, u"--file=$NAME $NAME.done"_s, {u"--file=%1"_s, u"%1.done"_s}},
        {false, u"-c \"echo %f >> log\""_s, {}, u"%f"_s, u"echo %f >> log"_s},
        {true, u"-c \"echo $NAME >> log\""_s, {}, u"$NAME"_s, u"echo $NAME >> log"_s},
        {false, u"\"--file=%f\""_s, {}, u"%f"_s, u"--file=%f"_s},
        {true, u"--file=\"$NAME\""_s, {}, u"$NAME"_s, u"--file=$NAME"_s},
        {true, u"-c \"echo $SAVE done\" $NAME"_s, {u"-c"_s, u"echo  done"_s, u"%1"_s}},
        {false, u"-c \"echo \\\"\\$1\\\" >> \\\"\\$HOME/log\\\"\" sh %f"_s,
         {u"-c"_s, u"echo \"$1\" >> \"$HOME/log\""_s, u"sh"_s, u"%1"_s}},
        {true, u"-c \"echo \\\"\\$1\\\" >> \\\"\\$HOME/log\\\"\" sh $NAME"_s,
         {u"-c"_s, u"echo \"$1\" >> \"$HOME/log\""_s, u"sh"_s, u"%1"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        TTrelkit tool;
        tool.Arguments = row.line;
        const kv::ExecExpansion line = row.comment ? ExpandParameters(row.line, page) : ExpandFieldCodes(tool, page);
        QStringList expected;
        for (const QString &a : row.expected)
            expected << QString(a).replace(u"%1"_s, page);
        EXPECT_EQ(line.arguments, expected);
        EXPECT_EQ(line.ok(), row.refused.isEmpty());
        EXPECT_EQ(line.refusedCode, row.refused);
        EXPECT_EQ(line.refusedArgument, row.argument);
    }
}

// The menu lists the tools in name order, letter case aside, whatever order the folder gives; a tool
// added later takes its place among them.
TEST_F(TrelkitzTest, TheMenuListsTheToolsInNameOrder)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const QString &name : {u"zeta"_s, u"Beta"_s, u"alpha"_s, u"Delta"_s, u"charlie"_s})
        writeTool(name, u"/usr/bin/true"_s);
    manager = make();
    const QStringList commands{u"&Create Trelkitz ..."_s, u"&Download Trelkitz ..."_s, u"-"_s};
    const QStringList first{u"alpha"_s, u"Beta"_s, u"charlie"_s, u"Delta"_s, u"zeta"_s};
    EXPECT_EQ(captions(), commands + first);
    writeTool(u"Echo"_s, u"/usr/bin/true"_s);
    writeTool(u"Able"_s, u"/usr/bin/true"_s);
    manager->DirectoryChanged();
    const QStringList all{u"Able"_s, u"alpha"_s, u"Beta"_s, u"charlie"_s, u"Delta"_s, u"Echo"_s, u"zeta"_s};
    EXPECT_EQ(captions(), commands + all);
    QStringList names;
    for (const TTrelkit &tool : manager->Tools())
        names << tool.Name;
    EXPECT_EQ(names, captions().mid(3));
}

// From the menu: a command line with a field code gets the document there and is the whole command
// (a copied desktop entry's Comment is its description); the parameters' tokens close the other
// documents, then save, before the tool starts with the document's path, and a kept document or a
// failed save starts nothing.
TEST_F(TrelkitzTest, TheCommandLineAndTheTokensGiveTheToolTheCurrentDocument)
{
    const QString probe = home.path() + u"/bin/probe"_s;
    ASSERT_TRUE(kvtest::writeFile(probe, "#!/bin/sh\n", true));
    auto entry = [&](const QString &name, const QString &exec, const QString &comment) {
        ASSERT_TRUE(kvtest::writeFile(folder() + u'/' + name + u".desktop"_s,
                                      "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" +
                                          exec.toUtf8() + "\nComment=" + comment.toUtf8() + "\n"));
    };
    entry(u"Tidy"_s, u"\""_s + probe + u"\" -m %f"_s, u"Tidies the page"_s);
    entry(u"Browser"_s, probe + u" %u"_s, u"Browse the World Wide Web"_s);
    entry(u"Named"_s, u"\""_s + probe + u"\""_s, u"-m -q $NAME"_s);
    entry(u"Tokens"_s, u"\""_s + probe + u"\""_s, u"$CLOSEALL $SAVE --file=$NAME"_s);
    manager = make();
    ASSERT_EQ(manager->Tools().size(), 4);
    QStringList log;
    QString current = u"/sites/a b/index.html"_s;
    bool saves = true, closes = true;
    manager->Documents.CurrentFile = [&] {
        log << u"current"_s;
        return current;
    };
    manager->Documents.SaveCurrent = [&] {
        log << u"save"_s;
        return saves;
    };
    manager->Documents.CloseOthers = [&] {
        log << u"close"_s;
        return closes;
    };
    manager->OnStartProgram = [&](const QString &program, const QStringList &args, const QString &, qint64 *) {
        EXPECT_EQ(program, probe);
        log << u"start "_s + args.join(u'|');
        return 0;
    };
    struct Row {
        QString tool;
        bool hasDocument, saves, closes, started;
        QStringList log;
    };
    const QString page = u"/sites/a b/index.html"_s;
    const Row rows[] = {
        {u"Tidy"_s, true, true, true, true, {u"current"_s, u"start -m|"_s + page}},
        {u"Tidy"_s, false, true, true, true, {u"current"_s, u"start -m"_s}},
        {u"Browser"_s, true, true, true, true, {u"current"_s, u"start file:///sites/a%20b/index.html"_s}},
        {u"Named"_s, true, true, true, true, {u"current"_s, u"start -m|-q|"_s + page}},
        {u"Named"_s, false, true, true, true, {u"current"_s, u"start -m|-q"_s}},
        {u"Tokens"_s, true, true, true, true, {u"close"_s, u"save"_s, u"current"_s, u"start --file="_s + page}},
        {u"Tokens"_s, true, false, true, false, {u"close"_s, u"save"_s}},
        {u"Tokens"_s, true, true, false, false, {u"close"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tool.toStdString() + (row.hasDocument ? " with a document" : " without one"));
        log.clear();
        current = row.hasDocument ? page : QString();
        saves = row.saves;
        closes = row.closes;
        EXPECT_EQ(manager->LaunchTool(row.tool), row.started);
        EXPECT_EQ(log, row.log);
    }
}

namespace {
// Whether the process has ended (gone, or a zombie no one has reaped yet).
bool processEnded(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}
} // namespace

// A tool given the document's file is followed until it ends: one that only touched the file is no
// change, one that rewrote it is reported with its name once it has ended.
TEST_F(TrelkitzTest, AToolThatRewritesTheDocumentsFileIsReportedWhenItEnds)
{
    const QString page = home.path() + u"/page.html"_s;
    ASSERT_TRUE(kvtest::writeFile(page, "<p>one</p>\n"));
    const QString gate = home.path() + u"/gate"_s;
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/bin/touchit"_s, "#!/bin/sh\ntouch \"$1\"\n", true));
    // Rewrites the file only once the test lets it, so that the change can not come before the start.
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/bin/rewrite"_s,
                                  "#!/bin/sh\nwhile [ ! -e \"$2\" ]; do sleep 0.05; done\nprintf '<P>ONE</P>\\n' > \"$1\"\n",
                                  true));
    for (const char *name : {"touchit", "rewrite"})
        ASSERT_TRUE(kvtest::writeFile(folder() + u'/' + QString::fromLatin1(name) + u".desktop"_s,
                                      QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=\"") +
                                          QFile::encodeName(home.path()) + "/bin/" + name + "\" %f " +
                                          QFile::encodeName(gate) + "\n"));
    manager = make();
    manager->Documents.CurrentFile = [&] { return page; };
    QStringList changed;
    manager->Documents.FileChanged = [&](const QString &file, const QString &tool) { changed << tool + u'|' + file; };
    qint64 started = 0;
    manager->OnStartProgram = [&](const QString &program, const QStringList &args, const QString &in, qint64 *pid) {
        return QProcess::startDetached(program, args, in, pid) && (started = *pid) > 0 ? 0 : ENOEXEC;
    };
    ASSERT_TRUE(manager->LaunchTool(u"touchit"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return processEnded(started); }, 10000));
    kvtest::drainEvents();
    EXPECT_TRUE(changed.isEmpty()) << changed.join(u' ').toStdString();

    ASSERT_TRUE(manager->LaunchTool(u"rewrite"_s));
    kvtest::drainEvents();
    EXPECT_TRUE(changed.isEmpty()) << "reported before it changed anything";
    ASSERT_TRUE(kvtest::writeFile(gate, "go"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 10000));
    EXPECT_EQ(changed, QStringList{u"rewrite|"_s + page});
}

// Tools of the kinds users write, run from the menu on pages named by someone else: a tool whose
// command line or parameters would put the page's name into a shell's commands does not start (the
// user is told why and shown the form that works); the others get the name as one whole argument,
// also a name that starts with "-" (as an absolute path), and nothing the name holds ever runs.
TEST_F(TrelkitzTest, APagesNameNeverRunsThroughATool)
{
    kvtest::ScopedEnv env;
    env.set("HOME", home.path() + u"/home"_s);
    ASSERT_TRUE(QDir().mkpath(home.path() + u"/home"_s));
    const QString args = home.path() + u"/home/args"_s;
    const QString probe = home.path() + u"/bin/probe"_s;
    ASSERT_TRUE(kvtest::writeFile(probe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$HOME/args\"\n", true));
    auto entry = [&](const QString &name, const QString &exec, const QString &comment = {}) {
        ASSERT_TRUE(kvtest::writeFile(folder() + u'/' + name + u".desktop"_s,
                                      "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" +
                                          exec.toUtf8() + "\nComment=" + comment.toUtf8() + "\n"));
    };
    const QString p = u"\""_s + probe + u"\""_s;
    entry(u"ShellLine"_s, u"sh -c \"echo %f >> log\""_s);
    entry(u"ShellParameters"_s, u"/bin/sh"_s, u"-c \"echo $NAME >> log\""_s);
    entry(u"ShellBare"_s, u"sh -c %f"_s);
    entry(u"ShellBareParameters"_s, u"/bin/sh"_s, u"-c $NAME"_s);
    entry(u"Positional"_s, u"sh -c \"printf '%%s\\\\\\\\0' \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/args\\\\\"\" sh %f"_s);
    entry(u"PositionalParameters"_s, u"/bin/sh"_s, u"-c \"printf '%s\\\\\\\\0' \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/args\\\\\"\" sh $NAME"_s);
    entry(u"Words"_s, p + u" \"%f\" --file=%f"_s);
    entry(u"WordsParameters"_s, p, u"\"$NAME\" --file=$NAME"_s);
    manager = make();
    ASSERT_EQ(manager->Tools().size(), 8);
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrOk;
    });
    QString current;
    manager->Documents.CurrentFile = [&] { return current; };
    const QString pages = home.path() + u"/pages"_s;
    ASSERT_TRUE(QDir().mkpath(pages));
    const QString before = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    ASSERT_TRUE(QDir::setCurrent(pages));
    for (const QString &name : {u"page $(cd;touch M_dollar) `cd;touch M_tick`;cd;touch M_semi;#.htm"_s,
                                u"q\"uote'd \\\" $HOME;touch M_quote.htm"_s, u"new\nline;touch M_nl.htm"_s,
                                u"-rf --help.htm"_s}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(kvtest::writeFile(pages + u'/' + name, "<p>x</p>\n"));
        current = name.startsWith(u'-') ? name : pages + u'/' + name; // the one with "-" as a relative path
        const QString path = pages + u'/' + name;
        QFile::remove(args);
        for (const QString &tool : {u"ShellLine"_s, u"ShellParameters"_s, u"ShellBare"_s, u"ShellBareParameters"_s}) {
            shown.clear();
            EXPECT_FALSE(manager->LaunchTool(tool)) << tool.toStdString();
            EXPECT_EQ(shown.size(), 1) << tool.toStdString();
            if (shown.size() != 1)
                continue;
            EXPECT_TRUE(shown[0].startsWith(u"The Trelkit \""_s + tool + u"\" was not started: "_s)) << shown[0].toStdString();
            EXPECT_TRUE(shown[0].contains(u"A document's name would become part of a command line"_s));
            EXPECT_TRUE(shown[0].contains(tool.contains(u"Parameters"_s)
                                              ? u"Exec=/bin/sh\nComment=-c \"echo \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/log\\\\\"\" sh $NAME"_s
                                              : u"Exec=sh -c \"echo \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/log\\\\\"\" sh %f"_s))
                << shown[0].toStdString();
        }
        shown.clear();
        for (const QString &tool : {u"Positional"_s, u"PositionalParameters"_s, u"Words"_s, u"WordsParameters"_s})
            EXPECT_TRUE(manager->LaunchTool(tool)) << tool.toStdString();
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        const QByteArray want = QFile::encodeName(path);
        const QByteArray all = want + '\0' + want + '\0' + want + '\0' + "--file=" + want + '\0' + want + '\0' +
                               "--file=" + want + '\0';
        auto written = [&] {
            QFile f(args);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return written().size() >= all.size(); }, 10000)) << written().toStdString();
        QList<QByteArray> got = written().split('\0'), wanted = all.split('\0');
        std::sort(got.begin(), got.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(got, wanted);
    }
    QTest::qWait(300); // anything a name had started would have made its file by now
    QStringList made;
    for (QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString f = it.next(); QFileInfo(f).fileName().startsWith(u"M_"_s))
            made << f;
    EXPECT_TRUE(made.isEmpty()) << made.join(u' ').toStdString();
}

// A tool file rewritten on disk is read again whole, without a restart: its program, arguments,
// icon, working folder and parameters; the menu keeps its caption.
TEST_F(TrelkitzTest, AToolFileChangedOnDiskIsReadAgainWhole)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    TLinkData first;
    first.PathName = u"/usr/bin/true"_s;
    first.Arguments = u"--one %f"_s;
    first.Description = u"-a"_s;
    first.IconLocation = u"/icons/one.png"_s;
    first.WorkingDirectory = u"/tmp"_s;
    first.Options = 0x01 | 0x02 | 0x04 | 0x08;
    ASSERT_EQ(CreateShellLink(folder() + u"/Tool.desktop"_s, first), 0);
    manager = make();
    ASSERT_EQ(manager->Tools().size(), 1);
    EXPECT_EQ(manager->Tools()[0].Arguments, u"--one %f"_s);

    TLinkData second = first;
    second.PathName = u"/usr/bin/false"_s;
    second.Arguments = u"--two \"%u\""_s;
    second.Description = u"-b $NAME"_s;
    second.IconLocation = u"/icons/two.png"_s;
    second.WorkingDirectory = home.path();
    ASSERT_EQ(CreateShellLink(folder() + u"/Tool.desktop"_s, second), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->Tools()[0].Arguments != u"--one %f"_s; }, 5000));
    TTrelkit reread;
    ASSERT_TRUE(LoadTrelkit(folder() + u"/Tool.desktop"_s, reread));
    const TTrelkit &kept = manager->Tools()[0];
    EXPECT_EQ(kept.Name, u"Tool"_s);
    EXPECT_EQ(kept.Target, u"/usr/bin/false"_s);
    EXPECT_EQ(kept.Arguments, u"--two \"%u\""_s);
    EXPECT_EQ(kept.Icon, u"/icons/two.png"_s);
    EXPECT_EQ(kept.WorkingFolder, home.path());
    EXPECT_EQ(kept.Parameters, u"-b $NAME"_s);
    EXPECT_EQ(kept.File, reread.File);
    EXPECT_EQ(captions().mid(3), QStringList{u"Tool"_s});
}

// A page whose name is not UTF-8 ("bad" 0xFF ".htm") reaches the program under the name Qt gives it,
// with U+FFFD for the byte: the name of another file, here one put beside it. No tool is given that
// name; a name that is UTF-8 with U+FFFD in it, alone in its folder, is the file's own and goes.
TEST_F(TrelkitzTest, ANameThatMayBeAnotherFilesIsNeverHandedToATool)
{
    const QString probe = home.path() + u"/bin/probe"_s;
    ASSERT_TRUE(kvtest::writeFile(probe, "#!/bin/sh\n", true));
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/Tidy.desktop"_s,
                                  "[Desktop Entry]\nType=Application\nName=Tidy\nExec=\"" + QFile::encodeName(probe) +
                                      "\" %f\n"));
    const QString pages = home.path() + u"/pages"_s, alone = home.path() + u"/alone"_s;
    ASSERT_TRUE(kvtest::writeFile(pages + u"/bad\uFFFD.htm"_s, "<p>the other file</p>"));
    ASSERT_TRUE(kvtest::writeFile(alone + u"/bad\uFFFD.htm"_s, "<p>its own</p>"));
    const QByteArray raw = QFile::encodeName(pages) + "/bad\xFF.htm";
    ASSERT_EQ(::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    const auto removeRaw = qScopeGuard([&] { ::unlink(raw.constData()); });
    manager = make();
    QString current;
    manager->Documents.CurrentFile = [&] { return current; };
    QStringList started, shown;
    manager->OnStartProgram = [&](const QString &, const QStringList &args, const QString &, qint64 *) {
        started << args.join(u'|');
        return 0;
    };
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrOk;
    });
    current = QFile::decodeName(raw); // as a Qt folder list, a file dialog or the command line give it
    EXPECT_FALSE(manager->LaunchTool(u"Tidy"_s));
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], u"The Trelkit \"Tidy\" could not start: the name of the document "_s + pages +
                            u"/bad\uFFFD.htm is not valid UTF-8, and the program would be given another file's name."_s);
    current = pages + u'/' + QString(QChar(char16_t(0xDCFF))).prepend(u"bad"_s) + u".htm"_s; // its own bytes kept
    EXPECT_FALSE(manager->LaunchTool(u"Tidy"_s));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.value(1).contains(u"/bad\\xFF.htm is not valid UTF-8"_s)) << shown.value(1);
    current = alone + u"/bad\uFFFD.htm"_s;
    EXPECT_TRUE(manager->LaunchTool(u"Tidy"_s));
    EXPECT_EQ(started, QStringList{current});
}
