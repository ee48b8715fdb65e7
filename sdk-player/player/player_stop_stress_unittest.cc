// Stopping and destroying players while they play, while they seek and from
// inside their own callbacks never deadlocks and leaves nothing behind.
// Built under TSan too (the name matches its filter).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

std::string Clip() {
  return MakeMedia("stress-3s.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
                   "-c:v libx264 -profile:v baseline -bf 0 -g 10 -pix_fmt yuv420p "
                   "-c:a aac -shortest");
}

// VP8 goes through the video transcoder: its output arrives on the
// transcoder's threads.
std::string TranscodedClip() {
  return MakeMedia("stress-3s.webm",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -c:v libvpx -b:v 200k");
}

// Players freed by a shutdown handed to another thread are gone soon.
bool WaitAlive(int count) {
  for (int i = 0; i < 500 && CMfs2Player::aliveCount() != count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return CMfs2Player::aliveCount() == count;
}

class PlayerStopStressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_ = Clip();
    if (clip_.empty()) GTEST_SKIP() << "ffmpeg could not make the test clip";
    alive_ = CMfs2Player::aliveCount();
  }
  void TearDown() override {
    if (!clip_.empty()) {
      EXPECT_TRUE(WaitAlive(alive_));
    }
  }
  std::string clip_;
  int alive_ = 0;
};

TEST_F(PlayerStopStressTest, StopAndDestroyWhilePlaying) {
  for (int i = 0; i < 8; ++i) {
    IMfs2Player* p = IMfs2Player::create(PlayerRun::uniqueName());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->play(clip_));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
    if (i % 2) p->stop();
    IMfs2Player::destroy(p);
  }
}

TEST_F(PlayerStopStressTest, StopAndDestroyDuringSeeks) {
  for (int i = 0; i < 6; ++i) {
    IMfs2Player* p = IMfs2Player::create(PlayerRun::uniqueName());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->play(clip_));
    std::atomic<bool> go{true};
    std::thread seeker([&] {
      for (int k = 0; go; ++k) {
        p->setCurPosition((k * 700) % 2500);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 25 * i));
    p->stop();
    ASSERT_TRUE(p->play(clip_));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    go = false;
    seeker.join();
    IMfs2Player::destroy(p);
  }
}

TEST_F(PlayerStopStressTest, StopDestroyAndRegistrationFromInsideCallbacks) {
  for (int i = 0; i < 6; ++i) {
    PlayerRun run;
    std::atomic<int> calls{0};
    IMfs2Player* p = run.player();
    // A callback that adds another and removes itself, then stops or
    // destroys its own player.
    static const uint8_t kSelf = 0;
    static const uint8_t kOther = 0;
    p->getVideoListener()->addOutputCb(
        &kSelf, [&, p](uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, int, bool, uint8_t,
                       const uint8_t*) {
          int n = ++calls;
          if (n == 2) {
            p->getVideoListener()->addOutputCb(
                &kOther, [](uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, int, bool,
                            uint8_t, const uint8_t*) {});
            p->getVideoListener()->rmvOutputCb4Video(&kSelf);
          }
        });
    std::atomic<int> frames{0};
    run.onVideo([&, i, p](const Delivered&) {
      if (++frames != 5) return;
      if (i % 2) {
        p->stop();
      } else if (IMfs2Player* mine = run.release()) {
        IMfs2Player::destroy(mine);
      }
    });
    ASSERT_TRUE(p->play(clip_));
    for (int k = 0; k < 300 && frames < 5; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(frames.load(), 5);
    EXPECT_EQ(calls.load(), 2);  // removed itself at its second call
    // A player destroyed from its own callback shuts down on another thread:
    // its callbacks may still be running until then.
    EXPECT_TRUE(WaitAlive(alive_ + (run.player() ? 1 : 0)));
  }
}

TEST_F(PlayerStopStressTest, StopAndDestroyFromTranscodedVideoCallbacks) {
  std::string webm = TranscodedClip();
  if (webm.empty()) GTEST_SKIP() << "ffmpeg could not make the VP8 clip";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    PlayerRun run;
    IMfs2Player* p = run.player();
    std::atomic<int> frames{0};
    run.onVideo([&, i, p](const Delivered&) {
      if (++frames != 3) return;
      if (i % 2) {
        p->stop();
      } else if (IMfs2Player* mine = run.release()) {
        IMfs2Player::destroy(mine);
      }
    });
    ASSERT_TRUE(p->play(webm));
    for (int k = 0; k < 500 && frames < 3; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(frames.load(), 3);
    EXPECT_TRUE(WaitAlive(alive_ + (run.player() ? 1 : 0)));
  }
}

}  // namespace
}  // namespace playertest
