// Start-up: the application object, its forms, and the message loop.

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/version.h"
#include "platform/drive_bus.h"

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
        Application->Initialize();
        Application->Title = "Vantrel";
        Application->HelpFile = VANTREL_HELP_FILE;
        Application->CreateForm(Form1);
        Application->CreateForm(frmAbout);
        Application->Run();
    } catch (const vcl::Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
