#include "janus/signaling/keyed_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <vector>

namespace lumo {
namespace janus {
namespace {

// Tasks of one key run in posting order and never two at once, while the
// keys share the threads.
TEST(KeyedWorkersConcurrencyTest, OneKeyInOrderManyKeysTogether) {
  constexpr int kKeys = 6;
  constexpr int kTasks = 200;
  std::mutex mutex;
  std::map<int, std::vector<int>> seen;
  std::atomic<int> busy[kKeys] = {};
  std::atomic<bool> overlapped{false};
  {
    KeyedWorkers workers(4);
    int keys[kKeys];
    for (int i = 0; i < kTasks; ++i) {
      for (int k = 0; k < kKeys; ++k) {
        workers.post(&keys[k], [&, k, i] {
          if (busy[k].fetch_add(1) != 0) overlapped = true;
          {
            std::lock_guard<std::mutex> lock(mutex);
            seen[k].push_back(i);
          }
          busy[k].fetch_sub(1);
        });
      }
    }
    workers.stop();  // runs everything queued
  }
  EXPECT_FALSE(overlapped);
  for (int k = 0; k < kKeys; ++k) {
    ASSERT_EQ(seen[k].size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[k][i], i);
  }
}

// A key whose task blocks holds up its own later tasks only.
TEST(KeyedWorkersConcurrencyTest, BlockedKeyHoldsUpNoOther) {
  KeyedWorkers workers(2);
  int slow = 0, other = 0;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> slowSecondRan{false};
  std::promise<void> otherDone;
  workers.post(&slow, [released] { released.wait(); });
  workers.post(&slow, [&] { slowSecondRan = true; });
  for (int i = 0; i < 50; ++i) workers.post(&other, [] {});
  workers.post(&other, [&] { otherDone.set_value(); });
  EXPECT_EQ(otherDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(slowSecondRan);
  release.set_value();
  workers.stop();
  EXPECT_TRUE(slowSecondRan);
  EXPECT_FALSE(workers.post(&other, [] {}));
}

// The last owner may let go inside one of the tasks.
TEST(KeyedWorkersConcurrencyTest, DestroyedByItsOwnTask) {
  auto workers = std::make_shared<KeyedWorkers>(3);
  std::promise<void> done;
  int key = 0;
  workers->post(&key, [holder = workers, &done]() mutable {
    holder.reset();  // not the last yet: the test holds one
    done.set_value();
  });
  done.get_future().wait();
  std::promise<void> destroyed;
  KeyedWorkers* raw = workers.get();
  raw->post(&key, [owner = std::move(workers), &destroyed]() mutable {
    owner.reset();  // the last owner: the workers go from their own thread
    destroyed.set_value();
  });
  EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace janus
}  // namespace lumo
