// One SCSI disk's SMART view on a real node: the program's whole path (Check
// SMART, window thread to rows: opening the device, INQUIRY and the reading's
// commands, the rows) against the bare SG_IO commands the view needs, and
// against `smartctl -x -d scsi` on the same node. Exits 1 when smartctl takes
// less than 20 times the view, 2 when it cannot measure. Meant for the e2e
// guest, as root, with a disk we program on tcm_loop (it takes position 1
// there, the gap between the IDE devices):
//
//   tests/e2e/run_guest.sh --scenario ide-0cd2-3 --results /tmp/bench --timeout 300
//       --env VANTREL_SCSI_TARGET=$PWD/build/tests/e2e/scsi_target/vantrel-scsi-target --
//       bash -c '. tests/e2e/guest/scsi_target.sh &&
//                scsi_target_start tests/e2e/scsi_target/scenarios/healthy.txt &&
//                { build/bench/scsi_smart_bench 30; rc=$?; scsi_target_stop_all; exit $rc; }'
//
//   scsi_smart_bench [runs [position]]   the first SCSI disk, or the one at position

#include "app/Unit1.h"
#include "form_steps.h"
#include "platform/drive_bus.h"
#include "platform/linux/direct_bus.h"
#include "platform/linux/drive_discovery.h"
#include "platform/linux/pass_through.h"
#include "platform/linux/sg_device.h"
#include "reading/drive_reading.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace linuxdev = vantrel::linuxdev;
namespace platform = vantrel::platform;
using vantrel::bench::Clock;
using vantrel::bench::median;
using vantrel::bench::ms;
using vantrel::bench::runQuiet;

constexpr double kGoal = 20.0;

// Passes every request on and keeps the SCSI commands, so that the bare
// commands are the reading's own for this disk (which pages it lists, and
// whether MRIE makes it ask REQUEST SENSE), not a guess at them.
class RecordingBus final : public platform::DriveBus {
public:
    explicit RecordingBus(platform::DriveBus& bus) : bus_(bus) {}

    std::optional<platform::DriveMap> driveMap() override { return bus_.driveMap(); }
    platform::AtaOutcome ataCommand(int position, const platform::AtaCommand& command,
                                    std::span<std::uint8_t> data) override
    {
        return bus_.ataCommand(position, command, data);
    }
    bool nvmeAdmin(int position, const platform::NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        return bus_.nvmeAdmin(position, command, data);
    }
    platform::ScsiOutcome scsiCommand(int position, const platform::ScsiCommand& command,
                                      std::span<std::uint8_t> data) override
    {
        sent.push_back(command);
        return bus_.scsiCommand(position, command, data);
    }
    platform::KernelDrive kernelDrive(int position) override { return bus_.kernelDrive(position); }

    std::vector<platform::ScsiCommand> sent;

private:
    platform::DriveBus& bus_;
};

std::vector<platform::ScsiCommand> readingCommands(int position)
{
    const auto bus = linuxdev::openDirectBus();
    if (!bus)
        return {};
    RecordingBus recorder(*bus);
    vantrel::reading::readDrive(recorder, position, platform::DriveKind::Scsi);
    return recorder.sent;
}

// The reading's commands once each, timed around the ioctls only; `failed`
// counts those that did not come back GOOD.
double rawCommands(linuxdev::SgDevice& disk, const std::vector<platform::ScsiCommand>& commands, int& failed)
{
    std::vector<std::vector<std::uint8_t>> data;
    for (const platform::ScsiCommand& command : commands)
        data.emplace_back(command.dataLength);
    std::array<std::uint8_t, linuxdev::kSenseBufferSize> sense{};
    Clock::duration total{};
    failed = 0;
    for (std::size_t k = 0; k < commands.size(); ++k) {
        const std::span<const std::uint8_t> cdb(commands[k].cdb.data(), commands[k].length);
        const auto start = Clock::now();
        const linuxdev::SgOutcome outcome = disk.send(cdb, data[k], sense);
        total += Clock::now() - start;
        if (!linuxdev::scsiOutcomeOf(outcome, data[k].size()).ok)
            ++failed;
    }
    return ms(total);
}

const linuxdev::DrivePosition* chooseDisk(const std::vector<linuxdev::DrivePosition>& positions, int wanted)
{
    const auto found = std::find_if(positions.begin(), positions.end(), [wanted](const auto& p) {
        return p.kind == platform::DriveKind::Scsi && (wanted < 0 || p.position == wanted);
    });
    return found == positions.end() ? nullptr : &*found;
}

