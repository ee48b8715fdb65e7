// Every live protocol played through the exported API against a real server
// on 127.0.0.1: the open is deferred (play returns before anything arrives),
// frames come within seconds with timestamps that never go back, the input
// is reported live, the audio is the tone the server sent, no FFmpeg option
// is left unused, and stop, a new play and destroy all return promptly.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "log_capture.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

constexpr int kFirstFramesMs = 15000;  // generous: sanitizers and a loaded CI
constexpr int64_t kPromptMs = 3000;    // stop/destroy must not wait for a time-out (5 s, 16 s)

std::string LinesWith(const clipdeck_test::LogCapture& log, const std::string& text) {
  std::string found;
  for (const auto& line : log.lines()) {
    if (line.find(text) != std::string::npos) found += line + "\n";
  }
  return found;
}

struct LiveCase {
  const char* name;
  bool one_client;                 // the server serves one connection: a new play needs a new one
  zarvo::lumo::AudioCodec acodec;  // what the stream declares (PCMU stays PCMU)
  // Starts the server(s), keeps them in *keep; returns the URL to play.
  std::function<std::string(std::shared_ptr<void>* keep, std::string* error)> start;
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

std::string StartRtsp(RtspAudio audio, RtspTransport transport, std::shared_ptr<void>* keep,
                      std::string* error) {
  std::shared_ptr<RtspServer> s = RtspServer::Start(audio, transport, error);
  *keep = s;
  return s ? s->url() : "";
}

const LiveCase kLiveCases[] = {
    {"RtspPcmuTcp", false, zarvo::lumo::codec_pcmu,
     [](auto* keep, auto* error) {
       return StartRtsp(RtspAudio::kPcmu, RtspTransport::kTcp, keep, error);
     }},
    {"RtspPcmuUdp", false, zarvo::lumo::codec_pcmu,
     [](auto* keep, auto* error) {
       return StartRtsp(RtspAudio::kPcmu, RtspTransport::kUdp, keep, error);
     }},
    {"RtspAacTcp", false, zarvo::lumo::codec_aac,
     [](auto* keep, auto* error) {
       return StartRtsp(RtspAudio::kAac, RtspTransport::kTcp, keep, error);
     }},
    {"RtspAacUdp", false, zarvo::lumo::codec_aac,
     [](auto* keep, auto* error) {
       return StartRtsp(RtspAudio::kAac, RtspTransport::kUdp, keep, error);
     }},
    {"Rtmp", /*one_client=*/true, zarvo::lumo::codec_aac,
     [](auto* keep, auto* error) -> std::string {
       std::shared_ptr<RtmpServer> s = RtmpServer::Start(60, error);
       *keep = s;
       return s ? s->url() : "";
     }},
    {"Hls", false, zarvo::lumo::codec_aac,
     [](auto* keep, auto* error) -> std::string {
       std::shared_ptr<HlsServer> s = HlsServer::Start(error);
       *keep = s;
       return s ? s->playlist_url() : "";
     }},
    {"HlsOverHttps", false, zarvo::lumo::codec_aac,
     [](auto* keep, auto* error) -> std::string {
       std::shared_ptr<HlsServer> hls = HlsServer::Start(error);
       if (!hls) return "";
       std::shared_ptr<HttpsServer> https = HttpsServer::Start(hls->dir(), error);
       *keep = std::make_shared<std::pair<decltype(hls), decltype(https)>>(hls, https);
       return https ? https->url("live.m3u8") : "";
     }},
    {"UdpMpegTs", false, zarvo::lumo::codec_aac,
     [](auto* keep, auto* error) -> std::string {
       auto s = std::make_shared<UdpTsSender>();
       *keep = s;
       return s->Start(60, error) ? s->url() : "";
     }},
    {"RtpSdp", false, zarvo::lumo::codec_pcmu,
     [](auto* keep, auto* error) -> std::string {
       std::shared_ptr<RtpSdpSender> s = RtpSdpSender::Start(60, error);
       *keep = s;
       return s ? s->sdp_path() : "";
     }},
};

class LivePlay : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LivePlay, PlaysLiveAndStopsPromptly) {
  std::shared_ptr<void> keep;
  std::string error;
  const std::string url = GetParam().start(&keep, &error);
  ASSERT_FALSE(url.empty()) << error;
  clipdeck_test::LogCapture log;
  LivePlayer p;
  ASSERT_NE(p.player(), nullptr);

