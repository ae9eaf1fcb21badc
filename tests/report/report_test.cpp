#include "report/report_command.h"

#include "ata_blocks.h"
#include "drive/nvme_health.h"
#include "file_limits.h"
#include "platform/sim/sim_bus.h"
#include "report/atomic_file.h"
#include "report/json_output.h"
#include "report/prometheus_output.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vantrel::platform::ScopedPlatform;
using vantrel::sim::Request;
using vantrel::sim::SimBus;
using vantrel::sim::SimBusModel;
using vantrel::sim::SimDrive;
using vantrel::testing::Block;
using vantrel::testing::TempDir;
using namespace vantrel::report;

SimDrive disk(const std::string& model, const std::string& serial)
{
    SimDrive d;
    vantrel::testing::putAtaText(d.identify, 54, 40, model);
    vantrel::testing::putAtaText(d.identify, 20, 20, serial);
    vantrel::testing::putAtaText(d.identify, 46, 8, "FW1");
    vantrel::testing::putWord(d.identify, 1, 16383);
    vantrel::testing::putWord(d.identify, 3, 16);
    vantrel::testing::putWord(d.identify, 6, 63);
    vantrel::testing::putAttribute(d.smartData, 0, 0x01, 0x000F, 100, 99);
    vantrel::testing::putThreshold(d.smartThresholds, 0, 0x01, 6);
    vantrel::testing::putAttribute(d.smartData, 1, 0x05, 0x0033, 100, 100);
    vantrel::testing::putThreshold(d.smartThresholds, 1, 0x05, 36);
    return d;
}

SimDrive cdrom()
{
    SimDrive d;
    d.atapi = true;
    vantrel::testing::putAtaText(d.identify, 54, 40, "SIM CD");
    return d;
}

// Runs the command line on a bus and keeps what it printed.
struct Outcome {
    int status = -1;
    std::string out, err;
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
    return r;
}

// The sample lines of one metric family, labels and value.
std::vector<std::string> samples(const std::string& exposition, const std::string& name)
{
    std::vector<std::string> lines;
    std::istringstream in(exposition);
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

    SimBusModel failing = fine;
    vantrel::testing::putAttribute(failing.drives[0]->smartData, 1, 0x05, 0x0033, 36, 36);  // at its threshold

    SimBusModel warning = fine;  // a reallocated sector: a warning, no bit
    warning.drives[0]->smartData[2 + 12 * 1 + 5] = 1;

    SimBusModel unreadable = fine;
    unreadable.drives[1] = disk("MUTE DISK", "S1");
    unreadable.drives[1]->failing = {Request::ReadData};

    SimBusModel both = failing;
    both.drives[1] = unreadable.drives[1];

    SimBusModel noIdentify = fine;
    noIdentify.drives[3] = disk("SILENT DISK", "S3");
    noIdentify.drives[3]->failing = {Request::Identify};

    SimBusModel closed;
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
        if (c.status & kExitNothingWritten) {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err, "");
        } else {
            EXPECT_NE(r.out, "");
            EXPECT_EQ(r.err, "");
        }
    }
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
    EXPECT_NE(r.out.find(R"("readable":false,"smart_data_read":false,"thresholds_read":false,"verdict":null,)"
                         R"("reasons":[],"attributes":[])"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(R"("success":false,"status":2)"), std::string::npos);

    const std::string metrics = vantrel::testing::readFile(dir / "vantrel.prom");
    const auto readable = samples(metrics, "vantrel_drive_smart_readable");
    ASSERT_EQ(readable.size(), 2u);
    EXPECT_TRUE(readable[0].starts_with(R"(vantrel_drive_smart_readable{position="0")") && readable[0].ends_with(" 1"));
    EXPECT_TRUE(readable[1].starts_with(R"(vantrel_drive_smart_readable{position="1")") && readable[1].ends_with(" 0"));
    for (const std::string& line : samples(metrics, "vantrel_attribute_current"))
        EXPECT_EQ(line.find(R"(position="1")"), std::string::npos) << line;
    EXPECT_EQ(samples(metrics, "vantrel_drive_verdict").size(), 1u);  // no verdict without data
    EXPECT_EQ(samples(metrics, "vantrel_report_success"), std::vector<std::string>{"vantrel_report_success 0"});
}

