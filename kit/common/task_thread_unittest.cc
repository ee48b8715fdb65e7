#include "common/task_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumo {
namespace {

using std::chrono::milliseconds;

// Records the order tasks ran in, from any thread.
class Order {
 public:
  Task add(int n) {
    return [this, n] {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(n);
    };
  }
  std::vector<int> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> seen_;
};

// Waits on the thread until the tasks posted before it have run.
void flush(TaskThread& thread) {
  std::promise<void> done;
  ASSERT_TRUE(thread.post([&] { done.set_value(); }));
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(TaskThreadTest, RunsInDueOrderAndPostingOrderAmongEqualTimes) {
  TaskThread thread("order");
  thread.start();
  Order order;
  const Clock::time_point base = Clock::now() + milliseconds(30);
  thread.postAt(order.add(3), base + milliseconds(20));
  thread.postAt(order.add(1), base);
  thread.postAt(order.add(2), base);
  thread.post(order.add(0));
  thread.postAt(order.add(4), base + milliseconds(20));
  std::promise<void> done;
  thread.postAt([&] { done.set_value(); }, base + milliseconds(21));
  done.get_future().wait();
  EXPECT_EQ(order.seen(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskThreadTest, NamesItsThreadAndKnowsWhenItIsCurrent) {
  TaskThread thread("lumo-a-long-thread-name");
  thread.start();
  char name[32] = {};
  bool current = false;
  std::promise<void> done;
  thread.post([&] {
    pthread_getname_np(pthread_self(), name, sizeof(name));
    current = thread.isCurrent();
    done.set_value();
  });
  done.get_future().wait();
  EXPECT_STREQ(name, "lumo-a-long-thr");  // the kernel keeps 15 characters
  EXPECT_TRUE(current);
  EXPECT_FALSE(thread.isCurrent());
}

// stop() drops what is pending without running it; stopAfterDueTasks() runs
// what is due first. Neither runs a delayed task, and both refuse posts.
TEST(TaskThreadTest, StopDropsPendingTasksAndStopAfterDueTasksRunsThoseDue) {
  struct Case {
    bool runDue;
    std::vector<int> expected;
  };
  for (const Case& c : {Case{false, {}}, Case{true, {1, 2}}}) {
    TaskThread thread("stop");
    thread.start();
    Order order;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> blocking;
    thread.post([&, released] {
      blocking.set_value();
      released.wait();
    });
    blocking.get_future().wait();  // the thread is busy: what follows queues
    thread.post(order.add(1));
    thread.post(order.add(2));
    thread.post(order.add(99), 60000);
    auto destroyed = std::make_shared<int>(0);
    std::weak_ptr<int> watch = destroyed;
    thread.post([destroyed] {}, 60000);
    destroyed.reset();
    std::thread releaser([&] {
      std::this_thread::sleep_for(milliseconds(20));
      release.set_value();
    });
    if (c.runDue) {
      thread.stopAfterDueTasks();
    } else {
      thread.stop();
    }
    releaser.join();
    EXPECT_EQ(order.seen(), c.expected) << "runDue " << c.runDue;
    EXPECT_TRUE(watch.expired()) << "pending tasks are destroyed by the stop";
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.post(order.add(3)));
  }
}

TEST(TaskThreadTest, RestartsAfterStop) {
  TaskThread thread("restart");
  thread.start();
  thread.stop();
  EXPECT_FALSE(thread.post([] {}));
  thread.start();
  EXPECT_TRUE(thread.isRunning());
  flush(thread);
}

// Many threads post while the loop sleeps, naps and runs: every task runs
// once, each poster's tasks in its order.
TEST(TaskThreadConcurrencyTest, PostsFromManyThreadsEachRunOnceInOrder) {
  TaskThread thread("posts");
  thread.start();
  constexpr int kPosters = 4;
  constexpr int kTasks = 2000;
  std::vector<std::vector<int>> seen(kPosters);  // touched on the task thread only
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kTasks; ++i) {
        thread.post([&seen, p, i] { seen[p].push_back(i); });
        if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  for (auto& poster : posters) poster.join();
  flush(thread);
  for (int p = 0; p < kPosters; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[p][i], i);
  }
}

// The last owner may let go inside one of the thread's own tasks.
TEST(TaskThreadConcurrencyTest, DestroyedByItsOwnTask) {
  auto thread = std::make_unique<TaskThread>("self");
  thread->start();
  std::promise<void> destroyed;
  TaskThread* raw = thread.get();
  raw->post([owned = std::shared_ptr<TaskThread>(std::move(thread)), &destroyed]() mutable {
    owned.reset();  // ~TaskThread on its own thread
    destroyed.set_value();
  });
  EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace lumo
