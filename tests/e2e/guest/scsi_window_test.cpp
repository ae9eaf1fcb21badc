// Runs inside the e2e guest from scsi_disks.sh: the main window, headless, on
// the real Linux drive layer, with SCSI disks attached (our programmed ones on
// tcm_loop, QEMU's HBA disks, the kernel's scsi_debug disk), compared with
// smartctl -x -j on the same nodes, read just before.

#include "app/drive_log_dialog.h"
#include "app_harness.h"
#include "drive/device_statistics.h"
#include "reading/judgement.h"
#include "vcl/modal.h"
#include "tsv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <tuple>

namespace vantrel::testing {
namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string trim(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What each disk's reading must come to: the disk table's verdict word, or
// none for a disk that reports no health at all.
const std::map<std::string, std::optional<std::string>> kVerdicts{
    {"healthy", "Fine"},
    {"predicting-failure", "Failing"},
    {"defects-uncorrected", "Warning"},
    {"self-test-failed", "Failing"},
    {"ssd-worn-out", "Warning"},
    {"ie-by-request-sense", "Warning"},  // 0Bh/01h, and 70 C against a 68 C trip
    {"no-log-pages", std::nullopt},
    {"sata-behind-sat", "Fine"},  // QEMU's IDE disk behind it
    {"hba-sym53c8xx", std::nullopt},  // QEMU's scsi-hd answers no LOG SENSE
    {"hba-mptsas", std::nullopt},
    {"scsi-debug", "Fine"},
    {"scsi-debug-test-mode", "Failing"},  // the false prediction 5Dh/FFh
    // Emulated SATA SSDs: a statistic whose monitored condition is met.
    {"ssd-statistics-gpl", "Warning"},
    {"ssd-statistics-smart-log", "Warning"},
    {"ssd-statistics-history", "Fine"},  // the GPL one without its condition met
};

struct Disk {
    std::string name, device, type;  // type: scsi, or sat (a SATA disk behind SAT)
    std::string hba;                 // the HBA's sysfs path: positions follow it
    std::vector<unsigned> address;   // channel, target, LUN
    QJsonObject smartctl;            // smartctl -x -j -d TYPE
    std::string smartctlText;        // smartctl -x -d TYPE
    std::optional<std::string> verdict;
    int position = -1;
};

QJsonValue at(const QJsonObject& object, const std::string& path)
{
    QJsonValue value = object;
    std::stringstream keys(path);
    for (std::string key; std::getline(keys, key, '.');)
        value = value.toObject().value(QString::fromStdString(key));
    return value;
}

std::string number(const QJsonValue& value) { return std::to_string(value.toInteger()); }

std::vector<Disk> readDisks(const std::string& dir)
{
    std::vector<Disk> disks;
    for (const TsvRecord& line : readTsv(dir + "/disks.tsv")) {
        Disk d;
        d.name = line.at("name");
        d.device = line.at("node").substr(std::string("/dev/").size());
        d.type = line.at("type");
        d.hba = line.at("hba");
        // H:C:T:L; the host number H is no order (probing hands it out).
        std::stringstream hctl(line.at("hctl"));
        std::string part;
        std::getline(hctl, part, ':');
        while (std::getline(hctl, part, ':'))
            d.address.push_back(static_cast<unsigned>(std::stoul(part)));
        QFile json(QString::fromStdString(dir + "/" + d.name + ".json"));
        if (json.open(QIODevice::ReadOnly))
            d.smartctl = QJsonDocument::fromJson(json.readAll()).object();
        d.smartctlText = readText(dir + "/" + d.name + ".txt");
        const auto verdict = kVerdicts.find(d.name);
        if (verdict == kVerdicts.end())
            ADD_FAILURE() << "no expected verdict for " << d.name;
        else
            d.verdict = verdict->second;
        disks.push_back(std::move(d));
    }
    return disks;
}

const vcl::TListItem* rowOf(TForm1& form, const std::string& device)
{
    for (int k = 0; k < form.lvwData->Items()->Count(); ++k) {
        const vcl::TListItem* item = form.lvwData->Items()->Item(k);
        const auto* data = item->DataAs<DiskRowData>();
        if (data && data->drive.device == device)
            return item;
    }
    return nullptr;
}

// docs/drive-positions.md: SCSI disks take the positions the other drives
// leave free, in the order of their HBA's device path, then channel, target
// and LUN. Only the scenario's other drives sit before them here.
void assignPositions(std::vector<Disk>& disks, TForm1& form)
{
    std::vector<bool> taken(32, false);
    for (int k = 0; k < form.lvwData->Items()->Count(); ++k) {
        const auto* data = form.lvwData->Items()->Item(k)->DataAs<DiskRowData>();
        const bool ours = data && std::any_of(disks.begin(), disks.end(),
                                              [&](const Disk& d) { return d.device == data->drive.device; });
        if (data && !ours)
            taken[static_cast<std::size_t>(data->drive.position)] = true;
    }
    std::vector<Disk*> order;
    for (Disk& d : disks)
        order.push_back(&d);
    std::sort(order.begin(), order.end(),
              [](const Disk* a, const Disk* b) { return std::tie(a->hba, a->address) < std::tie(b->hba, b->address); });
    std::size_t next = 0;
    for (Disk* d : order) {
        while (next < taken.size() && taken[next])
            ++next;
        if (next < taken.size())
            d->position = static_cast<int>(next++);
    }
}

// The disk table's verdict at a glance, as its hover text begins.
std::string verdictWord(const std::string& hint)
{
    for (const char* word : {"Failing", "Warning", "Fine"})
        if (hint.rfind(word, 0) == 0)
            return word;
    return hint;
}

vcl::TItemTone toneOf(const std::string& word)
{
    return word == "Failing" ? vcl::TItemTone::Alert : word == "Warning" ? vcl::TItemTone::Warning
                                                                          : vcl::TItemTone::Normal;
}

std::string numberAfter(const std::string& text, const std::string& label)
{
    const std::size_t found = text.find(label);
    if (found == std::string::npos)
        return {};
    const std::size_t from = found + label.size();
    return text.substr(from, text.find_first_not_of("0123456789", from) - from);
}

std::string hexByte(const QJsonValue& value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", static_cast<unsigned>(value.toInt()) & 0xFFu);
    return text;
}

// The SMART view's rows of a SCSI disk, by name, as smartctl reads the same
// values: current value, threshold, and the status cell's words after any
// verdict word. Empty where smartctl gives nothing to compare.
struct Expected {
    std::string current, threshold, status;
};

std::map<std::string, Expected> smartctlRows(const Disk& d)
{
    std::map<std::string, Expected> rows;
    const QJsonObject& s = d.smartctl;
    const auto put = [&](const std::string& name, const QJsonValue& value, std::string threshold = {}) {
        if (!value.isUndefined())
            rows[name] = {number(value), std::move(threshold), {}};
    };
    if (at(s, "smart_status.passed").isBool()) {
        if (at(s, "smart_status.passed").toBool())
            rows["Informational Exception"] = {"0", "-", "no exception"};
        else
            rows["Informational Exception"] = {hexByte(at(s, "smart_status.scsi.asc")), "-",
                                               "ASC " + hexByte(at(s, "smart_status.scsi.asc")) + "/ASCQ "
                                                   + hexByte(at(s, "smart_status.scsi.ascq"))};
    }
    const QJsonValue trip = at(s, "temperature.drive_trip");
    put("Temperature", at(s, "temperature.current"), trip.isUndefined() ? "-" : number(trip));
    const QJsonValue specified =
        at(s, "scsi_start_stop_cycle_counter.specified_cycle_count_over_device_lifetime");
    put("Start-Stop Cycles", at(s, "scsi_start_stop_cycle_counter.accumulated_start_stop_cycles"),
        specified.isUndefined() ? "-" : number(specified));
    put("Grown Defects", s.value("scsi_grown_defect_list"), "0");
    for (const auto& [direction, key] : {std::pair{"Read", "read"}, {"Write", "write"}, {"Verify", "verify"}}) {
        const std::string log = std::string("scsi_error_counter_log.") + key;
        put(std::string(direction) + " Errors Corrected", at(s, log + ".total_errors_corrected"), "-");
        put(std::string(direction) + " Errors Uncorrected", at(s, log + ".total_uncorrected_errors"), "0");
    }
    std::smatch found;
    if (std::regex_search(d.smartctlText, found, std::regex(R"(Non-medium error count:\s+(\d+))")))
        rows["Non-Medium Errors"] = {found[1], "-", {}};
    put("Percentage Used", s.value("scsi_percentage_used_endurance_indicator"), "100");
    put("Power On Hours", at(s, "power_on_time.hours"), "-");
    put("Last Self-Test", at(s, "scsi_self_test_0.result.value"), "-");
    return rows;
}

class ScsiWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("VANTREL_E2E_SCSI_DIR").empty())
            GTEST_SKIP() << "runs only inside the e2e guest, from scsi_disks.sh";
        disks = readDisks(env("VANTREL_E2E_SCSI_DIR"));
        ASSERT_FALSE(disks.empty()) << "no disks.tsv in " << env("VANTREL_E2E_SCSI_DIR");
        for (const Disk& d : disks)
            ASSERT_FALSE(d.smartctl.isEmpty()) << "no smartctl output for " << d.name;
        assignPositions(disks, app.form());
    }

    AppHarness app{platform::BusOpener{}};
    std::vector<Disk> disks;
};

