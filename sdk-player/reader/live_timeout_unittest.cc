// Time-outs of live inputs: an open that a server never answers ends after
// the open time-out (16 s) with 1014, reported once; a stream that stalls
// while playing ends after the read time-out (5 s) with 1016, reported once.
// No thread hangs: the players are destroyed promptly afterwards.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

constexpr int kOpenTimeoutResult = 1014;
constexpr int kReadTimeoutResult = 1016;
constexpr int64_t kPromptMs = 3000;

// Both ways a deferred open reports: play's result callback, async_play's
// own callback (and then not the result callback).
TEST(LiveTimeout, SilentServerEndsTheOpenWith1014Once) {
  SilentTcpServer silent;
  ASSERT_GT(silent.port(), 0);
  const std::string port = std::to_string(silent.port());
  LivePlayer played, async_played;
  ASSERT_TRUE(played.Play("rtsp://127.0.0.1:" + port + "/live"));
  ASSERT_TRUE(async_played.AsyncPlay("rtmp://127.0.0.1:" + port + "/live/stream"));

  ASSERT_TRUE(played.WaitReports(1, 30000));
  ASSERT_TRUE(async_played.WaitReports(1, 5000));
  for (LivePlayer* p : {&played, &async_played}) {
    const LiveReport r = p->reports()[0];
    EXPECT_EQ(r.result, kOpenTimeoutResult) << r.text;
    const int64_t after_ms = r.wall_ms - (LivePlayer::NowUs() / 1000 - p->SincePlayMs());
    EXPECT_GE(after_ms, 15000);
    EXPECT_LT(after_ms, 25000);
  }
  EXPECT_TRUE(async_played.reports()[0].from_async_play);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(played.reports().size(), 1u);
  EXPECT_EQ(async_played.reports().size(), 1u);
  EXPECT_FALSE(played.player()->isplaying());
  EXPECT_LT(played.Destroy(), kPromptMs);
  EXPECT_LT(async_played.Destroy(), kPromptMs);
}

// Plain HTTP downloads and tokened playlists open on the player's thread
// too: play returns at once, the open ends with 1014 after the open
// time-out, destroy does not wait for it, and neither does the file
// information of the same URL wait for ever.
TEST(LiveTimeout, SilentHttpServerNeverHoldsTheCaller) {
  SilentTcpServer silent;
  ASSERT_GT(silent.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(silent.port());
  const std::string urls[] = {base + "/clip.mp4", base + "/live.m3u8?token=abc"};
  LivePlayer players[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(players[i].Play(urls[i]));
    EXPECT_LT(players[i].play_call_ms(), 100) << urls[i];
  }
  const auto info_begin = std::chrono::steady_clock::now();
  const IMfs2Player::PlayingInfo info = IMfs2Player::getFilePlayingInfo(urls[0]);
  const auto info_ms =
      std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - info_begin).count();
  EXPECT_FALSE(info.has_video);
  EXPECT_LT(info_ms, 20000);
  for (LivePlayer& p : players) {
    ASSERT_TRUE(p.WaitReports(1, 30000));
    const LiveReport r = p.reports()[0];
    EXPECT_EQ(r.result, kOpenTimeoutResult) << r.text;
    const int64_t after_ms = r.wall_ms - (LivePlayer::NowUs() / 1000 - p.SincePlayMs());
    EXPECT_GE(after_ms, 15900);
    EXPECT_LT(after_ms, 25000);
  }
  // Destroyed while a second open waits on the silent server.
  ASSERT_TRUE(players[0].Play(urls[0]));
  std::this_thread::sleep_for(Millis(300));
  EXPECT_LT(players[0].Destroy(), kPromptMs);
}

// clipdeck_play leaves at once on SIGINT while it waits on a silent server.
TEST(LiveTimeout, ClipdeckPlayLeavesOnSigintDuringASilentOpen) {
  const std::string tool = std::string(LUMO_BINARY_DIR) + "/bin/clipdeck_play";
  struct stat st;
  if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << tool << " is not built";
  SilentTcpServer silent;
  TempDir dir;
  std::string error;
  for (const char* path : {"/clip.mp4", "/live.m3u8"}) {
    auto child =
        ChildProcess::Start({tool, "http://127.0.0.1:" + std::to_string(silent.port()) + path},
                            dir.File("play.log"), 60, &error);
    ASSERT_TRUE(child) << error;
    std::this_thread::sleep_for(Millis(1000));
    const auto begin = std::chrono::steady_clock::now();
    child->Signal(SIGINT);
    EXPECT_NE(child->Wait(Millis(kPromptMs)), -1) << path << " did not exit on SIGINT";
    EXPECT_LT(std::chrono::steady_clock::now() - begin, Millis(kPromptMs)) << path;
  }
}

