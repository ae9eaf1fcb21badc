// The Device Statistics log of ATA disks on the simulated bus: by which
// command it is read, what it gives, and the verdict, hover and endurance
// taken from it and from the other classes' own places.

#include "platform/request_names.h"
#include "platform/sim/sim_bus.h"
#include "drive/raw_readings.h"
#include "reading/judgement.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vantrel::reading {
namespace {

namespace drv = vantrel::drive;

constexpr std::uint8_t kValid = 0xC0;             // supported, valid
// This is 0xC0 with bit 0x08 added. A case below sets that bit without the valid bit, to show that
// both are needed.
constexpr std::uint8_t kConditionMet = 0xC8;      // and the monitored condition met
constexpr std::uint8_t kNotValid = 0x80;          // supported only

// One 8-byte entry of a page: the value in seven bytes, low byte first, then the flags. The offset
// counts from the start of its page.
struct Statistic {
    std::uint8_t page;
    std::uint16_t offset;
    std::uint8_t flags;
    std::uint64_t value;
};

// Log 04h: page 00h listing `pages`, then each page with its statistics.
void putStatistics(sim::SimDrive& d, std::initializer_list<std::uint8_t> pages, std::initializer_list<Statistic> stats)
{
    // Clearing first lets a test call this again on a drive already filled, without old entries
    // showing through.
    d.deviceStatistics.fill(0);
    std::uint8_t highest = 0;
    d.deviceStatistics[0] = 1;
    // The count includes page 00h itself. For pages 01h, 05h and 07h byte 8 is 4, and bytes 9 to
    // 12 hold 0, 1, 5, 7.
    d.deviceStatistics[8] = static_cast<std::uint8_t>(pages.size() + 1);
    std::size_t at = 9;
    d.deviceStatistics[at++] = 0;
    for (const std::uint8_t page : pages) {
        d.deviceStatistics[at++] = page;
        highest = std::max(highest, page);
        // Pages lie at their number times 512, not packed in listed order, so page 05h starts at
        // byte 2560 and the unlisted ones before it stay zero.
        d.deviceStatistics[page * 512u] = 1;
        d.deviceStatistics[page * 512u + 2] = page;
    }
    for (const Statistic& s : stats) {
        const std::size_t base = s.page * 512u + s.offset;
        for (std::size_t i = 0; i < 7; ++i)
            d.deviceStatistics[base + i] = static_cast<std::uint8_t>(s.value >> (8 * i));
        d.deviceStatistics[base + 7] = s.flags;
    }
    // The size runs up to the highest page, gaps included: 07h gives 8 pages, which is why the
    // read in one go asks for 8 sectors.
    d.statisticsPages = static_cast<std::uint8_t>(highest + 1);
}

// An SSD at 93% that keeps pages 01h, 05h and 07h, its IDENTIFY words 84
// and 87 telling General Purpose logging or not; no SMART attributes.
sim::SimDrive ssd(bool gpl)
{
    sim::SimDrive d;
    // In ATA words 84 and 87, bit 14 set with bit 15 clear marks the word as valid, and bit 5 is
    // General Purpose logging. 0x4000 is thus a valid word that says no.
    const std::uint16_t logging = gpl ? 0x4020 : 0x4000;
    for (const std::size_t word : {84u, 87u}) {
        d.identify[2 * word] = static_cast<std::uint8_t>(logging);
        d.identify[2 * word + 1] = static_cast<std::uint8_t>(logging >> 8);
    }
    d.smartData[0] = 1;
    putStatistics(d, {0x01, 0x05, 0x07},
                  {{0x01, 0x10, kValid, 1234},
                   {0x01, 0x18, kValid, 44921875000ull},  // 23 TB of 512-byte sectors
                   {0x01, 0x38, kNotValid, 99},
                   {0x05, 0x08, kValid, 0xFB},  // -5 C, signed
                   {0x07, 0x08, kValid, 93}});
    return d;
}

// What the reader made of the drive, with the ATA requests it sent, in order.
struct Read {
    DriveReading reading;
    std::vector<std::string> sent;
};

// Puts the drive on a fresh simulated bus, reads it through a session and then collects the bus's
// log. The slot filled in the model and the number given to readDrive must both be 2. Requests
// that aren't ATA are left out of the list.
Read readAt(sim::SimDrive drive, platform::DriveKind kind = platform::DriveKind::Ata)
{
    sim::SimBusModel model;
    model.drives[2] = std::move(drive);
    auto bus = std::make_shared<sim::SimBus>(std::move(model));
    const auto session = bus->opener()({"test", 0, 0, 0});
    Read out{readDrive(*session, 2, kind), {}};
    // The sector count is added only above one, so a single page reads as "read-log-04" and eight
    // as "read-log-04x8".
    for (const sim::LoggedRequest& l : bus->log())
        if (l.kind == sim::LoggedRequest::Kind::Ata)
            out.sent.push_back(platform::requestName(l.ata) + (l.ata.sectors > 1 ? "x" + std::to_string(l.ata.sectors) : ""));
    return out;
}

// Two prefixes are needed because "read-log-ext-04" doesn't begin with "read-log-0". Log 00h, the
// directory, passes too, so the tests see the step that looks for log 04h.
std::vector<std::string> statisticsRequests(const std::vector<std::string>& sent)
{
    std::vector<std::string> out;
    for (const std::string& s : sent)
        if (s.rfind("read-log-0", 0) == 0 || s.rfind("read-log-ext", 0) == 0)
            out.push_back(s);
    return out;
}

TEST(StatisticsReading, ByReadLogExtWhereItCanElseBySmartReadLog)
{
    struct Case {
        const char* what;
        bool gpl;
        std::vector<sim::Request> failing;
        std::vector<std::string> requests;
    };
    // With READ LOG EXT the four reads of log 04h are page 00h and the three pages it lists. A
    // refusal at the directory moves the whole reading to the SMART command, directory first.
    const Case cases[] = {
        {"GPL: a page at a time", true, {},
         {"read-log-ext-00", "read-log-ext-04", "read-log-ext-04", "read-log-ext-04", "read-log-ext-04"}},
        {"no GPL: page 00h, then 00h-07h at once", false, {}, {"read-log-00", "read-log-04", "read-log-04x8"}},
        {"GPL claimed, READ LOG EXT refused", true, {sim::Request::ReadLogExt},
         {"read-log-ext-00", "read-log-00", "read-log-04", "read-log-04x8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimDrive d = ssd(c.gpl);
        d.failing = c.failing;
        const Read r = readAt(d);
        EXPECT_EQ(statisticsRequests(r.sent), c.requests);
        const auto& stats = r.reading.statistics;
        // The statistic that isn't valid is kept in the list, so callers have to look at its flag
        // before using its value.
        ASSERT_EQ(stats.size(), 5u);
        EXPECT_EQ(stats[0].name, "Power-On Hours");
        EXPECT_EQ(stats[2].name, "Date and Time Timestamp");
        EXPECT_FALSE(stats[2].flags.valid);
        // Stored as 0xFB with zeros above it, so -5 comes out only if the low byte alone is taken
        // as signed.
        EXPECT_EQ(stats[3].value, -5);
        const Endurance e = enduranceOf(r.reading);
        EXPECT_EQ(e.lifeUsed, 93);
        EXPECT_EQ(e.bytesWritten, 44921875000ull * 512);
        // The drive was given no statistic for sectors read, and that must come out as no value
        // rather than zero.
        EXPECT_EQ(e.bytesRead, std::nullopt);
        const Judgement j = judge(r.reading);
        EXPECT_EQ(j.verdict, drv::Verdict::Fine);
        EXPECT_EQ(diskHint(r.reading, j),
                  "Fine\nTemperature: -5 " + std::string(drv::kDegreesCelsius)
                      + "\nPower-on hours: 1234\nLife used: 93%\nWritten: 23.0 TB");
    }
}

// A drive without log 04h, one that refuses the logs, and an asleep one: no
// statistics, nothing unread, the verdict as before; nothing is asked of
// the asleep drive but its power mode.
TEST(StatisticsReading, NoLogMeansNothingNewAndNothingWorse)
{
    struct Case {
        const char* what;
        void (*change)(sim::SimDrive&);
        std::vector<std::string> requests;
    };
    // The first two cases send the same requests for different reasons: one directory lacks log
    // 04h, the other can't be read at all. Either way the SMART command is tried after READ LOG
    // EXT.
    const Case cases[] = {
        {"keeps no log 04h", [](sim::SimDrive& d) { d.statisticsPages = 0; }, {"read-log-ext-00", "read-log-00"}},
        {"refuses every log", [](sim::SimDrive& d) { d.failing = {sim::Request::ReadLog, sim::Request::ReadLogExt}; },
         {"read-log-ext-00", "read-log-00"}},
        {"asleep", [](sim::SimDrive& d) { d.power = sim::PowerMode::Standby; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimDrive d = ssd(true);
        c.change(d);
        const Read r = readAt(d);
        EXPECT_EQ(statisticsRequests(r.sent), c.requests);
        EXPECT_TRUE(r.reading.statistics.empty());
        // A missing log is not a failed reading, so it must not be listed as unread.
        EXPECT_TRUE(r.reading.unread.empty());
        EXPECT_TRUE(r.reading.readable());
        EXPECT_FALSE(enduranceOf(r.reading).any());
        if (!r.reading.asleep) {
            EXPECT_EQ(judge(r.reading).verdict, drv::Verdict::Fine);
        }
    }
}

TEST(StatisticsReading, WornOutOrAConditionMetIsAWarning)
{
    struct Case {
        const char* what;
        // The list's elements live as long as the array below because the member is set by
        // aggregate initialization. Giving Case a constructor would leave the list dangling, and
        // copying a Case doesn't copy the elements.
        std::initializer_list<Statistic> stats;
        std::vector<std::string> lines;
    };
    // The limit is 100 itself, with 99 still fine. At 200% with the condition met as well, one
    // line is expected, not two for the same statistic.
    const Case cases[] = {
        {"100% used", {{0x07, 0x08, kValid, 100}},
         {"Warning: Percentage Used Endurance Indicator (100% of the rated endurance used)"}},
        {"99% used", {{0x07, 0x08, kValid, 99}}, {}},
        {"a monitored condition met",
         {{0x05, 0x50, kConditionMet, 30}},
         {"Warning: Time in Over-Temperature (the drive's monitored condition is met)"}},
        {"met, but not valid", {{0x05, 0x50, kNotValid | 0x08, 30}}, {}},
        {"200% used, its condition met too", {{0x07, 0x08, kConditionMet, 200}},
         {"Warning: Percentage Used Endurance Indicator (200% of the rated endurance used)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimDrive d = ssd(true);
        // Replaces the pages ssd() set up. Both pages are listed in each case even when one of
        // them holds no statistic.
        putStatistics(d, {0x05, 0x07}, c.stats);
        const Read r = readAt(d);
        const Judgement j = judge(r.reading);
        EXPECT_EQ(j.verdict, c.lines.empty() ? drv::Verdict::Fine : drv::Verdict::Warning);
        EXPECT_EQ(reasonLines(r.reading, j), c.lines);
    }
}

// NVMe's health log: data units of 512,000 bytes.
TEST(StatisticsReading, NvmeEnduranceFromItsHealthLog)
{
    sim::SimDrive d;
    d.nvme = true;
    d.nvmeHealth[5] = 7;                    // percentage used
    d.nvmeHealth[32] = 0x10;                // data units read: 16
    // The two bytes differ so that a wrong byte order shows: 0x2040 is 8256 units, or
    // 4,227,072,000 bytes, shown as 4.2 GB.
    d.nvmeHealth[48] = 0x40;                // data units written: 0x2040
    d.nvmeHealth[49] = 0x20;
    const Read r = readAt(d, platform::DriveKind::Nvme);
    const Endurance e = enduranceOf(r.reading);
    EXPECT_EQ(e.lifeUsed, 7);
    EXPECT_EQ(e.bytesWritten, 0x2040ull * 512000);
    EXPECT_EQ(e.bytesRead, 16ull * 512000);
    EXPECT_NE(diskHint(r.reading, judge(r.reading)).find("\nLife used: 7%\nWritten: 4.2 GB"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::reading
