#pragma once
// The program's application object as a display test starts it, with the
// program's name alone on its command line.

#include "vcl/forms.h"

namespace vantrel::testing {

struct ProgramApplication {
    int argc = 1;
    char name[8] = "vantrel";
    char* argv[2] = {name, nullptr};
    vcl::TApplication application{argc, argv};
};

}  // namespace vantrel::testing
