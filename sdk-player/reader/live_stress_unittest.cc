// Stopping and destroying players from the test's threads while their
// server drops connections, so that reconnects on the readers' threads meet
// stops from outside: nothing may deadlock (run under ThreadSanitizer too).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "log_capture.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

constexpr auto kRunFor = std::chrono::seconds(8);
constexpr int64_t kHungMs = 15000;

// Ends the process when a call does not return: a deadlocked thread cannot
// be unwound, and the test must not wait for CTest's time-out.
class HangWatch {
 public:
  HangWatch() : thread_([this] { Watch(); }) {}
  ~HangWatch() {
    done_ = true;
    thread_.join();
  }
  void Enter(const char* what) {
    what_ = what;
    since_ms_ = LivePlayer::NowUs() / 1000;
  }
  void Leave() { since_ms_ = 0; }

 private:
  void Watch() {
    while (!done_) {
      const int64_t since = since_ms_;
      if (since && LivePlayer::NowUs() / 1000 - since > kHungMs) {
        fprintf(stderr, "%s did not return within %lld ms: deadlock\n", what_.load(),
                static_cast<long long>(kHungMs));
        _exit(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::atomic<bool> done_{false};
  std::atomic<int64_t> since_ms_{0};
  std::atomic<const char*> what_{""};
  std::thread thread_;
};

TEST(LiveReconnectStress, StopsAndDestroysWhileTheServerDropsConnections) {
  std::string error;
  auto rtsp = RtspServer::Start(RtspAudio::kPcmu, RtspTransport::kTcp, &error);
  ASSERT_TRUE(rtsp) << error;
  auto relay = TcpRelay::Start(rtsp->port(), {0, /*drop_after_s=*/0.7, 0}, &error);
  ASSERT_TRUE(relay) << error;
  const std::string url = rtsp->url_at(relay->port());
  clipdeck_test::LogCapture log(rtc::LS_INFO);

  std::atomic<int> cycles{0};
  auto run = [&](unsigned seed) {
    HangWatch watch;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause_ms(100, 1500);
    const auto end = std::chrono::steady_clock::now() + kRunFor;
    auto player = std::make_unique<LivePlayer>();
    while (std::chrono::steady_clock::now() < end) {
      player->player()->setOption("play_reconnect", "-1");
      watch.Enter("play");
      player->Play(url);
      watch.Leave();
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
      if (random() % 3 == 0) {
        watch.Enter("destroy");
        player.reset();
        player = std::make_unique<LivePlayer>();
      } else {
        watch.Enter("stop");
        player->Stop();
      }
      watch.Leave();
      ++cycles;
    }
    watch.Enter("destroy");
    player.reset();
    watch.Leave();
  };
  std::vector<std::thread> threads;
  for (unsigned seed = 1; seed <= 3; ++seed) threads.emplace_back(run, seed);
  for (auto& t : threads) t.join();
  EXPECT_GT(cycles.load(), 6);
  // The players did meet drops: reconnects and stops crossed.
  EXPECT_GT(relay->drops(), 3);
  EXPECT_GT(log.Count("reconnect done"), 0);
}

}  // namespace
}  // namespace livetest
