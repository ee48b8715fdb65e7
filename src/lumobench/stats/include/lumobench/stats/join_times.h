// How long each successful join took (join request to joined), with the
// moment it completed, kept for the end summary's percentiles. Recorded on
// the SDK threads that report the joins; read at the end of the run.
#ifndef LUMOBENCH_JOIN_TIMES_H_
#define LUMOBENCH_JOIN_TIMES_H_

#include <chrono>
#include <mutex>
#include <vector>

struct JoinTime {
  double atS = 0;  // when the join completed, seconds since the run began
  double ms = 0;   // how long it took
};

class JoinTimes {
 public:
  using Clock = std::chrono::steady_clock;

  // The join times of this process's run.
  static JoinTimes& process();

  // The run begins now: clears what an earlier run left.
  void restart(Clock::time_point begin = Clock::now());
  void record(Clock::time_point requested, Clock::time_point joined);
  std::vector<JoinTime> all() const;

 private:
  mutable std::mutex m_mutex;  // guards both members
  Clock::time_point m_begin = Clock::now();
  std::vector<JoinTime> m_times;
};

// The p-th percentile (0 to 100) of `values` by nearest rank: the
// ceil(p/100 * n)-th smallest value; 0 for no values. Exact, so that the
// percentiles of several runs' samples put together are those of the
// merged run.
double nearestRankPercentile(std::vector<double> values, double p);

#endif  // LUMOBENCH_JOIN_TIMES_H_
