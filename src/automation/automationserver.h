#pragma once
// The automation server: the program's objects on the session bus under one well-known name, the
// start switches that register and unregister the bus activation file, and the lifetime of the
// objects that clients hold.
//
// The object /com/tolvane/Korvex makes objects of the six classes and releases them; each object
// lives at a path of its own while a client holds a reference on it (or, for the documents
// collection and the utility object, while their application object lives). A client that leaves
// the bus gives back every reference it held. A program started by the bus ends when the last
// object goes; a program the user started keeps running.
//
// Beside them stand four objects that no client holds and that are not counted, for clients that
// keep no references (a "gdbus call" per step): /com/tolvane/Korvex/Documents, .../ActiveDocument
// (a text document, always bound to the active document), .../Utility and .../Plugin.
//
// A member that fails answers the D-Bus error "com.tolvane.Korvex.<class>.Error" with the reason as
// its message. The interfaces are described by com.tolvane.Korvex.xml, served as introspection data.

#include <QDBusConnection>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IAutomationHost;
class QDBusMessage;
class QDBusServiceWatcher;
class TAutomationObject;

namespace kv::automation {

enum class StartMode { Normal, Automation, RegServer, UnregServer };

// The mode from the switches, each written with "/", "-" or "--" in any case: "AUTOMATION" and
// "EMBEDDING" (started by the bus for a client), "REGSERVER", "UNREGSERVER".
StartMode ParseStartMode(const QStringList &arguments);
// True when the argument is one of those switches.
bool IsStartSwitch(const QString &argument);
// The arguments without the automation switches.
QStringList WithoutStartSwitches(const QStringList &arguments);

QString ServiceName();   // "com.tolvane.Korvex"
QString ServerPath();    // "/com/tolvane/Korvex"
// The bus activation file in the user's data folder: $XDG_DATA_HOME/dbus-1/services/<name>.service.
QString ServiceFilePath();
// Writes the activation file that starts the program with "/automation"; false with *error set
// ("Error creating system registry entry" and the reason) when it can not be written.
bool RegisterServer(const QString &program, QString *error = nullptr);
// Removes the activation file; a file that is not there is not an error.
bool UnregisterServer(QString *error = nullptr);
// The whole interface description.
QString InterfaceXml();

// The text of the close question while clients hold objects.
QString ServerWarningCaption();
QString ServerWarningText();

class TAutomationServer : public QObject {
    Q_OBJECT
public:
    // activated: the bus started the program for a client.
    TAutomationServer(IAutomationHost *host, bool activated, QObject *parent = nullptr);
    ~TAutomationServer() override;

    // Serves the objects on the connection and asks for the well-known name. False (with the reason)
    // when the bus can not be reached or the name belongs to another program.
    bool Start(const QDBusConnection &connection, QString *error = nullptr);
    void Stop();

    bool Activated() const { return m_activated; }
    // The number of live objects.
    int ObjectCount() const { return int(m_objects.size()); }
    // Asked before the program closes: with live objects, the warning question; true to close.
    bool QueryClose();

    // Runs one call as if it came from the bus (the bus side and the tests use it): the reply or
    // error to send back.
    QDBusMessage Dispatch(const QDBusMessage &message);
    // The client left the bus: every reference it held goes.
    void ClientGone(const QString &client);

Q_SIGNALS:
    // The last object went in a program started by the bus: the program should end.
    void LastObjectReleased();

private:
    struct Entry {
        std::shared_ptr<TAutomationObject> object;
        QHash<QString, int> references; // by client
        QString parent;                 // the path of the object that holds this one, if any
    };
    class BusObject;

    QDBusMessage DispatchServer(const QDBusMessage &message);
    QDBusMessage DispatchObject(const QString &path, Entry &entry, const QDBusMessage &message);
    QDBusMessage DispatchProperties(Entry &entry, const QDBusMessage &message);
    // The path of the object, made when it has none, with one more reference of the client.
    QString Hold(const std::shared_ptr<TAutomationObject> &object, const QString &client,
                 const QString &parent = QString());
    void Release(const QString &path, const QString &client);
    // Removes the objects nobody holds; announces the end when the last one went.
    void Collect();
    std::shared_ptr<TAutomationObject> Create(const QString &className);
    // Runs on the bus's thread: reads nothing but the path, the fixed description and the paths
    // published for it.
    QString Introspect(const QString &path) const;
    // Hands the paths of the live objects to the bus's thread, for the introspection to list.
    void PublishPaths();

    IAutomationHost *m_host;
    bool m_activated;
    QDBusConnection m_connection;
    BusObject *m_busObject = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    QHash<QString, Entry> m_objects;
    QHash<QString, std::shared_ptr<TAutomationObject>> m_standing;
    QHash<const TAutomationObject *, QString> m_paths;
    quint64 m_nextId = 1;
    bool m_started = false;
    mutable QMutex m_publishedLock;
    QStringList m_publishedPaths; // under the lock
};

} // namespace kv::automation
