/*
 * Puts the program's automation objects on a D-Bus connection and keeps count of which client
 * holds which object. A message comes in through one virtual object for the whole path tree, is
 * moved to the server's thread and goes to Dispatch(), which picks the server itself, a standing
 * object or a held one. Hold(), Release(), ClientGone() and Collect() work on the same tables of
 * held objects and publish their paths for introspection. One XML description serves both
 * introspection and the signature check of method calls. Start switches and the activation file,
 * which lets the bus start the program, are handled here too.
 */
#include "automation/automationserver.h"

#include "automation/automationhost.h"
#include "automation/objects.h"
#include "automation/plugin.h"
#include "automationxml.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kv::automation {

namespace {

// Ends in a dot, so that a class or interface name can be appended. Interface names built from it
// must match those in the XML description, or their members are not found.
const QString kInterfacePrefix = u"com.tolvane.Korvex."_s;
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;
const QString kIntrospectable = u"org.freedesktop.DBus.Introspectable"_s;
const QString kPeer = u"org.freedesktop.DBus.Peer"_s;

// Gives the upper-case name of an argument written as "--name", "/name" or "-name", and an empty
// string for anything else. The whole rest is kept: "/automation" gives "AUTOMATION", while an
// absolute path such as "/home/a.html" gives "HOME/A.HTML", which matches no switch.
QString stripSwitch(const QString &argument)
{
    // Tested before the single dash, which would otherwise leave "-AUTOMATION" of "--automation".
    if (argument.size() > 2 && argument.startsWith(u"--"))
        return argument.mid(2).toUpper();
    if (argument.size() > 1 && (argument.startsWith(u'/') || argument.startsWith(u'-')))
        return argument.mid(1).toUpper();
    return {};
}

// Member name -> input signature, per interface, read from the description once.
using MemberTable = QHash<QString, QString>;
struct Description {
    QHash<QString, MemberTable> methods;
    // Kept as raw text, since Introspect() pastes these elements together for whatever class a
    // path stands for.
    QHash<QString, QString> fragments; // the <interface> element of each interface
};

// The XML is read once, on the first call. Initialising a function's static is thread-safe in C++,
// which matters because both introspection and dispatching come here.
const Description &description()
{
    static const Description parsed = [] {
        Description d;
        const QString xml = InterfaceXml();
        QXmlStreamReader reader(xml);
        QString interface, method, signature;
        qsizetype interfaceStart = -1;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) {
                const auto name = reader.name();
                if (name == u"interface"_s) {
                    interface = reader.attributes().value(u"name"_s).toString();
                    // The closing quote is part of the search text, so a name that is only the
                    // beginning of another does not match. The XML has to write name as the first
                    // attribute after a single blank; otherwise nothing is found and the interface
                    // gets no fragment.
                    interfaceStart = xml.indexOf(u"<interface name=\""_s + interface + u'"');
                } else if (name == u"method"_s) {
                    method = reader.attributes().value(u"name"_s).toString();
                    signature.clear();
                } else if (name == u"arg"_s && !method.isEmpty()
                           && reader.attributes().value(u"direction"_s) != u"out"_s) {
                    // The types of the input arguments are strung together: inputs of type "s" and
                    // "b" give "sb". An argument without a direction counts as input, which is the
                    // D-Bus default for methods.
                    signature += reader.attributes().value(u"type"_s).toString();
                }
            } else if (reader.isEndElement()) {
                const auto name = reader.name();
                if (name == u"method"_s) {
                    d.methods[interface].insert(method, signature);
                    // An empty method name marks that the reader is outside a method, so that
                    // arguments of other elements, such as signals, are not added to a signature.
                    method.clear();
                } else if (name == u"interface"_s && interfaceStart >= 0) {
                    const QString end = u"</interface>"_s;
                    const qsizetype stop = xml.indexOf(end, interfaceStart);
                    // The length runs from the start tag through the end tag: the distance between
                    // the two plus the 12 characters of the end tag itself.
                    d.fragments.insert(interface, xml.mid(interfaceStart, stop - interfaceStart + end.size()) + u'\n');
                }
            }
        }
        return d;
    }();
    return parsed;
}

// The order counts: for a call that names no interface, DispatchObject() takes the first one here
// that has the member. An unknown class gives an empty list, so no member of it can be called and
// introspection shows no interface.
QStringList interfacesOf(const QString &coClass)
{
    if (coClass == u"KVApplication"_s)
        return {kInterfacePrefix + u"IKVApplication"_s};
    if (coClass == u"KVDocuments"_s)
        return {kInterfacePrefix + u"IKVDocuments"_s};
    if (coClass == u"KVTextDocument"_s)
        return {kInterfacePrefix + u"IKVTextDocument"_s, kInterfacePrefix + u"IKVGenericDocument"_s};
    if (coClass == u"KVGenericDocument"_s)
        return {kInterfacePrefix + u"IKVGenericDocument"_s};
    if (coClass == u"KVUtility"_s)
        return {kInterfacePrefix + u"IKVUtility"_s};
    if (coClass == u"Plugin"_s)
        return {kInterfacePrefix + u"ITPlugin"_s};
    return {};
}

