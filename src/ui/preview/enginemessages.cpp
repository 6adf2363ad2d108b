/*
 * Puts a filter before the Qt message handler that drops two start notes of the web engine and
 * passes other messages on to the handler it replaced.
 */
#include "ui/preview/enginemessages.h"

#include <QLoggingCategory>
#include <QString>

#include <cstdio>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace kv::preview {

namespace {

QtMessageHandler previousHandler = nullptr;

bool isStartNote(QtMsgType type, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(u"Qt WebEngine seems to be initialized from a plugin."_s))
        return true;
    // The whole text must match, and only for root; an ordinary user still sees this note.
    return type == QtInfoMsg && ::geteuid() == 0 && message == u"Sandboxing disabled by user."_s;
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isStartNote(type, message))
        return;
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

} // namespace

void QuietenWebEngineStartMessages()
{
    QLoggingCategory::setFilterRules(u"qt.webenginecontext.info=false"_s);
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // A repeated call gets handleMessage itself back; stored as previousHandler, it would call
    // itself without end.
    if (previous != handleMessage) // installed once, whoever asks again
        previousHandler = previous;
}

} // namespace kv::preview