// The disk's entry in the S.M.A.R.T. drop-down, as a user finds it: the
// listing names it after the model of its row. Null unless exactly one.
vcl::TMenuItem* smartEntryOf(int position)
{
    std::string model;
    for (int k = 0; k < Form1->lvwData->Items()->Count(); ++k) {
        const auto* row = Form1->lvwData->Items()->Item(k)->DataAs<DiskRowData>();
        if (row && row->drive.position == position)
            model = row->drive.model;
    }
    vcl::TMenuItem* entries = Form1->popDisks->Items();
    vcl::TMenuItem* entry = nullptr;
    for (int k = 0; k < entries->Count(); ++k) {
        if (entries->Items(k)->Caption() != model)
            continue;
        if (entry)
            return nullptr;
        entry = entries->Items(k);
    }
    return model.empty() ? nullptr : entry;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int wanted = argc > 2 ? std::atoi(argv[2]) : -1;
    const auto positions = linuxdev::findDrivePositions();
    const linuxdev::DrivePosition* drive = chooseDisk(positions, wanted);
    if (!drive) {
        if (wanted < 0)
            std::fprintf(stderr, "scsi_smart_bench: no SCSI disk\n");
        else
            std::fprintf(stderr, "scsi_smart_bench: no SCSI disk at position %d\n", wanted);
        return 2;
    }
    const char* node = drive->devNode.c_str();
    auto disk = linuxdev::SgDevice::open(drive->devNode, drive->device);
    if (!disk) {
        std::fprintf(stderr, "scsi_smart_bench: cannot open %s\n", node);
        return 2;
    }
    const std::vector<platform::ScsiCommand> commands = readingCommands(drive->position);
    if (commands.empty()) {
        std::fprintf(stderr, "scsi_smart_bench: the reading sent %s nothing\n", node);
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vcl::TApplication application(argc, argv);
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);

    // Picked once from the listing; from then on Check SMART reads the disk
    // of the view, as it does for a user who chose it.
    Form1->btnDisksClick(nullptr);
    vcl::TMenuItem* entry = smartEntryOf(drive->position);
    if (!entry) {
        std::fprintf(stderr, "scsi_smart_bench: the listing gave %s no single SMART entry\n", node);
        return 2;
    }
    entry->Click();
    const int rows = Form1->lvwData->Items()->Count();
    if (rows == 0) {
        std::fprintf(stderr, "scsi_smart_bench: the SMART view of %s has no rows\n", node);
        return 2;
    }
    int smartctlStatus = 0;
    runQuiet({"smartctl", "-x", "-d", "scsi", node}, &smartctlStatus);
    // Bits 0 and 1: the command line or the opening failed; no reading to weigh.
    if (smartctlStatus == 128 || (smartctlStatus & 0x03) != 0) {
        std::fprintf(stderr, "scsi_smart_bench: smartctl -x -d scsi %s failed (status %d)\n", node, smartctlStatus);
        return 2;
    }

    std::vector<double> raw, shown, opening, smartctl, trueProcess;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        raw.push_back(rawCommands(*disk, commands, failed));
        opening.push_back(vantrel::bench::openDrive0());
        shown.push_back(vantrel::bench::checkSmart());
        smartctl.push_back(runQuiet({"smartctl", "-x", "-d", "scsi", node}));
        trueProcess.push_back(runQuiet({"/bin/true"}));
    }
    const double r = median(raw), s = median(shown), o = median(smartctl);
    const double ratio = o / s;
    std::printf("SCSI SMART view of %s at position %d (%d rows), median of %d runs\n", node, drive->position, rows,
                runs);
    std::printf("  bare SG_IO (the reading's %zu commands, once each):  %8.2f ms", commands.size(), r);
    if (failed)
        std::printf("  (%d not GOOD)", failed);
    std::printf("\n");
    std::printf("  Check SMART, window thread to rows:                %8.2f ms  (%.2fx the commands, +%.2f ms)\n", s,
                s / r, s - r);
    std::printf("  of which opening and closing the device:           %8.2f ms\n", median(opening));
    std::printf("  smartctl -x -d scsi:                               %8.2f ms  (%.1fx the view; goal >= %.0fx)\n", o,
                ratio, kGoal);
    std::printf("  /bin/true (process start alone):                   %8.2f ms\n", median(trueProcess));
    if (smartctlStatus != 0)
        std::printf("  (smartctl's exit status: %d)\n", smartctlStatus);
    if (ratio < kGoal) {
        std::fprintf(stderr, "scsi_smart_bench: smartctl took only %.1fx the view, below %.0fx\n", ratio, kGoal);
        return 1;
    }
    return 0;
}
