#pragma once
// The Win32 message box call, on the framework's modal routing.

#include "vcl/modal.h"

#include <string>

class QWidget;

namespace vcl {

using HWND = QWidget*;

// Shows a box with the style's buttons and icon; MB_HELP adds a Help button
// that opens the application's help without closing the box.
int MessageBoxA(HWND owner, const char* text, const char* caption, unsigned type);

}  // namespace vcl
