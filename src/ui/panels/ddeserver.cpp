#include "ui/panels/ddeserver.h"

#include "platform/localsocket.h"
#include "platform/programfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <memory>
#include <QPointer>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace kv::panels {

namespace {
// A macro text longer than this is not a macro of this conversation.
constexpr qint64 kMaxMacro = 64 * 1024;
} // namespace

QString MacroFileName(const QString &macro)
{
    const QStringList lines = macro.split(QRegularExpression(u"\r\n|\r|\n"_s));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return {};
}

QString TDdeServer::DefaultName()
{
    // In the user's own folder, never at a name in the shared temporary folder that another account
    // could take first.
    const QString folder = kv::privateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray digest =
        QCryptographicHash::hash(kv::settingsStorePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return folder + u"korvex6-"_s + QString::fromLatin1(digest) + u"-KVEXDDE"_s;
}

TDdeServer::TDdeServer(QObject *parent, const QString &name)
    : QObject(parent), m_name(name.isEmpty() ? DefaultName() : name)
{
    setObjectName(u"KVEXDDE"_s);
    // A socket file left by a copy that was killed is replaced.
    m_server = new LocalServer(this);
    if (m_name.isEmpty()) {
        qWarning("KVEXDDE: no private folder for the conversation's socket");
        return;
    }
    if (!m_server->listen(m_name)) {
        qWarning("KVEXDDE %s: %s", qPrintable(m_name), qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &LocalServer::newConnection, this, &TDdeServer::Accept);
}

TDdeServer::~TDdeServer()
{
    m_server->close();
}

bool TDdeServer::Listening() const { return m_server->isListening(); }

void TDdeServer::Accept()
{
    while (LocalSocket *socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &LocalSocket::readyRead, this, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMacro)
                socket->abort();
        });
        // The macro is whole once the sender closes its end.
        connect(socket, &LocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            if (buffer->size() <= kMaxMacro)
                KVEXDDEExecuteMacro(QString::fromUtf8(*buffer));
        });
    }
}

void TDdeServer::KVEXDDEExecuteMacro(const QString &macro)
{
    const QString file = MacroFileName(macro);
    if (file.isEmpty() || !OpenDocumentFile)
        return;
    try {
        OpenDocumentFile(file);
    } catch (const std::exception &e) {
        qWarning("KVEXDDE: %s", e.what());
    }
}

} // namespace kv::panels