  // The test server's certificate is self-signed.
  if (url.rfind("https:", 0) == 0) p.player()->setOption("play_tls_verify", "0");
  ASSERT_TRUE(p.Play(url));
  EXPECT_EQ(p.frames_when_play_returned(), 0u) << "the open ran on the caller's thread";
  ASSERT_TRUE(p.WaitVideo(50, kFirstFramesMs)) << "video frames: " << p.video().size();
  ASSERT_TRUE(p.WaitAudio(1, kFirstFramesMs));
  const IMfs2Player::PlayingInfo info = p.info_at_first_frame();
  EXPECT_TRUE(info.realtime);
  EXPECT_TRUE(info.has_video);
  EXPECT_TRUE(info.has_audio);
  EXPECT_EQ(info.acodec, GetParam().acodec);

  // Two seconds of sound after the first half second: the tone the server sent.
  const uint32_t rate = p.audio_rate();
  ASSERT_GT(rate, 0u);
  ASSERT_TRUE(p.WaitSamples(rate * 5 / 2, kFirstFramesMs));
  const std::vector<int16_t> pcm = p.samples();
  EXPECT_GT(ToneShare(pcm.data() + rate / 2, rate * 2, static_cast<int>(rate), kToneHz), 0.8);

  EXPECT_LT(p.Stop(), kPromptMs);
  const auto video_at_stop = p.video();
  EXPECT_TRUE(NonDecreasing(video_at_stop));
  EXPECT_TRUE(NonDecreasing(p.audio()));
  EXPECT_EQ(log.Count("Option not found"), 0) << LinesWith(log, "Option not found");

  // A new play of the same player continues the timestamps; destroying it
  // while it plays returns promptly.
  std::shared_ptr<void> keep_again;
  ASSERT_TRUE(p.Play(GetParam().one_client ? GetParam().start(&keep_again, &error) : url));
  ASSERT_TRUE(p.WaitMoreVideo(10, kFirstFramesMs));
  const auto video = p.video();
  EXPECT_GE(video[video_at_stop.size()].ts, video_at_stop.back().ts);
  EXPECT_TRUE(NonDecreasing(video));
  EXPECT_LT(p.Destroy(), kPromptMs);
}

