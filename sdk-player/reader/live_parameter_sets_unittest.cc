// Passed-through H.264 from sources that send SPS and PPS only out of band
// (the SDP's sprop-parameter-sets: gst-rtsp-server with config-interval=0,
// ffmpeg's RTP muxer): the delivered stream must carry them in front of
// every IDR, so that FFmpeg decodes every frame at the size that was sent.
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "gtest/gtest.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

constexpr size_t kFrames = 60;  // more than two key-frame intervals

struct SourceCase {
  const char* name;
  std::function<std::string(std::shared_ptr<void>* keep, std::string* error)> start;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

const SourceCase kSources[] = {
    {"RtspSdpOnly",
     [](auto* keep, auto* error) -> std::string {
       std::shared_ptr<RtspServer> s = RtspServer::Start(RtspAudio::kNone, RtspTransport::kTcp,
                                                         error, kToneHz, /*config_interval=*/0);
       *keep = s;
       return s ? s->url() : "";
     }},
    {"RtpWithSdpFile",
     [](auto* keep, auto* error) -> std::string {
       std::shared_ptr<RtpSdpSender> s = RtpSdpSender::Start(60, error);
       *keep = s;
       return s ? s->sdp_path() : "";
     }},
};

class LiveParameterSets : public ::testing::TestWithParam<SourceCase> {};

TEST_P(LiveParameterSets, PassedThroughStreamDecodesInFFmpeg) {
  std::shared_ptr<void> keep;
  std::string error;
  const std::string url = GetParam().start(&keep, &error);
  ASSERT_FALSE(url.empty()) << error;
  LivePlayer p;
  p.KeepVideo();
  ASSERT_TRUE(p.Play(url));
  ASSERT_TRUE(p.WaitVideo(kFrames, 20000)) << "video frames: " << p.video().size();
  p.Stop();
  const std::string stream = p.video_stream();
  const size_t delivered = p.video().size();
  ASSERT_TRUE(p.video()[0].key);

  TempDir dir;
  const std::string file = dir.File("out.h264");
  {
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(stream.data(), 1, stream.size(), f);
    fclose(f);
  }
  std::string log, out;
  ASSERT_TRUE(RunTool({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                       "-show_entries", "stream=width,height,nb_read_frames", "-of",
                       "default=noprint_wrappers=1", file},
                      60, &log, &out))
      << log;
  EXPECT_TRUE(std::regex_search(out, std::regex("width=320"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("height=240"))) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("nb_read_frames=(\\d+)"))) << out;
  EXPECT_EQ(std::stoul(m[1].str()), delivered) << out;
  // Every IDR decodes: no reference to a parameter set that never came.
  std::string errors;
  RunTool({"/usr/bin/sh", "-c", "/usr/bin/ffmpeg -v error -i '" + file + "' -f null - 2>&1"}, 60,
          nullptr, &errors);
  EXPECT_EQ(errors.find("non-existing PPS"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Sources, LiveParameterSets, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace livetest
