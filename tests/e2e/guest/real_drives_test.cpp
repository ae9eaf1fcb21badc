// Runs inside the e2e guest (see ../run_guest.sh): the main window, headless,
// on the real Linux drive layer, compared with smartctl's view of the same
// drives in the same guest.

#include "app_harness.h"
#include "drive/raw_readings.h"
#include "platform/linux/pass_through.h"
#include "platform/linux/sg_device.h"
#include "tsv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <thread>

namespace vantrel::testing {
namespace {

using Table = std::vector<TsvRecord>;

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string rtrim(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string ltrim(std::string text)
{
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

struct Drive {
    std::string driver;    // ata_piix, ahci or nvme
    int controllerPosition = 0;  // for nvme: the PCI slot
    bool cd = false;
    int position = -1;     // Vantrel's drive number
    QJsonObject smartctl;  // smartctl -j -i -A of its node (-a -j for NVMe)
    bool nvme = false;
    QJsonObject idCtrl;    // nvme id-ctrl -o json
    QJsonObject smartLog;  // nvme smart-log -o json
    QJsonObject smartLogBefore;  // the same before the guest's I/O, when there was some
    bool usb = false;      // a SCSI disk in a USB enclosure (usb-storage, usb-uas)
    TsvRecord usbNode;     // its line of usb.tsv: node, USB path, LUN, sysfs texts
};

// "B-P.P...", then the LUN, as numbers: USB topology order.
std::vector<unsigned> usbOrder(const TsvRecord& node)
{
    std::vector<unsigned> order;
    std::string path = node.at("usb_path");
    std::replace(path.begin(), path.end(), '-', '.');
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '.');)
        order.push_back(static_cast<unsigned>(std::stoul(part)));
    order.push_back(static_cast<unsigned>(std::stoul(node.at("lun"))));
    return order;
}

// The drive numbers of docs/drive-positions.md: legacy IDE devices keep
// 2 x channel + device; AHCI devices take the free numbers in port order;
// NVMe controllers then the free numbers in PCI slot order, USB disks last
// in USB topology order, 0 to 31. Those that do not fit keep -1.
void assignPositions(std::vector<Drive>& drives)
{
    std::vector<bool> taken(32, false);
    for (Drive& d : drives)
        if (d.driver == "ata_piix") {
            d.position = d.controllerPosition;
            taken[static_cast<std::size_t>(d.position)] = true;
        }
    std::vector<Drive*> others;
    for (Drive& d : drives)
        if (d.driver != "ata_piix" && !d.usb)
            others.push_back(&d);
    std::sort(others.begin(), others.end(), [](const Drive* a, const Drive* b) {
        return std::make_pair(a->nvme, a->controllerPosition) < std::make_pair(b->nvme, b->controllerPosition);
    });
    std::vector<Drive*> usb;
    for (Drive& d : drives)
        if (d.usb)
            usb.push_back(&d);
    std::sort(usb.begin(), usb.end(),
              [](const Drive* a, const Drive* b) { return usbOrder(a->usbNode) < usbOrder(b->usbNode); });
    others.insert(others.end(), usb.begin(), usb.end());
    for (Drive* d : others)
        for (std::size_t p = 0; p < taken.size(); ++p)
            if (!taken[p]) {
                d->position = static_cast<int>(p);
                taken[p] = true;
                break;
            }
}

// The disk table's verdict at a glance, as its hover text begins.
std::string verdictWord(const std::string& hint)
{
    for (const char* word : {"Failing", "Warning", "Fine", "Asleep"})
        if (hint.rfind(word, 0) == 0)
            return word;
    return hint;
}

// The same verdict from smartctl's view of the drive: failing when -H says
// the drive failed or an attribute is at or below its threshold now; a
// warning when a count of damaged sectors (05, C5, C6, BB) is above zero.
std::string smartctlVerdict(const QJsonObject& smartctl)
{
    if (!smartctl["smart_status"].toObject()["passed"].toBool())
        return "Failing";
    std::string verdict = "Fine";
    for (const QJsonValue& a : smartctl["ata_smart_attributes"].toObject()["table"].toArray()) {
        const QJsonObject attribute = a.toObject();
        if (attribute["when_failed"].toString() == "now")
            return "Failing";
        const int id = attribute["id"].toInt();
        const bool damage = id == 5 || id == 197 || id == 198 || id == 187;
        if (damage && attribute["raw"].toObject()["value"].toDouble() > 0)
            verdict = "Warning";
    }
    return verdict;
}

QJsonObject readJson(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// An NVMe controller is found by its serial number: nvmeN says nothing.
void readNvmeOracles(Drive& d, const std::string& serial)
{
    for (const auto& node : readTsv(env("VANTREL_E2E_NVME_NODES"))) {
        if (rtrim(node.at("serial")) != serial)
            continue;
        const std::string name = node.at("node");
        const std::string dir = env("VANTREL_E2E_NVME_DIR") + "/" + name;
        d.smartctl = readJson(env("VANTREL_E2E_SMARTCTL_DIR") + "/" + name + ".json");
        d.idCtrl = readJson(dir + ".id-ctrl.json");
        d.smartLog = readJson(dir + ".smart-log.json");
        d.smartLogBefore = readJson(dir + ".smart-log.before.json");
    }
}

// The drives Vantrel shows, in position order; those left out are dropped.
std::vector<Drive> scenarioDrives(std::vector<Drive>* leftOut = nullptr)
{
    std::vector<Drive> drives;
    const Table nodes = readTsv(env("VANTREL_E2E_NODES"));
    for (const auto& row : readTsv(env("VANTREL_E2E_DRIVES"))) {
        const bool nvme = row.at("driver") == "nvme";
        Drive d;
        d.driver = row.at("driver");
        d.controllerPosition = std::stoi(row.at("position"), nullptr, 0);
        d.cd = row.at("kind") == "cd";
        d.nvme = nvme;
        d.usb = d.driver.starts_with("usb-");
        if (nvme)
            readNvmeOracles(d, row.at("serial"));
        // The disk's product text is all that tells its node.
        for (const auto& node : readTsv(env("VANTREL_E2E_USB_NODES")))
            if (d.usb && node.at("model") == row.at("model")) {
                d.usbNode = node;
                d.smartctl = readJson(env("VANTREL_E2E_SMARTCTL_DIR") + "/" + node.at("node") + ".json");
            }
        for (const auto& node : nodes)
            if (!nvme && node.count("driver") && node.at("driver") == d.driver && node.count("ctrl_position")
                && node.at("ctrl_position") == row.at("position"))
                d.smartctl = readJson(env("VANTREL_E2E_SMARTCTL_DIR") + "/" + node.at("node") + ".json");
        drives.push_back(d);
    }
    assignPositions(drives);
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.position < b.position; });
    const auto shown = std::find_if(drives.begin(), drives.end(), [](const Drive& d) { return d.position >= 0; });
    if (leftOut)
        leftOut->assign(drives.begin(), shown);
    drives.erase(drives.begin(), shown);
    return drives;
}

// A counter of nvme-cli's JSON: a string of digits, or a number.
std::string jsonCount(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toStdString();
    return std::to_string(value.toVariant().toLongLong());
}

void expectNvmeRow(const Drive& d, const Row& row)
{
    SCOPED_TRACE("NVMe " + d.idCtrl["sn"].toString().toStdString());
    EXPECT_EQ(row[1], "NVMe");
    // Full width, blanks as the drive pads them: nvme-cli keeps them too.
    EXPECT_EQ(row[2], d.idCtrl["mn"].toString().toStdString());
    EXPECT_EQ(row[3], d.idCtrl["fr"].toString().toStdString());
    EXPECT_EQ(row[4], d.idCtrl["sn"].toString().toStdString());
    EXPECT_EQ(row[2].size(), 40u);
    EXPECT_EQ(row[3].size(), 8u);
    EXPECT_EQ(row[4].size(), 20u);
    EXPECT_EQ(rtrim(row[2]), d.smartctl["model_name"].toString().toStdString());
    EXPECT_EQ(rtrim(row[3]), d.smartctl["firmware_version"].toString().toStdString());
    EXPECT_EQ(rtrim(row[4]), d.smartctl["serial_number"].toString().toStdString());
    EXPECT_EQ((Row{row.begin() + 5, row.end()}), (Row{"Yes", "null", "null", "null"}));
}

// Every row of the health log against smartctl's value and nvme-cli's.
void expectNvmeSmartTable(const Drive& d, const std::vector<Row>& rows)
{
    const QJsonObject log = d.smartctl["nvme_smart_health_information_log"].toObject();
    ASSERT_FALSE(log.isEmpty()) << "no health log from smartctl";
    ASSERT_FALSE(d.smartLog.isEmpty()) << "no health log from nvme-cli";
    struct Field {
        const char* code;
        const char* smartctl;
        const char* nvmeCli;
    };
    const Field fields[] = {
        {"01", "critical_warning", "critical_warning"},
        {"02", "temperature", "temperature"},
        {"03", "available_spare", "avail_spare"},
        {"04", "available_spare_threshold", "spare_thresh"},
        {"05", "percentage_used", "percent_used"},
        {"06", "data_units_read", "data_units_read"},
        {"07", "data_units_written", "data_units_written"},
        {"08", "host_reads", "host_read_commands"},
        {"09", "host_writes", "host_write_commands"},
        {"0A", "controller_busy_time", "controller_busy_time"},
        {"0B", "power_cycles", "power_cycles"},
        {"0C", "power_on_hours", "power_on_hours"},
        {"0D", "unsafe_shutdowns", "unsafe_shutdowns"},
        {"0E", "media_errors", "media_errors"},
        {"0F", "num_err_log_entries", "num_err_log_entries"},
    };
    ASSERT_EQ(rows.size(), std::size(fields));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Field& f = fields[i];
        const Row& row = rows[i];
        SCOPED_TRACE(f.smartctl);
        EXPECT_EQ(row[0], f.code);
        EXPECT_EQ(row[2], jsonCount(log[f.smartctl]));
        std::string cli = jsonCount(d.smartLog[f.nvmeCli]);
        if (std::string(f.code) == "02")
            cli = std::to_string(std::stoi(cli) - 273);  // nvme-cli gives kelvin
        EXPECT_EQ(row[2], cli);
        EXPECT_EQ(row[4], "");
        EXPECT_EQ(row[5].substr(0, row[2].size()), row[2]);
    }
    // Thresholds: the spare threshold, and the warning temperature of Identify.
    EXPECT_EQ(rows[2][3], rows[3][2]);
    EXPECT_EQ(rows[1][3], std::to_string(d.idCtrl["wctemp"].toInt() - 273));
    for (std::size_t i = 3; i < rows.size(); ++i)
        EXPECT_EQ(rows[i][3], "0") << rows[i][1];
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// QEMU's scsi-hd answers no ATA PASS-THROUGH: the row shows the enclosure's
// sysfs texts and the plain word, and smartctl through SAT fails there too.
void expectUsbEnclosureRow(const Drive& d, const Row& row, const vcl::TListItem& item)
{
    ASSERT_FALSE(d.usbNode.empty()) << "the USB disk has no node in the guest";
    const TsvRecord& node = d.usbNode;
    SCOPED_TRACE("USB " + node.at("node") + " at " + node.at("usb_path") + " LUN " + node.at("lun"));
    EXPECT_EQ(node.at("type"), "0");
    EXPECT_EQ(row[1], "USB");
    EXPECT_EQ(row[2], node.at("vendor") + " " + node.at("model"));
    EXPECT_EQ(row[3], node.at("rev"));
    EXPECT_EQ((Row{row.begin() + 4, row.end()}), (Row{"", "No", "null", "null", "null"}));
    EXPECT_EQ(item.Hint(),
              "This USB enclosure does not pass ATA commands through, so its drive's health cannot be read");
    const std::string smartctlStatus = readText(env("VANTREL_E2E_SMARTCTL_DIR") + "/" + node.at("node") + ".rc");
    // Bit 1: the device did not return an IDENTIFY DEVICE structure.
    EXPECT_TRUE(std::stoi(smartctlStatus) & 2) << "smartctl -d sat status " << smartctlStatus;
    EXPECT_FALSE(d.smartctl.contains("model_name"));
}

class RealDrives : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("VANTREL_E2E").empty())
            GTEST_SKIP() << "runs only inside the e2e guest";
    }
    // Root reads the drives itself; an ordinary user through the drive
    // reader, when polkit grants it.
    bool privileged() const
    {
        const std::string user = env("VANTREL_E2E_USER");
        return user == "root" || (user == "reader" && env("VANTREL_E2E_POLKIT") == "grant");
    }
};

