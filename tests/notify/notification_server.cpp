/*
 * This gives tests a D-Bus session bus of their own and a mock notification server on it, both run
 * as child processes. The bus must be up first and outlive the server, which takes its address
 * from it. The server object watches through its own connection: it waits for the service name to
 * appear or go, asks the mock which calls it received, and has signals sent. Waiting is done by
 * polling while Qt events are processed, so code under test in the same thread keeps running.
 */
#include "notification_server.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <stdexcept>

namespace vantrel::testing {
namespace {

// Debian's python3-dbusmock is for the system's Python, whatever else is
// first on the PATH.
constexpr const char* kPython = "/usr/bin/python3";
const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A session bus that starts nothing by itself: a server is there only when
// the test starts one.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

// The condition is tested before the time, so it is tried at least once, even with a deadline of
// 0. Returns false once the deadline has passed with the condition still unmet.
bool waitFor(const std::function<bool()>& done, int deadlineMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs)
            return false;
        // D-Bus replies and signals reach Qt objects through the event loop, so a plain sleep
        // could wait for something that never gets delivered.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Event processing returns at once when nothing is pending; the pause keeps the loop from
        // using a whole core.
        QThread::msleep(10);
    }
    return true;
}

// Hints are the seventh argument of Notify. A map nested in a variant arrives still marshalled as
// a QDBusArgument and has to be unpacked; a plain map is taken as it is. A call with fewer
// arguments gives an empty map.
QVariantMap ServerCall::hints() const
{
    const QVariant v = args.value(6);
    return v.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(v.value<QDBusArgument>()) : v.toMap();
}

// Throws when the bus cannot be brought up, so a test does not go on without one.
PrivateBus::PrivateBus(const std::string& folder)
{
    const QString config = QString::fromStdString(folder) + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(kBusConfig) < 0)
        throw std::runtime_error("cannot write the bus configuration");
    // Closing flushes the text to disk before the daemon opens the file.
    file.close();
    // The address goes to standard output, where it is read below. Without forking, the daemon
    // stays the direct child, so the destructor can end it.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"),
                   QStringLiteral("--nofork")});
    // The socket gets a generated name under /tmp, so its address is known only once the daemon
    // prints it.
    if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(5000))
        throw std::runtime_error("dbus-daemon did not start");
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Waiting after the request to end keeps the QProcess from being destroyed while its child
    // still runs.
    daemon_.terminate();
    daemon_.waitForFinished();
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    // Qt keeps connections by name and would hand back an existing one. Dropping it first makes
    // sure that a reused name leads to this bus and not to that of an earlier test.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(address_, name);
}

NotificationServer::NotificationServer(const PrivateBus& bus)
    : bus_(bus), connection_(bus.connect(QStringLiteral("test-observer")))
{
}

// An empty capabilities string leaves the template's own defaults in place. Returns true only when
// the server can be reached on the bus.
bool NotificationServer::start(const QString& capabilities)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The mock finds its bus through this variable; otherwise it would go to the desktop's own
    // session.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    mock_.setProcessEnvironment(env);
    mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mock_.setStandardOutputFile(QProcess::nullDevice());
    QStringList arguments = {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                             QStringLiteral("notification_daemon")};
    if (!capabilities.isEmpty()) {
        // The template takes its parameters as JSON, so the value "body" becomes
        // {"capabilities":"body"}.
        QJsonObject parameters;
        parameters.insert(QStringLiteral("capabilities"), capabilities);
        arguments << QStringLiteral("--parameters")
                  << QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact));
    }
    mock_.start(QString::fromLatin1(kPython), arguments);
    // A started process is not yet a server: Python must load and claim the name first, which is
    // given up to ten seconds.
    return mock_.waitForStarted()
           && waitFor([&] { return connection_.interface()->isServiceRegistered(kServer).value(); }, 10000);
}

void NotificationServer::stop()
{
    if (mock_.state() == QProcess::NotRunning)
        return;
    mock_.terminate();
    mock_.waitForFinished();
    // The bus may notice the lost name a little later. Waiting for that keeps a following start
    // from taking the old registration for the new server.
    waitFor([&] { return !connection_.interface()->isServiceRegistered(kServer).value(); });
}

// Asks the mock for its log over the bus, in the order it gives. An error reply, as when no server
// runs, yields an empty list.
std::vector<ServerCall> NotificationServer::calls() const
{
    const QDBusMessage reply = connection_.call(
        QDBusMessage::createMethodCall(kServer, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                       QStringLiteral("GetCalls")));
    std::vector<ServerCall> calls;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return calls;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        ServerCall call;
        // The time is not kept, but it must be read, because the fields can only be taken in
        // sequence.
        qulonglong time = 0;
        list.beginStructure();
        list >> time >> call.method;
        list.beginArray();
        while (!list.atEnd()) {
            // Each argument comes wrapped in a variant and is stored unwrapped, so tests can read
            // it by its real type.
            QDBusVariant arg;
            list >> arg;
            call.args << arg.variant();
        }
        list.endArray();
        list.endStructure();
        calls.push_back(call);
    }
    list.endArray();
    return calls;
}

std::vector<ServerCall> NotificationServer::notifies() const
{
    std::vector<ServerCall> found;
    for (const ServerCall& c : calls())
        if (c.method == QStringLiteral("Notify"))
            found.push_back(c);
    return found;
}

// The mock itself sends the signal, so it comes from the owner of the service name, as a user's
// click would. The signature "us" must match the unsigned id and the string key.
void NotificationServer::emitActionInvoked(uint id, const QString& key) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(kServer, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                       QStringLiteral("EmitSignal"));
    call << kInterface << QStringLiteral("ActionInvoked") << QStringLiteral("us")
         << QVariantList{QVariant::fromValue(id), key};
    connection_.call(call);
}

// Sends from the observer's connection, so path and interface look right but the sender is not the
// server. With no destination it is broadcast; otherwise it goes to that one connection.
void NotificationServer::forge(const QString& signal, const QVariantList& args, const QString& destination) const
{
    QDBusMessage message = destination.isEmpty() ? QDBusMessage::createSignal(kPath, kInterface, signal)
                                                 : QDBusMessage::createTargetedSignal(destination, kPath, kInterface, signal);
    message.setArguments(args);
    connection_.send(message);
}

}  // namespace vantrel::testing
