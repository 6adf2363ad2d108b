// The program driven over a private session bus: the registration switches, calls made with gdbus
// and with the Qt D-Bus client (for a text of 1 MB, beyond what a command line carries), the error
// convention, and bus activation with the end of the activated program when its client lets go.

#include "app/programharness.h"
#include "automation/automationserver.h"
#include "buildpaths.h"
#include "common/testsupport.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the real program against a private D-Bus daemon and checks what clients get back from it.
// The fixture points XDG_DATA_HOME at a temporary folder, so the activation file that the program
// writes is the one the private daemon reads. Calls go out by two routes: child processes (gdbus,
// Python) whose exit code and printed text are compared, and a Qt connection held in the test
// process. The bus must be started before either route is used, because both need the address the
// daemon prints.
const QString kName = u"com.tolvane.Korvex"_s;

// A session bus of the test's own (dbus-daemon), started with the environment given, so that it
// activates services from that environment's XDG_DATA_HOME and starts them with it.
class SessionBus {
public:
    // Qt keeps connections in a process-wide table by name. The entry has to go with this bus, or
    // the next test asking for "korvex-test" would be handed the connection to a daemon that has
    // already ended. It is dropped before the daemon is told to stop.
    ~SessionBus()
    {
        QDBusConnection::disconnectFromBus(u"korvex-test"_s);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(10000);
        }
    }
    // Returns true only once an address has been read, so a caller can use it at once. With
    // --nofork the daemon stays the direct child of this QProcess, which lets the destructor end
    // it.
    bool start(const QProcessEnvironment &environment)
    {
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_daemon.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        // Waits for a whole line, since reading earlier could give a cut-off address. If nothing
        // comes within about 30 seconds, readLine gives an empty text and start returns false.
        while (!m_daemon.canReadLine() && clock.elapsed() < 30000)
            m_daemon.waitForReadyRead(1000);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    // A second call gives the same connection again, because the name is already in Qt's table. It
    // must not be called before start has filled the address.
    QDBusConnection connection() { return QDBusConnection::connectToBus(address, u"korvex-test"_s); }

    QString address;

private:
    QProcess m_daemon;
};

// The code stays -1 when the process did not start, ran out of time or crashed, so a test for 0
// fails in each of these cases.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Blocks for up to two minutes without running the test's event loop. It therefore suits calls
// answered by another process, not by an object living in this one.
Outcome run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode has no valid meaning, so -1 takes its place.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

// Members are destroyed in reverse order: the bus goes first, while the data folder its daemon
// reads still exists, and the harness goes last.
class AutomationProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE_PROGRAM(u"dbus-daemon"_s, "dbus-daemon");
        KVTEST_REQUIRE_PROGRAM(u"gdbus"_s, "libglib2.0-bin");
        KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
        env = harness.environment();
        // Keeps the user's own registration out of the test: the switches write below this folder,
        // and a daemon started with env looks for services there.
        env.insert(u"XDG_DATA_HOME"_s, data.path());
    }
    // The reply comes back in gdbus's text form, a tuple even for a single value: a property
    // holding 1 prints as "(<1>,)", a plain true as "(true,)". The expected texts in the tests are
    // written that way.
    Outcome gdbus(const QString &path, const QString &method, const QStringList &arguments = {})
    {
        QStringList all{u"call"_s, u"--address"_s, bus.address, u"--dest"_s, kName, u"--object-path"_s, path,
                        u"--method"_s, method};
        return run(u"gdbus"_s, all + arguments, env);
    }
    // Waits until the program has its name on the bus.
    bool waitForName(QDBusConnection &connection)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (connection.interface()->isServiceRegistered(kName))
                return true;
            // qWait keeps the test's event loop running between two looks, which a plain sleep
            // would not do.
            QTest::qWait(100);
        }
        return false;
    }
    QString serviceFile() const { return data.path() + u"/dbus-1/services/com.tolvane.Korvex.service"_s; }
    // The path is made canonical because the Exec line of the activation file is compared with it
    // character by character.
    QString program() const { return QFileInfo(QStringLiteral(KORVEX_PROGRAM)).canonicalFilePath(); }

    kvtest::ProgramHarness harness;
    QTemporaryDir data;
    QProcessEnvironment env;
    SessionBus bus;
};

