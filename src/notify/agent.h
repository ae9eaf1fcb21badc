#pragma once
// The agent: reads the store when it changes, decides per drive, and speaks
// through org.freedesktop.Notifications. Notification ids are the server's:
// kept in memory and forgotten when the server's name changes owner. With no
// server on the bus it waits, telling nothing and marking nothing as told.

#include "notify/store_watch.h"
#include "notify/told_state.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>

#include <map>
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

private slots:
    void serverChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    bool serverPresent() const;
    bool post(const DriveCondition& drive);
    void close(const DriveKey& key);
    void say(const std::string& line);

    AgentOptions options_;
    QDBusConnection bus_;
    QDBusServiceWatcher serverWatch_;
    StoreWatch storeWatch_;
    ToldState told_;
    std::map<DriveKey, uint> ids_;
    std::string lastMessage_;
};

}  // namespace vantrel::notify
