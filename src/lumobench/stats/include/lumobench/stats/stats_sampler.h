// Samples the users' SDK statistics and the run's counters every period on
// a task-queue thread of its own ("stats-sampler"), turns the cumulative
// counts into per-period rates (differences between samples over the time
// between them) and hands each sample to its sinks.
//
// Threads. start and stop come from any thread, serialised by m_controlMutex;
// the samples are taken on the sampler thread (each one a task that posts
// the next), the final one on the thread that calls stop. The reader is
// called without any lock of the sampler.
#ifndef LUMOBENCH_STATS_SAMPLER_H_
#define LUMOBENCH_STATS_SAMPLER_H_

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "common/task_thread.h"
#include "lumobench/stats/process_usage.h"
#include "lumobench/stats/run_counters.h"
#include "lumobench/stats/stats_sample.h"

class StatsSampler {
 public:
  // Reads every user's statistics; `reported` asks for the readings the
  // test report used last instead of fresh ones.
  using Reader = std::function<std::vector<UserStatsReading>(bool reported)>;

  // The sinks are not owned and must outlive the sampler.
  StatsSampler(std::chrono::milliseconds period, int64_t usersTarget, Reader reader,
               const RunCounters& counters, std::vector<IStatsSink*> sinks);
  ~StatsSampler();

  StatsSampler(const StatsSampler&) = delete;
  StatsSampler& operator=(const StatsSampler&) = delete;

  // Starts the periodic sampling (once; not after stop).
  void start();
  // Ends the sampling; with `finalSample`, one last sample from the readings
  // the report used, so that the series ends on the report's figures. Then
  // the sinks are told that the run is over. Only the first call acts.
  void stop(bool finalSample);

  // One sample now, on the caller's thread (the sampler thread uses it).
  void sampleOnce(bool reported);

 private:
  using UserKey = std::tuple<unsigned int, unsigned int, std::string>;
  struct Previous {
    UserStatsReading reading;
    double timeS = 0;
  };

  // Posts the periodic sample due at `due`.
  void scheduleSample(std::chrono::steady_clock::time_point due);
  double secondsSinceStart() const;
  UserStatsRow rowFor(const UserStatsReading& reading, double timeS);

  const std::chrono::milliseconds m_period;
  const int64_t m_usersTarget;
  const Reader m_reader;
  const RunCounters& m_counters;
  const std::vector<IStatsSink*> m_sinks;
  const std::chrono::steady_clock::time_point m_start;

  std::mutex m_controlMutex;  // guards the flags; serialises start and stop
  bool m_started = false;
  bool m_stopped = false;

  // Touched by one sample at a time (the thread, then the final sample).
  std::mutex m_sampleMutex;
  std::map<UserKey, Previous> m_previous;
  ProcessUsage m_lastUsage;
  double m_lastTimeS = 0;

  lumo::TaskThread m_thread;  // last: its tasks use the rest
};

#endif  // LUMOBENCH_STATS_SAMPLER_H_
