#include "window_titles.h"

#include "modal_window.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QWidget>

#include <optional>

namespace vantrel::testing {
namespace {

constexpr int kTitleTimeoutMs = 5000;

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
    inspectModalWindow(open, [&](QWidget* modal) { title = windowSystemTitle(modal); });
    return title;
}

}  // namespace vantrel::testing