void expectIdentity(const Disk& d, const Row& row)
{
    const QJsonObject& s = d.smartctl;
    if (d.type == "sat") {
        // Read as an ATA disk: IDENTIFY's texts, as smartctl -d sat has them.
        EXPECT_EQ(row[1], "IDE");
        EXPECT_EQ(trim(row[2]), s["model_name"].toString().toStdString());
        EXPECT_EQ(trim(row[3]), s["firmware_version"].toString().toStdString());
    } else {
        EXPECT_EQ(row[1], "SCSI");
        EXPECT_EQ(trim(row[2]), (s["scsi_vendor"].toString() + " " + s["scsi_product"].toString()).toStdString());
        EXPECT_EQ(trim(row[3]), s["scsi_revision"].toString().toStdString());
    }
    EXPECT_EQ(trim(row[4]), s["serial_number"].toString().toStdString());
    EXPECT_EQ(row[5], at(s, "smart_support.enabled").toBool() ? "Yes" : "No");
}

TEST_F(ScsiWindow, DiskTableRowsMatchSmartctl)
{
    EXPECT_TRUE(app.modals().empty());
    int withHealth = 0;
    for (const Row& row : app.rows())
        withHealth += row[1] == "IDE" || row[1] == "NVMe";
    for (const Disk& d : disks) {
        SCOPED_TRACE(d.name + " on /dev/" + d.device);
        const vcl::TListItem* item = rowOf(app.form(), d.device);
        ASSERT_NE(item, nullptr) << "no row";
        Row row{item->Caption()};
        for (int k = 0; k < item->SubItems()->Count(); ++k)
            row.push_back(item->SubItems()->Strings(k));
        EXPECT_EQ(row[0], "Drive " + std::to_string(d.position));
        expectIdentity(d, row);
        const std::string hint = item->Hint();
        EXPECT_EQ(hint.find(reading::kUnreadableHint), std::string::npos) << hint;
        if (!d.verdict) {
            EXPECT_EQ(hint.rfind(reading::kScsiNoHealth, 0), 0u) << hint;
            EXPECT_EQ(item->Tone(), vcl::TItemTone::Normal);
            continue;
        }
        withHealth += row[1] == "SCSI";
        EXPECT_EQ(verdictWord(hint), *d.verdict) << hint;
        EXPECT_EQ(item->Tone(), toneOf(*d.verdict)) << hint;
        if (d.type == "scsi") {
            const QJsonValue temperature = at(d.smartctl, "temperature.current");
            if (!temperature.isUndefined()) {
                EXPECT_EQ(numberAfter(hint, "\nTemperature: "), number(temperature)) << hint;
            }
            const QJsonValue hours = at(d.smartctl, "power_on_time.hours");
            if (!hours.isUndefined()) {
                EXPECT_EQ(numberAfter(hint, "\nPower-on hours: "), number(hours)) << hint;
            }
        }
    }
    // Only disks that report their health count.
    EXPECT_EQ(app.status(), std::to_string(withHealth) + " IDE disks found");
}

