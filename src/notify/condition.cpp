#include "notify/condition.h"

#include "drive/cell_text.h"
#include "drive/disk_hint.h"
#include "drive/drive_health.h"
#include "drive/nvme_readings.h"
#include "drive/nvme_health.h"
#include "drive/raw_readings.h"

#include <algorithm>
#include <limits>

namespace vantrel::notify {
namespace {

using history::Verdict;

std::uint64_t saturated(const drive::UInt128& value)
{
    return value.high != 0 ? std::numeric_limits<std::uint64_t>::max() : value.low;
}

// The health log's bytes again, from the stored fields: byte 0 the critical
// warning, 1-2 the temperature, 3-5 single bytes, then the 16-byte counters
// from byte 32 on.
std::array<BYTE, 512> nvmeLogOf(const std::vector<history::NvmeValue>& values)
{
    std::array<BYTE, 512> log{};
    auto put = [&](std::size_t offset, std::size_t size, const drive::UInt128& v) {
        for (std::size_t i = 0; i < size; ++i)
            log[offset + i] = static_cast<BYTE>((i < 8 ? v.low >> (8 * i) : v.high >> (8 * (i - 8))) & 0xFF);
    };
    for (const history::NvmeValue& v : values) {
        if (v.code == drive::kNvmeRowCriticalWarning)
            put(0, 1, v.value);
        else if (v.code == drive::kNvmeRowTemperature)
            put(1, 2, v.value);
        else if (v.code >= drive::kNvmeRowAvailableSpare && v.code <= drive::kNvmeRowPercentageUsed)
            put(v.code, 1, v.value);
        else if (v.code >= drive::kNvmeRowDataRead && v.code <= drive::kNvmeRowErrorLogEntries)
            put(32 + 16 * (v.code - drive::kNvmeRowDataRead), 16, v.value);
    }
    return log;
}

drive::DriveHealth ataHealth(const std::vector<history::AtaValue>& values, history::Assessment assessment)
{
    std::vector<drive::AttributeReading> readings;
    for (const history::AtaValue& v : values)
        readings.push_back({v.id, 0, v.current, v.worst, v.threshold, v.raw, 0});
    return drive::judgeAtaDrive(readings, assessment);
}

Level levelOf(const history::StatePoint& state)
{
    if (!state.present)
        return Level::Missing;
    if (state.asleep)
        return Level::Asleep;
    switch (state.verdict) {
    case Verdict::Fine: return Level::Fine;
    case Verdict::Warning: return Level::Warning;
    case Verdict::Failing: return Level::Failing;
    case Verdict::Unknown: break;
    }
    return Level::Unreadable;
}

}  // namespace

DriveCondition conditionOf(const history::DriveInfo& drive, const history::StatePoint& state,
                           const std::vector<history::AtaValue>& ata, const std::vector<history::NvmeValue>& nvme)
{
    DriveCondition c{{drive.serial, drive.position}, std::string(drive::trimBlanks(drive.model)), drive.device, levelOf(state), {}, {}};
    drive::DriveHealth health;
    if (drive.kind == history::DriveKind::Nvme) {
        // The store keeps no temperature thresholds, so the temperature row
        // is not judged again here; the stored verdict still counts it.
        const std::array<BYTE, 512> log = nvmeLogOf(nvme);
        const std::array<BYTE, 512> noThresholds{};
        const drive::NvmeHealth fields = drive::decodeNvmeHealth(log);
        c.counts.mediaErrors = saturated(fields.mediaErrors);
        c.counts.criticalWarning = fields.criticalWarning;
        c.counts.lifeUsedUp = fields.percentageUsed >= 100;
        health = drive::judgeNvmeDrive(log, noThresholds);
    } else {
        for (const history::AtaValue& v : ata)
            for (std::size_t i = 0; i < drive::kDamageCounts.size(); ++i)
                if (v.id == drive::kDamageCounts[i])
                    if (const auto count = drive::readRawValue(v.id, v.raw); count && count->value > 0)
                        c.counts.sectors[i] = static_cast<std::uint64_t>(count->value);
        health = ataHealth(ata, state.assessment);
    }
    switch (c.level) {
    case Level::Unreadable:
        c.reasons = drive::kUnreadableHint;
        break;
    case Level::Warning:
    case Level::Failing:
        c.reasons = drive::healthReasonsText(health);
        // A reason the values alone do not show (a failed self-test, the
        // temperature against its threshold) is in the stored verdict.
        if (c.reasons.empty())
            c.reasons = c.level == Level::Failing ? "Failing: as the last report found"
                                                  : "Warning: as the last report found";
        break;
    default:
        break;
    }
    return c;
}

std::optional<std::vector<DriveCondition>> readConditions(const history::Reader& store, std::string& error)
{
    const auto drives = store.drives(error);
    if (!drives)
        return std::nullopt;
    std::vector<DriveCondition> conditions;
    for (const history::DriveInfo& d : *drives) {
        const auto states = store.states(d.serial, error);
        const auto ata = store.latestAta(d.serial, error);
        const auto nvme = store.latestNvme(d.serial, error);
        if (!states || !ata || !nvme)
            return std::nullopt;
        if (!states->empty())
            conditions.push_back(conditionOf(d, states->back(), *ata, *nvme));
    }
    return conditions;
}

const char* levelName(Level level)
{
    switch (level) {
    case Level::Fine: return "fine";
    case Level::Warning: return "warning";
    case Level::Failing: return "failing";
    case Level::Unreadable: return "unreadable";
    case Level::Asleep: return "asleep";
    case Level::Missing: return "missing";
    }
    return "fine";
}

std::optional<Level> levelFrom(const std::string& name)
{
    for (Level l : {Level::Fine, Level::Warning, Level::Failing, Level::Unreadable, Level::Asleep, Level::Missing})
        if (name == levelName(l))
            return l;
    return std::nullopt;
}

}  // namespace vantrel::notify
