#include "modal_window.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace vantrel::testing {
namespace {

constexpr int kModalTimeoutMs = 10'000;

void closeWindow(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->done(0);
    else
        window->close();
}

}  // namespace

void inspectModalWindow(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect)
{
    QTimer poll;
    QTimer deadline;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll.stop();
        // Inspecting has timeouts of its own.
        deadline.stop();
        inspect(modal);
        closeWindow(modal);
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        while (QWidget* stuck = QApplication::activeModalWidget())
            closeWindow(stuck);
    });
    poll.start(10);
    deadline.start(kModalTimeoutMs);
    open();
}

}  // namespace vantrel::testing
