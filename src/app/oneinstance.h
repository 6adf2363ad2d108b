#pragma once
// The single-instance guard: a lock file held by the first copy of the program for its whole run,
// and a local socket on which the first copy hears from later copies. A later copy sends the files
// of its command line; the first copy brings its main window to the front and acts on them.
// Other programs may also send the first copy a numbered or registered message on the socket and
// read its answer. The lock is the operating system's: a copy killed without cleaning up leaves a lock
// whose owner no longer runs, and the next start takes it over; a lock whose owner can not be read (a
// crash while it was written, a full disk, another tool) is replaced when no process holds it and no
// copy answers on the socket. A connection that stops short of a whole message is closed after a
// few seconds.
//
// Lock and socket live in a folder of the user's alone (kv::privateRuntimeFolder), checked before
// each use, and the socket deals only with processes of the same user: no other account can take the
// files a later copy hands over, or pose as the first copy.

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kv {
class LocalServer;
}

class TOneInstance : public QObject {
    Q_OBJECT
public:
    // The guard for the settings folder in use: copies that share a settings store share a guard.
    explicit TOneInstance(QObject *parent = nullptr);
    // A guard over the lock and socket at `basePath` + ".lock" / ".sock" (tests); the folder must be
    // the user's alone (mode 0700), or the guard is not used.
    TOneInstance(const QString &basePath, QObject *parent);
    ~TOneInstance() override;

    // Takes the lock or finds another copy holding it. In the first copy starts listening. Returns
    // true when this copy is the first. Called once.
    bool CheckSingleInstance();
    bool SecondCopy() const { return m_secondCopy; }

    // In a second copy: hands the files of the arguments (as ParseCommandLine reads them), and the
    // request to come to the front, to the first copy. `openFiles` false sends only the request to
    // come to the front. True when the first copy took them; on false the first copy does not act
    // on them, and the caller sees to the files itself.
    bool NotifyFirstCopy(const QStringList &arguments, bool openFiles);

    // Delivers a message to the first copy's message target and answers its result; nothing when no
    // first copy took it. `message` is a registered message's name ("WM_ISKORVEXRUNNING") or a
    // message number in decimal ("1147").
    std::optional<qintptr> SendInstanceMessage(const QString &message) const;
    // In the first copy: the object that the messages of SendInstanceMessage reach and that takes
    // what later copies hand over (the main window; connect InstanceMessage to it first). Until a
    // target is set, and once it is gone, what arrives whole is held unanswered, in the order it
    // came, and delivered when a target is set: nothing handed over while the program starts is
    // lost, and a later copy that gives up waiting opens its files itself.
    void SetMessageTarget(QObject *target);

    QString LockFileName() const { return m_base + QStringLiteral(".lock"); }
    QString SocketName() const { return m_base + QStringLiteral(".sock"); }

Q_SIGNALS:
    // In the first copy: another copy started. `arguments` ("--" and the files as full paths, read
    // with ParseCommandLine) is empty when it runs on by itself.
    void InstanceMessage(const QStringList &arguments);

private:
    void ReadConnection();
    bool ReplaceUnreadableLock();
    bool FirstCopyAnswers() const;

    QString m_base;
    std::unique_ptr<QLockFile> m_lock;
    kv::LocalServer *m_server = nullptr;
    QPointer<QObject> m_messageTarget;
    // Connections whose message came whole while no target was set: each goes on when one is.
    QList<std::function<void()>> m_held;
    bool m_secondCopy = false;
};
