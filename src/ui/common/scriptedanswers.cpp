/*
 * Reads the script once, when the hook is installed, and answers box after box from that copy,
 * keeping its place in a counter; without the variable nothing is installed.
 */
#include "ui/common/scriptedanswers.h"

#include "platform/dialogs.h"

#include <QFile>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

int scriptedAnswer(const QString &line)
{
    const QString word = line.trimmed().toLower();
    if (word == u"yes"_s)
        return idYes;
    if (word == u"no"_s)
        return idNo;
    if (word == u"ok"_s)
        return idOK;
    if (word == u"cancel"_s)
        return idCancel;
    return 0;
}

bool InstallScriptedAnswers()
{
    const QString script = qEnvironmentVariable("KORVEX_ANSWER_SCRIPT");
    if (script.isEmpty())
        return false;
    QStringList lines;
    QFile file(script);
    // A script that cannot be opened leaves the list empty: the hook is installed all the same and
    // answers boxes as closed.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Held by a shared pointer so that copies of the hook advance one position.
    auto next = std::make_shared<qsizetype>(0);
    kv::setMessageBoxHook([script, lines, next](const MessageBoxRequest &box) {
        int answer = 0;
        if (*next < lines.size())
            answer = scriptedAnswer(lines.at((*next)++));
        // An unknown line is used up too: the next box takes the line after it.
        if (answer == 0)
            answer = kv::messageBoxCloseAnswer(box.Buttons);
        QFile log(script + u".log"_s);
        if (log.open(QIODevice::Append)) {
            QString text = box.Text;
            text.replace(u"\r"_s, QString()).replace(u"\n"_s, u"\\n"_s);
            const QString caption = box.Caption.isEmpty() ? kv::messageBoxCaption(box.Type) : box.Caption;
            log.write((QString::number(answer) + u'|' + caption + u'|' + text + u'\n').toUtf8());
        }
        return answer;
    });
    return true;
}

} // namespace kv::ui