TEST_F(RealDrives, DiskTableMatchesSmartctl)
{
    if (!privileged())
        GTEST_SKIP() << "needs CAP_SYS_RAWIO or the drive reader";
    const std::vector<Drive> drives = scenarioDrives();
    AppHarness app(platform::BusOpener{});
    EXPECT_TRUE(app.modals().empty());

    const std::vector<Row> rows = app.rows();
    ASSERT_EQ(rows.size(), drives.size());
    std::vector<std::string> models;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const Drive& d = drives[i];
        const Row& row = rows[i];
        SCOPED_TRACE(row[0]);
        ASSERT_FALSE(d.smartctl.isEmpty()) << "no smartctl output for this drive";
        EXPECT_EQ(row[0], "Drive " + std::to_string(d.position));
        if (d.usb) {
            expectUsbEnclosureRow(d, row, *app.form().lvwData->Items()->Item(static_cast<int>(i)));
            continue;
        }
        if (d.nvme) {
            expectNvmeRow(d, row);
            models.push_back(row[2]);
            continue;
        }
        EXPECT_EQ(row[1], d.cd ? "ATAPI" : "IDE");
        // The cells keep the drive's filler blanks; smartctl trims them.
        EXPECT_EQ(row[2].size(), 40u);
        EXPECT_EQ(rtrim(row[2]), d.smartctl["model_name"].toString().toStdString());
        EXPECT_EQ(row[3].size(), 8u);
        EXPECT_EQ(rtrim(row[3]), d.smartctl["firmware_version"].toString().toStdString());
        EXPECT_EQ(row[4].size(), 20u);
        EXPECT_EQ(ltrim(rtrim(row[4])), d.smartctl["serial_number"].toString().toStdString());
        if (d.cd) {
            EXPECT_EQ((Row{row.begin() + 5, row.end()}), (Row{"No", "null", "null", "null"}));
        } else {
            const bool enabled = d.smartctl["smart_support"].toObject()["enabled"].toBool();
            EXPECT_EQ(row[5], enabled ? "Yes" : "No");
            models.push_back(row[2]);
            if (enabled) {
                const std::string hint = app.form().lvwData->Items()->Item(static_cast<int>(i))->Hint();
                EXPECT_EQ(verdictWord(hint), smartctlVerdict(d.smartctl)) << hint;
            }
        }
    }
    EXPECT_EQ(app.popDisksCaptions(), models);
    EXPECT_EQ(app.smartsCaptions(), models);
    EXPECT_EQ(app.status(), std::to_string(models.size()) + " IDE disks found");
}

