#include "notify/agent.h"

#include "notify/message.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>

#include <cstdio>

namespace vantrel::notify {
namespace {

const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The window's menu entry, io.github.vantrel.desktop: servers take its name and icon.
const QString kDesktopEntry = QStringLiteral("io.github.vantrel");
constexpr int kCallTimeoutMs = 5000;
// -1: the server decides how long the notice stays.
constexpr int kServerTimeout = -1;

// The drive's texts and the reasons are one byte a character, as the disk
// table shows them (a temperature's degree sign is B0h), not UTF-8.
QString text(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QDBusMessage serverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kServer, kPath, kInterface, method);
}

}  // namespace

Agent::Agent(AgentOptions options, QDBusConnection bus, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      bus_(std::move(bus)),
      serverWatch_(kServer, bus_, QDBusServiceWatcher::WatchForOwnerChange),
      storeWatch_(options_.storePath)
{
    std::string warning;
    told_ = loadToldState(options_.toldPath, warning);
    if (!warning.empty())
        say(warning);
    if (!storeWatch_.error().empty())
        say(storeWatch_.error());
    connect(&serverWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this, &Agent::serverChanged);
    connect(&storeWatch_, &StoreWatch::changed, this, &Agent::check);
    // Watched before asked, so that no change of owner goes unseen.
    if (const QDBusConnectionInterface* bus = bus_.interface())
        if (const QDBusReply<QString> owner = bus->serviceOwner(kServer); owner.isValid())
            owner_ = owner.value();
    // Only the name's owner's signals: the bus matches them by sender, and
    // fromServer() checks again whatever reaches the agent addressed to it.
    bus_.connect(kServer, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString, QDBusMessage)));
    bus_.connect(kServer, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint, QDBusMessage)));
}

void Agent::say(const std::string& line)
{
    // The same trouble on every change is said once.
    if (line == lastMessage_)
        return;
    lastMessage_ = line;
    std::fprintf(stderr, "vantrel-notify: %s\n", line.c_str());
}

bool Agent::serverPresent() const
{
    const QDBusConnectionInterface* bus = bus_.interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(kServer))
        return true;
    // A server the bus starts on the first call counts as there.
    const QDBusReply<QStringList> activatable = bus_.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    return activatable.isValid() && activatable.value().contains(kServer);
}

void Agent::check()
{
    if (!serverPresent()) {
        emit checked();
        return;
    }
    std::string error;
    const auto store = history::Reader::open(options_.storePath, error);
    const auto conditions = store ? readConditions(*store, error) : std::nullopt;
    if (!conditions) {
        say(error);
        return;
    }
    for (const DriveCondition& drive : *conditions) {
        const auto toldIt = told_.find(drive.key);
        const Told told = toldIt == told_.end() ? Told{} : toldIt->second;
        const Decision decision = decide(drive, told);
        if (decision.action == Action::None)
            continue;
        if (decision.action == Action::Post && !post(drive, decision.wearReached))
            continue;  // told on a later change, or when a server comes
        if (decision.action == Action::Close)
            close(drive.key);
        // Kept at once: an agent killed before the next drive repeats nothing told.
        told_[drive.key] = decision.told;
        if (!saveToldState(options_.toldPath, told_, error))
            say(error);
    }
    emit checked();
}

bool Agent::fromServer(const QDBusMessage& signal) const
{
    return !owner_.isEmpty() && signal.service() == owner_;
}

bool Agent::bodyMarkup()
{
    // Asked once of each server: what it parses does not change while it runs.
    if (!bodyMarkup_) {
        const QDBusReply<QStringList> capabilities =
            bus_.call(serverCall(QStringLiteral("GetCapabilities")), QDBus::Block, kCallTimeoutMs);
        // Not known: escaped. A server that took it as plain text would show
        // "&amp;" for "&", which is better than a link in a drive's name.
        if (!capabilities.isValid())
            return true;
        bodyMarkup_ = capabilities.value().contains(QStringLiteral("body-markup"));
    }
    return *bodyMarkup_;
}

bool Agent::post(const DriveCondition& drive, int wearReached)
{
    const Message message = messageFor(drive, bodyMarkup() ? BodyText::Markup : BodyText::Plain, wearReached);
    const auto known = ids_.find(drive.key);
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(message.urgency));
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    QDBusMessage call = serverCall(QStringLiteral("Notify"));
    call << QStringLiteral("Vantrel") << uint(known == ids_.end() ? 0 : known->second)
         << QStringLiteral("drive-harddisk") << text(message.summary)
         << text(message.body) << QStringList{QStringLiteral("default"), QStringLiteral("Open Vantrel")}
         << hints << kServerTimeout;
    const QDBusReply<uint> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        say("the notification server did not take the notification: " + reply.error().message().toStdString());
        return false;
    }
    ids_[drive.key] = reply.value();
    return true;
}

void Agent::close(const DriveKey& key)
{
    const auto known = ids_.find(key);
    if (known == ids_.end())
        return;  // posted before a restart: its id is gone with the old agent
    QDBusMessage call = serverCall(QStringLiteral("CloseNotification"));
    call << known->second;
    bus_.call(call, QDBus::Block, kCallTimeoutMs);
    ids_.erase(known);
}

void Agent::serverChanged(const QString&, const QString&, const QString& newOwner)
{
    owner_ = newOwner;
    bodyMarkup_.reset();
    ids_.clear();
    if (!newOwner.isEmpty())
        check();
}

void Agent::actionInvoked(uint id, const QString& key, const QDBusMessage& signal)
{
    if (!fromServer(signal) || key != QStringLiteral("default") || options_.openProgram.isEmpty())
        return;
    for (const auto& [drive, known] : ids_)
        if (known == id) {
            if (QProcess::startDetached(options_.openProgram.front(), options_.openProgram.mid(1)))
                emit programStarted();
            else
                say("cannot start " + options_.openProgram.front().toStdString());
            return;
        }
}

void Agent::notificationClosed(uint id, uint, const QDBusMessage& signal)
{
    if (!fromServer(signal))
        return;
    // Dismissed by the user or expired: a later change posts afresh.
    for (auto it = ids_.begin(); it != ids_.end(); ++it)
        if (it->second == id) {
            ids_.erase(it);
            return;
        }
}

}  // namespace vantrel::notify
