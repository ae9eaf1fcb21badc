/*
 * Drives an emulated SCSI disk and an emulated ATA drive from scenario text and compares their
 * replies byte for byte. Text goes through the parser into a Scenario, which a Disk or an
 * EmulatedAtaDrive is built from; command blocks then go in, and a Reply of status, sense and data
 * comes back. Tests that need a variant change the Scenario first and build the device afterwards.
 * An ATA pass-through command takes one step more: the Disk hands it to whatever AtaForwarder it
 * was constructed with. Small builders assemble the ATA command blocks, and small readers pick
 * words, qwords and checksums out of the returned blocks.
 */
#include "ata_drive.h"
#include "disk.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

namespace vantrel::scsi_target {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small disk with one of everything the handler serves.
constexpr std::string_view kFixture = R"(# fixture
vendor ACME
product DISK 9000
revision 1.2
serial SN-42
naa 5000c50000000010
transport sas
blocks 1000
block-size 512
mode 08 04 00
mode 1c 08 06 00000000 00000001  # DEXCPT 1, MRIE 6
log 0d 0000 03 02 0028 0001 03 02 0044
log 03 0006 02 04 00000007
log 10 0001 03 10 20 00 0010 ffffffffffffffff 00 00 00 00
log 15 0000 03 0c 00000f3c 00 00 0001 0000 0001   # 65 h 0 min
log 18.01 0001 03 02 abcd
grown-defects 3
defect-format 5
request-sense 00 5d 10
extended-test-seconds 60
)";

// Parses the text anew on each call, so a test may edit the Scenario it gets without touching what
// another test sees. The file name given here is just a label for error messages; nothing is read
// from disk.
Scenario fixture() {
    return parseScenario(kFixture, "fixture.txt");
}

Bytes cdb(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

// Checks fixed-format sense (response code 70h): key in the low four bits of byte 2, additional
// code and qualifier in bytes 12 and 13. The size assertion keeps those reads in range. A failed
// ASSERT leaves this helper alone; the calling test goes on.
void expectSense(const Reply& reply, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    ASSERT_EQ(reply.status, kStatusCheckCondition);
    ASSERT_GE(reply.sense.size(), 14u);
    EXPECT_EQ(reply.sense[0], 0x70);
    EXPECT_EQ(reply.sense[2] & 0x0F, key);
    EXPECT_EQ(reply.sense[12], asc);
    EXPECT_EQ(reply.sense[13], ascq);
}

// Sends a command that carries no data to the device. The default transfer length of 4096 is
// larger than any reply the callers using it expect, so there it is the allocation length inside
// the CDB that cuts a reply short.
Reply run(Disk& disk, const Bytes& command, std::size_t transfer = 4096) {
    return disk.execute(command, {}, transfer);
}

// Loads whatever the scenario directory holds, so a newly added file is covered without a change
// here. A file that fails to parse throws, and the trace names it.
TEST(ScsiTargetScenario, ShippedScenariosLoad) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VANTREL_SCSI_SCENARIOS)) {
        SCOPED_TRACE(entry.path().string());
        const Scenario scenario = loadScenario(entry.path());
        EXPECT_FALSE(scenario.vendor.empty());
        // The vendor of an emulated ATA drive comes from the SAT layer, not from a scenario line,
        // so it must read "ATA" in such a file.
        if (scenario.ataDrive) {
            EXPECT_EQ(scenario.vendor, "ATA");
        }
        // A scenario may leave the self-test page out, but if it has one, parsing must have filled
        // it up to 20 parameters, however few the file lists.
        if (const LogPage* selfTests = scenario.logPage(0x10, 0)) {
            EXPECT_EQ(selfTests->parameters.size(), 20u);
        }
        ++count;
    }
    // The lower bound makes the test fail when the directory is empty or the wrong one, where the
    // loop would otherwise pass without checking a thing.
    EXPECT_GE(count, 7u);
}

// The fixture gives self-test result 1 alone; the parser has to add codes 2 to 20, each with 16
// zero bytes. Index 19 therefore carries code 20, since parameter codes start at 1 and the vector
// at 0.
TEST(ScsiTargetScenario, ParsesFieldsAndPadsTheSelfTestLog) {
    const Scenario scenario = fixture();
    EXPECT_EQ(scenario.product, "DISK 9000");
    EXPECT_EQ(scenario.naa, 0x5000c50000000010ULL);
    EXPECT_EQ(scenario.transport, Transport::Sas);
    ASSERT_NE(scenario.logPage(0x0d, 0), nullptr);
    EXPECT_EQ(scenario.logPage(0x0d, 0)->parameters.size(), 2u);  // two parameters on one line
    ASSERT_NE(scenario.logPage(0x18, 0x01), nullptr);
    const LogPage* selfTests = scenario.logPage(0x10, 0);
    ASSERT_NE(selfTests, nullptr);
    ASSERT_EQ(selfTests->parameters.size(), 20u);
    EXPECT_EQ(selfTests->parameters[19].code, 20);
    EXPECT_EQ(selfTests->parameters[19].value, Bytes(16, 0));
}