// A controller past the last position is in the guest, yet not shown.
TEST_F(RealDrives, NvmeControllersPastTheLastPositionAreLeftOut)
{
    if (!privileged())
        GTEST_SKIP() << "needs the drives' capabilities or the drive reader";
    std::vector<Drive> leftOut;
    scenarioDrives(&leftOut);
    if (leftOut.empty())
        GTEST_SKIP() << "every drive of this scenario has a position";
    AppHarness app(platform::BusOpener{});
    for (const Drive& d : leftOut) {
        ASSERT_FALSE(d.idCtrl.isEmpty()) << "the left-out controller is not in the guest";
        for (const Row& row : app.rows())
            EXPECT_NE(row[4], d.idCtrl["sn"].toString().toStdString());
    }
}

// The guest wrote and read each namespace before the oracles ran: the counts
// moved, and the view shows them as they are now.
TEST_F(RealDrives, NvmeCountsFollowTheGuestsIo)
{
    if (!privileged() || env("VANTREL_E2E_NVME_IO") != "1")
        GTEST_SKIP() << "for a guest that did NVMe I/O";
    AppHarness app(platform::BusOpener{});
    int entry = 0;
    for (const Drive& d : scenarioDrives()) {
        if (d.cd || d.usb)
            continue;
        app.form().popDisks->Items()->Items(entry++)->Click();
        if (!d.nvme)
            continue;
        const std::vector<Row> rows = app.rows();
        ASSERT_EQ(rows.size(), 15u);
        // 16 MiB written, 32 MiB read: 32 and 64 data units more, at least.
        EXPECT_GE(std::stoll(rows[6][2]), std::stoll(jsonCount(d.smartLogBefore["data_units_written"])) + 32);
        EXPECT_GE(std::stoll(rows[5][2]), std::stoll(jsonCount(d.smartLogBefore["data_units_read"])) + 64);
        EXPECT_GT(std::stoll(rows[8][2]), std::stoll(jsonCount(d.smartLogBefore["host_write_commands"])));
        EXPECT_EQ(rows[6][2], jsonCount(d.smartLog["data_units_written"]));
        EXPECT_EQ(rows[8][2], jsonCount(d.smartLog["host_write_commands"]));
    }
}

