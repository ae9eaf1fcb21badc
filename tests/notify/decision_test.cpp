/*
 * These tests pin down decide, which compares a drive's present condition with what the user was
 * last told and answers whether to post a notice, close it or do nothing. Its result also holds
 * the record to keep, which the next call needs as its input. Tables check single decisions from a
 * given record, while two sequences pass the record from step to step to show that nothing is told
 * twice. The small builders fill in the counts of one kind of drive and leave the rest at their
 * defaults.
 */
#include "notify/decision.h"

#include <gtest/gtest.h>

namespace vantrel::notify {
namespace {

// Only the first two of the four sector counts can be set; the others stay zero, so a post can be
// traced to one of these two.
WatchedCounts sectors(std::uint64_t reallocated, std::uint64_t pending = 0)
{
    WatchedCounts c;
    c.sectors = {reallocated, pending, 0, 0};
    return c;
}

// The warning is a bit mask: going from 0x01 to 0x05 adds the bit 0x04, which is news, while going
// back only clears it.
WatchedCounts nvme(std::uint64_t mediaErrors, std::uint8_t warning, bool lifeUsedUp = false)
{
    WatchedCounts c;
    c.mediaErrors = mediaErrors;
    c.criticalWarning = warning;
    c.lifeUsedUp = lifeUsedUp;
    return c;
}

WatchedCounts scsi(std::uint64_t defects, std::uint64_t uncorrected, std::uint64_t nonMedium = 0)
{
    WatchedCounts c;
    c.grownDefects = defects;
    c.uncorrectedErrors = uncorrected;
    c.nonMediumErrors = nonMedium;
    return c;
}

// The key is the same each time, so successive conditions stand for one drive over time. Life used
// is left unset, which keeps wear out of the verdict tests. The values are positional and must
// follow the order of the struct's fields.
DriveCondition drive(Level level, WatchedCounts counts = {})
{
    return {{"S1", 0}, "DISK", "sda", level, counts, "Warning: why"};
}

// One decision: the record before it, the condition now, and the action that must follow.
struct Case {
    const char* name;
    Told told;
    DriveCondition now;
    Action action;
};

TEST(NotifyDecision, TellsWhatIsWorseOnceAndTakesItBackWhenFine)
{
    // A default record means that nothing has been told, and it counts as Fine.
    const Told fine{};
    const Told warned{Level::Warning, sectors(1)};
    const Told failed{Level::Failing, sectors(8)};
    const Told unreadable{Level::Unreadable, {}};
    // From a record of Warning with 1 reallocated sector, a count of 2 posts, while 1 or 0 does
    // not. A step up in level posts even when the counts stay the same, and a step from Failing
    // down to Warning is silent.
    const Case cases[] = {
        // Worse verdicts.
        {"fine to warning", fine, drive(Level::Warning, sectors(1)), Action::Post},
        {"fine to failing", fine, drive(Level::Failing), Action::Post},
        {"warning to failing", warned, drive(Level::Failing, sectors(1)), Action::Post},
        {"readable to unreadable", warned, drive(Level::Unreadable), Action::Post},
        {"fine to unreadable", fine, drive(Level::Unreadable), Action::Post},
        {"unreadable, then read and warning", unreadable, drive(Level::Warning, sectors(1)), Action::Post},
        // The same verdict, a watched count higher.
        {"reallocated count rises", warned, drive(Level::Warning, sectors(2)), Action::Post},
        {"pending count appears", warned, drive(Level::Warning, sectors(1, 1)), Action::Post},
        {"media errors rise", Told{Level::Warning, nvme(1, 0)}, drive(Level::Warning, nvme(2, 0)), Action::Post},
        {"a new warning bit", Told{Level::Warning, nvme(0, 0x01)}, drive(Level::Warning, nvme(0, 0x05)),
         Action::Post},
        {"life used crosses 100", Told{Level::Warning, nvme(1, 0)}, drive(Level::Warning, nvme(1, 0, true)),
         Action::Post},
        {"grown defects rise", Told{Level::Warning, scsi(9, 8)}, drive(Level::Warning, scsi(10, 8)), Action::Post},
        {"uncorrected errors rise", Told{Level::Warning, scsi(9, 8)}, drive(Level::Warning, scsi(9, 9)),
         Action::Post},
        {"non-medium errors rise", Told{Level::Warning, scsi(9, 8, 1)}, drive(Level::Warning, scsi(9, 8, 2)),
         Action::Post},
        // Nothing new.
        {"fine stays fine", fine, drive(Level::Fine), Action::None},
        {"SCSI counts stay", Told{Level::Warning, scsi(9, 8, 1)}, drive(Level::Warning, scsi(9, 8, 1)), Action::None},
        {"warning, same count", warned, drive(Level::Warning, sectors(1)), Action::None},
        {"count falls", warned, drive(Level::Warning, sectors(0, 0)), Action::None},
        {"failing eases to warning", failed, drive(Level::Warning, sectors(8)), Action::None},
        {"a warning bit cleared", Told{Level::Warning, nvme(0, 0x05)}, drive(Level::Warning, nvme(0, 0x01)),
         Action::None},
        {"still unreadable", unreadable, drive(Level::Unreadable), Action::None},
        // Asleep or missing: no change, whatever was told.
        {"asleep after warning", warned, drive(Level::Asleep), Action::None},
        {"asleep, never told", fine, drive(Level::Asleep), Action::None},
        {"missing after failing", failed, drive(Level::Missing), Action::None},
        // Fine again.
        {"warning to fine", warned, drive(Level::Fine), Action::Close},
        {"unreadable to fine", unreadable, drive(Level::Fine), Action::Close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decision d = decide(c.now, c.told);
        EXPECT_EQ(d.action, c.action);
        // When nothing is done, the record must stay whole, not only its level. After a record of
        // 1 and a present count of 0 it still says 1, so a return to 1 is not news. Sleep likewise
        // leaves the last notice on record.
        if (d.action == Action::None)
            EXPECT_EQ(d.told, c.told);
        else
            EXPECT_EQ(d.told.level, c.now.level);
    }
}

TEST(NotifyDecision, WhatIsToldIsNotToldAgain)
{
    // Each step against what the one before it recorded.
    const DriveCondition steps[] = {drive(Level::Warning, sectors(1)), drive(Level::Warning, sectors(1)),
                                    drive(Level::Asleep),             drive(Level::Warning, sectors(3)),
                                    drive(Level::Warning, sectors(3)), drive(Level::Fine),
                                    drive(Level::Fine),                drive(Level::Warning, sectors(3))};
    // The sleeping step changes nothing, so the 3 that follows is compared with the 1 told before
    // it and posts. Fine closes the notice and clears the way, so the same 3 posts again at the
    // end.
    const Action expected[] = {Action::Post, Action::None, Action::None, Action::Post,
                               Action::None, Action::Close, Action::None, Action::Post};
    // This starts as a drive about which nothing was told.
    Told told;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Decision d = decide(steps[i], told);
        EXPECT_EQ(d.action, expected[i]);
        // Without this, the second step would be compared with an empty record and post the same
        // warning again.
        told = d.told;
    }
}

// Adds the life used that drive leaves unset, since wear is weighed only where it is known.
DriveCondition worn(Level level, std::int64_t lifeUsed, WatchedCounts counts = {})
{
    DriveCondition d = drive(level, counts);
    d.lifeUsed = lifeUsed;
    return d;
}

// The marks are 90 and 100. Reaching one posts even for a fine drive, and the record keeps the
// highest mark told.
TEST(NotifyDecision, TellsEachLifeUsedMarkOnceWhateverTheVerdict)
{
    // The last two numbers differ when there is no wear to tell: with 90 on record and 99% used,
    // reached is 0 and the mark stays 90. A first look at 130% tells 100 and skips 90. Sleeping
    // and unreadable drives leave the mark at 0, so their wear is still untold.
    const struct {
        const char* name;
        Told told;
        DriveCondition now;
        Action action;
        int reached;  // the mark the post tells
        int marked;   // the mark then counted as told
    } cases[] = {
        {"unknown", Told{}, drive(Level::Fine), Action::None, 0, 0},
        {"below 90", Told{}, worn(Level::Fine, 89), Action::None, 0, 0},
        {"reaches 90", Told{}, worn(Level::Fine, 90), Action::Post, 90, 90},
        {"on from 90", Told{Level::Fine, {}, 90}, worn(Level::Fine, 99), Action::None, 0, 90},
        {"reaches 100", Told{Level::Fine, {}, 90}, worn(Level::Fine, 100), Action::Post, 100, 100},
        // 90 passed unseen is not told after 100.
        {"past 100 at the first run", Told{}, worn(Level::Fine, 130), Action::Post, 100, 100},
        {"on from 100", Told{Level::Fine, {}, 100}, worn(Level::Fine, 255), Action::None, 0, 100},
        // One notice tells both what is worse and the wear reached.
        {"warning and 100 at once", Told{}, worn(Level::Warning, 100, sectors(1)), Action::Post, 100, 100},
        {"a warning drive reaches 90", Told{Level::Warning, sectors(1)}, worn(Level::Warning, 91, sectors(1)),
         Action::Post, 90, 90},
        {"a count rises, 90 told", Told{Level::Warning, sectors(1), 90}, worn(Level::Warning, 93, sectors(2)),
         Action::Post, 0, 90},
        {"warning, nothing new", Told{Level::Warning, sectors(1), 90}, worn(Level::Warning, 93, sectors(1)),
         Action::None, 0, 90},
        // The wear notice takes the place of the warning; a close keeps the mark.
        {"fine again and at 90", Told{Level::Warning, sectors(1)}, worn(Level::Fine, 90), Action::Post, 90, 90},
        {"fine again, 90 told", Told{Level::Warning, sectors(1), 90}, worn(Level::Fine, 93), Action::Close, 0, 90},
        // Neither tells wear.
        {"asleep", Told{}, worn(Level::Asleep, 95), Action::None, 0, 0},
        {"unreadable", Told{}, worn(Level::Unreadable, 95), Action::Post, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decision d = decide(c.now, c.told);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.wearReached, c.reached);
        // The mark is checked apart from the action because a close must keep it. If it were lost,
        // a drive at 93% would be told about 90 a second time.
        EXPECT_EQ(d.told.wearMark, c.marked);
    }
}

TEST(NotifyDecision, EachMarkIsToldOnceAsLifeUsedGrows)
{
    // The marks are crossed at the second and sixth values. The repeated 90 and the fall from 101
    // back to 100 must stay silent, as both marks are on record by then.
    const std::int64_t used[] = {85, 90, 90, 97, 99, 100, 101, 100};
    const int reached[] = {0, 90, 0, 0, 0, 100, 0, 0};
    Told told;
    for (std::size_t i = 0; i < std::size(used); ++i) {
        SCOPED_TRACE(used[i]);
        const Decision d = decide(worn(Level::Fine, used[i]), told);
        // The drive is fine throughout, so wear is the only reason to post, and a mark of 0 means
        // that no action is expected.
        EXPECT_EQ(d.action, reached[i] ? Action::Post : Action::None);
        EXPECT_EQ(d.wearReached, reached[i]);
        // Carries the mark on; from an empty record, 97 would post 90 again.
        told = d.told;
    }
}

}  // namespace
}  // namespace vantrel::notify
