// The main window's form description: components with their captions, sizes
// and handlers.

#include "app/Unit1.h"

#include <array>

using vcl::bind;

namespace {

constexpr std::array<const char*, 13> kImageListPictures{
    ":/icons/imagelist/00-disk.svg",      ":/icons/imagelist/01-volumes.svg",
    ":/icons/imagelist/02-document-keys.svg", ":/icons/imagelist/03-exclamation.svg",
    ":/icons/imagelist/04-question.svg",      ":/icons/imagelist/05-removable.svg",
    ":/icons/imagelist/06-harddisk.svg",  ":/icons/imagelist/07-cdrom.svg",
    ":/icons/imagelist/08-network.svg",   ":/icons/imagelist/09-memory.svg",
    ":/icons/imagelist/10-star.svg",      ":/icons/imagelist/11-floppy.svg",
    ":/icons/imagelist/12-folder-open.svg",
};

// In the order of the list's tones: warning, then failing.
constexpr std::array<const char*, 2> kVerdictPictures{":/icons/verdicts/warning.svg", ":/icons/verdicts/failing.svg"};

vcl::TMenuItem* menuItem(const std::string& name, const std::string& caption, vcl::TShortCut shortCut = 0,
                         vcl::TNotifyEvent onClick = {})
{
    auto* item = new vcl::TMenuItem;
    item->setName(name);
    item->setCaption(caption);
    item->setShortCut(shortCut);
    item->OnClick = std::move(onClick);
    return item;
}

vcl::TMenuItem* separator(const std::string& name)
{
    return menuItem(name, "-");
}

}  // namespace

void TForm1::createComponents()
{
    setName("Form1");
    setCaption("Vantrel");
    setBounds(696, 480);
    setPosition(vcl::TPosition::poScreenCenter);
    setIcon(":/icons/vantrel.svg");
    OnCreate = bind(this, &TForm1::FormCreate);

    ImageList1 = new vcl::TImageList(this);
    for (const char* picture : kImageListPictures)
        ImageList1->Add(picture);

    popDisks = new vcl::TPopupMenu(this);
    SaveDialog1 = new vcl::TSaveDialog(this);
    OpenDialog1 = new vcl::TOpenDialog(this);
    createToolBar();

    lvwData = new vcl::TListView(this);
    lvwData->setSmallImages(ImageList1);
    imlVerdicts = new vcl::TImageList(this);
    for (const char* picture : kVerdictPictures)
        imlVerdicts->Add(picture);
    lvwData->setToneImages(imlVerdicts);
    lvwData->OnDblClick = bind(this, &TForm1::lvwDataDblClick);
    popDrive = new vcl::TPopupMenu(this);
    lvwData->setPopupMenu(popDrive);
    lvwData->OnContextPopup = bind(this, &TForm1::lvwDataContextPopup);

    StatusBar1 = new vcl::TStatusBar(this);
    createMainMenu();
}

void TForm1::createToolBar()
{
    ToolBar1 = new vcl::TToolBar(this, 63, 36);
    ToolBar1->setImages(ImageList1);

    btnDisks = new vcl::TToolButton(ToolBar1, "     Disks     ", 0);
    btnDisks->OnClick = bind(this, &TForm1::btnDisksClick);
    btnVolumes = new vcl::TToolButton(ToolBar1, "Volumes", 1);
    btnVolumes->OnClick = bind(this, &TForm1::btnVolumesClick);
    btnSmart = new vcl::TToolButton(ToolBar1, "S.M.A.R.T.", 10);
    btnSmart->setDropdownMenu(popDisks);
    ToolBar1->AddSeparator(8);  // ToolButton2
    btnOpen = new vcl::TToolButton(ToolBar1, "Load file", 12);
    btnOpen->OnClick = bind(this, &TForm1::btnOpenClick);
    btnSave = new vcl::TToolButton(ToolBar1, "Save in file", 11);
    btnSave->OnClick = bind(this, &TForm1::btnSaveClick);
    ToolBar1->AddSeparator(8);  // ToolButton1
    btnHelp = new vcl::TToolButton(ToolBar1, "&Help", 4);
    btnHelp->OnClick = bind(this, &TForm1::btnHelpClick);
}

void TForm1::createMainMenu()
{
    using vcl::scCtrl;
    MainMenu1 = new vcl::TMainMenu(this);

    File1 = menuItem("File1", "&File");
    File1->Add(mnuFileCheckSmart = menuItem("mnuFileCheckSmart", "Check SMART", vcl::ShortCut('N', scCtrl),
                                            bind(this, &TForm1::mnuFileCheckSmartClick)));
    File1->Add(N1 = separator("N1"));
    File1->Add(SaveSMARTinfo1 = menuItem("SaveSMARTinfo1", "Save SMART info &As", vcl::ShortCut('S', scCtrl),
                                         bind(this, &TForm1::SaveSMARTinfo1Click)));
    File1->Add(mnuFileSaveAsText = menuItem("mnuFileSaveAsText", "Save SMART info as Text", 0,
                                            bind(this, &TForm1::mnuFileSaveAsTextClick)));
    File1->Add(N2 = separator("N2"));
    File1->Add(mnuFileLoad = menuItem("mnuFileLoad", "&Load SMART file", vcl::ShortCut('O', scCtrl),
                                      bind(this, &TForm1::mnuFileLoadClick)));
    File1->Add(N7 = separator("N7"));
    File1->Add(mnuFileExit = menuItem("mnuFileExit", "E&xit", 0, bind(this, &TForm1::mnuFileExitClick)));
    MainMenu1->AddMenu(File1);

    View1 = menuItem("View1", "&View");
    View1->Add(mnuViewDisks = menuItem("mnuViewDisks", "&Disks", 0, bind(this, &TForm1::mnuViewDisksClick)));
    View1->Add(mnuViewVols = menuItem("mnuViewVols", "&Volumes", 0, bind(this, &TForm1::mnuViewVolsClick)));
    View1->Add(mnuSmarts = menuItem("mnuSmarts", "&SMART information"));
    mnuSmarts->submenu();  // a submenu even while it has no entries
    View1->Add(N6 = separator("N6"));
    View1->Add(Refresh1 = menuItem("Refresh1", "&Refresh", vcl::VK_F5, bind(this, &TForm1::Refresh1Click)));
    MainMenu1->AddMenu(View1);

    mnuHelp = menuItem("mnuHelp", "&Help");
    mnuHelp->Add(mnuHelpUsing = menuItem("mnuHelpUsing", "Help on &Using Vantrel", 0,
                                         bind(this, &TForm1::mnuHelpUsingClick)));
    mnuHelp->Add(N4 = separator("N4"));
    mnuHelp->Add(mnuHelpSendMail = menuItem("mnuHelpSendMail", "&Send Mail", 0,
                                            bind(this, &TForm1::mnuHelpSendMailClick)));
    mnuHelp->Add(mnuHelpWebsite = menuItem("mnuHelpWebsite", "&Visit Website", 0,
                                           bind(this, &TForm1::mnuHelpWebsiteClick)));
    mnuHelp->Add(N5 = separator("N5"));
    mnuHelp->Add(mnuHelpAbout = menuItem("mnuHelpAbout", "&About", 0, bind(this, &TForm1::mnuHelpAboutClick)));
    MainMenu1->AddMenu(mnuHelp);
}
