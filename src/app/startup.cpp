#include "app/startup.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit4.h"

using vcl::Application;

namespace vantrel {

void startUp(const char* helpFile)
{
    Application->Initialize();
    Application->Title = "Vantrel";
    Application->HelpFile = helpFile;
    Application->CreateForm(Form1);
    Application->CreateForm(frmAbout);
    Application->CreateForm(frmVolume);
}

}  // namespace vantrel
