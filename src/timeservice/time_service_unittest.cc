#include "timeservice/time_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rtcbase/rt_thread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/log_capture.h"

namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or five seconds have passed.
template <class Predicate>
bool waitUntil(Predicate done) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The INFO lines captured so far that begin with `prefix`.
std::set<std::string> linesStartingWith(const LogCapture& log, const std::string& prefix) {
  std::set<std::string> found;
  for (const LogCapture::Line& line : log.lines()) {
    if (line.severity == google::GLOG_INFO && line.text.rfind(prefix, 0) == 0) {
      found.insert(line.text);
    }
  }
  return found;
}

// A service of its own on the SDK main thread, as the program's singleton is.
class TimeServiceThreadTest : public ::testing::Test {
 protected:
  rtcbase::RtThread* sdkThread() { return rtcbase::RtThread::mainThread(); }

  // What the callbacks touch lives here, declared before the service, so that
  // it outlives every firing (destroying the service waits for them).
  std::atomic<int> fired{0};
  std::atomic<bool> flag{false};
  std::atomic<unsigned long> ownId{0};
  std::mutex mutex;
  std::vector<Clock::time_point> starts;

  std::unique_ptr<TimeService> m_service = std::make_unique<TimeService>(sdkThread());
};

TEST_F(TimeServiceThreadTest, PeriodicTimerFiresOnTheSdkThreadUntilCancelled) {
  const unsigned long id = m_service->scheduleTimer(
      [&] {
        if (!sdkThread()->isCurrent()) {
          flag = true;
        }
        ++fired;
      },
      5, false);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(waitUntil([&] { return fired >= 3; }));
  EXPECT_FALSE(flag);

  m_service->cancelTimer(id);
  const int atCancel = fired;
  // The cancelled timer is erased once its next firing finds it inactive.
  ASSERT_TRUE(waitUntil([&] { return m_service->timerCount() == 0; }));
  pauseMs(30);
  EXPECT_LE(fired, atCancel + 1) << "at most the firing already under way";
}

TEST_F(TimeServiceThreadTest, OnceTimerFiresOnceAndStaysInTheTable) {
  m_service->scheduleTimer([&] { ++fired; }, 5, true);
  ASSERT_TRUE(waitUntil([&] { return fired == 1; }));
  pauseMs(40);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(m_service->timerCount(), 1u);
}

TEST_F(TimeServiceThreadTest, CallbackCancellingItsOwnTimerDoesNotFireAgain) {
  ownId = m_service->scheduleTimer(
      [&] {
        ++fired;
        m_service->cancelTimer(ownId);
      },
      20, false);
  ASSERT_TRUE(waitUntil([&] { return fired == 1; }));
  ASSERT_TRUE(waitUntil([&] { return m_service->timerCount() == 0; }));
  pauseMs(60);
  EXPECT_EQ(fired, 1);
}

TEST_F(TimeServiceThreadTest, PeriodRestartsAfterTheCallbackEnds) {
  const unsigned long id = m_service->scheduleTimer(
      [&] {
        {
          std::lock_guard<std::mutex> lock(mutex);
          starts.push_back(Clock::now());
        }
        pauseMs(20);
      },
      10, false);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return starts.size() >= 3;
  }));
  m_service->cancelTimer(id);
  std::lock_guard<std::mutex> lock(mutex);
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(30)) << i;
  }
}

TEST_F(TimeServiceThreadTest, IdsCountUpAndZeroPeriodCreatesNothing) {
  EXPECT_EQ(m_service->scheduleTimer([] {}, 0, false), 0u);
  EXPECT_EQ(m_service->scheduleTimer([] {}, -5, false), 0u);
  EXPECT_EQ(m_service->timerCount(), 0u);

  const unsigned long first = m_service->scheduleTimer([] {}, 60000, false);
  const unsigned long second = m_service->scheduleTimer([] {}, 60000, true);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(m_service->timerCount(), 2u);

  m_service->cancelTimer(0);
  m_service->cancelTimer(second + 100);
  EXPECT_EQ(m_service->timerCount(), 2u);
}

