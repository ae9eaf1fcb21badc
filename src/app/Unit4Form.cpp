// The volume details dialog's form description.

#include "app/Unit4.h"

namespace {

// The form passed to the constructor owns the image, so nothing here deletes it. Each picture is
// loaded at 32 by 32 to share one spot later.
vcl::TImage* picture(vcl::TForm* form, const char* name, const char* resource, int left, int top)
{
    auto* image = new vcl::TImage(form);
    image->setName(name);
    image->LoadPicture(resource, 32, 32);
    image->setLeft(left);
    image->setTop(top);
    return image;
}

}  // namespace

// Called from the constructor, before any other use of the component pointers, which have no
// initial values. FormCreate needs all five images to exist when OnCreate runs.
void TfrmVolume::createComponents()
{
    setName("frmVolume");
    setCaption("Volume Information");
    setBorderStyle(vcl::TFormBorderStyle::bsDialog);
    setClientSize(252, 235);
    setDesignedOrigin(395, 163);
    setFont("MS Sans Serif", -11);
    OnCreate = vcl::bind(this, &TfrmVolume::FormCreate);

    txtInfo = new vcl::TMemo(this);
    txtInfo->setName("txtInfo");
    txtInfo->setBounds(45, 5, 204, 136);
    txtInfo->setBorderNone();
    txtInfo->setColor(vcl::clBtnFace);
    txtInfo->setReadOnly(false);
    // A starting text only, to be replaced before the dialog is of use.
    txtInfo->setText("Memo1");

    // The positions step by 4 pixels from (5, 3) to (21, 19); FormCreate then moves the other four
    // onto imgFixed, so only its position counts.
    imgFixed = picture(this, "imgFixed", ":/icons/drives/fixed.svg", 5, 3);
    imgRemovable = picture(this, "imgRemovable", ":/icons/drives/removable.svg", 9, 7);
    imgCD = picture(this, "imgCD", ":/icons/drives/cdrom.svg", 13, 11);
    imgRamDisk = picture(this, "imgRamDisk", ":/icons/drives/ramdisk.svg", 17, 15);
    imgRemote = picture(this, "imgRemote", ":/icons/drives/remote.svg", 21, 19);

    btnOK = new vcl::TButton(this);
    btnOK->setName("btnOK");
    btnOK->setBounds(169, 206, 80, 25);
    btnOK->setCaption("OK");
    btnOK->setDefault(true);
    // The modal result closes a dialog shown modally, so the button needs no click handler.
    btnOK->setModalResult(vcl::mrOk);
    // Must follow the creation of btnOK, which it takes as its argument.
    txtInfo->setTabOrderBefore(btnOK);

    Label1 = new vcl::TLabel(this);
    Label1->setName("Label1");
    Label1->setBounds(4, 157, 64, 13);
    Label1->setAutoSize(true);  // labels fit their caption, as the framework's do
    Label1->setCaption("Free Space : ");

    gagSpace = new vcl::TCGauge(this);
    gagSpace->setName("gagSpace");
    gagSpace->setBounds(67, 153, 103, 28);
    gagSpace->setKind(vcl::TGaugeKind::gkPie);
    gagSpace->setForeColor(vcl::clFuchsia);
    gagSpace->setBackColor(vcl::clBlue);
    gagSpace->setColor(vcl::clBtnFace);
    gagSpace->setBorderStyle(vcl::TBorderStyle::bsDialog);
    gagSpace->setProgress(45);

    Bevel1 = new vcl::TBevel(this, vcl::TBevelShape::bsTopLine);
    Bevel1->setName("Bevel1");
    Bevel1->setBounds(5, 196, 245, 9);
}
