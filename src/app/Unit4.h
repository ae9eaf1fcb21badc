#pragma once
// The volume details dialog: the drive kind's picture, the row's nine cells
// as labelled lines, and the free space as a pie.

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/gauges.h"
#include "vcl/stdctrls.h"

using vcl::TObject;

class TfrmVolume : public vcl::TForm {
public:
    explicit TfrmVolume(vcl::TComponent* owner);

    // Components, in the order of the form description.
    vcl::TMemo* txtInfo;
    vcl::TImage* imgFixed;
    vcl::TImage* imgRemovable;
    vcl::TImage* imgCD;
    vcl::TImage* imgRamDisk;
    vcl::TImage* imgRemote;
    vcl::TButton* btnOK;
    vcl::TLabel* Label1;
    vcl::TCGauge* gagSpace;
    vcl::TBevel* Bevel1;

    void FormCreate(TObject* Sender);

private:
    void createComponents();
};

extern TfrmVolume* frmVolume;