TEST_F(RealDrives, GeometryMatchesTheDrivesConfiguration)
{
    if (!privileged())
        GTEST_SKIP() << "needs CAP_SYS_RAWIO or the drive reader";
    const Table configured = readTsv(env("VANTREL_E2E_DRIVES"));
    AppHarness app(platform::BusOpener{});
    for (const Row& row : app.rows()) {
        if (row[1] != "IDE")
            continue;
        const auto match = std::find_if(configured.begin(), configured.end(),
                                        [&](const auto& c) { return rtrim(row[2]) == c.at("model"); });
        ASSERT_NE(match, configured.end()) << row[2];
        EXPECT_EQ((Row{row[6], row[7], row[8]}), (Row{match->at("cyls"), match->at("heads"), match->at("secs")}));
    }
}

// The number after `label` in a hint, up to the first character that is no
// part of a number.
std::string numberAfter(const std::string& hint, const std::string& label)
{
    const std::size_t at = hint.find(label);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + label.size();
    return hint.substr(from, hint.find_first_not_of("-0123456789", from) - from);
}

// The row's hover text against smartctl's raw.value, and the reading of the
// IDs the program decodes against raw.string (its first number for a
// temperature, the whole text otherwise).
void expectRawValueAsSmartctl(const vcl::TListItem& item, const QJsonObject& attribute)
{
    const QJsonObject raw = attribute["raw"].toObject();
    const std::string hint = item.Hint();
    const std::string value = numberAfter(hint, "Raw value: ");
    ASSERT_FALSE(value.empty()) << hint;
    EXPECT_EQ(value, std::to_string(raw["value"].toInteger())) << hint;
    const auto reading = drive::readRawValue(static_cast<BYTE>(attribute["id"].toInt()), std::stoull(value));
    if (!reading)
        return;
    const std::string smartctlText = raw["string"].toString().toStdString();
    EXPECT_EQ(reading->text, smartctlText);
    if (reading->unit == drive::RawUnit::Celsius) {
        EXPECT_EQ(numberAfter(hint, "Temperature: "), smartctlText.substr(0, smartctlText.find(' '))) << hint;
    }
}

