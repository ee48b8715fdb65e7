/*
 * Reads the process's CPU time from getrusage and its resident memory from /proc, and turns two
 * readings into a CPU percentage.
 */
#include "lumobench/stats/process_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace {

double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// The second field of /proc/self/statm counts resident pages.
int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0;
  long long resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

ProcessUsage ProcessUsage::now() {
  ProcessUsage usage;
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) == 0) {
    usage.cpuSeconds = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  }
  usage.rssBytes = residentBytes();
  return usage;
}

double cpuPercent(const ProcessUsage& before, const ProcessUsage& after, double wallSeconds) {
  if (wallSeconds <= 0) return 0;
  // Two cores fully busy for 1 s add 2 CPU seconds, which gives 200, so the result can exceed 100.
  return (after.cpuSeconds - before.cpuSeconds) / wallSeconds * 100.0;
}
