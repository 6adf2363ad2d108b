#include "common/testsupport.h"

#include "platform/registrystore.h"

#include <QProcess>
#include <QStandardPaths>

namespace kvtest {

ScopedKorvexHome::ScopedKorvexHome()
{
    m_hadPrevious = qEnvironmentVariableIsSet("KORVEX_HOME");
    m_previous = qgetenv("KORVEX_HOME");
    qputenv("KORVEX_HOME", QFile::encodeName(m_dir.path()));
    kv::RegistryStore::resetInstance();
}

ScopedKorvexHome::~ScopedKorvexHome()
{
    kv::RegistryStore::resetInstance();
    if (m_hadPrevious)
        qputenv("KORVEX_HOME", m_previous);
    else
        qunsetenv("KORVEX_HOME");
}

QString ScopedKorvexHome::storeFile() const
{
    return m_dir.path() + QStringLiteral("/registry.db");
}

bool programAvailable(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool serversRequired()
{
    return qgetenv("KORVEX_REQUIRE_SERVERS") == "1";
}

QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode, int timeoutMs,
                      const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        if (exitCode)
            *exitCode = -1;
        return process.readAllStandardOutput();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

} // namespace kvtest
