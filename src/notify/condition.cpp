#include "notify/condition.h"

#include "drive/cell_text.h"
#include "drive/nvme_readings.h"
#include "drive/raw_readings.h"
#include "reading/judgement.h"

#include <limits>

namespace vantrel::notify {
namespace {

using history::Verdict;

std::uint64_t saturated(const drive::UInt128& value)
{
    return value.high != 0 ? std::numeric_limits<std::uint64_t>::max() : value.low;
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

// The stored counts as they stand; which of them rose is decide()'s business.
WatchedCounts countsOf(history::DriveKind kind, const std::vector<history::AtaValue>& ata,
                       const std::vector<history::NvmeValue>& nvme, const std::vector<history::ScsiValue>& scsi)
{
    WatchedCounts counts;
    if (kind == history::DriveKind::Scsi) {
        for (const history::ScsiValue& v : scsi) {
            const auto count = static_cast<std::uint64_t>(v.value);
            switch (v.code) {
            case drive::kScsiRowGrownDefects: counts.grownDefects = count; break;
            case drive::kScsiRowReadErrors + 1:
            case drive::kScsiRowWriteErrors + 1:
            case drive::kScsiRowVerifyErrors + 1: counts.uncorrectedErrors += count; break;
            case drive::kScsiRowNonMediumErrors: counts.nonMediumErrors = count; break;
            case drive::kScsiRowPercentageUsed: counts.lifeUsedUp = v.value >= 100; break;
            default: break;
            }
        }
        return counts;
    }
    if (kind == history::DriveKind::Nvme) {
        for (const history::NvmeValue& v : nvme) {
            if (v.code == drive::kNvmeRowCriticalWarning)
                counts.criticalWarning = static_cast<std::uint8_t>(v.value.low & 0xFF);
            else if (v.code == drive::kNvmeRowPercentageUsed)
                counts.lifeUsedUp = saturated(v.value) >= 100;
            else if (v.code == drive::kNvmeRowMediaErrors)
                counts.mediaErrors = saturated(v.value);
        }
        return counts;
    }
    for (const history::AtaValue& v : ata)
        for (std::size_t i = 0; i < drive::kDamageCounts.size(); ++i)
            if (v.id == drive::kDamageCounts[i])
                if (const auto count = drive::readRawValue(v.id, v.raw); count && count->value > 0)
                    counts.sectors[i] = static_cast<std::uint64_t>(count->value);
    return counts;
}

// One line each, as the disk table's hover text lists them.
std::string linesOf(const std::vector<std::string>& reasons)
{
    std::string text;
    for (std::size_t i = 0; i < reasons.size(); ++i)
        text += (i ? "\n" : "") + reasons[i];
    return text;
}

}  // namespace

DriveCondition conditionOf(const history::DriveInfo& drive, const history::StatePoint& state,
                           const std::vector<history::AtaValue>& ata, const std::vector<history::NvmeValue>& nvme,
                           const std::vector<history::ScsiValue>& scsi, const history::Endurance& endurance)
{
    DriveCondition c{{drive.serial, drive.position},
                     std::string(drive::trimBlanks(drive.model)),
                     drive.device,
                     levelOf(state),
                     countsOf(drive.kind, ata, nvme, scsi),
                     {},
                     endurance.lifeUsed};
    switch (c.level) {
    case Level::Unreadable:
        c.reasons = reading::kUnreadableHint;
        break;
    case Level::Warning:
    case Level::Failing:
        c.reasons = linesOf(state.reasons);
        // A store written before reasons were kept has the verdict alone.
        if (c.reasons.empty())
            c.reasons = c.level == Level::Failing ? "Failing" : "Warning";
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
        const auto scsi = store.latestScsi(d.serial, error);
        const auto endurance = store.latestEndurance(d.serial, error);
        if (!states || !ata || !nvme || !scsi || !endurance)
            return std::nullopt;
        if (!states->empty())
            conditions.push_back(conditionOf(d, states->back(), *ata, *nvme, *scsi, *endurance));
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
