/*
 * Tests the log, the thread wrapper, the clock and reference counting, using real threads where
 * timing or sharing matters. Log settings are global to the process, so the log tests use a
 * fixture that resets them on both sides of each test. Their lines are captured by a sink on the
 * test's stack and then compared as text, prefixes included. The thread tests pass results back
 * through fields of the runnable, which are read after Stop has joined the thread unless they are
 * atomic.
 */
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "rtc_base/logging.h"
#include "rtc_base/refcount.h"
#include "rtc_base/thread.h"
#include "rtc_base/timeutils.h"

namespace {

// The vector has no lock, so a test that logs from several threads relies on the logger delivering
// one line at a time.
class CollectingSink : public rtc::LogSink {
 public:
  void OnLogMessage(const std::string& message) override { lines.push_back(message); }
  std::vector<std::string> lines;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { rtc::LogMessage::ResetForTesting(); }
  // Also drops registrations, so a sink that a test left registered is not called by a later test
  // after its stack frame is gone.
  void TearDown() override { rtc::LogMessage::ResetForTesting(); }
};

int g_evaluations = 0;
int CountedValue() { return ++g_evaluations; }

TEST_F(LogTest, NothingIsLoggableUntilConfigured) {
  // Stops short of LS_NONE, which would pass: Loggable compares with >=, and the unconfigured
  // minimum is LS_NONE itself.
  for (int s = rtc::LS_SENSITIVE; s < rtc::LS_NONE; ++s) {
    EXPECT_FALSE(rtc::LogMessage::Loggable(static_cast<rtc::LoggingSeverity>(s)));
  }
  g_evaluations = 0;
  RTC_LOG(LS_ERROR) << CountedValue();
  EXPECT_EQ(g_evaluations, 0) << "a filtered statement must not evaluate its operands";
}

TEST_F(LogTest, SinkReceivesLinesAtOrAboveItsSeverity) {
  CollectingSink sink;
  rtc::LogMessage::AddLogToStream(&sink, rtc::LS_WARNING);
  RTC_LOG(LS_INFO) << "dropped";
  RTC_LOG(LS_WARNING) << "kept " << 1;
  RTC_LOG_F(LS_ERROR) << "also";
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0], "kept 1\n");
  // googletest puts the test's code in a method called TestBody, which is what __func__ yields
  // here.
  EXPECT_NE(sink.lines[1].find("TestBody: also"), std::string::npos);
  rtc::LogMessage::RemoveLogToStream(&sink);
  // Removing the only sink must raise the global minimum again, or filtered statements would go on
  // formatting text for no output.
  EXPECT_FALSE(rtc::LogMessage::Loggable(rtc::LS_ERROR));
}

TEST_F(LogTest, ConfigurationStringSetsLevelsAndPrefixes) {
  CollectingSink sink;
  rtc::LogMessage::AddLogToStream(&sink, rtc::LS_ERROR);
  // Order matters: "verbose" sets the current level, then "file" gives it to the sink, replacing
  // the LS_ERROR it was registered with.
  rtc::LogMessage::ConfigureLogging("verbose file tstamp thread");
  EXPECT_EQ(rtc::LogMessage::GetLogToStream(&sink), rtc::LS_VERBOSE);
  RTC_LOG(LS_VERBOSE) << "text";
  ASSERT_EQ(sink.lines.size(), 1u);
  // "[sss:mmm] [tid] text\n"
  const std::string& line = sink.lines[0];
  ASSERT_GE(line.size(), 12u);
  EXPECT_EQ(line[0], '[');
  EXPECT_EQ(line[4], ':');
  // "[sss:mmm" fills positions 0 to 7, so the closing bracket and the start of the thread id are
  // at 8 to 10.
  EXPECT_EQ(line.substr(8, 3), "] [");
  EXPECT_EQ(line.substr(line.size() - 6), " text\n");
}

// "MM-DD hh:mm:ss" of local time t.
std::string LocalStamp(std::time_t t) {
  std::tm local;
  localtime_r(&t, &local);
  char text[32];
  strftime(text, sizeof(text), "%m-%d %H:%M:%S", &local);
  return text;
}

TEST_F(LogTest, RealTimeStampsAreLocalWallClockTime) {
  CollectingSink sink;
  rtc::LogMessage::AddLogToStream(&sink, rtc::LS_ERROR);
  rtc::LogMessage::ConfigureLogging("info file tstamp realtstamp thread");
  // The clock may pass into a new second while the line is logged, so times from both sides are
  // taken and either may match.
  std::time_t before = std::time(nullptr);
  RTC_LOG(LS_INFO) << "text";
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(sink.lines.size(), 1u);
  // "MM-DD hh:mm:ss.mmm [tid] text\n"
  const std::string& line = sink.lines[0];
  ASSERT_GE(line.size(), 20u) << line;
  const std::string stamp = line.substr(0, 14);
  EXPECT_TRUE(stamp == LocalStamp(before) || stamp == LocalStamp(after)) << line;
  int millis = -1, used = -1;
  unsigned long tid = 0;
  // %n stores the characters consumed so far, counted from offset 14; used stays -1 if matching
  // stops earlier. The blank before %n skips the space, so 14 + used is where the text begins.
  sscanf(line.c_str() + 14, ".%3d [%lx] %n", &millis, &tid, &used);
  EXPECT_EQ(line[14], '.');
  EXPECT_EQ(line.substr(18, 2), " [") << "three-digit milliseconds, then a blank";
  EXPECT_GE(millis, 0);
  EXPECT_LT(millis, 1000);
  EXPECT_NE(tid, 0u);
  ASSERT_GT(used, 0) << line;
  EXPECT_EQ(line.substr(14 + used), "text\n");
}

