/*
 * Drives SignalWatcher with raised signals and with direct calls of handler(), and watches the
 * result through QuitProbe, the captured console and the process's signal actions. Reactions
 * happen on the watcher thread, so the tests wait on the probe before they check anything. Each
 * probe is declared before its watchers and so outlives them, which the callback needs because it
 * holds a pointer to the probe.
 */
#include "lumobench/app/signal_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "testsupport/log_capture.h"

namespace {

using ::testing::HasSubstr;

// Counts quit requests and remembers the thread they arrived on.
class QuitProbe {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_count;
      m_thread = std::this_thread::get_id();
      m_changed.notify_all();
    };
  }

  // Returns false if the count is not reached within 5 s. Comparing with >= lets a call succeed
  // even when the quit came before the wait began.
  bool waitFor(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_count >= count; });
  }

  int count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
  }

  std::thread::id thread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_count = 0;
  std::thread::id m_thread;
};

bool handlerInstalled(int signum) {
  struct sigaction current;
  sigaction(signum, nullptr, &current);
  return current.sa_handler == handler;
}

TEST(SignalWatcherThreadTest, SigintAndSigtermQuitOnTheWatcherThread) {
  QuitProbe probe;
  SignalWatcher watcher(probe.callback());
  ASSERT_TRUE(watcher.start());
  EXPECT_TRUE(handlerInstalled(SIGINT));
  EXPECT_TRUE(handlerInstalled(SIGTERM));

  testing::internal::CaptureStdout();
  ASSERT_EQ(raise(SIGINT), 0);
  ASSERT_TRUE(probe.waitFor(1));
  // A second signal reacts again; quitting twice is the owner's to absorb.
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_TRUE(probe.waitFor(2));
  // Joins the watcher thread, so nothing more is printed once the capture is read.
  watcher.stop();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_THAT(out, HasSubstr("Caught SIGINT, exiting now\n"));
  EXPECT_THAT(out, HasSubstr("Caught SIGTERM, exiting now\n"));
  EXPECT_NE(probe.thread(), std::this_thread::get_id());
}

TEST(SignalWatcherThreadTest, OtherSignalNumbersOnlyComplain) {
  QuitProbe probe;
  SignalWatcher watcher(probe.callback());
  ASSERT_TRUE(watcher.start());
  testing::internal::CaptureStderr();
  // The pipe keeps its order, so by the time the SIGINT behind it has quit, this number has been
  // handled too; a count of 1 then shows that it did not quit.
  handler(SIGUSR1);  // as if it had been installed for another signal
  handler(SIGINT);
  ASSERT_TRUE(probe.waitFor(1));
  watcher.stop();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Caught wrong signal: " + std::to_string(SIGUSR1) + "\n"));
  EXPECT_EQ(probe.count(), 1);
}

TEST(SignalWatcherThreadTest, StopRestoresDefaultActionsAndAllowsANewWatcher) {
  QuitProbe probe;
  {
    SignalWatcher first(probe.callback());
    ASSERT_TRUE(first.start());
    // Its start() fails, so it has no thread and its destructor returns early without touching the
    // actions of the first watcher.
    SignalWatcher second(probe.callback());
    EXPECT_FALSE(second.start()) << "one watcher at a time";
  }
  struct sigaction current;
  sigaction(SIGTERM, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
  sigaction(SIGINT, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);

  SignalWatcher again(probe.callback());
  EXPECT_TRUE(again.start());
  handler(SIGTERM);
  EXPECT_TRUE(probe.waitFor(1));
}

TEST(SignalWatcherThreadTest, WithoutQuitCallbackOnlyReports) {
  LogCapture log;
  testing::internal::CaptureStdout();
  // Called directly on the test's thread, with nullptr becoming an empty std::function, so no
  // signal or waiting is involved.
  SignalWatcher::react(SIGTERM, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Caught SIGTERM, exiting now\n");
  int reported = 0;
  for (const LogCapture::Line& line : log.lines()) {
    // Other log lines are passed over; the count below makes sure that exactly one report was
    // among them.
    if (line.text.find("get a sig") != std::string::npos) {
      ++reported;
      EXPECT_EQ(line.severity, google::GLOG_ERROR);
      EXPECT_EQ(line.text, "get a sig,num is 15");
    }
  }
  EXPECT_EQ(reported, 1);
}

}  // namespace
