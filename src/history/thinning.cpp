#include "history/thinning.h"

namespace vantrel::history::detail {
namespace {

// The day's runs, as a table expression bound to the day's start and end.
constexpr const char* kDayRuns = "(SELECT id FROM run WHERE time >= ?1 AND time < ?2)";

void thinDay(Database& db, std::int64_t day)
{
    const std::int64_t start = day * kSecondsPerDay, end = start + kSecondsPerDay;
    Statement lastRun(db.handle(), "SELECT max(id) FROM run WHERE time >= ?1 AND time < ?2", db.path());
    if (!lastRun.reset().bind(1, start).bind(2, end).step() || lastRun.isNull(0)) {
        lastRun.reset();
        return;
    }
    const std::int64_t last = lastRun.integer(0);
    lastRun.reset();

    // Each table, and what makes a row of `b` one of the same series.
    static constexpr std::pair<const char*, const char*> kTables[] = {
        {"drive_state", "b.drive = drive_state.drive"},
        {"ata_value", "b.drive = ata_value.drive AND b.attribute = ata_value.attribute"},
        {"nvme_value", "b.drive = nvme_value.drive AND b.field = nvme_value.field"},
        {"scsi_value", "b.drive = scsi_value.drive AND b.field = scsi_value.field"},
        {"endurance_value", "b.drive = endurance_value.drive AND b.field = endurance_value.field"},
    };
    for (const auto& [table, sameSeries] : kTables) {
        const std::string t(table);
        Statement drop(db.handle(),
                       "DELETE FROM " + t + " WHERE run IN " + kDayRuns + " AND run < (SELECT max(b.run) FROM " + t
                           + " AS b WHERE b.run IN " + kDayRuns + " AND " + sameSeries + ")",
                       db.path());
        drop.reset().bind(1, start).bind(2, end).run();
        Statement move(db.handle(), "UPDATE " + t + " SET run = ?3 WHERE run IN " + kDayRuns, db.path());
        move.reset().bind(1, start).bind(2, end).bind(3, last).run();
    }
    Statement runs(db.handle(), "DELETE FROM run WHERE time >= ?1 AND time < ?2 AND id <> ?3", db.path());
    runs.reset().bind(1, start).bind(2, end).bind(3, last).run();
}

}  // namespace

void thin(Database& db, std::int64_t newestTime)
{
    // Days wholly before the kept year: those before `limit`.
    const std::int64_t limit = (newestTime - kKeepEveryChange) / kSecondsPerDay;
    std::int64_t thinned = db.integer("SELECT coalesce(max(day), -1) FROM thinned");
    Statement nextDay(db.handle(), "SELECT min(time) FROM run WHERE time >= ?1", db.path());
    bool any = false;
    for (;;) {
        nextDay.reset().bind(1, (thinned + 1) * kSecondsPerDay);
        if (!nextDay.step() || nextDay.isNull(0)) {
            nextDay.reset();
            break;
        }
        const std::int64_t day = nextDay.integer(0) / kSecondsPerDay;
        nextDay.reset();
        if (day >= limit)
            break;
        thinDay(db, day);
        thinned = day;
        any = true;
    }
    if (any) {
        db.exec("DELETE FROM thinned");
        Statement mark(db.handle(), "INSERT INTO thinned(day) VALUES(?1)", db.path());
        mark.reset().bind(1, thinned).run();
    }
}

}  // namespace vantrel::history::detail
