// Media time: raw elementary streams timed by their frame rate, audio that
// starts late stamped and delivered at its own time, and discontinuities in
// a file's timestamps mended so that delivered times keep increasing.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdkplayer/imfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

const char kVideo[] = "-f lavfi -i testsrc2=size=160x120:rate=25 ";
const char kH264[] = "-c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p ";

// Two MPEG-TS recordings of 2 s joined byte for byte; the second starts
// offset_s later in its own timestamps (0: both start at the same time, so
// the joined file's times go back).
std::string JoinedRecordings(const std::string& name, int offset_s) {
  const std::string a =
      MakeMedia(name + "_a.ts", std::string(kVideo) + "-f lavfi -i sine=f=440:r=48000 -t 2 " +
                                    kH264 + "-c:a aac -b:a 64k");
  const std::string b = MakeMedia(
      name + "_b.ts", std::string(kVideo) + "-f lavfi -i sine=f=660:r=48000 -t 2 " + kH264 +
                          "-c:a aac -b:a 64k -output_ts_offset " + std::to_string(offset_s));
  if (a.empty() || b.empty()) return "";
  const std::string joined = TempPath(name + ".ts");
  if (!RunCommand("cat " + Quote(a) + " " + Quote(b) + " > " + Quote(joined))) return "";
  return joined;
}

// The largest step between consecutive timestamps; 0 when they do not all
// increase.
uint32_t LargestStepIfIncreasing(const std::vector<Delivered>& frames) {
  uint32_t largest = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].ts <= frames[i - 1].ts) return 0;
    largest = std::max(largest, frames[i].ts - frames[i - 1].ts);
  }
  return largest;
}

// A jump back: both media go on one frame after their last, at their pace,
// without a gap or a burst.
TEST(PlayerTimelineTest, TimesThatGoBackAreContinued) {
  const std::string path = JoinedRecordings("jump_back", 0);
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitEnd(30000));
  const std::vector<Delivered> video = run.video();
  const std::vector<Delivered> audio = run.audio();
  ASSERT_EQ(100u, video.size());
  const uint32_t vstep = LargestStepIfIncreasing(video);
  EXPECT_GT(vstep, 0u) << "video timestamps do not increase";
  EXPECT_LE(vstep, 41u) << "a gap in the video";
  const uint32_t astep = LargestStepIfIncreasing(audio);
  EXPECT_GT(astep, 0u) << "audio timestamps do not increase";
  EXPECT_LE(astep, 30u) << "a gap in the audio";
  EXPECT_NEAR(4000.0, video.back().ts - video.front().ts, 80.0);
  EXPECT_NEAR(4000.0, audio.back().ts - audio.front().ts, 80.0);
  // At its pace: the second recording is not handed out at once.
  EXPECT_GT(video.back().wall_ms - video[50].wall_ms, 1500);
}

// A jump 10 s ahead: both media follow it in their timestamps, and the play
// clock with them, so that nothing waits out the 10 s.
TEST(PlayerTimelineTest, BothMediaFollowAJumpAheadWithoutWaiting) {
  const std::string path = JoinedRecordings("jump_ahead", 12);
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitEnd(30000));
  const std::vector<Delivered> video = run.video();
  const std::vector<Delivered> audio = run.audio();
  ASSERT_EQ(100u, video.size());
  ASSERT_GT(LargestStepIfIncreasing(video), 0u);
  ASSERT_GT(LargestStepIfIncreasing(audio), 0u);
  EXPECT_NEAR(14000.0, video.back().ts - video.front().ts, 80.0);
  EXPECT_NEAR(14000.0, audio.back().ts - audio.front().ts, 80.0);
  // The audio at the jump follows it with the video: the same media time on
  // both sides.
  auto first_from = [](const std::vector<Delivered>& v, uint32_t at) {
    return *std::find_if(v.begin(), v.end(), [at](const Delivered& d) { return d.ts >= at; });
  };
  const uint32_t after = video[50].ts;
  EXPECT_NEAR(static_cast<double>(after), first_from(audio, after - 100).ts, 50.0);
  // Not waited out: the whole plays in about 4 s.
  EXPECT_LT(video.back().wall_ms - video.front().wall_ms, 8000);
  EXPECT_GT(video.back().wall_ms - video[50].wall_ms, 1500);
}

