#include "common/rate_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// What take() answers for events at the given times (ms), burst 3 per
// second: -1 held back, else the count held back before.
TEST(RateLimitTest, LetsABurstThroughPerIntervalAndCountsTheRest) {
  struct Event {
    int atMs;
    int expected;
  };
  const std::vector<Event> events = {
      {0, 0},    {1, 0},    {2, 0},                 // the burst
      {3, -1},   {500, -1},                         // held back
      {999, -1},                                    // still the first interval
      {1000, 3},                                    // a new interval: says what was held back
      {1001, 0}, {1002, 0}, {1003, -1}, {5000, 1},  // long after: the one held back
  };
  lumo::RateLimit limit(milliseconds(1000), 3);
  const auto start = lumo::RateLimit::Clock::now();
  for (const Event& e : events) {
    EXPECT_EQ(limit.take(start + milliseconds(e.atMs)), e.expected) << "at " << e.atMs << " ms";
  }
  limit.reset();
  EXPECT_EQ(limit.take(start + milliseconds(5001)), 0) << "reset forgets the count";
}

// Readers of many users hit the same call site at once: still one burst.
TEST(RateLimitThreadTest, ThreadsShareTheBurst) {
  lumo::RateLimit limit(std::chrono::hours(1), 5);
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (limit.take() >= 0) ++passed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(passed, 5);
}

}  // namespace
