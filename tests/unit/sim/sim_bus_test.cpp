/*
 * Tests the simulated drive bus through the interface its clients use: a model is filled with
 * drives, a bus is built from it, its opener gives a session, and commands go through that
 * session. The checks then look at the answer, the data area, the bus's request log, the model's
 * state or a trace file. Helpers build drives with recognisable blocks and prefill each data area,
 * so a test can tell a served block from an untouched one. Most tests are tables with one case a
 * row, and the fixture keeps the bus reachable beside the session.
 */
#include "platform/sim/sim_bus.h"

#include "platform/request_names.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

namespace vantrel::sim {

// Readable failures for the log's entries.
void PrintTo(const LoggedRequest& r, std::ostream* os)
{
    // The request kind indexes this list, so its order must match the enumeration, and a new kind
    // needs a name here. The function stands outside the unnamed namespace because GoogleTest
    // finds it by argument-dependent lookup in the namespace of LoggedRequest.
    constexpr const char* kKinds[] = {"Open", "Map", "Ata", "Nvme", "Close"};
    *os << "{" << kKinds[static_cast<int>(r.kind)];
    if (r.kind == LoggedRequest::Kind::Open)
        *os << " " << r.open.path << std::hex << " access " << r.open.desiredAccess << " share " << r.open.shareMode
            << " disposition " << r.open.creationDisposition << std::dec;
    // The int conversions make byte-sized registers print as numbers; streamed directly, they
    // would come out as characters. The hex mode is switched back before returning to the shared
    // output.
    if (r.kind == LoggedRequest::Kind::Ata)
        *os << " at " << r.position << std::hex << " command " << int{r.ata.command} << " features "
            << int{r.ata.features} << " count " << int{r.ata.count} << " lba " << int{r.ata.lbaLow} << "/"
            << int{r.ata.lbaMid} << "/" << int{r.ata.lbaHigh} << " device " << int{r.ata.device} << " transfer "
            << int(r.ata.transfer) << " sectors " << int{r.ata.sectors} << std::dec;
    if (r.kind == LoggedRequest::Kind::Nvme)
        *os << " at " << r.position << std::hex << " opcode " << int{r.nvme.opcode} << " nsid " << r.nvme.nsid
            << " cdw10 " << r.nvme.cdw10 << std::dec << " length " << r.nvme.dataLength;
    // Only commands carry a data area, so the other kinds print no size.
    if (r.kind == LoggedRequest::Kind::Ata || r.kind == LoggedRequest::Kind::Nvme)
        *os << " data " << r.dataSize;
    *os << "}";
}

namespace {

using platform::AtaCommand;
using platform::AtaRegisters;
using platform::AtaTransfer;
using platform::DeviceOpenRequest;
using platform::DriveBus;
using platform::DriveKind;
using platform::NvmeAdminCommand;
using Kind = LoggedRequest::Kind;

// Fills each data area before a command is sent. A refused command must leave this value in every
// byte.
constexpr std::uint8_t kUntouched = 0x5A;

// Used for opening and again in the expected logs, so both sides compare the same four fields.
const DeviceOpenRequest kNtOpen{"\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};

// The five requests of a disk listing and a SMART view, in this order.
const AtaCommand kListing[] = {ata::smartEnable(), ata::identifyDevice(), ata::identifyDevice(true),
                               ata::smartReadData(), ata::smartReadThresholds()};

// Blocks with distinct contents, so a test sees which one was served.
template <std::size_t N = 512>
std::array<std::uint8_t, N> pattern(std::uint8_t start)
{
    // Each byte is start + 7 * index, cut to 8 bits: pattern(1) begins 1, 8, 15 and pattern(2)
    // begins 2, 9, 16. Blocks of equal size with different starts differ at every index.
    std::array<std::uint8_t, N> block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(start + i * 7);
    return block;
}

template <std::size_t N>
std::vector<std::uint8_t> bytes(const std::array<std::uint8_t, N>& block)
{
    // Turns a block into the type of Answer::data, so that the two can be compared directly.
    return {block.begin(), block.end()};
}

// The blocks are the same on every call, so a test can make a second drive as its reference
// instead of keeping the one it handed to the bus. The failing list names the requests the drive
// is to refuse.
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

// Its two blocks start at 4 and 9, apart from each other and from the ATA blocks of makeDrive.
SimDrive makeNvme(std::vector<Request> failing = {})
{
    SimDrive d;
    d.nvme = true;
    d.nvmeIdentify = pattern<nvme::IDENTIFY_SIZE>(4);
    d.nvmeHealth = pattern(9);
    d.failing = std::move(failing);
    return d;
}

SimDrive makeUsb(PassThrough form)
{
    // Built on an ATA disk, so commands that get through the enclosure serve the same blocks as a
    // directly attached drive.
    SimDrive d = makeDrive(false);
    d.usb = true;
    d.passThrough = form;
    d.scsiVendor = "Lowland";
    d.scsiModel = "Portable Drive";
    d.scsiRev = "1.00";
    return d;
}

// What came back from one command. The data keeps its fill value where nothing was written, and
// the registers stay at their defaults for NVMe commands, which do not set them.
struct Answer {
    bool ok = false;
    std::vector<std::uint8_t> data;
    AtaRegisters registers{};
};

// Sends a command with the data area it asks for, or one of `dataSize` bytes.
Answer sendAta(DriveBus& bus, int position, const AtaCommand& command, std::optional<std::size_t> dataSize = {})
{
    Answer out;
    // An unset size means as much as the command transfers, while an explicit 0 means no data area
    // at all, so the two must be kept apart.
    out.data.assign(dataSize.value_or(command.dataSize()), kUntouched);
    const platform::AtaOutcome outcome = bus.ataCommand(position, command, out.data);
    out.ok = outcome.ok;
    out.registers = outcome.registers;
    return out;
}

Answer sendNvme(DriveBus& bus, int position, const NvmeAdminCommand& command,
                std::optional<std::size_t> dataSize = {})
{
    Answer out;
    // Sized and filled as in sendAta, with the command's own data length as the default.
    out.data.assign(dataSize.value_or(command.dataLength), kUntouched);
    out.ok = bus.nvmeAdmin(position, command, out.data);
    return out;
}

AtaCommand changed(AtaCommand command, const std::function<void(AtaCommand&)>& change)
{
    // Works on its own copy, so a command can be altered inside a table row without touching the
    // one it was made from.
    change(command);
    return command;
}

LoggedRequest ataEntry(int position, const AtaCommand& command, std::optional<std::size_t> dataSize = {})
{
    // Builds the log entry that sendAta should leave behind with the same arguments. Fields not
    // named keep their defaults and take part in the comparison too.
    return {.kind = Kind::Ata, .position = position, .ata = command, .dataSize = dataSize.value_or(command.dataSize())};
}

LoggedRequest nvmeEntry(int position, const NvmeAdminCommand& command)
{
    return {.kind = Kind::Nvme, .position = position, .nvme = command, .dataSize = command.dataLength};
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The name is kept as a pointer and read again by the destructor, so it must outlive the
    // object; string literals do.
    ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    // Removes the variable whether or not it was set before the scope.
    ~ScopedEnv() { ::unsetenv(name_); }
    // A copy would unset the variable a second time, possibly while the first object's scope still
    // runs.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

// Base of the bus tests. It holds the bus next to the session, so a test can inspect the log and
// the model while commands go through the session.
class SimBusTest : public ::testing::Test {
protected:
    std::unique_ptr<DriveBus> open(SimBusModel model)
    {
        // Each call makes a new bus and drops the fixture's hold on the previous one, so the log
        // starts again with this open. The model is taken by value: later changes to a test's own
        // copy do not reach the bus, and state must be read from bus->model().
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
        SimDrive drive;
        std::array<bool, 5> ok;  // in the order of kListing
    };
    // The third column is IDENTIFY PACKET DEVICE, which only a packet device answers; an ATA disk
    // answers the second column instead. Each refusing row turns exactly the columns of its listed
    // requests to false.
    const Case cases[] = {
        {"ATA disk", makeDrive(false), {true, true, false, true, true}},
        {"ATAPI device: no SMART, no IDENTIFY DEVICE", makeDrive(true), {false, false, true, false, false}},
        {"ATA refusing enable", makeDrive(false, {Request::Enable}), {false, true, false, true, true}},
        {"ATA refusing identify", makeDrive(false, {Request::Identify}), {true, false, false, true, true}},
        {"ATA refusing read data", makeDrive(false, {Request::ReadData}), {true, true, false, false, true}},
        {"ATA refusing thresholds", makeDrive(false, {Request::ReadThresholds}), {true, true, false, true, false}},
        {"ATA refusing all",
         makeDrive(false, {Request::Enable, Request::Identify, Request::ReadData, Request::ReadThresholds}),
         {false, false, false, false, false}},
        {"ATAPI refusing identify", makeDrive(true, {Request::Identify}), {false, false, false, false, false}},
        // Both pass-through forms carry every command; an enclosure that passes none refuses all.
        {"USB, pass-through 16", makeUsb(PassThrough::Sixteen), {true, true, false, true, true}},
        {"USB, pass-through 12", makeUsb(PassThrough::Twelve), {true, true, false, true, true}},
        {"USB, pass-through none", makeUsb(PassThrough::None), {false, false, false, false, false}},
        {"NVMe: no ATA command", makeNvme(), {false, false, false, false, false}},
    };
    // Holds the same blocks as the disks in the table, because makeDrive fills them identically
    // each time.
    const SimDrive reference = makeDrive(false);
    for (const Case& c : cases) {
        SimBusModel model;
        model.drives[2] = c.drive;
        auto session = open(model);
        ASSERT_TRUE(session);
        for (std::size_t i = 0; i < std::size(kListing); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", " + platform::requestName(kListing[i]) + " " + std::to_string(i));
            const Answer out = sendAta(*session, 2, kListing[i]);
            EXPECT_EQ(out.ok, c.ok[i]);
            // These five commands report nothing in the registers, even when they succeed.
            EXPECT_EQ(out.registers, AtaRegisters{});
            // Starts from the untouched fill and replaces it only where a block should be served.
            // SMART ENABLE transfers no data, so its area is empty and needs no block.
            std::vector<std::uint8_t> expected(out.data.size(), kUntouched);
            if (out.ok && kListing[i] == ata::smartReadData())
                expected = bytes(reference.smartData);
            else if (out.ok && kListing[i] == ata::smartReadThresholds())
                expected = bytes(reference.smartThresholds);
            else if (out.ok && kListing[i] != ata::smartEnable())
                expected = bytes(reference.identify);
            EXPECT_EQ(out.data, expected);
        }
    }
}

// SMART READ LOG serves the self-test log (06h) and the error log (01h);
// EXECUTE OFF-LINE IMMEDIATE goes by the capability byte and changes no block.
TEST_F(SimBusTest, ServesLogsAndSelfTestsByTheCapabilityByte)
{
    using ata::smartExecuteOffline;
    using ata::smartReadLog;
    struct Case {
        const char* name;
        std::uint8_t capabilities;  // byte 367
        AtaCommand command;
        bool ok;
    };
    // Bit 0 of the capability byte allows the command, bit 4 the short and extended tests, bit 5
    // the conveyance test. 0x11 has bits 0 and 4, so subcommand 03h is refused; 0x31 adds bit 5
    // and it is accepted. Captive and off-line collection subcommands are refused even with 0x31.
    // The log rows use 0x00 to show that reading logs does not depend on this byte.
    const Case cases[] = {
        {"short", 0x11, smartExecuteOffline(0x01), true},
        {"extended", 0x11, smartExecuteOffline(0x02), true},
        {"abort", 0x11, smartExecuteOffline(0x7F), true},
        {"conveyance unclaimed", 0x11, smartExecuteOffline(0x03), false},
        {"conveyance claimed", 0x31, smartExecuteOffline(0x03), true},
        {"no self-test bit", 0x01, smartExecuteOffline(0x01), false},
        {"no execute bit", 0x30, smartExecuteOffline(0x01), false},
        {"captive short", 0x31, smartExecuteOffline(0x81), false},
        {"off-line data collection", 0x31, smartExecuteOffline(0x00), false},
        {"execute with data", 0x31,
         changed(smartExecuteOffline(0x01), [](AtaCommand& c) { c.transfer = AtaTransfer::DataIn; c.sectors = 1; }),
         false},
        {"read log 06h", 0x00, smartReadLog(0x06), true},
        {"read log 01h", 0x00, smartReadLog(0x01), true},
        {"read log 02h (comprehensive)", 0x00, smartReadLog(0x02), false},
        {"read log, a count of two", 0x00, changed(smartReadLog(0x06), [](AtaCommand& c) { c.count = 2; }), false},
        {"read log, two sectors", 0x00, changed(smartReadLog(0x06), [](AtaCommand& c) { c.sectors = 2; }), false},
        {"read log without data", 0x00,
         changed(smartReadLog(0x06), [](AtaCommand& c) { c.transfer = AtaTransfer::None; c.sectors = 0; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBusModel model;
        SimDrive drive = makeDrive(false);
        // Must follow makeDrive, whose pattern would otherwise decide the capabilities: 2 + 367 *
        // 7 = 2571, which is 0x0B in one byte.
        drive.smartData[367] = c.capabilities;
        drive.selfTestLog = pattern(6);
        drive.errorLog = pattern(9);
        // Taken after the last change to the drive, so any later difference comes from the
        // command.
        const SimDrive before = drive;
        model.drives[1] = drive;
        auto session = open(model);
        const Answer out = sendAta(*session, 1, c.command);
        EXPECT_EQ(out.ok, c.ok);
        // Accepted self-tests transfer nothing, so only log reads have data to compare. For them
        // the LBA low register carries the log address, which picks the expected block.
        if (out.ok && c.command.transfer == AtaTransfer::DataIn) {
            EXPECT_EQ(out.data, bytes(c.command.lbaLow == 6 ? before.selfTestLog : before.errorLog));
        }
        // Looks at the bus's own drive; the local model would show no change whatever the command
        // did.
        const SimDrive& after = *bus->model().drives[1];
        EXPECT_EQ(after.smartData, before.smartData);
        EXPECT_EQ(after.selfTestLog, before.selfTestLog);
    }
    // Neither request is served by an ATAPI device; both are logged all the same.
    SimBusModel model;
    model.drives[0] = makeDrive(true);
    // With the capabilities claimed, the refusal can only come from the drive being a packet
    // device.
    model.drives[0]->smartData[367] = 0x31;
    auto session = open(model);
    EXPECT_FALSE(sendAta(*session, 0, smartReadLog(0x06)).ok);
    EXPECT_FALSE(sendAta(*session, 0, smartExecuteOffline(0x01)).ok);
    // Opening made a new bus, so the log holds this session alone and none of the table's
    // commands.
    EXPECT_EQ(bus->log(), (std::vector<LoggedRequest>{{.kind = Kind::Open, .open = kNtOpen},
                                                      ataEntry(0, smartReadLog(0x06)),
                                                      ataEntry(0, smartExecuteOffline(0x01))}));
    // A drive told to refuse them.
    model.drives[0] = makeDrive(false, {Request::ReadLog, Request::SelfTest});
    // Again the byte would allow the test, which leaves the failing list as the reason for the
    // refusal.
    model.drives[0]->smartData[367] = 0x31;
    session = open(model);
    EXPECT_FALSE(sendAta(*session, 0, smartReadLog(0x01)).ok);
    EXPECT_FALSE(sendAta(*session, 0, smartExecuteOffline(0x02)).ok);
}

// Requests of the wrong shape fail and leave the data area alone.
// Log 04h by either command, its pages listed in both directories; READ LOG
// EXT only where IDENTIFY claims General Purpose logging, and never beyond
// the pages the drive holds.
TEST_F(SimBusTest, ServesTheDeviceStatisticsLogByEitherCommand)
{
    using ata::readLogExt;
    using ata::smartReadLog;
    SimDrive drive = makeDrive(false);
    // Clears the pattern so that the identify block claims only what the test sets in it.
    drive.identify = {};
    // The block has room for eight pages but the drive holds three, so requests must be bounded by
    // this count and not by the block's size.
    drive.statisticsPages = 3;
    const auto log = pattern<512 * 8>(5);
    drive.deviceStatistics = log;
    const auto pages = [&](std::size_t first, std::size_t count) {
        // Cuts whole 512-byte pages from the log: pages(2, 1) is bytes 1024 to 1535.
        return std::vector<std::uint8_t>(log.begin() + first * 512, log.begin() + (first + count) * 512);
    };
    struct Case {
        const char* name;
        bool gpl;
        AtaCommand command;
        std::optional<std::vector<std::uint8_t>> data;  // none: refused
    };
    // The second argument differs between the commands: smartReadLog takes a number of pages
    // counted from page 0, readLogExt the one page to read. So 3 is served by the first, as pages
    // 0 to 2, and refused by the second, as page 3 does not exist.
    const Case cases[] = {
        {"SMART READ LOG, page 0", false, smartReadLog(0x04, 1), pages(0, 1)},
        {"SMART READ LOG, pages 0-2", true, smartReadLog(0x04, 3), pages(0, 3)},
        {"SMART READ LOG, past the pages held", false, smartReadLog(0x04, 4), std::nullopt},
        {"READ LOG EXT, page 2", true, readLogExt(0x04, 2), pages(2, 1)},
        {"READ LOG EXT, page 3 not held", true, readLogExt(0x04, 3), std::nullopt},
        {"READ LOG EXT without GPL", false, readLogExt(0x04, 0), std::nullopt},
        {"READ LOG EXT as a 28-bit command", true, changed(readLogExt(0x04, 0), [](auto& c) { c.extended = false; }),
         std::nullopt},
        {"READ LOG EXT of the self-test log", true, readLogExt(0x06, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDrive here = drive;
        // Word 84 starts at byte 2 * 84 = 168, and its bit 5 lies in that low byte.
        here.identify[168] = c.gpl ? 0x20 : 0x00;  // word 84 bit 5
        SimBusModel model;
        model.drives[0] = here;
        auto session = open(model);
        const Answer out = sendAta(*session, 0, c.command);
        EXPECT_EQ(out.ok, c.data.has_value());
        if (c.data) {
            EXPECT_EQ(out.data, *c.data);
        }
    }

    SimBusModel model;
    // Here only word 87 makes the claim, since the table set word 84 in copies. Either word is
    // therefore enough for READ LOG EXT to be served.
    drive.identify[174] = 0x20;  // word 87 bit 5
    model.drives[0] = drive;
    auto session = open(model);
    const Answer smart = sendAta(*session, 0, smartReadLog(0x00));
    const Answer general = sendAta(*session, 0, readLogExt(0x00, 0));
    ASSERT_TRUE(smart.ok && general.ok);
    // In a log directory, word 0 is the version and word n the number of pages of log n. The 14
    // bytes cover logs 00h to 06h: the SMART directory lists one page for 01h, three for 04h and
    // one for 06h, while the general purpose directory lists only the three pages of 04h.
    EXPECT_EQ(std::vector<std::uint8_t>(smart.data.begin(), smart.data.begin() + 14),
              (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(general.data.begin(), general.data.begin() + 14),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}));
}

TEST_F(SimBusTest, RefusesMalformedRequests)
{
    SimBusModel model;
    // Two identical disks, so the rows for position 3 show that a drive past the first is
    // addressed by position alone.
    model.drives[0] = makeDrive(false);
    model.drives[3] = makeDrive(false);
    auto session = open(model);
    ASSERT_TRUE(session);

    struct Case {
        const char* name;
        int position;
        AtaCommand command;
        std::optional<std::size_t> dataSize;  // unset: as the command asks
        bool ok;
    };
    // A shorter name for the table below; it is the same function.
    const auto with = changed;
    // Nearly every row starts from a command the drive serves and spoils one thing: a signature
    // register, the transfer direction, the sector count, the position or the buffer. A refusal
    // therefore points at that one check. The buffer must match exactly: 511 bytes are too few for
    // IDENTIFY, and SMART ENABLE refuses any area, even one it would not use.
    const Case cases[] = {
        {"drive 3 as sent", 3, ata::smartReadData(), {}, true},
        // The device register is not looked at: the position picks the drive.
        {"device register of a slave", 3, with(ata::smartReadData(), [](AtaCommand& c) { c.device = 0xB0; }), {}, true},
        {"empty position", 1, ata::smartReadData(), {}, false},
        {"position 32", 32, ata::identifyDevice(), {}, false},
        {"position -1", -1, ata::identifyDevice(), {}, false},
        {"no LBA mid signature", 0, with(ata::smartReadData(), [](AtaCommand& c) { c.lbaMid = 0; }), {}, false},
        {"no LBA high signature", 0, with(ata::smartEnable(), [](AtaCommand& c) { c.lbaHigh = 0x2C; }), {}, false},
        {"SMART DISABLE OPERATIONS", 0, with(ata::smartEnable(), [](AtaCommand& c) { c.features = 0xD9; }), {}, false},
        {"unknown command", 0, with(ata::identifyDevice(), [](AtaCommand& c) { c.command = 0xEF; }), {}, false},
        {"enable as a data-in request", 0,
         with(ata::smartEnable(), [](AtaCommand& c) { c.transfer = AtaTransfer::DataIn; c.sectors = 1; }), {}, false},
        {"enable claiming a sector", 0, with(ata::smartEnable(), [](AtaCommand& c) { c.sectors = 1; }), {}, false},
        {"read data without data", 0,
         with(ata::smartReadData(), [](AtaCommand& c) { c.transfer = AtaTransfer::None; c.sectors = 0; }), {}, false},
        {"read data as registers back", 0,
         with(ata::smartReadData(), [](AtaCommand& c) { c.transfer = AtaTransfer::RegistersBack; c.sectors = 0; }), {},
         false},
        {"return status without registers", 0,
         with(ata::smartReturnStatus(), [](AtaCommand& c) { c.transfer = AtaTransfer::None; }), {}, false},
        {"check power as data-in", 0,
         with(ata::checkPowerMode(), [](AtaCommand& c) { c.transfer = AtaTransfer::DataIn; c.sectors = 1; }), {},
         false},
        {"identify of two sectors", 0, with(ata::identifyDevice(), [](AtaCommand& c) { c.sectors = 2; }), {}, false},
        {"identify into a short buffer", 0, ata::identifyDevice(), 511, false},
        {"identify into no buffer", 0, ata::identifyDevice(), 0, false},
        {"enable with a data area", 0, ata::smartEnable(), 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer out = sendAta(*session, c.position, c.command, c.dataSize);
        EXPECT_EQ(out.ok, c.ok);
        // Checks the bytes as well as the result, so a command that is refused after writing part
        // of its block would be caught.
        if (!c.ok) {
            EXPECT_EQ(out.data, std::vector<std::uint8_t>(out.data.size(), kUntouched));
        }
    }
}

// SMART RETURN STATUS and CHECK POWER MODE answer in the registers.
TEST_F(SimBusTest, AnswersInTheRegisters)
{
    struct Case {
        const char* name;
        bool exceeded;
        PowerMode power;
        AtaCommand command;
        AtaRegisters registers;
    };
    // SMART RETURN STATUS answers in LBA mid and high: 4Fh/C2h sent back unchanged when thresholds
    // hold, F4h/2Ch when one is exceeded. CHECK POWER MODE answers in the count. The standby row
    // also has a threshold exceeded, which must not show in its registers.
    const Case cases[] = {
        {"thresholds hold", false, PowerMode::Active, ata::smartReturnStatus(),
         {.lbaMid = 0x4F, .lbaHigh = 0xC2, .device = 0xA0, .status = 0x50}},
        {"a threshold exceeded", true, PowerMode::Active, ata::smartReturnStatus(),
         {.lbaMid = 0xF4, .lbaHigh = 0x2C, .device = 0xA0, .status = 0x50}},
        {"active", false, PowerMode::Active, ata::checkPowerMode(), {.count = 0xFF, .device = 0xA0, .status = 0x50}},
        {"idle", false, PowerMode::Idle, ata::checkPowerMode(), {.count = 0x80, .device = 0xA0, .status = 0x50}},
        {"standby", true, PowerMode::Standby, ata::checkPowerMode(), {.count = 0x00, .device = 0xA0, .status = 0x50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBusModel model;
        model.drives[0] = makeDrive(false);
        model.drives[0]->thresholdsExceeded = c.exceeded;
        model.drives[0]->power = c.power;
        auto session = open(model);
        const Answer out = sendAta(*session, 0, c.command);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.registers, c.registers);
        // Both commands move no data, so the registers are their whole answer.
        EXPECT_TRUE(out.data.empty());
    }
    // Refused, they answer nothing; an ATAPI device refuses both.
    SimBusModel model;
    model.drives[0] = makeDrive(false, {Request::ReturnStatus, Request::CheckPowerMode});
    model.drives[1] = makeDrive(true);
    auto session = open(model);
    for (int position : {0, 1}) {
        for (const AtaCommand& command : {ata::smartReturnStatus(), ata::checkPowerMode()}) {
            // Called directly with an empty data area, the right shape for both commands, so the
            // refusal comes from the drive and not from the request.
            const platform::AtaOutcome outcome = session->ataCommand(position, command, {});
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.registers, AtaRegisters{});
        }
    }
}

TEST_F(SimBusTest, MapNamesEveryDriveByItsKind)
{
    SimBusModel model;
    model.drives[0] = makeDrive(false);
    model.drives[2] = makeDrive(true);
    model.drives[3] = makeNvme();
    model.drives[4] = makeUsb(PassThrough::Sixteen);
    // The map goes by how a drive is attached: an enclosure that passes no ATA command is still
    // listed as USB.
    model.drives[9] = makeUsb(PassThrough::None);
    // The highest position in use, which guards against a map that stops short of it.
    model.drives[31] = makeDrive(false);
    auto session = open(model);
    const std::optional<platform::DriveMap> map = session->driveMap();
    // A failed map would be unset; the check keeps that apart from a map that merely differs.
    ASSERT_TRUE(map);
    platform::DriveMap expected;
    expected.set(0, DriveKind::Ata);
    expected.set(2, DriveKind::Atapi);
    expected.set(3, DriveKind::Nvme);
    expected.set(4, DriveKind::Usb);
    expected.set(9, DriveKind::Usb);
    expected.set(31, DriveKind::Ata);
    EXPECT_EQ(*map, expected);

    // A bus without drives still gives a map, an empty one, and not the unset value of a failure.
    EXPECT_EQ(open(SimBusModel{})->driveMap(), platform::DriveMap{});
}

TEST_F(SimBusTest, FailingMapLeavesTheDrivesAnswering)
{
    SimBusModel model;
    model.versionFails = true;
    model.drives[0] = makeDrive(false);
    auto session = open(model);
    EXPECT_EQ(session->driveMap(), std::nullopt);
    EXPECT_TRUE(sendAta(*session, 0, ata::identifyDevice()).ok);
    // Entry 0 is the open, so entry 1 is the map request, logged although it failed.
    EXPECT_EQ(bus->log()[1], LoggedRequest{.kind = Kind::Map});
}

// An NVMe controller answers its two admin commands with its own blocks, and
// nothing else; a refused IDENTIFY is its Identify Controller, a refused READ
// DATA its health log, and refused READ THRESHOLDS leave it no temperature
// thresholds, which the program reads from Identify Controller.
TEST_F(SimBusTest, NvmeDriveAnswersItsTwoAdminCommands)
{
    const SimDrive reference = makeNvme();
    auto withoutThresholds = bytes(reference.nvmeIdentify);
    // Identify Controller keeps its warning and critical composite temperature thresholds here,
    // two bytes each. Zero means that none is reported.
    for (std::size_t at : {266, 267, 268, 269})
        withoutThresholds[at] = 0;
    // Makes sure the pattern was not already zero in these bytes, since the row with refused
    // thresholds would then prove nothing.
    ASSERT_NE(withoutThresholds, bytes(reference.nvmeIdentify));

    const auto identify = nvme::identifyController();
    const auto health = nvme::healthLog();
    // The counterpart of changed for NVMe commands.
    const auto with = [](NvmeAdminCommand c, const std::function<void(NvmeAdminCommand&)>& change) {
        change(c);
        return c;
    };
    struct Case {
        const char* name;
        std::vector<Request> failing;
        int position;
        NvmeAdminCommand command;
        std::optional<std::size_t> dataSize;
        std::optional<std::vector<std::uint8_t>> served;  // unset: refused
    };
    // Each refusal touches one command only, so the crossed rows send the other command and expect
    // its block. In the error log row the command asks for (0x7F + 1) * 4 = 512 bytes, and the
    // 4-byte health read is consistent in itself; both are refused because only the two exact
    // commands are known.
    const Case cases[] = {
        {"identify controller", {}, 3, identify, {}, bytes(reference.nvmeIdentify)},
        {"health log", {}, 3, health, {}, bytes(reference.nvmeHealth)},
        {"identify refused", {Request::Identify}, 3, identify, {}, {}},
        {"identify, read data refused", {Request::ReadData}, 3, identify, {}, bytes(reference.nvmeIdentify)},
        {"health log refused", {Request::ReadData}, 3, health, {}, {}},
        {"health log, identify refused", {Request::Identify}, 3, health, {}, bytes(reference.nvmeHealth)},
        {"identify, thresholds refused", {Request::ReadThresholds}, 3, identify, {}, withoutThresholds},
        {"health log, thresholds refused", {Request::ReadThresholds}, 3, health, {}, bytes(reference.nvmeHealth)},
        // Never another command, nor these two in another shape.
        {"identify namespace", {}, 3, with(identify, [](auto& c) { c.cdw10 = 0; }), {}, {}},
        {"error log", {}, 3, with(health, [](auto& c) { c.cdw10 = 0x007F0001; }), {}, {}},
        {"health log of namespace 1", {}, 3, with(health, [](auto& c) { c.nsid = 1; }), {}, {}},
        {"health log, 4 bytes", {}, 3, with(health, [](auto& c) { c.cdw10 = 0x00000002; c.dataLength = 4; }), {}, {}},
        {"format NVM", {}, 3, with(identify, [](auto& c) { c.opcode = 0x80; }), {}, {}},
        {"identify into a short buffer", {}, 3, identify, 512, {}},
        {"health log into a long buffer", {}, 3, health, 4096, {}},
        // The other positions: an ATA disk and an empty one.
        {"identify at an ATA disk", {}, 0, identify, {}, {}},
        {"health log at an empty position", {}, 1, health, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBusModel model;
        model.drives[0] = makeDrive(false);
        model.drives[3] = makeNvme(c.failing);
        auto session = open(model);
        const Answer out = sendNvme(*session, c.position, c.command, c.dataSize);
        EXPECT_EQ(out.ok, c.served.has_value());
        // Covers both outcomes in one comparison: the served block, or the untouched fill in the
        // size that was sent.
        EXPECT_EQ(out.data, c.served.value_or(std::vector<std::uint8_t>(out.data.size(), kUntouched)));
    }
}

TEST_F(SimBusTest, LogsEverySessionVerbatimAndInOrder)
{
    SimBusModel model;
    model.drives[1] = makeDrive(false, {Request::ReadData});
    model.drives[2] = makeNvme();
    auto session = open(model);
    ASSERT_TRUE(session);
    session->driveMap();
    // Stray register values are logged as sent.
    const AtaCommand identify = changed(ata::identifyDevice(), [](AtaCommand& c) { c.count = 0x77; c.device = 0xB0; });
    sendAta(*session, 1, identify);
    sendAta(*session, 1, ata::smartReadData());  // refused, logged all the same
    sendAta(*session, 1, ata::smartEnable(), 8);  // the wrong data area, logged as given
    sendAta(*session, 5, ata::smartEnable());     // an empty position
    sendNvme(*session, 2, nvme::healthLog());
    session->kernelDrive(1);  // no request: not logged
    // Closes the session now, so that the close is logged before the next open.
    session.reset();

    const DeviceOpenRequest nineX{"\\\\.\\SMARTVSD", 0, 0, CREATE_NEW};
    // Changes the bus's own model after it was built, and the next open follows it. The refused
    // open is logged but yields no session, so no close comes after it.
    bus->model().openable = false;
    EXPECT_FALSE(bus->opener()(nineX));

    // Compared as a whole, so a missing, extra or reordered entry fails as well as a wrong field.
    const std::vector<LoggedRequest> expected = {
        {.kind = Kind::Open, .open = kNtOpen},
        {.kind = Kind::Map},
        ataEntry(1, identify),
        ataEntry(1, ata::smartReadData()),
        ataEntry(1, ata::smartEnable(), 8),
        ataEntry(5, ata::smartEnable()),
        nvmeEntry(2, nvme::healthLog()),
        {.kind = Kind::Close},
        {.kind = Kind::Open, .open = nineX},
    };
    EXPECT_EQ(bus->log(), expected);

    bus->clearLog();
    EXPECT_TRUE(bus->log().empty());
}

TEST_F(SimBusTest, SessionKeepsBusAliveUntilClosed)
{
    SimBusModel model;
    model.drives[0] = makeDrive(false);
    auto session = open(model);
    // Watches the bus without keeping it alive; after the reset below, the session alone can hold
    // it.
    const std::weak_ptr<SimBus> weak = bus;
    bus.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(sendAta(*session, 0, ata::identifyDevice()).ok);
    // The temporary pointer from lock holds the bus just for this line, so it does not disturb the
    // final check.
    EXPECT_EQ(weak.lock()->log().back().kind, Kind::Ata);
    session.reset();
    EXPECT_TRUE(weak.expired());
}

// What the kernel holds is told without a command, whatever the drive refuses.
TEST_F(SimBusTest, KernelDriveAnswersWithoutACommand)
{
    SimBusModel model;
    model.drives[0] = makeDrive(false, {Request::Identify});
    model.drives[2] = makeDrive(true);
    model.drives[3] = makeNvme();
    model.drives[5] = makeUsb(PassThrough::Twelve);
    model.drives[6] = makeUsb(PassThrough::None);
    auto session = open(model);
    // Drops the entry of the open, so the log stays empty to the end only if no call below adds to
    // it.
    bus->clearLog();

    const auto ataDisk = session->kernelDrive(0);
    EXPECT_EQ(ataDisk.device, "sim0");
    // The drive refuses IDENTIFY as a command, yet its block is available here.
    EXPECT_EQ(ataDisk.identify, model.drives[0]->identify);
    EXPECT_FALSE(ataDisk.usb);
    EXPECT_EQ(session->kernelDrive(2).identify, model.drives[2]->identify);
    const auto controller = session->kernelDrive(3);
    EXPECT_EQ(controller.device, "sim3");
    // An NVMe controller has no ATA identify block, so the field stays unset instead of holding
    // zeros.
    EXPECT_FALSE(controller.identify);
    for (int position : {5, 6}) {
        SCOPED_TRACE(position);
        const auto usb = session->kernelDrive(position);
        EXPECT_EQ(usb.device, kernelName(position));
        EXPECT_TRUE(usb.usb);
        EXPECT_FALSE(usb.identify);
        // Joined with separators so one comparison covers the three texts and shows where one
        // ends.
        EXPECT_EQ(usb.scsiVendor + "|" + usb.scsiModel + "|" + usb.scsiRev, "Lowland|Portable Drive|1.00");
        // Only the enclosure at 5 has a pass-through form; the one at 6 was made with none.
        EXPECT_EQ(usb.passesAtaCommands, position == 5);
    }
    // Positions 1 and 31 are valid but empty, 32 and -1 lie outside the range. All four give an
    // empty device name.
    for (int empty : {1, 31, 32, -1})
        EXPECT_EQ(session->kernelDrive(empty).device, "") << empty;
    EXPECT_TRUE(bus->log().empty());
}

// A drive asleep or idle stays so through CHECK POWER MODE and the kernel's
// cached IDENTIFY; any other command that reaches it wakes it, refused or not.
TEST_F(SimBusTest, DriveWakesAtTheFirstCommandOtherThanCheckPowerMode)
{
    using Step = std::function<void(DriveBus&)>;
    struct Case {
        const char* name;
        PowerMode power;
        Step step;
        std::uint8_t countAfter;
    };
    const auto send = [](int position, const AtaCommand& command) -> Step {
        // Captures by value, because the step runs later, when the command it was made from is
        // gone.
        return [=](DriveBus& b) { sendAta(b, position, command); };
    };
    const Case cases[] = {
        {"standby, CHECK POWER MODE", PowerMode::Standby, send(0, ata::checkPowerMode()), 0x00},
        {"standby, cached IDENTIFY", PowerMode::Standby, [](DriveBus& b) { b.kernelDrive(0); }, 0x00},
        {"standby, the map", PowerMode::Standby, [](DriveBus& b) { b.driveMap(); }, 0x00},
        {"standby, a command to another drive", PowerMode::Standby, send(1, ata::identifyDevice()), 0x00},
        {"standby, IDENTIFY DEVICE", PowerMode::Standby, send(0, ata::identifyDevice()), 0xFF},
        {"standby, refused READ DATA", PowerMode::Standby, send(0, ata::smartReadData()), 0xFF},
        {"idle, CHECK POWER MODE", PowerMode::Idle, send(0, ata::checkPowerMode()), 0x80},
        {"idle, SMART RETURN STATUS", PowerMode::Idle, send(0, ata::smartReturnStatus()), 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBusModel model;
        // The refused request belongs to the drive under test, so the READ DATA row shows a
        // failing command waking it.
        model.drives[0] = makeDrive(false, {Request::ReadData});
        model.drives[0]->power = c.power;
        model.drives[1] = makeDrive(false);
        auto session = open(model);
        c.step(*session);
        // CHECK POWER MODE can serve as the probe because it does not wake the drive itself. The
        // count reads 00h for standby, 80h for idle and FFh for active.
        EXPECT_EQ(sendAta(*session, 0, ata::checkPowerMode()).registers.count, c.countAfter);
    }
}

// The power state is the bus's: a drive woken in one session is awake in the next.
TEST_F(SimBusTest, BusRemembersAWokenDriveAcrossSessions)
{
    SimBusModel model;
    model.drives[0] = makeDrive(false);
    model.drives[0]->power = PowerMode::Standby;
    auto first = open(model);
    EXPECT_EQ(sendAta(*first, 0, ata::checkPowerMode()).registers.count, 0x00);
    EXPECT_TRUE(sendAta(*first, 0, ata::identifyDevice()).ok);
    first.reset();

    // Uses the existing bus's opener. The fixture's open would build a new bus from the local
    // model, where the drive is still in standby.
    auto second = bus->opener()(kNtOpen);
    EXPECT_EQ(sendAta(*second, 0, ata::checkPowerMode()).registers.count, 0xFF);
    EXPECT_EQ(bus->model().drives[0]->power, PowerMode::Active);
}

class SimTraceTest : public SimBusTest {
protected:
    testing::TempDir dir;
    // Members are initialised in the order of declaration, so the directory must stay above the
    // path made from it.
    std::string traceFile = dir / "trace.txt";
};

// One line per request that reaches a drive, refused or not; nothing for the
// map, the kernel's view or an empty position. Sessions append.
TEST_F(SimTraceTest, TracesEachRequestThatReachesADrive)
{
    // Set before the bus is built and removed after the session is gone, so it covers the whole
    // life of both.
    const ScopedEnv trace("VANTREL_SIM_TRACE", traceFile);
    SimBusModel model;
    model.drives[0] = makeDrive(false, {Request::ReadData});
    model.drives[0]->smartData[367] = 0x11;
    model.drives[2] = makeDrive(true);
    model.drives[3] = makeNvme();
    auto session = open(model);
    session->driveMap();
    sendAta(*session, 0, ata::checkPowerMode());
    session->kernelDrive(0);
    sendAta(*session, 0, ata::identifyDevice());
    sendAta(*session, 0, ata::smartEnable());
    EXPECT_FALSE(sendAta(*session, 0, ata::smartReadData()).ok);
    sendAta(*session, 0, ata::smartReadThresholds());
    sendAta(*session, 0, ata::smartReturnStatus());
    sendAta(*session, 0, ata::smartReadLog(0x01));
    sendAta(*session, 0, ata::smartReadLog(0x06));
    sendAta(*session, 0, ata::smartExecuteOffline(0x02));
    // Nothing is at this position, so the expected text has no line starting with 1.
    sendAta(*session, 1, ata::identifyDevice());  // empty
    // Refused by the packet device and traced all the same. Both forms of IDENTIFY appear under
    // one name, hence two equal lines for drive 2.
    EXPECT_FALSE(sendAta(*session, 2, ata::identifyDevice()).ok);
    sendAta(*session, 2, ata::identifyDevice(true));
    sendNvme(*session, 3, nvme::identifyController());
    sendNvme(*session, 3, nvme::healthLog());
    EXPECT_FALSE(sendAta(*session, 3, ata::smartReadData()).ok);
    session.reset();
    // A second session on the same bus. Its line must follow the earlier ones, which shows that
    // opening again does not empty the file.
    sendAta(*bus->opener()(kNtOpen), 0, ata::checkPowerMode());

    // Fifteen lines for fifteen requests that found a drive, in the order sent. Log reads and
    // self-tests end in their address or subcommand as two hex digits.
    EXPECT_EQ(testing::readFile(traceFile),
              "0 check-power\n"
              "0 identify\n"
              "0 smart-enable\n"
              "0 read-data\n"
              "0 read-thresholds\n"
              "0 return-status\n"
              "0 read-log-01\n"
              "0 read-log-06\n"
              "0 execute-02\n"
              "2 identify\n"
              "2 identify\n"
              "3 nvme-identify\n"
              "3 nvme-log-02\n"
              "3 read-data\n"
              "0 check-power\n");
}

// A trace that cannot be written costs its lines and nothing else.
TEST_F(SimTraceTest, UnwritableTraceIsHarmless)
{
    std::filesystem::create_directory(dir / "folder");
    // Three ways to fail: a parent directory that does not exist, a path that is itself a
    // directory, and a device that can be opened but reports no space on writing.
    for (const std::string& file : {dir / "missing/trace.txt", dir / "folder", std::string("/dev/full")}) {
        SCOPED_TRACE(file);
        const ScopedEnv trace("VANTREL_SIM_TRACE", file);
        SimBusModel model;
        model.drives[0] = makeDrive(false);
        model.drives[1] = makeNvme();
        auto session = open(model);
        EXPECT_EQ(sendAta(*session, 0, ata::identifyDevice()).data, bytes(model.drives[0]->identify));
        EXPECT_TRUE(sendNvme(*session, 1, nvme::healthLog()).ok);
    }
    // The parent directory must not be created for the trace's sake.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Drives read side by side, each through its own session: every request is
// served, logged and traced whole.
TEST_F(SimTraceTest, DrivesReadFromSeveralThreadsAtOnce)
{
    const ScopedEnv trace("VANTREL_SIM_TRACE", traceFile);
    constexpr int kDrives = 4;
    constexpr int kRounds = 50;
    SimBusModel model;
    for (int k = 0; k < kDrives; ++k) {
        model.drives[static_cast<std::size_t>(k)] = makeDrive(false);
        // Each drive gets its own block, so an answer that came from another drive is noticed.
        model.drives[static_cast<std::size_t>(k)]->identify = pattern(static_cast<std::uint8_t>(k));
        model.drives[static_cast<std::size_t>(k)]->power = PowerMode::Standby;
    }
    // Built directly, because the fixture's open would also start a session; here each thread
    // opens its own.
    bus = std::make_shared<SimBus>(model);
    std::vector<std::thread> readers;
    // Each thread writes only its own element, and the counts are read after the joins, so no lock
    // is needed.
    std::array<int, kDrives> served{};
    for (int k = 0; k < kDrives; ++k) {
        // The index is captured by value because the loop changes it while the threads run.
        readers.emplace_back([&, k] {
            auto session = bus->opener()(kNtOpen);
            for (int round = 0; round < kRounds; ++round) {
                const Answer out = sendAta(*session, k, ata::identifyDevice());
                const auto own = bytes(pattern(static_cast<std::uint8_t>(k)));
                // Adds 1 only if the command succeeded and the block is this drive's own.
                served[static_cast<std::size_t>(k)] += out.ok && out.data == own;
                sendAta(*session, k, ata::checkPowerMode());
            }
        });
    }
    // The trace, the log and the counts are complete only when all readers have finished, and
    // leaving a thread unjoined would end the program.
    for (std::thread& reader : readers)
        reader.join();

    std::array<int, kDrives> lines{};
    std::istringstream text(testing::readFile(traceFile));
    for (std::string line; std::getline(text, line);) {
        // One digit is enough, as there are four drives. An empty line gives a negative number and
        // fails the check below instead of indexing the array.
        const int position = line[0] - '0';
        ASSERT_TRUE(position >= 0 && position < kDrives && line.size() > 2) << line;
        // Lines of different drives may mix, but within one drive each thread alternates its two
        // commands. An even count so far means an identify line is due, an odd one a check-power
        // line.
        EXPECT_EQ(line.substr(1), lines[static_cast<std::size_t>(position)]++ % 2 ? " check-power" : " identify");
    }
    const auto log = bus->log();
    for (int k = 0; k < kDrives; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(served[static_cast<std::size_t>(k)], kRounds);
        EXPECT_EQ(lines[static_cast<std::size_t>(k)], 2 * kRounds);
        // The open and close entries must not carry a position from 0 to 3, or a drive would count
        // more than its 2 * 50 = 100 commands.
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [k](const LoggedRequest& r) { return r.position == k; }),
                  2 * kRounds);
        // All began in standby; the first IDENTIFY woke each drive and CHECK POWER MODE left it
        // awake.
        EXPECT_EQ(bus->model().drives[static_cast<std::size_t>(k)]->power, PowerMode::Active);
    }
}

}  // namespace
}  // namespace vantrel::sim
