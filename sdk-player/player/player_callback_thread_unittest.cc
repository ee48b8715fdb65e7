// User callbacks run without the player's state lock: a callback may call
// back into its player (stop, seek, pause, the getters), and a thread that
// holds a lock the callback waits for may call the player meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

constexpr auto kBound = std::chrono::seconds(10);

// 4 s of H.264 and AAC, long enough that every case finds it playing.
std::string Clip() {
  return MakeMedia("cbthread-4s.mp4",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
                   "-c:v libx264 -profile:v baseline -bf 0 -g 25 -pix_fmt yuv420p "
                   "-c:a aac -shortest");
}

// Runs call on a thread of its own; a call that does not return within the
// bound is a deadlock, which no later step could recover from.
void CallBounded(const char* what, std::function<void()> call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> returned = done->get_future();
  std::thread([call = std::move(call), done] {
    call();
    done->set_value();
  }).detach();
  if (returned.wait_for(kBound) != std::future_status::ready) {
    fprintf(stderr, "%s did not return: the player deadlocked\n", what);
    fflush(stderr);
    std::_Exit(1);
  }
}

struct Reentry {
  const char* name;
  bool audio;  // from the audio callback, else the video one
  // Called once from inside the callback, on the player's thread.
  std::function<void(IMfs2Player*)> call;
  bool stops;  // the call ends the play
};

TEST(PlayerCallbackThreadTest, CallbackCallsBackIntoItsPlayer) {
  const std::string clip = Clip();
  if (clip.empty()) GTEST_SKIP() << "ffmpeg could not make the test clip";
  const Reentry cases[] = {
      {"stop from video", false, [](IMfs2Player* p) { p->stop(); }, true},
      {"stop from audio", true, [](IMfs2Player* p) { p->stop(); }, true},
      {"seek from video", false, [](IMfs2Player* p) { EXPECT_TRUE(p->setCurPosition(2000)); },
       false},
      {"seek from audio", true, [](IMfs2Player* p) { EXPECT_TRUE(p->setCurPosition(2000)); },
       false},
      {"getters", false,
       [](IMfs2Player* p) {
         EXPECT_TRUE(p->getPlayingInfo().has_video);
         p->getStats();
         p->getCurPosition();
         EXPECT_TRUE(p->isplaying());
       },
       false},
      {"pause and resume", true,
       [](IMfs2Player* p) {
         p->pause();
         p->resume();
       },
       false},
      // A new play stops the running one and opens the input again, all
      // on the player's thread inside its delivery.
      {"play again from video", false, [clip](IMfs2Player* p) { EXPECT_TRUE(p->play(clip)); },
       false},
  };
  for (const Reentry& c : cases) {
    SCOPED_TRACE(c.name);
    // Before the player, which its callbacks may use until it is gone.
    std::atomic<bool> called{false};
    std::promise<void> returned;
    PlayerRun run;
    IMfs2Player* p = run.player();
    auto hook = [&](const Delivered&) {
      if (called.exchange(true)) return;
      c.call(p);
      returned.set_value();
    };
    if (c.audio) {
      run.onAudio(hook);
    } else {
      run.onVideo(hook);
    }
    ASSERT_TRUE(p->play(clip));
    CallBounded(c.name, [f = returned.get_future().share()] { f.wait(); });
    if (c.stops) {
      EXPECT_FALSE(p->isplaying());
      const size_t frames = run.video().size() + run.audio().size();
      PlayerRun::waitFor_ms(300);
      EXPECT_EQ(run.video().size() + run.audio().size(), frames) << "frames after the stop";
    } else {
      // The play goes on.
      const size_t seen = run.video().size();
      EXPECT_TRUE(run.waitVideo(seen + 10, 5000));
    }
  }
}

// The application's callback takes a lock of its own; another thread holds
// that lock while it calls the player. With the player's lock held around
// the callback, neither could go on. (Stop and pause wait for a running
// callback by design: nothing is delivered once they return.)
TEST(PlayerCallbackThreadTest, CallerHoldingTheCallbacksLockIsNotBlocked) {
  const std::string clip = Clip();
  if (clip.empty()) GTEST_SKIP() << "ffmpeg could not make the test clip";
  const struct {
    const char* name;
    std::function<void(IMfs2Player*)> call;
  } calls[] = {
      {"seek", [](IMfs2Player* p) { EXPECT_TRUE(p->setCurPosition(1000)); }},
      {"setProgressCb", [](IMfs2Player* p) { p->setProgressCb([](void*, int) {}); }},
      {"getters",
       [](IMfs2Player* p) {
         p->getPlayingInfo();
         p->getStats();
         p->getOption("play_loop");
       }},
  };
  // Before the player, which its callbacks may use until it is gone.
  std::mutex app;  // the application's lock
  std::mutex flag_mutex;
  std::condition_variable flag_cv;
  bool callback_waiting = false;
  PlayerRun run;
  IMfs2Player* p = run.player();
  run.onVideo([&](const Delivered&) {
    {
      std::lock_guard<std::mutex> lock(flag_mutex);
      callback_waiting = true;
    }
    flag_cv.notify_all();
    std::lock_guard<std::mutex> lock(app);
  });
  ASSERT_TRUE(p->setOption("play_loop", "-1"));
  ASSERT_TRUE(p->play(clip));
  ASSERT_TRUE(run.waitVideo(5, 10000));
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    CallBounded(c.name, [&] {
      std::lock_guard<std::mutex> hold(app);
      {
        // The player's thread is in the callback, waiting for the lock.
        std::unique_lock<std::mutex> lock(flag_mutex);
        callback_waiting = false;
        flag_cv.wait(lock, [&] { return callback_waiting; });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      c.call(p);
    });
    const size_t seen = run.video().size();
    EXPECT_TRUE(run.waitVideo(seen + 5, 5000)) << "playback stalled";
  }
}

}  // namespace
}  // namespace playertest
