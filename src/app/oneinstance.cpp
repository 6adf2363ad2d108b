#include "app/oneinstance.h"

#include "app/commandline.h"
#include "platform/localsocket.h"
#include "platform/messages.h"
#include "platform/programfolder.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// One guard per settings store, in a folder of the user's alone (kv::privateRuntimeFolder), named
// with a short digest of the store's path; none when there is no such folder.
QString defaultBase()
{
    const QString folder = kv::privateRuntimeFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray digest =
        QCryptographicHash::hash(kv::settingsStorePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return folder + u"korvex6-"_s + QString::fromLatin1(digest);
}

// The guard's folder is checked each time before it is used: a real folder owned by this user that
// no one else may enter.
bool FolderIsPrivate(const QString &base)
{
    return !base.isEmpty() && kv::isPrivateFolder(QFileInfo(base).absolutePath());
}

// The first copy may hold the lock and not yet listen: a later copy tries to connect this long.
constexpr int kConnectMs = 3000;
// Sending the files and hearing the first copy take them; a first copy that is busy for longer
// (its event loop does not run) is not waited for: the later copy opens the files itself.
constexpr int kAnswerMs = 10000;
// A frame whose size has this bit set carries a message, not the arguments of a later copy.
constexpr quint32 kMessageFrame = 0x80000000u;
constexpr quint32 kMaxMessage = 256;
// The arguments of a later copy: every file a command line can hold, with room to spare (a command
// line holds a few MiB; the names go as UTF-16).
constexpr quint32 kMaxArguments = 256u << 20;
// The first copy answers '1' once it has read the arguments whole; the later copy then answers
// '2', and only then does the first act on them. A later copy that gave up waiting (and opens the
// files itself) never sends '2', so the files do not open twice.
constexpr char kTaken = '1';
constexpr char kCommit = '2';
// A connection that brings nothing for this long while its message is unfinished (or, answered,
// does not close) is closed: one that sends half a message and holds takes no descriptor for good.
constexpr int kStallMs = 3000;
// However it trickles, a message comes whole within the time a later copy waits for its answer.
constexpr qint64 kWholeMs = kAnswerMs;
// A lock that can not be read is looked at again after this long before it is replaced: a copy
// that has just made its lock writes its owner into it, and listens, at once.
constexpr int kSettleMs = 300;

// Removes the lock file when no process holds it (the lock's own advisory lock, which its owner
// takes as it makes the file and keeps for its run) and it is still the file that was looked at.
bool RemoveUnheldLock(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened {}, named {};
    // Held, the file is a live copy's; once this process holds it no one else can remove it, so that
    // a lock made anew at the name since (another start that got here first) is never the one removed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
        && ::lstat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        removed = ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}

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
    if (!FolderIsPrivate(m_base)) {
        // No folder of the user's alone: run without the guard rather than lock or listen where
        // another account could read or answer.
        qWarning("No private folder for the single-instance guard: this copy runs on its own");
        return true;
    }
    m_lock = std::make_unique<QLockFile>(LockFileName());
    // Only a lock whose owner no longer runs is stale; a live first copy keeps it however long.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            // No lock can be made here (read-only folder): run without the guard's services.
            qWarning("Single-instance lock %s can not be made", qPrintable(LockFileName()));
            return true;
        }
        if (!ReplaceUnreadableLock() || !m_lock->tryLock(0)) {
            m_secondCopy = true;
            return false;
        }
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

// A lock whose owner can not be read is never stale to the lock itself: every later start would find it
// held and run on its own. It is replaced when it stays unreadable, no copy answers on the socket and
// no process holds it. True when the lock is to be tried again: replaced, or gone meanwhile.
bool TOneInstance::ReplaceUnreadableLock()
{
    qint64 pid = 0;
    QString host, application;
    const QDeadlineTimer settle(kSettleMs);
    while (true) {
        if (!QFileInfo::exists(LockFileName()))
            return true;
        if (m_lock->getLockInfo(&pid, &host, &application) || FirstCopyAnswers())
            return false;
        if (settle.hasExpired())
            break;
        QThread::msleep(25);
    }
    if (!RemoveUnheldLock(LockFileName()))
        return !QFileInfo::exists(LockFileName());
    qWarning("Single-instance lock %s could not be read and no copy answered: replaced", qPrintable(LockFileName()));
    return true;
}

// Whether a copy listens on the socket (a connection it takes and drops: it reads nothing from it).
bool TOneInstance::FirstCopyAnswers() const
{
    kv::LocalClient socket;
    return socket.connectTo(SocketName(), QDeadlineTimer(50));
}