// NVMe rows: each one's hover text holds smartctl's value in full (data
// units also as bytes), and its mark follows the rules applied to smartctl's
// values and nvme-cli's Identify.
void expectNvmeMarksAsSmartctl(const Drive& d, const vcl::TListItems& items)
{
    const QJsonObject log = d.smartctl["nvme_smart_health_information_log"].toObject();
    const auto count = [&](const char* key) { return std::stoll(jsonCount(log[key])); };
    const long long warningCelsius = d.idCtrl["wctemp"].toInt() ? d.idCtrl["wctemp"].toInt() - 273 : 1000;
    const std::map<std::string, bool> warned{
        {"01", count("critical_warning") != 0},
        {"02", count("temperature") >= warningCelsius},
        {"03", count("available_spare") < count("available_spare_threshold")},
        {"05", count("percentage_used") >= 100},
        {"0E", count("media_errors") > 0},
    };
    ASSERT_EQ(items.Count(), 15);
    for (int i = 0; i < items.Count(); ++i) {
        const vcl::TListItem& item = *items.Item(i);
        SCOPED_TRACE(item.Caption());
        const std::string value = item.SubItems()->Strings(1);
        EXPECT_NE(item.Hint().find(": " + value), std::string::npos) << item.Hint();
        const auto rule = warned.find(item.Caption());
        const bool warning = rule != warned.end() && rule->second;
        EXPECT_EQ(item.Tone(), warning ? vcl::TItemTone::Warning : vcl::TItemTone::Normal) << item.Hint();
        EXPECT_EQ(item.Hint().starts_with("Warning: "), warning) << item.Hint();
        if (item.Caption() == "06" || item.Caption() == "07") {
            EXPECT_NE(item.Hint().find("(" + std::to_string(std::stoull(value) * 512000) + " bytes)"),
                      std::string::npos) << item.Hint();
        }
    }
}

