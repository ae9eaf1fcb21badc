#pragma once
// The shell's open call. On Windows this is <shellapi.h>; elsewhere the
// document or address is handed to the desktop's own opener (Qt's desktop
// services), never to a shell command line.

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else

#include "platform/win32.h"

#include <cstdint>
#include <functional>
#include <string>

// The owner window is opaque here: the desktop's opener takes none.
using HWND = void*;
using HINSTANCE = void*;
using INT = int;

constexpr INT SW_RESTORE = 9;

// Results of ShellExecuteA: values above 32 mean success.
constexpr std::intptr_t SE_ERR_NOASSOC = 31;
constexpr std::intptr_t kShellExecuteDone = 33;

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);

namespace vantrel::platform {

// One ShellExecuteA call as the desktop's opener would get it.
struct ShellOpen {
    HWND owner = nullptr;
    std::string verb;       // "open" when the call gave none
    std::string file;
    std::string url;        // what the desktop's opener is asked to open
    std::string directory;  // a Windows folder the opener has no use for
    INT showCommand = 0;
};

// Opens `request.url`; true when the desktop took it.
using ShellOpener = std::function<bool(const ShellOpen& request)>;

// Replaces the desktop's opener for the rest of the scope (tests record instead).
class ScopedShellOpener {
public:
    explicit ScopedShellOpener(ShellOpener opener);
    ~ScopedShellOpener();
    ScopedShellOpener(const ScopedShellOpener&) = delete;
    ScopedShellOpener& operator=(const ScopedShellOpener&) = delete;

private:
    ShellOpener previous_;
};

}  // namespace vantrel::platform

#endif