TEST(ScsiTargetScenario, MalformedLinesNameFileAndLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"vendor A\nbogus 1\n", "t.txt:2: unknown key 'bogus'"},
        {"vendor A\nlog 0d 000 03 02 0028\n", "t.txt:2: hex block '000' has an odd number of digits"},
        {"log 0d 0000 03 04 0028\n", "t.txt:1: log parameter 0000 says 4 bytes but the line holds 2"},
        {"log 0d 00 03\n", "t.txt:1: a log parameter needs code, control and length (4 bytes)"},
        {"log 00 0000 03 01 00\n", "t.txt:1: page 00h (the supported pages) is made from the other log lines"},
        {"log 0d 0000 03 01 00\n\nlog 0d 0000 03 01 00\n", "t.txt:3: log page 0d has parameter 0000 twice"},
        {"log 10 0001 03 02 0000\n", "t.txt:1: a self-test result is 16 bytes (parameter length 10)"},
        {"vendor TOO LONG VENDOR\n", "t.txt:1: 'vendor' holds at most 8 characters"},
        {"naa 3000000000000001\n", "t.txt:1: 'naa' must start with 5 or 6 (IEEE registered)"},
        {"refuse format-unit\n", "t.txt:1: 'format-unit' names no command this disk answers"},
        {"vendor A\nvendor B\n", "t.txt:2: 'vendor' is given twice"},
        {"vendor A\nproduct B\nrevision C\n", "t.txt:3: the scenario has no 'serial' line"},
        // An emulated drive: its texts, what it excludes, what needs it.
        {"ata-drive M | S\n", "t.txt:1: 'ata-drive' takes MODEL | SERIAL | FIRMWARE"},
        {"ata-drive M | S | 123456789\n", "t.txt:1: the 'ata-drive' firmware holds at most 8 characters"},
        {"vendor A\nata-drive M | S | F\n", "t.txt:2: with 'ata-drive' the SAT layer makes 'vendor' from the drive's texts"},
        {"ata-drive M | S | F\nserial X\n", "t.txt:2: with 'ata-drive' the SAT layer makes 'serial' from the drive's texts"},
        {"ata-drive M | S | F\nata-forward /dev/sda\n", "t.txt:2: 'ata-drive' and 'ata-forward' exclude each other"},
        {"vendor A\nata-gpl no\n", "t.txt:2: 'ata-gpl' needs an 'ata-drive' line"},
        {"ata-drive M | S | F\nata-gpl maybe\n", "t.txt:2: 'ata-gpl' is yes or no"},
        {"ata-drive M | S | F\nata-attribute 9 0032 100 100\n", "t.txt:2: 'ata-attribute' takes ID FLAGS VALUE WORST RAW"},
        {"ata-drive M | S | F\nata-attribute 9 32 100 100 1\nata-attribute 9 32 100 100 2\n",
         "t.txt:3: attribute 9 is given twice"},
        {"ata-drive M | S | F\nata-threshold 9 0\n", "t.txt:2: a threshold for attribute 9, which has no 'ata-attribute' line"},
        {"ata-drive M | S | F\nata-statistic 00 008 c0 1\n", "t.txt:2: statistics page 00h (the page list) is made from the others"},
        {"ata-drive M | S | F\nata-statistic 08 008 c0 1\n", "t.txt:2: statistics pages are 01h to 07h"},
        {"ata-drive M | S | F\nata-statistic 01 00c c0 1\n",
         "t.txt:2: a statistic's offset is a multiple of 8 from 008h to 1f8h (qword 0 is the page header)"},
        {"ata-drive M | S | F\nata-statistic 01 000 c0 1\n",
         "t.txt:2: a statistic's offset is a multiple of 8 from 008h to 1f8h (qword 0 is the page header)"},
        {"ata-drive M | S | F\nata-statistic 01 008 c0 100000000000000\n",
         "t.txt:2: '100000000000000' is out of range (at most 72057594037927935)"},
        {"ata-drive M | S | F\nata-statistic 01 008 c0 1\nata-statistic 1 8 80 0\n",
         "t.txt:3: statistic 1 8 is given twice"},
        {"ata-drive M | S | F\nata-smart-log-statistics yes\n",
         "t.txt:2: 'ata-smart-log-statistics yes' but no 'ata-statistic' line"},
        {"ata-drive M | S | F\nata-gpl no\nata-statistic 01 008 c0 1\n",
         "t.txt:3: statistics no command reads: 'ata-gpl no' and no 'ata-smart-log-statistics yes'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Parsing has to throw; reaching the next statement means the text was accepted. An
            // exception of another type is not caught here and fails the test through the
            // framework.
            parseScenario(c.text, "t.txt");
            ADD_FAILURE() << "no error";
        } catch (const ScenarioError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// Vendor, product and revision are fixed fields of 8, 16 and 4 characters from byte 8, padded with
// blanks. Together they make 28 characters and end at byte 36, which is why an allocation length
// of 36 is enough to get them.
TEST(ScsiTargetDisk, StandardInquiryCarriesPaddedTexts) {
    Disk disk(fixture());
    const Reply reply = run(disk, cdb({0x12, 0, 0, 0, 96, 0}));
    ASSERT_EQ(reply.status, kStatusGood);
    ASSERT_EQ(reply.data.size(), 96u);
    EXPECT_EQ(reply.data[0], 0x00);  // disk
    EXPECT_EQ(reply.data[2], 0x06);
    EXPECT_EQ(std::string(reply.data.begin() + 8, reply.data.begin() + 36), "ACME    DISK 9000       1.2 ");
    // Allocation length 36: what a kernel's first INQUIRY takes.
    EXPECT_EQ(run(disk, cdb({0x12, 0, 0, 0, 36, 0})).data.size(), 36u);
}

TEST(ScsiTargetDisk, VpdPages) {
    Disk disk(fixture());
    // Page 00h lists the pages served; the length 6 counts the page codes after the four-byte
    // header. Page 89h is not in the list, and asking for it below is refused.
    EXPECT_EQ(run(disk, cdb({0x12, 1, 0x00, 0, 255, 0})).data, (Bytes{0, 0, 0, 6, 0x00, 0x80, 0x83, 0x86, 0xB0, 0xB1}));
    EXPECT_EQ(run(disk, cdb({0x12, 1, 0x80, 0, 255, 0})).data, (Bytes{0, 0x80, 0, 5, 'S', 'N', '-', '4', '2'}));
    const Bytes identification = run(disk, cdb({0x12, 1, 0x83, 0, 255, 0})).data;
    ASSERT_GE(identification.size(), 16u);
    // The first designator starts after the four-byte page header: binary code set, type NAA, 8
    // bytes long, then the scenario's naa value with its high byte first.
    EXPECT_EQ(Bytes(identification.begin() + 4, identification.begin() + 16),
              (Bytes{0x01, 0x03, 0x00, 0x08, 0x50, 0x00, 0xc5, 0x00, 0x00, 0x00, 0x00, 0x10}));
    // SAS: the target port's address follows, protocol identifier 6.
    EXPECT_EQ(identification[16], 0x61);
    // 93h is the protocol-valid bit (80h), association with the target port (10h) and designator
    // type NAA (3).
    EXPECT_EQ(identification[17], 0x93);
    expectSense(run(disk, cdb({0x12, 1, 0x89, 0, 255, 0})), kSenseIllegalRequest, 0x24, 0x00);
    // A page code without the EVPD bit in byte 1 is an invalid field, so this must not fall back
    // to the standard inquiry data.
    expectSense(run(disk, cdb({0x12, 0, 0x80, 0, 255, 0})), kSenseIllegalRequest, 0x24, 0x00);
}

TEST(ScsiTargetDisk, ReadCapacity) {
    Disk disk(fixture());
    // The reply holds the address of the last block, not the number of blocks: 1000 blocks give
    // 999, which is 3E7h. The block length 512 follows as 200h.
    EXPECT_EQ(run(disk, cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0})).data, (Bytes{0, 0, 0x03, 0xE7, 0, 0, 0x02, 0}));
    // The 16-byte form is service action 10h of opcode 9Eh, with the allocation length in bytes 10
    // to 13. Its address field is 8 bytes wide, so the block length moves to bytes 8 to 11.
    const Bytes sixteen = run(disk, cdb({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0})).data;
    ASSERT_EQ(sixteen.size(), 32u);
    EXPECT_EQ(Bytes(sixteen.begin(), sixteen.begin() + 12), (Bytes{0, 0, 0, 0, 0, 0, 0x03, 0xE7, 0, 0, 0x02, 0}));
}