INSTANTIATE_TEST_SUITE_P(Protocols, LivePlay, ::testing::ValuesIn(kLiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file behind plain http is no live input: it plays to its end, once.
TEST(LivePlayHttp, DownloadPlaysAsAFileToItsEnd) {
  std::string error;
  auto hls = HlsServer::Start(&error);
  ASSERT_TRUE(hls) << error;
  LivePlayer p;
  ASSERT_TRUE(p.Play(hls->file_url()));
  ASSERT_TRUE(p.WaitReports(1, 20000));
  EXPECT_FALSE(p.info_at_first_frame().realtime);
  EXPECT_EQ(p.reports()[0].result, 0);
  // 3 s at 25 fps, passed through from the first key frame.
  EXPECT_EQ(p.video().size(), 75u);
  EXPECT_TRUE(NonDecreasing(p.video()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(p.reports().size(), 1u);
}

// An MP4 whose index is at its end, from a server that cannot seek: FFmpeg
// cannot reach the media, and an end without a single frame is an error.
TEST(LivePlayHttp, UnreachableMediaEndsWithAnErrorNotSuccess) {
  std::string error;
  auto hls = HlsServer::Start(&error);
  ASSERT_TRUE(hls) << error;
  LivePlayer p;
  ASSERT_TRUE(p.Play(hls->url("tail.mp4")));
  ASSERT_TRUE(p.WaitReports(1, 20000));
  const LiveReport r = p.reports()[0];
  if (p.video().empty()) {
    EXPECT_NE(r.result, 0) << "no frame played, reported as success";
  } else {
    EXPECT_EQ(r.result, 0) << r.text;
    EXPECT_EQ(p.video().size(), 75u);
  }
}

// A finished (VOD) playlist is a file: every frame, a duration, seekable.
TEST(LivePlayHttp, FinishedPlaylistPlaysAsAFile) {
  std::string error;
  auto hls = HlsServer::Start(&error);
  ASSERT_TRUE(hls) << error;
  LivePlayer p;
  ASSERT_TRUE(p.Play(hls->url("vod.m3u8")));
  ASSERT_TRUE(p.WaitReports(1, 20000));
  EXPECT_EQ(p.reports()[0].result, 0) << p.reports()[0].text;
  const IMfs2Player::PlayingInfo info = p.info_at_first_frame();
  EXPECT_FALSE(info.realtime);
  EXPECT_NEAR(info.duration, 3000, 100);
  EXPECT_EQ(p.video().size(), 75u) << "frames read while probing were lost";

  // Again, moved to 2 s at once: only the last second (from its key frame).
  ASSERT_TRUE(p.Play(hls->url("vod.m3u8")));
  ASSERT_TRUE(p.WaitVideo(76, 20000));
  EXPECT_TRUE(p.player()->setCurPosition(2000));
  ASSERT_TRUE(p.WaitReports(2, 20000));
  EXPECT_EQ(p.reports()[1].result, 0) << p.reports()[1].text;
  EXPECT_LT(p.video().size(), 75u + 60u);
}

// The packets FFmpeg reads while it probes a live input are delivered too:
// a UDP stream heard from its first packet is played from its first frame.
TEST(LivePlayUdp, FramesReadWhileProbingAreKept) {
  UdpTsSender sender;
  LivePlayer p;
  ASSERT_TRUE(p.Play(sender.url()));
  ASSERT_TRUE(
      WaitForUdpBound(std::stoi(sender.url().substr(sender.url().rfind(':') + 1)), Millis(10000)));
  std::string error;
  ASSERT_TRUE(sender.Start(4, &error)) << error;
  // The sender's end is a stall: 1016 after the read time-out.
  ASSERT_TRUE(p.WaitReports(1, 30000));
  // 4 s at 25 fps; MPEG-TS may keep the very last frame back.
  EXPECT_GE(p.video().size(), 99u);
  EXPECT_LE(p.video().size(), 100u);
}

// Stop and destroy while the open still waits on a server that never
// answers: both return at once instead of waiting for the open's time-out.
TEST(LivePlayOpen, StopAndDestroyDuringTheOpenReturnPromptly) {
  SilentTcpServer silent;
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/live";
  LivePlayer stopped, destroyed;
  ASSERT_TRUE(stopped.Play(url));
  ASSERT_TRUE(destroyed.AsyncPlay(url));
  EXPECT_LT(stopped.play_call_ms(), kPromptMs);
  EXPECT_LT(destroyed.play_call_ms(), kPromptMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(stopped.Stop(), kPromptMs);
  EXPECT_LT(destroyed.Destroy(), kPromptMs);
  EXPECT_TRUE(stopped.video().empty());
  // The interrupted open is reported as the stop it was, not as whatever
  // FFmpeg made of the interruption.
  ASSERT_TRUE(stopped.WaitReports(1, kPromptMs));
  EXPECT_EQ(stopped.reports()[0].result, 1015) << stopped.reports()[0].text;
}

// clipdeck_play shows its progress line for live inputs as for files.
class LiveClipdeckPlay : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveClipdeckPlay, ShowsProgress) {
  const std::string tool = std::string(LUMO_BINARY_DIR) + "/bin/clipdeck_play";
  struct stat st;
  if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << tool << " is not built";
  std::shared_ptr<void> keep;
  std::string error;
  const std::string url = GetParam().start(&keep, &error);
  ASSERT_FALSE(url.empty()) << error;
  std::string log, out;
  std::vector<std::string> argv = {tool, url};
  if (url.rfind("https:", 0) == 0) argv.push_back("--no-tls-verify");  // self-signed
  RunTool(argv, 6, &log, &out);                                        // live: runs until stopped
  EXPECT_TRUE(std::regex_search(out, std::regex("pos [0-9.]+.* video [1-9][0-9]* frames")))
      << out << log;
}

INSTANTIATE_TEST_SUITE_P(Protocols, LiveClipdeckPlay, ::testing::ValuesIn(kLiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace livetest