TEST(ReportOutputs, NoDrivesStillGiveWholeDocuments)
{
    TempDir dir;
    const Outcome r = run(SimBusModel{}, {"--json", "--prometheus", dir / "vantrel.prom"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(\{"format_version":1,"program":"vantrel-report",)"
                                                   R"("time":\d+,"success":true,"status":0,"drives":\[\]\}\n)")))
        << r.out;
    // Only the report's own families: a family without samples is left out.
    const std::string metrics = vantrel::testing::readFile(dir / "vantrel.prom");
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
    std::getline(lines, header);
    std::getline(lines, row0);
    std::getline(lines, row2);
    EXPECT_TRUE(std::regex_match(header, std::regex("Drive No\\. +Type +Model No\\. +FirmWare Rev\\. +Serial No\\. +"
                                                    "SMART Enabled +Cylinders +Heads +Sectors/Track")));
    EXPECT_TRUE(std::regex_match(row0, std::regex("Drive 0 +IDE +GOOD DISK +FW1 +S0 +Yes +16383 +16 +63"))) << row0;
    EXPECT_TRUE(std::regex_match(row2, std::regex("Drive 2 +ATAPI +SIM CD +No +null +null +null"))) << row2;
    EXPECT_NE(r.out.find("\nDrive 0: GOOD DISK: fine\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n 5 +Reallocated Sector Count +100 +36 +100 +0 +fine +Pre failure")));
    EXPECT_EQ(r.out.find("Drive 2:"), std::string::npos);  // a CD has no attribute table
}

// The drive core's raw values and verdicts, the same in the three outputs.
TEST(ReportOutputs, RawValuesAndVerdictsOfMarkedRows)
{
    SimBusModel model;
    model.drives[0] = disk("WORN DISK", "S0");
    Block& data = model.drives[0]->smartData;
    vantrel::testing::putAttribute(data, 0, 0x01, 0x000F, 6, 6);  // at its threshold 6: failing
    vantrel::testing::putAttribute(data, 2, 0xC5, 0x0012, 100, 100);
    data[2 + 12 * 2 + 5] = 16;  // 16 pending sectors: a warning
    vantrel::testing::putAttribute(data, 3, 0xC2, 0x0022, 46, 58);
    const BYTE temperature[] = {46, 0, 17, 0, 58, 0};  // 46 now, 17 lowest, 58 highest
    std::copy(std::begin(temperature), std::end(temperature), data.begin() + 2 + 12 * 3 + 5);

    TempDir dir;
    const Outcome json = run(model, {"--json", "--prometheus", dir / "m.prom"});
    ASSERT_EQ(json.status, kExitFailing) << json.err;
    EXPECT_NE(json.out.find(R"("verdict":"failing","reasons":["Failing: Raw Read Error Rate: current value 6 is at )"
                            R"(or below the threshold 6","Warning: Current Pending Sector Count: pending sectors )"
                            R"(above zero: 16"])"),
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
    const std::string drive = R"(position="0",type="IDE",model="WORN DISK",serial="S0",firmware="FW1")";
    for (const char* line : {R"(vantrel_attribute_raw_value{DRIVE,slot="2",id="197",name="Current Pending Sector Count"} 16)",
                             R"(vantrel_attribute_raw_value{DRIVE,slot="3",id="194",name="Temperature"} 249109217326)",
                             R"(vantrel_attribute_verdict{DRIVE,slot="0",id="1",name="Raw Read Error Rate"} 2)",
                             R"(vantrel_attribute_verdict{DRIVE,slot="2",id="197",name="Current Pending Sector Count"} 1)",
                             R"(vantrel_drive_verdict{DRIVE} 2)"}) {
        std::string expected = line;
        expected.replace(expected.find("DRIVE"), 5, drive);
        EXPECT_NE(metrics.find(expected + "\n"), std::string::npos) << expected;
    }

    const Outcome text = run(model, {});
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\nC2 +Temperature +46 +0 +58 +46 \\(Min/Max 17/58\\) +fine ")))
        << text.out;
    EXPECT_NE(text.out.find("\nWarning: Current Pending Sector Count: pending sectors above zero: 16\n"),
              std::string::npos);
}

