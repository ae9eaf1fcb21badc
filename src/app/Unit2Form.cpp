// The About dialog's form description.

#include "app/Unit2.h"
#include "app/maker.h"

#include <string>
#include <vector>

using vcl::bind;

namespace {

const std::vector<std::string> kSmartText{
    "Self Monitoring, Analysis and ",
    "Reporting Technology is a ",
    "new technology used by most ",
    "modern Hard Disks to ensure ",
    "data security by monitoring a ",
    "key set of attributes. It was first ",
    "used by Compaq. Seagate, ",
    "Quantum and IBM have done ",
    "considerable work towards this ",
    "technology. To learn more ",
    "about S.M.A.R.T., see the ",
    "Help file.",
};

// Terms of distribution, disclaimer, ownership; empty lines between.
const std::vector<std::string> kTermsText{
    "Vantrel is free of charge. You may copy it and",
    "give it away, provided it stays complete and",
    "unchanged, with this notice, and no fee is asked.",
    "",
    "Vantrel is provided \"as is\", without warranty of",
    "any kind. The authors are not liable for any damage",
    "or loss of data that comes from using it or from",
    "being unable to use it. A good health report does",
    "not make a drive safe: keep backups of everything",
    "that matters to you.",
    "",
    "Copyright (C) 2026 The Vantrel developers.",
};

}  // namespace

vcl::TLabel* TfrmAbout::label(int left, int top, int width, int height, const char* caption)
{
    auto* label = new vcl::TLabel(this);
    label->setBounds(left, top, width, height);
    label->setCaption(caption);
    label->setAutoSize(true);
    return label;
}

vcl::TMemo* TfrmAbout::memo(int left, int top, int width, int height)
{
    auto* memo = new vcl::TMemo(this);
    memo->setBounds(left, top, width, height);
    memo->setBorderNone();
    memo->setColor(vcl::clBtnFace);
    memo->setReadOnly(true);
    memo->setScrollBars(vcl::TScrollStyle::ssVertical);
    return memo;
}

void TfrmAbout::createComponents()
{
    setName("frmAbout");
    setCaption("About Vantrel");
    setBorderStyle(vcl::TFormBorderStyle::bsDialog);
    setClientSize(339, 270);
    setPosition(vcl::TPosition::poScreenCenter);
    setFont("MS Sans Serif", -11);

    Image2 = new vcl::TImage(this);
    Image2->setBounds(5, 4, 32, 32);
    Image2->LoadPicture(":/icons/vantrel.svg", 32, 32);
    Label1 = label(46, 4, 107, 13, "Vantrel Version 1.0");
    Label2 = label(45, 20, 174, 13, "(C) 2026 The Vantrel developers");
    Bevel1 = new vcl::TBevel(this);
    Bevel1->setBounds(3, 44, 333, 17);

    Image1 = new vcl::TImage(this);
    Image1->setBounds(4, 55, 150, 50);
    Image1->LoadPicture(":/pictures/smart-logo.bmp");
    Memo1 = memo(161, 55, 175, 53);
    Memo1->setLines(kSmartText);
    Bevel2 = new vcl::TBevel(this);
    Bevel2->setBounds(3, 115, 333, 9);

    Memo2 = memo(4, 124, 332, 42);
    Memo2->setLines(kTermsText);
    Bevel3 = new vcl::TBevel(this);
    Bevel3->setBounds(2, 171, 334, 9);

    Image3 = new vcl::TImage(this);
    Image3->setBounds(3, 177, 128, 85);
    Image3->LoadPicture(":/pictures/about.jpg");
    Label4 = label(135, 179, 48, 13, "Website : ");
    Label5 = label(181, 178, 156, 13, vantrel::kMakerWebsite);
    Label5->setFontColor(vcl::clBlue);
    Label5->setCursor(vcl::crHandPoint);
    Label5->OnClick = bind(this, &TfrmAbout::Label5Click);
    Label6 = label(136, 195, 34, 13, "Email : ");
    Label7 = label(170, 194, 118, 13, vantrel::kMakerMail);
    Label7->setFontColor(vcl::clBlue);
    Label7->setCursor(vcl::crHandPoint);
    Label7->OnClick = bind(this, &TfrmAbout::Label7Click);
    Label3 = label(136, 212, 115, 13, "Dedicated to my parents");

    btnOK = new vcl::TButton(this);
    btnOK->setBounds(248, 239, 84, 24);
    btnOK->setCaption("OK");
    btnOK->setDefault(true);
    btnOK->setModalResult(vcl::mrOk);

    Memo1->setTabOrderBefore(Memo2);
    Memo2->setTabOrderBefore(btnOK);
}
