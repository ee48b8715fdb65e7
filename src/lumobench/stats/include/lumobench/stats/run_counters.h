// The run's own event counters: rooms created, joins, reconnects, drops and
// refused publications and subscriptions.
// They are counted where the events happen (SDK and timer threads) and read
// by the statistics sampler, so every counter is atomic.
#ifndef LUMOBENCH_RUN_COUNTERS_H_
#define LUMOBENCH_RUN_COUNTERS_H_

#include <atomic>
#include <cstdint>

struct RunCountersSnapshot {
  int64_t roomsCreated = 0;
  int64_t roomsFailed = 0;
  int64_t joinsSucceeded = 0;
  int64_t joinsFailed = 0;
  int64_t reconnects = 0;
  int64_t drops = 0;            // users whose connection the service gave up
  int64_t publishFailed = 0;    // publications the service refused
  int64_t subscribeFailed = 0;  // subscriptions the service refused

  // Everything that went wrong: failed rooms and joins, drops, refusals.
  int64_t failures() const {
    return roomsFailed + joinsFailed + drops + publishFailed + subscribeFailed;
  }
};

class RunCounters {
 public:
  // The counters of this process's run.
  static RunCounters& process();

  void roomCreated() { ++m_roomsCreated; }
  void roomFailed() { ++m_roomsFailed; }
  void joinSucceeded() { ++m_joinsSucceeded; }
  void joinFailed() { ++m_joinsFailed; }
  void reconnecting() { ++m_reconnects; }
  void dropped() { ++m_drops; }
  void publishRefused() { ++m_publishFailed; }
  void subscribeRefused() { ++m_subscribeFailed; }

  RunCountersSnapshot snapshot() const;
  // Back to zero, for a new run in the same process.
  void reset();

 private:
  std::atomic<int64_t> m_roomsCreated{0};
  std::atomic<int64_t> m_roomsFailed{0};
  std::atomic<int64_t> m_joinsSucceeded{0};
  std::atomic<int64_t> m_joinsFailed{0};
  std::atomic<int64_t> m_reconnects{0};
  std::atomic<int64_t> m_drops{0};
  std::atomic<int64_t> m_publishFailed{0};
  std::atomic<int64_t> m_subscribeFailed{0};
};

#endif  // LUMOBENCH_RUN_COUNTERS_H_
