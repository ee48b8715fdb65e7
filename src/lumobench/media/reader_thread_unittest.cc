#include "lumobench/media/reader_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = ReaderThread::Clock;
using std::chrono::milliseconds;

struct Step {
  char reader;
  Clock::time_point due;  // when the step was due
  std::thread::id thread;
  std::string threadName;
};

// Records the steps of readers that are each due every `gap` from a start.
class StepLog {
 public:
  // The first call (at start()) only says when the first step is due.
  ReaderThread::Step reader(char name, Clock::time_point first, milliseconds gap, int steps) {
    auto next = std::make_shared<Clock::time_point>(first);
    auto started = std::make_shared<bool>(false);
    return [this, name, next, started, gap, steps] {
      if (*started) {
        if (record(name, *next) == steps) return ReaderThread::kEnd;
        *next += gap;
      }
      *started = true;
      return *next;
    };
  }

  bool waitForSteps(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return m_steps.size() >= count; });
  }
  std::vector<Step> steps() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_steps;
  }

 private:
  // The reader's steps so far.
  int record(char name, Clock::time_point due) {
    char threadName[16] = {0};
    pthread_getname_np(pthread_self(), threadName, sizeof(threadName));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.push_back({name, due, std::this_thread::get_id(), threadName});
    m_changed.notify_all();
    int count = 0;
    for (const Step& step : m_steps) count += step.reader == name ? 1 : 0;
    return count;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Step> m_steps;
};

// Audio due every 20 ms and video every 40 ms from the same point of the
// grid share one thread: when both are due, audio goes first, and no step
// runs before it is due.
TEST(ReaderThreadTest, ReadersStepOnOneThreadInDueOrderAudioFirst) {
  const Clock::time_point now = Clock::now();
  const Clock::time_point first = ReaderThread::onGrid(now + milliseconds(30));
  EXPECT_GE(first, now + milliseconds(30));
  EXPECT_LT(first, now + milliseconds(50));
  EXPECT_EQ(first.time_since_epoch() % Clock::duration(ReaderThread::kGrid),
            Clock::duration::zero());
  EXPECT_EQ(ReaderThread::onGrid(first), first);

  StepLog log;
  // Video first, so that order of creation does not decide.
  ReaderThread video(log.reader('v', first, milliseconds(40), 4), ReaderThread::kVideoPriority);
  ReaderThread audio(log.reader('a', first, milliseconds(20), 8), ReaderThread::kAudioPriority);
  video.start();
  audio.start();
  ASSERT_TRUE(log.waitForSteps(12));
  const std::vector<Step> steps = log.steps();
  ASSERT_EQ(steps.size(), 12u);
  const std::string order = [&] {
    std::string text;
    for (const Step& step : steps) text += step.reader;
    return text;
  }();
  EXPECT_EQ(order, "avaavaavaava");
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].thread, steps[0].thread) << "step " << i;
    EXPECT_EQ(steps[i].threadName, "lumo-media-in");
    if (i > 0) EXPECT_GE(steps[i].due, steps[i - 1].due) << "step " << i;
  }
  EXPECT_TRUE(video.stop()) << "ended by itself, still running until stopped";
  EXPECT_FALSE(video.stop());
}

// A stop waits for the step in hand, and no step runs after it.
TEST(ReaderThreadTest, StopWaitsForTheStepInHandAndEndsTheSteps) {
  std::atomic<int> steps{0};
  std::atomic<bool> inStep{false};
  ReaderThread reader(
      [&] {
        inStep = true;
        ++steps;
        std::this_thread::sleep_for(milliseconds(30));
        inStep = false;
        return Clock::now();  // due again at once
      },
      ReaderThread::kAudioPriority);
  EXPECT_FALSE(reader.stop()) << "not started";
  reader.start();  // a stopped reader does not start again
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(steps, 0);

  ReaderThread running(
      [&] {
        inStep = true;
        ++steps;
        std::this_thread::sleep_for(milliseconds(30));
        inStep = false;
        return Clock::now();
      },
      ReaderThread::kAudioPriority);
  running.start();
  while (steps == 0) std::this_thread::yield();
  EXPECT_TRUE(running.stop());
  EXPECT_FALSE(inStep);
  const int afterStop = steps;
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(steps, afterStop);
}

}  // namespace
