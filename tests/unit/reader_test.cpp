/*
 * Exercises the drive reader from its request filter out to its process privileges. Commands are
 * built with the platform helpers, judged by isProgramRequest against a DriveMap and a ReaderRole,
 * and put through the encode and decode functions whose frames both ends of the pipe share. The
 * ReaderServer fixture then runs serve on its own thread over a socket pair, with a RecordingBus
 * that writes each call to a log; the log shows which requests got past the filter. The server
 * takes its settings when it starts, so tests change fixture fields first and then call restart.
 * The last tests cover reuse of an open bus while the kernel's sequence number stands still, and
 * the dropping of capabilities in forked children.
 */
#include "reader/request_filter.h"
#include "reader/server.h"

#include "platform/ata.h"
#include "platform/linux/kept_bus.h"
#include "platform/linux/reader/io.h"
#include "platform/linux/reader/protocol.h"
#include "platform/nvme.h"
#include "platform/request_names.h"
#include "platform/scsi.h"
#include "reader/privileges.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::reader {
namespace {

using platform::AtaCommand;
using platform::AtaTransfer;
using platform::DriveKind;
using platform::DriveMap;
using platform::NvmeAdminCommand;
// A map body read back: null when malformed, else what the bus told.
using Decoded = std::optional<std::optional<DriveMap>>;

// The filter tests loop over this list, and the map round trip deals it out by position % 8, so a
// kind added to DriveKind is tested once it is listed here too.
constexpr DriveKind kAllKinds[] = {DriveKind::None, DriveKind::Ata,       DriveKind::Atapi, DriveKind::Nvme,
                                   DriveKind::Usb,  DriveKind::UsbBridge, DriveKind::Scsi,  DriveKind::ScsiSat};

// Positions left out keep what a default DriveMap holds, which the tests rely on as no drive
// there.
DriveMap mapOf(std::initializer_list<std::pair<int, DriveKind>> drives)
{
    DriveMap map;
    for (const auto& [position, kind] : drives)
        map.set(position, kind);
    return map;
}

// With the same kind in every slot, a refusal cannot come from an empty position: it has to come
// from the command, the role or a position out of range.
DriveMap everywhere(DriveKind kind)
{
    DriveMap map;
    map.kinds.fill(kind);
    return map;
}

// The program's ATA commands as src/platform/ata.h names them.
struct Named {
    AtaCommand command;
    bool packet = false;    // IDENTIFY PACKET DEVICE: for ATAPI devices only
    bool selfTest = false;  // changes what the drive does
};
// Built by a lambda run once at start-up, because the Device Statistics entries come from a loop.
// The filter tests take this list as the whole of what may pass, so a command newly sent by the
// program needs an entry here as well as in the filter.
const std::vector<Named> kProgramCommands = [] {
    std::vector<Named> named = {
    {ata::identifyDevice()},
    {ata::identifyDevice(true), true},
    {ata::smartEnable()},
    {ata::smartReadData()},
    {ata::smartReadThresholds()},
    {ata::smartReturnStatus()},
    {ata::checkPowerMode()},
    {ata::smartReadLog(ata::SMART_LOG_SUMMARY_ERROR)},
    {ata::smartReadLog(ata::SMART_LOG_SELF_TEST)},
    {ata::smartReadLog(ata::LOG_DIRECTORY)},
    {ata::readLogExt(ata::LOG_DIRECTORY, 0)},
    {ata::smartExecuteOffline(ata::SELF_TEST_SHORT), false, true},
    {ata::smartExecuteOffline(ata::SELF_TEST_EXTENDED), false, true},
    {ata::smartExecuteOffline(ata::SELF_TEST_CONVEYANCE), false, true},
    {ata::smartExecuteOffline(ata::SELF_TEST_ABORT), false, true},
    };
    // The Device Statistics log: pages 00h-07h, by either command.
    for (BYTE page = 0; page < ata::LOG_DEVICE_STATISTICS_MAX_SECTORS; ++page) {
        // The two commands reach the pages differently. SMART READ LOG has no page field and reads
        // from the start of the log, so it varies the sector count from 1 to 8; READ LOG EXT names
        // one page, 0 to 7, and reads one sector. For page = 7 that gives an eight-sector read and
        // a read of page 7 alone.
        named.push_back({ata::smartReadLog(ata::LOG_DEVICE_STATISTICS, static_cast<BYTE>(page + 1))});
        named.push_back({ata::readLogExt(ata::LOG_DEVICE_STATISTICS, page)});
    }
    return named;
}();
// Neither of these can be turned into the other by changing one byte, since opcode, namespace,
// dword 10 and length all differ. The byte-change test below counts on that.
const NvmeAdminCommand kNvmeCommands[] = {nvme::identifyController(), nvme::healthLog()};

// Kinds written out here, not taken from drive_request.h's helpers.
bool ataDisk(DriveKind kind)
{
    // UsbBridge and Scsi are left out on purpose of the expectation: an ATA command to either must
    // be refused, as to Atapi, Nvme and None.
    return kind == DriveKind::Ata || kind == DriveKind::Usb || kind == DriveKind::ScsiSat;
}

std::string traceOf(const Named& n)
{
    // The suffix keeps the two IDENTIFY commands apart in a failure message; requestName gives
    // "identify" for the packet form too, as the server log below shows.
    return requestName(n.command) + (n.packet ? " (packet)" : "");
}

// A self-test reader's role for the drive at `position`, as the recording
// bus below answers for it: no node number, and IDENTIFY all 5Ah.
ReaderRole selfTestRole(int position)
{
    // 5Ah is the letter Z, and an ATA serial number is 20 characters long. As all of them are
    // equal, the byte swapping within IDENTIFY's words cannot change the text.
    return ReaderRole{true, {position, 0, std::string(20, 'Z')}};
}

// A reading reader passes every command but those that start or stop a test,
// each only to a kind of drive that takes it; a self-test reader those too,
// to its own drive.
TEST(ReaderFilter, AcceptsEveryCommandTheProgramSendsWhereItBelongs)
{
    // A default role is a reading reader: selfTest is false and its drive is never asked for.
    const ReaderRole reading{};
    const ReaderRole selfTestAt7 = selfTestRole(7);
    for (const DriveKind kind : kAllKinds)
        for (int position = 0; position < platform::kMaxPositions; ++position) {
            // A single drive in an otherwise empty map, so that a filter looking at the wrong
            // position finds none and the test fails.
            const DriveMap found = mapOf({{position, kind}});
            for (const Named& n : kProgramCommands) {
                SCOPED_TRACE(::testing::Message() << traceOf(n) << " to kind " << int(kind) << " at " << position);
                // The packet form goes to an ATAPI drive and nowhere else; all the other commands
                // go to the three disk kinds and never to ATAPI.
                const bool reaches = n.packet ? kind == DriveKind::Atapi : ataDisk(kind);
                const AtaRequest r{position, n.command};
                EXPECT_EQ(isProgramRequest(r, found, reading), reaches && !n.selfTest);
                // The same verdict is asked for after a trip through the frame, so no field the
                // filter depends on may be lost or altered on the way. A frame that decoding
                // refused would make value() throw and fail the test.
                EXPECT_EQ(isProgramRequest(decodeAta(encodeAta(r)).value(), found, reading), reaches && !n.selfTest);
                // The role matters for self-tests alone. At position 7 a short test to an Ata
                // drive passes; at position 6 the same test is refused, while IDENTIFY DEVICE
                // passes at both.
                EXPECT_EQ(isProgramRequest(r, found, selfTestAt7), reaches && (!n.selfTest || position == 7));
            }
            for (const NvmeAdminCommand& c : kNvmeCommands) {
                SCOPED_TRACE(::testing::Message() << requestName(c) << " to kind " << int(kind) << " at " << position);
                const NvmeRequest r{position, c};
                // NVMe requests are judged without a role, since none of the program's NVMe
                // commands starts or stops a test.
                EXPECT_EQ(isProgramRequest(r, found), kind == DriveKind::Nvme);
                EXPECT_EQ(isProgramRequest(decodeNvme(encodeNvme(r)).value(), found), kind == DriveKind::Nvme);
            }
        }
}

// Every byte of the frame of every command the reader lets through, changed
// to every other value, is refused, unless the change makes another of the
// program's commands for the same drive. The reader is a self-test reader
// for that drive, the widest there is.
TEST(ReaderFilter, EveryByteOfAnAllowedCommandChangedIsRefused)
{
    constexpr int kDrive = 5;
    const ReaderRole widest = selfTestRole(kDrive);
    for (const DriveKind kind : {DriveKind::Ata, DriveKind::Atapi}) {
        const DriveMap found = mapOf({{kDrive, kind}});
        std::vector<AtaCommand> allowedHere;
        // The commands the filter lets through to this kind, self-tests included because the role
        // is for this very drive. For Atapi that leaves IDENTIFY PACKET DEVICE alone.
        for (const Named& n : kProgramCommands)
            if (n.packet == (kind == DriveKind::Atapi))
                allowedHere.push_back(n.command);
        for (const AtaCommand& command : allowedHere) {
            const auto body = encodeAta({kDrive, command});
            // An ATA frame has 11 bytes, so each command gives 11 * 255 = 2805 changed frames,
            // each differing from the true one in a single byte.
            for (std::size_t i = 0; i < body.size(); ++i)
                for (unsigned value = 0; value < 256; ++value) {
                    if (value == body[i])
                        continue;
                    // A fresh copy each time; changing the body in place would pile up the changes
                    // of earlier rounds.
                    auto changed = body;
                    changed[i] = static_cast<std::uint8_t>(value);
                    const auto decoded = decodeAta(changed);
                    // Some changes do land on a permitted command. READ LOG EXT of log 04h page 0
                    // with byte 5 set to 7 is the read of page 7, and must pass. A changed
                    // position never counts: 5 turned into 6 decodes well, but the map has no
                    // drive there. Changing the count of a SMART READ LOG does not count either,
                    // as the sectors byte then disagrees with it.
                    const bool another = decoded && decoded->position == kDrive
                                         && std::count(allowedHere.begin(), allowedHere.end(), decoded->command);
                    SCOPED_TRACE(::testing::Message() << requestName(command) << " byte " << i << " = " << value);
                    EXPECT_EQ(decoded && isProgramRequest(*decoded, found, widest), another);
                }
        }
    }
    // The NVMe frames have 14 bytes and get the same treatment, but no change is excused here.
    const DriveMap found = mapOf({{3, DriveKind::Nvme}});
    for (const NvmeAdminCommand& command : kNvmeCommands) {
        const auto body = encodeNvme({3, command});
        for (std::size_t i = 0; i < body.size(); ++i)
            for (unsigned value = 0; value < 256; ++value) {
                if (value == body[i])
                    continue;
                auto changed = body;
                changed[i] = static_cast<std::uint8_t>(value);
                const auto decoded = decodeNvme(changed);
                SCOPED_TRACE(::testing::Message() << requestName(command) << " byte " << i << " = " << value);
                // Either barrier will do: decoding may reject the frame, for instance a position
                // of 32 or a length past 4096, or the filter may reject what was decoded.
                EXPECT_FALSE(decoded && isProgramRequest(*decoded, found));
            }
    }
}

TEST(ReaderFilter, RoleFromArguments)
{
    // With both selfTestOf and reads left at their defaults a case expects no role at all, so the
    // reader would not start.
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<platform::ChosenDrive> selfTestOf;  // unset with `reads`: a reading reader
        bool reads = false;
    };
    using platform::ChosenDrive;
    // The digit is valid and the count even, so the length is the one thing that can get this
    // serial refused.
    const std::string longSerial(130, 'a');  // 65 bytes
    // The cases hold views, not strings, so longSerial has to outlive the table.
    const std::string_view kLongSerial = longSerial;
    // The serial travels as lowercase hex pairs: "20414200ff" becomes a space, A, B, a zero byte
    // and FFh, and the expected string is given its length of 5 so that it does not stop at the
    // zero. An empty serial is accepted. Numbers must be in their shortest decimal form: "31" and
    // "0" pass, "07" and "02064" do not, and the device number may go up to 2^64 - 1 but not to
    // 2^64.
    const Case cases[] = {
        {{"--read"}, {}, true},
        {{"--self-test", "0", "2064", "5744"}, ChosenDrive{0, 2064, "WD"}},
        {{"--self-test", "31", "0", ""}, ChosenDrive{31, 0, ""}},
        {{"--self-test", "2", "18446744073709551615", "20414200ff"}, ChosenDrive{2, UINT64_MAX, std::string(" AB\0\xFF", 5)}},
        // Anything else: the reader does not start.
        {{}, {}},
        {{"--read", "3"}, {}},
        {{"--self-test"}, {}},
        {{"--self-test", "3"}, {}},
        {{"--self-test", "3", "2064"}, {}},
        {{"--self-test", "32", "2064", "5744"}, {}},
        {{"--self-test", "-1", "2064", "5744"}, {}},
        {{"--self-test", "07", "2064", "5744"}, {}},
        {{"--self-test", "3x", "2064", "5744"}, {}},
        {{"--self-test", "", "2064", "5744"}, {}},
        {{"--self-test", "3", "", "5744"}, {}},
        {{"--self-test", "3", "02064", "5744"}, {}},
        {{"--self-test", "3", "-2064", "5744"}, {}},
        {{"--self-test", "3", "18446744073709551616", "5744"}, {}},
        {{"--self-test", "3", "2064", "574"}, {}},
        {{"--self-test", "3", "2064", "57 4"}, {}},
        {{"--self-test", "3", "2064", "5A44"}, {}},
        {{"--self-test", "3", "2064", kLongSerial}, {}},
        {{"--self-test", "3", "2064", "5744", "x"}, {}},
        {{"--self-test=3"}, {}},
        {{"--READ"}, {}},
        {{"read"}, {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.arguments)
            shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        const auto role = roleFromArguments(c.arguments);
        // An assertion that ends the test, because the lines after it read through role and would
        // have nothing to read if one were wrongly missing.
        ASSERT_EQ(role.has_value(), c.reads || c.selfTestOf.has_value());
        if (!role)
            continue;
        EXPECT_EQ(role->selfTest, c.selfTestOf.has_value());
        if (c.selfTestOf) {
            // Field by field, so that a failure tells which argument was misread.
            EXPECT_EQ(role->drive.position, c.selfTestOf->position);
            EXPECT_EQ(role->drive.deviceNumber, c.selfTestOf->deviceNumber);
            EXPECT_EQ(role->drive.serial, c.selfTestOf->serial);
        }
    }
}

// The command is taken by value, so the caller gets an altered copy. The change is a plain
// function pointer, which means that the lambdas passed here cannot capture anything.
AtaCommand changed(AtaCommand command, void (*change)(AtaCommand&))
{
    change(command);
    return command;
}

// Commands near the program's own that no reader sends, to a drive that
// takes ATA commands at every position.
TEST(ReaderFilter, RefusesAnythingElse)
{
    struct Case {
        const char* what;
        AtaCommand command;
    };
    // Nearly all cases start from a command that passes and alter one thing, so a filter that
    // stopped comparing that field would let the case through. Calls such as readLogExt(0x04, 8)
    // do the same with an argument one step past the permitted range.
    const Case cases[] = {
        {"SMART DISABLE OPERATIONS", changed(ata::smartEnable(), [](auto& c) { c.features = 0xD9; })},
        {"SMART EXECUTE OFF-LINE shaped as ENABLE", changed(ata::smartEnable(), [](auto& c) { c.features = 0xD4; })},
        {"SMART WRITE LOG", changed(ata::smartReadData(), [](auto& c) { c.features = 0xD6; })},
        {"WRITE DMA", changed(ata::smartReadData(), [](auto& c) { c.command = 0xCA; })},
        {"SECURITY ERASE UNIT", changed(ata::smartEnable(), [](auto& c) { c.command = 0xF4; })},
        {"CHECK POWER MODE with data", changed(ata::checkPowerMode(), [](auto& c) {
             // transfer and sectors change together, which keeps the request consistent in itself.
             // It must then be refused for not being the program's command, not merely for
             // contradicting itself.
             c.transfer = AtaTransfer::DataIn;
             c.sectors = 1;
         })},
        {"CHECK POWER MODE without its registers", changed(ata::checkPowerMode(), [](auto& c) { c.transfer = AtaTransfer::None; })},
        {"RETURN STATUS, other signature", changed(ata::smartReturnStatus(), [](auto& c) { c.lbaMid = 0xF4; })},
        {"RETURN STATUS without its registers", changed(ata::smartReturnStatus(), [](auto& c) { c.transfer = AtaTransfer::None; })},
        {"slave bit", changed(ata::smartReadData(), [](auto& c) { c.device = 0xB0; })},
        {"LBA bit", changed(ata::identifyDevice(), [](auto& c) { c.device = 0xE0; })},
        {"device register bare", changed(ata::smartEnable(), [](auto& c) { c.device = 0x00; })},
        {"other sector count", changed(ata::smartReadThresholds(), [](auto& c) { c.count = 8; })},
        {"no SMART signature", changed(ata::smartReadData(), [](auto& c) { c.lbaHigh = 0; })},
        {"data on a non-data command", changed(ata::smartEnable(), [](auto& c) {
             c.transfer = AtaTransfer::DataIn;
             c.sectors = 1;
         })},
        {"eight sectors of IDENTIFY", changed(ata::identifyDevice(), [](auto& c) { c.sectors = 8; })},
        {"sectors on a non-data command", changed(ata::smartEnable(), [](auto& c) { c.sectors = 1; })},
        {"READ DATA without data", changed(ata::smartReadData(), [](auto& c) {
             // Sectors go to 0 for the same reason: a command without data that still named a
             // sector would already be malformed.
             c.transfer = AtaTransfer::None;
             c.sectors = 0;
         })},
        {"READ DATA in the registers", changed(ata::smartReadData(), [](auto& c) {
             c.transfer = AtaTransfer::RegistersBack;
             c.sectors = 0;
         })},
        // SMART READ LOG of other logs, or more sectors than the log's pages we read.
        {"READ LOG 02h (comprehensive)", ata::smartReadLog(0x02)},
        {"READ LOG 00h two sectors", ata::smartReadLog(0x00, 2)},
        {"READ LOG 04h nine sectors", ata::smartReadLog(0x04, 9)},
        {"READ LOG 04h as a 48-bit command", changed(ata::smartReadLog(0x04), [](auto& c) { c.extended = true; })},
        // READ LOG EXT: other logs, pages or counts, or sent as a 28-bit command.
        {"READ LOG EXT 28-bit", changed(ata::readLogExt(0x04, 1), [](auto& c) { c.extended = false; })},
        {"READ LOG EXT 03h (extended comprehensive error)", ata::readLogExt(0x03, 0)},
        {"READ LOG EXT 04h page 8", ata::readLogExt(0x04, 8)},
        {"READ LOG EXT 00h page 1", ata::readLogExt(0x00, 1)},
        {"READ LOG EXT two pages", changed(ata::readLogExt(0x04, 1), [](auto& c) {
             // count is the register the drive sees and sectors the size of the transfer. With
             // both at 2 this is a proper two-page read, and is still refused because the program
             // reads one page at a time.
             c.count = 2;
             c.sectors = 2;
         })},
        {"READ LOG EXT page in LBA high", changed(ata::readLogExt(0x04, 0), [](auto& c) { c.lbaHigh = 1; })},
        {"WRITE LOG EXT shaped as READ LOG EXT", changed(ata::readLogExt(0x04, 0), [](auto& c) { c.command = 0x3F; })},
        {"READ LOG 80h (host vendor)", ata::smartReadLog(0x80)},
        {"READ LOG two sectors", changed(ata::smartReadLog(0x06), [](auto& c) {
             // Two sectors are fine for log 04h, which the program reads with counts from 1 to 8,
             // but not for log 06h. The permitted count therefore depends on the log and cannot be
             // one common limit.
             c.count = 2;
             c.sectors = 2;
         })},
        {"READ LOG without data", changed(ata::smartReadLog(0x06), [](auto& c) {
             c.transfer = AtaTransfer::None;
             c.sectors = 0;
         })},
        {"READ LOG as WRITE LOG", changed(ata::smartReadLog(0x06), [](auto& c) { c.features = 0xD6; })},
        {"a command of all zeros", AtaCommand{0, 0, 0, 0, 0, 0, 0, AtaTransfer::None, 0}},
    };
    // Atapi is included although it takes only IDENTIFY PACKET DEVICE: none of these near misses
    // may slip through by way of that exception.
    for (const DriveKind kind : {DriveKind::Ata, DriveKind::Atapi, DriveKind::Usb, DriveKind::ScsiSat})
        for (const Case& c : cases)
            for (const int position : {0, 9, 31}) {
                SCOPED_TRACE(::testing::Message() << c.what << " to kind " << int(kind) << " at " << position);
                const AtaRequest r{position, c.command};
                EXPECT_FALSE(isProgramRequest(r, everywhere(kind)));
                // The role that permits self-tests to this position must widen nothing else.
                EXPECT_FALSE(isProgramRequest(r, everywhere(kind), selfTestRole(position)));
            }
}

// A SCSI disk's commands: the program's reads, exactly, to a SCSI disk; the
// self-tests only from its own reader to its drive; nothing that writes.
TEST(ReaderFilter, ScsiCommandsExactlyAsTheProgramSendsThem)
{
    // A SCSI disk at 2, an ATA disk at 3 and nothing at 4: the three outcomes that each read is
    // tried against.
    const platform::DriveMap found = mapOf({{2, DriveKind::Scsi}, {3, DriveKind::Ata}});
    std::vector<platform::ScsiCommand> reads = {scsi::inquiry(), scsi::inquiryVpd(0x80), scsi::requestSense(),
                                                scsi::logSense(0x00), scsi::modeSense6(0x1C), scsi::modeSense10(0x1C),
                                                scsi::readDefectData12(), scsi::readDefectData10()};
    // Added from the program's own list of pages, so a page added there is tested here with no
    // further change.
    for (const std::uint8_t page : scsi::kHealthLogPages)
        reads.push_back(scsi::logSense(page));
    for (const platform::ScsiCommand& c : reads) {
        SCOPED_TRACE(requestName(c));
        EXPECT_TRUE(isProgramRequest(ScsiRequest{2, c}, found));
        EXPECT_FALSE(isProgramRequest(ScsiRequest{3, c}, found)) << "an ATA disk";
        EXPECT_FALSE(isProgramRequest(ScsiRequest{4, c}, found)) << "no drive";
        // Every byte of the block, and the data length, as the program has them.
        for (std::size_t i = 0; i < c.length; ++i) {
            // A single flipped bit per byte of the command block, rather than all 255 other values
            // as in the ATA test. This local variable hides the helper function changed within the
            // loop.
            platform::ScsiCommand changed = c;
            changed.cdb[i] ^= 0x01;
            // Page 02h changed is 03h: another of the reads.
            if (std::find(reads.begin(), reads.end(), changed) == reads.end()) {
                EXPECT_FALSE(isProgramRequest(ScsiRequest{2, changed}, found)) << "byte " << i;
            }
        }
        // The block itself is untouched, so this checks that the filter compares the length of the
        // data buffer too and does not rely on the length written in the block.
        platform::ScsiCommand longer = c;
        ++longer.dataLength;
        EXPECT_FALSE(isProgramRequest(ScsiRequest{2, longer}, found));
    }
    // Sent with the role for this very drive, the widest one for position 2. The last two change
    // nothing on the disk; they are reads that the program does not make, and are refused just the
    // same.
    const platform::ScsiCommand writes[] = {
        scsi::command({0x4C, 0x02, 0x40, 0, 0, 0, 0, 0, 0, 0}, 0),  // LOG SELECT: resets the counters
        scsi::command({0x15, 0x10, 0, 0, 0, 0}, 0),                 // MODE SELECT
        scsi::command({0x04, 0, 0, 0, 0, 0}, 0),                    // FORMAT UNIT
        scsi::command({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0),        // WRITE(10)
        scsi::logSense(0x18),                                       // a log page the program does not read
        scsi::inquiryVpd(0x83),
    };
    for (const platform::ScsiCommand& c : writes)
        EXPECT_FALSE(isProgramRequest(ScsiRequest{2, c}, found, selfTestRole(2))) << requestName(c);
    // In SEND DIAGNOSTIC codes 1 and 2 start the short and extended background tests and 4 aborts
    // one that is running. Each is tried with no self-test role, with the role for drive 3 and
    // with the role for drive 2, and passes with the last alone.
    for (const std::uint8_t code : {1, 2, 4}) {
        const platform::ScsiCommand test = scsi::sendDiagnostic(code);
        EXPECT_FALSE(isProgramRequest(ScsiRequest{2, test}, found)) << "a reading reader";
        EXPECT_FALSE(isProgramRequest(ScsiRequest{2, test}, found, selfTestRole(3))) << "another drive's reader";
        EXPECT_TRUE(isProgramRequest(ScsiRequest{2, test}, found, selfTestRole(2)));
    }
    // The foreground tests hold the disk until they end; the default self-test is one too.
    for (const std::uint8_t code : {0, 5, 6, 7})
        EXPECT_FALSE(isProgramRequest(ScsiRequest{2, scsi::sendDiagnostic(code)}, found, selfTestRole(2)));
}

// A command of the program's own, to where its discovery found no drive that takes it.
TEST(ReaderFilter, OnlyToAPositionItsDiscoveryFound)
{
    struct Case {
        const char* what;
        DriveMap found;
        int position;
        bool passes;
    };
    // The positions out of range are paired with a full map. If the filter clamped or wrapped such
    // a position into the map it would find a suitable drive there, so only a range check made
    // before the lookup gives the expected refusal.
    const Case cases[] = {
        {"the drive found", mapOf({{4, DriveKind::Ata}}), 4, true},
        {"the position below it", mapOf({{4, DriveKind::Ata}}), 3, false},
        {"the position above it", mapOf({{4, DriveKind::Ata}}), 5, false},
        {"nothing found at all", DriveMap{}, 0, false},
        // The last position holds a drive like any other; beyond it none can.
        {"position 31", mapOf({{31, DriveKind::Ata}}), 31, true},
        {"position 32", everywhere(DriveKind::Ata), 32, false},
        {"position 255", everywhere(DriveKind::Ata), 255, false},
        {"position -1", everywhere(DriveKind::Ata), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isProgramRequest(AtaRequest{c.position, ata::smartReadData()}, c.found), c.passes);
        // The same map with its Ata drives turned into NVMe controllers, so one table checks the
        // position rule of both overloads.
        const DriveMap asNvme = [&] {
            DriveMap m = c.found;
            std::replace(m.kinds.begin(), m.kinds.end(), DriveKind::Ata, DriveKind::Nvme);
            return m;
        }();
        EXPECT_EQ(isProgramRequest(NvmeRequest{c.position, nvme::healthLog()}, asNvme), c.passes);
    }
}

TEST(ReaderFilter, RefusesEveryOtherNvmeCommand)
{
    struct Case {
        const char* what;
        NvmeAdminCommand command;
    };
    const NvmeAdminCommand identify = nvme::identifyController();
    const NvmeAdminCommand log = nvme::healthLog();
    // The fields are opcode, namespace, dword 10 and data length. For a log page the upper half of
    // dword 10 is the number of dwords less one: 007Fh means 128 dwords, 512 bytes, and 03FFh
    // means 1024 dwords, 4096 bytes. So the 4096-byte health log agrees with itself and is refused
    // purely for not being the program's read, while the one of 511 bytes contradicts its own
    // dword 10.
    const Case cases[] = {
        {"Identify Namespace", {identify.opcode, 1, 0, 4096}},
        {"Identify Controller for a namespace", {identify.opcode, 0xFFFFFFFF, 1, 4096}},
        {"Identify Controller of 512 bytes", {identify.opcode, 0, 1, 512}},
        {"the error log", {log.opcode, log.nsid, 0x007F0001, 512}},
        {"the firmware slot log", {log.opcode, log.nsid, 0x007F0003, 512}},
        {"the health log of namespace 1", {log.opcode, 1, log.cdw10, 512}},
        {"the health log in 4096 bytes", {log.opcode, log.nsid, 0x03FF0002, 4096}},
        {"the health log, length short", {log.opcode, log.nsid, log.cdw10, 511}},
        {"Format NVM", {0x80, 0xFFFFFFFF, 0, 0}},
        {"Sanitize", {0x84, 0, 1, 0}},
        {"Firmware Commit", {0x10, 0, 0, 0}},
        {"Set Features", {0x09, 0, 0x02, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each position has a controller, so the refusal has to come from the command.
        EXPECT_FALSE(isProgramRequest(NvmeRequest{3, c.command}, everywhere(DriveKind::Nvme)));
    }
}

// What even a self-test reader refuses: the tests a drive runs captive or
// that the program never starts, a test to another drive, and every test
// from a reading reader.
TEST(ReaderFilter, SelfTestCommandsOnlyFromTheSelfTestReaderToItsDrive)
{
    struct Case {
        const char* what;
        AtaCommand command;
        bool passesForItsReader;
    };
    // The captive codes are the ordinary ones with bit 7 set, 81h for 01h and so on; a filter that
    // masked that bit away would let them through. The final three cases keep the permitted short
    // code but change the count or the way of transfer, which must be compared for self-tests as
    // well.
    const Case cases[] = {
        {"short", ata::smartExecuteOffline(ata::SELF_TEST_SHORT), true},
        {"extended", ata::smartExecuteOffline(ata::SELF_TEST_EXTENDED), true},
        {"conveyance", ata::smartExecuteOffline(ata::SELF_TEST_CONVEYANCE), true},
        {"abort", ata::smartExecuteOffline(ata::SELF_TEST_ABORT), true},
        {"off-line data collection 00h", ata::smartExecuteOffline(0x00), false},
        {"selective 04h", ata::smartExecuteOffline(0x04), false},
        {"captive short 81h", ata::smartExecuteOffline(0x81), false},
        {"captive extended 82h", ata::smartExecuteOffline(0x82), false},
        {"captive conveyance 83h", ata::smartExecuteOffline(0x83), false},
        {"captive selective 84h", ata::smartExecuteOffline(0x84), false},
        {"short with a sector count", changed(ata::smartExecuteOffline(ata::SELF_TEST_SHORT), [](auto& c) { c.count = 1; }), false},
        {"short as a data command", changed(ata::smartExecuteOffline(ata::SELF_TEST_SHORT), [](auto& c) {
             c.transfer = AtaTransfer::DataIn;
             c.sectors = 1;
         }), false},
        {"short with its registers back", changed(ata::smartExecuteOffline(ata::SELF_TEST_SHORT), [](auto& c) {
             c.transfer = AtaTransfer::RegistersBack;
         }), false},
    };
    // Drives at all positions, so the refusal for another drive's reader comes from the role and
    // not from an empty slot.
    const DriveMap found = everywhere(DriveKind::Ata);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(isProgramRequest(AtaRequest{2, c.command}, found, ReaderRole{}));
        EXPECT_FALSE(isProgramRequest(AtaRequest{2, c.command}, found, selfTestRole(3))) << "another drive's reader";
        EXPECT_EQ(isProgramRequest(AtaRequest{2, c.command}, found, selfTestRole(2)), c.passesForItsReader);
        // Its drive must still be a disk.
        EXPECT_FALSE(isProgramRequest(AtaRequest{2, c.command}, mapOf({{2, DriveKind::Atapi}}), selfTestRole(2)));
    }
}

// Every field in its own bytes, integers little-endian: what both sides of
// the pipe read, whatever their compilers lay structs out as.
TEST(ReaderFrames, EveryFieldHasItsPlace)
{
    using Bytes = std::vector<std::uint8_t>;
    // Turns the fixed-size arrays into vectors, which compare by length as well as content: a
    // frame that grew by a byte fails too.
    auto bytes = [](const auto& array) { return Bytes(array.begin(), array.end()); };
    // An ATA body is position, command, features, count, LBA low, mid and high, device, transfer,
    // sectors and the 48-bit flag. Transfer is 2 for data in and 1 for registers back, as the next
    // frame shows.
    EXPECT_EQ(bytes(encodeAta({5, ata::identifyDevice()})),
              (Bytes{5, 0xEC, 0x00, 0x01, 0x01, 0x00, 0x00, 0xA0, 2, 1, 0}));
    EXPECT_EQ(bytes(encodeAta({31, ata::smartReturnStatus()})),
              (Bytes{31, 0xB0, 0xDA, 0x01, 0x01, 0x4F, 0xC2, 0xA0, 1, 0, 0}));
    // For READ LOG EXT the log address is in LBA low and the page in LBA mid, the byte that holds
    // the SMART signature 4Fh in the frame after it.
    EXPECT_EQ(bytes(encodeAta({2, ata::readLogExt(0x04, 7)})),
              (Bytes{2, 0x2F, 0x00, 0x01, 0x04, 0x07, 0x00, 0xA0, 2, 1, 1}));
    EXPECT_EQ(bytes(encodeAta({2, ata::smartReadLog(0x04, 8)})),
              (Bytes{2, 0xB0, 0xD5, 0x08, 0x04, 0x4F, 0xC2, 0xA0, 2, 8, 0}));
    // Position and opcode take a byte each, then come namespace, dword 10 and length with four
    // bytes each. 007F0002h is written 02 00 7F 00, and a length of 512, 200h, is written 00 02 00
    // 00.
    EXPECT_EQ(bytes(encodeNvme({3, nvme::healthLog()})),
              (Bytes{3, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x7F, 0x00, 0x00, 0x02, 0x00, 0x00}));
    EXPECT_EQ(bytes(encodeNvme({0, nvme::identifyController()})),
              (Bytes{0, 0x06, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x00, 0x10, 0, 0}));

    // The first byte tells whether the bus knew its drives, and one byte for each of the 32
    // positions follows, so position p is at 1 + p.
    Bytes map(kMapBodySize, 0);
    map[0] = 1;
    map[1 + 0] = 1;   // Ata
    map[1 + 2] = 2;   // Atapi
    map[1 + 31] = 3;  // Nvme
    const DriveMap found = mapOf({{0, DriveKind::Ata}, {2, DriveKind::Atapi}, {31, DriveKind::Nvme}});
    EXPECT_EQ(bytes(encodeMap(found)), map);
    // A bus that cannot tell differs from one with no drives by the first byte alone, 0 instead of
    // 1.
    EXPECT_EQ(bytes(encodeMap(std::nullopt)), Bytes(kMapBodySize, 0));

    std::array<std::uint8_t, 7> registers{};
    // Seven different values, so that two registers swapped in either direction would show.
    encodeRegisters({0x01, 0x02, 0x03, 0x4F, 0xC2, 0xA0, 0x50}, registers);
    EXPECT_EQ(bytes(registers), (Bytes{0x01, 0x02, 0x03, 0x4F, 0xC2, 0xA0, 0x50}));
    EXPECT_EQ(decodeRegisters(registers), (platform::AtaRegisters{0x01, 0x02, 0x03, 0x4F, 0xC2, 0xA0, 0x50}));
}

TEST(ReaderFrames, WhatIsEncodedDecodesTheSame)
{
    for (const Named& n : kProgramCommands)
        for (const int position : {0, 17, 31}) {
            SCOPED_TRACE(::testing::Message() << traceOf(n) << " at " << position);
            EXPECT_EQ(decodeAta(encodeAta({position, n.command})), (AtaRequest{position, n.command}));
        }
    for (const NvmeAdminCommand& c : kNvmeCommands)
        EXPECT_EQ(decodeNvme(encodeNvme({30, c})), (NvmeRequest{30, c}));
    // Position p gets kind p % 8, so all eight kinds appear, four times each over the 32
    // positions.
    DriveMap every;
    for (int p = 0; p < platform::kMaxPositions; ++p)
        every.set(p, kAllKinds[p % std::size(kAllKinds)]);
    EXPECT_EQ(decodeMap(encodeMap(every)), Decoded(std::in_place, every));
    // Decoded has two levels: the outer one is empty for a malformed body, the inner one for a bus
    // that could not tell. std::in_place is what sets the outer level; plain nullopt would mean
    // malformed.
    EXPECT_EQ(decodeMap(encodeMap(std::nullopt)), Decoded(std::in_place, std::nullopt));
}

// What no peer of ours sends: decoding refuses it, so that nothing past the
// frame's room or outside the enums is ever taken for a request.
TEST(ReaderFrames, DecodingRefusesWhatNoFrameMeans)
{
    // Sets one byte of a valid SMART READ DATA frame and tells whether it still decodes. The
    // variable hides the namespace ata, yet ata:: still works inside, because a name before :: is
    // looked up among namespaces and types alone.
    auto ata = [](std::size_t at, std::uint8_t value) {
        auto body = encodeAta({0, ata::smartReadData()});
        body[at] = value;
        return decodeAta(body).has_value();
    };
    EXPECT_TRUE(ata(0, 31));
    EXPECT_FALSE(ata(0, 32)) << "position 32";
    EXPECT_FALSE(ata(0, 255)) << "position 255";
    EXPECT_FALSE(ata(8, 3)) << "unknown transfer";
    EXPECT_FALSE(ata(8, 0xFF)) << "unknown transfer";
    EXPECT_FALSE(ata(9, 0)) << "data in of no sector";
    // Decoding checks form, not permission. Eight sectors fit, 8 * 512 = 4096, so the frame
    // decodes, and so does the flag of 1 two lines below; refusing them on this command is left to
    // the filter.
    EXPECT_TRUE(ata(9, 8));
    EXPECT_FALSE(ata(9, 9)) << "nine sectors: more than a frame holds";
    EXPECT_TRUE(ata(10, 1));
    EXPECT_FALSE(ata(10, 2)) << "48-bit flag neither 0 nor 1";
    auto none = encodeAta({0, ata::smartEnable()});
    none[9] = 1;
    EXPECT_FALSE(decodeAta(none)) << "sectors on a command without data";

    // The other fields are those of a plain Identify Controller, so the length alone decides. 4096
    // is the whole data room of an NVMe response.
    auto nvmeLength = [](std::uint32_t length) {
        return decodeNvme(encodeNvme({3, {0x06, 0, 1, length}})).has_value();
    };
    EXPECT_TRUE(nvmeLength(4096));
    EXPECT_FALSE(nvmeLength(4097));
    EXPECT_FALSE(nvmeLength(0xFFFFFFFF));
    auto nvmeAt = encodeNvme({3, nvme::healthLog()});
    nvmeAt[0] = 32;
    EXPECT_FALSE(decodeNvme(nvmeAt)) << "position 32";

    // Changes one byte of a map with a single disk. With known = 0 the body is cleared first, as
    // such a map must be all zeros, and the changed byte is written last so that it also overrides
    // the flag when at is 0.
    auto map = [](std::size_t at, std::uint8_t value, std::uint8_t known = 1) {
        auto body = encodeMap(mapOf({{0, DriveKind::Ata}}));
        body[0] = known;
        if (!known)
            body.fill(0);
        body[at] = value;
        return decodeMap(body).has_value();
    };
    // 7 is the highest drive kind, placed at the last position, so both upper limits are checked
    // from the inside here and the kind from the outside in the next line.
    EXPECT_TRUE(map(1 + 31, 7));
    EXPECT_FALSE(map(1 + 31, 8)) << "unknown drive kind";
    EXPECT_FALSE(map(0, 2)) << "neither told nor untold";
    EXPECT_FALSE(map(1 + 4, 1, 0)) << "drives in a map the bus could not tell";
}

TEST(ReaderFrames, BodySizesFollowFromTheKindAlone)
{
    struct Case {
        Kind kind;
        std::size_t request, response;
    };
    // A map is 1 + 32 bytes. An ATA answer is seven registers and eight sectors, 7 + 4096 = 4103,
    // and it keeps that size even when the command has no data. Fixed sizes let either side read a
    // whole body before understanding it, so a refused request does not put the stream out of
    // step.
    const Case cases[] = {
        {Kind::Open, 0, 33},
        {Kind::Map, 0, 33},
        {Kind::Ata, 11, 7 + 8 * 512},
        {Kind::Nvme, 14, 4096},
        {Kind::Close, 0, 0},
        {Kind::Scsi, 20, 5 + 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(requestBodySize(c.kind), c.request);
        EXPECT_EQ(responseBodySize(c.kind), c.response);
        EXPECT_LE(kHeaderSize + c.request, kMaxRequestSize);
        EXPECT_LE(kHeaderSize + c.response, kMaxResponseSize);
    }
    // The largest request is the SCSI one, an 8-byte header and a 20-byte body. The largest
    // response is the ATA one, which exceeds the NVMe one by its seven registers.
    EXPECT_EQ(kMaxRequestSize, 8u + 20u);
    EXPECT_EQ(kMaxResponseSize, 8u + 7u + 4096u);
}

// The drives the recording bus has: two disks, an NVMe controller, a CD.
const DriveMap kFound = mapOf({{0, DriveKind::Ata}, {2, DriveKind::Ata}, {3, DriveKind::Nvme}, {4, DriveKind::Atapi}});
// What a successful ATA command gives back; the server tests look for exactly these values in the
// first seven bytes of the answer.
constexpr platform::AtaRegisters kReturned{0x00, 0xFF, 0x01, 0x4F, 0xC2, 0xA0, 0x50};

// A bus that records what reaches it. A failing one leaves half its data
// area written, as a failed data-in request may.
struct RecordingBus : platform::DriveBus {
    // The log is held by reference and has to outlive the bus. That lets the fixture keep the
    // record after the server has closed and destroyed the bus.
    RecordingBus(std::vector<std::string>& log, std::optional<DriveMap> map = kFound, bool failing = false)
        : log_(log), map_(map), failing_(failing)
    {
    }
    std::optional<DriveMap> driveMap() override
    {
        // Each discovery leaves its own entry, so the tests can tell the one made by an open from
        // those made for a Map request or before a self-test.
        log_.push_back("map");
        return map_;
    }
    platform::AtaOutcome ataCommand(int position, const AtaCommand& command, std::span<std::uint8_t> data) override
    {
        log_.push_back(requestName(command) + " at " + std::to_string(position));
        // The server must hand over exactly the command's share of the response's room: 512 bytes
        // for READ DATA, none for a command without data. This runs on the server's thread.
        EXPECT_EQ(data.size(), command.dataSize());
        // A failing command for one sector leaves 256 bytes of 5Ah behind, so a server that did
        // not clear the buffer would be caught by the test that expects zeros.
        std::fill(data.begin(), data.begin() + (failing_ ? data.size() / 2 : data.size()), 0x5A);
        return {!failing_, failing_ ? platform::AtaRegisters{} : kReturned};
    }
    bool nvmeAdmin(int position, const NvmeAdminCommand& command, std::span<std::uint8_t> data) override
    {
        log_.push_back(requestName(command) + " at " + std::to_string(position));
        EXPECT_EQ(data.size(), command.dataLength);
        // Another value than the ATA fill, so that data from one kind of command cannot pass for
        // data from the other.
        std::fill(data.begin(), data.begin() + (failing_ ? data.size() / 2 : data.size()), 0x6B);
        return !failing_;
    }
    std::vector<std::string>& log_;
    std::optional<DriveMap> map_;
    bool failing_;
};

// Runs the server on one end of a socket pair; the test speaks on the other.
class ReaderServer : public ::testing::Test {
protected:
    // The thread uses the fixture's members through this, so it must be joined before they are
    // changed for another run or destroyed.
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        server_ = std::thread([this] {
            // One socket serves as both input and output. The lambda that makes the bus runs when
            // an Open arrives, not at the start, which is why tests with broken frames can expect
            // an empty log. Once serve returns, the thread shuts its end down, and a test waiting
            // for bytes sees the stream closed instead of waiting for its timeout.
            end_ = serve(fds_[1], fds_[1], [this] {
                log_.push_back("open");
                return std::make_unique<RecordingBus>(log_, map_, failing_);
            }, frameTimeoutMs_, role_);
            ::shutdown(fds_[1], SHUT_RDWR);
        });
    }
    // The order matters: shutting down the write side gives the server its end of input, the join
    // waits for it to finish, and the descriptors are closed last so that they are never closed
    // under a running server.
    void TearDown() override
    {
        ::shutdown(fds_[0], SHUT_WR);
        server_.join();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // Starts a new server on a new socket pair, with the fixture fields as they are now. The log
    // is cleared between the two servers, when no thread is writing to it.
    void restart()
    {
        TearDown();
        log_.clear();
        SetUp();
    }

    void send(std::span<const std::uint8_t> bytes) { ASSERT_EQ(writeFull(fds_[0], bytes), IoResult::Done); }
    // Header and body go out in two writes, so the server must not expect a frame to arrive in one
    // piece. An empty body is right for Open, Map and Close.
    void sendRequest(Kind kind, std::span<const std::uint8_t> body = {})
    {
        send(requestHeader(kind));
        send(body);
    }
    void sendAta(int position, const AtaCommand& command) { sendRequest(Kind::Ata, encodeAta({position, command})); }
    void sendNvme(int position, const NvmeAdminCommand& command)
    {
        sendRequest(Kind::Nvme, encodeNvme({position, command}));
    }
    // The next response's status and body; nullopt when the server closed.
    std::optional<Status> receive(Kind kind, std::vector<std::uint8_t>* body = nullptr)
    {
        std::array<std::uint8_t, kHeaderSize> head{};
        // A timeout counts like a close here and gives nullopt. Tests that need to know which of
        // the two it was call readFull themselves.
        if (readFull(fds_[0], head, 5000) != IoResult::Done)
            return std::nullopt;
        const auto parsed = parseResponseHeader(head);
        EXPECT_TRUE(parsed && parsed->kind == kind);
        // The size comes from the kind that was asked for, since the header carries no length.
        // Refused and failed answers have the full body too, and leaving it unread would spoil the
        // next receive.
        std::vector<std::uint8_t> rest(responseBodySize(kind));
        EXPECT_EQ(readFull(fds_[0], rest, 5000), IoResult::Done);
        if (body)
            *body = rest;
        return parsed ? std::optional(parsed->status) : std::nullopt;
    }
    // Waits for the server to end while the test is still running, after which end_ and the
    // complete log can be checked.
    void finishServing()
    {
        ::shutdown(fds_[0], SHUT_WR);
        server_.join();
        // TearDown joins server_ again, and joining a thread that has already been joined throws.
        // An empty thread gives it something to join.
        server_ = std::thread([] {});
    }
    static std::optional<std::optional<DriveMap>> mapIn(const std::vector<std::uint8_t>& body)
    {
        // first needs at least 33 bytes in the body, so pass in the body of an Open or Map answer.
        return decodeMap(std::span(body).first<kMapBodySize>());
    }
    static platform::AtaRegisters registersIn(const std::vector<std::uint8_t>& body)
    {
        return decodeRegisters(std::span(body).first<7>());
    }
    // Counts over the half-open range from `from` to `to`. The tests compare the result with the
    // length of the range, which means that every byte in it has the value.
    static std::size_t count(const std::vector<std::uint8_t>& body, std::size_t from, std::size_t to, std::uint8_t value)
    {
        return static_cast<std::size_t>(std::count(body.begin() + from, body.begin() + to, value));
    }

    // The test speaks on the first descriptor and the server on the second.
    int fds_[2]{};
    // Passed to serve by the server's thread; a test that wants a shorter deadline sets it and
    // then restarts.
    int frameTimeoutMs_ = kFrameTimeoutMs;
    ReaderRole role_{};
    std::optional<DriveMap> map_ = kFound;
    bool failing_ = false;
    std::thread server_;
    std::vector<std::string> log_;
    // Written when serve returns, so it has a meaning only after finishServing.
    ServeEnd end_ = ServeEnd::InputClosed;
};

TEST_F(ReaderServer, ServesTheProgramsRequestsAndEndsWhenInputCloses)
{
    std::vector<std::uint8_t> body;
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open, &body), Status::Ok);
    // The answer to Open already carries the map, so a client needs no Map request to learn its
    // drives.
    EXPECT_EQ(mapIn(body), Decoded(std::in_place, kFound));
    sendRequest(Kind::Map);
    EXPECT_EQ(receive(Kind::Map, &body), Status::Ok);
    EXPECT_EQ(mapIn(body), Decoded(std::in_place, kFound));

    sendAta(2, ata::smartReadData());
    EXPECT_EQ(receive(Kind::Ata, &body), Status::Ok);
    EXPECT_EQ(registersIn(body), kReturned);
    EXPECT_EQ(count(body, 7, 7 + 512, 0x5A), 512u);
    sendAta(0, ata::smartReturnStatus());
    EXPECT_EQ(receive(Kind::Ata, &body), Status::Ok);
    EXPECT_EQ(registersIn(body), kReturned);
    // The answer keeps its full size for a command without data; its data area must be zeros and
    // not the sector sent in the answer before.
    EXPECT_EQ(count(body, 7, 7 + 512, 0), 512u) << "no data";
    sendAta(4, ata::identifyDevice(true));
    EXPECT_EQ(receive(Kind::Ata), Status::Ok);

    // The health log fills its 512 bytes of the response's room, no more.
    sendNvme(3, nvme::healthLog());
    EXPECT_EQ(receive(Kind::Nvme, &body), Status::Ok);
    EXPECT_EQ(count(body, 0, 512, 0x6B), 512u);
    EXPECT_EQ(count(body, 512, 4096, 0), 4096u - 512u);
    sendNvme(3, nvme::identifyController());
    EXPECT_EQ(receive(Kind::Nvme, &body), Status::Ok);
    EXPECT_EQ(count(body, 0, 4096, 0x6B), 4096u);

    sendRequest(Kind::Close);
    EXPECT_EQ(receive(Kind::Close), Status::Ok);
    finishServing();
    EXPECT_EQ(end_, ServeEnd::InputClosed);
    // Open accounts for the first map and the Map request for the second. A reading reader's
    // commands add no further discovery: they are judged by the map already held.
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "map", "map", "read-data at 2", "return-status at 0",
                                              "identify at 4", "nvme-log-02 at 3", "nvme-identify at 3"}));
}

