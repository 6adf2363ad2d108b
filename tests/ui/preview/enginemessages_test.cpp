// The web engine's start-up notes stay off standard error; every other message, warnings above all,
// still reaches it.

#include "ui/preview/enginemessages.h"

#include <QLoggingCategory>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList captured;

void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    captured << QString::fromLatin1(context.category ? context.category : "") + u": "_s + message;
}

Q_LOGGING_CATEGORY(engineContext, "qt.webenginecontext")
Q_LOGGING_CATEGORY(engineOther, "qt.webengine.other")

} // namespace

TEST(WebEngineMessages, TheStartNotesGoAndEveryWarningStays)
{
    const QtMessageHandler before = qInstallMessageHandler(capture);
    kv::preview::QuietenWebEngineStartMessages();
    captured.clear();
    qCInfo(engineContext, "\n\nGL Type: desktop\nInit Parameters:\n  *  no-sandbox");
    qWarning("Qt WebEngine seems to be initialized from a plugin. Please set Qt::AA_ShareOpenGLContexts using "
             "QCoreApplication::setAttribute before constructing QGuiApplication.");
    qInfo("Sandboxing disabled by user.");
    qCWarning(engineContext, "a warning of the engine's context");
    qCWarning(engineOther, "another warning of the engine");
    qWarning("The web-engine browser can not be loaded: no such file");
    QStringList expected{u"qt.webenginecontext: a warning of the engine's context"_s,
                         u"qt.webengine.other: another warning of the engine"_s,
                         u"default: The web-engine browser can not be loaded: no such file"_s};
    // Outside a root session the sandbox is off only because the user said so: the note stays.
    if (::geteuid() != 0)
        expected.prepend(u"default: Sandboxing disabled by user."_s);
    EXPECT_EQ(captured, expected);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(before);
}
