// vantrel-notify: the user-session agent that posts a desktop notification
// when a drive in the history store gets worse.

#include "history/store_path.h"
#include "notify/agent.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrel-notify"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "vantrel-notify: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // The window installed beside the agent, else the one on the PATH.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vantrel");
    const QString program = QFileInfo(beside).isExecutable() ? beside : QStringLiteral("vantrel");
    vantrel::notify::Agent agent({vantrel::history::storePath(), vantrel::notify::toldStatePath(), {program}}, bus);
    agent.check();
    return app.exec();
}