TEST_F(ReaderServer, RefusedRequestsNeverReachTheBus)
{
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    struct Case {
        const char* what;
        Kind kind;
        std::vector<std::uint8_t> body;
    };
    // Builds the body for a frame and can overwrite one byte afterwards, for values that encoding
    // from a proper command would not give, such as transfer 3.
    auto ataBody = [](int position, AtaCommand command, std::size_t at = 0, std::optional<std::uint8_t> value = {}) {
        auto b = encodeAta({position, command});
        if (value)
            b[at] = *value;
        return std::vector<std::uint8_t>(b.begin(), b.end());
    };
    auto nvmeBody = [](int position, NvmeAdminCommand command) {
        auto b = encodeNvme({position, command});
        return std::vector<std::uint8_t>(b.begin(), b.end());
    };
    // The first group decodes well and is stopped by the filter, each case for its own reason: the
    // command, an empty position, the wrong kind of drive or the role. The second group already
    // fails in decoding. A client sees the same Refused for both.
    const Case cases[] = {
        {"SECURITY ERASE UNIT", Kind::Ata, ataBody(0, changed(ata::smartEnable(), [](auto& c) { c.command = 0xF4; }))},
        {"a position the open found no drive at", Kind::Ata, ataBody(1, ata::smartReadData())},
        {"IDENTIFY DEVICE to the CD", Kind::Ata, ataBody(4, ata::identifyDevice())},
        {"IDENTIFY PACKET DEVICE to a disk", Kind::Ata, ataBody(0, ata::identifyDevice(true))},
        {"READ DATA to the NVMe controller", Kind::Ata, ataBody(3, ata::smartReadData())},
        {"the health log of a disk", Kind::Nvme, nvmeBody(2, nvme::healthLog())},
        {"a self-test from a reading reader", Kind::Ata, ataBody(2, ata::smartExecuteOffline(ata::SELF_TEST_SHORT))},
        // Whole frames that mean nothing: refused, and the stream stays in step.
        {"an unknown transfer", Kind::Ata, ataBody(2, ata::smartReadData(), 8, 3)},
        {"position 32", Kind::Ata, ataBody(2, ata::smartReadData(), 0, 32)},
        {"an NVMe answer beyond the frame", Kind::Nvme, nvmeBody(3, {0x06, 0, 1, 8192})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> body;
        sendRequest(c.kind, c.body);
        EXPECT_EQ(receive(c.kind, &body), Status::Refused);
        // A refusal has a whole body of zeros, so nothing of an earlier answer is left in it.
        EXPECT_EQ(count(body, 0, body.size(), 0), body.size());
    }
    // A request that works after ten refusals shows that each frame was read to its end.
    sendRequest(Kind::Map);
    EXPECT_EQ(receive(Kind::Map), Status::Ok);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "map", "map"}));
}

