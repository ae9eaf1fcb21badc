/*
 * Runs the report command against simulated buses and checks its table, JSON and metrics, its exit
 * bits and the requests each drive received. Small builders make the drives; run() installs a bus,
 * calls runReport and gathers the output with the request log, and samples() picks one metric
 * family out of the text. Tests change a model first and run it afterwards, since a bus is built
 * anew for every run. The label, string and atomic file tests call their functions directly. Those
 * that need links owned by another user or depend on folder modes behave differently under root,
 * and allow for it.
 */
#include "report/report_command.h"

#include "ata_blocks.h"
#include "capability_sets.h"
#include "drive/nvme_health.h"
#include "file_limits.h"
#include "nvme_fixtures.h"
#include "platform/request_names.h"
#include "platform/sim/sim_bus.h"
#include "report/atomic_file.h"
#include "report/json_output.h"
#include "report/prometheus_output.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <linux/capability.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vantrel::platform::ScopedPlatform;
using vantrel::sim::LoggedRequest;
using vantrel::sim::PowerMode;
using vantrel::sim::Request;
using vantrel::sim::SimBus;
using vantrel::sim::SimBusModel;
using vantrel::sim::SimDrive;
using vantrel::testing::Block;
using vantrel::testing::TempDir;
using namespace vantrel::report;

// A healthy ATA disk: attribute 01h in slot 0 with threshold 6 and 05h in slot 1 with threshold
// 36, both at current value 100. Tests damage it by rewriting one slot, so the slot numbers and
// thresholds here are part of what they rely on.
SimDrive disk(const std::string& model, const std::string& serial)
{
    SimDrive d;
    vantrel::testing::putAtaText(d.identify, 54, 40, model);
    vantrel::testing::putAtaText(d.identify, 20, 20, serial);
    vantrel::testing::putAtaText(d.identify, 46, 8, "FW1");
    // Words 1, 3 and 6 of IDENTIFY hold cylinders, heads and sectors per track. The table tests
    // look for these very figures, 16383, 16 and 63.
    vantrel::testing::putWord(d.identify, 1, 16383);
    vantrel::testing::putWord(d.identify, 3, 16);
    vantrel::testing::putWord(d.identify, 6, 63);
    vantrel::testing::putAttribute(d.smartData, 0, 0x01, 0x000F, 100, 99);
    vantrel::testing::putThreshold(d.smartThresholds, 0, 0x01, 6);
    vantrel::testing::putAttribute(d.smartData, 1, 0x05, 0x0033, 100, 100);
    vantrel::testing::putThreshold(d.smartThresholds, 1, 0x05, 36);
    return d;
}

// Just the model text is set, so serial number and firmware come out as empty strings in the
// outputs, and no SMART data is expected of it.
SimDrive cdrom()
{
    SimDrive d;
    d.atapi = true;
    vantrel::testing::putAtaText(d.identify, 54, 40, "SIM CD");
    return d;
}

// Identify and health log come from fixture files, so the figures expected of this drive depend on
// their contents. The identify block is 4096 bytes; the log uses the fixture reader's default
// size.
SimDrive nvmeDrive()
{
    SimDrive d;
    d.nvme = true;
    d.nvmeIdentify = vantrel::testing::nvmeFixture<4096>("nvme-id-ctrl-qemu.bin");
    d.nvmeHealth = vantrel::testing::nvmeFixture("nvme-health-log-qemu-fresh.bin");
    return d;
}

// Runs the command line on a bus and keeps what it printed, and the
// requests each position received ("check-power", "read-data", ...), in order.
struct Outcome {
    int status = -1;
    std::string out, err;
    // A position that received no ATA or NVMe request has no entry, so at() on it throws rather
    // than giving an empty list.
    std::map<int, std::vector<std::string>> commands;
};

Outcome run(SimBusModel model, std::vector<std::string> args)
{
    auto bus = std::make_shared<SimBus>(std::move(model));
    ScopedPlatform platform(bus->opener());
    std::ostringstream out, err;
    Outcome r;
    r.status = runReport(args, out, err);
    r.out = out.str();
    r.err = err.str();
    // Read after runReport has returned, so the lists are complete. Requests of other kinds are
    // passed over, which keeps comparisons to ATA and NVMe commands.
    for (const LoggedRequest& logged : bus->log()) {
        if (logged.kind == LoggedRequest::Kind::Ata)
            r.commands[logged.position].push_back(vantrel::platform::requestName(logged.ata));
        else if (logged.kind == LoggedRequest::Kind::Nvme)
            r.commands[logged.position].push_back(vantrel::platform::requestName(logged.nvme));
    }
    return r;
}

// The sample lines of one metric family, labels and value.
std::vector<std::string> samples(const std::string& exposition, const std::string& name)
{
    std::vector<std::string> lines;
    std::istringstream in(exposition);
    // The name must be followed by a brace or a blank. Without that, a family whose name merely
    // begins the same way would be counted in; HELP and TYPE lines begin with a hash and stay out.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + "{") || line.starts_with(name + " "))
            lines.push_back(line);
    return lines;
}

TEST(ReportExitStatus, BitsTellWhatWasFoundAndWhetherAnythingWasWritten)
{
    SimBusModel fine;
    fine.drives[0] = disk("GOOD DISK", "S0");
    fine.drives[2] = cdrom();  // no SMART: neither unreadable nor failing

    // Copies the healthy bus and lowers attribute 05h to 36, equal to its threshold. Only the
    // current and worst values change, so it is the threshold that fails the drive, not its raw
    // count.
    SimBusModel failing = fine;
    vantrel::testing::putAttribute(failing.drives[0]->smartData, 1, 0x05, 0x0033, 36, 36);  // at its threshold

    SimBusModel warning = fine;  // a reallocated sector: a warning, no bit
    // The table begins at byte 2 with 12 bytes a slot, and the raw value 5 bytes in: 2 + 12 * 1 +
    // 5 = 19 is the low raw byte of slot 1, attribute 05h.
    warning.drives[0]->smartData[2 + 12 * 1 + 5] = 1;

    SimBusModel unreadable = fine;
    unreadable.drives[1] = disk("MUTE DISK", "S1");
    unreadable.drives[1]->failing = {Request::ReadData};

    SimBusModel both = failing;
    // Drive 0 is at its threshold and drive 1 refuses its data, so both bits must be set in one
    // status; neither finding may hide the other.
    both.drives[1] = unreadable.drives[1];

    SimBusModel noIdentify = fine;
    noIdentify.drives[3] = disk("SILENT DISK", "S3");
    noIdentify.drives[3]->failing = {Request::Identify};

    SimBusModel closed;
    // The bus refuses to open, which is different from a bus without drives: that one succeeds
    // with an empty report.
    closed.openable = false;

    struct Case {
        const char* what;
        SimBusModel model;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"all read, none failing", fine, {}, 0},
        {"no drives", SimBusModel{}, {"--json"}, 0},
        {"a drive at its threshold", failing, {"--json"}, kExitFailing},
        {"a drive with a warning", warning, {"--json"}, 0},
        {"a drive refuses READ DATA", unreadable, {}, kExitUnreadable},
        {"a drive refuses IDENTIFY", noIdentify, {}, kExitUnreadable},
        {"failing and unreadable", both, {"--json"}, kExitFailing | kExitUnreadable},
        {"the SMART device does not open", closed, {"--json"}, kExitNothingWritten},
        {"an unknown option", fine, {"--xml"}, kExitNothingWritten},
        {"--prometheus without a file", fine, {"--prometheus"}, kExitNothingWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(c.model, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Nothing written means an empty standard output and a message on standard error. The
        // other bits describe drives, not the command, so a report with them set is whole and
        // standard error stays silent.
        if (c.status & kExitNothingWritten) {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err, "");
        } else {
            EXPECT_NE(r.out, "");
            EXPECT_EQ(r.err, "");
        }
    }
}

