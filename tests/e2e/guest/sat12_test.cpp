// Runs inside the e2e guest as root, from sat12.sh: the platform layer's ATA
// PASS-THROUGH(12) path on real libata disks. Each disk sits on the pass-through
// bus as a USB disk behind a stand-in bridge that refuses the 16-byte form, so
// the bus's own fallback sends IDENTIFY, READ DATA and READ THRESHOLDS as A1h
// blocks to the kernel; what they return must equal what smartctl -d sat,12
// read from the same node.

#include "drive/identify.h"
#include "drive/smart_attributes.h"
#include "platform/ata.h"
#include "platform/linux/pass_through_bus.h"
#include "platform/linux/sg_device.h"
#include "tsv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <cstdlib>

namespace vantrel::testing {
namespace {

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string trimmed(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

QJsonObject readJson(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A bridge that knows only the 12-byte form, in front of a real node: it
// refuses every 16-byte block as such a bridge does, and counts what it passes.
class TwelveByteBridge final : public linuxdev::PassThroughDevice {
public:
    explicit TwelveByteBridge(std::unique_ptr<linuxdev::SgDevice> node, int& refused, int& passed)
        : node_(std::move(node)), refused_(refused), passed_(passed)
    {
    }
    linuxdev::SgOutcome send(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> dataIn,
                             std::span<std::uint8_t> sense) override
    {
        if (cdb.size() != 12) {
            // CHECK CONDITION, ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
            ++refused_;
            constexpr std::uint8_t kRefusal[] = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0};
            std::copy(std::begin(kRefusal), std::end(kRefusal), sense.begin());
            return {0, 0x02, 0, 0x08, sense.first(sizeof kRefusal)};
        }
        ++passed_;
        return node_->send(cdb, dataIn, sense);
    }

private:
    std::unique_ptr<linuxdev::SgDevice> node_;
    int& refused_;
    int& passed_;
};

using Sector = std::array<BYTE, ata::SECTOR_SIZE>;

bool send(platform::DriveBus& bus, const platform::AtaCommand& command, Sector& data)
{
    return bus.ataCommand(0, command, data).ok;
}

std::string identifyText(Sector sector, drive::AtaTextField field)
{
    drive::SwapBytePairs(reinterpret_cast<char*>(sector.data() + field.offset), field.length);
    return trimmed(drive::ataFieldText(sector, field));
}

TEST(TwelveBytePassThrough, ReadsWhatSmartctlReadsWithTheTwelveByteForm)
{
    if (env("VANTREL_E2E").empty())
        GTEST_SKIP() << "runs only inside the e2e guest";
    int disks = 0;
    for (const TsvRecord& node : readTsv(env("VANTREL_E2E_NODES"))) {
        // A1h is BLANK to a CD: disks only.
        if (node.at("class") != "ata")
            continue;
        ++disks;
        const std::string path = "/dev/" + node.at("node");
        SCOPED_TRACE(path + " on " + node.at("driver"));
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        auto sg = linuxdev::SgDevice::open(path, status.st_rdev);
        ASSERT_TRUE(sg);
        int refused = 0, passed = 0;
        linuxdev::PassThroughBus bus;
        bus.attach(0, platform::DriveKind::Usb, std::make_unique<TwelveByteBridge>(std::move(sg), refused, passed));

        Sector identify{}, data{}, thresholds{};
        ASSERT_TRUE(send(bus, ata::identifyDevice(), identify));
        ASSERT_TRUE(send(bus, ata::smartReadData(), data));
        ASSERT_TRUE(send(bus, ata::smartReadThresholds(), thresholds));
        // One refusal moved the disk to the 12-byte form for good.
        EXPECT_EQ(refused, 1);
        EXPECT_EQ(passed, 3);
        EXPECT_EQ(bus.kernelDrive(0).passesAtaCommands, true);

        const QJsonObject smartctl = readJson(env("VANTREL_E2E_OUT") + "/" + node.at("node") + ".sat12.json");
        // Its JSON says "sat" for either form: the command line tells them apart.
        const QJsonArray argv = smartctl["smartctl"].toObject()["argv"].toArray();
        ASSERT_TRUE(argv.contains(QJsonValue("sat,12"))) << "no smartctl -d sat,12 output";
        EXPECT_EQ(identifyText(identify, drive::kModelNumber), smartctl["model_name"].toString().toStdString());
        EXPECT_EQ(identifyText(identify, drive::kSerialNumber), smartctl["serial_number"].toString().toStdString());
        EXPECT_EQ(identifyText(identify, drive::kFirmwareRevision),
                  smartctl["firmware_version"].toString().toStdString());

        const auto readings = drive::decodeAttributes(data, thresholds);
        const QJsonArray table = smartctl["ata_smart_attributes"].toObject()["table"].toArray();
        ASSERT_FALSE(table.isEmpty());
        ASSERT_EQ(readings.size(), static_cast<std::size_t>(table.size()));
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const drive::AttributeReading& r = readings[i];
            const QJsonObject a = table[static_cast<qsizetype>(i)].toObject();
            SCOPED_TRACE("attribute " + std::to_string(r.id));
            EXPECT_EQ(r.id, a["id"].toInt());
            EXPECT_EQ(r.current, a["value"].toInt());
            EXPECT_EQ(r.worst, a["worst"].toInt());
            EXPECT_EQ(r.threshold, a["thresh"].toInt());
            EXPECT_EQ(r.flagsLow, a["flags"].toObject()["value"].toInt() & 0xFF);
            EXPECT_EQ(r.raw, static_cast<std::uint64_t>(a["raw"].toObject()["value"].toInteger()));
        }
    }
    EXPECT_GT(disks, 0) << "no libata disk in this scenario";
}

}  // namespace
}  // namespace vantrel::testing