// The value has to be an object path and not a plain string to travel as D-Bus type "o". A D-Bus
// path can not be empty, so "/" stands for no object.
QVariant pathValue(const QString &path)
{
    return QVariant::fromValue(QDBusObjectPath(path.isEmpty() ? u"/"_s : path));
}

// The signature of the call's arguments (a call made inside the process has not been marshalled and
// carries none yet).
QString signatureOf(const QDBusMessage &message)
{
    QString signature = message.signature();
    if (!signature.isEmpty() || message.arguments().isEmpty())
        return signature;
    // Rebuilt from the types of the values: a QString followed by a bool gives "sb", the same form
    // as the description's signatures, so both kinds of call pass the same check.
    for (const QVariant &argument : message.arguments())
        signature += QString::fromLatin1(QDBusMetaType::typeToSignature(argument.metaType()));
    return signature;
}

QDBusMessage reply(const QDBusMessage &message, const QVariantList &values = {})
{
    return message.createReply(values);
}

// The error name carries the class, as in "KVDocuments.Error" after the prefix, so a client can
// tell which kind of object failed.
QDBusMessage errorFor(const QDBusMessage &message, const QString &coClass, const QString &text)
{
    return message.createErrorReply(kInterfacePrefix + coClass + u".Error"_s, text);
}

// ----- the plug-in members from their table -------------------------------------------------------

using PluginCall = std::function<QVariantList(TPlugin &, const QVariantList &)>;

