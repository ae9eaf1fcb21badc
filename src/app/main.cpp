// The entry point: start-up, then the message loop until the main window closes.

#include "app/startup.h"
#include "app/version.h"
#include "platform/drive_bus.h"
#include "vcl/forms.h"

#include <cstdio>
#include <cstring>

using vcl::Application;

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(vantrel::versionText().c_str(), stdout);
        return 0;
    }
    if (const std::string error = vantrel::platform::prepareDefaultBus(); !error.empty()) {
        std::fprintf(stderr, "vantrel: %s\n", error.c_str());
        return 2;
    }

    vcl::TApplication application(argc, argv);
    try {
        vantrel::startUp(VANTREL_HELP_FILE);
        Application->Run();
    } catch (const vcl::Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