// clipdeck_play's --timeout bounds the open: a silent server ends it then.
TEST(LiveTimeout, ClipdeckPlayTimeoutEndsTheOpen) {
  const std::string tool = std::string(LUMO_BINARY_DIR) + "/bin/clipdeck_play";
  struct stat st;
  if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << tool << " is not built";
  SilentTcpServer silent;
  const auto begin = std::chrono::steady_clock::now();
  std::string log, out;
  EXPECT_FALSE(RunTool({tool, "--timeout", "1500", "--reconnect", "2", "--transport", "tcp",
                        "rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/live"},
                       30, &log, &out));
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, Millis(1400));
  EXPECT_LT(took, Millis(10000)) << "the open waited for the default time-out";
  EXPECT_NE(log.find("1014"), std::string::npos) << log << out;
}

struct StallCase {
  const char* name;
  // Starts a stream that stops after about 3 s without closing; keeps the
  // servers in *keep and returns the URL.
  std::function<std::string(std::shared_ptr<void>* keep, std::string* error)> start;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

const StallCase kStallCases[] = {
    {"RtspOverTcpRelay",
     [](auto* keep, auto* error) -> std::string {
       std::shared_ptr<RtspServer> rtsp =
           RtspServer::Start(RtspAudio::kPcmu, RtspTransport::kTcp, error);
       if (!rtsp) return "";
       std::shared_ptr<TcpRelay> relay = TcpRelay::Start(rtsp->port(), {3, 0, 0}, error);
       *keep = std::make_shared<std::pair<decltype(rtsp), decltype(relay)>>(rtsp, relay);
       return relay ? rtsp->url_at(relay->port()) : "";
     }},
    {"RtspOverUdpServerStalls",
     [](auto* keep, auto* error) -> std::string {
       std::shared_ptr<RtspServer> rtsp = RtspServer::Start(
           RtspAudio::kPcmu, RtspTransport::kUdp, error, kToneHz, -1, "", /*stall_after_s=*/3);
       *keep = rtsp;
       return rtsp ? rtsp->url() : "";
     }},
    {"UdpSenderFallsSilent",
     [](auto* keep, auto* error) -> std::string {
       auto sender = std::make_shared<UdpTsSender>();
       *keep = sender;
       return sender->Start(4, error) ? sender->url() : "";
     }},
};

class LiveStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(LiveStall, EndsWith1016AfterTheReadTimeoutOnce) {
  std::shared_ptr<void> keep;
  std::string error;
  const std::string url = GetParam().start(&keep, &error);
  ASSERT_FALSE(url.empty()) << error;
  LivePlayer p;
  ASSERT_TRUE(p.Play(url));
  ASSERT_TRUE(p.WaitVideo(10, 15000));
  ASSERT_TRUE(p.WaitReports(1, 30000)) << "frames: " << p.video().size();
  const LiveReport r = p.reports()[0];
  EXPECT_EQ(r.result, kReadTimeoutResult) << r.text;
  // The longest silence before the end report is the read time-out (MPEG-TS
  // hands out its last frame only when the input ends, so look at every gap).
  const auto video = p.video();
  int64_t stalled_ms = r.wall_ms - video.back().wall_us / 1000;
  for (size_t i = 1; i < video.size(); ++i) {
    stalled_ms = std::max(stalled_ms, (video[i].wall_us - video[i - 1].wall_us) / 1000);
  }
  // The read time-out is 5 s, from the last packet read (the report follows
  // once the queues are empty: a few tens of ms).
  EXPECT_GE(stalled_ms, 4500);
  EXPECT_LE(stalled_ms, 5500);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(p.reports().size(), 1u);
  EXPECT_LT(p.Destroy(), kPromptMs);
}

// A live playlist that stops growing is a stalled input too: the segments
// it still lists are played, then the read time-out ends it with 1016,
// never as the normal end of a file.
TEST(LiveStallHls, PlaylistThatStopsGrowingEndsWith1016) {
  std::string error;
  auto hls = HlsServer::Start(&error);
  ASSERT_TRUE(hls) << error;
  LivePlayer p;
  ASSERT_TRUE(p.Play(hls->playlist_url()));
  ASSERT_TRUE(p.WaitVideo(25, 15000));
  hls->StopSegmenter();
  ASSERT_TRUE(p.WaitReports(1, 40000));
  EXPECT_EQ(p.reports()[0].result, kReadTimeoutResult) << p.reports()[0].text;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(p.reports().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveStall, ::testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace livetest
