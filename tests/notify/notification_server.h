#pragma once
// A private session bus (its own dbus-daemon, no service activation) and
// python3-dbusmock's notification_daemon template on it, started and
// stopped at will; the calls it took are read back through the mock's
// GetCalls.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::testing {

struct ServerCall {
    QString method;
    QVariantList args;
    // Notify's, by name.
    QString summary() const { return args.value(3).toString(); }
    QString body() const { return args.value(4).toString(); }
    uint replacesId() const { return args.value(1).toUInt(); }
    QVariantMap hints() const;
};

// Runs the event loop until `done` or the deadline; false when it passed.
bool waitFor(const std::function<bool()>& done, int deadlineMs = 5000);

class PrivateBus {
public:
    explicit PrivateBus(const std::string& folder);
    ~PrivateBus();
    const QString& address() const { return address_; }
    QDBusConnection connect(const QString& name) const;

private:
    QProcess daemon_;
    QString address_;
};

class NotificationServer {
public:
    explicit NotificationServer(const PrivateBus& bus);
    ~NotificationServer() { stop(); }
    // True once the server owns its name. `capabilities`, space-separated,
    // are what GetCapabilities answers; empty: the mock's own, "body-markup"
    // among them.
    bool start(const QString& capabilities = {});
    void stop();
    std::vector<ServerCall> calls() const;
    std::vector<ServerCall> notifies() const;
    void emitActionInvoked(uint id, const QString& key) const;
    // The server's signal, sent by the test's own connection, which does not
    // own the server's name: to all, or only to `destination`. The test asks
    // the server through that same connection, so anything the server
    // emits afterwards reaches the agent after it.
    void forge(const QString& signal, const QVariantList& args, const QString& destination = {}) const;

private:
    const PrivateBus& bus_;
    QDBusConnection connection_;
    QProcess mock_;
};

}  // namespace vantrel::testing
