#include "platform/linux/drive_opening.h"

#include "fake_nodes.h"
#include "fake_sysfs.h"
#include "platform/linux/pass_through_bus.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vantrel::linuxdev {
namespace {

using test::FakeSysfs;

// libata's `id` attribute: 256 words as "%04x", a line feed after every eighth.
std::string idText(const std::array<unsigned, 256>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%04x%c", words[i], (i + 1) % 8 ? ' ' : '\n');
        text += word;
    }
    return text;
}

std::array<unsigned, 256> sampleWords()
{
    std::array<unsigned, 256> words{};
    words[0] = 0x0040;
    words[1] = 0x3fff;
    words[27] = 0x5649;  // "VI": the first character in the high byte
    words[255] = 0xa5ff;
    return words;
}

TEST(CachedIdentify, WordsBecomeTheBytesTheDriveSent)
{
    const auto block = parseCachedIdentify(idText(sampleWords()));
    ASSERT_TRUE(block);
    EXPECT_EQ((*block)[0], 0x40);
    EXPECT_EQ((*block)[1], 0x00);
    EXPECT_EQ((*block)[2], 0xff);
    EXPECT_EQ((*block)[3], 0x3f);
    EXPECT_EQ((*block)[54], 'I');  // as IDENTIFY DEVICE returns it: pairs still swapped
    EXPECT_EQ((*block)[55], 'V');
    EXPECT_EQ((*block)[510], 0xff);
    EXPECT_EQ((*block)[511], 0xa5);
}

TEST(CachedIdentify, AnythingButExactly256HexWordsIsRefused)
{
    const std::string good = idText(sampleWords());
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty, as for a port multiplier", ""},
        {"a word short", good.substr(0, good.size() - 5)},
        {"a word more", good + "0000\n"},
        {"three digits", "040 " + good.substr(5)},
        {"five digits", "00040 " + good.substr(5)},
        {"not hex", "00g0 " + good.substr(5)},
        {"a sign", "-040 " + good.substr(5)},
        {"a prefix", "0x40 " + good.substr(5)},
        {"run together", "00400040" + good.substr(9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parseCachedIdentify(c.text));
    }
    EXPECT_TRUE(parseCachedIdentify(good.substr(0, good.size() - 1)));  // without the last line feed
}

TEST(CachedIdentify, ReadFromTheDevicesSysfsEntry)
{
    FakeSysfs sysfs;
    sysfs.addLegacyIde("0000:00:01.1", 1);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.write("class/ata_device/dev1.0/id", idText(sampleWords()));
    const auto block = readCachedIdentify("dev1.0", sysfs.root());
    ASSERT_TRUE(block);
    EXPECT_EQ((*block)[0], 0x40);
    EXPECT_FALSE(readCachedIdentify("dev2.0", sysfs.root()));  // no such device
    EXPECT_FALSE(readCachedIdentify("../dev1.0", sysfs.root()));
    EXPECT_FALSE(readCachedIdentify("", sysfs.root()));

    // The walk names each device's entry, so the bus can read it later.
    sysfs.addDevice(2, 1, "atapi", "sr0");
    const auto positions = findDrivePositions(sysfs.root(), "/dev");
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].ataDevice, "dev1.0");
    EXPECT_EQ(positions[1].ataDevice, "dev2.1");
}

// The kernel's view comes from sysfs: no command reaches the drive.
TEST(CachedIdentify, BusGivesEachPositionsKernelNameAndIdentify)
{
    FakeSysfs sysfs;
    sysfs.addLegacyIde("0000:00:01.1", 1);
    sysfs.addDevice(1, 0, "ata", "sda");
    sysfs.write("class/ata_device/dev1.0/id", idText(sampleWords()));
    std::vector<test::Sent> sent;
    PassThroughBus bus;
    bus.attach(5, platform::DriveKind::Ata, std::make_unique<test::FakeNode>(sent));
    bus.nameDrive(5, "sdc", "dev1.0", sysfs.root());
    bus.attach(6, platform::DriveKind::Ata, std::make_unique<test::FakeNode>(sent));
    bus.nameDrive(6, "sdd", "dev9.0", sysfs.root());  // its entry is gone

    const auto named = bus.kernelDrive(5);
    EXPECT_EQ(named.device, "sdc");
    ASSERT_TRUE(named.identify);
    EXPECT_EQ((*named.identify)[2], 0xff);
    const auto gone = bus.kernelDrive(6);
    EXPECT_EQ(gone.device, "sdd");
    EXPECT_FALSE(gone.identify);
    const auto empty = bus.kernelDrive(7);
    EXPECT_EQ(empty.device, "");
    EXPECT_FALSE(empty.identify);
    EXPECT_EQ(bus.kernelDrive(200).device, "");
    EXPECT_TRUE(sent.empty());

    // Opened over discovered positions, a drive is named after its node.
    const std::vector<DrivePosition> positions{{4, platform::DriveKind::Ata, "/dev/sdb", 0, "dev3.0"}};
    const auto opened = openAtaBus(positions, true, [&](const DrivePosition&) -> std::unique_ptr<PassThroughDevice> {
        return std::make_unique<test::FakeNode>(sent);
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kernelDrive(4).device, "sdb");
    EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace vantrel::linuxdev
