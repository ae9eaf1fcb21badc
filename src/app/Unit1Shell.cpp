// Commands of the main window that belong to no single feature: Refresh, the
// help commands, the maker's web page and mail, and the About dialog.

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/maker.h"
#include "platform/shellapi.h"

void TForm1::Refresh1Click(TObject*)
{
    if (busy)
        return;
    switch (viewMode) {
    case vmDisks:
        ListIdeDisks();
        break;
    case vmVolumes:
        StartVolumeScan();  // no status text or cursors of its own: the scan shows them
        break;
    case vmSmart:
        setStatusText("Getting S.M.A.R.T. information... please wait");
        ShowSmartInfo(currentDrive);
        setStatusText("Finished getting S.M.A.R.T. information");
        break;
    default:
        break;
    }
}

void TForm1::mnuHelpUsingClick(TObject*)
{
    vcl::Application->HelpJump("Introduction");
}

void TForm1::btnHelpClick(TObject* Sender)
{
    mnuHelpUsingClick(Sender);
}

void TForm1::mnuHelpWebsiteClick(TObject*)
{
    ShellExecuteA(window(), "open", vantrel::kMakerWebsite, nullptr, "C:\\", SW_RESTORE);
}

void TForm1::mnuHelpSendMailClick(TObject*)
{
    ShellExecuteA(window(), "open", vantrel::makerMailAddress().c_str(), nullptr, "C:\\", SW_RESTORE);
}

void TForm1::mnuHelpAboutClick(TObject*)
{
    frmAbout->ShowModal();
}
