#pragma once
// Values more than a year older than the newest run, thinned to one per day.

#include "history/database.h"

namespace vantrel::history::detail {

constexpr std::int64_t kSecondsPerDay = 86400;
// Every change is kept this long, counted back from the newest run.
constexpr std::int64_t kKeepEveryChange = 365 * kSecondsPerDay;

// Each whole day (UTC) before the kept year not yet thinned keeps, per drive
// and value, only the day's last stored value, moved to the day's last run;
// the day's other runs go. Days are thinned once, in the run's transaction.
void thin(Database& db, std::int64_t newestTime);

}  // namespace vantrel::history::detail
