#include "app/oneinstance.h"

#include "app/commandline.h"
#include "platform/localsocket.h"
#include "platform/messages.h"
#include "platform/programfolder.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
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
    // A socket file left by a copy that was killed is replaced.
    m_server = new kv::LocalServer(this);
    if (!m_server->listen(SocketName())) {
        qWarning("Single-instance socket %s: %s", qPrintable(SocketName()), qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &kv::LocalServer::newConnection, this, &TOneInstance::ReadConnection);
    return true;
}

bool TOneInstance::NotifyFirstCopy(const QStringList &arguments, bool openFiles)
{
    QByteArray frame;
    {
        // Only the files go over, as full paths named from this copy's folder (the first copy runs
        // in a folder of its own), after "--" so that none of them reads as a switch there.
        QStringList sent;
        if (openFiles) {
            const QStringList files = kv::app::ParseCommandLine(arguments).files;
            if (!files.isEmpty())
                sent << u"--"_s << files;
        }
        QByteArray payload;
        QDataStream body(&payload, QIODevice::WriteOnly);
        body << sent;
        QDataStream head(&frame, QIODevice::WriteOnly);
        head << quint32(payload.size());
        frame += payload;
    }
    // The first copy may hold the lock and not yet listen: try again until the wait is over.
    const QDeadlineTimer deadline(kWaitMs);
    while (true) {
        kv::LocalClient socket;
        if (socket.connectTo(SocketName(), deadline)) {
            const QDeadlineTimer answer(kWaitMs);
            // The first copy answers one byte once it has taken the message.
            return socket.send(frame, answer) && socket.receive(answer, 1) == "1";
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

void TOneInstance::ReadConnection()
{
    while (kv::LocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &kv::LocalSocket::disconnected, socket, &QObject::deleteLater);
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
            Q_EMIT InstanceMessage(arguments);
        };
        connect(socket, &kv::LocalSocket::readyRead, this, take);
        take(); // what arrived before the connection was taken
    }
}

std::optional<qintptr> TOneInstance::SendInstanceMessage(const QString &message) const
{
    const QByteArray text = message.toUtf8();
    if (text.isEmpty() || quint32(text.size()) > kMaxMessage)
        return std::nullopt;
    kv::LocalClient socket;
    const QDeadlineTimer deadline(kWaitMs);
    if (!socket.connectTo(SocketName(), deadline))
        return std::nullopt;
    QByteArray frame;
    QDataStream head(&frame, QIODevice::WriteOnly);
    head << (quint32(text.size()) | kMessageFrame);
    if (!socket.send(frame + text, deadline))
        return std::nullopt;
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        const QByteArray more = socket.receive(deadline, 64);
        if (more.isEmpty())
            return std::nullopt;
        answer += more;
        if (answer.size() > 32)
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong result = answer.trimmed().toLongLong(&ok);
    return ok ? std::optional<qintptr>(qintptr(result)) : std::nullopt;
}
