// CPU time and resident memory of this process, for the run's statistics.
#ifndef LUMOBENCH_PROCESS_USAGE_H_
#define LUMOBENCH_PROCESS_USAGE_H_

#include <cstdint>

struct ProcessUsage {
  double cpuSeconds = 0;  // user and system time of all threads so far
  int64_t rssBytes = 0;   // resident set size now

  static ProcessUsage now();
};

// Percent of one core used between two readings `wallSeconds` apart.
double cpuPercent(const ProcessUsage& before, const ProcessUsage& after, double wallSeconds);

#endif  // LUMOBENCH_PROCESS_USAGE_H_
