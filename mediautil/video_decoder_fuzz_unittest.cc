// Mutated real packets through every video decoder, under the sanitizers: a
// damaged frame may give no picture or a broken one, never a crash, a leak
// or a read outside the input. CI runs a short pass with a fixed seed; a
// longer hunt:
//   LUMO_FUZZ_SECONDS=300 mediautil_unittests --gtest_filter='VideoDecoderFuzz*'
extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/base/videoframe.h"
#include "media_testutil.h"
#include "mediautil/videodecoder.h"

namespace {

using mediatest::EncodedFrame;
using zarvo::lumo::VideoCodec;

struct FuzzCase {
  const char* name;
  VideoCodec codec;
  const char* file;  // in the test data folder
};

const FuzzCase kFuzzCases[] = {
    {"VP8", zarvo::lumo::codec_vp8, "vp8-vorbis-560x320.webm"},
    {"VP9", zarvo::lumo::codec_vp9, "vp9-128x128.webm"},
    {"H264_BFrames", zarvo::lumo::codec_h264, "h264-high-bframes-aac-560x320.mov"},
};

void PrintTo(const FuzzCase& c, std::ostream* os) { *os << c.name; }

// Takes pictures and checks that each is whole: planes present, sizes sane.
class CheckingTransport : public YUVFrameTransport {
 public:
  void frameTransport(unsigned char*, int, int, int, int, unsigned int, long long) override {}
  void frameTransport(cricket::VideoFrame* frame, bool) override;
  int pictures = 0;
};

void CheckingTransport::frameTransport(cricket::VideoFrame* frame, bool) {
  ASSERT_NE(nullptr, frame);
  ASSERT_GT(frame->width(), 0);
  ASSERT_GT(frame->height(), 0);
  // Touch the last byte of every plane, so that a short buffer shows.
  volatile uint8_t last =
      frame->GetYPlane()[frame->GetYPitch() * (frame->height() - 1) + frame->width() - 1];
  int ch = (frame->height() + 1) / 2;
  int cw = (frame->width() + 1) / 2;
  last = frame->GetUPlane()[frame->GetUPitch() * (ch - 1) + cw - 1];
  last = frame->GetVPlane()[frame->GetVPitch() * (ch - 1) + cw - 1];
  (void)last;
  ++pictures;
}

// One mutation of a packet: flipped bytes, a cut, a repeated run or zeros.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& packet, std::mt19937& random) {
  std::vector<uint8_t> out = packet;
  if (out.empty()) return out;
  std::uniform_int_distribution<size_t> position(0, out.size() - 1);
  switch (random() % 4) {
    case 0:
      for (int i = 0, n = 1 + random() % 8; i < n; ++i)
        out[position(random)] ^= 1 << (random() % 8);
      break;
    case 1:
      out.resize(position(random) + 1);
      break;
    case 2: {
      size_t from = position(random);
      size_t length = std::min<size_t>(out.size() - from, 1 + random() % 64);
      std::vector<uint8_t> run(out.begin() + from, out.begin() + from + length);
      out.insert(out.begin() + position(random), run.begin(), run.end());
      break;
    }
    default:
      for (size_t i = position(random), n = 1 + random() % 32; i < out.size() && n > 0; ++i, --n)
        out[i] = 0;
      break;
  }
  return out;
}

// libavcodec reports every damaged macroblock on standard error: quiet here.
class VideoDecoderFuzzTest : public ::testing::TestWithParam<FuzzCase> {
 protected:
  void SetUp() override {
    saved_level_ = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
  }
  void TearDown() override { av_log_set_level(saved_level_); }

 private:
  int saved_level_ = 0;
};

TEST_P(VideoDecoderFuzzTest, MutatedPacketsNeverBreakTheDecoder) {
  const FuzzCase& c = GetParam();
  std::string path = std::string(LUMO_TEST_DATA_DIR) + "/" + c.file;
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "test data absent: " << path;
  std::vector<EncodedFrame> packets = mediatest::ReadVideoPackets(path, c.codec);
  ASSERT_FALSE(packets.empty());

  const char* env = std::getenv("LUMO_FUZZ_SECONDS");
  const auto budget = std::chrono::seconds(env ? std::atoi(env) : 0);
  const auto start = std::chrono::steady_clock::now();
  std::mt19937 random(20261231);
  int passes = 0;
  do {
    std::unique_ptr<SWDecoder> decoder(SWDecoder::create(c.codec, false));
    CheckingTransport sink;
    decoder->setTransport(&sink);
    for (const EncodedFrame& packet : packets) {
      // One packet in four is damaged; a stream starts over now and then.
      std::vector<uint8_t> data = random() % 4 == 0 ? Mutate(packet.data, random) : packet.data;
      decoder->decode(data.data(), static_cast<int>(data.size()), packet.key, packet.timestamp, 0);
      if (random() % 64 == 0) decoder->decode(nullptr, 0, false, 0, 0);
      if (HasFatalFailure()) return;
    }
    decoder->decode(nullptr, 0, false, 0, 0);
    ++passes;
  } while (std::chrono::steady_clock::now() - start < budget);
  RecordProperty("passes", passes);
}

INSTANTIATE_TEST_SUITE_P(All, VideoDecoderFuzzTest, ::testing::ValuesIn(kFuzzCases),
                         [](const ::testing::TestParamInfo<FuzzCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
