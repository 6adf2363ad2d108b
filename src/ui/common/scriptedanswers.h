#pragma once
// Answers the program's message boxes from a script file instead of a person, for the tests that
// drive the real program. With KORVEX_ANSWER_SCRIPT=<file> in the environment, each box takes the
// next line of the file ("Yes", "No", "OK" or "Cancel"; a box past the last line is answered as if
// closed), and its caption and text are appended to <file>.log, one box per line
// ("<answer>|<caption>|<text>", line breaks in the text written as "\n").

#include <QString>

namespace kv::ui {
// Installs the answering hook when the variable is set; true when it did.
bool InstallScriptedAnswers();
// The answer a script line stands for (compared without case), or 0 for a line it does not know.
int scriptedAnswer(const QString &line);
} // namespace kv::ui
