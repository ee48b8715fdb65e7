/*
 * Exercises closure reference counts, the shared main thread and RtAsyncInvoker against the real
 * clock. A test posts closures that touch its own locals, then waits on a Latch or polls an atomic
 * count, with a limit so that a lost closure fails the test rather than hanging it. The main
 * thread is one for the whole process, so the test that stops it also starts it again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "rtcbase/async_invoker.h"
#include "rtcbase/rt_thread.h"
#include "zarvo/lumo/engine.h"

namespace rtcbase {
namespace {

using Fn = std::function<void()>;
using Closure = RefCountedObject<RtFireAndForgetAsyncClosure<Fn>>;

// Counts closure destructions so drops can be told from leaks.
struct DeathCounter {
  explicit DeathCounter(std::atomic<int>* deaths) : deaths(deaths) {}
  DeathCounter(const DeathCounter&) = delete;
  // Nulls the source, so a moved-from counter adds no second death.
  DeathCounter(DeathCounter&& other) noexcept : deaths(std::exchange(other.deaths, nullptr)) {}
  ~DeathCounter() {
    if (deaths) ++*deaths;
  }
  std::atomic<int>* deaths;
};

// Stays open once opened, so a closure that runs before the test starts waiting is not missed.
class Latch {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    // Notified under the lock, so the waiter cannot return and destroy a latch on its stack before
    // notify_all() is done.
    cv_.notify_all();
  }
  bool waitFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(RtRefCountedThreadTest, CountsFromZeroAndDeletesAtZero) {
  std::atomic<int> deaths{0};
  auto counter = std::make_shared<DeathCounter>(&deaths);
  auto* closure = new Closure([counter] {});
  // Leaves the closure's capture as the only owner, so deaths counts the closure's deletion.
  counter.reset();
  EXPECT_EQ(closure->RefCount(), 0);
  EXPECT_EQ(closure->AddRef(), 1);
  EXPECT_TRUE(closure->HasOneRef());
  EXPECT_EQ(closure->AddRef(), 2);
  EXPECT_EQ(closure->Release(), 1);
  EXPECT_EQ(deaths.load(), 0);
  EXPECT_EQ(closure->Release(), 0);
  EXPECT_EQ(deaths.load(), 1);
}

TEST(RtThreadTest, MainThreadRunsPostedClosuresInDueOrder) {
  RtThread* main = RtThread::mainThread();
  ASSERT_EQ(main, RtThread::mainThread());
  ASSERT_TRUE(main->isRunning());
  std::mutex mutex;
  std::vector<int> order;
  Latch done;
  auto record = [&](int n) {
    return NewClosure([&, n] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(n);
      if (order.size() == 3) done.open();
    });
  };
  RtAsyncInvoker invoker;
  invoker.AsyncInvokeDelayed(main, record(3), 60);
  invoker.AsyncInvokeDelayed(main, record(1), 0);
  invoker.AsyncInvokeDelayed(main, record(2), 20);
  ASSERT_TRUE(done.waitFor(5000));
  // The third closure opens the latch while it holds mutex, so this waits until it has let go.
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RtThreadTest, InvokerRunsOnTheThreadAfterTheDelay) {
  RtThread* main = RtThread::mainThread();
  std::atomic<bool> onMain{false};
  Latch done;
  RtAsyncInvoker invoker;
  // Taken before posting, so waited covers the whole delay. Only a lower bound is checked, as a
  // busy machine may run the closure late.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  invoker.AsyncInvokeDelayed(main, NewClosure([&] {
                               waited = std::chrono::steady_clock::now() - start;
                               onMain = main->isCurrent();
                               done.open();
                             }),
                             50);
  ASSERT_TRUE(done.waitFor(5000));
  EXPECT_TRUE(onMain);
  EXPECT_GE(waited, std::chrono::milliseconds(50));
}

// Clear() and the destructor drop pending closures: they never run, and the
// invoker's reference is released (count-0 closures are deleted).
TEST(RtThreadTest, ClearAndDestructionDropPendingClosures) {
  RtThread* main = RtThread::mainThread();
  for (bool byDestructor : {false, true}) {
    SCOPED_TRACE(byDestructor ? "destructor" : "Clear");
    std::atomic<int> runs{0};
    std::atomic<int> deaths{0};
    {
      RtAsyncInvoker invoker;
      for (int i = 0; i < 5; ++i) {
        auto counter = std::make_shared<DeathCounter>(&deaths);
        invoker.AsyncInvokeDelayed(main, NewClosure([&runs, counter] { ++runs; }), 100);
      }
      if (!byDestructor) {
        invoker.Clear();
        // They die at once, not at the due time: the posted tasks hold a key and a weak reference,
        // not the closure.
        EXPECT_EQ(deaths.load(), 5);
      }
    }
    EXPECT_EQ(deaths.load(), 5);
    // Passes the 100 ms due time; a task that fires by then finds no closure to claim.
    RtThread::sleepMs(150);
    EXPECT_EQ(runs.load(), 0);
  }
}

// The caller's own reference keeps a closure alive after it ran.
TEST(RtThreadTest, InvokerReleasesOnlyItsOwnReference) {
  RtThread* main = RtThread::mainThread();
  Latch done;
  auto* closure = new Closure([&] { done.open(); });
  scoped_refptr<RtAsyncClosure> mine(closure);
  RtAsyncInvoker invoker;
  invoker.AsyncInvokeDelayed(main, closure, 0);
  ASSERT_TRUE(done.waitFor(5000));
  // The latch opens inside Execute(), before the task drops its reference, so the count may need a
  // moment to fall to one.
  for (int i = 0; i < 100 && !mine->HasOneRef(); ++i) RtThread::sleepMs(5);
  EXPECT_TRUE(mine->HasOneRef());
}

// A closure may clear its own invoker and post through it again.
TEST(RtThreadTest, ClosureMayClearAndRepostThroughItsInvoker) {
  RtThread* main = RtThread::mainThread();
  RtAsyncInvoker invoker;
  std::atomic<int> runs{0};
  Latch done;
  std::function<void()> tick = [&] {
    // take() removed the running closure before Execute() and no lock is held, so this neither
    // deletes it nor deadlocks.
    invoker.Clear();
    if (++runs < 3) {
      invoker.AsyncInvokeDelayed(main, NewClosure(tick), 5);
    } else {
      done.open();
    }
  };
  invoker.AsyncInvokeDelayed(main, NewClosure(tick), 0);
  ASSERT_TRUE(done.waitFor(5000));
  EXPECT_EQ(runs.load(), 3);
}

TEST(RtThreadTest, ConcurrentPostingFromManyThreads) {
  RtThread* main = RtThread::mainThread();
  RtAsyncInvoker invoker;
  std::atomic<int> runs{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        invoker.AsyncInvokeDelayed(main, NewClosure([&] { ++runs; }), 0);
    });
  }
  // After the joins 4 x 200 = 800 closures have been posted; the poll then gives the main thread
  // at least 2.5 s to run them.
  for (auto& poster : posters) poster.join();
  for (int i = 0; i < 500 && runs.load() < 800; ++i) RtThread::sleepMs(5);
  EXPECT_EQ(runs.load(), 800);
}

}  // namespace
}  // namespace rtcbase

namespace zarvo_shutdown {

// Shutting the SDK down stops the main thread (pending closures are dropped);
// it can be started again.
TEST(RtThreadTest, SdkShutdownStopsTheMainThread) {
  rtcbase::RtThread* main = rtcbase::RtThread::mainThread();
  std::atomic<int> runs{0};
  rtcbase::RtAsyncInvoker invoker;
  invoker.AsyncInvokeDelayed(main, rtcbase::NewClosure([&] { ++runs; }), 50);
  zarvo::lumo::ILumoEngine::Destroy();
  EXPECT_FALSE(main->isRunning());
  invoker.AsyncInvokeDelayed(main, rtcbase::NewClosure([&] { ++runs; }), 0);
  // Sleeps past the 50 ms due time, so a closure that survived the stop would show in runs.
  rtcbase::RtThread::sleepMs(80);
  EXPECT_EQ(runs.load(), 0);
  main->start();
  EXPECT_TRUE(main->isRunning());
  invoker.AsyncInvokeDelayed(main, rtcbase::NewClosure([&] { ++runs; }), 0);
  for (int i = 0; i < 200 && runs.load() == 0; ++i) rtcbase::RtThread::sleepMs(5);
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace zarvo_shutdown
