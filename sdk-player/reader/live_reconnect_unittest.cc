// Reconnecting live inputs with "play_reconnect": an RTSP server behind a
// relay that drops every connection after a while and takes the next one.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

constexpr int64_t kPromptMs = 3000;

class LiveReconnect : public ::testing::Test {
 protected:
  // An RTSP stream whose connections the relay drops after `drop_after_s`;
  // after `max_conns` connections (0: never) nobody listens any more.
  std::string StartDroppingServer(double drop_after_s, int max_conns) {
    return StartRelayedServer({0, drop_after_s, max_conns});
  }

  std::string StartRelayedServer(const RelayBehaviour& behaviour) {
    std::string error;
    rtsp_ = RtspServer::Start(RtspAudio::kPcmu, RtspTransport::kTcp, &error);
    EXPECT_TRUE(rtsp_) << error;
    if (!rtsp_) return "";
    relay_ = TcpRelay::Start(rtsp_->port(), behaviour, &error);
    EXPECT_TRUE(relay_) << error;
    return relay_ ? rtsp_->url_at(relay_->port()) : "";
  }

  std::unique_ptr<RtspServer> rtsp_;
  std::unique_ptr<TcpRelay> relay_;
};

TEST_F(LiveReconnect, PlaysAgainAfterEachDropWithIncreasingTimestamps) {
  const std::string url = StartDroppingServer(2.5, 0);
  ASSERT_FALSE(url.empty());
  LivePlayer p;
  p.player()->setOption("play_reconnect", "2");
  ASSERT_TRUE(p.Play(url));
  ASSERT_TRUE(p.WaitVideo(10, 15000));
  // Three drops in a row, each followed by a successful open: the budget
  // counts reconnects without a successful open in between.
  ASSERT_TRUE(relay_->WaitForDrops(3, Millis(30000)));
  ASSERT_TRUE(p.WaitMoreVideo(10, 15000)) << "no video after the third reconnect";
  EXPECT_GE(relay_->connections(), 4);
  EXPECT_TRUE(p.reports().empty());
  EXPECT_LT(p.Destroy(), kPromptMs);

  const auto video = p.video();
  EXPECT_TRUE(NonDecreasing(video));
  EXPECT_TRUE(NonDecreasing(p.audio()));
  // Four connections of about 2.5 s each: the timestamps span them all.
  EXPECT_GT(video.back().ts - video.front().ts, 6000u);
}

// A connection that stays open but stops sending is cut by the read
// time-out, and then reconnected like a dropped one.
TEST_F(LiveReconnect, ReconnectsAfterAReadTimeout) {
  const std::string url = StartRelayedServer({/*stall_after_s=*/2, 0, 0});
  ASSERT_FALSE(url.empty());
  LivePlayer p;
  p.player()->setOption("play_reconnect", "1");
  ASSERT_TRUE(p.Play(url));
  ASSERT_TRUE(p.WaitVideo(10, 15000));
  ASSERT_TRUE(relay_->WaitForStall(Millis(10000)));
  const size_t before = p.video().size();
  ASSERT_TRUE(p.WaitVideo(before + 10, 20000)) << "no video after the read time-out";
  EXPECT_EQ(relay_->connections(), 2);
  EXPECT_TRUE(p.reports().empty());
  EXPECT_TRUE(NonDecreasing(p.video()));
  EXPECT_LT(p.Destroy(), kPromptMs);
}

TEST_F(LiveReconnect, ZeroBudgetEndsAtTheFirstDropOnce) {
  const std::string url = StartDroppingServer(2.5, 0);
  ASSERT_FALSE(url.empty());
  LivePlayer p;
  ASSERT_TRUE(p.Play(url));  // "play_reconnect" unset: 0
  ASSERT_TRUE(p.WaitVideo(10, 15000));
  ASSERT_TRUE(p.WaitReports(1, 15000));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(relay_->connections(), 1);
  ASSERT_EQ(p.reports().size(), 1u);
  // The live input stopped: never reported as a normal end.
  EXPECT_EQ(p.reports()[0].result, 1016) << p.reports()[0].text;
  EXPECT_FALSE(p.player()->isplaying());
}

