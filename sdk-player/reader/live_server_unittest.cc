// The live test servers themselves, checked with FFmpeg's own ffprobe and
// ffmpeg: each serves what it claims, and the misbehaving ones misbehave as
// the player's time-out and reconnect tests need.
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

using Clock = std::chrono::steady_clock;

// Codec names of the streams ffprobe finds, one per line.
std::string ProbeCodecs(const std::vector<std::string>& input_args) {
  std::vector<std::string> argv = {"/usr/bin/ffprobe", "-v", "error", "-analyzeduration",
                                   "3000000"};
  argv.insert(argv.end(), input_args.begin(), input_args.end());
  for (const char* a : {"-show_entries", "stream=codec_name", "-of", "csv=p=0"}) {
    argv.push_back(a);
  }
  std::string log, out;
  RunTool(argv, 20, &log, &out);
  // MPEG-TS inputs list their program's streams first, then a blank line.
  const auto programs_end = out.rfind("\n\n");
  if (programs_end != std::string::npos) out.erase(0, programs_end + 2);
  return out + log;
}

struct ProbeCase {
  const char* name;
  const char* want;  // codec lines ffprobe must print, in order
  // Starts the server(s), keeps them in *keep, returns ffprobe's input args.
  std::function<std::vector<std::string>(std::shared_ptr<void>* keep, std::string* error)> start;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> StartRtsp(RtspAudio audio, RtspTransport transport,
                                   std::shared_ptr<void>* keep, std::string* error) {
  std::shared_ptr<RtspServer> s = RtspServer::Start(audio, transport, error);
  *keep = s;
  if (!s) return {};
  return {"-rtsp_transport", transport == RtspTransport::kUdp ? "udp" : "tcp", s->url()};
}

const ProbeCase kProbeCases[] = {
    {"RtspPcmuTcp", "h264\npcm_mulaw\n",
     [](auto* keep, auto* error) {
       return StartRtsp(RtspAudio::kPcmu, RtspTransport::kTcp, keep, error);
     }},
    {"RtspAacUdp", "h264\naac\n",
     [](auto* keep, auto* error) {
       return StartRtsp(RtspAudio::kAac, RtspTransport::kUdp, keep, error);
     }},
    {"Rtmp", "h264\naac\n",
     [](auto* keep, auto* error) -> std::vector<std::string> {
       std::shared_ptr<RtmpServer> s = RtmpServer::Start(10, error);
       *keep = s;
       if (!s) return {};
       return {s->url()};
     }},
    {"HlsAndHttpFile", "h264\naac\n",
     [](auto* keep, auto* error) -> std::vector<std::string> {
       std::shared_ptr<HlsServer> s = HlsServer::Start(error);
       *keep = s;
       if (!s) return {};
       // The playlist is probed here; the plain file below in PlainHttpFile.
       return {s->playlist_url()};
     }},
    {"Https", "h264\naac\n",
     [](auto* keep, auto* error) -> std::vector<std::string> {
       auto hls = std::shared_ptr<HlsServer>(HlsServer::Start(error));
       if (!hls) return {};
       auto https = std::shared_ptr<HttpsServer>(HttpsServer::Start(hls->dir(), error));
       *keep = std::make_shared<std::pair<decltype(hls), decltype(https)>>(hls, https);
       if (!https) return {};
       return {https->url("live.m3u8")};
     }},
    {"UdpMpegTs", "h264\naac\n",
     [](auto* keep, auto* error) -> std::vector<std::string> {
       auto s = std::make_shared<UdpTsSender>();
       *keep = s;
       if (!s->Start(10, error)) return {};
       return {s->url()};
     }},
    {"RtpSdp", "h264\npcm_mulaw\n",
     [](auto* keep, auto* error) -> std::vector<std::string> {
       std::shared_ptr<RtpSdpSender> s = RtpSdpSender::Start(10, error);
       *keep = s;
       if (!s) return {};
       return {"-protocol_whitelist", "file,udp,rtp", s->sdp_path()};
     }},
};

class LiveServerProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(LiveServerProbe, FfprobeSeesItsStreams) {
  std::shared_ptr<void> keep;
  std::string error;
  const auto input = GetParam().start(&keep, &error);
  ASSERT_FALSE(input.empty()) << error;
  EXPECT_EQ(ProbeCodecs(input), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Servers, LiveServerProbe, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveServer, PlainHttpFileIsTheFinishedClip) {
  std::string error;
  auto hls = HlsServer::Start(&error);
  ASSERT_TRUE(hls) << error;
  EXPECT_EQ(ProbeCodecs({hls->file_url()}), "h264\naac\n");
}

// ffmpeg's own RTSP client with a 1 s socket time-out gives up on it.
TEST(LiveServer, SilentServerNeverAnswers) {
  SilentTcpServer silent;
  ASSERT_GT(silent.port(), 0);
  const auto start = Clock::now();
  std::string log;
  EXPECT_FALSE(RunTool({"/usr/bin/ffprobe", "-v", "error", "-timeout", "1000000",
                        "rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/live"},
                       20, &log));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << log;
}

// Through the relay ffmpeg reads for a while; then the relay stalls (ffmpeg
// waits on, so it is cut after 5 s) or drops (ffmpeg sees the end at once),
// and after a drop the next connection is served again.
TEST(LiveServer, RelayStallsAndDrops) {
  std::string error;
  auto rtsp = RtspServer::Start(RtspAudio::kPcmu, RtspTransport::kTcp, &error);
  ASSERT_TRUE(rtsp) << error;
  auto stall = TcpRelay::Start(rtsp->port(), {/*stall_after_s=*/2, 0, 0}, &error);
  ASSERT_TRUE(stall) << error;
  auto drop = TcpRelay::Start(rtsp->port(), {0, /*drop_after_s=*/2, 0}, &error);
  ASSERT_TRUE(drop) << error;
  auto read = [&](int port) {
    std::string log;
    RunTool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i",
             rtsp->url_at(port), "-t", "30", "-f", "null", "-"},
            5, &log);
  };
  read(stall->port());
  EXPECT_TRUE(stall->WaitForStall(Millis(0)));
  read(drop->port());
  read(drop->port());
  EXPECT_EQ(drop->connections(), 2);
  EXPECT_EQ(drop->drops(), 2);
}

TEST(LiveServer, ToneShareTellsAToneFromNoise) {
  std::vector<int16_t> tone(16000), noise(16000);
  uint32_t seed = 1;
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * kToneHz * i / 16000.0));
    seed = seed * 1103515245 + 12345;
    noise[i] = static_cast<int16_t>(seed >> 16);
  }
  EXPECT_GT(ToneShare(tone.data(), tone.size(), 16000, kToneHz), 0.95);
  EXPECT_LT(ToneShare(noise.data(), noise.size(), 16000, kToneHz), 0.05);
}

}  // namespace
}  // namespace livetest
