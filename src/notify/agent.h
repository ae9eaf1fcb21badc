#pragma once
// The agent: reads the store when it changes, decides per drive, and speaks
// through org.freedesktop.Notifications. Notification ids are the server's:
// kept in memory and forgotten when the server's name changes owner. With no
// server on the bus it waits, telling nothing and marking nothing as told.
// Any process of the session may send a signal: only those of the name's
// current owner are heard.

#include "notify/store_watch.h"
#include "notify/told_state.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>

#include <map>
#include <optional>
#include <string>

namespace vantrel::notify {

struct AgentOptions {
    std::string storePath;
    std::string toldPath;
    // What the notification's default action starts: a fixed argv, no shell.
    QStringList openProgram;
};

class Agent : public QObject {
    Q_OBJECT
public:
    Agent(AgentOptions options, QDBusConnection bus, QObject* parent = nullptr);

    // Reads the store and tells what is new; does nothing without a server.
    void check();

signals:
    // After each check, also one that found no server to tell (tests wait on it).
    void checked();
    // The program was started for the user's click (tests count them).
    void programStarted();

private slots:
    void serverChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void actionInvoked(uint id, const QString& key, const QDBusMessage& signal);
    void notificationClosed(uint id, uint reason, const QDBusMessage& signal);

private:
    bool serverPresent() const;
    bool fromServer(const QDBusMessage& signal) const;
    bool bodyMarkup();
    bool post(const DriveCondition& drive, int wearReached);
    void close(const DriveKey& key);
    void say(const std::string& line);

    AgentOptions options_;
    QDBusConnection bus_;
    QDBusServiceWatcher serverWatch_;
    StoreWatch storeWatch_;
    ToldState told_;
    std::map<DriveKey, uint> ids_;
    // The server's unique name, empty while there is none.
    QString owner_;
    // Whether it parses markup in bodies, once asked.
    std::optional<bool> bodyMarkup_;
    std::string lastMessage_;
};

}  // namespace vantrel::notify
