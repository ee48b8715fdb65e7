#include "lumobench/media/frame_fan_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Each job runs every part once, on as many threads as there are parts, and
// run() returns only when all of them are done; helpers added between jobs
// take part from the next job on.
TEST(FrameFanOutThreadTest, EveryPartRunsOncePerJobAndRunWaitsForAll) {
  FrameFanOut fanOut("fan-out-test", 4);
  std::vector<std::atomic<int>> runs(4);
  std::atomic<int> unfinished{0};
  int jobs = 0;
  for (unsigned threads = 1; threads <= 4; ++threads) {
    ASSERT_EQ(fanOut.threads(), threads);
    for (int i = 0; i < 200; ++i) {
      unfinished = static_cast<int>(threads);
      fanOut.run([&](unsigned part, unsigned parts) {
        EXPECT_EQ(parts, threads);
        ++runs[part];
        --unfinished;
      });
      ASSERT_EQ(unfinished, 0) << "run returned before every part was done";
      ++jobs;
    }
    if (threads < 4) {
      EXPECT_TRUE(fanOut.grow());
    }
  }
  EXPECT_FALSE(fanOut.grow()) << "at most four threads";
  EXPECT_EQ(fanOut.threads(), 4u);
  for (unsigned part = 0; part < 4; ++part) {
    EXPECT_EQ(runs[part], 200 * static_cast<int>(4 - part)) << "part " << part;
  }
}

TEST(FrameFanOutThreadTest, DestroyingEndsIdleHelpers) {
  FrameFanOut fanOut("fan-out-test", 3);
  fanOut.grow();
  fanOut.grow();
  EXPECT_EQ(fanOut.threads(), 3u);
}  // joins the helpers that never got a job

}  // namespace