void expectScsiSmartView(const Disk& d, const vcl::TListItems& items)
{
    std::map<std::string, Expected> wanted = smartctlRows(d);
    std::string worst = "Fine";
    for (int i = 0; i < items.Count(); ++i) {
        const vcl::TListItem& item = *items.Item(i);
        const std::string name = item.SubItems()->Strings(0);
        const std::string status = item.SubItems()->Strings(4);
        SCOPED_TRACE(name + ": " + status);
        // The mark and the status's verdict word say the same.
        const std::string word = status.starts_with("Failing: ") ? "Failing"
                                 : status.starts_with("Warning: ") ? "Warning"
                                                                   : "Fine";
        EXPECT_EQ(item.Tone(), toneOf(word)) << item.Hint();
        if (word == "Failing" || (word == "Warning" && worst == "Fine"))
            worst = word;
        const auto expected = wanted.find(name);
        if (expected == wanted.end())
            continue;  // a value smartctl leaves out (the verify line of an idle disk)
        EXPECT_EQ(item.SubItems()->Strings(1), expected->second.current);
        EXPECT_EQ(item.SubItems()->Strings(2), expected->second.threshold);
        if (!expected->second.status.empty()) {
            EXPECT_TRUE(status.ends_with(expected->second.status)) << "smartctl: " << expected->second.status;
        }
        if (name == "Informational Exception" && at(d.smartctl, "smart_status.scsi.ascq").toInt() == 0xFF) {
            EXPECT_NE(item.Hint().find("test mode"), std::string::npos) << item.Hint();
        }
        wanted.erase(expected);
    }
    for (const auto& [name, expected] : wanted)
        ADD_FAILURE() << "no row " << name << "; smartctl reads " << expected.current;
    EXPECT_EQ(worst, *d.verdict);
}

