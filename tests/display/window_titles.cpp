#include "window_titles.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace vantrel::testing {
namespace {

constexpr int kTitleTimeoutMs = 5000;
constexpr int kModalTimeoutMs = 10'000;

// xprop's reading of the property; none while the window has no such property.
std::optional<QString> readNetWmName(WId window)
{
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");  // the title as UTF-8, not as escapes
    xprop.setProcessEnvironment(env);
    xprop.start("xprop", {"-notype", "-id", QString::number(window), "_NET_WM_NAME"});
    if (!xprop.waitForFinished(kTitleTimeoutMs) || xprop.exitCode() != 0)
        return std::nullopt;
    // _NET_WM_NAME = "text", with " and \ escaped by a backslash.
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype open = out.indexOf(" = \"");
    if (open < 0 || !out.endsWith('"'))
        return std::nullopt;
    QString title;
    for (qsizetype i = open + 4; i < out.size() - 1; ++i)
        title += out[i] == '\\' && i + 1 < out.size() - 1 ? out[++i] : out[i];
    return title;
}

void closeWindow(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->done(0);
    else
        window->close();
}

}  // namespace

QString windowSystemTitle(QWidget* window)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QGuiApplication::sync();
        if (const auto title = readNetWmName(window->winId()))
            return *title;
        QThread::msleep(20);
    } while (clock.elapsed() < kTitleTimeoutMs);
    return "(no _NET_WM_NAME)";
}

QString modalWindowTitle(const std::function<void()>& open)
{
    QString title = "(no modal window)";
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll.stop();
        title = windowSystemTitle(modal);
        closeWindow(modal);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        while (QWidget* stuck = QApplication::activeModalWidget())
            closeWindow(stuck);
    });
    poll.start(10);
    deadline.start(kModalTimeoutMs);
    open();
    return title;
}

}  // namespace vantrel::testing