// What vantrel-report does first: on a simulated bus no drive needs a
// capability, so root keeps none, not even for a program it would start.
TEST(ReportCapabilities, NoneKeptOnASimulatedBus)
{
    // Linux lets a process drop capabilities from its bounding set only if it holds CAP_SETPCAP.
    // Without it that set cannot be emptied, so the check on it below is made for a privileged run
    // alone. The shift binds tighter than the mask, which leaves the one bit.
    const bool root = (vantrel::testing::ownEffectiveCapabilities() >> CAP_SETPCAP & 1) != 0;
    const auto sets = vantrel::testing::capabilitySetsAfter([] {
        ::setenv("VANTREL_SIM_BUS", VANTREL_SAMPLES "/ide-0-3-cd-2", 1);
        return vantrel::platform::keepOnlyDriveCapabilities();
    });
    ASSERT_EQ(sets.error, "");
    // The four masks are joined with or, so the result is 0 only if each of them is empty.
    EXPECT_EQ(sets.permitted | sets.effective | sets.inheritable | sets.ambient, 0u);
    if (root) {
        EXPECT_EQ(sets.bounding, 0u);
    }
    EXPECT_TRUE(sets.noNewPrivs);
}

// Every position the drive map marks, not only the device map's four; each
// kind gets its own requests, CHECK POWER MODE first and SMART RETURN STATUS
// last for IDE disks, the two admin commands for NVMe (no SMART ENABLE).
TEST(ReportDrives, EveryMarkedPositionIsReadWithItsKindsCommands)
{
    SimBusModel model;
    model.drives[0] = disk("DISK ZERO", "S0");
    model.drives[1] = cdrom();
    model.drives[2] = nvmeDrive();
    model.drives[4] = disk("DISK FOUR", "S4");
    model.drives[5] = cdrom();  // ATAPI beyond the map: its bit is in the reserved words
    model.drives[6] = nvmeDrive();
    model.drives[31] = disk("DISK LAST", "S31");  // the last position there is
    TempDir dir;
    const Outcome r = run(model, {"--json", "--prometheus", dir / "m.prom"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The SMART log directory (read-log-00): these disks keep no log 04h.
    const std::vector<std::string> ide{"check-power",     "smart-enable", "identify",     "read-data",
                                       "read-thresholds", "read-log-00",  "return-status"};
    const std::vector<std::string> atapi{"identify"};
    const std::vector<std::string> nvme{"nvme-identify", "nvme-log-02"};
    const std::map<int, std::vector<std::string>> expected{{0, ide},  {1, atapi}, {2, nvme}, {4, ide},
                                                           {5, atapi}, {6, nvme},  {31, ide}};
    // The whole map is compared, so it also proves that empty positions such as 3 received
    // nothing, and that a CD gets IDENTIFY and no SMART request.
    EXPECT_EQ(r.commands, expected);

    struct Case {
        int position;
        const char* type;
    };
    const Case cases[] = {{0, "IDE"}, {1, "ATAPI"}, {2, "NVMe"}, {4, "IDE"}, {5, "ATAPI"}, {6, "NVMe"}, {31, "IDE"}};
    // Moved to each hit in turn. A drive printed before its predecessor would lie behind the start
    // of the search and not be found.
    std::size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const std::string p = std::to_string(c.position);
        // In position order, each with the kernel's name for it.
        const std::size_t found = r.out.find(R"({"position":)" + p + R"(,"type":")" + c.type + '"', at);
        ASSERT_NE(found, std::string::npos) << r.out;
        at = found;
        EXPECT_NE(r.out.find(R"("device":"sim)" + p + '"', found), std::string::npos);
        // The first closing brace after a drive's start ends either a nested object or the drive
        // itself, and the assessment is printed before both. An ok that belongs to a later drive
        // lies beyond that brace and does not count for this one.
        EXPECT_EQ(std::string(c.type) == "IDE", r.out.find(R"("assessment":"ok")", found) < r.out.find("}", found));
    }
    EXPECT_EQ(r.out.find(R"("position":3,)"), std::string::npos);
    EXPECT_NE(r.out.find(R"("model":"DISK LAST)"), std::string::npos);

    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
    // The info sample is given for all seven drives, whatever their kind. The families further
    // down have fewer: three for the IDE disks and two for the NVMe drives.
    EXPECT_EQ(samples(metrics, "vantrel_drive_info").size(), 7u);
    EXPECT_NE(metrics.find(R"(vantrel_drive_info{position="31",device="sim31",serial="S31",type="IDE",model="DISK LAST",firmware="FW1"} 1)"),
              std::string::npos);
    EXPECT_NE(metrics.find(R"(vantrel_drive_info{position="5",device="sim5",serial="",type="ATAPI",model="SIM CD",firmware=""} 1)"),
              std::string::npos);
    // Only IDE disks are asked their power mode and their assessment.
    EXPECT_EQ(samples(metrics, "vantrel_drive_asleep"),
              (std::vector<std::string>{R"(vantrel_drive_asleep{position="0",device="sim0",serial="S0"} 0)",
                                        R"(vantrel_drive_asleep{position="4",device="sim4",serial="S4"} 0)",
                                        R"(vantrel_drive_asleep{position="31",device="sim31",serial="S31"} 0)"}));
    EXPECT_EQ(samples(metrics, "vantrel_drive_thresholds_exceeded").size(), 3u);
    EXPECT_EQ(samples(metrics, "vantrel_nvme_critical_warning").size(), 2u);

    const Outcome text = run(model, {});
    // Drive 31's line must follow drive 6's at once: the empty positions between them get no row
    // in the table.
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\nDrive 6 +NVMe .*\nDrive 31 +IDE +DISK LAST +FW1 +S31 +Yes")))
        << text.out;
    EXPECT_NE(text.out.find("7 drives found\n"), std::string::npos);
}

// The drive's own word: only F4h/2Ch is exceeded, and it fails a drive whose
// rows are all fine; a refused SMART RETURN STATUS is unknown and harmless.
TEST(ReportDrives, DrivesOwnAssessmentInEveryOutput)
{
    struct Case {
        const char* what;
        // In the last row this is set together with the refusal, to show that a drive which cannot
        // answer counts as unknown, and that its exceeded flag does not leak into the verdict.
        bool exceeded;
        bool refused;
        int status;
        const char* json;
        const char* metric;  // empty: no sample
        const char* text;
    };
    const Case cases[] = {
        {"thresholds kept", false, false, 0, R"("assessment":"ok")", "0", "SMART RETURN STATUS: ok\n"},
        {"thresholds exceeded", true, false, kExitFailing, R"("assessment":"exceeded")", "1",
         "SMART RETURN STATUS: exceeded\nFailing: the drive reports that its thresholds are exceeded\n"},
        {"request refused", true, true, 0, R"("assessment":null)", "", "SMART RETURN STATUS: unknown\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBusModel model;
        model.drives[0] = disk("SELF AWARE", "S0");
        model.drives[0]->thresholdsExceeded = c.exceeded;
        if (c.refused)
            model.drives[0]->failing = {Request::ReturnStatus};
        TempDir dir;
        const Outcome r = run(model, {"--json", "--prometheus", dir / "m.prom"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.json), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(R"("readable":true)"), std::string::npos);
        const bool failing = c.status & kExitFailing;
        EXPECT_NE(r.out.find(failing ? R"("verdict":"failing","reasons":["Failing: the drive reports that its )"
                                       R"(thresholds are exceeded"])"
                                     : R"("verdict":"fine","reasons":[])"),
                  std::string::npos)
            << r.out;

        const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
        const std::string labels = R"({position="0",device="sim0",serial="S0"} )";
        // An empty metric text stands for no sample at all. An unknown assessment must not be
        // given as 0, which would read as thresholds kept.
        EXPECT_EQ(samples(metrics, "vantrel_drive_thresholds_exceeded"),
                  *c.metric ? std::vector<std::string>{"vantrel_drive_thresholds_exceeded" + labels + c.metric}
                            : std::vector<std::string>{});
        // The verdict is coded 0 for fine and 2 for failing here; 1 is the warning. The sample
        // exists even when the drive refused its own assessment, since its rows could still be
        // judged.
        EXPECT_EQ(samples(metrics, "vantrel_drive_verdict"),
                  std::vector<std::string>{"vantrel_drive_verdict" + labels + (failing ? "2" : "0")});

        const Outcome text = run(model, {});
        EXPECT_NE(text.out.find(std::string("\nDrive 0: SELF AWARE: ") + (failing ? "failing" : "fine") + "\n"),
                  std::string::npos)
            << text.out;
        // With a single drive on the bus its section closes the output, so the end of the text can
        // be compared, and a reason too many would show.
        EXPECT_TRUE(text.out.ends_with(c.text)) << text.out;
    }
}

// A drive in standby gets CHECK POWER MODE and nothing else: were READ DATA
// sent, it would fail and show. Its identity is the kernel's cached IDENTIFY.
TEST(ReportDrives, AsleepDriveIsLeftAsleepAndNamedFromTheKernelsCopy)
{
    SimBusModel model;
    model.drives[0] = disk("SLEEPY DISK", "Z0");
    model.drives[0]->power = PowerMode::Standby;
    // A trap: if the sleeping drive were sent READ DATA it would fail, and the run would end as
    // unreadable instead of 0.
    model.drives[0]->failing = {Request::ReadData};
    model.drives[1] = disk("IDLE DISK", "I1");
    model.drives[1]->power = PowerMode::Idle;  // awake: read as usual
    TempDir dir;
    const Outcome r = run(model, {"--json", "--prometheus", dir / "m.prom"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.commands.at(0), std::vector<std::string>{"check-power"});
    // Idle is not standby. This drive gets the full set of seven requests: power check, SMART
    // enable, identify, data, thresholds, log directory and return status.
    EXPECT_EQ(r.commands.at(1).size(), 7u);

    EXPECT_NE(r.out.find(R"({"position":0,"type":"IDE","identified":false,"model":"SLEEPY DISK)"), std::string::npos)
        << r.out;
    // The geometry and texts are there though identified is false, because they come from the
    // kernel's copy and not from a command. The drive also counts as readable while its data was
    // not read: being asleep is no error, so success stays true.
    EXPECT_NE(r.out.find(R"("serial":"Z0                  ","device":"sim0","smart_enabled":false,"cylinders":16383,)"
                         R"("heads":16,"sectors_per_track":63,"smart":true,"asleep":true,"assessment":null,)"
                         R"("readable":true,"smart_data_read":false,"thresholds_read":false,"verdict":null,)"
                         R"("reasons":[],"attributes":[],"nvme":null,"scsi":null,"statistics":null,"self_test":null,"error_log":null})"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(R"("success":true,"status":0)"), std::string::npos);

    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
    EXPECT_EQ(samples(metrics, "vantrel_drive_asleep"),
              (std::vector<std::string>{R"(vantrel_drive_asleep{position="0",device="sim0",serial="Z0"} 1)",
                                        R"(vantrel_drive_asleep{position="1",device="sim1",serial="I1"} 0)"}));
    // The sleeping drive must be missing from these families. A 0 for SMART readable, say, would
    // look like a drive that had refused its data.
    for (const char* family : {"vantrel_drive_smart_enabled", "vantrel_drive_smart_readable", "vantrel_drive_verdict",
                               "vantrel_drive_thresholds_exceeded", "vantrel_attribute_current"})
        for (const std::string& line : samples(metrics, family))
            EXPECT_EQ(line.find(R"(position="0")"), std::string::npos) << line;
    EXPECT_EQ(samples(metrics, "vantrel_report_success"), std::vector<std::string>{"vantrel_report_success 1"});

    const Outcome text = run(model, {});
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\nDrive 0 +IDE +SLEEPY DISK +FW1 +Z0 +No +16383 +16 +63\n")))
        << text.out;
    EXPECT_NE(text.out.find("\nDrive 0: SLEEPY DISK: asleep; not read, so as not to spin it up\n"), std::string::npos);
}

// What the kernel holds may be nothing at all: the drive is still there, nameless.
TEST(ReportDrives, AsleepDriveWithoutTheKernelsCopyHasEmptyTexts)
{
    // Wraps a simulated bus and passes on the drive map and both kinds of command, so the drive is
    // still found and still answers that it is in standby. What it leaves to the base class is the
    // kernel's copy of the drive, which is the one difference from an ordinary run.
    class Forgetful : public vantrel::platform::DriveBus {
    public:
        explicit Forgetful(std::unique_ptr<DriveBus> inner) : inner_(std::move(inner)) {}
        std::optional<vantrel::platform::DriveMap> driveMap() override { return inner_->driveMap(); }
        vantrel::platform::AtaOutcome ataCommand(int position, const vantrel::platform::AtaCommand& command,
                                                 std::span<std::uint8_t> data) override
        {
            return inner_->ataCommand(position, command, data);
        }
        bool nvmeAdmin(int position, const vantrel::platform::NvmeAdminCommand& command,
                       std::span<std::uint8_t> data) override
        {
            return inner_->nvmeAdmin(position, command, data);
        }
        // No kernelDrive: the kernel knows nothing of the drive.

    private:
        // Owned here, so the wrapped bus lives exactly as long as the wrapper that forwards to it.
        std::unique_ptr<DriveBus> inner_;
    };
    SimBusModel model;
    model.drives[4] = disk("SLEEPY DISK", "Z4");
    model.drives[4]->power = PowerMode::Standby;
    auto bus = std::make_shared<SimBus>(model);
    const auto inner = bus->opener();
    // The opener is captured by value and wraps a fresh inner bus at each opening. runReport is
    // called directly because run() would install the plain simulated bus.
    ScopedPlatform platform([inner](const vantrel::platform::DeviceOpenRequest& r) {
        return std::make_unique<Forgetful>(inner(r));
    });
    std::ostringstream out, err;
    ASSERT_EQ(runReport({"--json"}, out, err), 0) << err.str();
    // Unknown texts are empty strings but unknown geometry is null, so that no reader takes it for
    // a count of 0. The device name is empty as well, since it too is the kernel's to give.
    EXPECT_NE(out.str().find(R"({"position":4,"type":"IDE","identified":false,"model":"","firmware":"","serial":"",)"
                             R"("device":"","smart_enabled":false,"cylinders":null,"heads":null,"sectors_per_track":null,)"
                             R"("smart":true,"asleep":true,)"),
              std::string::npos)
        << out.str();
}

TEST(ReportOutputs, DriveRefusingReadDataIsMarkedUnreadableEverywhere)
{
    SimBusModel model;
    model.drives[0] = disk("GOOD DISK", "S0");
    model.drives[1] = disk("MUTE DISK", "S1");
    model.drives[1]->failing = {Request::ReadData};
    TempDir dir;
    const Outcome r = run(model, {"--json", "--prometheus", dir / "vantrel.prom"});
    ASSERT_EQ(r.status, kExitUnreadable) << r.err;

    EXPECT_NE(r.out.find(R"("position":1,"type":"IDE","identified":true,"model":"MUTE DISK)"), std::string::npos);
    // No verdict and no attributes: failing to read a drive is not the same as finding it faulty,
    // so there is no failing reason either.
    EXPECT_NE(r.out.find(R"("readable":false,"smart_data_read":false,"thresholds_read":false,"verdict":null,)"
                         R"("reasons":[],"attributes":[])"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(R"("success":false,"status":2)"), std::string::npos);

    const std::string metrics = vantrel::testing::readFile(dir / "vantrel.prom");
    const auto readable = samples(metrics, "vantrel_drive_smart_readable");
    ASSERT_EQ(readable.size(), 2u);
    EXPECT_TRUE(readable[0].starts_with(R"(vantrel_drive_smart_readable{position="0")") && readable[0].ends_with(" 1"));
    // An unreadable drive is reported with the value 0, while a sleeping one is left out of this
    // family. An alert on 0 therefore fires for a refusal and not for standby.
    EXPECT_TRUE(readable[1].starts_with(R"(vantrel_drive_smart_readable{position="1")") && readable[1].ends_with(" 0"));
    for (const std::string& line : samples(metrics, "vantrel_attribute_current"))
        EXPECT_EQ(line.find(R"(position="1")"), std::string::npos) << line;
    // The one sample is the healthy disk's; the other gets none rather than a verdict of fine.
    EXPECT_EQ(samples(metrics, "vantrel_drive_verdict").size(), 1u);  // no verdict without data
    EXPECT_EQ(samples(metrics, "vantrel_report_success"), std::vector<std::string>{"vantrel_report_success 0"});
}

// A disk read through its USB enclosure is a disk like any other; one whose
// enclosure passes nothing through is listed with the reason, and is no
// unreadable drive.
TEST(ReportOutputs, UsbDisksReadThroughSatAndAnEnclosurePassingNothing)
{
    SimBusModel model;
    model.drives[0] = disk("SAT DISK", "S0");
    model.drives[0]->usb = true;
    model.drives[1] = disk("HIDDEN DISK", "S1");
    model.drives[1]->usb = true;
    // All ATA commands to this disk fail at the enclosure, so its names can come just from the
    // SCSI texts set below: vendor and model joined by a blank, and the revision as firmware. Its
    // serial number stays empty.
    model.drives[1]->passThrough = vantrel::sim::PassThrough::None;
    model.drives[1]->scsiVendor = "Lowland";
    model.drives[1]->scsiModel = "Portable Drive";
    model.drives[1]->scsiRev = "1.00";
    const Outcome json = run(model, {"--json"});
    // The status is 0 although drive 1 could not be read: an enclosure that passes nothing through
    // is a property of the hardware, not a failure of the drive. The reason is still given, with a
    // null verdict.
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(R"("position":0,"type":"USB","identified":true,"model":"SAT DISK)"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("position":1,"type":"USB","identified":false,"model":"Lowland Portable Drive",)"
                            R"("firmware":"1.00","serial":"")"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("smart":false,"asleep":false,"assessment":null,"readable":false,"smart_data_read":false,)"
                            R"("thresholds_read":false,"verdict":null,"reasons":["This USB enclosure does not pass ATA )"
                            R"(commands through, so its drive's health cannot be read"])"),
              std::string::npos)
        << json.out;
    // Nothing past the failed first tries went its way.
    EXPECT_EQ(json.commands.at(1), (std::vector<std::string>{"check-power", "smart-enable", "identify"}));

    const Outcome text = run(model, {});
    EXPECT_NE(text.out.find("Drive 1: Lowland Portable Drive: This USB enclosure does not pass ATA commands through, "
                            "so its drive's health cannot be read\n"),
              std::string::npos)
        << text.out;
}

TEST(ReportOutputs, NoDrivesStillGiveWholeDocuments)
{
    TempDir dir;
    const Outcome r = run(SimBusModel{}, {"--json", "--prometheus", dir / "vantrel.prom"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The pattern has to match the whole output, so any extra byte before or after the document
    // fails it. The time is left open as digits because it is taken during the run.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(\{"format_version":1,"program":"vantrel-report",)"
                                                   R"("time":\d+,"success":true,"status":0,"drives":\[\]\}\n)")))
        << r.out;
    // Only the report's own families: a family without samples is left out.
    const std::string metrics = vantrel::testing::readFile(dir / "vantrel.prom");
    // Matched from first byte to last as well: a HELP or TYPE line for a drive family without
    // samples would break it. Time and duration vary, so their values are patterns.
    EXPECT_TRUE(std::regex_match(metrics, std::regex("(# HELP vantrel_report_success .*\n# TYPE vantrel_report_success gauge\n"
                                                     "vantrel_report_success 1\n# HELP vantrel_report_time_seconds .*\n"
                                                     "# TYPE vantrel_report_time_seconds gauge\n"
                                                     "vantrel_report_time_seconds \\d+\n"
                                                     "# HELP vantrel_report_duration_seconds .*\n"
                                                     "# TYPE vantrel_report_duration_seconds gauge\n"
                                                     "vantrel_report_duration_seconds [0-9.e-]+\n)")))
        << metrics;
}

TEST(ReportOutputs, TableShowsTheDiskTableAndEachDrivesRows)
{
    SimBusModel model;
    model.drives[0] = disk("GOOD DISK", "S0");
    model.drives[2] = cdrom();
    const Outcome r = run(model, {});
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string header, row0, row2;
    // Read in order: the header, then drive 0, then drive 2. The empty position 1 must not take up
    // a row, or the third line would not match.
    std::getline(lines, header);
    std::getline(lines, row0);
    std::getline(lines, row2);
    EXPECT_TRUE(std::regex_match(header, std::regex("Drive No\\. +Type +Model No\\. +FirmWare Rev\\. +Serial No\\. +"
                                                    "SMART Enabled +Cylinders +Heads +Sectors/Track")));
    EXPECT_TRUE(std::regex_match(row0, std::regex("Drive 0 +IDE +GOOD DISK +FW1 +S0 +Yes +16383 +16 +63"))) << row0;
    // The CD's firmware and serial number are empty, so those columns shrink to blanks in the
    // pattern. Geometry it does not have is printed as null.
    EXPECT_TRUE(std::regex_match(row2, std::regex("Drive 2 +ATAPI +SIM CD +No +null +null +null"))) << row2;
    EXPECT_NE(r.out.find("\nDrive 0: GOOD DISK: fine\n"), std::string::npos);
    // The columns after the name are current value, threshold, worst value and raw value: 100, 36,
    // 100 and 0.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n 5 +Reallocated Sector Count +100 +36 +100 +0 +fine +Pre failure")));
    EXPECT_EQ(r.out.find("Drive 2:"), std::string::npos);  // a CD has no attribute table
}

// Control characters in a drive's texts reach a terminal as '?': the drive can
// neither send an escape sequence nor start a line of its own. JSON escapes
// them its own way.
TEST(ReportOutputs, TextShowsControlCharactersOfDriveTextsAsQuestionMarks)
{
    SimBusModel plain, hostile;
    plain.drives[0] = disk("PLAIN DISK", "S0");
    // The literals are split after \x9b and \x90 because a hexadecimal escape takes in all the
    // hexadecimal digits that follow; \x9b2 would be a single escape. \x9b is the one-byte form of
    // ESC [, so filtering ESC alone would not do.
    hostile.drives[0] = disk("EVIL\x1b]0;x\x07\x1b[2J\x9b" "2J\x85\tA\rB\nC\x7f\x80\x9f\xa0\xe9", "S\x90" "0\x1b");
    const Outcome clean = run(plain, {});
    const Outcome r = run(hostile, {});
    ASSERT_EQ(r.status, 0) << r.err;
    // Bytes 80h to 9Fh are control characters in Latin-1 and turn into question marks, as do those
    // below 20h and 7Fh. A0h and E9h are ordinary characters and come out as UTF-8: C2 A0 and C3
    // A9.
    EXPECT_NE(r.out.find("\nDrive 0: EVIL?]0;x??[2J?2J??A?B?C???\xC2\xA0\xC3\xA9: fine\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDrive 0 +IDE +EVIL\\?\\]0;x\\?\\?\\[2J\\?2J\\?\\?A\\?B\\?C\\?{3}"
                                                    "\xC2\xA0\xC3\xA9 +FW1 +S\\?0\\? +Yes ")))
        << r.out;
    // The plain disk gives the number of lines a harmless name needs. One more here would mean
    // that a line feed or carriage return in the name had started a line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(clean.out.begin(), clean.out.end(), '\n'));
    for (std::size_t i = 0; i < r.out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(r.out[i]);
        // In UTF-8 the control characters U+0080 to U+009F are C2 followed by 80 to 9F, so the
        // pair must be looked at together. C2 A0 is allowed, and the bounds test keeps a C2 at the
        // very end from reading past the text.
        const bool c1 = byte == 0xC2 && i + 1 < r.out.size() && static_cast<unsigned char>(r.out[i + 1]) <= 0x9F;
        EXPECT_TRUE((byte >= 0x20 && byte != 0x7F && !c1) || byte == '\n') << "byte " << i << ": " << int(byte);
    }

    const Outcome json = run(hostile, {"--json"});
    EXPECT_NE(json.out.find(R"("model":"EVIL\u001b]0;x\u0007\u001b[2J)"), std::string::npos) << json.out;
}

// The drive core's raw values and verdicts, the same in the three outputs.
TEST(ReportOutputs, RawValuesAndVerdictsOfMarkedRows)
{
    SimBusModel model;
    model.drives[0] = disk("WORN DISK", "S0");
    Block& data = model.drives[0]->smartData;
    // Slot 0 is rewritten but its threshold block is not, so the 6 set by disk() still applies and
    // a current value of 6 fails.
    vantrel::testing::putAttribute(data, 0, 0x01, 0x000F, 6, 6);  // at its threshold 6: failing
    vantrel::testing::putAttribute(data, 2, 0xC5, 0x0012, 100, 100);
    // Byte 2 + 12 * 2 + 5 = 31, the low raw byte of slot 2.
    data[2 + 12 * 2 + 5] = 16;  // 16 pending sectors: a warning
    vantrel::testing::putAttribute(data, 3, 0xC2, 0x0022, 46, 58);
    // Six raw bytes, lowest first. As one number they are 46 + 17 * 65536 + 58 * 4294967296 =
    // 249109217326, which is what the raw metric must show, while the table and the JSON take the
    // three temperatures apart.
    const BYTE temperature[] = {46, 0, 17, 0, 58, 0};  // 46 now, 17 lowest, 58 highest
    std::copy(std::begin(temperature), std::end(temperature), data.begin() + 2 + 12 * 3 + 5);

    TempDir dir;
    const Outcome json = run(model, {"--json", "--prometheus", dir / "m.prom"});
    ASSERT_EQ(json.status, kExitFailing) << json.err;
    // Failing reasons come before warnings, whatever the slots' order. The literals use x as a
    // delimiter because the text contains a parenthesis followed by a quote, which would end a
    // plain raw string.
    EXPECT_NE(json.out.find(R"x("verdict":"failing","reasons":["Failing: Raw Read Error Rate (current value 6 is at )x"
                            R"x(or below the threshold 6)","Warning: Current Pending Sector Count (pending sectors )x"
                            R"x(above zero: 16)"])x"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("raw":16,"reading":{"value":16,"unit":"sectors","quantity":"pending sectors",)"
                            R"("minimum":null,"maximum":null,"text":"16"},"verdict":"warning",)"
                            R"("reason":"pending sectors above zero: 16"})"),
              std::string::npos);
    EXPECT_NE(json.out.find(R"("reading":{"value":46,"unit":"celsius","quantity":"temperature","minimum":17,)"
                            R"x("maximum":58,"text":"46 (Min/Max 17/58)"})x"),
              std::string::npos);

    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
    const std::string drive = R"(position="0",device="sim0",serial="S0")";
    for (const char* line : {R"(vantrel_attribute_raw_value{DRIVE,slot="2",id="197",name="Current Pending Sector Count"} 16)",
                             R"(vantrel_attribute_raw_value{DRIVE,slot="3",id="194",name="Temperature"} 249109217326)",
                             R"(vantrel_attribute_verdict{DRIVE,slot="0",id="1",name="Raw Read Error Rate"} 2)",
                             R"(vantrel_attribute_verdict{DRIVE,slot="2",id="197",name="Current Pending Sector Count"} 1)",
                             R"(vantrel_drive_verdict{DRIVE} 2)"}) {
        // DRIVE stands for the labels every drive sample begins with. The line feed added to the
        // search makes the value match to its end, so that 16 does not pass for 160.
        std::string expected = line;
        expected.replace(expected.find("DRIVE"), 5, drive);
        EXPECT_NE(metrics.find(expected + "\n"), std::string::npos) << expected;
    }

    const Outcome text = run(model, {});
    // The table gives attribute numbers in hexadecimal, so 194 is C2 here, while the metrics label
    // it 194. The two figures before the raw text are threshold 0 and worst value 58.
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\nC2 +Temperature +46 +0 +58 +46 \\(Min/Max 17/58\\) +fine ")))
        << text.out;
    EXPECT_NE(text.out.find("\nWarning: Current Pending Sector Count (pending sectors above zero: 16)\n"),
              std::string::npos);
}

