#include "base/log_rate_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "testsupport/log_capture.h"

namespace {

using std::chrono::milliseconds;

// What take() answers for events at the given times (ms), burst 3 per
// second: -1 held back, else the count held back before.
TEST(LogRateLimitTest, LetsABurstThroughPerIntervalAndCountsTheRest) {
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
  LogRateLimit limit(milliseconds(1000), 3);
  const auto start = LogRateLimit::Clock::now();
  for (const Event& e : events) {
    EXPECT_EQ(limit.take(start + milliseconds(e.atMs)), e.expected) << "at " << e.atMs << " ms";
  }
}

TEST(LogRateLimitTest, LinesGoOutWithTheCountOfThoseHeldBack) {
  LogCapture log;
  LogRateLimit limit(milliseconds(100), 2);
  for (int i = 0; i < 50; ++i) {
    LOG_RATE_LIMITED_BY(WARNING, limit) << "bad frame " << i;
  }
  std::this_thread::sleep_for(milliseconds(120));
  LOG_RATE_LIMITED_BY(WARNING, limit) << "bad frame again";
  EXPECT_EQ(log.count(google::GLOG_WARNING, "bad frame"), 3);
  EXPECT_TRUE(log.has(google::GLOG_WARNING, "bad frame 0"));
  EXPECT_TRUE(log.has(google::GLOG_WARNING, "bad frame 1"));
  EXPECT_TRUE(log.has(google::GLOG_WARNING, "bad frame again (48 similar lines suppressed)"));
}

// The plain form keeps one limit per call site, shared by every caller.
TEST(LogRateLimitTest, EachCallSiteHasItsOwnLimit) {
  LogCapture log;
  for (int i = 0; i < 100; ++i) {
    LOG_RATE_LIMITED(ERROR) << "site one";
    if (i % 2 == 0) LOG_RATE_LIMITED(ERROR) << "site two";
  }
  EXPECT_EQ(log.count(google::GLOG_ERROR, "site one"), LogRateLimit::kDefaultBurst);
  EXPECT_EQ(log.count(google::GLOG_ERROR, "site two"), LogRateLimit::kDefaultBurst);
}

// Readers of many users hit the same call site at once: still one burst.
TEST(LogRateLimitThreadTest, ThreadsShareTheBurst) {
  LogRateLimit limit(std::chrono::hours(1), 5);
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
