// How many rows a period of the time series gets: one per user (the
// default), one per room (its users added up), or one for the whole run.
// A long run at 500 users writes about 1.1 GB an hour per user; per room or
// per run it writes a fraction of that.
#ifndef LUMOBENCH_STATS_ROWS_H_
#define LUMOBENCH_STATS_ROWS_H_

#include <string>
#include <vector>

#include "lumobench/stats/stats_sample.h"

enum class StatsRows { kUser, kRoom, kRun };

// "user", "room" or "run"; false for anything else.
bool parseStatsRows(const std::string& text, StatsRows* rows);

// The rows of one period. A room's or the run's row adds up its users'
// counts and rates, takes the mean latency of those that joined, and is
// joined when any of them is; its user is "*" and its user index 0 (the
// run's row has room 0).
std::vector<UserStatsRow> rowsOf(const std::vector<UserStatsRow>& users, StatsRows rows);

#endif  // LUMOBENCH_STATS_ROWS_H_
