// TLS peers are checked against the system's CA store by default: nginx with
// a self-signed certificate is refused, with the reason in the result text,
// unless "play_tls_verify" "0" turns the check off.
#include <string>

#include "gtest/gtest.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

class LiveTls : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    hls_ = HlsServer::Start(&error);
    ASSERT_TRUE(hls_) << error;
    https_ = HttpsServer::Start(hls_->dir(), &error);
    ASSERT_TRUE(https_) << error;
  }

  std::unique_ptr<HlsServer> hls_;
  std::unique_ptr<HttpsServer> https_;
};

TEST_F(LiveTls, UntrustedCertificateIsRefusedByDefault) {
  for (const char* file : {"clip.mp4", "live.m3u8"}) {
    LivePlayer p;
    ASSERT_TRUE(p.Play(https_->url(file)));
    ASSERT_TRUE(p.WaitReports(1, 20000)) << file;
    const LiveReport r = p.reports()[0];
    EXPECT_NE(r.result, 0) << file;
    EXPECT_NE(r.text.find("TLS"), std::string::npos) << file << ": " << r.text;
    EXPECT_TRUE(p.video().empty()) << file;
  }
  EXPECT_FALSE(IMfs2Player::getFilePlayingInfo(https_->url("clip.mp4")).has_video);
}

TEST_F(LiveTls, CheckTurnedOffPlaysTheTestServer) {
  LivePlayer p;
  p.player()->setOption("play_tls_verify", "0");
  ASSERT_TRUE(p.Play(https_->url("clip.mp4")));
  ASSERT_TRUE(p.WaitReports(1, 20000));
  EXPECT_EQ(p.reports()[0].result, 0) << p.reports()[0].text;
  EXPECT_EQ(p.video().size(), 75u);
}

}  // namespace
}  // namespace livetest