TEST_F(RealDrives, SmartTablesMatchSmartctl)
{
    if (!privileged())
        GTEST_SKIP() << "needs CAP_SYS_RAWIO or the drive reader";
    const std::vector<Drive> drives = scenarioDrives();
    AppHarness app(platform::BusOpener{});
    int entry = 0;
    for (const Drive& d : drives) {
        SCOPED_TRACE("drive " + std::to_string(d.position));
        if (d.usb)
            continue;  // no menu entry: nothing to show
        if (d.cd) {
            TForm1Inspector::ShowSmartInfo(app.form(), static_cast<BYTE>(d.position));
            EXPECT_TRUE(app.rows().empty());
            EXPECT_TRUE(app.modals().empty());
            continue;
        }
        app.form().popDisks->Items()->Items(entry++)->Click();
        EXPECT_EQ(TForm1Inspector::currentDrive(app.form()), d.position);
        if (d.nvme) {
            expectNvmeSmartTable(d, app.rows());
            expectNvmeMarksAsSmartctl(d, *app.form().lvwData->Items());
            EXPECT_TRUE(app.modals().empty());
            continue;
        }
        const QJsonArray table = d.smartctl["ata_smart_attributes"].toObject()["table"].toArray();
        const std::vector<Row> rows = app.rows();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(table.size()));
        for (qsizetype i = 0; i < table.size(); ++i) {
            const QJsonObject attribute = table[i].toObject();
            char code[4];
            std::snprintf(code, sizeof code, "%2X", attribute["id"].toInt());
            const Row& row = rows[static_cast<std::size_t>(i)];
            EXPECT_EQ(row[0], code);
            EXPECT_FALSE(row[1].empty());
            EXPECT_EQ(row[2], std::to_string(attribute["value"].toInt())) << code;
            EXPECT_EQ(row[3], std::to_string(attribute["thresh"].toInt())) << code;
            EXPECT_EQ(row[4], std::to_string(attribute["worst"].toInt())) << code;
            expectRawValueAsSmartctl(*app.form().lvwData->Items()->Item(static_cast<int>(i)), attribute);
        }
        EXPECT_TRUE(app.modals().empty());
    }
}

