#pragma once
// The questions the WebSite windows ask through small windows of their own (an input box, a
// further dialog), answerable by tests in place of a person.

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace kv::website {

// An input box: the answer, or nothing when cancelled.
using TInputQuery = std::function<std::optional<QString>(const QString &caption, const QString &prompt)>;
TInputQuery SetInputQuery(TInputQuery query);
std::optional<QString> AskText(QWidget *parent, const QString &caption, const QString &prompt,
                               const QString &text = QString());

// A further dialog run modally; the runner gets it set up and returns its result.
using TDialogRunner = std::function<int(QDialog *)>;
TDialogRunner SetDialogRunner(TDialogRunner runner);
int RunDialog(QDialog *dialog);

// The nine characters no WebSite or folder name may hold: whether the name holds one, and the
// characters as the warnings list them ("\\ / : * ? \" < > |").
bool HasBadNameCharacter(const QString &name);
QString BadNameCharacterList();

} // namespace kv::website
