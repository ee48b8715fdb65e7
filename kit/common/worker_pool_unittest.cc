#include "common/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <set>
#include <string>

namespace lumo {
namespace {

// The pool's threads run its tasks at the same time, under their names.
TEST(WorkerPoolThreadTest, TasksRunTogetherOnNamedThreads) {
  constexpr int kThreads = 3;
  WorkerPool pool("pool-", kThreads);
  EXPECT_EQ(pool.threadCount(), static_cast<size_t>(kThreads));
  std::mutex mutex;
  std::set<std::string> names;
  std::atomic<int> arrived{0};
  std::promise<void> allThere;
  for (int i = 0; i < kThreads; ++i) {
    pool.post([&] {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof(name));
      {
        std::lock_guard<std::mutex> lock(mutex);
        names.insert(name);
      }
      EXPECT_TRUE(pool.onWorkerThread());
      if (++arrived == kThreads) allThere.set_value();
      // Each waits for the others: passes only when all run at once.
      while (arrived < kThreads) std::this_thread::yield();
    });
  }
  ASSERT_EQ(allThere.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  pool.stop();
  EXPECT_EQ(names, (std::set<std::string>{"pool-0", "pool-1", "pool-2"}));
  EXPECT_FALSE(pool.onWorkerThread());
}

// stop() runs what is queued and what those tasks hand on, and refuses
// posts from outside.
TEST(WorkerPoolThreadTest, StopRunsQueuedTasksAndTheirFollowUps) {
  WorkerPool pool("drain", 2);
  std::atomic<int> ran{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  pool.post([released] { released.wait(); });
  for (int i = 0; i < 100; ++i) {
    pool.post([&] {
      ++ran;
      EXPECT_TRUE(pool.post([&] { ++ran; }));  // a follow-up from inside
    });
  }
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  pool.stop();
  releaser.join();
  EXPECT_EQ(ran, 200);
  EXPECT_FALSE(pool.post([] {}));
}

// The last owner may let go inside one of the pool's tasks.
TEST(WorkerPoolThreadTest, DestroyedByItsOwnTask) {
  auto pool = std::make_shared<WorkerPool>("self", 2);
  std::promise<void> destroyed;
  WorkerPool* raw = pool.get();
  raw->post([owner = std::move(pool), &destroyed]() mutable {
    owner.reset();  // the last owner: the pool goes from its own thread
    destroyed.set_value();
  });
  EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace lumo
