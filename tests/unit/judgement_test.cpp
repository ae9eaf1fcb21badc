/*
 * Pins how a DriveReading becomes what the user sees. judge turns the reading into a Judgement
 * with an optional verdict; reasonLines and diskHint then take that reading and judgement together
 * to give the report's lines and the hover text. Most cases start from a copy of an ataDisk
 * reading and change a field or two, so a different outcome traces back to that change.
 */
#include "reading/judgement.h"

#include "ata_blocks.h"

#include <gtest/gtest.h>

namespace vantrel::reading {
namespace {

using drive::Assessment;
using drive::Verdict;
using platform::DriveKind;

// An awake ATA disk that answered everything, with one attribute row.
DriveReading ataDisk(BYTE id, BYTE current, BYTE threshold, std::uint64_t raw)
{
    DriveReading d;
    d.kind = DriveKind::Ata;
    d.identified = d.dataRead = d.thresholdsRead = true;
    d.assessment = Assessment::ThresholdsKept;
    d.attributes.push_back({id, 0x0033, current, current, threshold, raw});
    return d;
}

TEST(Judgement, OneRuleForWhatADriveAnswered)
{
    // An absent verdict means the drive could not be judged. hintStart is only a prefix, so
    // wording after it may change freely.
    struct Case {
        const char* edge;
        DriveReading drive;
        std::optional<Verdict> verdict;
        std::vector<std::string> lines;
        std::string hintStart;
    };
    DriveReading fine = ataDisk(0x09, 100, 0, 1234);
    // Current value 100 is well above threshold 10, so the raw count of 8 alone causes the
    // warning; in the next reading 5 is under 10 and the drive fails.
    DriveReading reallocated = ataDisk(0x05, 100, 10, 8);
    DriveReading worn = ataDisk(0x05, 5, 10, 8);
    // SMART ENABLE refused, READ DATA answered: judged like any other.
    DriveReading enableRefused = reallocated;
    enableRefused.smartEnabled = false;
    // Unreadable, but what it did say makes it fail: only that reason stands.
    DriveReading unreadableExceeded = reallocated;
    unreadableExceeded.thresholdsRead = false;
    unreadableExceeded.assessment = Assessment::ThresholdsExceeded;
    DriveReading unreadable = reallocated;
    // The row with raw count 8 is still there, but without dataRead it must not produce a warning.
    unreadable.dataRead = false;
    DriveReading asleep;
    asleep.kind = DriveKind::Ata;
    asleep.asleep = true;
    DriveReading hidden;
    hidden.kind = DriveKind::Usb;
    hidden.passesNothing = true;

    const Case cases[] = {
        {"fine, with power-on hours", fine, Verdict::Fine, {}, "Fine\nPower-on hours: 1234"},
        {"damaged sectors: a warning", reallocated, Verdict::Warning, {}, "Warning: Reallocated Sector Count ("},
        {"at its threshold: failing", worn, Verdict::Failing, {}, "Failing: Reallocated Sector Count (current value 5"},
        {"SMART ENABLE refused", enableRefused, Verdict::Warning, {}, "Warning: Reallocated Sector Count ("},
        {"unreadable yet exceeded", unreadableExceeded, Verdict::Failing,
         {"Failing: the drive reports that its thresholds are exceeded"}, "Failing: the drive reports"},
        {"unreadable", unreadable, std::nullopt, {}, kUnreadableHint},
        {"asleep", asleep, std::nullopt, {}, kAsleepHint},
        {"enclosure passes nothing", hidden, std::nullopt, {kUsbPassesNothing}, kUsbPassesNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        const Judgement j = judge(c.drive);
        EXPECT_EQ(j.verdict, c.verdict);
        const std::vector<std::string> lines = reasonLines(c.drive, j);
        // Empty c.lines has two meanings. For a warning or failing case it leaves the wording
        // unchecked and asks for exactly one line; for Fine or no verdict it means no lines at
        // all. The test for an absent verdict must come before the dereference.
        if (!c.lines.empty() || !c.verdict || *c.verdict == Verdict::Fine)
            EXPECT_EQ(lines, c.lines);
        else
            EXPECT_EQ(lines.size(), 1u);
        EXPECT_TRUE(diskHint(c.drive, j).starts_with(c.hintStart)) << diskHint(c.drive, j);
    }
}

TEST(Judgement, HoverTextHoldsTheReportsLinesOnePerLine)
{
    DriveReading d = ataDisk(0x05, 5, 10, 8);
    d.attributes.push_back({0xC5, 0x0032, 100, 100, 0, 2});
    // Raw value 31 is shown as the temperature and adds no reason, hence two lines from three
    // rows.
    d.attributes.push_back({0xC2, 0x0022, 100, 100, 0, 31});
    const Judgement j = judge(d);
    const std::vector<std::string> lines = reasonLines(d, j);
    ASSERT_EQ(lines.size(), 2u);
    std::string joined;
    for (const std::string& line : lines)
        joined += line + "\n";
    // The literal is split because a hex escape takes every hex digit that follows: "\xB0C" would
    // be read as one escape.
    EXPECT_EQ(diskHint(d, j), joined + "Temperature: 31 \xB0" "C");
    EXPECT_TRUE(lines[0].starts_with("Failing: "));
    EXPECT_TRUE(lines[1].starts_with("Warning: Current Pending Sector Count ("));
}

TEST(Judgement, TypeCells)
{
    EXPECT_STREQ(typeCell(DriveKind::Ata), "IDE");
    // A SCSI drive reached through SAT shares the cell text of a plain ATA disk.
    EXPECT_STREQ(typeCell(DriveKind::ScsiSat), "IDE");
    EXPECT_STREQ(typeCell(DriveKind::Atapi), "ATAPI");
    EXPECT_STREQ(typeCell(DriveKind::Nvme), "NVMe");
    EXPECT_STREQ(typeCell(DriveKind::Usb), "USB");
}

}  // namespace
}  // namespace vantrel::reading