// The server does not come back after the second drop: the reconnect's open
// fails, and that end is reported once.
TEST_F(LiveReconnect, ServerGoneEndsOnceWithTheOpenError) {
  const std::string url = StartDroppingServer(2, 2);
  ASSERT_FALSE(url.empty());
  LivePlayer p;
  p.player()->setOption("play_reconnect", "1");
  ASSERT_TRUE(p.Play(url));
  ASSERT_TRUE(p.WaitReports(1, 30000));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(relay_->connections(), 2);
  ASSERT_EQ(p.reports().size(), 1u);
  EXPECT_NE(p.reports()[0].result, 0) << "a failed reconnect reported as success";
  EXPECT_FALSE(p.player()->isplaying());
  EXPECT_LT(p.Destroy(), kPromptMs);
}

constexpr int kReconnectingNotice = 1017;

// Every report is a "reconnecting" notice: the play never ended.
void ExpectOnlyNotices(const std::vector<LiveReport>& reports) {
  for (const LiveReport& r : reports) EXPECT_EQ(r.result, kReconnectingNotice) << r.text;
}

bool StrictlyIncreasing(const std::vector<LiveFrame>& frames) {
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].ts <= frames[i - 1].ts) return false;
  }
  return true;
}

// RTMP reports the server's close through the I/O context, not as an end
// of file: that end is reconnected too, each time the server listens again.
TEST(LiveReconnectRtmp, ServerThatClosesAndListensAgainPlaysOn) {
  std::string error;
  auto rtmp = RtmpServer::Start(4, &error, 0, /*sessions=*/3);
  ASSERT_TRUE(rtmp) << error;
  LivePlayer p;
  p.player()->setOption("play_reconnect", "5");
  p.player()->setOption("play_reconnect_notice", "1");
  ASSERT_TRUE(p.Play(rtmp->url()));
  ASSERT_TRUE(p.WaitVideo(25, 15000));
  // Three sessions of 4 s: video well past the first.
  ASSERT_TRUE(p.WaitVideo(200, 30000)) << "video frames: " << p.video().size();
  EXPECT_TRUE(p.player()->isplaying());
  EXPECT_LT(p.Destroy(), kPromptMs);
  const std::vector<LiveReport> reports = p.reports();
  EXPECT_GE(reports.size(), 1u);
  ExpectOnlyNotices(reports);
  EXPECT_TRUE(StrictlyIncreasing(p.video()));
  EXPECT_TRUE(NonDecreasing(p.audio()));
}

// A server that is gone for 3 s: the first re-opens are refused, the budget
// counts them one by one, and the play goes on once it is back.
TEST(LiveReconnectRtmp, ServerKilledAndRestartedPlaysAgain) {
  std::string error;
  auto rtmp = RtmpServer::Start(60, &error);
  ASSERT_TRUE(rtmp) << error;
  const int port = rtmp->port();
  LivePlayer p;
  p.player()->setOption("play_reconnect", "5");
  p.player()->setOption("play_reconnect_notice", "1");
  ASSERT_TRUE(p.Play(rtmp->url()));
  ASSERT_TRUE(p.WaitVideo(25, 15000));
  rtmp->process().Stop();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  rtmp = RtmpServer::Start(60, &error, port);
  ASSERT_TRUE(rtmp) << error;
  ASSERT_TRUE(p.WaitMoreVideo(25, 20000)) << "no video after the restart";
  EXPECT_TRUE(p.player()->isplaying());
  const std::vector<LiveReport> reports = p.reports();
  // At least the refused attempts while the server was gone, and the one
  // that found it back.
  EXPECT_GE(reports.size(), 2u);
  ExpectOnlyNotices(reports);
  EXPECT_TRUE(StrictlyIncreasing(p.video()));
  EXPECT_LT(p.Destroy(), kPromptMs);
}

}  // namespace
}  // namespace livetest
