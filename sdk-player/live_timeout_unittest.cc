// Time-outs of live inputs: an open that a server never answers ends after
// the open time-out (16 s) with 1014, reported once; a stream that stalls
// while playing ends after the read time-out (5 s) with 1016, reported once.
// No thread hangs: the players are destroyed promptly afterwards.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "live_player_testutil.h"
#include "live_server_testutil.h"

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
  EXPECT_GE(stalled_ms, 4500);
  EXPECT_LT(stalled_ms, 12000);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(p.reports().size(), 1u);
  EXPECT_LT(p.Destroy(), kPromptMs);
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveStall, ::testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace livetest