TEST_F(AutomationProgram, RegistrationSwitchesWriteAndRemoveTheActivationFileWithoutAWindow)
{
    // No display at all: a window could not even be tried.
    QProcessEnvironment bare = env;
    bare.remove(u"DISPLAY"_s);
    bare.remove(u"WAYLAND_DISPLAY"_s);
    bare.remove(u"QT_QPA_PLATFORM"_s);
    const Outcome reg = run(program(), {u"/regserver"_s}, bare);
    EXPECT_EQ(reg.code, 0) << reg.err.toStdString();
    QFile file(serviceFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              u"[D-BUS Service]\nName=com.tolvane.Korvex\nExec="_s + program() + u" /automation\n"_s);
    file.close();
    // The two switches are given in different forms on purpose of coverage: "/regserver" with a
    // slash in lower case, "-UNREGSERVER" with a dash in capitals. Both have to be understood.
    const Outcome unreg = run(program(), {u"-UNREGSERVER"_s}, bare);
    EXPECT_EQ(unreg.code, 0) << unreg.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(serviceFile()));
}

TEST_F(AutomationProgram, GdbusAndTheQtClientAddFillReadAndSaveADocument)
{
    ASSERT_TRUE(bus.start(env));
    // The program has to be given the private bus's address; otherwise it would look for the
    // session bus of whoever runs the tests.
    QProcess *korvex = harness.start({}, {{u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address}, {u"XDG_DATA_HOME"_s, data.path()}});
    ASSERT_FALSE(harness.waitForWindow(korvex).isEmpty());
    QDBusConnection client = bus.connection();
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(waitForName(client));
    // The start-up ends with a new Normal document; the document added below comes after it.
    QElapsedTimer started;
    started.start();
    QString before;
    while (started.elapsed() < 30000) {
        before = gdbus(u"/com/tolvane/Korvex/Documents"_s, u"org.freedesktop.DBus.Properties.Get"_s,
                       {u"com.tolvane.Korvex.IKVDocuments"_s, u"Count"_s})
                     .out;
        // The program can own its name before its first document exists, so a count of 0 or an
        // error only means another try. The assertion after the loop decides.
        if (before == u"(<1>,)"_s)
            break;
        QThread::msleep(100);
    }
    ASSERT_EQ(before, u"(<1>,)"_s);

    const Outcome added = gdbus(u"/com/tolvane/Korvex/Documents"_s, u"com.tolvane.Korvex.IKVDocuments.Add"_s, {u"HTML"_s});
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.startsWith(u"(objectpath '/com/tolvane/Korvex/KVTextDocument/"_s)) << added.out.toStdString();

    // Introspection lists the objects below the server, the standing ones and one a client holds,
    // as a client walking the tree finds them; each answers at its path.
    QDBusMessage add = QDBusMessage::createMethodCall(kName, u"/com/tolvane/Korvex/Documents"_s,
                                                      u"com.tolvane.Korvex.IKVDocuments"_s, u"Add"_s);
    add.setArguments({u"HTML"_s});
    // This document is added over the Qt connection, which stays open to the end of the test. A
    // gdbus call's connection ends with its process, so an object made that way has no client left
    // to hold it.
    const QDBusMessage held = client.call(add, QDBus::Block, 60000);
    ASSERT_EQ(held.type(), QDBusMessage::ReplyMessage) << held.errorMessage().toStdString();
    const QString heldPath = held.arguments().value(0).value<QDBusObjectPath>().path();
    const Outcome tree = run(u"gdbus"_s, {u"introspect"_s, u"--address"_s, bus.address, u"--dest"_s, kName,
                                         u"--object-path"_s, u"/com/tolvane/Korvex"_s, u"--recurse"_s},
                             env);
    ASSERT_EQ(tree.code, 0) << tree.err.toStdString();
    for (const QString &node : {u"/com/tolvane/Korvex/ActiveDocument"_s, u"/com/tolvane/Korvex/Documents"_s,
                                u"/com/tolvane/Korvex/Plugin"_s, u"/com/tolvane/Korvex/Utility"_s, heldPath}) {
        EXPECT_TRUE(tree.out.contains(u"node "_s + node + u" {"_s)) << node.toStdString() << "\n" << tree.out.toStdString();
        const Outcome answer = run(u"gdbus"_s, {u"introspect"_s, u"--address"_s, bus.address, u"--dest"_s, kName,
                                               u"--object-path"_s, node},
                                   env);
        EXPECT_TRUE(answer.out.contains(u"interface com.tolvane.Korvex."_s)) << node.toStdString();
    }

    // 1 MB of text through the Qt client, there and back.
    QString text;
    // Counts UTF-16 units and stops with the line that reaches 1,048,576. The numbered lines make
    // a lost or repeated piece show, the accents test the encoding, and "&amp;" must come back
    // unchanged.
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += u"<p>line %1 of the automation test: \u00e9t\u00e9 &amp; more</p>\n"_s.arg(i);
    const QString active = u"/com/tolvane/Korvex/ActiveDocument"_s;
    QDBusMessage set = QDBusMessage::createMethodCall(kName, active, u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    // Properties.Set takes its value as a variant. Without the QDBusVariant wrapper the text would
    // go out as a plain string and the call's signature would not match.
    set.setArguments({u"com.tolvane.Korvex.IKVTextDocument"_s, u"Text"_s, QVariant::fromValue(QDBusVariant(text))});
    const QDBusMessage setReply = client.call(set, QDBus::Block, 120000);
    ASSERT_EQ(setReply.type(), QDBusMessage::ReplyMessage) << setReply.errorMessage().toStdString();
    QDBusMessage get = QDBusMessage::createMethodCall(kName, active, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get.setArguments({u"com.tolvane.Korvex.IKVTextDocument"_s, u"Text"_s});
    const QDBusMessage getReply = client.call(get, QDBus::Block, 120000);
    ASSERT_EQ(getReply.type(), QDBusMessage::ReplyMessage) << getReply.errorMessage().toStdString();
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 1 MB each.
    EXPECT_TRUE(getReply.arguments().value(0).value<QDBusVariant>().variant().toString() == text);

    const QString saved = harness.home() + u"/saved.htm"_s;
    const Outcome saveAs = gdbus(active, u"com.tolvane.Korvex.IKVTextDocument.SaveAs"_s, {saved});
    EXPECT_EQ(saveAs.out, u"(true,)"_s) << saveAs.err.toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Equal hashes mean the file holds exactly the text's UTF-8 bytes: no byte order mark, no
    // changed line ends. A mismatch prints two short hashes instead of the contents.
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(),
              QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());

    // The error convention: the class's error name and the message.
    const Outcome item = gdbus(u"/com/tolvane/Korvex/Documents"_s, u"com.tolvane.Korvex.IKVDocuments.Item"_s, {u"--"_s, u"-1"_s});
    EXPECT_NE(item.code, 0);
    EXPECT_TRUE(item.err.contains(u"com.tolvane.Korvex.KVDocuments.Error"_s)) << item.err.toStdString();
    EXPECT_TRUE(item.err.contains(u"List index out of bounds (-1)"_s)) << item.err.toStdString();
    EXPECT_TRUE(harness.screenshot(harness.home() + u"/automation.png"_s));
    if (qEnvironmentVariableIsSet("KORVEX_KEEP_SCREENSHOT"))
        QFile::copy(harness.home() + u"/automation.png"_s, qEnvironmentVariable("KORVEX_KEEP_SCREENSHOT"));

    // A program the user started keeps running when a client lets its last object go.
    const QString python = kvtest::python3With("dbus");
    // Without a suitable Python the test ends here, and what was checked above still counts.
    if (python.isEmpty())
        return;
    // The script connects by the address passed as its argument. It creates an application object
    // and releases it at once, so the program sees a client's only object come and go.
    const Outcome client1 = run(python, {u"-c"_s, u"import dbus, sys\n"
                                             "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                                             "server = bus.get_object('com.tolvane.Korvex', '/com/tolvane/Korvex')\n"
                                             "path = server.CreateObject('KVApplication', dbus_interface='com.tolvane.Korvex.Server')\n"
                                             "server.Release(path, dbus_interface='com.tolvane.Korvex.Server')\n"
                                             "print(path)\n"_s,
                                   bus.address},
                            env);
    EXPECT_EQ(client1.code, 0) << client1.err.toStdString();
    const Outcome count = gdbus(u"/com/tolvane/Korvex/Documents"_s, u"org.freedesktop.DBus.Properties.Get"_s,
                            {u"com.tolvane.Korvex.IKVDocuments"_s, u"Count"_s});
    // The new Normal document of the start and the two added above.
    EXPECT_EQ(count.out, u"(<3>,)"_s) << count.err.toStdString();
    // The count above shows that the program still answers and kept its documents; this shows that
    // its process is still there.
    EXPECT_EQ(korvex->state(), QProcess::Running);
}