// What the enclosures answer each form with, as the bus's rule reads it: the
// form refused, both times. The sense bytes go to out/NODE.sense16 and .sense12.
TEST_F(RealDrives, UsbEnclosuresRefuseBothPassThroughForms)
{
    if (env("VANTREL_E2E_USER") != "root")
        GTEST_SKIP() << "sends commands to the nodes itself";
    const Table usb = readTsv(env("VANTREL_E2E_USB_NODES"));
    if (usb.empty())
        GTEST_SKIP() << "no USB disk in this scenario";
    for (const TsvRecord& node : usb) {
        SCOPED_TRACE(node.at("node"));
        const int fd = ::open(("/dev/" + node.at("node")).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto sixteen = linuxdev::buildPassThrough16(ata::identifyDevice());
        const auto twelve = linuxdev::buildPassThrough12(ata::identifyDevice());
        for (const auto& [form, cdb] : {std::pair{"16", std::span<const std::uint8_t>(sixteen)},
                                        std::pair{"12", std::span<const std::uint8_t>(twelve)}}) {
            std::array<std::uint8_t, 64> sense{};
            std::array<std::uint8_t, 512> data{};
            const linuxdev::SgOutcome outcome = linuxdev::sendSgIo(fd, cdb, data, sense);
            std::ofstream record(env("VANTREL_E2E_OUT") + "/" + node.at("node") + ".sense" + form);
            for (const std::uint8_t byte : outcome.sense)
                record << std::hex << std::setw(2) << std::setfill('0') << int{byte} << ' ';
            record << "status " << int{outcome.scsiStatus} << " host " << outcome.hostStatus << '\n';
            EXPECT_FALSE(linuxdev::passThroughSucceeded(outcome)) << form;
            EXPECT_TRUE(linuxdev::passThroughFormRefused(outcome)) << form;
        }
        ::close(fd);
    }
}

TEST_F(RealDrives, AKilledReaderIsReplacedUnseen)
{
    if (!privileged() || env("VANTREL_E2E_USER") != "reader")
        GTEST_SKIP() << "for an ordinary user granted the drive reader";
    AppHarness app(platform::BusOpener{});
    const std::vector<Row> disks = app.rows();
    ASSERT_FALSE(disks.empty());

    // The guest's root side kills every reader when this file appears, then
    // removes it (the reader runs as root: this user may not signal it).
    const std::string request = env("VANTREL_E2E_OUT") + "/kill-reader";
    std::ofstream(request).put('\n');
    for (int i = 0; i < 300 && std::ifstream(request); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(std::ifstream(request)) << "nobody killed the reader";

    TForm1Inspector::ListIdeDisks(app.form());
    EXPECT_EQ(app.rows(), disks);
    EXPECT_TRUE(app.modals().empty());
}

TEST_F(RealDrives, WithoutRawIoTheDeviceIsNotLoaded)
{
    if (privileged())
        GTEST_SKIP() << "for users without CAP_SYS_RAWIO";
    AppHarness app(platform::BusOpener{});
    ASSERT_EQ(app.modals().size(), 1u);
    EXPECT_EQ(app.modals()[0].text, "SMART is not loaded !");
    EXPECT_TRUE(app.rows().empty());
}

}  // namespace
}  // namespace vantrel::testing
