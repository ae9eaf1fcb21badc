// One application object for the whole test program, as in the real one.

#include "vcl/forms.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Headless always, also when the test list is read at build time.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    vcl::TApplication application(argc, argv);
    application.Initialize();
    application.Title = "Vantrel";
    return RUN_ALL_TESTS();
}
