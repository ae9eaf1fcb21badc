// Tests on a real X display: a private Xvfb for this program, and Qt on its
// xcb platform, as users run the program.

#include "xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

class XcbDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string error = xvfb_.start();
        ASSERT_EQ(error, "");
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Never the machine's own history store; a test sets its own.
        setenv("VANTREL_HISTORY", "/nonexistent/vantrel-history.sqlite3", 1);
        qt_ = std::make_unique<QApplication>(argc_, argv_);
    }

    void TearDown() override
    {
        qt_.reset();  // before its display goes
        xvfb_.stop();
    }

private:
    vantrel::testing::XvfbServer xvfb_;
    int argc_ = 1;
    char name_[24] = "vantrel_display_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> qt_;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Started only when tests run, not when they are merely listed.
    ::testing::AddGlobalTestEnvironment(new XcbDisplay);
    return RUN_ALL_TESTS();
}
