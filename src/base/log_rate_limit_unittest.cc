#include "base/log_rate_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testsupport/log_capture.h"

namespace {

using std::chrono::milliseconds;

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

}  // namespace
