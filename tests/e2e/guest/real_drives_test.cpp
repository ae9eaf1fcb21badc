// Runs inside the e2e guest (see ../run_guest.sh): the main window, headless,
// on the real Linux drive layer, compared with smartctl's view of the same
// drives in the same guest.

#include "app_harness.h"
#include "drive/raw_readings.h"
#include "tsv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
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
    std::string driver;    // ata_piix or ahci
    int controllerPosition;
    bool cd;
    int position = -1;     // Vantrel's drive number
    QJsonObject smartctl;  // smartctl -j -i -A of its node
};

// The drive numbers of docs/drive-positions.md: legacy IDE devices keep
// 2 x channel + device; AHCI devices take the free numbers in port order.
void assignPositions(std::vector<Drive>& drives)
{
    std::vector<bool> taken(4, false);
    for (Drive& d : drives)
        if (d.driver == "ata_piix") {
            d.position = d.controllerPosition;
            taken[static_cast<std::size_t>(d.position)] = true;
        }
    std::vector<Drive*> others;
    for (Drive& d : drives)
        if (d.driver != "ata_piix")
            others.push_back(&d);
    std::sort(others.begin(), others.end(),
              [](const Drive* a, const Drive* b) { return a->controllerPosition < b->controllerPosition; });
    for (Drive* d : others)
        for (std::size_t p = 0; p < taken.size(); ++p)
            if (!taken[p]) {
                d->position = static_cast<int>(p);
                taken[p] = true;
                break;
            }
}

QJsonObject readJson(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::vector<Drive> scenarioDrives()
{
    std::vector<Drive> drives;
    const Table nodes = readTsv(env("VANTREL_E2E_NODES"));
    for (const auto& row : readTsv(env("VANTREL_E2E_DRIVES"))) {
        Drive d{row.at("driver"), std::stoi(row.at("position")), row.at("kind") == "cd", -1, {}};
        for (const auto& node : nodes)
            if (node.count("driver") && node.at("driver") == d.driver && node.count("ctrl_position")
                && node.at("ctrl_position") == row.at("position"))
                d.smartctl = readJson(env("VANTREL_E2E_SMARTCTL_DIR") + "/" + node.at("node") + ".json");
        drives.push_back(d);
    }
    assignPositions(drives);
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.position < b.position; });
    return drives;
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
        }
    }
    EXPECT_EQ(app.popDisksCaptions(), models);
    EXPECT_EQ(app.smartsCaptions(), models);
    EXPECT_EQ(app.status(), std::to_string(models.size()) + " IDE disks found");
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

TEST_F(RealDrives, SmartTablesMatchSmartctl)
{
    if (!privileged())
        GTEST_SKIP() << "needs CAP_SYS_RAWIO or the drive reader";
    const std::vector<Drive> drives = scenarioDrives();
    AppHarness app(platform::BusOpener{});
    int entry = 0;
    for (const Drive& d : drives) {
        SCOPED_TRACE("drive " + std::to_string(d.position));
        if (d.cd) {
            TForm1Inspector::ShowSmartInfo(app.form(), static_cast<BYTE>(d.position));
            EXPECT_TRUE(app.rows().empty());
            EXPECT_TRUE(app.modals().empty());
            continue;
        }
        app.form().popDisks->Items()->Items(entry++)->Click();
        EXPECT_EQ(TForm1Inspector::currentDrive(app.form()), d.position);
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