// Maps a plug-in member's name to a function that unpacks the arguments, calls the TPlugin method
// of that name and packs the result. DispatchObject() checks the signature first, so the wrappers
// take arguments by position without testing them.
const QHash<QString, PluginCall> &pluginCalls()
{
    static const QHash<QString, PluginCall> calls = [] {
        QHash<QString, PluginCall> c;
// Each macro of this family covers one shape of call: what goes in or comes out, with S for a
// string and L for an integer. A member with a new shape needs a macro of its own here, or the
// table does not compile.
#define KV_PLUGIN_CALL_NONE(name)                                                                          \
    c.insert(QStringLiteral(#name), [](TPlugin &p, const QVariantList &) { p.name(); return QVariantList(); });
#define KV_PLUGIN_CALL_IN_S(name)                                                                          \
    c.insert(QStringLiteral(#name), [](TPlugin &p, const QVariantList &a) { p.name(a.value(0).toString()); return QVariantList(); });
#define KV_PLUGIN_CALL_IN_SS(name)                                                                         \
    c.insert(QStringLiteral(#name), [](TPlugin &p, const QVariantList &a) {                                        \
        p.name(a.value(0).toString(), a.value(1).toString());                                              \
        return QVariantList();                                                                             \
    });
// The method may give no string at all. D-Bus has no null string, so that case is sent as an empty
// one.
#define KV_PLUGIN_CALL_OUT_S(name)                                                                         \
    c.insert(QStringLiteral(#name), [](TPlugin &p, const QVariantList &) { return QVariantList{p.name().value_or(QString())}; });
#define KV_PLUGIN_CALL_OUT_L(name)                                                                         \
    c.insert(QStringLiteral(#name), [](TPlugin &p, const QVariantList &) { return QVariantList{p.name()}; });
#define KV_PLUGIN_CALL_IN_L(name)                                                                          \
    c.insert(QStringLiteral(#name), [](TPlugin &p, const QVariantList &a) { p.name(a.value(0).toInt()); return QVariantList(); });
#define KV_PLUGIN_CALL_IN_LL(name)                                                                         \
    c.insert(QStringLiteral(#name), [](TPlugin &p, const QVariantList &a) {                                        \
        p.name(a.value(0).toInt(), a.value(1).toInt());                                                    \
        return QVariantList();                                                                             \
    });
// The shape column of the member table is pasted onto the macro name, so a row with shape IN_S
// expands to KV_PLUGIN_CALL_IN_S(name). The number and the parameter names of a row are not used
// here. The macro is undefined after the include, which leaves the table free to be expanded
// differently elsewhere.
#define KV_PLUGIN_MEMBER(id, name, shape, p1, p2) KV_PLUGIN_CALL_##shape(name)
#include "automation/pluginmembers.inc"
#undef KV_PLUGIN_MEMBER
        return c;
    }();
    return calls;
}

// The plug-in object of the bus: the members of TPlugin.
class TPluginObject : public TAutomationObject {
public:
    explicit TPluginObject(IAutomationHost *host) : plugin(host) {}
    // This name does two jobs: interfacesOf() finds the interface by it, and Hold() uses it as the
    // class folder in the object's path.
    QString CoClass() const override { return u"Plugin"_s; }
    // Held by value, so each plug-in object on the bus has a TPlugin of its own that lives as long
    // as the object does.
    TPlugin plugin;
};

} // namespace

// ----- start switches and registration ------------------------------------------------------------

StartMode ParseStartMode(const QStringList &arguments)
{
    // Registering or unregistering ends the scan at once, while the automation switch only sets
    // the mode and lets the scan go on. So "/automation /regserver" gives RegServer, and of
    // "/unregserver /regserver" the first one wins.
    StartMode mode = StartMode::Normal;
    for (const QString &argument : arguments) {
        const QString name = stripSwitch(argument);
        if (name == u"AUTOMATION"_s || name == u"EMBEDDING"_s)
            mode = StartMode::Automation;
        else if (name == u"REGSERVER"_s)
            return StartMode::RegServer;
        else if (name == u"UNREGSERVER"_s)
            return StartMode::UnregServer;
    }
    return mode;
}

// The names here must stay the same as those ParseStartMode() tests: a switch missing here would
// be left among the arguments by WithoutStartSwitches().
bool IsStartSwitch(const QString &argument)
{
    const QString name = stripSwitch(argument);
    return name == u"AUTOMATION"_s || name == u"EMBEDDING"_s || name == u"REGSERVER"_s || name == u"UNREGSERVER"_s;
}

QStringList WithoutStartSwitches(const QStringList &arguments)
{
    QStringList rest;
    for (const QString &argument : arguments) {
        if (!IsStartSwitch(argument))
            rest << argument;
    }
    return rest;
}

QString ServiceName() { return u"com.tolvane.Korvex"_s; }
QString ServerPath() { return u"/com/tolvane/Korvex"_s; }

// The session bus looks for activation files in "dbus-1/services" below the user's data folder. A
// relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the default below
// the home folder is taken.
QString ServiceFilePath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + u"/.local/share"_s;
    return dataHome + u"/dbus-1/services/"_s + ServiceName() + u".service"_s;
}

// Writes the activation file that makes the bus start the program when a client calls its name.
// The error pointer may be null; the text is then dropped and only the result tells of the
// failure.
bool RegisterServer(const QString &program, QString *error)
{
    // The activation file's Exec line is split like a shell command line: a program path with
    // blanks or quotes is quoted.
    QString exec = program;
    if (exec.contains(u' ') || exec.contains(u'"') || exec.contains(u'\'') || exec.contains(u'\\')) {
        // Backslashes are doubled first. The other way round, the backslash just put before a
        // quote would be doubled as well and the quote would no longer be escaped.
        exec.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
        exec = u'"' + exec + u'"';
    }
    // The switch at the end of the Exec line makes ParseStartMode() of the started program return
    // Automation.
    const QString text = u"[D-BUS Service]\nName="_s + ServiceName() + u"\nExec="_s + exec + u" /automation\n"_s;
    const QString path = ServiceFilePath();
    QString why;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        why = u"can not make the folder %1"_s.arg(QFileInfo(path).absolutePath());
    else
        kv::writeFileAtomically(path, text.toUtf8(), &why);
    // Success takes both: no reason for a failure was given, and the file is really there.
    if (why.isEmpty() && QFileInfo(path).isFile())
        return true;
    if (error)
        *error = u"Error creating system registry entry"_s + (why.isEmpty() ? QString() : u": "_s + why);
    return false;
}

// A file that does not exist counts as success, so unregistering twice, or without having
// registered, is no error.
bool UnregisterServer(QString *error)
{
    const QString path = ServiceFilePath();
    if (!QFileInfo::exists(path) || QFile::remove(path))
        return true;
    if (error)
        *error = u"Can not remove %1"_s.arg(path);
    return false;
}

QString InterfaceXml() { return QString::fromUtf8(kAutomationInterfaceXml); }

QString ServerWarningCaption() { return u"COM Server Warning"_s; }

QString ServerWarningText()
{
    return u"There are still active COM objects in this application.  One or more clients may have references "
           "to these objects, so manually closing this application may cause those client application(s) to "
           "fail.\n\nAre you sure you want to close this application?"_s;
}

// ----- the bus side -------------------------------------------------------------------------------

class TAutomationServer::BusObject : public QDBusVirtualObject {
public:
    // The server makes this object in Start() and deletes it in Stop(), so the plain pointer back
    // to the server stays valid for the object's whole life.
    explicit BusObject(TAutomationServer *server) : m_server(server) {}

    // Unlike handleMessage(), this does not change over to the server's thread. Introspect()
    // therefore must not touch the object tables and reads the published copy of the paths
    // instead.
    QString introspect(const QString &path) const override { return m_server->Introspect(path); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Introspection is answered from introspect().
        if (message.interface() == kIntrospectable || message.interface() == kPeer)
            return false;
        // Calls run on the main thread, between the program's own events, one at a time.
        TAutomationServer *server = m_server;
        if (QThread::currentThread() == server->thread()) {
            // Dispatch() gives back a reply or an error for each message, and it is sent here by
            // hand, because a virtual object gets no automatic reply.
            QDBusConnection(connection).send(server->Dispatch(message));
        } else {
            // The message and the connection are captured by value, since the call runs later from
            // the server's event loop, when the references handed in here are gone. With the
            // server as context object, the call is dropped if the server is destroyed first.
            QMetaObject::invokeMethod(
                server, [server, message, connection] { QDBusConnection(connection).send(server->Dispatch(message)); },
                Qt::QueuedConnection);
        }
        // Tells Qt that the message is taken care of, even if the answer is still to come; with
        // false, Qt would answer the caller with an error itself.
        return true;
    }

private:
    TAutomationServer *m_server;
};

// The connection member starts with a name that stands for no open connection, which gives a
// disconnected one until Start() puts a real one in. The host is kept as a plain pointer and
// handed to objects made later, so it has to outlive the server and its objects.
TAutomationServer::TAutomationServer(IAutomationHost *host, bool activated, QObject *parent)
    : QObject(parent), m_host(host), m_activated(activated), m_connection(u"korvex-none"_s)
{
    // The standing objects: always there, held by no client, and not counted.
    m_standing.insert(ServerPath() + u"/Documents"_s, std::make_shared<TKVDocuments>(host));
    m_standing.insert(ServerPath() + u"/ActiveDocument"_s, std::make_shared<TKVTextDocument>(host, true));
    m_standing.insert(ServerPath() + u"/Utility"_s, std::make_shared<TKVUtility>(host));
    m_standing.insert(ServerPath() + u"/Plugin"_s, std::make_shared<TPluginObject>(host));
}

TAutomationServer::~TAutomationServer() { Stop(); }

// The objects are registered before the service name is asked for, because a client waiting for
// the name may call as soon as it appears and must find them there. Returns false with a text in
// error, if that is not null, when the connection is down, the path is taken or the name is
// refused.
bool TAutomationServer::Start(const QDBusConnection &connection, QString *error)
{
    // A second Start() first takes back what the earlier one registered, so the bus object and the
    // watcher are not made twice.
    Stop();
    if (!connection.isConnected()) {
        if (error)
            *error = connection.lastError().message();
        return false;
    }
    m_connection = connection;
    m_busObject = new BusObject(this);
    // SubPath brings the messages for all paths below the server path to this one object, so
    // Hold() can hand out new paths without registering each of them.
    if (!m_connection.registerVirtualObject(ServerPath(), m_busObject, QDBusConnection::SubPath)) {
        if (error)
            *error = u"The path %1 is taken on the bus"_s.arg(ServerPath());
        delete m_busObject;
        m_busObject = nullptr;
        return false;
    }
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(m_connection);
    // Only the end of a client's name is of interest: a client that quits or crashes without
    // calling Release() is found this way, and ClientGone() gives up its references.
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TAutomationServer::ClientGone);
    // Set before the name is requested: if the name is refused, Stop() still knows that there is a
    // registered path, a bus object and a watcher to clear away.
    m_started = true;
    if (!m_connection.registerService(ServiceName())) {
        // A name that another connection owns is refused without an error of the bus.
        if (error) {
            *error = m_connection.lastError().message();
            if (error->isEmpty())
                *error = u"the name %1 is held by another program on the session bus (another copy of Korvex, perhaps)"_s
                             .arg(ServiceName());
        }
        return false;
    }
    return true;
}

// Does nothing unless started, so the destructor and Start() can call it at any time. The tables
// of held objects are left as they are; only the bus side goes.
void TAutomationServer::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_connection.unregisterService(ServiceName());
    // Has to come before the delete, as the connection passes messages to the registered object
    // until it is unregistered.
    m_connection.unregisterObject(ServerPath(), QDBusConnection::UnregisterTree);
    delete m_busObject;
    m_busObject = nullptr;
    delete m_watcher;
    m_watcher = nullptr;
}

// Answers whether the program may close: at once when no client holds an object, otherwise by
// asking the user, and then only Yes allows it.
bool TAutomationServer::QueryClose()
{
    if (m_objects.isEmpty())
        return true;
    return MessageBoxWithCaption(ServerWarningText(), ServerWarningCaption(), mtWarning, mbYesNo) == idYes;
}

QString TAutomationServer::Introspect(const QString &path) const
{
    const Description &d = description();
    // Translates the node names of the standing objects to their classes: "ActiveDocument" shows
    // the interfaces of KVTextDocument.
    static const QHash<QString, QString> standing = {{u"Documents"_s, u"KVDocuments"_s},
                                                     {u"ActiveDocument"_s, u"KVTextDocument"_s},
                                                     {u"Utility"_s, u"KVUtility"_s},
                                                     {u"Plugin"_s, u"Plugin"_s}};
    // The objects below the path, one level down: the standing objects and a folder per class of
    // the objects clients hold below the server, each object's number below its class.
    QStringList children;
    {
        // Held just for reading the copied paths. PublishPaths() takes the same lock when it
        // replaces them.
        const QMutexLocker lock(&m_publishedLock);
        const QString below = path + u'/';
        for (const QString &live : m_publishedPaths)
            if (live.startsWith(below))
                children << live.mid(below.size()).section(u'/', 0, 0);
    }
    if (path == ServerPath())
        children << standing.keys();
    // Two held objects of one class give the same folder name, which must appear as a single node.
    children.removeDuplicates();
    std::sort(children.begin(), children.end());
    QString nodes;
    for (const QString &child : std::as_const(children))
        nodes += u"  <node name=\""_s + child + u"\"/>\n"_s;

    if (path == ServerPath())
        return d.fragments.value(kInterfacePrefix + u"Server"_s) + nodes;
    QString coClass = path.mid(ServerPath().size() + 1).section(u'/', 0, 0);
    // One level below the server there is either a standing object, translated to its class, or a
    // class folder such as "KVDocuments", which is not in the map and becomes an empty class
    // without interfaces. Two levels below, as in "KVDocuments/3", the folder name is the class
    // already. Any other depth shows child nodes alone.
    if (path.count(u'/') == ServerPath().count(u'/') + 1)
        coClass = standing.value(coClass);
    else if (path.count(u'/') != ServerPath().count(u'/') + 2)
        return nodes;
    QString xml;
    for (const QString &interface : interfacesOf(coClass))
        xml += d.fragments.value(interface);
    return xml + nodes;
}

// To be called after each change to the keys of m_objects, as Hold() and Collect() do; otherwise
// introspection goes on showing the old set of objects.
void TAutomationServer::PublishPaths()
{
    const QMutexLocker lock(&m_publishedLock);
    m_publishedPaths = m_objects.keys();
}

// Makes an object by its class name in any letter case, with or without the program's prefix,
// whose seven characters are cut off. An unknown name gives nullptr. The new object is not yet
// known to the server: it gets a path and a reference in Hold().
std::shared_ptr<TAutomationObject> TAutomationServer::Create(const QString &className)
{
    QString name = className;
    if (name.startsWith(u"Korvex."_s, Qt::CaseInsensitive))
        name = name.mid(7);
    name = name.toLower();
    if (name == u"kvapplication"_s)
        return std::make_shared<TKVApplication>(m_host);
    if (name == u"kvdocuments"_s)
        return std::make_shared<TKVDocuments>(m_host);
    if (name == u"kvtextdocument"_s)
        return std::make_shared<TKVTextDocument>(m_host, false);
    if (name == u"kvgenericdocument"_s)
        return std::make_shared<TKVGenericDocument>();
    if (name == u"kvutility"_s)
        return std::make_shared<TKVUtility>(m_host);
    if (name == u"plugin"_s)
        return std::make_shared<TPluginObject>(m_host);
    return nullptr;
}

// Gives the path under which a client reaches the object and counts one reference for that client.
// An object that is held already keeps its path, so handing it out twice to the same client asks
// for two releases. A null object gives "/".
QString TAutomationServer::Hold(const std::shared_ptr<TAutomationObject> &object, const QString &client,
                                const QString &parent)
{
    if (!object)
        return u"/"_s;
    QString path = m_paths.value(object.get());
    if (path.isEmpty()) {
        // The number goes up with each new object and is not taken again here, so an old path in a
        // client's hands does not lead to a different object later.
        path = ServerPath() + u'/' + object->CoClass() + u'/' + QString::number(m_nextId++);
        m_objects.insert(path, Entry{object, {}, parent});
        m_paths.insert(object.get(), path);
        PublishPaths();
    }
    Entry &entry = m_objects[path];
    // Without a client name no reference is counted; such an object goes at the next Collect()
    // unless its parent is still held.
    if (!client.isEmpty()) {
        // One watch per client is enough however many objects it holds. There is no watcher while
        // the server is not started.
        if (m_watcher && !m_watcher->watchedServices().contains(client))
            m_watcher->addWatchedService(client);
        ++entry.references[client];
    }
    return path;
}

// Gives back one reference of this client. An unknown path, or an object this client does not
// hold, is passed over silently, so one client can not use up the references of another.
void TAutomationServer::Release(const QString &path, const QString &client)
{
    auto it = m_objects.find(path);
    if (it == m_objects.end())
        return;
    auto ref = it->references.find(client);
    if (ref == it->references.end())
        return;
    // The client's entry is removed at zero, because Collect() takes any remaining entry as a sign
    // that the object is held.
    if (--ref.value() <= 0)
        it->references.erase(ref);
    Collect();
}

void TAutomationServer::ClientGone(const QString &client)
{
    // All references of the client go at once, whatever their number, since no further Release()
    // can come from it.
    for (Entry &entry : m_objects)
        entry.references.remove(client);
    if (m_watcher)
        m_watcher->removeWatchedService(client);
    Collect();
}

// Drops the objects that nothing holds. An object is held by a client's reference or by a parent
// that is still in the table, so releasing the parent can free its children too.
void TAutomationServer::Collect()
{
    const bool hadObjects = !m_objects.isEmpty();
    bool removed = true;
    // Repeated until a pass removes nothing: a child visited before its parent still counts as
    // held in that pass. If such a child and its parent are both unreferenced, the first pass
    // removes the parent, the second the child, and the third ends the loop.
    while (removed) {
        removed = false;
        for (auto it = m_objects.begin(); it != m_objects.end();) {
            const bool held = !it->references.isEmpty() || (!it->parent.isEmpty() && m_objects.contains(it->parent));
            if (held) {
                ++it;
                continue;
            }
            // Removed while the object still exists. The table is keyed by address, and a later
            // object at the same address would otherwise be given the old path.
            m_paths.remove(it->object.get());
            it = m_objects.erase(it);
            removed = true;
        }
    }
    PublishPaths();
    // Signals the change from some objects to none, not the mere lack of objects, so a client that
    // leaves without ever holding one does not set it off. A program that was not started for
    // automation stays silent.
    if (hadObjects && m_objects.isEmpty() && m_activated)
        Q_EMIT LastObjectReleased();
}

QDBusMessage TAutomationServer::Dispatch(const QDBusMessage &message)
{
    const QString path = message.path();
    if (path == ServerPath())
        return DispatchServer(message);
    // A copy whose shared pointer keeps the object alive for the length of the call. Changes to
    // its references would be lost, so they go through Hold() and Release(), which work on the
    // table itself.
    Entry entry;
    if (auto standing = m_standing.constFind(path); standing != m_standing.constEnd()) {
        entry.object = standing.value();
        // The standing text document always stands for the active document, also after a Close.
        if (auto *text = dynamic_cast<TKVTextDocument *>(entry.object.get()))
            text->SetDocument(1);
    } else {
        auto it = m_objects.find(path);
        if (it == m_objects.end())
            return message.createErrorReply(QDBusError::UnknownObject, u"No object at %1"_s.arg(path));
        // The entry stays while the call runs, even when a modal dialog inside it lets the client go.
        entry = it.value();
    }
    // Taken before the call, for use in the error replies below.
    const QString coClass = entry.object->CoClass();
    try {
        if (message.interface() == kProperties)
            return DispatchProperties(entry, message);
        return DispatchObject(path, entry, message);
    } catch (const Exception &e) {
        // Whatever is thrown inside a call ends in one of these handlers and becomes an error
        // reply, so the client gets its answer and nothing is thrown through the event loop.
        return errorFor(message, coClass, e.Message());
    } catch (const std::exception &e) {
        return errorFor(message, coClass, QString::fromUtf8(e.what()));
    } catch (...) {
        return errorFor(message, coClass, u"Catastrophic failure"_s);
    }
}

QDBusMessage TAutomationServer::DispatchServer(const QDBusMessage &message)
{
    const QString interface = message.interface();
    // D-Bus lets a caller leave the interface out, so an empty one is accepted.
    if (!interface.isEmpty() && interface != kInterfacePrefix + u"Server"_s)
        return message.createErrorReply(QDBusError::UnknownInterface, u"No interface %1"_s.arg(interface));
    const QVariantList args = message.arguments();
    if (message.member() == u"CreateObject"_s && signatureOf(message) == u"s"_s) {
        std::shared_ptr<TAutomationObject> object = Create(args.value(0).toString());
        if (!object)
            return message.createErrorReply(kInterfacePrefix + u"Server.Error"_s,
                                            u"Class not registered: %1"_s.arg(args.value(0).toString()));
        // The new object is held for the caller before its path is sent, so the client already
        // owns one reference when it learns the path and has to give it back with Release().
        return reply(message, {pathValue(Hold(object, message.service()))});
    }
    if (message.member() == u"Release"_s && signatureOf(message) == u"o"_s) {
        Release(args.value(0).value<QDBusObjectPath>().path(), message.service());
        return reply(message);
    }
    return message.createErrorReply(QDBusError::UnknownMethod,
                                    u"No method %1 with signature %2"_s.arg(message.member(), message.signature()));
}

// Answers the standard Get, Set and GetAll calls. Properties are found by the object's class and
// the property name.
QDBusMessage TAutomationServer::DispatchProperties(Entry &entry, const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    const QString member = message.member();
    // Get and Set carry the interface name as the first argument and the property name as the
    // second. GetAll has no second argument and does not use this.
    const QString name = args.value(1).toString();
    TAutomationObject *object = entry.object.get();
    const QString client = message.service();
    // Becomes the parent of objects that a property hands out, which keeps them alive as long as
    // this object is held.
    const QString path = m_paths.value(object);
    auto noProperty = [&] {
        return message.createErrorReply(QDBusError::InvalidArgs, u"No property %1"_s.arg(name));
    };
    // Gives the value, or nothing when the class has no such property. Reading Documents or
    // Utility is not free of effects: each read holds the object once more for the client.
    auto get = [&](const QString &property) -> std::optional<QVariant> {
        if (auto *app = dynamic_cast<TKVApplication *>(object)) {
            if (property == u"Version"_s)
                return app->Version();
            if (property == u"AppPath"_s)
                return app->AppPath();
            if (property == u"Documents"_s)
                return pathValue(Hold(app->Documents(), client, path));
            if (property == u"Utility"_s)
                return pathValue(Hold(app->Utility(), client, path));
        } else if (auto *docs = dynamic_cast<TKVDocuments *>(object)) {
            if (property == u"Count"_s)
                return docs->Count();
        } else if (auto *text = dynamic_cast<TKVTextDocument *>(object)) {
            if (property == u"Text"_s)
                return text->Text();
        }
        return std::nullopt;
    };
    if (member == u"Get"_s && signatureOf(message) == u"ss"_s) {
        std::optional<QVariant> value = get(name);
        if (!value)
            return noProperty();
        // The D-Bus standard declares the result of Get as a variant, hence the extra wrapping; a
        // bare value would arrive with the wrong signature.
        return reply(message, {QVariant::fromValue(QDBusVariant(*value))});
    }
    if (member == u"Set"_s && signatureOf(message) == u"ssv"_s) {
        auto *text = dynamic_cast<TKVTextDocument *>(object);
        const QVariant value = args.value(2).value<QDBusVariant>().variant();
        // Text of a text document is the one property that can be written. Other names, unknown
        // ones included, are answered as read-only.
        if (!text || name != u"Text"_s)
            return message.createErrorReply(QDBusError::PropertyReadOnly, u"Property %1 can not be set"_s.arg(name));
        // Checked because toString() would quietly turn a number or a bool into text and overwrite
        // the document with it.
        if (value.metaType().id() != QMetaType::QString)
            return message.createErrorReply(QDBusError::InvalidArgs, u"Text takes a string"_s);
        text->SetText(value.toString());
        return reply(message);
    }
    if (member == u"GetAll"_s && signatureOf(message) == u"s"_s) {
        // Every property but those that hand out objects.
        QVariantMap all;
        // Asking for Documents or Utility here would take references the client did not request.
        // Names the class does not have are skipped, so a documents object answers with Count
        // alone.
        for (const QString &property : {u"Version"_s, u"AppPath"_s, u"Count"_s, u"Text"_s}) {
            if (std::optional<QVariant> value = get(property))
                all.insert(property, *value);
        }
        return reply(message, {all});
    }
    return message.createErrorReply(QDBusError::UnknownMethod, u"No method %1"_s.arg(member));
}

// Finds the interface, checks the member and its signature against the description, and then calls
// the method by name. The branches below rely on these checks when they read arguments by
// position.
QDBusMessage TAutomationServer::DispatchObject(const QString &path, Entry &entry, const QDBusMessage &message)
{
    TAutomationObject *object = entry.object.get();
    const QString coClass = object->CoClass();
    const QString member = message.member();
    const Description &d = description();
    const QStringList interfaces = interfacesOf(coClass);
    QString interface = message.interface();
    if (interface.isEmpty()) {
        for (const QString &candidate : interfaces) {
            if (d.methods.value(candidate).contains(member)) {
                interface = candidate;
                break;
            }
        }
    }
    if (!interfaces.contains(interface) || !d.methods.value(interface).contains(member))
        return message.createErrorReply(QDBusError::UnknownMethod,
                                        u"No method %1 in %2 of %3"_s.arg(member, interface, coClass));
    // The description holds one signature per name and interface, so members can not be overloaded
    // by their argument types.
    if (d.methods.value(interface).value(member) != signatureOf(message))
        return message.createErrorReply(QDBusError::InvalidArgs,
                                        u"%1 takes (%2), not (%3)"_s.arg(member, d.methods.value(interface).value(member),
                                                                         signatureOf(message)));
    const QVariantList a = message.arguments();
    const QString client = message.service();

    // A member that is described in the XML but missing from the plug-in table gives an empty
    // function; calling it throws std::bad_function_call, which Dispatch() turns into an error
    // reply.
    if (auto *plugin = dynamic_cast<TPluginObject *>(object))
        return reply(message, pluginCalls().value(member)(plugin->plugin, a));

    if (auto *app = dynamic_cast<TKVApplication *>(object)) {
        if (member == u"BringToFront"_s) {
            // Returns nothing, and nothing that fails inside reaches the client.
            try {
                app->BringToFront();
            } catch (...) {
            }
            return reply(message);
        }
    } else if (auto *docs = dynamic_cast<TKVDocuments *>(object)) {
        if (member == u"Open"_s)
            return reply(message, {docs->Open(a.value(0).toString())});
        if (member == u"CloseAll"_s)
            return reply(message, {docs->CloseAll()});
        if (member == u"SaveAll"_s)
            return reply(message, {docs->SaveAll()});
        // Held without a parent, unlike the objects a property hands out: the document stays after
        // the client has released the documents object. If there is no document, the client gets
        // "/".
        if (member == u"Item"_s)
            return reply(message, {pathValue(Hold(docs->Item(a.value(0).toInt()), client))});
        if (member == u"Add"_s)
            return reply(message, {pathValue(Hold(docs->Add(a.value(0).toString()), client))});
    } else if (auto *utility = dynamic_cast<TKVUtility *>(object)) {
        if (member == u"ExtractFileName"_s)
            return reply(message, {TKVUtility::ExtractFileName(a.value(0).toString())});
        if (member == u"ExtractFilePath"_s)
            return reply(message, {TKVUtility::ExtractFilePath(a.value(0).toString())});
        if (member == u"GetRelativePath"_s)
            return reply(message, {TKVUtility::GetRelativePath(a.value(0).toString(), a.value(1).toString())});
        if (member == u"HTMLGetAttribute"_s)
            return reply(message, {TKVUtility::HTMLGetAttribute(a.value(0).toString(), a.value(1).toString())});
        if (member == u"GetImageSize"_s) {
            // Height comes before width in the arguments and in the reply. Both go in with the
            // caller's values and are passed on as variables, and the reply sends them back ahead
            // of the result.
            qint32 height = a.value(1).toInt(), width = a.value(2).toInt();
            const bool value = utility->GetImageSize(a.value(0).toString(), height, width);
            return reply(message, {height, width, value});
        }
    } else if (auto *doc = dynamic_cast<TKVGenericDocument *>(object)) {
        // Null for a generic document, which then skips the text members below and ends at the
        // unknown-method error.
        auto *text = dynamic_cast<TKVTextDocument *>(object);
        // The members both document classes have.
        if (member == u"CanUndo"_s)
            return reply(message, {doc->CanUndo()});
        if (member == u"CanRedo"_s)
            return reply(message, {doc->CanRedo()});
        if (member == u"Filename"_s)
            return reply(message, {doc->Filename()});
        if (member == u"Modified"_s)
            return reply(message, {doc->Modified()});
        if (member == u"Close"_s)
            return reply(message, {doc->Close()});
        if (member == u"Print"_s) {
            doc->Print();
            return reply(message);
        }
        if (member == u"Redo"_s)
            return reply(message, {doc->Redo()});
        if (member == u"Save"_s)
            return reply(message, {doc->Save()});
        if (member == u"SaveAs"_s)
            return reply(message, {doc->SaveAs(a.value(0).toString())});
        if (member == u"Undo"_s)
            return reply(message, {doc->Undo()});
        if (member == u"SetDocument"_s) {
            // On the standing text document this choice lasts for the current call alone, as
            // Dispatch() sets it back to 1 before the next one.
            doc->SetDocument(a.value(0).toUInt());
            return reply(message);
        }
        if (text) {
            if (member == u"SelText"_s)
                return reply(message, {text->SelText()});
            if (member == u"SelectLine"_s)
                return reply(message, {text->SelectLine(a.value(0).toInt())});
            if (member == u"SelStart"_s)
                return reply(message, {text->SelStart()});
            if (member == u"SelLength"_s)
                return reply(message, {text->SelLength()});
            if (member == u"ClearAll"_s) {
                text->ClearAll();
                return reply(message);
            }
            if (member == u"InsertContainer"_s) {
                text->InsertContainer(a.value(0).toString(), a.value(1).toString(), a.value(2).toBool());
                return reply(message);
            }
            if (member == u"InsertText"_s) {
                text->InsertText(a.value(0).toString(), a.value(1).toBool());
                return reply(message);
            }
            if (member == u"SelectCurrentLine"_s) {
                text->SelectCurrentLine();
                return reply(message);
            }
            if (member == u"SelectAll"_s) {
                text->SelectAll();
                return reply(message);
            }
            using Move = void (TKVTextDocument::*)(bool);
            // The cursor members all take a single bool, so one table of member pointers replaces
            // a branch for each. A new one needs its entry here and its method in the description.
            static const QHash<QString, Move> moves = {
                {u"CursorLeft"_s, &TKVTextDocument::CursorLeft},
                {u"CursorRight"_s, &TKVTextDocument::CursorRight},
                {u"CursorWordLeft"_s, &TKVTextDocument::CursorWordLeft},
                {u"CursorWordRight"_s, &TKVTextDocument::CursorWordRight},
                {u"CursorDown"_s, &TKVTextDocument::CursorDown},
                {u"CursorUp"_s, &TKVTextDocument::CursorUp},
                {u"CursorPageDown"_s, &TKVTextDocument::CursorPageDown},
                {u"CursorPageUp"_s, &TKVTextDocument::CursorPageUp},
                {u"CursorDocStart"_s, &TKVTextDocument::CursorDocStart},
                {u"CursorDocEnd"_s, &TKVTextDocument::CursorDocEnd},
                {u"CursorLineStart"_s, &TKVTextDocument::CursorLineStart},
                {u"CursorLineEnd"_s, &TKVTextDocument::CursorLineEnd},
            };
            // A name that is not in the table gives a null member pointer, and control falls
            // through to the error at the end.
            if (const Move move = moves.value(member)) {
                (text->*move)(a.value(0).toBool());
                return reply(message);
            }
        }
    }
    Q_UNUSED(path);
    // Reached when the description lists a member that none of the branches above handles.
    return message.createErrorReply(QDBusError::UnknownMethod, u"No method %1 in %2"_s.arg(member, coClass));
}

} // namespace kv::automation