TEST(PrometheusLabels, DriveBytesBecomeEscapedUtf8)
{
    struct Case {
        const char* what;
        std::string latin1;
        std::string label;
    };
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
    vantrel::testing::putAttribute(model.drives[0]->smartData, 4, 0x05, 0x0033, 90, 90);  // 05 again
    TempDir dir;
    const Outcome r = run(model, {"--prometheus", dir / "m.prom"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");

    const std::string drive = R"(position="0",type="IDE",model="BAD\"NAME\\ )" "\xC3\x84" R"(",serial="S0",firmware="FW1")";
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
    EXPECT_GT(count, 10);
    EXPECT_EQ(metrics.find("_total"), std::string::npos);  // no counters among ATA metrics
}

// An NVMe position, as GET VERSION marks it, answering with a real health log.
class NvmeMarkingBus : public vantrel::platform::DriveBus {
public:
    NvmeMarkingBus(std::unique_ptr<DriveBus> inner, BYTE position) : inner_(std::move(inner)), position_(position) {}
    bool getVersion(GETVERSIONINPARAMS& version) override
    {
        const bool ok = inner_->getVersion(version);
        vantrel::drive::markNvme(version, position_);
        return ok;
    }
    bool sendCommand(DWORD code, const SENDCMDINPARAMS& command, std::span<BYTE> data) override
    {
        return inner_->sendCommand(code, command, data);
    }

private:
    std::unique_ptr<DriveBus> inner_;
    BYTE position_;
};

Block fixture(const char* name)
{
    Block block{};
    std::ifstream in(std::string(VANTREL_NVME_FIXTURES) + "/" + name, std::ios::binary);
    in.read(reinterpret_cast<char*>(block.data()), block.size());
    return block;
}

TEST(PrometheusMetrics, NvmeHealthInBaseUnits)
{
    SimBusModel model;
    SimDrive nvme = disk("QEMU NVMe Ctrl", "NVME0001");
    nvme.smartData = fixture("nvme-health-log-qemu-critwarn-1f.bin");
    nvme.smartThresholds = {};
    vantrel::drive::encodeNvmeThresholds({343, 373}, nvme.smartThresholds);
    model.drives[1] = nvme;
    auto bus = std::make_shared<SimBus>(model);
    const auto inner = bus->opener();
    ScopedPlatform platform([inner](const vantrel::platform::DeviceOpenRequest& r) {
        return std::make_unique<NvmeMarkingBus>(inner(r), 1);
    });
    TempDir dir;
    std::ostringstream out, err;
    ASSERT_EQ(runReport({"--json", "--prometheus", dir / "m.prom"}, out, err), 0) << err.str();
    const std::string metrics = vantrel::testing::readFile(dir / "m.prom");
    const auto h = vantrel::drive::decodeNvmeHealth(nvme.smartData);

    const std::string labels = R"({position="1",type="NVMe",model="QEMU NVMe Ctrl",serial="NVME0001",firmware="FW1"} )";
    const auto one = [&](const std::string& name) {
        const auto lines = samples(metrics, name);
        return lines.size() == 1 && lines[0].starts_with(name + labels) ? lines[0].substr(name.size() + labels.size())
                                                                        : "missing: " + name;
    };
    EXPECT_EQ(one("vantrel_nvme_critical_warning"), std::to_string(h.criticalWarning));
    EXPECT_EQ(one("vantrel_nvme_temperature_celsius"), std::to_string(int(h.temperatureKelvin) - 273));
    EXPECT_EQ(one("vantrel_nvme_temperature_warning_celsius"), "70");
    EXPECT_EQ(one("vantrel_nvme_temperature_critical_celsius"), "100");
    EXPECT_EQ(one("vantrel_nvme_power_on_seconds_total"), std::to_string(h.powerOnHours.low * 3600));
    EXPECT_EQ(one("vantrel_nvme_data_read_bytes_total"), std::to_string(h.dataUnitsRead.low * 512000));
    EXPECT_EQ(one("vantrel_nvme_unsafe_shutdowns_total"), vantrel::drive::decimalText(h.unsafeShutdowns));
    char spare[32];
    std::snprintf(spare, sizeof spare, "%.15g", h.availableSpare / 100.0);
    EXPECT_EQ(one("vantrel_nvme_available_spare_ratio"), spare);
    EXPECT_NE(metrics.find("# TYPE vantrel_nvme_media_errors_total counter\n"), std::string::npos);
    EXPECT_TRUE(samples(metrics, "vantrel_attribute_current").empty());
    EXPECT_NE(out.str().find(R"("type":"NVMe")"), std::string::npos);
    // Every critical warning bit set: a warning, which sets no exit bit.
    EXPECT_EQ(one("vantrel_drive_verdict"), "1");
    EXPECT_NE(out.str().find(R"("verdict":"warning","reasons":["Warning: Critical Warning: critical warning set: )"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(R"("nvme":{"critical_warning":)" + std::to_string(h.criticalWarning)), std::string::npos);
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
        vantrel::testing::FileSizeLimit full(8);  // as on a full disk
        EXPECT_FALSE(replaceFileAtomically(target, std::string(100, 'x'), error));
    }
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(vantrel::testing::readFile(target), "previous metrics\n");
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
        vantrel::testing::writeFile(kept, "root's metrics\n");
        fs::create_symlink(c.target, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        std::string error;
        const bool written = replaceFileAtomically(link + "/" + c.written, "new\n", error);
        EXPECT_EQ(written, c.followed) << error;
        EXPECT_EQ(vantrel::testing::readFile(kept), c.followed ? "new\n" : "root's metrics\n");
        if (!c.followed) {
            EXPECT_NE(error.find(link + " is a link owned by another user (uid 12345), not followed"),
                      std::string::npos)
                << error;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "root-only/inner"), fs::directory_iterator{}), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
        fs::remove(link);
    }
}

TEST(ReportCommand, MissingOrUnwritableFolderWritesNothing)
{
    TempDir dir;
    fs::create_directory(dir / "readonly");
    vantrel::testing::writeFile(dir / "readonly/vantrel.prom", "previous metrics\n");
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
        vantrel::testing::WithoutPermissionOverride asUser;
        const Outcome r = run(model, {"--json", "--prometheus", c.file});
        EXPECT_EQ(r.status, kExitNothingWritten);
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