TEST_F(TimeServiceThreadTest, StopDropsPendingFiringsAndRunDestroysTheTimers) {
  LogCapture log;
  m_service->scheduleTimer([&] { ++fired; }, 30, false);
  m_service->scheduleTimer([&] { ++fired; }, 30, true);
  const std::set<std::string> created = linesStartingWith(log, "Timer this= 0x");
  EXPECT_EQ(created.size(), 2u);
  EXPECT_EQ(log.count(google::GLOG_INFO, "timer size = 1"), 1);
  EXPECT_EQ(log.count(google::GLOG_INFO, "timer size = 2"), 1);

  testing::internal::CaptureStdout();
  m_service->stop();
  m_service->stop();  // a second stop does nothing
  m_service->run();   // returns at once after stop
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(m_service->timerCount(), 0u);
  const std::set<std::string> destroyed = linesStartingWith(log, "~Timer this= 0x");
  for (const std::string& line : created) {
    EXPECT_EQ(destroyed.count("~" + line), 1u) << "each destroyed timer says so: " << line;
  }
  EXPECT_EQ(log.count(google::GLOG_INFO, "stop main thread."), 1);
  EXPECT_EQ(out,
            "TimeService::stop() stop thread \r\n"
            "TimeService::run() in... \r\n"
            "TimeService::run() end \r\n"
            "TimeService::stop() stop timers \r\n");
  EXPECT_NE(m_service->scheduleTimer([&] { ++fired; }, 5, true), 0u);
  pauseMs(80);
  EXPECT_EQ(fired, 0);
}

// The callback that stops the service is still running when run() sees the
// stop; run() must not destroy its timer under it.
TEST_F(TimeServiceThreadTest, RunReturnsAfterStopFromACallbackOnceItHasFinished) {
  m_service->scheduleTimer(
      [&] {
        m_service->stop();
        pauseMs(80);
        flag = true;
      },
      10, false);
  testing::internal::CaptureStdout();
  m_service->run();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(flag);
  EXPECT_EQ(m_service->timerCount(), 0u);
  EXPECT_THAT(out, HasSubstr("TimeService::stop() stop thread \r\n"));
  EXPECT_THAT(out, testing::EndsWith("TimeService::run() end \r\n"
                                     "TimeService::stop() stop timers \r\n"));
}

TEST_F(TimeServiceThreadTest, RunReturnsWhenTheSdkThreadStops) {
  std::thread stopper([this] {
    pauseMs(40);
    sdkThread()->stop();
  });
  testing::internal::CaptureStdout();
  m_service->run();
  const std::string out = testing::internal::GetCapturedStdout();
  stopper.join();
  sdkThread()->start();  // for the tests that follow in this process
  EXPECT_THAT(out, HasSubstr("TimeService::run() break \r\n"));
}

TEST_F(TimeServiceThreadTest, DestroyedServiceRunsNoPendingFiring) {
  m_service->scheduleTimer([&] { ++fired; }, 5, false);
  m_service->scheduleTimer([&] { ++fired; }, 5, true);
  m_service.reset();
  pauseMs(40);
  EXPECT_EQ(fired, 0);
}

TEST_F(TimeServiceThreadTest, SchedulingAndCancellingFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const unsigned long id = m_service->scheduleTimer([&] { ++fired; }, 1 + i % 3, false);
        if (i % 5 == 0) {
          pauseMs(2);
        }
        m_service->cancelTimer(id);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(waitUntil([&] { return m_service->timerCount() == 0; }));
}

TEST(TimeServiceSingletonThreadTest, MainIsOneServiceForTheProcess) {
  TimeService* service = TimeService::main();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(TimeService::main(), service);
  if (service->stopped()) {
    // The process-wide service stops for good; CTest runs each test alone.
    GTEST_SKIP() << "an earlier test in this process stopped the process-wide service";
  }
  static std::atomic<bool> onSdkThread{false};
  service->scheduleTimer([] { onSdkThread = rtcbase::RtThread::mainThread()->isCurrent(); }, 5,
                         true);
  EXPECT_TRUE(waitUntil([&] { return onSdkThread.load(); }));
}

}  // namespace
