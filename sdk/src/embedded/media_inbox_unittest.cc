// The audio waiting for a strand is bounded while the strand is behind,
// and the bound is given back as the strand catches up.
#include "embedded/media_inbox.h"

#include <gtest/gtest.h>

#include <future>

namespace lumo {
namespace {

MediaItem audioItem() {
  return MediaItem{Clock::now(), nullptr, nullptr, std::make_shared<const AudioPacket>(),
                   std::make_shared<const AudioRooms>()};
}

// Waits until the strand has run everything posted before.
void settle(TaskThread& strand) {
  std::promise<void> done;
  ASSERT_TRUE(strand.post([&] { done.set_value(); }));
  done.get_future().wait();
}

TEST(MediaInboxThreadTest, AudioOfABusyStrandIsBoundedUntilItCatchesUp) {
  auto strand = std::make_shared<TaskThread>("inbox-test");
  strand->start();
  MediaInbox inbox(strand);
  constexpr int kLimit = 3;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(strand->post([released] { released.wait(); }));  // the strand is busy
    for (int i = 0; i < kLimit; ++i) EXPECT_TRUE(inbox.pushAudio(audioItem(), kLimit)) << i;
    EXPECT_FALSE(inbox.pushAudio(audioItem(), kLimit));  // behind: dropped
    release.set_value();
    settle(*strand);
  }
  strand->stop();
  EXPECT_FALSE(inbox.pushAudio(audioItem(), kLimit));  // stopped: dropped
}

}  // namespace
}  // namespace lumo
