/*
 * Checks that message boxes can be answered from a script: with the script named in the
 * environment, MessageDlg calls take its lines in turn as their answers and leave a record in a
 * log beside it.
 */
#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "ui/common/scriptedanswers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ScriptedAnswers, BoxesTakeTheScriptsLinesInOrderAndAreLogged)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(u"answers.txt"_s);
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no\nCANCEL\nmaybe\n");
    file.close();
    const MessageBoxHook previous = kv::setMessageBoxHook(nullptr);
    qputenv("KORVEX_ANSWER_SCRIPT", QFile::encodeName(script));
    ASSERT_TRUE(kv::ui::InstallScriptedAnswers());
    // The variable is read at installation, so the boxes below still answer from the script once
    // it is gone; the last check needs it unset.
    qunsetenv("KORVEX_ANSWER_SCRIPT");

    EXPECT_EQ(MessageDlg(u"Save?\r\nNow"_s, mtConfirmation, mbYesNoCancel), idNo);
    EXPECT_EQ(MessageDlg(u"b"_s, mtWarning, mbOKCancel), idCancel);
    // An unknown line and a box past the end are answered as if closed.
    EXPECT_EQ(MessageDlg(u"c"_s, mtConfirmation, mbYesNo), idNo);
    EXPECT_EQ(MessageDlg(u"d"_s, mtInformation, mbOK), idOK);
    kv::setMessageBoxHook(previous);

    QFile log(script + u".log"_s);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // A log line holds the answer, the caption and the text: 7, 2, 7, 1 are the four results above
    // in order, and the CR LF in the first text is written as a backslash and an n.
    EXPECT_EQ(log.readAll(), "7|Confirm|Save?\\nNow\n2|Warning|b\n7|Confirm|c\n1|Information|d\n");
    EXPECT_FALSE(kv::ui::InstallScriptedAnswers()) << "nothing without the variable";
}

} // namespace
