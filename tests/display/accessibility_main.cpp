// Tests on the accessibility bus: a private Xvfb and session D-Bus for this
// program, and Qt on its xcb platform with its AT-SPI bridge on, as a user
// with a screen reader runs the program.

#include "accessibility_bus.h"
#include "temp_dir.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

class AccessibleDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(xvfb_.start(), "");
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Never the machine's own history store; a test sets its own.
        setenv("VANTREL_HISTORY", "/nonexistent/vantrel-history.sqlite3", 1);
        runtime_ = std::make_unique<vantrel::testing::TempDir>();
        ASSERT_EQ(bus_.start(runtime_->path().string()), "");
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        // Qt's bridge otherwise waits for the desktop to report a screen reader.
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        setenv("QT_ACCESSIBILITY", "1", 1);
        qt_ = std::make_unique<QApplication>(argc_, argv_);
    }

    void TearDown() override
    {
        qt_.reset();  // before its buses and display go
        bus_.stop();
        xvfb_.stop();
        runtime_.reset();
    }

private:
    vantrel::testing::XvfbServer xvfb_;
    vantrel::testing::AccessibilityBus bus_;
    std::unique_ptr<vantrel::testing::TempDir> runtime_;
    int argc_ = 1;
    char name_[30] = "vantrel_accessibility_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> qt_;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Started only when tests run, not when they are merely listed.
    ::testing::AddGlobalTestEnvironment(new AccessibleDisplay);
    return RUN_ALL_TESTS();
}
