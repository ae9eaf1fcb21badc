/*
 * Checks the verdicts given to single rows, for SMART attributes and for the NVMe health log.
 * Tables set values on and next to each limit, and one shared helper compares the verdict, its
 * reason and the rule for its wording. The NVMe table starts from a healthy log and changes one
 * field per case, then two captured logs are decoded and judged row by row. The exact sentences
 * are compared separately, for a few chosen rows.
 */
#include "drive/verdicts.h"

#include "nvme_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>

namespace vantrel::drive {
namespace {

bool speaksOfFailure(std::string text)
{
    // The cast matters because the texts can hold the degree sign 0xB0, which is negative where
    // char is signed, and tolower is undefined for such values.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find("fail") != std::string::npos;
}

// Holds two rules for the text besides the verdict: it is empty exactly when the row is fine, and
// a mere warning must not speak of failure.
void expectVerdict(const RowVerdict& got, Verdict verdict, VerdictReason reason)
{
    EXPECT_EQ(got.verdict, verdict);
    EXPECT_EQ(got.reason, reason);
    EXPECT_EQ(got.because.empty(), verdict == Verdict::Fine);
    if (verdict != Verdict::Failing) {
        EXPECT_FALSE(speaksOfFailure(got.because)) << got.because;
    }
}

TEST(AttributeVerdict, ThresholdAndDamagedSectorCounts)
{
    struct Case {
        const char* edge;
        AttributeReading reading;
        Verdict verdict;
        VerdictReason reason;
    };
    using enum Verdict;
    using R = VerdictReason;
    // The readings give id, flags, current, worst, threshold and raw value, so worst comes before
    // threshold here. With threshold 0, a current value of 0 would count as at the threshold if
    // zero weren't left out. In 0x000100010000 the low 16 bits are zero, so attribute 05 counts
    // nothing, while a pending count is seen even in bit 47.
    const Case cases[] = {
        // Current value against a non-zero threshold.
        {"current equal to threshold", {0x01, 0x0F, 51, 100, 51}, Failing, R::AtOrBelowThreshold},
        {"current below threshold", {0x03, 0x27, 20, 20, 21}, Failing, R::AtOrBelowThreshold},
        {"current one above threshold", {0x01, 0x0F, 52, 52, 51}, Fine, R::None},
        {"threshold 0 never fails", {0xC2, 0x22, 0, 0, 0}, Fine, R::None},
        {"worst below threshold is the past", {0x01, 0x0F, 100, 1, 6}, Fine, R::None},
        // Raw counts of damaged sectors.
        {"reallocated 0", {0x05, 0x33, 100, 100, 36, 0}, Fine, R::None},
        {"reallocated 1", {0x05, 0x33, 100, 100, 36, 1}, Warning, R::DamagedSectors},
        {"pending 1", {0xC5, 0x32, 100, 100, 0, 1}, Warning, R::DamagedSectors},
        {"pending in bit 47 only", {0xC5, 0x32, 100, 100, 0, 0x800000000000}, Warning, R::DamagedSectors},
        {"offline-uncorrectable 1", {0xC6, 0x30, 100, 100, 0, 1}, Warning, R::DamagedSectors},
        {"reported-uncorrectable 1", {0xBB, 0x32, 100, 100, 0, 1}, Warning, R::DamagedSectors},
        {"reported-uncorrectable 0", {0xBB, 0x32, 100, 100, 0, 0}, Fine, R::None},
        // 05 counts in its low word, as its reading does.
        {"reallocated, other words only", {0x05, 0x33, 100, 100, 36, 0x000100010000}, Fine, R::None},
        // Other counts do not warn.
        {"CRC errors", {0xC7, 0x3E, 200, 200, 0, 40}, Fine, R::None},
        {"reallocation events", {0xC4, 0x32, 100, 100, 0, 3}, Fine, R::None},
        // Failing wins over warning.
        {"reallocated past threshold", {0x05, 0x33, 10, 10, 36, 2000}, Failing, R::AtOrBelowThreshold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        expectVerdict(judgeAttribute(c.reading), c.verdict, c.reason);
    }
    EXPECT_EQ(judgeAttribute({0x01, 0x0F, 51, 100, 51}).because, "current value 51 is at or below the threshold 51");
    EXPECT_EQ(judgeAttribute({0xC5, 0x32, 100, 100, 0, 1}).because, "pending sectors above zero: 1");
}

using vantrel::testing::nvmeFixture;

TEST(NvmeVerdict, HealthLogLimits)
{
    // Healthy, but close to one limit: 99% used is one step below the warning.
    NvmeHealth fine;
    fine.temperatureKelvin = 323;
    fine.availableSpare = 100;
    fine.spareThreshold = 10;
    fine.percentageUsed = 99;
    // The warning and critical limits in kelvin, 70 and 100 degrees Celsius.
    const NvmeTemperatureThresholds limits{343, 373};

    struct Case {
        const char* edge;
        BYTE code;
        void (*change)(NvmeHealth&);
        Verdict verdict;
        VerdictReason reason;
    };
    using enum Verdict;
    using R = VerdictReason;
    // The limits differ at equality: spare equal to its threshold is fine, while a temperature
    // equal to its limit and 100% used both warn. The code picks the row, so a spare of 9 warns in
    // row 0x03 but not in 0x04, which shows the threshold itself.
    const Case cases[] = {
        {"no critical warning", 0x01, [](NvmeHealth&) {}, Fine, R::None},
        {"one critical warning bit", 0x01, [](NvmeHealth& h) { h.criticalWarning = 0x10; }, Warning, R::CriticalWarning},
        {"spare equal to threshold", 0x03, [](NvmeHealth& h) { h.availableSpare = 10; }, Fine, R::None},
        {"spare below threshold", 0x03, [](NvmeHealth& h) { h.availableSpare = 9; }, Warning, R::SpareBelowThreshold},
        {"the threshold row itself", 0x04, [](NvmeHealth& h) { h.availableSpare = 9; }, Fine, R::None},
        {"used 100%", 0x05, [](NvmeHealth& h) { h.percentageUsed = 100; }, Warning, R::LifeUsed},
        {"used 255%", 0x05, [](NvmeHealth& h) { h.percentageUsed = 255; }, Warning, R::LifeUsed},
        {"no media errors", 0x0E, [](NvmeHealth&) {}, Fine, R::None},
        {"one media error", 0x0E, [](NvmeHealth& h) { h.mediaErrors = {1, 0}; }, Warning, R::MediaErrors},
        {"media errors in the high half", 0x0E, [](NvmeHealth& h) { h.mediaErrors = {0, 1}; }, Warning,
         R::MediaErrors},
        {"temperature one below WCTEMP", 0x02, [](NvmeHealth& h) { h.temperatureKelvin = 342; }, Fine, R::None},
        {"temperature at WCTEMP", 0x02, [](NvmeHealth& h) { h.temperatureKelvin = 343; }, Warning,
         R::TemperatureAtWarning},
        {"error log entries are no verdict", 0x0F, [](NvmeHealth& h) { h.errorLogEntries = {7, 0}; }, Fine, R::None},
        {"unsafe shutdowns are no verdict", 0x0D, [](NvmeHealth& h) { h.unsafeShutdowns = {7, 0}; }, Fine, R::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        // A new copy for each case keeps one change from leaking into the next.
        NvmeHealth health = fine;
        c.change(health);
        expectVerdict(judgeNvmeRow(c.code, health, limits), c.verdict, c.reason);
    }

    NvmeHealth hot = fine;
    hot.temperatureKelvin = 400;
    // A limit of 0 means there is none; compared as a number, 400 would be above it and warn.
    expectVerdict(judgeNvmeRow(0x02, hot, {0, 0}), Fine, R::None);  // no WCTEMP reported
    // Now two fields are past their limits, and each row must still speak of its own alone.
    hot.availableSpare = 5;
    EXPECT_EQ(judgeNvmeRow(0x03, hot, limits).because, "available spare 5% is below its threshold 10%");
    // 400 K less 273 is 127, and 343 less 273 is 70. The literal is split after \xB0 because C is
    // a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(judgeNvmeRow(0x02, hot, limits).because,
              "temperature 127 \xB0" "C is at or above the warning threshold 70 \xB0" "C");
}

TEST(NvmeVerdict, RealLogsFromQemu)
{
    const NvmeTemperatureThresholds qemu{343, 373};
    const NvmeHealth fresh = decodeNvmeHealth(nvmeFixture("nvme-health-log-qemu-fresh.bin"));
    // Judges each row from 0x01 to 0x0F. The cast to int makes a failed check print the code as a
    // number, not as a character.
    for (BYTE code = 0x01; code <= 0x0F; ++code)
        EXPECT_EQ(judgeNvmeRow(code, fresh, qemu).verdict, Verdict::Fine) << int(code);

    const NvmeHealth warned = decodeNvmeHealth(nvmeFixture("nvme-health-log-qemu-critwarn-1f.bin"));
    const RowVerdict v = judgeNvmeRow(0x01, warned, qemu);
    expectVerdict(v, Verdict::Warning, VerdictReason::CriticalWarning);
    // Several warning bits give one verdict and one text, with the conditions joined by commas.
    EXPECT_EQ(v.because, "critical warning set: available spare below threshold, temperature beyond a threshold, "
                         "reliability degraded, media read-only, volatile memory backup not working");
}

}  // namespace
}  // namespace vantrel::drive