class CountingRunnable : public rtc::Runnable {
 public:
  void Run(rtc::Thread* thread) override {
    name = thread->name();
    while (!thread->IsQuitting()) {
      ++passes;
      rtc::Thread::SleepMs(1);
    }
  }
  std::string name;
  // Atomic because the test polls it while the thread is still running; name is read only after
  // the join.
  std::atomic<int> passes{0};
};

TEST(KitThreadTest, RunsRunnableUntilStopJoins) {
  CountingRunnable runnable;
  rtc::Thread thread;
  ASSERT_TRUE(thread.SetName("svencoder0", nullptr));
  ASSERT_TRUE(thread.Start(&runnable));
  // The runnable loops until asked to quit, so the thread is surely still running and a second
  // Start must fail.
  EXPECT_FALSE(thread.Start(&runnable));
  while (runnable.passes < 3) rtc::Thread::SleepMs(1);
  thread.Stop();
  EXPECT_FALSE(thread.running());
  EXPECT_EQ(runnable.name, "svencoder0");
  thread.Stop();  // a second stop is harmless
}

class StoppingRunnable : public rtc::Runnable {
 public:
  void Run(rtc::Thread* thread) override {
    thread->Stop();  // asks only: joining itself would never return
    quitting_seen = thread->IsQuitting();
    current = thread->IsCurrent();
  }
  bool quitting_seen = false;
  bool current = false;
};

TEST(KitThreadTest, StopFromItsOwnRunnableReturns) {
  StoppingRunnable runnable;
  rtc::Thread thread;
  ASSERT_TRUE(thread.Start(&runnable));
  // Waits for the body to return, which makes the runnable's plain bool fields ready to read.
  thread.Stop();
  EXPECT_TRUE(runnable.quitting_seen);
  EXPECT_TRUE(runnable.current);
  EXPECT_FALSE(thread.IsCurrent());
  ASSERT_TRUE(thread.Start(&runnable)) << "a stopped thread can start again";
  thread.Stop();
}

TEST(KitThreadTest, NameCarriesTheObjectAddressOnce) {
  rtc::Thread thread;
  int object = 0;
  ASSERT_TRUE(thread.SetName("reader:", &object));
  // Catches a prefix written twice, as when "0x" is put before a %p that already prints its own.
  EXPECT_EQ(thread.name().find("0x0x"), std::string::npos) << thread.name();
  // rfind limited to position 0 is a starts-with test; it also expects a blank between name and
  // address.
  EXPECT_EQ(thread.name().rfind("reader: 0x", 0), 0u) << thread.name();
}

// Gives the threaded test a suite name of its own while keeping the resets of LogTest.
class LogConcurrencyTest : public LogTest {};

TEST_F(LogConcurrencyTest, ThreadsDeliverWholeStampedLines) {
  CollectingSink sink;
  rtc::LogMessage::AddLogToStream(&sink, rtc::LS_INFO);
  rtc::LogMessage::ConfigureLogging("info file tstamp thread");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while earlier threads are still using
    // theirs.
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) RTC_LOG(LS_INFO) << "thread " << t << " line " << i;
    });
  }
  for (auto& t : threads) t.join();
  rtc::LogMessage::RemoveLogToStream(&sink);
  // 4 threads of 500 lines each: none lost, none doubled.
  ASSERT_EQ(sink.lines.size(), 2000u);
  for (const std::string& line : sink.lines) {
    ASSERT_EQ(line[0], '[') << line;
    // The text must directly follow the thread id's bracket, so a line mixed with another thread's
    // output would be likely to fail.
    ASSERT_NE(line.find("] thread "), std::string::npos) << line;
    ASSERT_EQ(line.back(), '\n') << line;
  }
}

TEST(ClockTest, IsMonotonicMilliseconds) {
  uint32_t before = rtc::Time();
  rtc::Thread::SleepMs(20);
  int32_t elapsed = rtc::TimeSince(before);
  EXPECT_GE(elapsed, 20);
  EXPECT_LT(elapsed, 2000);
  // 0xFFFFFFFB is 5 ticks before the wrap and 5 is 5 ticks after it, so the unsigned difference is
  // 10.
  EXPECT_EQ(rtc::TimeDiff(5u, 0xFFFFFFFBu), 10) << "difference across the wrap";
}

// Leaves AddRef and Release abstract for RefCountedObject to supply, and reports each destruction
// through a counter that outlives the object.
class Counted {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  virtual ~Counted() { ++*destroyed_; }
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;

 private:
  int* destroyed_;
};

TEST(RefCountThreadTest, ConcurrentReferencesDeleteOnce) {
  int destroyed = 0;
  auto* obj = new rtc::RefCountedObject<Counted>(&destroyed);
  // This reference is held throughout, so the threads' paired calls never bring the count to 0 and
  // delete the object early.
  obj->AddRef();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([obj] {
      for (int i = 0; i < 10000; ++i) {
        obj->AddRef();
        obj->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  // All 40000 pairs must cancel out; a lost update would leave a different count.
  EXPECT_TRUE(obj->HasOneRef());
  EXPECT_EQ(obj->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
