#pragma once
// The About dialog: name and version, a word on SMART, the terms of use and
// the maker's two links. Created hidden at start-up and shown modally.

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

using vcl::TObject;

class TfrmAbout : public vcl::TForm {
public:
    explicit TfrmAbout(vcl::TComponent* owner);

    // Components, as the form description creates them.
    vcl::TImage* Image2;
    vcl::TLabel* Label1;
    vcl::TLabel* Label2;
    vcl::TBevel* Bevel1;
    vcl::TImage* Image1;
    vcl::TMemo* Memo1;
    vcl::TBevel* Bevel2;
    vcl::TMemo* Memo2;
    vcl::TBevel* Bevel3;
    vcl::TImage* Image3;
    vcl::TLabel* Label4;
    vcl::TLabel* Label5;
    vcl::TLabel* Label6;
    vcl::TLabel* Label7;
    vcl::TLabel* Label3;
    vcl::TButton* btnOK;

    // Event handlers.
    void Label5Click(TObject* Sender);
    void Label7Click(TObject* Sender);

private:
    // Form description (Unit2Form.cpp).
    void createComponents();
    vcl::TLabel* label(int left, int top, int width, int height, const char* caption);
    vcl::TMemo* memo(int left, int top, int width, int height);
};

extern TfrmAbout* frmAbout;
