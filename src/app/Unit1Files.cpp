// The SMART data files: the attribute table saved as .smt records or as text,
// and a record file loaded back for viewing.

#include "app/Unit1.h"
#include "app/row_hints.h"
#include "drive/smart_files.h"
#include "platform/files.h"
#include "vcl/user.h"

namespace {

namespace drive = vantrel::drive;

constexpr const char* kSmtFilter = "SMART  data files (*.smt)|*.SMT|All files (*.*)|*.*";
constexpr const char* kTextFilter = "Text files (*.txt)|*.TXT|All files (*.*)|*.*";

// A table of 30 attributes fills 9,900 bytes; the limit leaves room for files
// of any real use (200,000 records) while a device that never ends, picked by
// mistake, is refused before it fills the memory.
constexpr std::size_t kMaxSmtFileSize = 200000 * drive::kSmtRecordSize;

std::span<const BYTE> bytesOf(const std::string& file)
{
    return {reinterpret_cast<const BYTE*>(file.data()), file.size()};
}

}  // namespace

void TForm1::SaveSMARTinfo1Click(TObject*) { SaveSmartFile(); }
void TForm1::btnSaveClick(TObject*) { SaveSmartFile(); }
void TForm1::mnuFileLoadClick(TObject*) { LoadSmartFile(); }
void TForm1::btnOpenClick(TObject*) { LoadSmartFile(); }

void TForm1::SaveSmartFile()
{
    if (!smartShown)
        return;
    SaveDialog1->DefaultExt = "SMT";
    SaveDialog1->Filter = kSmtFilter;
    if (!SaveDialog1->Execute())
        return;

    const int rows = lvwData->Items()->Count();
    std::string file;
    file.reserve(static_cast<std::size_t>(rows) * drive::kSmtRecordSize);
    for (int row = 0; row < rows; ++row)
        drive::appendSmtRecord(file, attributeCells(row));
    if (writeDataFile(SaveDialog1->FileName, file))
        setStatusText("Finished saving S.M.A.R.T. file");
}

void TForm1::LoadSmartFile()
{
    OpenDialog1->DefaultExt = "SMT";
    OpenDialog1->Filter = kSmtFilter;
    if (!OpenDialog1->Execute())
        return;

    // The whole file is read before anything changes, so a file that cannot
    // be read leaves the window as it was.
    std::string file;
    const vantrel::platform::FileError error =
        vantrel::platform::readWholeFile(OpenDialog1->FileName, file, kMaxSmtFileSize);
    if (!error.empty()) {
        reportFileError(OpenDialog1->FileName, "loaded", error);
        return;
    }

    smartShown = false;
    setAttributeColumns();
    const std::size_t records = drive::smtRecordCount(file.size());
    {
        vcl::TListUpdate update(lvwData->Items());
        for (std::size_t record = 0; record < records; ++record)
            addAttributeRow(drive::decodeSmtRecord(drive::smtRecordAt(bytesOf(file), record)))
                ->setHint(vantrel::app::kNoRawValueHint);
    }
    setStatusText("Finished loading S.M.A.R.T. file");
}

void TForm1::mnuFileSaveAsTextClick(TObject*)
{
    if (!smartShown)
        return;
    SaveDialog1->DefaultExt = "TXT";
    SaveDialog1->Filter = kTextFilter;
    if (!SaveDialog1->Execute())
        return;

    std::string file = drive::textExportHeading();
    for (int row = 0; row < lvwData->Items()->Count(); ++row)
        drive::appendTextExportLine(file, attributeCells(row));
    if (writeDataFile(SaveDialog1->FileName, file))
        setStatusText("Finished saving file");
}

drive::AttributeCells TForm1::attributeCells(int row) const
{
    const vcl::TListItem* item = lvwData->Items()->Item(row);
    const vcl::TStrings* cells = item->SubItems();
    return {item->Caption(), cells->Strings(0), cells->Strings(1), cells->Strings(2), cells->Strings(3),
            cells->Strings(4)};
}

bool TForm1::writeDataFile(const std::string& path, const std::string& content)
{
    const vantrel::platform::FileError error = vantrel::platform::writeWholeFile(path, content);
    if (error.empty())
        return true;
    reportFileError(path, "saved", error);
    return false;
}

void TForm1::reportFileError(const std::string& path, const std::string& failed, const std::string& reason)
{
    const std::string text = "The file \"" + path + "\" could not be " + failed + ":\n" + reason + ".";
    vcl::MessageBoxA(window(), text.c_str(), "Error", vcl::MB_OK | vcl::MB_ICONERROR);
}