// The ATA attribute table through the SAT layer, as smartctl -d sat reads it.
void expectAtaSmartView(const Disk& d, const std::vector<Row>& rows)
{
    const QJsonArray table = at(d.smartctl, "ata_smart_attributes.table").toArray();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(table.size()));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QJsonObject attribute = table[i].toObject();
        char code[4];
        std::snprintf(code, sizeof code, "%2X", attribute["id"].toInt());
        const Row& row = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ((Row{row[0], row[2], row[3], row[4]}),
                  (Row{code, number(attribute["value"]), number(attribute["thresh"]), number(attribute["worst"])}));
    }
}

TEST_F(ScsiWindow, SmartViewMatchesSmartctl)
{
    for (const Disk& d : disks) {
        SCOPED_TRACE(d.name + " on /dev/" + d.device);
        ASSERT_GE(d.position, 0);
        app.clearModals();
        TForm1Inspector::ShowSmartInfo(app.form(), static_cast<BYTE>(d.position));
        EXPECT_TRUE(app.modals().empty());
        if (!d.verdict) {
            EXPECT_TRUE(app.rows().empty());  // nothing to show, and no error either
        } else if (d.type == "sat") {
            expectAtaSmartView(d, app.rows());
        } else {
            expectScsiSmartView(d, *app.form().lvwData->Items());
        }
    }
}

