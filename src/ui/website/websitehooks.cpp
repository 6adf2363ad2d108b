/*
 * Puts a question to a replaceable function when one is set and to a real Qt dialog otherwise;
 * each setter hands back the previous function, so that a caller can restore it, and the name
 * checks share one list of characters.
 */
#include "ui/website/websitehooks.h"

#include <QDialog>
#include <QInputDialog>
#include <QStringList>

#include <utility>

namespace kv::website {

namespace {
// A static inside a function is built at its first use, so a setter also works during the start-up
// of other static objects.
TInputQuery &inputQuery()
{
    static TInputQuery query;
    return query;
}
TDialogRunner &dialogRunner()
{
    static TDialogRunner runner;
    return runner;
}
} // namespace

TInputQuery SetInputQuery(TInputQuery query) { return std::exchange(inputQuery(), std::move(query)); }

std::optional<QString> AskText(QWidget *parent, const QString &caption, const QString &prompt, const QString &text)
{
    // The replacement function is not given the preset text.
    if (inputQuery())
        return inputQuery()(caption, prompt);
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
    // Cancelling gives no value, while an accepted empty box gives an empty string; callers must
    // tell them apart.
    if (!ok)
        return std::nullopt;
    return answer;
}

TDialogRunner SetDialogRunner(TDialogRunner runner) { return std::exchange(dialogRunner(), std::move(runner)); }

int RunDialog(QDialog *dialog)
{
    if (dialogRunner())
        return dialogRunner()(dialog);
    return dialog->exec();
}

namespace {
const QString kBadNameCharacters = QStringLiteral("\\/:*?\"<>|");
} // namespace

bool HasBadNameCharacter(const QString &name)
{
    for (const QChar c : kBadNameCharacters)
        if (name.contains(c))
            return true;
    return false;
}

QString BadNameCharacterList()
{
    QStringList list;
    for (const QChar c : kBadNameCharacters)
        list << QString(c);
    return list.join(u' ');
}

} // namespace kv::website
