/*
 * Runs PowerGate over a scripted DriveBus and checks which commands get through to the drive. The
 * gate's answers are compared with the list the bus keeps, so a test can tell a reply made from
 * the kernel's cached identify data from one the drive gave. The scripted power count decides
 * which of the two is expected, and gatedBus sets that count, the drive kind and the cache for
 * each case.
 */
#include "platform/power_gate.h"

#include "platform/ata.h"
#include "platform/request_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::platform {
namespace {

// Drives that answer from a script and record what reached them.
class ScriptedBus final : public DriveBus {
public:
    DriveMap map;
    std::uint8_t powerCount = 0xFF;  // CHECK POWER MODE's answer
    std::optional<std::array<BYTE, 512>> cachedIdentify;
    std::vector<std::string> reached;

    std::optional<DriveMap> driveMap() override { return map; }
    AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) override
    {
        reached.push_back(std::to_string(position) + " " + requestName(command));
        // The fill marks data that came from the drive: byte 0 is 0xEE here but 0x40 in the cached
        // copy, so one byte tells the source.
        std::fill(data.begin(), data.end(), std::uint8_t{0xEE});
        if (command == ata::checkPowerMode()) {
            AtaOutcome answer{true, {}};
            answer.registers.count = powerCount;
            // Reset only after the answer has taken the scripted count, so a second check reaching
            // the bus would read 0xFF, whatever the first one said.
            powerCount = 0xFF;
            return answer;
        }
        powerCount = 0xFF;  // anything else wakes it
        return {true, {}};
    }
    bool nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t>) override
    {
        reached.push_back(std::to_string(position) + " " + requestName(command));
        return true;
    }
    KernelDrive kernelDrive(int) override
    {
        KernelDrive known;
        known.identify = cachedIdentify;
        return known;
    }
};

struct Gated {
    ScriptedBus* drives;
    PowerGate gate;
};

std::unique_ptr<Gated> gatedBus(DriveKind kind, std::uint8_t power, bool cached = true, bool smartOn = true)
{
    auto bus = std::make_unique<ScriptedBus>();
    bus->map.set(1, kind);
    bus->powerCount = power;
    if (cached) {
        std::array<BYTE, 512> identify{};
        identify[0] = 0x40;
        // Word 85 starts at byte 170, low byte first, so bit 0 of the word is bit 0 of this byte.
        identify[2 * 85] = smartOn ? 0x01 : 0x00;
        bus->cachedIdentify = identify;
    }
    // Taken before the bus is moved into the gate; usable only while the gate keeps the bus alive.
    ScriptedBus* drives = bus.get();
    return std::unique_ptr<Gated>(new Gated{drives, PowerGate(std::move(bus))});
}

TEST(PowerGate, AnAsleepDiskIsNamedFromTheKernelAndNotWoken)
{
    auto g = gatedBus(DriveKind::Ata, 0x00);
    std::array<std::uint8_t, 512> identify{};
    EXPECT_TRUE(g->gate.ataCommand(1, ata::smartEnable(), {}).ok);  // word 85 bit 0
    EXPECT_TRUE(g->gate.ataCommand(1, ata::identifyDevice(), identify).ok);
    EXPECT_EQ(identify[0], 0x40);
    const AtaOutcome power = g->gate.ataCommand(1, ata::checkPowerMode(), {});
    EXPECT_TRUE(power.ok && ata::asleep(power.registers));
    // Three commands leave one entry: the first brings on the check, and the caller's own check is
    // answered with that remembered count.
    EXPECT_EQ(g->drives->reached, std::vector<std::string>{"1 check-power"});

    // Only what the user asks beyond its name reaches it, and wakes it.
    EXPECT_TRUE(g->gate.ataCommand(1, ata::smartReadData(), identify).ok);
    EXPECT_EQ(g->drives->reached, (std::vector<std::string>{"1 check-power", "1 read-data"}));
}

TEST(PowerGate, WhatTheKernelDoesNotHoldIsRefused)
{
    auto smartOff = gatedBus(DriveKind::Ata, 0x01, true, false);
    EXPECT_FALSE(smartOff->gate.ataCommand(1, ata::smartEnable(), {}).ok);
    auto uncached = gatedBus(DriveKind::Usb, 0x00, false);
    std::array<std::uint8_t, 512> identify{};
    EXPECT_FALSE(uncached->gate.ataCommand(1, ata::identifyDevice(), identify).ok);
    // The refused identify must not show up here, since sending it would have woken the disk.
    EXPECT_EQ(uncached->drives->reached, std::vector<std::string>{"1 check-power"});
}

TEST(PowerGate, CheckPowerModeGoesFirstToEveryAtaDiskAndOnlyOnce)
{
    for (const std::uint8_t awake : {std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
        auto g = gatedBus(DriveKind::ScsiSat, awake);
        EXPECT_TRUE(g->gate.ataCommand(1, ata::smartEnable(), {}).ok);
        std::array<std::uint8_t, 512> identify{};
        EXPECT_TRUE(g->gate.ataCommand(1, ata::identifyDevice(), identify).ok);
        EXPECT_EQ(identify[0], 0xEE) << "from the drive itself";
        // With 0x80 this proves the count was remembered, because the bus itself would answer 0xFF
        // by now.
        EXPECT_EQ(g->gate.ataCommand(1, ata::checkPowerMode(), {}).registers.count, awake);
        EXPECT_EQ(g->drives->reached,
                  (std::vector<std::string>{"1 check-power", "1 smart-enable", "1 identify"}));
    }
}

TEST(PowerGate, OtherDrivesAreLeftAsTheyAre)
{
    for (const DriveKind kind : {DriveKind::Atapi, DriveKind::Nvme}) {
        // A count of 0 would pass for asleep if the gate asked, yet identify must go straight
        // through with no check before it.
        auto g = gatedBus(kind, 0x00);
        std::array<std::uint8_t, 512> identify{};
        g->gate.ataCommand(1, ata::identifyDevice(true), identify);
        EXPECT_EQ(g->drives->reached, std::vector<std::string>{"1 identify"});
    }
}

}  // namespace
}  // namespace vantrel::platform