// A second copy on the same bus finds the name taken and says so (the program prints the reason
// after "Automation is not available: ").
TEST_F(AutomationProgram, AServerWhoseNameIsTakenSaysWhy)
{
    ASSERT_TRUE(bus.start(env));
    // Both servers live in the test process. They need connections of different names, because
    // with one shared name Qt would return the same connection twice and no second owner would
    // compete for the bus name.
    kv::automation::TAutomationServer first(nullptr, false), second(nullptr, false);
    QString error;
    ASSERT_TRUE(first.Start(QDBusConnection::connectToBus(bus.address, u"korvex-first"_s), &error)) << error.toStdString();
    EXPECT_FALSE(second.Start(QDBusConnection::connectToBus(bus.address, u"korvex-second"_s), &error));
    EXPECT_EQ(error, u"the name com.tolvane.Korvex is held by another program on the session bus (another copy of "
                     "Korvex, perhaps)"_s);
    first.Stop();
    second.Stop();
    QDBusConnection::disconnectFromBus(u"korvex-first"_s);
    QDBusConnection::disconnectFromBus(u"korvex-second"_s);
}

TEST_F(AutomationProgram, ABusStartedProgramEndsWhenItsClientReleasesTheApplication)
{
    KVTEST_REQUIRE_PYTHON_MODULE("dbus", "python3-dbus");
    // Registration comes before the bus starts, so the activation file is already in place when
    // the daemon first reads its service folders.
    ASSERT_EQ(run(program(), {u"/regserver"_s}, env).code, 0);
    ASSERT_TRUE(bus.start(env));
    // Nothing runs: the call starts the program.
    const Outcome client = run(kvtest::python3With("dbus"),
                           {u"-c"_s, u"import dbus, sys\n"
                                     "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                                     "server = bus.get_object('com.tolvane.Korvex', '/com/tolvane/Korvex')\n"
                                     "path = server.CreateObject('KVApplication', dbus_interface='com.tolvane.Korvex.Server', timeout=120)\n"
                                     "app = bus.get_object('com.tolvane.Korvex', path)\n"
                                     "version = app.Get('com.tolvane.Korvex.IKVApplication', 'Version', dbus_interface='org.freedesktop.DBus.Properties')\n"
                                     "pid = bus.call_blocking('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'GetConnectionUnixProcessID', 's', ['com.tolvane.Korvex'])\n"
                                     "server.Release(path, dbus_interface='com.tolvane.Korvex.Server')\n"
                                     "print(version, pid)\n"_s,
                            bus.address},
                           env);
    ASSERT_EQ(client.code, 0) << client.err.toStdString();
    const QStringList answer = client.out.split(u' ');
    ASSERT_EQ(answer.size(), 2) << client.out.toStdString();
    EXPECT_EQ(answer[0], u"6.0"_s);
    const qint64 pid = answer[1].toLongLong();
    // Text that is not a number converts to 0 and stops the test here. This also protects the kill
    // at the end, where a pid of 0 would signal the test's own process group.
    ASSERT_GT(pid, 0);

    // The program leaves by itself: its name goes from the bus and its process ends.
    QDBusConnection watcher = bus.connection();
    QElapsedTimer clock;
    clock.start();
    bool gone = false;
    while (!gone && clock.elapsed() < 90000) {
        QTest::qWait(200);
        QFile status(u"/proc/%1/status"_s.arg(pid));
        // A status file that can't be opened means the process is gone. A zombie has ended too and
        // only waits for its parent to collect it, so state Z does not count as alive.
        const bool alive = status.open(QIODevice::ReadOnly) && !status.readAll().contains("State:\tZ");
        // Both must hold in the same look: the process has ended and the bus no longer lists the
        // name.
        gone = !alive && !watcher.interface()->isServiceRegistered(kName);
    }
    EXPECT_TRUE(gone);
    // The check above is an EXPECT, so a failed test still gets here and leaves no program
    // running.
    if (!gone)
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace
