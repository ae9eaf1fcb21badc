// The window and the report judge a drive from the same reading: on every
// sample bus and on buses written here, the disk table's verdict and reasons
// are the report's.

#include "app/Unit1.h"
#include "app_harness.h"
#include "ata_blocks.h"
#include "report/drive_report.h"
#include "sim_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace vantrel::testing {
namespace {

constexpr int kSmartEnabledColumn = 5;

// An ATA disk with a reallocated count (a warning), a temperature, self-tests
// and error logging, and its own serial.
sim::SimDrive wornAtaDrive(BYTE position)
{
    sim::SimDrive drive = ataDisk({"WORN DISK", "FW01", "SN" + std::to_string(position)});
    putAttribute(drive.smartData, 0, 0x05, 0x0033, 100, 100);
    drive.smartData[2 + 5] = 8;  // raw: 8 sectors
    putAttribute(drive.smartData, 1, 0xC2, 0x0022, 69, 50);
    drive.smartData[2 + 12 + 5] = 31;
    putThreshold(drive.smartThresholds, 0, 0x05, 10);
    drive.smartData[367] = 0x11;  // off-line and self-tests
    drive.smartData[370] = 0x01;  // error logging
    drive.selfTestLog[0] = 1;     // revision
    drive.errorLog[0] = 1;
    return drive;
}

vcl::TItemTone toneOf(const std::optional<drive::Verdict>& verdict)
{
    if (!verdict || *verdict == drive::Verdict::Fine)
        return vcl::TItemTone::Normal;
    return *verdict == drive::Verdict::Failing ? vcl::TItemTone::Alert : vcl::TItemTone::Warning;
}

// The hover text's reason lines: those before the temperature, the power-on
// hours and the history's changes.
std::vector<std::string> reasonLinesOf(const std::string& hint)
{
    std::vector<std::string> lines;
    std::istringstream in(hint);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Failing: ") || line.starts_with("Warning: "))
            lines.push_back(line);
    return lines;
}

void expectAgreement(const std::shared_ptr<sim::SimBus>& bus, const std::string& where)
{
    SCOPED_TRACE(where);
    AppHarness app(bus);
    TForm1& f = app.form();
    std::string error;
    const auto report = report::readDrives(error);
    ASSERT_TRUE(report) << error;

    for (const report::DriveRecord& d : report->drives) {
        SCOPED_TRACE("drive " + std::to_string(d.position));
        const vcl::TListItem* row = nullptr;
        for (int k = 0; k < f.lvwData->Items()->Count(); ++k)
            if (f.lvwData->Items()->Item(k)->Caption() == "Drive " + std::to_string(d.position))
                row = f.lvwData->Items()->Item(k);
        if (!row) {
            EXPECT_FALSE(d.identified || d.asleep || d.passesNothing) << "the window lists every drive the report names";
            continue;
        }
        if (!d.hasSmart() && !d.passesNothing) {
            EXPECT_EQ(row->Hint(), "");
            continue;
        }
        EXPECT_EQ(row->Tone(), toneOf(d.verdict())) << row->Hint();
        if (row->Tone() != vcl::TItemTone::Normal) {
            EXPECT_EQ(row->ToneColumn(), kSmartEnabledColumn);
        }
        const std::vector<std::string> hintLines = d.passesNothing ? std::vector<std::string>{row->Hint()}
                                                   : d.reportsNoHealth()
                                                       ? std::vector<std::string>{row->Hint().substr(0, row->Hint().find('\n'))}
                                                       : reasonLinesOf(row->Hint());
        EXPECT_EQ(hintLines, d.reasons()) << row->Hint();
        if (!d.verdict()) {
            const std::string why = d.asleep             ? reading::kAsleepHint
                                    : d.passesNothing    ? reading::kUsbPassesNothing
                                    : d.reportsNoHealth() ? reading::kScsiNoHealth
                                                         : reading::kUnreadableHint;
            EXPECT_EQ(row->Hint().substr(0, why.size()), why);
        }
    }
}

TEST(VerdictAgreement, EverySampleBus)
{
    int buses = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VANTREL_SAMPLES_DIR)) {
        if (!std::filesystem::exists(entry.path() / "bus.txt"))
            continue;
        std::string error;
        auto bus = sim::SimBus::load(entry.path().string(), error);
        if (!bus || !bus->model().openable || bus->model().versionFails)
            continue;
        expectAgreement(bus, entry.path().filename().string());
        ++buses;
    }
    EXPECT_GE(buses, 8);
}

TEST(VerdictAgreement, DrivesThatAnswerOnlyInPart)
{
    // Each drive answers all but one request, so every rule of the one
    // verdict meets a drive: no thresholds, no data, no IDENTIFY, no
    // RETURN STATUS, no logs, thresholds exceeded while unreadable.
    using sim::Request;
    sim::SimBusModel model;
    const Request refusals[] = {Request::Enable,       Request::ReadThresholds, Request::ReadData,
                                Request::Identify,     Request::ReturnStatus,   Request::ReadLog};
    BYTE position = 0;
    for (const Request refused : refusals) {
        sim::SimDrive drive = wornAtaDrive(position);
        drive.failing = {refused};
        drive.thresholdsExceeded = position % 2 == 1;
        model.drives[position++] = drive;
    }
    sim::SimDrive usb = wornAtaDrive(position);
    usb.usb = true;
    model.drives[position++] = usb;
    sim::SimDrive hidden = wornAtaDrive(position);
    hidden.usb = true;
    hidden.passThrough = sim::PassThrough::None;
    model.drives[position++] = hidden;
    expectAgreement(std::make_shared<sim::SimBus>(model), "written here");
}

}  // namespace
}  // namespace vantrel::testing
