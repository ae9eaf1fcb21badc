// SCSI disks on the simulated bus: the exact requests that read them, their
// values from the log pages, and the verdict with its reasons.

#include "platform/request_names.h"
#include "platform/sim/sim_bus.h"
#include "reading/judgement.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vantrel::reading {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out one log parameter: a two-byte code with the high byte first, a fixed 0x02, the value's
// length in one byte, then the value. parameter(0x0005, {0, 0, 0x10, 0, 0, 0}) gives 00 05 02 06
// and the six bytes. A value must stay within 255 bytes, since the length is cut to one byte.
Bytes parameter(unsigned code, std::initializer_list<std::uint8_t> value)
{
    Bytes p = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code), 0x02,
               static_cast<std::uint8_t>(value.size())};
    for (const std::uint8_t b : value)
        p.push_back(b);
    return p;
}

// Joins the parameters first, because the length goes in front of them. That length, high byte
// first, counts the body without the page's own four bytes: one parameter with a four-byte value
// makes 8, in a page of 12 bytes.
Bytes logPage(std::uint8_t code, std::initializer_list<Bytes> parameters)
{
    Bytes body;
    for (const Bytes& p : parameters)
        for (const std::uint8_t b : p)
            body.push_back(b);
    Bytes page = {code, 0, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    for (const std::uint8_t b : body)
        page.push_back(b);
    return page;
}

// An error counter page: corrected, bytes processed, uncorrected.
Bytes counters(std::uint8_t page, std::uint8_t corrected, std::uint8_t uncorrected)
{
    // Both counts land in the lowest byte of a four-byte number, so a test can ask for 0 to 255.
    // The middle parameter is 10000000h, 268435456 bytes, and is the source of the "268.4 MB" in
    // the hint.
    return logPage(page, {parameter(0x0003, {0, 0, 0, corrected}), parameter(0x0005, {0, 0, 0x10, 0, 0, 0}),
                          parameter(0x0006, {0, 0, 0, uncorrected})});
}

// One self-test result: code, result, number, power-on hours.
Bytes selfTest(unsigned slot, std::uint8_t code, std::uint8_t result, std::uint8_t number, std::uint8_t hours)
{
    // The code takes the top three bits of the first byte and the result the bits below: code 1
    // with result 5 gives 0x25. The value must come to 16 bytes, with the hours in its fourth.
    return parameter(slot, {static_cast<std::uint8_t>(code << 5 | result), number, 0, hours, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
}

// The starting point of the other tests, which change one or two things in it, so a value altered
// here moves the expectations of several tests.
sim::SimDrive healthyDisk()
{
    sim::SimDrive d;
    d.scsi = true;
    d.scsiVendor = "SEAGATE";
    d.scsiModel = "ST4000NM0023";
    d.scsiRev = "0004";
    d.scsiSerial = "Z1Z0ABCD";
    d.transport = "SAS";
    // The order matters: tests replace pages by position, with 0 for page 02h, 3 for 0Dh, 5 for
    // 10h and the last for 2Fh. A new page belongs in front of none of these unless those indexes
    // move with it.
    d.logPages = {counters(0x02, 4, 0),
                  counters(0x03, 7, 0),
                  logPage(0x06, {parameter(0, {0, 0, 0, 2})}),
                  logPage(0x0D, {parameter(0, {0, 34}), parameter(1, {0, 68})}),
                  logPage(0x0E, {parameter(3, {0, 0, 0xC3, 0x50}), parameter(4, {0, 0, 0, 42})}),
                  logPage(0x10, {selfTest(1, 1, 0, 3, 100)}),
                  logPage(0x15, {parameter(0, {0, 0, 0x0E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0})}),
                  logPage(0x2F, {parameter(0, {0, 0, 33})})};
    // The second byte counts the ten bytes after it. Tests overwrite index 2, the flags, and index
    // 3, the MRIE value.
    d.ieModePage = {0x1C, 0x0A, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 1};  // DEXCPT 0, MRIE 4
    return d;
}

// Puts the drive at position 4 and reads that same position as a SCSI drive; the two numbers must
// agree. The drive is taken by value, so a caller can change its own copy first and move it in.
DriveReading readOne(sim::SimDrive drive, sim::SimBus** busOut = nullptr)
{
    sim::SimBusModel model;
    model.drives[4] = std::move(drive);
    auto bus = std::make_shared<sim::SimBus>(std::move(model));
    const auto session = bus->opener()({"test", 0, 0, 0});
    DriveReading r = readDrive(*session, 4, platform::DriveKind::Scsi);
    if (busOut)
        *busOut = bus.get();
    return r;
}

TEST(ScsiReading, AHealthyDiskItsIdentityValuesAndExactRequests)
{
    sim::SimBusModel model;
    model.drives[4] = healthyDisk();
    auto bus = std::make_shared<sim::SimBus>(std::move(model));
    const auto session = bus->opener()({"test", 0, 0, 0});
    const DriveReading r = readDrive(*session, 4, platform::DriveKind::Scsi);

    // The list is compared whole, so a request that is added, dropped, repeated or sent in another
    // order fails the test.
    std::vector<std::string> sent;
    for (const sim::LoggedRequest& l : bus->log())
        if (l.kind == sim::LoggedRequest::Kind::Scsi)
            sent.push_back(platform::requestName(l.scsi));
    // Only the pages the disk lists; nothing that writes.
    EXPECT_EQ(sent, (std::vector<std::string>{"scsi-inquiry", "scsi-vpd-80", "scsi-log-00", "scsi-log-02",
                                              "scsi-log-03", "scsi-log-06", "scsi-log-0D", "scsi-log-0E",
                                              "scsi-log-10", "scsi-log-15", "scsi-log-2F", "scsi-mode-1C",
                                              "scsi-defects"}));
    EXPECT_EQ(r.model, "SEAGATE ST4000NM0023");
    EXPECT_EQ(r.firmware, "0004");
    EXPECT_EQ(r.serial, "Z1Z0ABCD");
    EXPECT_TRUE(r.smartEnabled);
    ASSERT_TRUE(r.scsi);
    EXPECT_EQ(r.scsi->temperature, 34);
    EXPECT_EQ(r.scsi->tripTemperature, 68);
    EXPECT_EQ(r.scsi->startStopCycles, 42u);
    EXPECT_EQ(r.scsi->specifiedStartStopCycles, 50000u);
    // The corrected counts differ on purpose, 7 on page 03h and 4 on page 02h: if reads and writes
    // were swapped, this line would see 4.
    EXPECT_EQ(r.scsi->read.corrected, 7u);
    EXPECT_EQ(r.scsi->write.uncorrected, 0u);
    EXPECT_EQ(r.scsi->nonMediumErrors, 2u);
    // 0E10h is 3600 minutes, which the hint below shows as 60 hours.
    EXPECT_EQ(r.scsi->powerOnMinutes, 3600u);
    EXPECT_EQ(r.scsi->grownDefects, 0u);

    const Judgement j = judge(r);
    EXPECT_EQ(j.verdict, drive::Verdict::Fine);
    // The literal is split after \xB0 because C is a hex digit too: written together, the escape
    // would swallow it.
    EXPECT_EQ(diskHint(r, j), "Fine\nTemperature: 34 \xB0" "C\nPower-on hours: 60\nWritten: 268.4 MB\nTransport: SAS");
    EXPECT_STREQ(typeCell(r.kind), "SCSI");
}

TEST(ScsiReading, VerdictsAndReasonsFromWhatTheDiskSays)
{
    // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* what;
        void (*change)(sim::SimDrive&);
        std::optional<drive::Verdict> verdict;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"predicting failure",
         [](sim::SimDrive& d) { d.logPages.back() = logPage(0x2F, {parameter(0, {0x5D, 0x10, 33})}); },
         drive::Verdict::Failing,
         {"Failing: Informational Exception (the drive predicts its own failure (ASC 5Dh/ASCQ 10h))"}},
        {"temperature exceeded",
         [](sim::SimDrive& d) { d.logPages.back() = logPage(0x2F, {parameter(0, {0x0B, 0x01, 70})}); },
         drive::Verdict::Warning,
         {"Warning: Informational Exception (the drive reports its temperature exceeded (ASC 0Bh/ASCQ 01h))"}},
        {"grown defects and uncorrected errors",
         [](sim::SimDrive& d) {
             d.grownDefects = 9;
             // Position 0 is page 02h, the write counters. The corrected count stays at 4, so the
             // 8 uncorrected errors alone add the second reason, listed after the grown defects.
             d.logPages[0] = counters(0x02, 4, 8);
         },
         drive::Verdict::Warning,
         {"Warning: Grown Defects (grown defects above zero: 9)",
          "Warning: Write Errors Uncorrected (8 uncorrected errors)"}},
        {"a failed self-test",
         [](sim::SimDrive& d) {
             // The pass at 120 hours is the newer result, yet with code 1 it does not clear the
             // failure at 110 hours. The reason names the failure by its slot, 2, and not by its
             // test number, 4.
             d.logPages[5] = logPage(0x10, {selfTest(1, 1, 0, 5, 120), selfTest(2, 1, 5, 4, 110)});
         },
         drive::Verdict::Failing,
         {"Failing: Last Self-Test (self-test 2 Failed in the first segment at 110 hours)"}},
        {"a failed self-test cleared by a newer extended one",
         [](sim::SimDrive& d) {
             // Differs from the case before in one value: the newer pass has code 2 instead of 1,
             // and that clears the failure.
             d.logPages[5] = logPage(0x10, {selfTest(1, 2, 0, 5, 120), selfTest(2, 1, 5, 4, 110)});
         },
         drive::Verdict::Fine,
         {}},
        {"an SSD at its rated endurance",
         [](sim::SimDrive& d) { d.logPages.push_back(logPage(0x11, {parameter(1, {0, 0, 0, 100})})); },
         drive::Verdict::Warning,
         {"Warning: Percentage Used (100% of the rated life used)"}},
        {"at its trip temperature",
         [](sim::SimDrive& d) { d.logPages[3] = logPage(0x0D, {parameter(0, {0, 68}), parameter(1, {0, 68})}); },
         drive::Verdict::Warning,
         {"Warning: Temperature (temperature 68 \xB0" "C is at or above the trip temperature 68 \xB0" "C)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh disk for every case, so that no change carries over into the next.
        sim::SimDrive d = healthyDisk();
        c.change(d);
        const DriveReading r = readOne(std::move(d));
        const Judgement j = judge(r);
        EXPECT_EQ(j.verdict, c.verdict);
        EXPECT_EQ(reasonLines(r, j), c.lines);
    }
}

// MRIE 6: the exception comes only from REQUEST SENSE.
TEST(ScsiReading, TheExceptionOnRequestAndTheTestModesFalsePrediction)
{
    sim::SimDrive d = healthyDisk();
    // Works because healthyDisk puts page 2Fh last.
    d.logPages.pop_back();  // no page 2Fh
    d.ieModePage[2] = 0x04;  // TEST
    d.ieModePage[3] = 6;
    // With the page gone, these two codes are the one place left that holds the exception.
    d.senseAsc = 0x5D;
    d.senseAscq = 0xFF;
    const DriveReading r = readOne(std::move(d));
    ASSERT_TRUE(r.scsi && r.scsi->ieControl);
    EXPECT_TRUE(r.scsi->ieControl->test);
    // Test mode does not soften the verdict; it is the row's hint that tells the reader the
    // prediction is false.
    EXPECT_EQ(judge(r).verdict, drive::Verdict::Failing);
    const auto rows = drive::scsiHealthRows(*r.scsi);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].hint.find("false prediction of the disk's test mode"), std::string::npos) << rows[0].hint;
}

// QEMU's scsi-hd and many virtual disks refuse LOG SENSE: a row with their
// texts, SMART "No", and a plain sentence; not unreadable, no verdict.
TEST(ScsiReading, ADiskWithoutHealthPagesSaysSoAndIsNotUnreadable)
{
    sim::SimDrive d = healthyDisk();
    d.logPages.clear();
    d.ieModePage.clear();
    // INQUIRY and the serial number page are not in this list, so the disk still identifies itself
    // while its health data is refused.
    d.failing = {sim::Request::ReadLog, sim::Request::ReadDefects};
    const DriveReading r = readOne(std::move(d));
    EXPECT_TRUE(r.identified);
    EXPECT_TRUE(r.readable());
    EXPECT_TRUE(r.reportsNoHealth());
    EXPECT_FALSE(r.smartEnabled);
    const Judgement j = judge(r);
    EXPECT_FALSE(j.verdict);
    EXPECT_EQ(diskHint(r, j), std::string(kScsiNoHealth) + "\nTransport: SAS");
}

// After its mode page changed or a reset, a disk fails the next command with
// a unit attention and then answers: that command is asked again, and
// nothing of the disk is lost for it.
TEST(ScsiReading, AUnitAttentionCostsNothing)
{
    for (const int pending : {1, 2}) {
        SCOPED_TRACE(pending);
        sim::SimDrive d = healthyDisk();
        d.unitAttentions = pending;
        sim::SimBus* bus = nullptr;
        const DriveReading r = readOne(std::move(d), &bus);
        // Comparing with an undisturbed reading covers every row value without listing them here.
        const DriveReading healthy = readOne(healthyDisk());
        EXPECT_EQ(r.model, healthy.model);
        EXPECT_EQ(r.serial, healthy.serial);
        ASSERT_TRUE(r.scsi);
        EXPECT_EQ(drive::scsiRowValues(*r.scsi), drive::scsiRowValues(*healthy.scsi));
        EXPECT_TRUE(r.unread.empty());
    }
}

TEST(ScsiReading, ShortAndDamagedPagesLoseOnlyWhatIsMissing)
{
    drive::ScsiHealth h;
    // A page claiming more than it holds, and a parameter cut short.
    const Bytes cut = {0x0D, 0, 0, 0x20, 0, 0, 0x02, 0x02, 0, 40, 0, 1, 0x02, 0x02, 0};
    // The header claims 32 bytes where 11 follow. The first parameter is whole and gives 40; the
    // second claims two value bytes and has one, so the trip temperature stays unset.
    drive::takeScsiLogPage(h, cut);
    EXPECT_EQ(h.temperature, 40);
    EXPECT_FALSE(h.tripTemperature);
    drive::takeScsiLogPage(h, Bytes{0x03, 0});
    EXPECT_FALSE(h.read.present());
    // The fourth byte is the block descriptor length: 200 would put the mode page far beyond the
    // four bytes given.
    EXPECT_FALSE(drive::decodeScsiIeControl(Bytes{0, 0, 0, 200}, false));
    // Fixed-format sense data has its ASC at byte 12 and ASCQ at byte 13, beyond these three
    // bytes.
    EXPECT_FALSE(drive::decodeSenseCodes(Bytes{0x70, 0, 5}));
    EXPECT_EQ(drive::decodeGrownDefects(Bytes{0, 0x08, 0, 0, 0, 0, 0, 36}, true), 9u);  // short block: 4 bytes each
    // Here the header has four bytes with the length in the last two, and 72 bytes at 8 for each
    // defect make 9. In both calls no defect entries follow the header, so the count comes from
    // the length field.
    EXPECT_EQ(drive::decodeGrownDefects(Bytes{0, 0x0D, 0, 72}, false), 9u);
}

}  // namespace
}  // namespace vantrel::reading
