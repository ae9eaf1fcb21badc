#pragma once
// The titles the X server holds for the program's windows (_NET_WM_NAME, as
// window managers and task bars read it), not the widgets' own properties.

#include <QString>

#include <functional>

class QWidget;

namespace vantrel::testing {

// The _NET_WM_NAME of a top-level widget's X window.
QString windowSystemTitle(QWidget* window);

// Runs `open`, which shows a modal window (message box, modal form), and
// returns that window's _NET_WM_NAME; the window is closed once read (see
// inspectModalWindow).
QString modalWindowTitle(const std::function<void()>& open);

}  // namespace vantrel::testing
