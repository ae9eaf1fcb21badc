#include "app/Unit1.h"

#include <cstring>

TForm1* Form1 = nullptr;

TForm1::TForm1(vcl::TComponent* owner) : vcl::TForm(owner)
{
    createComponents();
    driveStringsRead = false;
    isWin9x = IsWin9x();
}

bool TForm1::IsWin9x()
{
    // A failed query leaves the record zeroed: platform id 0 reads as "not 9x".
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(&info);
    return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

void TForm1::setStatusText(const std::string& text)
{
    StatusBar1->setSimpleText(text);
}

void TForm1::setColumns(std::span<const ColumnSpec> columns)
{
    lvwData->Columns()->Clear();
    lvwData->Items()->Clear();
    for (const ColumnSpec& column : columns)
        lvwData->Columns()->Add(column.caption, column.width);
}

void TForm1::FormCreate(TObject*)
{
    ListIdeDisks();
}

void TForm1::mnuFileExitClick(TObject*)
{
    Close();
}
