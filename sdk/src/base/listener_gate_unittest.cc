// The tear-down rule behind every SDK listener: detaching waits for a
// call-back running on another thread however long it takes, never for one
// on its own thread, and no call-back starts once detaching has returned.
#include "base/listener_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace lumo {
namespace {

struct Counting {
  std::atomic<int> calls{0};
  std::atomic<bool> running{false};
};

TEST(ListenerGateThreadTest, DetachWaitsForACallBackOnAnotherThread) {
  ListenerGate<Counting> gate;
  Counting listener;
  gate.set(&listener);
  std::atomic<bool> finished{false};
  std::thread sdkThread([&] {
    gate.call([&](Counting* l) {
      l->running = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow call-back
      ++l->calls;
      finished = true;
    });
  });
  while (!listener.running) std::this_thread::yield();
  gate.set(nullptr);
  EXPECT_TRUE(finished.load()) << "detach returned while the call-back was still running";
  EXPECT_FALSE(gate.call([](Counting* l) { ++l->calls; }));
  sdkThread.join();
  EXPECT_EQ(listener.calls.load(), 1);
}

TEST(ListenerGateThreadTest, DetachFromInsideTheCallBackDoesNotWaitForIt) {
  ListenerGate<Counting> gate;
  Counting listener;
  gate.set(&listener);
  std::chrono::steady_clock::duration detachTook{};
  std::thread sdkThread([&] {
    gate.call([&](Counting* l) {
      const auto start = std::chrono::steady_clock::now();
      gate.set(nullptr);
      detachTook = std::chrono::steady_clock::now() - start;
      ++l->calls;  // the listener is still ours until the call-back returns
    });
  });
  sdkThread.join();
  EXPECT_LT(detachTook, std::chrono::seconds(1));
  EXPECT_FALSE(gate.isSet());
  EXPECT_EQ(listener.calls.load(), 1);
}

// The caller frees the listener as soon as detach returns, while a slow
// call-back (slower than any fixed limit a detach might wait) is still
// asleep inside it: its last write must come before the free.
TEST(ListenerGateThreadTest, ListenerFreedRightAfterDetachWhileItsCallBackSleeps) {
  ListenerGate<Counting> gate;
  auto listener = std::make_unique<Counting>();
  gate.set(listener.get());
  std::thread sdkThread([&] {
    gate.call([](Counting* l) {
      l->running = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      ++l->calls;  // a use after free if detach gave up waiting
    });
  });
  while (!listener->running) std::this_thread::yield();
  gate.set(nullptr);
  EXPECT_EQ(listener->calls.load(), 1);
  listener.reset();
  sdkThread.join();
}

// Many threads call while one detaches: after set(nullptr) returns, nothing
// is inside and nothing enters.
TEST(ListenerGateThreadTest, NoCallBackStartsOrRunsAfterDetach) {
  for (int round = 0; round < 20; ++round) {
    ListenerGate<Counting> gate;
    Counting listener;
    std::atomic<bool> detached{false};
    std::atomic<int> lateCalls{0};
    gate.set(&listener);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] {
        while (!stop) {
          gate.call([&](Counting* l) {
            if (detached) ++lateCalls;
            ++l->calls;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (detached) ++lateCalls;
          });
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    gate.set(nullptr);
    detached = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(lateCalls.load(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace lumo