TEST(PrometheusLabels, DriveBytesBecomeEscapedUtf8)
{
    struct Case {
        const char* what;
        std::string latin1;
        std::string label;
    };
    // The label format escapes three characters: backslash, double quote and line feed. Other
    // bytes are read as Latin-1 and written as UTF-8, so C4h becomes C3 84 and FFh becomes C3 BF;
    // a tab passes through untouched.
    const Case cases[] = {
        {"plain", "WDC WD800BB", "WDC WD800BB"},
        {"backslash", "A\\B", "A\\\\B"},
        {"double quote", "12\" DRIVE", "12\\\" DRIVE"},
        {"line feed", "A\nB", "A\\nB"},
        {"Latin-1 letters", "M\xC4RKLIN \xFF", "M\xC3\x84RKLIN \xC3\xBF"},
        {"a tab stays", "A\tB", "A\tB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(labelValue(c.latin1), c.label);
    }
}

TEST(JsonStrings, DriveBytesBecomeEscapedUtf8)
{
    struct Case {
        std::string latin1;
        std::string json;
    };
    const Case cases[] = {
        {"A\\B\"C", R"("A\\B\"C")"},
        {"A\nB\x01", R"("A\u000aB\u0001")"},
        {"\xE9t\xE9", "\"\xC3\xA9t\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(jsonString(c.latin1), c.json);
    }
}

// Labels from a model with every character the format escapes, an ID in two
// slots, and no timestamps after the values.
TEST(PrometheusMetrics, SeriesAreDistinctAndCarryNoTimestamps)
{
    SimBusModel model;
    model.drives[0] = disk("BAD\"NAME\\ \xC4", "S0");
    // Goes into slot 4, leaving 2 and 3 empty. Attribute 5 is then present twice, and the slot
    // label is all that tells the two series apart; with equal label sets a collector would see
    // duplicates.
    vantrel::testing::putAttribute(model.drives[0]->smartData, 4, 0x05, 0x0033, 90, 90);  // 05 again
    TempDir dir;
    const Outcome r = run(model, {"--prometheus", dir / "m.prom"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");

    const std::string drive = R"(position="0",device="sim0",serial="S0")";
    EXPECT_EQ(samples(metrics, "vantrel_drive_info"),
              std::vector<std::string>{R"(vantrel_drive_info{position="0",device="sim0",serial="S0",type="IDE",model="BAD\"NAME\\ )"
                                       "\xC3\x84" R"(",firmware="FW1"} 1)"});
    const auto current = samples(metrics, "vantrel_attribute_current");
    EXPECT_EQ(current, (std::vector<std::string>{
                           "vantrel_attribute_current{" + drive + R"(,slot="0",id="1",name="Raw Read Error Rate"} 100)",
                           "vantrel_attribute_current{" + drive + R"(,slot="1",id="5",name="Reallocated Sector Count"} 100)",
                           "vantrel_attribute_current{" + drive + R"(,slot="4",id="5",name="Reallocated Sector Count"} 90)",
                       }));
    // Every sample: name, labels, one value, nothing after it.
    const std::regex sample(R"(vantrel_[a-z_]+(\{([a-z_]+="([^"\\]|\\.)*",?)*\})? [-+0-9.e]+)");
    std::istringstream in(metrics);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("# HELP ") || line.starts_with("# TYPE "))
            continue;
        ++count;
        EXPECT_TRUE(std::regex_match(line, sample)) << line;
    }
    // Guards the loop above, which would also pass if there were no sample lines at all.
    EXPECT_GT(count, 10);
    EXPECT_EQ(metrics.find("_total"), std::string::npos);  // no counters among ATA metrics
}

TEST(PrometheusMetrics, NvmeHealthInBaseUnits)
{
    // The controller's own Identify (warning 343 K, critical 373 K) with a
    // serial of the test's, and a health log with every critical warning bit.
    SimBusModel model;
    SimDrive nvme = nvmeDrive();
    const std::string serial = "NVME0001            ";
    // The serial is filled with blanks up to the field's width so that nothing of the fixture's
    // own remains. The label expected below has them trimmed.
    std::copy(serial.begin(), serial.end(), nvme.nvmeIdentify.begin() + vantrel::nvme::SERIAL_NUMBER.offset);
    nvme.nvmeHealth = vantrel::testing::nvmeFixture("nvme-health-log-qemu-critwarn-1f.bin");
    model.drives[1] = nvme;
    TempDir dir;
    const Outcome r = run(model, {"--json", "--prometheus", dir / "m.prom"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
    // Decodes the same log the drive will answer with, so the expected figures follow the fixture
    // and what is checked is the conversion into base units.
    const auto h = vantrel::drive::decodeNvmeHealth(nvme.nvmeHealth);

    const std::string labels = R"({position="1",device="sim1",serial="NVME0001"} )";
    // Gives the value when there is exactly one sample with the expected labels. Otherwise it
    // returns text naming the family, so a comparison fails with a readable message instead of
    // reading from an empty list.
    const auto one = [&](const std::string& name) {
        const auto lines = samples(metrics, name);
        return lines.size() == 1 && lines[0].starts_with(name + labels) ? lines[0].substr(name.size() + labels.size())
                                                                        : "missing: " + name;
    };
    EXPECT_EQ(one("vantrel_nvme_critical_warning"), std::to_string(h.criticalWarning));
    // Whole degrees: 273 is taken off, not 273.15. The limits work the same way, 343 K giving 70
    // and 373 K giving 100.
    EXPECT_EQ(one("vantrel_nvme_temperature_celsius"), std::to_string(int(h.temperatureKelvin) - 273));
    EXPECT_EQ(one("vantrel_nvme_temperature_warning_celsius"), "70");
    EXPECT_EQ(one("vantrel_nvme_temperature_critical_celsius"), "100");
    EXPECT_EQ(one("vantrel_nvme_power_on_seconds_total"), std::to_string(h.powerOnHours.low * 3600));
    // An NVMe data unit is 1000 blocks of 512 bytes, so 512000. This and the hours use the low
    // half of the 128-bit counters, which holds as long as the fixture's figures fit in 64 bits.
    EXPECT_EQ(one("vantrel_nvme_data_read_bytes_total"), std::to_string(h.dataUnitsRead.low * 512000));
    EXPECT_EQ(one("vantrel_nvme_unsafe_shutdowns_total"), vantrel::drive::decimalText(h.unsafeShutdowns));
    char spare[32];
    // The log gives a percentage and the metric a ratio, so 97 would become 0.97. Fifteen digits
    // keep the rounding error of the division out of the text.
    std::snprintf(spare, sizeof spare, "%.15g", h.availableSpare / 100.0);
    EXPECT_EQ(one("vantrel_nvme_available_spare_ratio"), spare);
    EXPECT_NE(metrics.find("# TYPE vantrel_nvme_media_errors_total counter\n"), std::string::npos);
    EXPECT_TRUE(samples(metrics, "vantrel_attribute_current").empty());
    EXPECT_NE(r.out.find(R"("type":"NVMe")"), std::string::npos);
    // Every critical warning bit set: a warning, which sets no exit bit.
    EXPECT_EQ(one("vantrel_drive_verdict"), "1");
    EXPECT_NE(r.out.find(R"x("verdict":"warning","reasons":["Warning: Critical Warning (critical warning set: )x"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(R"("nvme":{"critical_warning":)" + std::to_string(h.criticalWarning)), std::string::npos);
}

TEST(AtomicFile, ReplacesTheFileWholeByRenaming)
{
    TempDir dir;
    const std::string target = dir / "vantrel.prom";
    vantrel::testing::writeFile(target, "old\n");
    struct stat before{};
    ::stat(target.c_str(), &before);

    std::string error;
    ASSERT_TRUE(replaceFileAtomically(target, "new\n", error)) << error;
    EXPECT_EQ(vantrel::testing::readFile(target), "new\n");
    struct stat after{};
    ::stat(target.c_str(), &after);
    // Old and new file exist side by side until the rename, so the new one cannot have been given
    // the old inode number. Equal numbers would mean the file was written in place, where a reader
    // could catch it half done.
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(after.st_mode & 0777, 0644u);  // the collector runs as another user
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(AtomicFile, FailureLeavesThePreviousFileAndNoTemporaryFile)
{
    TempDir dir;
    const std::string target = dir / "vantrel.prom";
    vantrel::testing::writeFile(target, "previous metrics\n");
    std::string error;
    {
        // A limit of 8 bytes against 100 to write makes the write fail part of the way. It is held
        // in this block so that it is gone before the files are read back.
        vantrel::testing::FileSizeLimit full(8);  // as on a full disk
        EXPECT_FALSE(replaceFileAtomically(target, std::string(100, 'x'), error));
    }
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(vantrel::testing::readFile(target), "previous metrics\n");
    // One entry, the target: the partly written temporary file has been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(AtomicFile, TemporaryNameIsHiddenAndNeverEndsInProm)
{
    // Caught while it exists: a target whose rename fails (a folder in its
    // place) leaves nothing behind, and the message names the temporary file.
    TempDir dir;
    fs::create_directory(dir / "vantrel.prom");
    fs::create_directory(dir / "vantrel.prom/inside");
    std::string error;
    EXPECT_FALSE(replaceFileAtomically(dir / "vantrel.prom", "x\n", error));
    // The name starts with a dot and ends in six letters or digits after the last dot. It can
    // therefore not end in .prom, which is what keeps a collector that gathers *.prom files from
    // picking up an unfinished one.
    EXPECT_TRUE(std::regex_search(error, std::regex(R"(/\.vantrel\.prom\.[A-Za-z0-9]{6}\b)"))) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// The report runs as root and writes in a folder another account owns (node
// exporter's): a link that account lays in the folder's path is not followed,
// and nothing is written anywhere. Root's own link is followed.
TEST(AtomicFile, AnotherUsersLinkInTheFolderPathWritesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give links away";
    // No account needs to exist under this number; it has to differ from root's 0. The expected
    // messages quote it.
    constexpr uid_t kOtherUser = 12345;
    TempDir dir;
    fs::create_directories(dir / "root-only/inner");
    const std::string kept = dir / "root-only/inner/vantrel.prom";
    const std::string link = dir / "node-exporter";
    struct Case {
        const char* what;
        uid_t linkOwner;
        std::string target, written;  // the link names target; written is below the link
        bool followed;
    };
    const Case cases[] = {
        {"another user's link as the folder", kOtherUser, dir / "root-only/inner", "vantrel.prom", false},
        {"another user's link as a middle folder part", kOtherUser, dir / "root-only", "inner/vantrel.prom", false},
        {"root's link as the folder", 0, dir / "root-only/inner", "vantrel.prom", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back for each case, since the followed link replaces this file and the next case
        // would otherwise start from its content.
        vantrel::testing::writeFile(kept, "root's metrics\n");
        fs::create_symlink(c.target, link);
        // Changes the owner of the link itself; chown would follow it and give away root's folder
        // instead.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        std::string error;
        const bool written = replaceFileAtomically(link + "/" + c.written, "new\n", error);
        EXPECT_EQ(written, c.followed) << error;
        EXPECT_EQ(vantrel::testing::readFile(kept), c.followed ? "new\n" : "root's metrics\n");
        if (!c.followed) {
            // The message names the link, not the full path, also in the case where the link is a
            // middle part of the folder path.
            EXPECT_NE(error.find(link + " is a link owned by another user (uid 12345), not followed"),
                      std::string::npos)
                << error;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "root-only/inner"), fs::directory_iterator{}), 1);
        // The two entries are root-only and the link. A temporary file left beside them would make
        // three.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
        // The next case creates a link of the same name, which fails while this one exists.
        fs::remove(link);
    }
}

TEST(ReportCommand, MissingOrUnwritableFolderWritesNothing)
{
    TempDir dir;
    fs::create_directory(dir / "readonly");
    vantrel::testing::writeFile(dir / "readonly/vantrel.prom", "previous metrics\n");
    // Reading and entering stay allowed, creating files does not. The old file is put there
    // beforehand and can still be read afterwards.
    fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    };
    std::vector<Case> cases = {
        {"missing folder", dir / "nowhere/vantrel.prom", "the folder "},
        {"unwritable folder", dir / "readonly/vantrel.prom", "Permission denied"},
    };
    // Another user's link where the folder was, towards root's folder.
    const std::string link = dir / "node-exporter";
    // Declared outside the block below because the case keeps just a pointer to its text, which
    // has to stay valid through the loop.
    const std::string linkRefused = link + " is a link owned by another user (uid 12345), not followed";
    if (::geteuid() == 0) {
        fs::create_directory(dir / "root-only");
        fs::create_symlink(dir / "root-only", link);
        EXPECT_EQ(::lchown(link.c_str(), 12345, 12345), 0);
        cases.push_back({"another user's link as the folder", link + "/vantrel.prom", linkRefused.c_str()});
    }
    SimBusModel model;
    model.drives[0] = disk("GOOD DISK", "S0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root passes over folder modes, so without this the read-only folder would accept the
        // file and its case would not fail.
        vantrel::testing::WithoutPermissionOverride asUser;
        const Outcome r = run(model, {"--json", "--prometheus", c.file});
        EXPECT_EQ(r.status, kExitNothingWritten);
        // The metrics are asked for together with the JSON, and their failure holds the JSON back
        // too. The caller gets either no output or a complete report, not half the outputs.
        EXPECT_EQ(r.out, "");  // not even the JSON
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written, " + c.file + " is left as it was"), std::string::npos) << r.err;
    }
    EXPECT_EQ(vantrel::testing::readFile(dir / "readonly/vantrel.prom"), "previous metrics\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "readonly"), fs::directory_iterator{}), 1);
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::is_empty(dir / "root-only"));
    }
}

}  // namespace

// Loads the recorded bus with disks 0 and 1 and a CD at 2. A failed load is noted with EXPECT, as
// ASSERT cannot be used in a function that returns a value, and an empty model is handed back.
SimBusModel selfTestsSample()
{
    std::string error;
    const auto bus = SimBus::load(VANTREL_SAMPLES "/self-tests", error);
    EXPECT_TRUE(bus) << error;
    return bus ? bus->model() : SimBusModel{};
}

// How many of the requests start with `name` ("read-log-": either log).
std::size_t countOf(const std::vector<std::string>& commands, const std::string& name)
{
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(), [&](const std::string& c) { return c.starts_with(name); }));
}

// The sample's disk 0 failed its last short test and logged read errors,
// disk 1 runs an extended test; the CD has no logs. No output starts a test.
TEST(ReportLogs, SelfTestsAndErrorLogsInEveryOutput)
{
    TempDir dir;
    const Outcome json = run(selfTestsSample(), {"--json", "--prometheus", dir / "m.prom"});
    // Disk 0 fails by its last self-test even though its own SMART RETURN STATUS is ok, as the
    // text output below shows.
    ASSERT_EQ(json.status, kExitFailing) << json.err;
    for (const char* fragment :
         {R"("verdict":"failing","reasons":["Failing: the last self-test failed: read failure, first error at LBA )"
          R"(9475211","Warning: the drive logged 3 errors, 2 of them unreadable sectors"])",
          R"("self_test":{"last":{"type":"Short offline","status":7,"status_text":"Completed: read failure",)"
          R"("hours":1874,"lba":9475211},"running":false,"remaining_percent":null})",
          R"("error_log":{"count":3,"entries":[{"number":3,"hours":1874,"command":"READ DMA","error":"UNC",)"
          R"("error_register":64,"status_register":81,"lba":9475212,"unreadable":true},)",
          R"({"number":1,"hours":1200,"command":"SET FEATURES","error":"ABRT","error_register":4,)"
          R"("status_register":81,"lba":0,"unreadable":false}]})",
          R"("self_test":{"last":{"type":"Short offline","status":0,"status_text":"Completed without error",)"
          R"("hours":310,"lba":null},"running":true,"remaining_percent":60},"error_log":{"count":0,"entries":[]})",
          R"("type":"ATAPI",)", R"("nvme":null,"scsi":null,"statistics":null,"self_test":null,"error_log":null}]})"})
        EXPECT_NE(json.out.find(fragment), std::string::npos) << fragment << "\n" << json.out;

    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
    const std::string disk0 = R"({position="0",device="sim0",serial="ME80T3ST9475211XQ2B"} )";
    const std::string disk1 = R"({position="1",device="sim1",serial="MD40RUNN1NG60LEFT"} )";
    const std::map<std::string, std::vector<std::string>> expected{
        {"vantrel_self_test_last_status", {disk0 + "7", disk1 + "0"}},
        {"vantrel_self_test_running", {disk0 + "0", disk1 + "1"}},
        {"vantrel_error_log_errors_total", {disk0 + "3", disk1 + "0"}},
        {"vantrel_drive_verdict", {disk0 + "2", disk1 + "0"}},
    };
    // Each family is compared whole, so a sample for the CD at position 2 would be one too many.
    for (const auto& [family, lines] : expected) {
        std::vector<std::string> named;
        for (const std::string& line : lines)
            named.push_back(family + line);
        EXPECT_EQ(samples(metrics, family), named);
    }

    const Outcome text = run(selfTestsSample(), {});
    for (const char* line : {"\nSMART RETURN STATUS: ok\nLast self-test: Short offline, Completed: read failure, at 1874 "
                             "hours, first error at LBA 9475211\nError log: 3 errors\nFailing: the last self-test "
                             "failed: read failure, first error at LBA 9475211\n",
                             "\nLast self-test: Short offline, Completed without error, at 310 hours; one in progress, "
                             "60% left\nError log: 0 errors\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    for (const Outcome* r : {&json, &text})
        for (const auto& [position, commands] : r->commands) {
            SCOPED_TRACE(position);
            // Checked in both runs and for all positions, so that asking for a report cannot set a
            // drive to work.
            EXPECT_EQ(countOf(commands, "execute-"), 0u) << "no test is ever started";
            EXPECT_EQ(countOf(commands, "read-log-"), position == 2 ? 0u : 3u) << "06h, 01h and the directory";
        }
}

// READ DATA's capability bits decide which logs are asked for; a log not
// asked for or refused is null and counts for nothing, yet the drive stays
// readable.
TEST(ReportLogs, OnlyTheLogsTheCapabilityBitsPromiseAreRead)
{
    struct Case {
        const char* what;
        BYTE offlineCaps;   // byte 367: bit 4 self-tests
        BYTE errorLogging;  // byte 370: bit 0
        bool refused;
        std::size_t reads;
        bool selfTest, errorLog;
        int status;
        const char* reasons;
    };
    const char* const failed = R"("Failing: the last self-test failed: read failure, first error at LBA 9475211")";
    const char* const errors = R"("Warning: the drive logged 3 errors, 2 of them unreadable sectors")";
    const std::string both = std::string(failed) + "," + errors;
    // The value 0x7B has bit 4 set and 0x6B is the same without it. Taking a log away also takes
    // away its reason: without the self-test log the disk keeps the warning and the status falls
    // to 0. A refused log counts as one request all the same.
    const Case cases[] = {
        {"both promised", 0x7B, 0x01, false, 2, true, true, kExitFailing, both.c_str()},
        {"no self-tests", 0x6B, 0x01, false, 1, false, true, 0, errors},
        {"no error logging", 0x7B, 0x00, false, 1, true, false, kExitFailing, failed},
        {"neither", 0x00, 0x00, false, 0, false, false, 0, ""},
        {"READ LOG refused", 0x7B, 0x01, true, 2, false, false, 0, ""},
    };
    // Beside them, the log directory is asked whatever the bits say, for log 04h.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBusModel model = selfTestsSample();
        // The other drives are removed so that a null log or an empty reason in the JSON can only
        // be disk 0's.
        model.drives[1].reset();
        model.drives[2].reset();
        model.drives[0]->smartData[367] = c.offlineCaps;
        model.drives[0]->smartData[370] = c.errorLogging;
        if (c.refused)
            model.drives[0]->failing = {Request::ReadLog};
        const Outcome r = run(model, {"--json"});
        EXPECT_EQ(r.status, c.status) << r.err;
        // The one added is the log directory, which is requested in all five rows, also when the
        // drive refuses it.
        EXPECT_EQ(countOf(r.commands.at(0), "read-log-"), c.reads + 1);
        EXPECT_NE(r.out.find(std::string(R"("readable":true,)")), std::string::npos);
        EXPECT_NE(r.out.find(std::string(R"("reasons":[)") + c.reasons + "]"), std::string::npos) << r.out;
        // Finding no null means that the log is there, hence the comparison with npos on the left
        // and the flag on the right.
        EXPECT_EQ(r.out.find(R"("self_test":null)") == std::string::npos, c.selfTest) << r.out;
        EXPECT_EQ(r.out.find(R"("error_log":null)") == std::string::npos, c.errorLog) << r.out;
    }
}

// The last self-test is the newest that ran to its end: aborted and running
// entries are passed over, and with none left there is no last test, though
// the running one is still told.
TEST(ReportLogs, LastSelfTestPassesOverAbortedAndRunningEntries)
{
    struct Case {
        const char* what;
        BYTE olderStatus;  // the short test under disk 1's running extended one
        BYTE newest;       // byte 508
        const char* json;
        const char* text;
        bool lastSample;
    };
    // A high half of 1 in the status byte means aborted, so 0x10 leaves no finished test. Index 0
    // means an empty log, and yet the running test is still told with its 60 percent: that state
    // does not hang on the log's newest entry.
    const Case cases[] = {
        {"a completed short test under a running one", 0x00, 2,
         R"("self_test":{"last":{"type":"Short offline","status":0,)",
         "Last self-test: Short offline, Completed without error, at 310 hours; one in progress, 60% left\n", true},
        {"an aborted short test under a running one", 0x10, 2,
         R"("self_test":{"last":null,"running":true,"remaining_percent":60})",
         "Last self-test: none ran to its end; one in progress, 60% left\n", false},
        {"nothing logged", 0x00, 0, R"("self_test":{"last":null,"running":true,"remaining_percent":60})",
         "Last self-test: none logged; one in progress, 60% left\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBusModel model = selfTestsSample();
        model.drives[0].reset();
        model.drives[2].reset();
        // The log has two bytes before its first entry, whose second byte is the status: 2 + 1 =
        // 3. Byte 508 says which entry is the newest; with 2, the running test is the newest and
        // the short one lies under it.
        model.drives[1]->selfTestLog[3] = c.olderStatus;
        model.drives[1]->selfTestLog[508] = c.newest;
        TempDir dir;
        const Outcome json = run(model, {"--json", "--prometheus", dir / "m.prom"});
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
        const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
        // With no finished test the family has no sample at all, since a 0 would claim that a test
        // completed without error. Whether one is running is known in each case, so that sample
        // stays.
        EXPECT_EQ(samples(metrics, "vantrel_self_test_last_status").size(), c.lastSample ? 1u : 0u);
        EXPECT_EQ(samples(metrics, "vantrel_self_test_running").size(), 1u);
        const Outcome text = run(model, {});
        EXPECT_NE(text.out.find(std::string("\n") + c.text), std::string::npos) << text.out;
    }
}

// Life used and bytes moved in all three outputs, for ATA and NVMe alike;
// each Device Statistic with its flags in the JSON, a value only when valid.
TEST(ReportStatistics, EnduranceInEveryOutput)
{
    std::string error;
    const auto bus = SimBus::load(VANTREL_SAMPLES "/ssd-statistics", error);
    ASSERT_TRUE(bus) << error;
    TempDir dir;
    const Outcome json = run(bus->model(), {"--json", "--prometheus", dir / "m.prom"});
    // A monitored condition that is met gives a warning, and warnings set no exit bit.
    ASSERT_EQ(json.status, 0) << json.err;
    // A statistic the drive marks as not valid is still listed, with null for its value; negative
    // values such as -5 degrees keep their sign. A drive may have life used and bytes moved with
    // an empty list of device statistics, and one without any of them has null for the whole
    // block.
    for (const char* part : {
             R"("statistics":{"life_used_percent":93,"bytes_written":25400000000000,"bytes_read":16000000000000,)",
             R"({"page":1,"offset":56,"name":"Date and Time Timestamp","value":null,"valid":false,)",
             R"({"page":5,"offset":40,"name":"Lowest Temperature","value":-5,"valid":true,)",
             R"({"page":5,"offset":80,"name":"Time in Over-Temperature","value":42,"valid":true,"normalized":false,"notification_supported":false,"monitored_condition_met":true})",
             R"x("reasons":["Warning: Time in Over-Temperature (the drive's monitored condition is met)"])x",
             R"("statistics":{"life_used_percent":0,"bytes_written":152967680000,"bytes_read":211120640000,"device_statistics":[]})",
             R"("scsi":null,"statistics":null,)"})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
    // The same figures in base units: 93 percent becomes a ratio of 0.93, and bytes are printed in
    // full digits, not as a power of ten.
    for (const char* line : {
             "vantrel_drive_endurance_used_ratio{position=\"0\",device=\"sim0\",serial=\"MS94T1A2B3C4D5E6\"} 0.93\n",
             "vantrel_drive_written_bytes_total{position=\"1\",device=\"sim1\",serial=\"MS94H0F1E2D3C4B5\"} 1000000000000\n",
             "vantrel_drive_read_bytes_total{position=\"3\",device=\"sim3\",serial=\"LX9S2211A0C4\"} 211120640000\n"})
        EXPECT_NE(metrics.find(line), std::string::npos) << line;
    EXPECT_EQ(metrics.find("vantrel_drive_endurance_used_ratio{position=\"2\""), std::string::npos)
        << "a disk without log 04h has no endurance";
    const Outcome text = run(bus->model(), {});
    // The text rounds to decimal units: 25400000000000 bytes are 25.4 TB, counting a terabyte as
    // 10 to the 12th.
    EXPECT_NE(text.out.find("Error log: 0 errors\nLife used: 93%\nWritten: 25.4 TB\nWarning: Time in Over-Temperature"),
              std::string::npos)
        << text.out;
}