void TOneInstance::SetMessageTarget(QObject *target)
{
    m_messageTarget = target;
    if (!target)
        return;
    for (const std::function<void()> &resume : std::exchange(m_held, {}))
        resume();
}

bool TOneInstance::NotifyFirstCopy(const QStringList &arguments, bool openFiles)
{
    if (!FolderIsPrivate(m_base))
        return false;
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
        if (quint32(payload.size()) > kMaxArguments)
            return false;
        QDataStream head(&frame, QIODevice::WriteOnly);
        head << quint32(payload.size());
        frame += payload;
    }
    // The first copy may hold the lock and not yet listen: try again until the wait is over.
    const QDeadlineTimer deadline(kConnectMs);
    while (true) {
        kv::LocalClient socket;
        if (socket.connectTo(SocketName(), deadline)) {
            const QDeadlineTimer answer(kAnswerMs);
            if (!socket.send(frame, answer) || socket.receive(answer, 1) != QByteArray(1, kTaken))
                return false;
            return socket.send(QByteArray(1, kCommit), answer);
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
        // What the connection has brought so far: nothing whole yet, a whole message held until
        // there is a target, the arguments read and answered (waiting for the sender's commit), or done.
        enum class State { Reading, Held, Answered, Done };
        auto state = std::make_shared<State>(State::Reading);
        auto taken = std::make_shared<QStringList>();
        // A sender that stops short (or, answered, does not close) is not waited for.
        auto *stall = new QTimer(socket);
        stall->setSingleShot(true);
        stall->setInterval(kStallMs);
        connect(stall, &QTimer::timeout, socket, &kv::LocalSocket::abort);
        stall->start();
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        QPointer<kv::LocalSocket> alive(socket);
        auto take = std::make_shared<std::function<void()>>();
        *take = [this, socket, state, taken, stall, since, alive, weak = std::weak_ptr(take)] {
            if (!alive || *state == State::Done)
                return;
            if (*state == State::Answered) {
                if (socket->bytesAvailable() < 1)
                    return;
                const bool commit = socket->read(1) == QByteArray(1, kCommit);
                *state = State::Done;
                socket->abort();
                if (commit)
                    Q_EMIT InstanceMessage(*taken);
                return;
            }
            if (*state == State::Reading && since->elapsed() > kWholeMs) {
                socket->abort();
                return;
            }
            stall->start();
            if (socket->bytesAvailable() < 4)
                return;
            quint32 size = 0;
            {
                const QByteArray head = socket->peek(4);
                QDataStream in(head);
                in >> size;
            }
            const bool message = size & kMessageFrame;
            const quint32 length = message ? size & ~kMessageFrame : size;
            if (length > (message ? kMaxMessage : kMaxArguments)) { // not one of ours
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(4) + qint64(length))
                return;
            // Whole: with no one to take it yet it waits, unanswered, however long that is.
            if (!m_messageTarget) {
                stall->stop();
                if (*state != State::Held) {
                    *state = State::Held;
                    if (const auto resume = weak.lock())
                        m_held << [resume] { (*resume)(); };
                }
                return;
            }
            stall->start();
            socket->read(4);
            const QByteArray payload = socket->read(length);
            if (message) {
                const QString text = QString::fromUtf8(payload);
                bool number = false;
                unsigned msg = text.toUInt(&number);
                if (!number)
                    msg = RegisterWindowMessage(text);
                const qintptr result = SendMessage(m_messageTarget, msg);
                // The sender reads its answer and closes; the stall timer closes a sender that does not.
                *state = State::Done;
                if (alive)
                    socket->write(QByteArray::number(qlonglong(result)) + '\n');
                return;
            }
            QDataStream in(payload);
            in >> *taken;
            if (in.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            *state = State::Answered;
            socket->write(QByteArray(1, kTaken));
        };
        // The connection owns its reader; the held list and the signal hold it while it lives.
        connect(socket, &kv::LocalSocket::readyRead, this, [take] { (*take)(); });
        (*take)(); // what arrived before the connection was taken
    }
}

std::optional<qintptr> TOneInstance::SendInstanceMessage(const QString &message) const
{
    const QByteArray text = message.toUtf8();
    if (text.isEmpty() || quint32(text.size()) > kMaxMessage)
        return std::nullopt;
    if (!FolderIsPrivate(m_base))
        return std::nullopt;
    kv::LocalClient socket;
    const QDeadlineTimer deadline(kConnectMs);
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
