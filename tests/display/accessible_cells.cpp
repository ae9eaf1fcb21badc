#include "accessible_cells.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace vantrel::testing {
namespace {

// Above the client's own wait, which reports what it saw.
constexpr int kClientTimeoutMs = 30'000;

QString unescaped(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<AccessibleCell> accessibleCells()
{
    QProcess client;
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&client, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(kClientTimeoutMs, &loop, &QEventLoop::quit);
    // Debian's interpreter, which has the AT-SPI client library.
    client.start("/usr/bin/python3",
                 QStringList{VANTREL_ATSPI_CELLS_CLIENT, QString::number(QCoreApplication::applicationPid())});
    if (client.state() != QProcess::NotRunning)
        loop.exec();
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
        ADD_FAILURE() << "the AT-SPI client did not finish within " << kClientTimeoutMs << " ms";
        return {};
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        ADD_FAILURE() << "the AT-SPI client failed:\n" << client.readAllStandardError().toStdString();
        return {};
    }
    std::vector<AccessibleCell> cells;
    for (const QString& line : QString::fromUtf8(client.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        if (fields.size() == 3)
            cells.push_back({fields[0], unescaped(fields[1]), unescaped(fields[2])});
    }
    return cells;
}

}  // namespace vantrel::testing
