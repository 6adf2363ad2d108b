#include "app/oneinstance.h"

#include "platform/messages.h"
#include "platform/programfolder.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace {

// One guard per settings store: the runtime folder (private to the user) and a short digest of
// the store's path, so that the socket path stays well inside the length a socket name may have.
QString defaultBase()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    const QByteArray digest =
        QCryptographicHash::hash(kv::settingsStorePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return dir + u"/korvex6-"_s + QString::fromLatin1(digest);
}

constexpr int kWaitMs = 3000;
// A frame whose size has this bit set carries a message, not the arguments of a later copy.
constexpr quint32 kMessageFrame = 0x80000000u;
constexpr quint32 kMaxMessage = 256;

} // namespace

TOneInstance::TOneInstance(QObject *parent) : TOneInstance(defaultBase(), parent) {}

TOneInstance::TOneInstance(const QString &basePath, QObject *parent) : QObject(parent), m_base(basePath) {}

TOneInstance::~TOneInstance()
{
    if (m_server)
        m_server->close();
}

bool TOneInstance::CheckSingleInstance()
{
    m_lock = std::make_unique<QLockFile>(LockFileName());
    // Only a lock whose owner no longer runs is stale; a live first copy keeps it however long.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_secondCopy = true;
            return false;
        }
        // No lock can be made here (read-only folder): run without the guard's services.
        qWarning("Single-instance lock %s can not be made", qPrintable(LockFileName()));
        return true;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(SocketName()); // left by a copy that was killed
    if (!m_server->listen(SocketName())) {
        qWarning("Single-instance socket %s: %s", qPrintable(SocketName()), qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TOneInstance::ReadConnection);
    return true;
}

bool TOneInstance::NotifyFirstCopy(const QStringList &arguments, bool openFiles)
{
    QByteArray payload;
    {
        // The first copy runs in a folder of its own: a file named relative to this copy's folder
        // goes over as its full path.
        QStringList sent;
        if (openFiles) {
            for (const QString &argument : arguments) {
                const QFileInfo file(argument);
                sent << (file.isRelative() && file.exists() ? file.absoluteFilePath() : argument);
            }
        }
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << sent;
    }
    // The first copy may hold the lock and not yet listen: try again until the wait is over.
    QDeadlineTimer deadline(kWaitMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(SocketName());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            QDataStream out(&socket);
            out << quint32(payload.size());
            socket.write(payload);
            if (!socket.waitForBytesWritten(kWaitMs))
                return false;
            // The first copy answers one byte once it has taken the message.
            return socket.waitForReadyRead(kWaitMs) && socket.read(1) == "1";
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

void TOneInstance::ReadConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto take = [this, socket] {
            if (socket->property("kvDone").toBool())
                return;
            if (socket->bytesAvailable() < 4)
                return;
            quint32 size = 0;
            {
                const QByteArray head = socket->peek(4);
                QDataStream in(head);
                in >> size;
            }
            if (size & kMessageFrame) {
                const quint32 length = size & ~kMessageFrame;
                if (length > kMaxMessage) {
                    socket->abort();
                    return;
                }
                if (socket->bytesAvailable() < qint64(4 + length))
                    return;
                socket->read(4);
                const QString message = QString::fromUtf8(socket->read(length));
                bool number = false;
                unsigned msg = message.toUInt(&number);
                if (!number)
                    msg = RegisterWindowMessage(message);
                const qintptr result = m_messageTarget ? SendMessage(m_messageTarget, msg) : 0;
                socket->setProperty("kvDone", true);
                socket->write(QByteArray::number(qlonglong(result)) + '\n');
                socket->flush();
                return;
            }
            if (size > 1u << 20) { // not one of ours
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(4 + size))
                return;
            socket->read(4);
            const QByteArray payload = socket->read(size);
            QStringList arguments;
            QDataStream in(payload);
            in >> arguments;
            if (in.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            socket->setProperty("kvDone", true);
            socket->write("1");
            socket->flush();
            Q_EMIT InstanceMessage(arguments);
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        take(); // what arrived before the connection was taken
    }
}

std::optional<qintptr> TOneInstance::SendInstanceMessage(const QString &message) const
{
    const QByteArray text = message.toUtf8();
    if (text.isEmpty() || quint32(text.size()) > kMaxMessage)
        return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(SocketName());
    if (!socket.waitForConnected(kWaitMs))
        return std::nullopt;
    {
        QDataStream out(&socket);
        out << (quint32(text.size()) | kMessageFrame);
    }
    socket.write(text);
    if (!socket.waitForBytesWritten(kWaitMs))
        return std::nullopt;
    QByteArray answer;
    QDeadlineTimer deadline(kWaitMs);
    while (!answer.endsWith('\n')) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
        answer += socket.readAll();
        if (answer.size() > 32)
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong result = answer.trimmed().toLongLong(&ok);
    return ok ? std::optional<qintptr>(qintptr(result)) : std::nullopt;
}
