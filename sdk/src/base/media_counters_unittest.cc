// Counters attached to a shared receive count what it gets while attached
// (less an excluded feed, plus their own overhead per packet), and keep it
// when detached or attached again.
#include "base/media_counters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lumo {
namespace {

zarvo::lumo::MediaStats statsOf(const MediaCounters& counters) {
  zarvo::lumo::MediaStats stats;
  counters.fill(&stats, 0);
  return stats;
}

TEST(MediaCountersTest, AttachedCountersReceiveWhatTheSharedFeedGets) {
  auto room = std::make_shared<SharedReceive>();
  auto own = std::make_shared<SharedReceive>();
  room->add(1000, 5000);  // before anyone attaches: nobody's
  MediaCounters listener, talker;
  listener.attach(room, nullptr, 10);
  talker.attach(room, own, 0);
  talker.addReceived(7, 2000);  // its own counting goes on beside
  room->add(100, 1000);         // another member's packet
  room->add(100, 3000);         // the talker's own
  own->add(100, 3000);

  zarvo::lumo::MediaStats got = statsOf(listener);
  EXPECT_EQ(got.bytes_received, 2 * (100 + 10));
  EXPECT_EQ(got.packets_received, 2);
  EXPECT_EQ(got.latency, 2);  // (1000 + 3000) / 2 us, in ms
  got = statsOf(talker);
  EXPECT_EQ(got.bytes_received, 7 + 100);
  EXPECT_EQ(got.packets_received, 2);
  EXPECT_EQ(listener.bytesReceived(), 220);

  // Detached, the totals stay and stop growing; attached again, they grow
  // from there.
  listener.detach();
  room->add(100, 0);
  EXPECT_EQ(listener.bytesReceived(), 220);
  listener.attach(room, nullptr, 0);
  listener.attach(room, nullptr, 0);  // an attachment replaced is folded in
  room->add(50, 0);
  EXPECT_EQ(listener.bytesReceived(), 270);
  EXPECT_EQ(statsOf(listener).packets_received, 3);
}

// Readers on other threads see totals that never go back while the writer
// attaches, detaches and counts.
TEST(MediaCountersThreadTest, ReadersSeeGrowingTotalsAcrossAttachments) {
  auto room = std::make_shared<SharedReceive>();
  MediaCounters counters;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    int64_t last = 0;
    while (!done.load()) {
      const int64_t now = statsOf(counters).bytes_received;
      ASSERT_GE(now, last);
      last = now;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    if (i % 100 == 0) counters.attach(room, nullptr, 1);
    if (i % 100 == 50) counters.detach();
    room->add(10, 0);
    if (i % 7 == 0) counters.addReceived(3, 0);
  }
  done = true;
  reader.join();
  counters.detach();
  EXPECT_GT(counters.bytesReceived(), 0);
}

}  // namespace
}  // namespace lumo
