// The default H.264 encoder as FFmpeg's tools read it: real camera content
// in, every delivered picture decoded at its size and time, an IDR exactly
// where one was asked for, and a PSNR against the source (by ffmpeg's psnr
// filter) that no broken setting reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/video/i420_buffer.h"
#include "h264_stream_testutil.h"
#include "modules/video_coding/codec_database.h"
#include "modules/video_coding/codecs/h264.h"

namespace webrtc {
namespace {

using test::RawClip;
using test::TimedAccessUnit;

constexpr int kFps = 30;
constexpr int kPictures = 90;
constexpr int kRequestedKeyFrame = 45;

class Collector : public EncodedImageCallback {
 public:
  int32_t Encoded(const EncodedImage& image, const CodecSpecificInfo*,
                  const RTPFragmentationHeader*) override {
    TimedAccessUnit unit;
    unit.data.assign(image._buffer, image._buffer + image._length);
    unit.index = (static_cast<int64_t>(image._timeStamp) * kFps + 500) / 1000;
    unit.key = image._frameType == kVideoFrameKey;
    units.push_back(std::move(unit));
    return 0;
  }
  std::vector<TimedAccessUnit> units;
};

struct ProbedFrame {
  int64_t index = -1;  // the source picture its time is that of
  int width = 0;
  int height = 0;
  bool key = false;
  std::string type;
};

// Every decoded frame of the stream, by ffprobe.
std::vector<ProbedFrame> ProbeFrames(const std::string& path) {
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_frames -show_entries "
      "frame=pts_time,width,height,key_frame,pict_type -of compact=p=0 " +
      path;
  std::vector<ProbedFrame> frames;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return frames;
  char line[512];
  while (fgets(line, sizeof(line), pipe.get())) {
    ProbedFrame frame;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      const size_t equals = field.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = field.substr(0, equals);
      const std::string value = field.substr(equals + 1, field.find_last_not_of("\r\n") - equals);
      if (key == "pts_time") frame.index = std::llround(std::atof(value.c_str()) * kFps);
      if (key == "width") frame.width = std::atoi(value.c_str());
      if (key == "height") frame.height = std::atoi(value.c_str());
      if (key == "key_frame") frame.key = value == "1";
      if (key == "pict_type") frame.type = value;
    }
    frames.push_back(frame);
  }
  return frames;
}

struct SizeCase {
  const char* name;
  int width;
  int height;
  unsigned kbps;
  double min_psnr;  // well under what it gives (about 40 and 43 dB)
};

class H264EncoderFfmpegTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(H264EncoderFfmpegTest, FfmpegDecodesEveryPictureWithTheRequestedIdr) {
  const SizeCase& c = GetParam();
  RawClip clip;
  const std::string source = std::string(LUMO_TEST_DATA_DIR) + "/h264-cbp-aac-560x320.mp4";
  if (!clip.Make(source,
                 "scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) +
                     ":flags=lanczos,trim=end_frame=" + std::to_string(kPictures),
                 c.width, c.height, kFps)) {
    GTEST_SKIP() << "needs the ffmpeg program and ../shared/data";
  }
  ASSERT_EQ(static_cast<size_t>(kPictures), clip.frames());

  std::unique_ptr<VideoEncoder> encoder = H264Encoder::Create();
  EXPECT_STREQ("openh264", encoder->ImplementationName()) << "the default H.264 encoder";
  VideoCodec settings;
  ASSERT_TRUE(VCMCodecDataBase::Codec(kVideoCodecH264, &settings));
  settings.width = static_cast<unsigned short>(c.width);
  settings.height = static_cast<unsigned short>(c.height);
  settings.startBitrate = settings.targetBitrate = c.kbps;
  settings.maxBitrate = 2 * c.kbps;
  settings.maxFramerate = kFps;
  ASSERT_EQ(0, encoder->InitEncode(&settings, 1, 1440));
  Collector collector;
  ASSERT_EQ(0, encoder->RegisterEncodeCompleteCallback(&collector));
  ASSERT_EQ(0, encoder->SetRates(c.kbps * 1024, kFps));
  for (int i = 0; i < kPictures; ++i) {
    VideoFrame frame(I420Buffer::Wrap(c.width, c.height, clip.y(i), c.width, clip.u(i), c.width / 2,
                                      clip.v(i), c.width / 2, [] {}),
                     static_cast<uint32_t>(i * 1000 / kFps), 0, kVideoRotation_0);
    std::vector<VideoFrameType> types{i == 0 || i == kRequestedKeyFrame ? kVideoFrameKey
                                                                        : kVideoFrameDelta};
    ASSERT_EQ(0, encoder->Encode(frame, nullptr, &types));
  }
  encoder->Release();
  ASSERT_GE(collector.units.size(), kPictures * 9u / 10) << "rate control dropped too much";

  const std::string stream = test::TempFile(std::string(c.name) + ".nut");
  ASSERT_TRUE(test::WriteTimedH264(stream, clip, collector.units));
  const std::vector<ProbedFrame> frames = ProbeFrames(stream);
  const test::Psnr psnr = test::FfmpegPsnr(clip, stream);
  std::remove(stream.c_str());

  ASSERT_EQ(collector.units.size(), frames.size()) << "ffprobe decodes every delivered picture";
  std::map<int64_t, const ProbedFrame*> by_index;
  for (const ProbedFrame& frame : frames) {
    EXPECT_EQ(c.width, frame.width);
    EXPECT_EQ(c.height, frame.height);
    by_index[frame.index] = &frame;
  }
  for (const TimedAccessUnit& unit : collector.units) {
    ASSERT_TRUE(by_index.count(unit.index)) << "picture " << unit.index << " at its own time";
  }
  for (int64_t key_index : {int64_t{0}, int64_t{kRequestedKeyFrame}}) {
    ASSERT_TRUE(by_index.count(key_index)) << "picture " << key_index << " was skipped";
    EXPECT_TRUE(by_index[key_index]->key) << "an IDR at picture " << key_index;
    EXPECT_EQ("I", by_index[key_index]->type) << "picture " << key_index;
  }
  int key_frames = 0;
  for (const ProbedFrame& frame : frames) key_frames += frame.key ? 1 : 0;
  EXPECT_EQ(2, key_frames) << "key frames come on request only";
  RecordProperty("psnr", std::to_string(psnr.average));
  EXPECT_GE(psnr.average, c.min_psnr);
}

const SizeCase kSizes[] = {
    {"Native560x320", 560, 320, 300, 36},
    {"Scaled1280x720", 1280, 720, 1000, 38},
};

INSTANTIATE_TEST_SUITE_P(All, H264EncoderFfmpegTest, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace webrtc