// A failed read never hands on part of a sector, nor registers.
TEST_F(ReaderServer, AFailedCommandAnswersZerosOnly)
{
    // failing_ is handed to the bus when it is opened, so it must be set before the Open is sent.
    failing_ = true;
    restart();
    std::vector<std::uint8_t> body;
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    sendAta(2, ata::smartReadThresholds());
    // Failed and not Refused: the command passed the filter and reached the bus, as the log
    // confirms.
    EXPECT_EQ(receive(Kind::Ata, &body), Status::Failed);
    // The whole body is checked, the seven registers as well as the 4096 bytes of data, although
    // the bus had filled half a sector.
    EXPECT_EQ(count(body, 0, body.size(), 0), body.size());
    sendNvme(3, nvme::identifyController());
    EXPECT_EQ(receive(Kind::Nvme, &body), Status::Failed);
    EXPECT_EQ(count(body, 0, body.size(), 0), body.size());
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "map", "read-thresholds at 2", "nvme-identify at 3"}));
}

// A reading reader sends no test; the self-test reader sends it to its drive.
TEST_F(ReaderServer, SelfTestsNeverReachTheBusOfAReadingReader)
{
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    sendAta(2, ata::smartExecuteOffline(ata::SELF_TEST_SHORT));
    EXPECT_EQ(receive(Kind::Ata), Status::Refused);
    // Reading the results of self-tests stays open to a reading reader; starting and aborting them
    // does not.
    sendAta(2, ata::smartReadLog(ata::SMART_LOG_SELF_TEST));
    EXPECT_EQ(receive(Kind::Ata), Status::Ok);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "map", "read-log-06 at 2"}));
}

class SelfTestReaderServer : public ReaderServer {
protected:
    // Set in the constructor, which runs before SetUp, so the first server already has the role
    // and no restart is needed.
    SelfTestReaderServer() { role_ = selfTestRole(2); }
};

TEST_F(SelfTestReaderServer, SendsTestsToItsDriveOnly)
{
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    // Position 0 has an ATA disk, so it is the role that refuses this. The log has no entry for
    // it, not even the lookup that comes before a test to the reader's own drive.
    sendAta(0, ata::smartExecuteOffline(ata::SELF_TEST_EXTENDED));
    EXPECT_EQ(receive(Kind::Ata), Status::Refused);
    sendAta(2, ata::smartExecuteOffline(ata::SELF_TEST_ABORT));
    EXPECT_EQ(receive(Kind::Ata), Status::Ok);
    // Found again first: at its position, with its number and serial.
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "map", "map", "identify at 2", "execute-7F at 2"}));
}

// A drive came or went between the window's choice and the command: the
// drive now at the position is another, and gets no test.
TEST_F(ReaderServer, ASelfTestReaderSendsNoTestToAnotherDriveAtItsPosition)
{
    struct Case {
        const char* what;
        platform::ChosenDrive chosen;
        std::vector<std::string> log;
    };
    // The logs show how far each check gets. A wrong serial, different in its last character
    // alone, takes a new map and an IDENTIFY to notice. A wrong device number, 2064 against the
    // bus's 0, is noticed before IDENTIFY is sent. With no disk at the position the map from the
    // open is enough, and the bus is not asked again.
    const Case cases[] = {
        {"another serial", {2, 0, "ZZZZZZZZZZZZZZZZZZZY"}, {"open", "map", "map", "identify at 2"}},
        {"another node", {2, 2064, std::string(20, 'Z')}, {"open", "map", "map"}},
        {"no drive there now", {1, 0, std::string(20, 'Z')}, {"open", "map"}},
        {"a CD there now", {4, 0, std::string(20, 'Z')}, {"open", "map"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The role is fixed for the life of a server, so each case needs a new one.
        role_ = ReaderRole{true, c.chosen};
        restart();
        sendRequest(Kind::Open);
        EXPECT_EQ(receive(Kind::Open), Status::Ok);
        sendAta(c.chosen.position, ata::smartExecuteOffline(ata::SELF_TEST_SHORT));
        EXPECT_EQ(receive(Kind::Ata), Status::Refused);
        EXPECT_EQ(log_, c.log);
    }
}

// Without an open there is no discovery, so no position a command may go to.
TEST_F(ReaderServer, RequestsBeforeOpenOrAfterCloseAreRefused)
{
    // Commands are refused because there is no map to allow them, while Map itself answers Failed:
    // it is a valid request, but there is no bus to ask.
    auto nothingReachesTheBus = [this] {
        sendAta(0, ata::identifyDevice());
        EXPECT_EQ(receive(Kind::Ata), Status::Refused);
        sendNvme(3, nvme::healthLog());
        EXPECT_EQ(receive(Kind::Nvme), Status::Refused);
        sendRequest(Kind::Map);
        EXPECT_EQ(receive(Kind::Map), Status::Failed);
    };
    nothingReachesTheBus();
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    sendRequest(Kind::Close);
    EXPECT_EQ(receive(Kind::Close), Status::Ok);
    // The same answers after Close as before Open, so closing must drop the map together with the
    // bus. Keeping the old map would let these commands past the filter.
    nothingReachesTheBus();
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "map"}));
}

// A bus that cannot tell its drives opens, as GET VERSION failing did, and
// lets no command through.
TEST_F(ReaderServer, ABusWithoutADriveMapTakesNoCommand)
{
    map_ = std::nullopt;
    restart();
    std::vector<std::uint8_t> body;
    sendRequest(Kind::Open);
    // Opening succeeds even so, and the body carries the news that the drives are unknown. A
    // client has to look at the map as well as at the status.
    EXPECT_EQ(receive(Kind::Open, &body), Status::Ok);
    EXPECT_EQ(mapIn(body), Decoded(std::in_place, std::nullopt));
    sendAta(0, ata::identifyDevice());
    EXPECT_EQ(receive(Kind::Ata), Status::Refused);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "map"}));
}

TEST_F(ReaderServer, BrokenFramesEndServing)
{
    struct Case {
        const char* what;
        std::array<std::uint8_t, kHeaderSize> bytes;
    };
    // The table below has the version written out as 3, 4 and 5. When the protocol changes, this
    // stops the build until those bytes are revised; otherwise the other cases would all fail on
    // the version and test nothing else.
    static_assert(kProtocolVersion == 4);
    // The bytes are four of magic, then version, kind, status and one that must be zero. Each case
    // gets a single byte wrong, so each check is tested by itself. Scsi is the highest kind, 6,
    // which makes 7 the first unknown one.
    const Case cases[] = {
        {"the previous protocol version", {'V', 'T', 'R', 'D', 3, 1, 0, 0}},
        {"a later protocol version", {'V', 'T', 'R', 'D', 5, 1, 0, 0}},
        {"other magic", {'X', 'T', 'R', 'D', 4, 1, 0, 0}},
        {"kind 0", {'V', 'T', 'R', 'D', 4, 0, 0, 0}},
        {"the kind past Scsi", {'V', 'T', 'R', 'D', 4, 7, 0, 0}},
        {"unknown kind", {'V', 'T', 'R', 'D', 4, 9, 0, 0}},
        {"status byte in a request", {'V', 'T', 'R', 'D', 4, 1, 1, 0}},
        {"last byte set", {'V', 'T', 'R', 'D', 4, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        send(c.bytes);
        std::array<std::uint8_t, kHeaderSize> head{};
        // Nothing answers a header it cannot read; the server just ends.
        EXPECT_EQ(readFull(fds_[0], head, 5000), IoResult::Closed);
        // Joins the server before end_ and the log are read. The empty log shows that no bus was
        // opened for a frame that could not be understood.
        finishServing();
        EXPECT_EQ(end_, ServeEnd::ProtocolFault);
        EXPECT_TRUE(log_.empty());
    }
}

TEST_F(ReaderServer, TruncatedCommandIsRefusedAndEndsServing)
{
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    const auto body = encodeAta({0, ata::smartReadData()});
    send(requestHeader(Kind::Ata));
    // Six of the body's eleven bytes, followed by the end of input.
    send(std::span(body).first(6));
    ::shutdown(fds_[0], SHUT_WR);
    std::vector<std::uint8_t> answer;
    // The header was whole, so the kind and with it the size of the answer are known, and the
    // server can still refuse properly before it ends.
    EXPECT_EQ(receive(Kind::Ata, &answer), Status::Refused);
    EXPECT_EQ(count(answer, 0, answer.size(), 0), answer.size());
    finishServing();
    // Input that ends inside a frame is a fault; InputClosed is kept for an end between two
    // frames.
    EXPECT_EQ(end_, ServeEnd::ProtocolFault);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "map"}));
}

TEST_F(ReaderServer, BytesAfterAFrameAreReadAsTheNextFrame)
{
    // An over-long frame: a whole Open followed by stray bytes.
    const auto open = requestHeader(Kind::Open);
    std::vector<std::uint8_t> bytes(open.begin(), open.end());
    // Eight stray bytes make one whole header, so the server can reject the magic at once. Fewer
    // would look like a frame that has begun, and the server would wait for the rest.
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0});
    send(bytes);
    // The good frame is answered before the stray bytes end the stream.
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    std::array<std::uint8_t, kHeaderSize> head{};
    EXPECT_EQ(readFull(fds_[0], head, 5000), IoResult::Closed);
    finishServing();
    EXPECT_EQ(end_, ServeEnd::ProtocolFault);
}

// A frame that has begun must be whole in time, or a silent peer would hold
// the privileged reader for ever. The test's end stays open throughout, so
// only the reader's own deadline can end serving.
TEST_F(ReaderServer, HalfAFrameThenSilenceEndsServingInBoundedTime)
{
    const auto open = requestHeader(Kind::Open);
    // Rounded down, half the body is 5 of 11 bytes for ATA and 7 of 14 for NVMe, so both frames
    // are left incomplete after a valid header.
    auto withHalfItsBody = [](Kind kind, std::span<const std::uint8_t> body) {
        const auto head = requestHeader(kind);
        std::vector<std::uint8_t> bytes(head.begin(), head.end());
        bytes.insert(bytes.end(), body.begin(), body.begin() + static_cast<long>(body.size() / 2));
        return bytes;
    };
    const auto ataBody = encodeAta({0, ata::smartReadData()});
    const auto nvmeBody = encodeNvme({3, nvme::healthLog()});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<Kind> refused;  // a known kind is refused before serving ends
    };
    const Case cases[] = {
        {"one byte of a header", {open[0]}, std::nullopt},
        {"half a header", {open.begin(), open.begin() + 4}, std::nullopt},
        {"an ATA header and half its body", withHalfItsBody(Kind::Ata, ataBody), Kind::Ata},
        {"an NVMe header and half its body", withHalfItsBody(Kind::Nvme, nvmeBody), Kind::Nvme},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Far below the 5 and 10 seconds for which the test itself waits, so the server's deadline
        // runs out first.
        frameTimeoutMs_ = 300;
        restart();
        send(c.bytes);
        if (c.refused) {
            EXPECT_EQ(receive(*c.refused), Status::Refused);
        }
        std::array<std::uint8_t, kHeaderSize> head{};
        // Closed, not a timeout, is what proves that the server gave up by itself.
        EXPECT_EQ(readFull(fds_[0], head, 10'000), IoResult::Closed);
        finishServing();
        EXPECT_EQ(end_, ServeEnd::FrameTimedOut);
        EXPECT_TRUE(log_.empty());
    }
}

TEST_F(ReaderServer, WaitingBetweenFramesHasNoBound)
{
    // The pause below is four times this deadline. It passes because the deadline applies from the
    // start of a frame, not from the end of the one before; a client may stay idle as long as it
    // likes.
    frameTimeoutMs_ = 100;
    restart();
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    sendRequest(Kind::Map);
    EXPECT_EQ(receive(Kind::Map), Status::Ok);
    finishServing();
    EXPECT_EQ(end_, ServeEnd::InputClosed);
}

// The reader keeps its bus while the kernel announces no device change.
TEST(KeptBus, ReopensOnlyWhenDevicesMayHaveChanged)
{
    const std::string seqnum = ::testing::TempDir() + "/uevent_seqnum";
    // RecordingBus needs a log to refer to; this test counts opens and does not read it. It is
    // declared before kept, so it is destroyed after any bus that is still held.
    std::vector<std::string> log;
    int opens = 0;
    bool openFails = false;
    // The path is a parameter, which lets a temporary file play the part of the kernel's sequence
    // number.
    linuxdev::KeptBus kept([&]() -> std::unique_ptr<platform::DriveBus> {
        ++opens;
        if (openFails)
            return nullptr;
        return std::make_unique<RecordingBus>(log);
    }, seqnum);

    struct Step {
        const char* what;
        std::optional<std::string> seqnum;  // nullopt: no such file
        bool openFails;
        int opensAfter;
        bool gotBus;
    };
    // opensAfter is the running total. Without a number there is no way to know that nothing
    // changed, so both of the first steps open. From 100 to 101 costs one open, and a repeated 100
    // costs none. After the failed open at 102 the next step opens again although the number is
    // the same: a failure must not be remembered as the bus for 102.
    const Step steps[] = {
        {"no sequence number: open", std::nullopt, false, 1, true},
        {"still none: open again", std::nullopt, false, 2, true},
        {"a sequence number appears", "100", false, 3, true},
        {"unchanged: kept", "100", false, 3, true},
        {"a device came or went", "101", false, 4, true},
        {"changed, and the open fails", "102", true, 5, false},
        {"a failed open is not kept", "102", false, 6, true},
        {"then kept again", "102", false, 6, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before open reads it.
        if (step.seqnum)
            std::ofstream(seqnum) << *step.seqnum << "\n";
        else
            std::remove(seqnum.c_str());
        openFails = step.openFails;
        auto bus = kept.open();
        EXPECT_EQ(opens, step.opensAfter);
        EXPECT_EQ(bus != nullptr, step.gotBus);
    }
    std::remove(seqnum.c_str());
}

}  // namespace
}  // namespace vantrel::reader

