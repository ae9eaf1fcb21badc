#include "app/startup.h"

#include "app/Unit1.h"
#include "app/Unit4.h"

using vcl::Application;

namespace vantrel {

void startUp()
{
    Application->Initialize();
    Application->Title = "Vantrel";
    Application->HelpFile = VANTREL_HELP_FILE;
    Application->CreateForm(Form1);
    Application->CreateForm(frmVolume);
}

}  // namespace vantrel