// Address 3E6h is block 998, so two blocks cover 998 and 999 and end exactly at the capacity.
// Starting one later would need block 1000, and the whole command is refused rather than
// shortened.
TEST(ScsiTargetDisk, ReadsZerosWithinTheCapacityOnly) {
    Disk disk(fixture());
    const Reply reply = run(disk, cdb({0x28, 0, 0, 0, 0x03, 0xE6, 0, 0, 2, 0}), 1024);
    EXPECT_EQ(reply.status, kStatusGood);
    EXPECT_EQ(reply.data, Bytes(1024, 0));
    // One block past the end.
    expectSense(run(disk, cdb({0x28, 0, 0, 0, 0x03, 0xE7, 0, 0, 2, 0}), 1024), kSenseIllegalRequest, 0x21, 0x00);
}

// Byte 2 of the command joins the page control in its top two bits with the page code: 40h asks
// for current cumulative values, so 4Dh is page 0Dh. Pages come back sorted by code, although the
// fixture lists 0Dh before 03h.
TEST(ScsiTargetDisk, LogSenseServesPagesAsTheScenarioHoldsThem) {
    Disk disk(fixture());
    // Supported pages; with subpages (FFh) the pairs, 18h.01h among them.
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x40, 0, 0, 0, 0, 0x04, 0, 0})).data,
              (Bytes{0x00, 0x00, 0x00, 0x05, 0x00, 0x03, 0x0d, 0x10, 0x15}));
    // Seven page and subpage pairs give the length 0Eh. The 40h in the reply is the subpage-format
    // bit, not an echo of the page control. Page 18h is held with subpage 01h alone, which keeps
    // it out of the plain list above.
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x40, 0xFF, 0, 0, 0, 0x04, 0, 0})).data,
              (Bytes{0x40, 0xFF, 0x00, 0x0E, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x0d, 0x00, 0x10, 0x00, 0x15, 0x00,
                     0x18, 0x01}));
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x4d, 0, 0, 0, 0, 0x04, 0, 0})).data,
              (Bytes{0x0d, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x03, 0x02, 0x00, 0x28, 0x00, 0x01, 0x03, 0x02, 0x00, 0x44}));
    // 58h means two different things here: in the command, page control 1 with page 18h; in the
    // reply, the subpage-format bit with page 18h.
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x58, 0x01, 0, 0, 0, 0x04, 0, 0})).data,
              (Bytes{0x58, 0x01, 0x00, 0x06, 0x00, 0x01, 0x03, 0x02, 0xab, 0xcd}));
}

TEST(ScsiTargetDisk, LogSenseHonoursAllocationLengthPointerAndPageControl) {
    Disk disk(fixture());
    // The header alone, its length still the whole page's: how readers size the second read.
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x4d, 0, 0, 0, 0, 0x00, 0x04, 0})).data, (Bytes{0x0d, 0x00, 0x00, 0x0c}));
    // Parameter pointer 0001: only the reference temperature.
    EXPECT_EQ(run(disk, cdb({0x4D, 0, 0x4d, 0, 0, 0x00, 0x01, 0x04, 0, 0})).data,
              (Bytes{0x0d, 0x00, 0x00, 0x06, 0x00, 0x01, 0x03, 0x02, 0x00, 0x44}));
    // The commands differ from an accepted one in a single field, so a wrong acceptance points to
    // that field. The parameter pointer 0002 is refused because page 0Dh ends at code 0001. The
    // answer is the same for them all: invalid field in CDB (24h), not unknown opcode.
    const struct {
        const char* what;
        Bytes command;
    } refused[] = {
        {"thresholds (PC 0)", cdb({0x4D, 0, 0x0d, 0, 0, 0, 0, 0x04, 0, 0})},
        {"default cumulative (PC 3)", cdb({0x4D, 0, 0xcd, 0, 0, 0, 0, 0x04, 0, 0})},
        {"saving parameters (SP)", cdb({0x4D, 1, 0x4d, 0, 0, 0, 0, 0x04, 0, 0})},
        {"a page not held", cdb({0x4D, 0, 0x42, 0, 0, 0, 0, 0x04, 0, 0})},
        {"a subpage not held", cdb({0x4D, 0, 0x4d, 0x02, 0, 0, 0, 0x04, 0, 0})},
        {"a pointer past the last parameter", cdb({0x4D, 0, 0x4d, 0, 0, 0x00, 0x02, 0x04, 0, 0})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        expectSense(run(disk, c.command), kSenseIllegalRequest, 0x24, 0x00);
    }
}

// An opcode that is not served must give code 20h, which tells an initiator that the command does
// not exist, as opposed to 24h for a bad field in a known command. ATA pass-through belongs here
// too as long as the Disk has no forwarder.
TEST(ScsiTargetDisk, RefusedCommandsAreUnknownOpcodes) {
    Scenario scenario = fixture();
    // LOG SENSE works with the plain fixture; adding its opcode to the set before the Disk is
    // built makes it as unknown as one that was never implemented.
    scenario.refused.insert(0x4D);
    Disk disk(std::move(scenario));
    const Bytes unknown[] = {
        cdb({0x4D, 0, 0x40, 0, 0, 0, 0, 0x04, 0, 0}),                       // refused by the scenario
        cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}),                             // WRITE(10)
        cdb({0x4C, 0, 0, 0, 0, 0, 0, 0, 0, 0}),                             // LOG SELECT
        cdb({0x85, 0x08, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}),  // no SAT layer
        cdb({0x7F, 0, 0, 0, 0, 0, 0, 0x18}),                                // variable length
    };
    for (const Bytes& command : unknown) {
        SCOPED_TRACE(command[0]);
        expectSense(run(disk, command), kSenseIllegalRequest, 0x20, 0x00);
    }
}

