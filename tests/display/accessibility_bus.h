#pragma once
// A private session D-Bus for one test program, with the AT-SPI accessibility
// bus it activates, as a desktop session has: Qt's bridge publishes the
// program's windows there and screen readers read them from there. Each test
// program gets its own buses, so programs running side by side never meet.

#include <string>
#include <sys/types.h>

namespace vantrel::testing {

class AccessibilityBus {
public:
    AccessibilityBus() = default;
    ~AccessibilityBus() { stop(); }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Starts the session bus and waits until the AT-SPI bus answers on it;
    // `runtimeDir` holds their sockets. Returns an error text, empty on success.
    std::string start(const std::string& runtimeDir);
    // Ends the session bus and every service it started.
    void stop();
    // The session bus, as DBUS_SESSION_BUS_ADDRESS gives it.
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace vantrel::testing
