// Pictures of every size FFmpeg decodes: odd sizes keep their last row and
// column (identical to the ffmpeg program's yuv420p decode), encoders are
// fed them, and pictures larger than 3840x2160 are delivered too.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdkplayer/imfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

using zarvo::lumo::VideoCodec;

size_t I420Bytes(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

struct SizeCase {
  const char* name;
  const char* args;  // ffmpeg arguments that make the file
  int width;
  int height;
  int frames;
};

// 333x199 VP9 and 321x241 MPEG-4 (the scale filter makes odd sizes, the
// test sources only even ones), and a 4096x2160 MPEG-4 of five frames.
const SizeCase kSizes[] = {
    {"Odd333x199",
     "-f lavfi -i testsrc2=size=336x200:rate=25 -vf scale=333:199 -pix_fmt yuv420p "
     "-t 0.4 -c:v libvpx-vp9 -deadline realtime -cpu-used 8",
     333, 199, 10},
    {"Odd321x241",
     "-f lavfi -i testsrc2=size=336x244:rate=25 -vf scale=321:241 -pix_fmt yuv420p "
     "-t 0.4 -c:v mpeg4 -q:v 3",
     321, 241, 10},
    {"Dci4096x2160", "-f lavfi -i testsrc2=size=4096x2160:rate=25 -t 0.2 -c:v mpeg4 -q:v 10", 4096,
     2160, 5},
};

std::string SizeMedia(const SizeCase& c) {
  return MakeMedia(std::string(c.name) + (c.width == 333 ? ".webm" : ".mp4"), c.args);
}

class PlayerSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlayerSizeTest, I420IsFfmpegsYuv420pFrameForFrame) {
  const SizeCase& c = GetParam();
  const std::string path = SizeMedia(c);
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  const std::vector<uint8_t> reference = FfmpegYuv420p(path);
  const size_t picture = I420Bytes(c.width, c.height);
  ASSERT_EQ(picture * c.frames, reference.size());

  PlayerRun run(true);
  ASSERT_NE(nullptr, run.player());
  run.player()->getVideoListener()->setOutputCodec(zarvo::lumo::codec_i420);
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitEnd(30000));
  const std::vector<Delivered> video = run.video();
  ASSERT_EQ(static_cast<size_t>(c.frames), video.size());
  for (size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<uint32_t>(c.width), video[i].width);
    EXPECT_EQ(static_cast<uint32_t>(c.height), video[i].height);
    ASSERT_EQ(picture, video[i].len);
    ASSERT_EQ(picture, video[i].data.size());
    EXPECT_TRUE(
        std::equal(video[i].data.begin(), video[i].data.end(), reference.begin() + i * picture));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerSizeTest, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase>& i) {
                           return std::string(i.param.name);
                         });

// Every encoder takes an odd-sized picture: each frame comes out, and the
// ffmpeg program decodes the stream to the picture's size (H.264: padded).
class PlayerOddEncodeTest : public ::testing::TestWithParam<VideoCodec> {};

TEST_P(PlayerOddEncodeTest, EveryFrameIsEncodedAtItsOwnSize) {
  const SizeCase& c = kSizes[0];
  const std::string path = SizeMedia(c);
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  PlayerRun run(true);
  ASSERT_NE(nullptr, run.player());
  run.player()->getVideoListener()->setOutputCodec(GetParam());
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitEnd(30000));
  // The encoders work on their own threads: the last frames may follow the end.
  run.waitVideo(static_cast<size_t>(c.frames), 5000);
  const std::vector<Delivered> video = run.video();
  ASSERT_FALSE(video.empty()) << "nothing encoded";
  std::vector<uint8_t> stream;
  std::string ext = GetParam() == zarvo::lumo::codec_h264 ? ".h264" : ".ivf";
  if (ext == ".ivf") {
    // A minimal IVF container around the frames for the ffmpeg program.
    auto le = [&stream](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) stream.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    stream = {'D', 'K', 'I', 'F'};
    le(0, 2);
    le(32, 2);
    const uint8_t version = GetParam() == zarvo::lumo::codec_vp8 ? '8' : '9';
    stream.insert(stream.end(), {'V', 'P', version, '0'});
    le(video[0].width, 2);
    le(video[0].height, 2);
    le(1000, 4);
    le(1, 4);
    le(static_cast<uint32_t>(video.size()), 4);
    le(0, 4);
    for (const Delivered& d : video) {
      le(d.len, 4);
      le(d.ts, 4);
      le(0, 4);
      stream.insert(stream.end(), d.data.begin(), d.data.end());
    }
  } else {
    for (const Delivered& d : video) stream.insert(stream.end(), d.data.begin(), d.data.end());
  }
  const std::string out = WriteTemp("odd_" + std::to_string(GetParam()) + ext, stream);
  const Probe probe = FfprobeFile(out);
  ASSERT_TRUE(probe.ok);
  // H.264 4:2:0 has no odd sizes: the picture is padded by one row and column.
  const int pad = GetParam() == zarvo::lumo::codec_h264 ? 1 : 0;
  EXPECT_EQ(c.width + pad, probe.width);
  EXPECT_EQ(c.height + pad, probe.height);
  const std::vector<uint8_t> pictures = FfmpegYuv420p(out);
  EXPECT_EQ(static_cast<size_t>(c.frames) * I420Bytes(c.width + pad, c.height + pad),
            pictures.size());
}

INSTANTIATE_TEST_SUITE_P(Codecs, PlayerOddEncodeTest,
                         ::testing::Values(zarvo::lumo::codec_h264, zarvo::lumo::codec_vp8,
                                           zarvo::lumo::codec_vp9),
                         [](const ::testing::TestParamInfo<VideoCodec>& i) {
                           return std::string(i.param == zarvo::lumo::codec_h264  ? "H264"
                                              : i.param == zarvo::lumo::codec_vp8 ? "Vp8"
                                                                                  : "Vp9");
                         });

}  // namespace
}  // namespace playertest
