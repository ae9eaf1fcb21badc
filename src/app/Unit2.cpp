#include "app/Unit2.h"

#include "app/maker.h"
#include "platform/shellapi.h"

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(vcl::TComponent* owner) : vcl::TForm(owner)
{
    createComponents();
}

void TfrmAbout::Label5Click(TObject*)
{
    ShellExecuteA(window(), "open", vantrel::kMakerWebsite, nullptr, "C:\\", SW_RESTORE);
}

void TfrmAbout::Label7Click(TObject*)
{
    ShellExecuteA(window(), "open", vantrel::makerMailAddress().c_str(), nullptr, "C:\\", SW_RESTORE);
}