// With a history store (statistics_history.sh): the hover's line on how far
// life used rose since the oldest run the store keeps.
TEST_F(ScsiWindow, LifeUsedChangeInTheHover)
{
    const char* expected = std::getenv("VANTREL_E2E_LIFE_USED_SINCE");
    const char* store = std::getenv("VANTREL_E2E_HISTORY");
    if (!expected || !store)
        GTEST_SKIP() << "no history store here";
    // The test runner points VANTREL_HISTORY away from any store; list anew with this one.
    ::setenv("VANTREL_HISTORY", store, 1);
    app.form().btnDisksClick(nullptr);
    for (const Disk& d : disks) {
        const vcl::TListItem* item = rowOf(app.form(), d.device);
        ASSERT_NE(item, nullptr) << d.name;
        EXPECT_NE(item->Hint().find(std::string("\n") + expected), std::string::npos) << item->Hint();
    }
}

// The Device Statistics of the SATA disks behind the SAT layer, as
// smartctl -x reads them (its devstat part): every statistic in the drive
// statistics dialog with its value and flags, in page and offset order, and
// life used and bytes written in the row's hover text.
TEST_F(ScsiWindow, DriveStatisticsMatchSmartctl)
{
    TForm1& f = app.form();
    for (const Disk& d : disks) {
        const QJsonArray pages = at(d.smartctl, "ata_device_statistics.pages").toArray();
        if (pages.isEmpty())
            continue;
        SCOPED_TRACE(d.name + " on /dev/" + d.device);
        std::vector<Row> expected;
        std::optional<long long> lifeUsed, sectorsWritten;
        for (const QJsonValue& page : pages)
            for (const QJsonValue& entryValue : page.toObject()["table"].toArray()) {
                const QJsonObject entry = entryValue.toObject();
                const QJsonObject flags = entry["flags"].toObject();
                const drive::StatisticFlags ours{flags["valid"].toBool(), flags["normalized"].toBool(),
                                                 flags["supports_dsn"].toBool(),
                                                 flags["monitored_condition_met"].toBool()};
                const int number = page.toObject()["number"].toInt();
                const int offset = entry["offset"].toInt();
                const bool valid = flags["valid"].toBool();
                if (valid && number == 7 && offset == 8)
                    lifeUsed = entry["value"].toInteger();
                if (valid && number == 1 && offset == 0x18)
                    sectorsWritten = entry["value"].toInteger();
                char pageText[8];
                std::snprintf(pageText, sizeof pageText, "%02Xh", number);
                expected.push_back({pageText, valid ? std::to_string(entry["value"].toInteger()) : "-",
                                    drive::statisticFlagsText(ours)});
            }
        const vcl::TListItem* item = rowOf(f, d.device);
        ASSERT_NE(item, nullptr);
        const std::string hint = item->Hint();
        ASSERT_TRUE(lifeUsed && sectorsWritten) << "the scenario gives both";
        EXPECT_NE(hint.find("\n" + drive::lifeUsedText(*lifeUsed)), std::string::npos) << hint;
        const auto sector = static_cast<std::uint64_t>(d.smartctl["logical_block_size"].toInteger(512));
        EXPECT_NE(hint.find("\n" + drive::writtenText(static_cast<std::uint64_t>(*sectorsWritten) * sector)),
                  std::string::npos)
            << hint;

        f.lvwData->ContextPopup(const_cast<vcl::TListItem*>(item));
        f.popDrive->menu()->hide();
        vcl::TMenuItem* entry = nullptr;
        for (int i = 0; i < f.popDrive->Items()->Count(); ++i)
            if (f.popDrive->Items()->Items(i)->Caption() == "Drive statistics...")
                entry = f.popDrive->Items()->Items(i);
        ASSERT_TRUE(entry) << "no Drive statistics entry";
        std::vector<Row> shown;
        vcl::ScopedModalHandler handler([&](const vcl::ModalRequest& request) {
            if (auto* dialog = dynamic_cast<TfrmDriveLog*>(request.form))
                shown = AppHarness::rowsOf(*dialog->lvwLog);
            return vcl::mrOk;
        });
        entry->Click();
        // Page number, value (its leading number) and flags of each row.
        std::vector<Row> got;
        for (const Row& row : shown) {
            const std::size_t end = row[2].find_first_not_of("-0123456789");
            got.push_back({row[0].substr(0, 3), row[2].substr(0, end), row[3]});
        }
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace vantrel::testing