// A raw .h264 stream: timed and paced by its frame rate, with a duration.
TEST(PlayerUntimedStreamTest, RawH264IsTimedByItsFrameRate) {
  const std::string path = MakeMedia("untimed.h264", std::string(kVideo) + "-t 2 " + kH264);
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  EXPECT_EQ(2000, IMfs2Player::getFilePlayingInfo(path).duration);
  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  ASSERT_TRUE(run.player()->play(path));
  EXPECT_EQ(2000, run.player()->getPlayingInfo().duration);
  ASSERT_TRUE(run.waitEnd(20000));
  const std::vector<Delivered> video = run.video();
  ASSERT_EQ(50u, video.size());
  for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(i * 40, video[i].ts) << i;
  EXPECT_GT(video.back().wall_ms - video.front().wall_ms, 1500);
}

// Audio that starts 2 s into the file is stamped 2000 ms, and audio and
// video of one media time leave together.
TEST(PlayerLateAudioTest, LateAudioCarriesItsOwnTimeAndStaysWithTheVideo) {
  const std::string path =
      MakeMedia("late_audio.mkv", std::string(kVideo) +
                                      "-itsoffset 2 -f lavfi -i sine=f=440:r=48000:d=2 -t 4 " +
                                      kH264 + "-c:a aac -b:a 64k");
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitEnd(20000));
  const std::vector<Delivered> video = run.video();
  const std::vector<Delivered> audio = run.audio();
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  EXPECT_NEAR(2000.0, audio.front().ts, 25.0);
  EXPECT_GT(LargestStepIfIncreasing(audio), 0u);
  // At the same media time, the same time of delivery.
  for (uint32_t at : {2000u, 2600u, 3200u}) {
    SCOPED_TRACE(at);
    auto first_from = [at](const std::vector<Delivered>& v) {
      return *std::find_if(v.begin(), v.end(), [at](const Delivered& d) { return d.ts >= at; });
    };
    const Delivered a = first_from(audio);
    const Delivered v = first_from(video);
    const int64_t media = static_cast<int64_t>(a.ts) - static_cast<int64_t>(v.ts);
    EXPECT_NEAR(static_cast<double>(media), static_cast<double>(a.wall_ms - v.wall_ms), 20.0);
  }
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// A looped file: the next pass is read while the last one plays out, so the
// passes follow each other at the pace of their frames, without a stall
// that would add up, and positions stay within the file.
TEST(PlayerLoopTest, PassesFollowEachOtherWithoutAStall) {
  const std::string path =
      MakeMedia("loop_clip.mp4", std::string(kVideo) + "-f lavfi -i sine=r=48000 -t 1 " + kH264 +
                                     "-c:a aac -b:a 64k");
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  std::atomic<int> largest_position{0};
  run.player()->setProgressCb([&largest_position](void*, int pos) {
    if (pos > largest_position) largest_position = pos;
  });
  run.player()->setOption("play_loop", "4");
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitEnd(20000));
  const std::vector<Delivered> video = run.video();
  ASSERT_EQ(100u, video.size());
  const uint32_t step = LargestStepIfIncreasing(video);
  EXPECT_GT(step, 0u) << "timestamps do not increase";
  EXPECT_LE(step, 41u) << "a gap between passes";
  EXPECT_GT(LargestStepIfIncreasing(run.audio()), 0u);
  // Late by what the passes added: media time against the wall clock.
  const int64_t media = video.back().ts - video.front().ts;
  const int64_t wall = video.back().wall_ms - video.front().wall_ms;
  EXPECT_LT(wall - media, 60) << "the passes added a stall";
  EXPECT_LE(largest_position.load(), 1050);
}

}  // namespace
}  // namespace playertest
