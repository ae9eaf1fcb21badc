/*
 * Runs an AT-SPI client script as a child process and parses its tab-separated output into window
 * records. A nested event loop turns while the child works, because the child queries this same
 * process and needs its answers.
 */
#include "accessible_windows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace vantrel::testing {
namespace {

// Above the client's own wait, which reports what it saw.
constexpr int kClientTimeoutMs = 30'000;

}  // namespace

QStringList atspiClientLines(const QString& script, const QStringList& args)
{
    QProcess client;
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&client, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // With the loop as its context, the timer is dropped when this function returns early.
    QTimer::singleShot(kClientTimeoutMs, &loop, &QEventLoop::quit);
    // Debian's interpreter, which has the AT-SPI client library.
    client.start("/usr/bin/python3",
                 QStringList{script, QString::number(QCoreApplication::applicationPid())} + args);
    // A start that has already failed has sent its signal before the loop runs; entering the loop
    // then would wait out the whole timeout.
    if (client.state() != QProcess::NotRunning)
        loop.exec();
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
        ADD_FAILURE() << "the AT-SPI client did not finish within " << kClientTimeoutMs << " ms";
        return {};
    }
    // Checked before the exit code, since a process that never started still reports a normal exit
    // with code 0.
    if (client.error() == QProcess::FailedToStart) {
        ADD_FAILURE() << "cannot start /usr/bin/python3: " << client.errorString().toStdString();
        return {};
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        ADD_FAILURE() << "the AT-SPI client failed:\n" << client.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(client.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

std::vector<AccessibleWindow> accessibleWindows(const QStringList& names)
{
    std::vector<AccessibleWindow> windows;
    for (const QString& line : atspiClientLines(VANTREL_ATSPI_CLIENT, names)) {
        const QStringList fields = line.split('\t');
        // The middle field is a comma-separated list: "modal,showing" becomes two states.
        if (fields.size() == 3)
            windows.push_back({fields[0], fields[1].split(',', Qt::SkipEmptyParts), fields[2]});
    }
    return windows;
}

}  // namespace vantrel::testing