// The mode data length leaves out its own field: the first reply is 24 bytes (4 header, 8
// descriptor, 12 page) and says 23, while the ten-byte form has a two-byte field and says 22 for
// 24 bytes. 9Ch is page 1Ch with the parameters-saveable bit 80h. In the write-protect probe the
// length stays 27 although four bytes are returned, as it describes the uncut reply.
TEST(ScsiTargetDisk, ModeSenseSixAndTen) {
    Disk disk(fixture());
    // MODE SENSE(6), page 1Ch: header, 8-byte block descriptor (1000 blocks of 512), the page.
    EXPECT_EQ(run(disk, cdb({0x1A, 0, 0x1c, 0, 255, 0})).data,
              (Bytes{23, 0, 0x10, 8, 0, 0, 0x03, 0xE8, 0, 0, 0x02, 0, 0x9c, 0x0a, 0x08, 0x06, 0, 0, 0, 0, 0, 0, 0, 1}));
    // MODE SENSE(10), DBD, all pages: 08h then 1Ch.
    EXPECT_EQ(run(disk, cdb({0x5A, 0x08, 0x3f, 0, 0, 0, 0, 0, 255, 0})).data,
              (Bytes{0, 22, 0, 0x10, 0, 0, 0, 0, 0x88, 0x02, 0x04, 0x00, 0x9c, 0x0a, 0x08, 0x06, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Changeable values: nothing is.
    EXPECT_EQ(run(disk, cdb({0x1A, 0x08, 0x48, 0, 255, 0})).data, (Bytes{7, 0, 0x10, 0, 0x88, 0x02, 0, 0}));
    // The write-protect probe a disk driver sends: header only.
    EXPECT_EQ(run(disk, cdb({0x1A, 0, 0x3f, 0, 4, 0})).data, (Bytes{27, 0, 0x10, 8}));
    // Page 0Ah has no mode line in the fixture, so it is refused instead of answered with an empty
    // page.
    expectSense(run(disk, cdb({0x1A, 0, 0x0a, 0, 255, 0})), kSenseIllegalRequest, 0x24, 0x00);
}

// Bit 08h asks for the grown list and bit 10h for the primary one; the low three bits name the
// address format. A request for format 4 is answered in the scenario's format 5, so 0Ch comes back
// as 0Dh and 14h as 15h. Callers must take the format from the reply.
TEST(ScsiTargetDisk, GrownDefectsInTheDrivesFormat) {
    Disk disk(fixture());
    // (12): grown list asked in format 4, answered in 5; header alone.
    EXPECT_EQ(run(disk, cdb({0xB7, 0x0c, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0})).data, (Bytes{0, 0x0d, 0, 0, 0, 0, 0, 24}));
    // (10): the whole list, three 8-byte descriptors.
    const Reply ten = run(disk, cdb({0x37, 0, 0x0c, 0, 0, 0, 0, 0x01, 0, 0}));
    // The ten-byte command has a 4-byte header with a 16-bit length; three descriptors of 8 bytes
    // make the 24. In the twelve-byte form the header is 8 bytes long.
    ASSERT_EQ(ten.data.size(), 4u + 24u);
    EXPECT_EQ(Bytes(ten.data.begin(), ten.data.begin() + 4), (Bytes{0, 0x0d, 0, 24}));
    // Primary list only: empty.
    EXPECT_EQ(run(disk, cdb({0x37, 0, 0x14, 0, 0, 0, 0, 0x01, 0, 0})).data, (Bytes{0, 0x15, 0, 0}));
}

// Here the sense travels as ordinary data under GOOD status. Key 0 with 5Dh/10h is therefore a
// warning and not a command failure. Setting bit 0 of byte 1 asks for the descriptor format, where
// key, code and qualifier sit in bytes 1 to 3.
TEST(ScsiTargetDisk, RequestSenseReportsTheInformationalException) {
    Disk disk(fixture());
    const Reply fixed = run(disk, cdb({0x03, 0, 0, 0, 252, 0}));
    ASSERT_EQ(fixed.status, kStatusGood);
    ASSERT_EQ(fixed.data.size(), 18u);
    EXPECT_EQ(fixed.data[2], 0x00);
    EXPECT_EQ(fixed.data[12], 0x5d);
    EXPECT_EQ(fixed.data[13], 0x10);
    EXPECT_EQ(run(disk, cdb({0x03, 1, 0, 0, 252, 0})).data, (Bytes{0x72, 0x00, 0x5d, 0x10, 0, 0, 0, 0}));
}

// Gives each test its own disk and a clock that stands still until the test moves it, so a
// 60-second self-test can be finished without waiting.
class ScsiTargetSelfTests : public ::testing::Test {
protected:
    Bytes selfTestLog() { return run(disk, cdb({0x4D, 0, 0x50, 0, 0, 0, 0, 0x04, 0, 0})).data; }
    // Parameter n's first value byte: self-test code and result.
    std::uint8_t codeAndResult(int n) { return selfTestLog()[4 + 20 * (n - 1) + 4]; }
    // The self-test code occupies the top three bits of byte 1: code 2 is sent as 40h and code 5
    // as A0h. The cast is needed because the shift yields an int, which a braced list of bytes
    // does not accept.
    Reply diagnostic(std::uint8_t code) { return run(disk, cdb({0x1D, static_cast<std::uint8_t>(code << 5), 0, 0, 0, 0})); }

    // Must stay declared before the disk: members are initialized in order of declaration, and the
    // disk receives a function that reads this one.
    std::chrono::steady_clock::time_point now{};
    // The null pointer means no ATA forwarder. The clock function captures this fixture and reads
    // the current value at each call, so adding to the time in a test is seen by the disk's next
    // command.
    Disk disk{fixture(), nullptr, [this] { return now; }};
};

// The log is a 4-byte header and 20 parameters of 20 bytes, 404 in all. The new result reads 20h
// (code 1, result 0), is stamped with hour 65 from the 3900 minutes in log page 15h, and has an
// address of all ones, since no block failed.
TEST_F(ScsiTargetSelfTests, ShortTestCompletesAtOnceOnTop) {
    ASSERT_EQ(diagnostic(1).status, kStatusGood);
    const Bytes log = selfTestLog();
    ASSERT_EQ(log.size(), 404u);
    EXPECT_EQ(Bytes(log.begin() + 4, log.begin() + 24),
              (Bytes{0x00, 0x01, 0x03, 0x10, 0x20, 0x00, 0x00, 65, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0,
                     0, 0}));
    // The earlier result moved to parameter 2.
    EXPECT_EQ(Bytes(log.begin() + 24, log.begin() + 32), (Bytes{0x00, 0x02, 0x03, 0x10, 0x20, 0x00, 0x00, 0x10}));
}

// The result byte holds the code in its top three bits and the outcome in the low four: 4Fh is
// code 2 in progress, 40h the same test completed, 41h aborted on request.
TEST_F(ScsiTargetSelfTests, ExtendedTestRunsUntilItsTimeOrAnAbort) {
    ASSERT_EQ(diagnostic(2).status, kStatusGood);
    EXPECT_EQ(codeAndResult(1), 0x4F);  // in progress
    // A second test is refused while one is running, and it must leave no entry behind. The last
    // three checks below depend on that: they find the aborted test, the completed one and then
    // the fixture's own result.
    expectSense(diagnostic(1), kSenseNotReady, 0x04, 0x09);
    // Moves the clock by exactly the scenario's duration, so a test counts as finished when its
    // time is reached, not just once it has passed.
    now += std::chrono::seconds(60);
    EXPECT_EQ(codeAndResult(1), 0x40);  // completed

    ASSERT_EQ(diagnostic(2).status, kStatusGood);
    // Code 4 aborts the background test. It rewrites the running entry and adds none of its own.
    ASSERT_EQ(diagnostic(4).status, kStatusGood);
    EXPECT_EQ(codeAndResult(1), 0x41);  // aborted by the application client
    EXPECT_EQ(codeAndResult(2), 0x40);
    EXPECT_EQ(codeAndResult(3), 0x20);
}

TEST_F(ScsiTargetSelfTests, TwentyResultsAtMost) {
    // With the fixture's own result, 25 more make 26 for 20 places. New results enter at parameter
    // 1 and push the rest down, so the six oldest are dropped while the codes stay 1 to 20.
    for (int i = 0; i < 25; ++i) ASSERT_EQ(diagnostic(5).status, kStatusGood);
    const Bytes log = selfTestLog();
    ASSERT_EQ(log.size(), 404u);
    EXPECT_EQ(log[4 + 20 * 19 + 1], 20);  // the last parameter code
    EXPECT_EQ(log[4 + 20 * 19 + 4], 0xA0);  // foreground short everywhere: the original fell off
}

TEST(ScsiTargetDisk, SelfTestCodesNeedASelfTestLog) {
    Scenario scenario = fixture();
    // The index depends on the order of the log lines in the fixture, so the next line verifies
    // that the right page has gone before anything is concluded from its absence.
    scenario.logPages.erase(scenario.logPages.begin() + 2);  // 10h
    ASSERT_EQ(scenario.logPage(0x10, 0), nullptr);
    Disk disk(std::move(scenario));
    expectSense(run(disk, cdb({0x1D, 0x20, 0, 0, 0, 0})), kSenseIllegalRequest, 0x24, 0x00);
    // 04h is the bit for the default self-test, with the code field left at zero. It succeeds
    // without a log, so the missing page blocks just the test that was asked for by code.
    EXPECT_EQ(run(disk, cdb({0x1D, 0x04, 0, 0, 0, 0})).status, kStatusGood);  // the default self-test
}

// Stands in for the far side of the pass-through: it notes what it was handed and answers with a
// fixed reply. That reply has an error status, sense and data together, so a Disk that dropped one
// of them would be noticed.
class RecordingForwarder : public AtaForwarder {
public:
    Reply forward(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                  std::size_t transferLength) override {
        // The spans refer to the caller's memory, so the command is copied to be compared after
        // the call has returned.
        seen = Bytes(cdb.begin(), cdb.end());
        seenOut = dataOut.size();
        seenTransfer = transferLength;
        return {kStatusCheckCondition, {0x72, 0x01, 0x00, 0x1d}, Bytes(512, 0xA5)};
    }
    Bytes seen;
    std::size_t seenOut = 0;
    std::size_t seenTransfer = 0;
};

// The forwarder comes first so that it outlives the disk that is given its address. Both opcodes,
// 85h and A1h, have to arrive unchanged, and the reply has to come back with its status, sense and
// data as they were.
TEST(ScsiTargetDisk, AtaPassThroughGoesOnAsItCame) {
    RecordingForwarder forwarder;
    Disk disk(fixture(), &forwarder);
    const Bytes identify = cdb({0x85, 0x08, 0x2e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0});
    const Reply reply = disk.execute(identify, Bytes(512, 0), 512);
    EXPECT_EQ(forwarder.seen, identify);
    EXPECT_EQ(forwarder.seenTransfer, 512u);
    EXPECT_EQ(reply.status, kStatusCheckCondition);
    EXPECT_EQ(reply.sense, (Bytes{0x72, 0x01, 0x00, 0x1d}));
    EXPECT_EQ(reply.data, Bytes(512, 0xA5));
    const Bytes twelve = cdb({0xA1, 0x08, 0x2e, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0});
    disk.execute(twelve, {}, 512);
    EXPECT_EQ(forwarder.seen, twelve);
}

// An SSD behind the SAT layer: pages 01h, 05h and 07h of log 04h (02h-04h
// absent), readable through both log commands.
constexpr std::string_view kAtaFixture = R"(# ata fixture
ata-drive VANTREL TEST SSD 240GB | SN-0042 | 1.0
blocks 468862128
rotation 1
form-factor 3
ata-smart-log-statistics yes
ata-attribute 9 0032 98 98 4321
ata-attribute 194 0022 64 40 36
ata-threshold 194 10
ata-statistic 07 008 e0 5d              # given before page 01h: sorted on loading
ata-statistic 01 010 c0 3039
ata-statistic 01 038 80 0
ata-statistic 05 028 c8 fb
)";

Scenario ataFixture() {
    return parseScenario(kAtaFixture, "ata.txt");
}

// The bytes 4Fh and C2h must accompany SMART commands, or the drive aborts them. The low byte is
// left zero so that a log address can be put in: log 04h gives C24F04h.
constexpr std::uint64_t kSmartLba = 0xC24F00;  // the SMART signature in LBA 23:8
constexpr std::uint8_t kSmart = 0xB0;

// Test cases fill this by position, as command, features, count, lba. Reordering the members would
// change the meaning of those lists, often without a compile error.
struct AtaCommand {
    std::uint8_t command = 0;
    std::uint8_t features = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
};

// As smartctl sends them: PIO data-in with the sector count in the count
// register, or non-data; CK_COND when the registers are wanted back.
Bytes passThrough16(const AtaCommand& c, bool dataIn, bool checkCondition = false) {
    // READ LOG EXT is the one command built here as a 48-bit one; the EXTEND bit tells the
    // receiver that the high halves of the registers count.
    const bool extend = c.command == 0x2F;
    const auto b = [](std::uint64_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); };
    // Byte 1 is the protocol shifted left by one (4 is PIO data-in, 3 non-data) plus EXTEND, so a
    // plain read gives 08h. Byte 2 adds 02h for data, meaning that the length is in the count
    // register; a plain read gives 0Eh, and 2Eh with CK_COND. Registers go high half before low
    // half, which is why address bits 31:24 stand in front of 7:0.
    return {0x85,
            static_cast<std::uint8_t>((dataIn ? 4 : 3) << 1 | (extend ? 1 : 0)),
            static_cast<std::uint8_t>((checkCondition ? 0x20 : 0) | 0x0c | (dataIn ? 0x02 : 0)),
            0, c.features, b(c.count, 8), b(c.count, 0), b(c.lba, 24), b(c.lba, 0), b(c.lba, 32), b(c.lba, 8),
            b(c.lba, 40), b(c.lba, 16), 0x40, c.command, 0};
}

// The short form has room for 8 bits of count and 24 bits of address and has no EXTEND bit, so
// larger values are cut off. It suits the 28-bit commands alone.
Bytes passThrough12(const AtaCommand& c, bool dataIn, bool checkCondition = false) {
    return {0xA1,
            static_cast<std::uint8_t>((dataIn ? 4 : 3) << 1),
            static_cast<std::uint8_t>((checkCondition ? 0x20 : 0) | 0x0c | (dataIn ? 0x02 : 0)),
            c.features, static_cast<std::uint8_t>(c.count), static_cast<std::uint8_t>(c.lba),
            static_cast<std::uint8_t>(c.lba >> 8), static_cast<std::uint8_t>(c.lba >> 16), 0x40, c.command, 0, 0};
}

// The log address goes in the low byte and the page number above it: page 5 of log 04h becomes
// address 504h. The count is the number of pages to read.
Bytes readLogExt(std::uint8_t log, std::uint16_t page, std::uint16_t count) {
    return passThrough16({0x2F, 0, count, std::uint64_t{page} >> 8 << 40 | (std::uint64_t{page} & 0xFF) << 8 | log}, true);
}

// SMART READ LOG has no field for a first page, so a read starts at page 0, and a later page can
// be reached just by asking for enough sectors.
Bytes smartReadLog(std::uint8_t log, std::uint8_t sectors) {
    return passThrough16({kSmart, 0xD5, sectors, kSmartLba | log}, true);
}

// ATA data structures are made of little-endian 16-bit words. The index counts words, not bytes:
// word 100 is bytes 200 and 201.
std::uint16_t word(const Bytes& block, std::size_t index) {
    return static_cast<std::uint16_t>(block[2 * index] | block[2 * index + 1] << 8);
}

// Adds modulo 256. In a block that ends with a checksum byte the total comes out as 0, which is
// what the callers test.
std::uint8_t sum(const Bytes& block) {
    std::uint8_t total = 0;
    for (const std::uint8_t byte : block) total = static_cast<std::uint8_t>(total + byte);
    return total;
}

// Descriptor sense with the ATA Status Return descriptor; registers are
// error, count, LBA 7:0, 15:8, 23:16, device, status (their low halves).
void expectStatusReturn(const Reply& reply, std::uint8_t key, std::uint8_t ascq, const Bytes& registers) {
    // 8 header bytes and a descriptor of 14 make 22. Byte 7 holds the 14, byte 8 the descriptor
    // type 09h and byte 9 the 12 bytes that follow.
    ASSERT_EQ(reply.status, kStatusCheckCondition);
    ASSERT_EQ(reply.sense.size(), 22u);
    EXPECT_EQ(Bytes(reply.sense.begin(), reply.sense.begin() + 10), (Bytes{0x72, key, 0x00, ascq, 0, 0, 0, 14, 0x09, 12}));
    // The low halves of count and address sit at odd offsets; the even offsets between them hold
    // the high halves and are not compared. Byte 10, skipped as well, carries the EXTEND bit.
    const Bytes& d = reply.sense;
    EXPECT_EQ((Bytes{d[11], d[13], d[15], d[17], d[19], d[20], d[21]}), registers);
}

TEST(ScsiTargetAtaDrive, AnswersItsCommandsAsASatLayerDoes) {
    Scenario scenario = ataFixture();
    // Set before the drive is built. It shows up in SMART RETURN STATUS, where the address bytes
    // 4Fh and C2h come back as F4h and 2Ch; the other cases are unaffected.
    scenario.ataDrive->failing = true;
    EmulatedAtaDrive drive(scenario);
    // The register list also selects the kind of reply expected. An empty one means no sense at
    // all; error 04h in front means a command the drive aborted; otherwise the registers were
    // asked for and the command worked. In the status register 50h stands for success, and 51h
    // adds the error bit.
    const struct {
        const char* what;
        Bytes cdb;
        std::uint8_t status;
        std::size_t data;
        Bytes registers;  // from the sense, when there is one
    } cases[] = {
        {"IDENTIFY DEVICE", passThrough16({0xEC, 0, 1, 0}, true), kStatusGood, 512, {}},
        {"SMART READ DATA", passThrough16({kSmart, 0xD0, 1, kSmartLba}, true), kStatusGood, 512, {}},
        {"SMART READ THRESHOLDS", passThrough16({kSmart, 0xD1, 1, kSmartLba}, true), kStatusGood, 512, {}},
        {"SMART ENABLE", passThrough16({kSmart, 0xD8, 0, kSmartLba}, false), kStatusGood, 0, {}},
        // Registers only with CK_COND: a failing drive's status, the power mode.
        {"SMART RETURN STATUS", passThrough16({kSmart, 0xDA, 0, kSmartLba}, false, true), kStatusCheckCondition, 0,
         {0x00, 0x00, 0x00, 0xF4, 0x2C, 0x40, 0x50}},
        {"SMART RETURN STATUS, no CK_COND", passThrough16({kSmart, 0xDA, 0, kSmartLba}, false), kStatusGood, 0, {}},
        {"CHECK POWER MODE", passThrough16({0xE5, 0, 0, 0}, false, true), kStatusCheckCondition, 0,
         {0x00, 0xFF, 0x00, 0x00, 0x00, 0x40, 0x50}},
        {"IDENTIFY with CK_COND: data and registers", passThrough16({0xEC, 0, 1, 0}, true, true), kStatusCheckCondition,
         512, {0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x50}},
        {"IDENTIFY through ATA PASS-THROUGH(12)", passThrough12({0xEC, 0, 1, 0}, true), kStatusGood, 512, {}},
        // Aborted by the drive: ERR and ABRT, whatever the command.
        {"SMART EXECUTE OFF-LINE IMMEDIATE", passThrough16({kSmart, 0xD4, 0, kSmartLba | 1}, false),
         kStatusCheckCondition, 0, {0x04, 0x00, 0x01, 0x4F, 0xC2, 0x40, 0x51}},
        {"SMART without its signature", passThrough16({kSmart, 0xD0, 1, 0}, true), kStatusCheckCondition, 0,
         {0x04, 0x01, 0x00, 0x00, 0x00, 0x40, 0x51}},
        {"READ SECTORS", passThrough12({0x20, 0, 1, 0}, true), kStatusCheckCondition, 0,
         {0x04, 0x01, 0x00, 0x00, 0x00, 0x40, 0x51}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The transfer length is the size the case expects, so it is 0 for non-data commands and
        // for the aborted ones.
        const Reply reply = drive.forward(c.cdb, {}, c.data);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.data.size(), c.data);
        // A successful command with CK_COND still ends in CHECK CONDITION, but with the key for a
        // recovered error and qualifier 1Dh. Status alone therefore does not separate success from
        // failure; the key does.
        if (c.registers.empty()) EXPECT_TRUE(reply.sense.empty());
        else if (c.registers[0] == 0x04) expectStatusReturn(reply, kSenseAbortedCommand, 0x00, c.registers);
        else expectStatusReturn(reply, kSenseRecoveredError, 0x1D, c.registers);
    }
}

// The command blocks here are well formed but contradict the ATA command they carry: a read sent
// as non-data, a non-data command sent as a read, and a read with its direction reversed.
TEST(ScsiTargetAtaDrive, RefusesACdbThatMovesDataTheWrongWay) {
    EmulatedAtaDrive drive(ataFixture());
    Bytes identifyAsNonData = passThrough16({0xEC, 0, 1, 0}, false);
    Bytes enableAsDataIn = passThrough16({kSmart, 0xD8, 1, kSmartLba}, true);
    Bytes identifyToDevice = passThrough16({0xEC, 0, 1, 0}, true);
    // Clearing bit 3 turns 0Eh into 06h, which leaves the length bits alone and changes the
    // direction only.
    identifyToDevice[2] &= static_cast<std::uint8_t>(~0x08);  // T_DIR: data-out
    for (const Bytes& cdb : {identifyAsNonData, enableAsDataIn, identifyToDevice}) {
        const Reply reply = drive.forward(cdb, {}, 512);
        // These are refused before they count as drive commands, so the sense is in fixed format
        // with an invalid field, not the descriptor with ATA registers that an aborted command
        // returns.
        expectSense(reply, kSenseIllegalRequest, 0x24, 0x00);
        // Bytes 16 and 17 point to the offending CDB byte, high half first. It is byte 1 even for
        // the third block, whose altered bit is in byte 2.
        EXPECT_EQ(reply.sense[16] << 8 | reply.sense[17], 1);  // the protocol's byte
    }
}

TEST(ScsiTargetAtaDrive, IdentifyDeviceFromTheScenario) {
    Scenario scenario = ataFixture();
    EmulatedAtaDrive ssd(scenario);
    const Bytes identify = ssd.forward(passThrough16({0xEC, 0, 1, 0}, true), {}, 512).data;
    ASSERT_EQ(identify.size(), 512u);
    EXPECT_EQ(word(identify, 0), 0x0040);
    // ATA strings: the first character of each pair in the high byte, space padded.
    EXPECT_EQ(std::string(identify.begin() + 20, identify.begin() + 40), "NS0-40 2            ");
    // The swap works in pairs, padding included: "1.0" is stored as "1." and "0 ", and reads back
    // as ".1" and " 0".
    EXPECT_EQ(std::string(identify.begin() + 46, identify.begin() + 54), ".1 0    ");
    EXPECT_EQ(std::string(identify.begin() + 54, identify.begin() + 70), "AVTNER LETTSS DS");
    EXPECT_EQ(word(identify, 82) & 0x0001, 1);  // SMART supported
    EXPECT_EQ(word(identify, 85) & 0x0001, 1);  // and enabled
    // The mask takes bit 5 for general purpose logging together with bits 15 and 14, which must
    // read 01 for the word to be valid. With logging turned off, the same mask gives 4000h.
    EXPECT_EQ(word(identify, 84) & 0xC020, 0x4020);  // GPL
    EXPECT_EQ(word(identify, 87) & 0xC020, 0x4020);
    EXPECT_EQ(word(identify, 83) & 0x0400, 0x0400);  // 48-bit addresses
    // The capacity is spread over four words, lowest first. The upper ones are widened to 64 bits
    // before shifting, since a shift by 32 or 48 would not fit in an int.
    const std::uint64_t sectors = std::uint64_t{word(identify, 103)} << 48 | std::uint64_t{word(identify, 102)} << 32 |
                                  std::uint64_t{word(identify, 101)} << 16 | word(identify, 100);
    EXPECT_EQ(sectors, 468862128u);
    // 4000h marks the word as valid and nothing more. For 4096-byte sectors bit 12 is added,
    // giving 5000h, which says that words 117 and 118 hold the sector size.
    EXPECT_EQ(word(identify, 106), 0x4000);  // 512-byte logical sectors
    EXPECT_EQ(word(identify, 168), 3);
    EXPECT_EQ(word(identify, 217), 1);  // solid state
    EXPECT_EQ(identify[510], 0xA5);
    // The last byte is chosen so that the 512 bytes add up to 0 modulo 256; the byte before it is
    // the A5h signature that announces the checksum.
    EXPECT_EQ(sum(identify), 0);

    // Without GPL, with 4096-byte sectors (words 117-118 count words), spinning.
    scenario.ataDrive->gpl = false;
    // A second drive is built from the changed scenario, as the block size and rotation rate are
    // to be seen in its identify data.
    scenario.blockSize = 4096;
    scenario.rotationRate = 7200;
    EmulatedAtaDrive disk(scenario);
    const Bytes other = disk.forward(passThrough16({0xEC, 0, 1, 0}, true), {}, 512).data;
    ASSERT_EQ(other.size(), 512u);
    EXPECT_EQ(word(other, 84) & 0xC020, 0x4000);
    EXPECT_EQ(word(other, 87) & 0xC020, 0x4000);
    EXPECT_EQ(word(other, 106), 0x5000);
    // 4096 bytes are 2048 words. The rotation word below holds the rate itself, except that 1
    // means a drive that does not rotate.
    EXPECT_EQ(word(other, 117) | word(other, 118) << 16, 2048);
    EXPECT_EQ(word(other, 217), 7200);
    EXPECT_EQ(sum(other), 0);
}

// Entries are 12 bytes long and start at byte 2, so the two attributes fill bytes 2 to 25. The raw
// value is little-endian: 4321 is 10E1h and appears as E1h, 10h.
TEST(ScsiTargetAtaDrive, SmartDataAndThresholds) {
    EmulatedAtaDrive drive(ataFixture());
    const Bytes data = drive.forward(passThrough16({kSmart, 0xD0, 1, kSmartLba}, true), {}, 512).data;
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(word(data, 0), 0x0010);
    // ID, flags, value, worst, six raw bytes, reserved.
    EXPECT_EQ(Bytes(data.begin() + 2, data.begin() + 26),
              (Bytes{9, 0x32, 0, 98, 98, 0xE1, 0x10, 0, 0, 0, 0, 0, 194, 0x22, 0, 64, 40, 36, 0, 0, 0, 0, 0, 0}));
    // An ID of 0 marks an unused entry.
    EXPECT_EQ(data[26], 0);  // no third attribute
    EXPECT_EQ(sum(data), 0);
    // The threshold table keeps the attributes in the same order and places. Attribute 9 has no
    // threshold line in the fixture and still gets an entry, with threshold 0.
    const Bytes thresholds = drive.forward(passThrough16({kSmart, 0xD1, 1, kSmartLba}, true), {}, 512).data;
    ASSERT_EQ(thresholds.size(), 512u);
    EXPECT_EQ(Bytes(thresholds.begin() + 2, thresholds.begin() + 16), (Bytes{9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 194, 10}));
    EXPECT_EQ(sum(thresholds), 0);
}

// Qword index of a page in a read of whole pages.
std::uint64_t qword(const Bytes& pages, std::size_t page, std::size_t offset) {
    // Combines eight bytes, lowest first. In a statistic the top byte holds the flags and the
    // other seven the value: flags C0h with 3039h read as C000000000003039h. The page argument
    // counts from the start of the read, so after a read from page 05h, index 2 is page 07h.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{pages[page * 512 + offset + i]} << (8 * i);
    return value;
}

TEST(ScsiTargetAtaDrive, StatisticsThroughSmartReadLogFromPageZero) {
    EmulatedAtaDrive drive(ataFixture());
    // The SMART log directory: version 1, log 04h of eight pages (00h-07h).
    const Bytes directory = drive.forward(smartReadLog(0x00, 1), {}, 512).data;
    ASSERT_EQ(directory.size(), 512u);
    EXPECT_EQ(word(directory, 0), 1);
    // Word 4 is the size of log 04h in pages. It is the highest page number plus one, not the
    // number of pages that have statistics, which is four with the page list.
    EXPECT_EQ(word(directory, 4), 8);
    // Two bytes differ from zero, the version and the size of log 04h, so the directory announces
    // no further log.
    EXPECT_EQ(std::count(directory.begin(), directory.end(), 0), 512 - 2);

    const Reply reply = drive.forward(smartReadLog(0x04, 8), {}, 8 * 512);
    ASSERT_EQ(reply.status, kStatusGood);
    const Bytes& log = reply.data;
    ASSERT_EQ(log.size(), 8u * 512);
    // Page 00h: revision 1, page 00h, four entries, 00h first.
    EXPECT_EQ(Bytes(log.begin(), log.begin() + 13), (Bytes{0x01, 0, 0x00, 0, 0, 0, 0, 0, 4, 0x00, 0x01, 0x05, 0x07}));
    // The revision 1 is in the lowest word and the page number in byte 2, hence 10001h for page
    // 01h and 50001h for page 05h.
    EXPECT_EQ(qword(log, 1, 0), 0x0000000000010001u);  // each page's header: revision, number
    EXPECT_EQ(qword(log, 1, 0x10), 0xC000000000003039u);
    EXPECT_EQ(qword(log, 1, 0x38), 0x8000000000000000u);  // supported, not valid
    EXPECT_EQ(qword(log, 5, 0x28), 0xC8000000000000FBu);
    EXPECT_EQ(qword(log, 7, 0x08), 0xE00000000000005Du);
    // Pages without statistics still take up 512 bytes, filled with zeros. Without them page 05h
    // would not be at five times 512 in a read that starts from page 0.
    for (const std::size_t absent : {2u, 3u, 4u}) {
        SCOPED_TRACE(absent);
        EXPECT_TRUE(std::all_of(log.begin() + absent * 512, log.begin() + (absent + 1) * 512, [](auto b) { return b == 0; }));
    }
    // Nine sectors is one more than the log holds.
    expectStatusReturn(drive.forward(smartReadLog(0x04, 9), {}, 9 * 512), kSenseAbortedCommand, 0x00,
                       {0x04, 0x09, 0x04, 0x4F, 0xC2, 0x40, 0x51});
}

TEST(ScsiTargetAtaDrive, StatisticsThroughReadLogExtByPage) {
    Scenario scenario = ataFixture();
    // Closes the SMART route to the statistics and leaves READ LOG EXT open, so the two routes can
    // be told apart.
    scenario.ataDrive->smartLogStatistics = false;
    EmulatedAtaDrive drive(scenario);
    const Bytes directory = drive.forward(readLogExt(0x00, 0, 1), {}, 512).data;
    ASSERT_EQ(directory.size(), 512u);
    EXPECT_EQ(word(directory, 0), 1);
    EXPECT_EQ(word(directory, 4), 8);
    // Page 05h alone, then 05h-07h in one read.
    const Bytes five = drive.forward(readLogExt(0x04, 5, 1), {}, 512).data;
    ASSERT_EQ(five.size(), 512u);
    EXPECT_EQ(qword(five, 0, 0), 0x0000000000050001u);
    EXPECT_EQ(qword(five, 0, 0x28), 0xC8000000000000FBu);
    // A read may begin at any page the log holds, and the reply then starts with that page. Index
    // 2 in this one is page 07h.
    const Bytes three = drive.forward(readLogExt(0x04, 5, 3), {}, 3 * 512).data;
    ASSERT_EQ(three.size(), 3u * 512);
    EXPECT_EQ(qword(three, 2, 0x08), 0xE00000000000005Du);

    // The SMART log directory no longer lists log 04h, nor does SMART READ LOG read it.
    EXPECT_EQ(word(drive.forward(smartReadLog(0x00, 1), {}, 512).data, 4), 0);
    // First page plus count must stay within the eight pages: page 7 with count 2 would need a
    // page 08h. A count of zero is refused too, not treated as an empty success.
    const struct {
        const char* what;
        Bytes cdb;
    } aborted[] = {
        {"SMART READ LOG of an unlisted log 04h", smartReadLog(0x04, 1)},
        {"a log it does not keep", readLogExt(0x03, 0, 1)},
        {"a page past the log", readLogExt(0x04, 8, 1)},
        {"pages past the log", readLogExt(0x04, 7, 2)},
        {"no pages", readLogExt(0x04, 0, 0)},
        {"the directory's second page", readLogExt(0x00, 1, 1)},
    };
    for (const auto& c : aborted) {
        SCOPED_TRACE(c.what);
        const Reply reply = drive.forward(c.cdb, {}, 512);
        ASSERT_EQ(reply.sense.size(), 22u);
        // In descriptor format the key is in byte 1, not in byte 2 as in the fixed format. Byte 21
        // is the ATA status register.
        EXPECT_EQ(reply.sense[1], kSenseAbortedCommand);
        EXPECT_EQ(reply.sense[21], 0x51);
        EXPECT_TRUE(reply.data.empty());
    }
    // READ LOG EXT is 48-bit: EXTEND comes back in the descriptor.
    EXPECT_EQ(drive.forward(readLogExt(0x03, 0, 1), {}, 512).sense[10], 0x01);
}

// The counterpart of turning off the SMART route: READ LOG EXT is aborted even for the directory,
// while SMART READ LOG still delivers the eight pages because the fixture enables it.
TEST(ScsiTargetAtaDrive, WithoutGeneralPurposeLoggingReadLogExtAborts) {
    Scenario scenario = ataFixture();
    scenario.ataDrive->gpl = false;
    EmulatedAtaDrive drive(scenario);
    for (const std::uint8_t log : {0x00, 0x04}) {
        SCOPED_TRACE(log);
        EXPECT_EQ(drive.forward(readLogExt(log, 0, 1), {}, 512).sense[1], kSenseAbortedCommand);
    }
    EXPECT_EQ(drive.forward(smartReadLog(0x04, 8), {}, 8 * 512).data.size(), 8u * 512);
}

TEST(ScsiTargetAtaDrive, TheDiskSendsPassThroughToItAndKeepsTheSatTexts) {
    const Scenario scenario = ataFixture();
    EXPECT_EQ(scenario.vendor, "ATA");
    EXPECT_EQ(scenario.product, "VANTREL TEST SSD");  // the model's first 16 characters
    EXPECT_EQ(scenario.revision, "1.0");             // the firmware's first four: its last four are blank
    EXPECT_EQ(scenario.serial, "SN-0042");
    // The fixture gives page 07h first, so finding 01h in front and 07h at the back shows that
    // loading sorted the entries.
    ASSERT_EQ(scenario.ataDrive->statistics.size(), 4u);
    EXPECT_EQ(scenario.ataDrive->statistics.front().page, 0x01);
    EXPECT_EQ(scenario.ataDrive->statistics.back().page, 0x07);
    // Drive and disk are built from the same scenario, so the inquiry texts and the identify data
    // describe one device. The drive is declared first and so outlives the disk that points to it.
    EmulatedAtaDrive drive(scenario);
    Disk disk(scenario, &drive);
    const Reply reply = run(disk, passThrough16({0xEC, 0, 1, 0}, true), 512);
    EXPECT_EQ(reply.status, kStatusGood);
    EXPECT_EQ(reply.data.size(), 512u);
    const Bytes inquiry = run(disk, cdb({0x12, 0, 0, 0, 36, 0})).data;
    ASSERT_EQ(inquiry.size(), 36u);
    // The product fills its 16 characters completely, so the revision follows without a blank; the
    // three-character revision is padded to four.
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.end()), "ATA     VANTREL TEST SSD1.0 ");
}

}  // namespace
}  // namespace vantrel::scsi_target
