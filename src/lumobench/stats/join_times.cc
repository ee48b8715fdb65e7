/*
 * Keeps a mutex-guarded list of join durations, each stamped relative to the run's begin, and
 * computes exact percentiles by sorting a copy of the values.
 */
#include "lumobench/stats/join_times.h"

#include <algorithm>
#include <cmath>

JoinTimes& JoinTimes::process() {
  static JoinTimes times;
  return times;
}

void JoinTimes::restart(Clock::time_point begin) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_begin = begin;
  m_times.clear();
}

void JoinTimes::record(Clock::time_point requested, Clock::time_point joined) {
  using Ms = std::chrono::duration<double, std::milli>;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_times.push_back(
      JoinTime{Ms(joined - m_begin).count() / 1000.0, Ms(joined - requested).count()});
}

std::vector<JoinTime> JoinTimes::all() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_times;
}

double nearestRankPercentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double clamped = std::min(100.0, std::max(0.0, p));
  // For 4 values and p = 60, 2.4 rounds up to rank 3, the third smallest. p = 0 gives rank 0,
  // raised to 1 so that the index stays valid.
  const size_t rank = std::max<size_t>(
      1, static_cast<size_t>(std::ceil(clamped / 100.0 * static_cast<double>(values.size()))));
  return values[std::min(rank, values.size()) - 1];
}
