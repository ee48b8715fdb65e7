// Every media file of the shared test data plays to one end report, with
// timestamps that never go backwards and no faster than they say.
#include <gtest/gtest.h>

#include <string>

#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

struct FileCase {
  const char* file;
  bool video;
  bool audio;
  int64_t start_ms;  // seek there first, to keep long files short
};

class PlayerPlaybackTest : public ::testing::TestWithParam<FileCase> {};

void expectPaced(const std::vector<Delivered>& frames, const char* what) {
  ASSERT_FALSE(frames.empty()) << what;
  for (size_t i = 1; i < frames.size(); ++i) {
    ASSERT_GE(frames[i].ts, frames[i - 1].ts) << what << " frame " << i;
  }
  // Delivery follows the media clock: it never runs ahead of the timestamps
  // by more than one input packet (a transcoded packet leaves at once).
  int64_t media = static_cast<int64_t>(frames.back().ts) - frames.front().ts;
  int64_t wall = frames.back().wall_ms - frames.front().wall_ms;
  EXPECT_GE(wall, media - 250) << what;
}

TEST_P(PlayerPlaybackTest, PlaysToOneEndReport) {
  const FileCase& c = GetParam();
  std::string path = DataFile(c.file);
  if (path.empty()) GTEST_SKIP() << "test data absent: " << c.file;
  PlayerRun run;
  ASSERT_NE(run.player(), nullptr);
  ASSERT_TRUE(run.player()->play(path));
  if (c.start_ms > 0) {
    ASSERT_TRUE(run.player()->setCurPosition(c.start_ms));
  }
  ASSERT_TRUE(run.waitEnd(30000)) << "no end report";
  // Nothing more comes after the end.
  run.waitFor_ms(300);
  EXPECT_EQ(run.results(), std::vector<int>{0});
  EXPECT_FALSE(run.player()->isplaying());
  if (c.video) expectPaced(run.video(), "video");
  if (c.audio) expectPaced(run.audio(), "audio");
  if (!c.video) {
    EXPECT_TRUE(run.video().empty());
  }
  if (!c.audio) {
    EXPECT_TRUE(run.audio().empty());
  }
  for (const Delivered& a : run.audio()) {
    ASSERT_EQ(a.width, 16000u);  // default output: L16 16 kHz mono
    ASSERT_EQ(a.height, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(SharedData, PlayerPlaybackTest,
                         ::testing::Values(FileCase{"h264-cbp-aac-560x320.mp4", true, true, 0},
                                           FileCase{"h264-high-bframes-aac-560x320.mov", true, true,
                                                    0},
                                           FileCase{"vp8-vorbis-560x320.webm", true, true, 0},
                                           FileCase{"vp9-128x128.webm", true, false, 0},
                                           FileCase{"opus-stereo-48k.opus", false, true, 33000},
                                           FileCase{"hello-world.g722", false, true, 0},
                                           FileCase{"s16-48k-mono.wav", false, true, 0}),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           std::string n = info.param.file;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace
}  // namespace playertest