namespace vantrel::reader {
namespace {

// The effective set of the calling thread as one number, bit n standing for capability n. When the
// kernel call fails all bits are set, a value that callers have to rule out before they test for
// single bits.
std::uint64_t effectiveCapabilities()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    // Version 3 of the interface splits the set into two 32-bit halves, so the kernel fills two of
    // these; the lower capabilities are in the first.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return ~0ull;
    return data[0].effective | static_cast<std::uint64_t>(data[1].effective) << 32;
}

// Runs `body` in a child, whose capabilities may change freely; its result
// comes back as the exit status.
bool inChild(bool (*body)())
{
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and the buffered output that the child inherited from the test
    // program, which would otherwise run or be printed twice. A failed expectation in the child
    // would not reach the parent, so the body reports by its return value.
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal counts as a failure, not only one that exits with 1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReaderPrivileges, SysAdminOnlyWithNvmeControllers)
{
    EXPECT_EQ(keptCapabilities(false), 1ull << CAP_SYS_RAWIO);
    // Raw I/O is capability 17 and system administration 21, so the two sets are 20000h and
    // 220000h.
    EXPECT_EQ(keptCapabilities(true), (1ull << CAP_SYS_RAWIO) | (1ull << CAP_SYS_ADMIN));
    // Dropping everything is allowed to anyone, and sticks.
    EXPECT_TRUE(inChild([] {
        // Beyond the empty set this checks that keepOnly also sets no_new_privs, which stops a
        // later exec from gaining privileges.
        return keepOnly(0) && effectiveCapabilities() == 0 && ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
    }));
    // A failed query returns all bits set and would satisfy the mask test, so it is excluded
    // first. The mask test then makes sure that the process holds what it is about to keep, as
    // keepOnly can narrow the set but not add to it. Without those capabilities this part is
    // passed over.
    if (effectiveCapabilities() != ~0ull
        && (effectiveCapabilities() & keptCapabilities(true)) == keptCapabilities(true)) {
        // As root: exactly the kept ones stay.
        EXPECT_TRUE(inChild([] {
            return keepOnly(keptCapabilities(true)) && effectiveCapabilities() == keptCapabilities(true);
        }));
        // A child of its own again, since what the one before gave up is gone for that process.
        // Here system administration is held at the start and has to be dropped.
        EXPECT_TRUE(inChild([] {
            return keepOnly(keptCapabilities(false)) && effectiveCapabilities() == keptCapabilities(false);
        }));
    }
}

}  // namespace
}  // namespace vantrel::reader
