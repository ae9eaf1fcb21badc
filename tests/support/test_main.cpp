// One application object for the whole test program, as in the real one.

#include "vcl/forms.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Headless always, also when the test list is read at build time.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The machine's own history store never reaches a test: a test that
    // wants one writes its own and points VANTREL_HISTORY at it.
    setenv("VANTREL_HISTORY", "/nonexistent/vantrel-history.sqlite3", 1);
    ::testing::InitGoogleTest(&argc, argv);
    vcl::TApplication application(argc, argv);
    application.Initialize();
    application.Title = "Vantrel";
    return RUN_ALL_TESTS();
}
