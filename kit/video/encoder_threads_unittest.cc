// Encoder threads follow the picture size and the cores the process may use.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <thread>
#include <vector>

#include "modules/video_coding/codec_database.h"
#include "modules/video_coding/codecs/codec_tuning.h"
#include "modules/video_coding/codecs/h264.h"
#include "modules/video_coding/codecs/vp8.h"
#include "modules/video_coding/codecs/vp9.h"
#include "system_wrappers/cpu_info.h"
#include "video_testutil.h"

namespace webrtc {
namespace {

struct ThreadCountCase {
  int width;
  int height;
  int cores;
  int threads;
};

TEST(EncoderThreadCountTest, OneUpTo640x480ThenMoreLeavingOneCore) {
  const ThreadCountCase cases[] = {
      {320, 240, 8, 1},   {640, 480, 8, 1},   {960, 540, 8, 2},   {960, 540, 2, 1},
      {1280, 720, 8, 4},  {1280, 720, 4, 3},  {1280, 720, 3, 2},  {1280, 720, 2, 1},
      {1920, 1080, 5, 4}, {1920, 1080, 1, 1}, {1920, 1080, 0, 1},
  };
  for (const ThreadCountCase& c : cases) {
    EXPECT_EQ(EncoderThreadCount(c.width, c.height, c.cores), c.threads)
        << c.width << "x" << c.height << " on " << c.cores;
  }
}

struct EncoderCase {
  const char* name;
  VideoCodecType type;
  std::unique_ptr<VideoEncoder> (*make)();
};

class CountingSink : public EncodedImageCallback {
 public:
  int32_t Encoded(const EncodedImage&, const CodecSpecificInfo*,
                  const RTPFragmentationHeader*) override {
    ++frames;
    return 0;
  }
  int frames = 0;
};

int ThreadsOfThisProcess() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The threads a 720p encoder (offered four cores) adds to the process,
// set up and run for two pictures (-1 if it did not encode) on a thread that may use `cores` cores.
int ThreadsAddedBy720pEncoder(const EncoderCase& codec, int cores) {
  int added = -1;
  std::thread([&] {
    cpu_set_t allowed, some;
    CPU_ZERO(&some);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
    for (int cpu = 0, left = cores; cpu < CPU_SETSIZE && left > 0; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &some), --left;
    }
    if (sched_setaffinity(0, sizeof(some), &some) != 0) return;
    const int before = ThreadsOfThisProcess();
    VideoCodec settings;
    VCMCodecDataBase::Codec(codec.type, &settings);
    settings.width = 1280;
    settings.height = 720;
    settings.startBitrate = settings.targetBitrate = 1500;
    settings.maxBitrate = 3000;
    settings.maxFramerate = 25;
    std::unique_ptr<VideoEncoder> encoder = codec.make();
    CountingSink sink;
    if (encoder->InitEncode(&settings, 4, 1440) != 0 ||
        encoder->RegisterEncodeCompleteCallback(&sink) != 0 ||
        encoder->SetRates(1500 * 1024, 25) != 0) {
      return;
    }
    for (int i = 0; i < 2; ++i) {
      std::vector<VideoFrameType> types{i == 0 ? kVideoFrameKey : kVideoFrameDelta};
      VideoFrame frame(test::MakePatternPicture(1280, 720, i), static_cast<uint32_t>(i * 40), 0,
                       kVideoRotation_0);
      if (encoder->Encode(frame, nullptr, &types) != 0) return;
    }
    if (sink.frames > 0) added = ThreadsOfThisProcess() - before;
  }).join();
  return added;
}

class EncoderThreadsTest : public ::testing::TestWithParam<EncoderCase> {};

// Offered four cores, a 720p encoder runs on the caller's thread alone when
// the process may use one or two, and starts threads of its own with three.
TEST_P(EncoderThreadsTest, NoThreadOfItsOwnOnOneOrTwoCores) {
  EXPECT_EQ(ThreadsAddedBy720pEncoder(GetParam(), 1), 0);
  if (CpuInfo::DetectNumberOfCores() < 2) GTEST_SKIP() << "one core only";
  EXPECT_EQ(ThreadsAddedBy720pEncoder(GetParam(), 2), 0);
}

TEST_P(EncoderThreadsTest, ThreadsOfItsOwnOnThreeCores) {
  if (CpuInfo::DetectNumberOfCores() < 3) GTEST_SKIP() << "fewer than three cores";
  EXPECT_GT(ThreadsAddedBy720pEncoder(GetParam(), 3), 0);
}

INSTANTIATE_TEST_SUITE_P(
    All, EncoderThreadsTest,
    ::testing::Values(EncoderCase{"VP8", kVideoCodecVP8, &VP8Encoder::Create},
                      EncoderCase{"VP9", kVideoCodecVP9, &VP9Encoder::Create},
                      EncoderCase{"H264", kVideoCodecH264, &H264Encoder::Create}),
    [](const ::testing::TestParamInfo<EncoderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace webrtc
