#include "app/Unit4.h"

TfrmVolume* frmVolume = nullptr;

TfrmVolume::TfrmVolume(vcl::TComponent* owner) : vcl::TForm(owner)
{
    createComponents();
}

void TfrmVolume::FormCreate(TObject*)
{
    // All five pictures on one spot; showing one of them picks the kind.
    imgRemovable->setTop(imgFixed->Top());
    imgCD->setTop(imgFixed->Top());
    imgRemote->setTop(imgFixed->Top());
    imgRamDisk->setTop(imgFixed->Top());
    imgRemovable->setLeft(imgFixed->Left());
    imgCD->setLeft(imgFixed->Left());
    imgRemote->setLeft(imgFixed->Left());
    imgRamDisk->setLeft(imgFixed->Left());
}
