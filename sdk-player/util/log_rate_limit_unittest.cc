/*
 * Checks the rate-limited log macro against captured log output: which lines get through, what the
 * next one says about those held back, and that lines below the log level use up nothing.
 */
#include "util/log_rate_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "log_capture.h"

namespace {

TEST(PlayerLogRateLimitTest, OneLinePerIntervalAndTheNextSaysHowManyWereHeldBack) {
  clipdeck_test::LogCapture log(rtc::LS_WARNING);
  lumo::RateLimit limit(std::chrono::milliseconds(50), 1);
  const auto start = lumo::RateLimit::Clock::now();
  // 20 ms of repeats fit well inside the 50 ms interval, so only the first line goes out.
  while (lumo::RateLimit::Clock::now() - start < std::chrono::milliseconds(20)) {
    RTC_LOG_RATE_LIMITED_BY(LS_WARNING, limit) << "corrupt packet";
  }
  EXPECT_EQ(log.Count("corrupt packet"), 1);
  // Passes the interval, so the next line is let through.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  RTC_LOG_RATE_LIMITED_BY(LS_WARNING, limit) << "corrupt packet";
  ASSERT_EQ(log.Count("corrupt packet"), 2);
  EXPECT_EQ(log.Count("corrupt packet ("), 1) << "the second line carries the count";
  EXPECT_EQ(log.Count(" similar lines suppressed)"), 1);
}

// Lines the kit log would drop take nothing from the limit.
TEST(PlayerLogRateLimitTest, LinesBelowTheLogLevelLeaveTheLimitAlone) {
  clipdeck_test::LogCapture log(rtc::LS_WARNING);
  // One line per hour: had the dropped line used it up, "logged" would be held back.
  lumo::RateLimit limit(std::chrono::hours(1), 1);
  RTC_LOG_RATE_LIMITED_BY(LS_SENSITIVE, limit) << "not logged";
  RTC_LOG_RATE_LIMITED_BY(LS_WARNING, limit) << "logged";
  EXPECT_EQ(log.Count("logged"), 1);
  EXPECT_EQ(log.Count("not logged"), 0);
}

}  // namespace
