// Seeking and pausing: after a seek the first picture is the one at the
// target (decoded output) or the key frame before it (passed through),
// checked against the ffmpeg program's decode of the same file.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdkplayer/imfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

using zarvo::lumo::VideoCodec;

constexpr int kW = 160;
constexpr int kH = 120;
constexpr size_t kPicture = kW * kH * 3 / 2;
constexpr int kFrames = 100;  // 4 s at 25 frames/s

// 4 s of 160x120 H.264 without B-frames and AAC, with key frames every gop
// frames (0: only the first).
std::string SeekMedia(int gop) {
  const std::string keys = gop == 0 ? "-g 1000 -x264-params keyint=1000:min-keyint=1000:scenecut=0"
                                    : "-g " + std::to_string(gop) + " -keyint_min " +
                                          std::to_string(gop) + " -sc_threshold 0";
  return MakeMedia("seek_gop" + std::to_string(gop) + ".mp4",
                   "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=f=440:r=48000 -t 4 "
                   "-c:v libx264 -bf 0 -pix_fmt yuv420p " +
                       keys + " -c:a aac -b:a 64k");
}

bool Increasing(const std::vector<Delivered>& frames, size_t from) {
  for (size_t i = from + 1; i < frames.size(); ++i) {
    if (frames[i].ts <= frames[i - 1].ts) return false;
  }
  return true;
}

struct SeekCase {
  const char* name;
  int gop;
  VideoCodec out;
  int64_t seek_ms;
  bool paused;      // seek while paused, then resume
  int first_frame;  // index of the first picture delivered after the seek
};

class PlayerSeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(PlayerSeekTest, FirstPictureAfterTheSeekIsFfmpegsDecodeOfTheRightFrame) {
  const SeekCase& c = GetParam();
  const std::string path = SeekMedia(c.gop);
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  const std::vector<uint8_t> reference = FfmpegYuv420p(path);
  ASSERT_EQ(kPicture * kFrames, reference.size());

  PlayerRun run(true);
  ASSERT_NE(nullptr, run.player());
  run.player()->getVideoListener()->setOutputCodec(c.out);
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitVideo(3, 10000));
  if (c.paused) run.player()->pause();
  ASSERT_TRUE(run.player()->setCurPosition(c.seek_ms));
  // Deliveries after the seek returned are of the new position.
  const size_t vfrom = run.video().size();
  const size_t afrom = run.audio().size();
  if (c.paused) {
    PlayerRun::waitFor_ms(200);
    EXPECT_EQ(vfrom, run.video().size()) << "delivered while paused";
    run.player()->resume();
  }
  ASSERT_TRUE(run.waitEnd(20000));
  const std::vector<Delivered> video = run.video();
  const std::vector<Delivered> audio = run.audio();
  ASSERT_GT(video.size(), vfrom);
  ASSERT_GT(audio.size(), afrom);

  // Every picture from the first on, and nothing lost or added.
  EXPECT_EQ(static_cast<size_t>(kFrames - c.first_frame), video.size() - vfrom);
  EXPECT_EQ(static_cast<uint32_t>(c.first_frame * 40), video[vfrom].ts);
  EXPECT_TRUE(video[vfrom].key || c.out == zarvo::lumo::codec_i420);
  EXPECT_TRUE(Increasing(video, vfrom));
  std::vector<uint8_t> pictures;
  if (c.out == zarvo::lumo::codec_i420) {
    for (size_t i = vfrom; i < video.size(); ++i) {
      pictures.insert(pictures.end(), video[i].data.begin(), video[i].data.end());
    }
  } else {
    std::vector<uint8_t> annexb;
    for (size_t i = vfrom; i < video.size(); ++i) {
      annexb.insert(annexb.end(), video[i].data.begin(), video[i].data.end());
    }
    pictures = FfmpegYuv420p(WriteTemp(std::string(c.name) + ".h264", annexb));
  }
  ASSERT_GE(pictures.size(), kPicture);
  EXPECT_TRUE(std::equal(pictures.begin(), pictures.begin() + kPicture,
                         reference.begin() + c.first_frame * kPicture))
      << "first picture is not frame " << c.first_frame;

  // Decoded audio starts at the target, whatever the video does.
  EXPECT_NEAR(static_cast<double>(c.seek_ms), static_cast<double>(audio[afrom].ts), 25.0);
  EXPECT_TRUE(Increasing(audio, afrom));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlayerSeekTest,
    ::testing::Values(
        SeekCase{"OneKeyFrameDecoded", 0, zarvo::lumo::codec_i420, 2500, false, 62},
        SeekCase{"OneKeyFramePassedThrough", 0, zarvo::lumo::codec_h264, 2500, false, 0},
        SeekCase{"GopDecoded", 50, zarvo::lumo::codec_i420, 2500, false, 62},
        SeekCase{"GopPassedThrough", 50, zarvo::lumo::codec_h264, 2500, false, 50},
        SeekCase{"GopDecodedWhilePaused", 50, zarvo::lumo::codec_i420, 3000, true, 75},
        SeekCase{"GopPassedThroughWhilePaused", 50, zarvo::lumo::codec_h264, 1000, true, 0}),
    [](const ::testing::TestParamInfo<SeekCase>& i) { return std::string(i.param.name); });

// Pause and resume lose nothing of passed-through video, even in a file
// with a single key frame.
TEST(PlayerPauseTest, PauseAndResumeKeepEveryPassedThroughPicture) {
  const std::string path = SeekMedia(0);
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitVideo(10, 10000));
  run.player()->pause();
  PlayerRun::waitFor_ms(300);
  run.player()->resume();
  ASSERT_TRUE(run.waitEnd(20000));
  const std::vector<Delivered> video = run.video();
  EXPECT_EQ(static_cast<size_t>(kFrames), video.size());
  EXPECT_TRUE(Increasing(video, 0));
}

}  // namespace
}  // namespace playertest
