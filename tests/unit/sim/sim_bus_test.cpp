#include "platform/sim/sim_bus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vantrel::sim {
namespace {

using platform::DeviceOpenRequest;
using platform::DriveBus;

constexpr BYTE kUntouched = 0x5A;

const DeviceOpenRequest kNtOpen{"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};

// The requests the program sends, built as its command channel builds them.
enum class Sent { Enable, IdentifyDevice, IdentifyPacket, ReadData, ReadThresholds };
constexpr Sent kAllSent[] = {Sent::Enable, Sent::IdentifyDevice, Sent::IdentifyPacket, Sent::ReadData,
                             Sent::ReadThresholds};

struct Command {
    DWORD code = 0;
    SENDCMDINPARAMS block{};
    std::size_t dataSize = 0;
};

Command smartCommand(BYTE features, BYTE drive, bool dataIn)
{
    Command c;
    c.code = dataIn ? SMART_RCV_DRIVE_DATA : SMART_SEND_DRIVE_COMMAND;
    c.dataSize = dataIn ? 512 : 0;
    c.block.cBufferSize = static_cast<DWORD>(c.dataSize);
    c.block.irDriveRegs = {features, 1, 1, 0x4F, 0xC2, static_cast<BYTE>(0xA0 | (drive & 1) << 4), 0xB0, 0};
    c.block.bDriveNumber = drive;
    return c;
}

Command identifyCommand(BYTE command, BYTE drive)
{
    Command c;
    c.code = SMART_RCV_DRIVE_DATA;
    c.dataSize = 512;
    c.block.cBufferSize = 512;
    c.block.irDriveRegs = {0, 1, 1, 0, 0, static_cast<BYTE>(0xA0 | (drive & 1) << 4), command, 0};
    c.block.bDriveNumber = drive;
    return c;
}

Command command(Sent sent, BYTE drive)
{
    switch (sent) {
    case Sent::Enable:
        return smartCommand(0xD8, drive, false);
    case Sent::IdentifyDevice:
        return identifyCommand(0xEC, drive);
    case Sent::IdentifyPacket:
        return identifyCommand(0xA1, drive);
    case Sent::ReadData:
        return smartCommand(0xD0, drive, true);
    case Sent::ReadThresholds:
        return smartCommand(0xD1, drive, true);
    }
    return {};
}

// Blocks with distinct contents, so a test sees which one was served.
std::array<BYTE, 512> pattern(BYTE start)
{
    std::array<BYTE, 512> block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<BYTE>(start + i * 7);
    return block;
}

SimDrive makeDrive(bool atapi, std::vector<Request> failing = {})
{
    SimDrive d;
    d.atapi = atapi;
    d.identify = pattern(1);
    d.smartData = pattern(2);
    d.smartThresholds = pattern(3);
    d.failing = std::move(failing);
    return d;
}

struct Outcome {
    bool ok = false;
    std::vector<BYTE> data;
};

Outcome send(DriveBus& session, const Command& c)
{
    Outcome out;
    out.data.assign(c.dataSize, kUntouched);
    out.ok = session.sendCommand(c.code, c.block, out.data);
    return out;
}

class SimBusTest : public ::testing::Test {
protected:
    std::unique_ptr<DriveBus> open(SimBusModel model)
    {
        bus = std::make_shared<SimBus>(std::move(model));
        return bus->opener()(kNtOpen);
    }

    std::shared_ptr<SimBus> bus;
};

// Which requests each kind of drive answers, and with which block.
TEST_F(SimBusTest, AnswersByDriveKindAndFailingList)
{
    struct Case {
        const char* name;
        bool atapi;
        std::vector<Request> failing;
        std::array<bool, 5> ok;  // in the order of kAllSent
    };
    const Case cases[] = {
        {"ATA disk", false, {}, {true, true, false, true, true}},
        {"ATAPI device: no SMART, no IDENTIFY DEVICE", true, {}, {false, false, true, false, false}},
        {"ATA refusing enable", false, {Request::Enable}, {false, true, false, true, true}},
        {"ATA refusing identify", false, {Request::Identify}, {true, false, false, true, true}},
        {"ATA refusing read data", false, {Request::ReadData}, {true, true, false, false, true}},
        {"ATA refusing thresholds", false, {Request::ReadThresholds}, {true, true, false, true, false}},
        {"ATA refusing all", false, {Request::Enable, Request::Identify, Request::ReadData, Request::ReadThresholds},
         {false, false, false, false, false}},
        {"ATAPI refusing identify", true, {Request::Identify}, {false, false, false, false, false}},
    };
    const SimDrive reference = makeDrive(false);
    for (const Case& c : cases) {
        SimBusModel model;
        model.drives[2] = makeDrive(c.atapi, c.failing);
        auto session = open(model);
        ASSERT_TRUE(session);
        for (std::size_t i = 0; i < std::size(kAllSent); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", request " + std::to_string(i));
            const Outcome out = send(*session, command(kAllSent[i], 2));
            EXPECT_EQ(out.ok, c.ok[i]);
            std::vector<BYTE> expected(out.data.size(), kUntouched);
            if (out.ok && kAllSent[i] == Sent::ReadData)
                expected.assign(reference.smartData.begin(), reference.smartData.end());
            else if (out.ok && kAllSent[i] == Sent::ReadThresholds)
                expected.assign(reference.smartThresholds.begin(), reference.smartThresholds.end());
            else if (out.ok && kAllSent[i] != Sent::Enable)
                expected.assign(reference.identify.begin(), reference.identify.end());
            EXPECT_EQ(out.data, expected);
        }
    }
}

// SMART READ LOG serves the self-test log (06h) and the error log (01h);
// EXECUTE OFF-LINE IMMEDIATE goes by the capability byte and changes no block.
TEST_F(SimBusTest, ServesLogsAndSelfTestsByTheCapabilityByte)
{
    auto readLog = [](BYTE address, BYTE drive) {
        Command c = smartCommand(0xD5, drive, true);
        c.block.irDriveRegs.bSectorNumberReg = address;
        return c;
    };
    auto execute = [](BYTE test, BYTE drive) {
        Command c = smartCommand(0xD4, drive, false);
        c.block.irDriveRegs.bSectorCountReg = 0;
        c.block.irDriveRegs.bSectorNumberReg = test;
        return c;
    };
    struct Case {
        const char* name;
        BYTE capabilities;  // byte 367
        Command command;
        bool ok;
    };
    const Case cases[] = {
        {"short", 0x11, execute(0x01, 1), true},
        {"extended", 0x11, execute(0x02, 1), true},
        {"abort", 0x11, execute(0x7F, 1), true},
        {"conveyance unclaimed", 0x11, execute(0x03, 1), false},
        {"conveyance claimed", 0x31, execute(0x03, 1), true},
        {"no self-test bit", 0x01, execute(0x01, 1), false},
        {"no execute bit", 0x30, execute(0x01, 1), false},
        {"captive short", 0x31, execute(0x81, 1), false},
        {"off-line data collection", 0x31, execute(0x00, 1), false},
        {"execute with data", 0x31, [&] { Command c = execute(0x01, 1); c.code = SMART_RCV_DRIVE_DATA; c.dataSize = 512; return c; }(), false},
        {"read log 06h", 0x00, readLog(0x06, 1), true},
        {"read log 01h", 0x00, readLog(0x01, 1), true},
        {"read log 02h (comprehensive)", 0x00, readLog(0x02, 1), false},
        {"read log 00h (directory)", 0x00, readLog(0x00, 1), false},
        {"read log, two sectors", 0x00, [&] { Command c = readLog(0x06, 1); c.block.irDriveRegs.bSectorCountReg = 2; return c; }(), false},
        {"read log without data", 0x00, [&] { Command c = readLog(0x06, 1); c.code = SMART_SEND_DRIVE_COMMAND; c.dataSize = 0; return c; }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBusModel model;
        SimDrive drive = makeDrive(false);
        drive.smartData[367] = c.capabilities;
        drive.selfTestLog = pattern(6);
        drive.errorLog = pattern(9);
        const SimDrive before = drive;
        model.drives[1] = drive;
        auto session = open(model);
        const Outcome out = send(*session, c.command);
        EXPECT_EQ(out.ok, c.ok);
        if (out.ok && c.command.dataSize == 512) {
            const auto& served = c.command.block.irDriveRegs.bSectorNumberReg == 6 ? before.selfTestLog : before.errorLog;
            EXPECT_EQ(out.data, std::vector<BYTE>(served.begin(), served.end()));
        }
        const SimDrive& after = *bus->model().drives[1];
        EXPECT_EQ(after.smartData, before.smartData);
        EXPECT_EQ(after.selfTestLog, before.selfTestLog);
    }
    // Neither request reaches an ATAPI device or fails to be logged.
    SimBusModel model;
    model.drives[0] = makeDrive(true);
    model.drives[0]->smartData[367] = 0x31;
    auto session = open(model);
    EXPECT_FALSE(send(*session, readLog(0x06, 0)).ok);
    EXPECT_FALSE(send(*session, execute(0x01, 0)).ok);
    EXPECT_EQ(bus->log().size(), 3u);
    // A drive told to refuse them.
    model.drives[0] = makeDrive(false, {Request::ReadLog, Request::SelfTest});
    model.drives[0]->smartData[367] = 0x31;
    session = open(model);
    EXPECT_FALSE(send(*session, readLog(0x01, 0)).ok);
    EXPECT_FALSE(send(*session, execute(0x02, 0)).ok);
}

// Requests of the wrong shape fail and leave the data area alone.
TEST_F(SimBusTest, RefusesMalformedRequests)
{
    SimBusModel model;
    model.drives[0] = makeDrive(false);
    model.drives[3] = makeDrive(false);
    auto session = open(model);
    ASSERT_TRUE(session);

    using Change = void (*)(Command&);
    struct Case {
        const char* name;
        Sent sent;
        BYTE drive;
        Change change;
        bool ok;
    };
    const Case cases[] = {
        {"drive 3 as sent", Sent::ReadData, 3, nullptr, true},
        // The drive/head register is not checked: bDriveNumber picks the drive.
        {"drive/head of a master", Sent::ReadData, 3,
         [](Command& c) { c.block.irDriveRegs.bDriveHeadReg = 0xA0; }, true},
        {"empty position", Sent::ReadData, 1, nullptr, false},
        {"position 4", Sent::ReadData, 4, nullptr, false},
        {"position 255", Sent::IdentifyDevice, 255, nullptr, false},
        {"no cylinder low signature", Sent::ReadData, 0, [](Command& c) { c.block.irDriveRegs.bCylLowReg = 0; }, false},
        {"no cylinder high signature", Sent::Enable, 0,
         [](Command& c) { c.block.irDriveRegs.bCylHighReg = 0x2C; }, false},
        {"unknown SMART sub-command", Sent::ReadData, 0,
         [](Command& c) { c.block.irDriveRegs.bFeaturesReg = 0xDA; }, false},
        {"unknown command", Sent::IdentifyDevice, 0, [](Command& c) { c.block.irDriveRegs.bCommandReg = 0xEF; }, false},
        {"enable as a data-in request", Sent::Enable, 0,
         [](Command& c) { c.code = SMART_RCV_DRIVE_DATA; c.dataSize = 512; }, false},
        {"read data without data", Sent::ReadData, 0,
         [](Command& c) { c.code = SMART_SEND_DRIVE_COMMAND; c.dataSize = 0; }, false},
        {"identify without data", Sent::IdentifyDevice, 0,
         [](Command& c) { c.code = SMART_SEND_DRIVE_COMMAND; c.dataSize = 0; }, false},
        {"read data on the version code", Sent::ReadData, 0, [](Command& c) { c.code = SMART_GET_VERSION; }, false},
        {"identify into a short buffer", Sent::IdentifyDevice, 0, [](Command& c) { c.dataSize = 511; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Command sent = command(c.sent, c.drive);
        if (c.change)
            c.change(sent);
        const Outcome out = send(*session, sent);
        EXPECT_EQ(out.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(out.data, std::vector<BYTE>(sent.dataSize, kUntouched));
        }
    }
}

TEST_F(SimBusTest, VersionMapsPresentAndAtapiDrives)
{
    struct Case {
        const char* name;
        std::array<int, 4> drives;  // 0 empty, 1 ATA, 2 ATAPI
        BYTE map;
    };
    const Case cases[] = {
        {"no drive", {0, 0, 0, 0}, 0x00},
        {"disks at 0 and 3, CD at 2", {1, 0, 2, 1}, 0x4D},
        {"four disks", {1, 1, 1, 1}, 0x0F},
        {"four ATAPI devices", {2, 2, 2, 2}, 0xFF},
        {"ATAPI at 1 only", {0, 2, 0, 0}, 0x22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBusModel model;
        for (std::size_t k = 0; k < 4; ++k) {
            if (c.drives[k] != 0)
                model.drives[k] = makeDrive(c.drives[k] == 2);
        }
        auto session = open(model);
        GETVERSIONINPARAMS version;
        std::memset(&version, 0xEE, sizeof version);
        ASSERT_TRUE(session->getVersion(version));
        EXPECT_EQ(version.bIDEDeviceMap, c.map);
        EXPECT_EQ(version.bVersion, 1);
        EXPECT_EQ(version.bRevision, 1);
        EXPECT_EQ(version.bReserved, 0);
        EXPECT_EQ(version.fCapabilities, 7u);
        // The same drives again in the words of all 32 positions; no NVMe.
        EXPECT_EQ(version.dwReserved[0], 0u);
        EXPECT_EQ(version.dwReserved[1], c.map & 0x0Fu);
        EXPECT_EQ(version.dwReserved[2], (c.map >> 4) & 0x0Fu);
        EXPECT_EQ(version.dwReserved[3], 0u);
    }
}

// An NVMe controller answers the four requests from its own blocks: the
// translated IDENTIFY, the health log itself, the temperature thresholds.
TEST_F(SimBusTest, NvmeDriveAnswersThroughTheTranslation)
{
    SimDrive nvmeDrive;
    nvmeDrive.nvme = true;
    for (std::size_t i = 0; i < nvmeDrive.nvmeIdentify.size(); ++i)
        nvmeDrive.nvmeIdentify[i] = static_cast<BYTE>(i * 3 + 1);
    nvmeDrive.nvmeHealth = pattern(9);

    std::array<BYTE, 512> identify{};
    std::array<BYTE, 512> thresholds{};
    nvme::ataIdentifyFromController(nvmeDrive.nvmeIdentify, identify);
    nvme::thresholdsFromController(nvmeDrive.nvmeIdentify, thresholds);
    const auto bytes = [](const std::array<BYTE, 512>& block) { return std::vector<BYTE>(block.begin(), block.end()); };

    struct Case {
        const char* name;
        std::vector<Request> failing;
        std::array<bool, 5> ok;  // in the order of kAllSent
    };
    const Case cases[] = {
        {"NVMe drive", {}, {true, true, false, true, true}},
        {"NVMe refusing read data", {Request::ReadData}, {true, true, false, false, true}},
        {"NVMe refusing identify", {Request::Identify}, {true, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SimBusModel model;
        model.drives[0] = makeDrive(false);
        model.drives[3] = nvmeDrive;
        model.drives[3]->failing = c.failing;
        auto session = open(model);
        GETVERSIONINPARAMS version{};
        ASSERT_TRUE(session->getVersion(version));
        EXPECT_EQ(version.bIDEDeviceMap, 0x09);
        EXPECT_EQ(version.dwReserved[0], 0x08u);
        for (std::size_t i = 0; i < std::size(kAllSent); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", request " + std::to_string(i));
            const Outcome out = send(*session, command(kAllSent[i], 3));
            EXPECT_EQ(out.ok, c.ok[i]);
            std::vector<BYTE> expected(out.data.size(), kUntouched);
            if (out.ok && kAllSent[i] == Sent::ReadData)
                expected = bytes(nvmeDrive.nvmeHealth);
            else if (out.ok && kAllSent[i] == Sent::ReadThresholds)
                expected = bytes(thresholds);
            else if (out.ok && kAllSent[i] == Sent::IdentifyDevice)
                expected = bytes(identify);
            EXPECT_EQ(out.data, expected);
        }
    }
}

TEST_F(SimBusTest, FailingVersionLeavesBlockAlone)
{
    SimBusModel model;
    model.versionFails = true;
    model.drives[0] = makeDrive(false);
    auto session = open(model);
    GETVERSIONINPARAMS version;
    std::memset(&version, 0xEE, sizeof version);
    EXPECT_FALSE(session->getVersion(version));
    EXPECT_EQ(version.bIDEDeviceMap, 0xEE);
    // The drives still answer; only the map is missing.
    EXPECT_TRUE(send(*session, command(Sent::IdentifyDevice, 0)).ok);
}

TEST_F(SimBusTest, LogsEverySessionVerbatimAndInOrder)
{
    SimBusModel model;
    model.drives[1] = makeDrive(false, {Request::ReadData});
    auto session = open(model);
    ASSERT_TRUE(session);
    GETVERSIONINPARAMS version{};
    session->getVersion(version);
    Command identify = command(Sent::IdentifyDevice, 1);
    identify.block.bReserved[1] = 0x77;  // stray bytes are logged as sent
    identify.block.dwReserved[3] = 0x12345678;
    send(*session, identify);
    const Command readData = command(Sent::ReadData, 1);
    send(*session, readData);  // refused, logged all the same
    const Command enable = command(Sent::Enable, 1);
    send(*session, enable);
    session.reset();

    const DeviceOpenRequest nineX{"\\\\.\\SMARTVSD", 0, 0, CREATE_NEW};
    bus->model().openable = false;
    EXPECT_FALSE(bus->opener()(nineX));

    using Kind = LoggedRequest::Kind;
    const auto& log = bus->log();
    ASSERT_EQ(log.size(), 7u);
    const Kind kinds[] = {Kind::Open,    Kind::Version, Kind::Command, Kind::Command,
                          Kind::Command, Kind::Close,   Kind::Open};
    for (std::size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].kind, kinds[i]) << "entry " << i;

    auto expectOpen = [](const LoggedRequest& e, const DeviceOpenRequest& r) {
        EXPECT_EQ(e.open.path, r.path);
        EXPECT_EQ(e.open.desiredAccess, r.desiredAccess);
        EXPECT_EQ(e.open.shareMode, r.shareMode);
        EXPECT_EQ(e.open.creationDisposition, r.creationDisposition);
    };
    expectOpen(log[0], kNtOpen);
    expectOpen(log[6], nineX);

    const Command* sent[] = {&identify, &readData, &enable};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        const LoggedRequest& e = log[2 + i];
        EXPECT_EQ(e.controlCode, sent[i]->code);
        EXPECT_EQ(e.dataSize, sent[i]->dataSize);
        EXPECT_EQ(std::memcmp(&e.command, &sent[i]->block, 32), 0);
    }

    bus->clearLog();
    EXPECT_TRUE(bus->log().empty());
}

TEST_F(SimBusTest, SessionKeepsBusAliveUntilClosed)
{
    SimBusModel model;
    model.drives[0] = makeDrive(false);
    auto session = open(model);
    const std::weak_ptr<SimBus> weak = bus;
    bus.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(send(*session, command(Sent::IdentifyDevice, 0)).ok);
    EXPECT_EQ(weak.lock()->log().back().kind, LoggedRequest::Kind::Command);
    session.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace vantrel::sim
