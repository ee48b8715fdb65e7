// Player control on a file: looping, seeking, pausing one medium or all,
// and stop followed by a new play.
#include <gtest/gtest.h>

#include <thread>

#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

// 2 s of H.264 (no B-frames, a key frame every second) and AAC at 25 fps.
std::string TwoSecondClip() {
  return MakeMedia("ctl-2s.mp4",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                   "-c:v libx264 -profile:v baseline -bf 0 -g 25 -pix_fmt yuv420p "
                   "-c:a aac -shortest");
}

// Uses the same encoding as the 2 s clip. With a key frame every 25 pictures, picture 75 is a key
// frame at exactly 3 s, which the seek test relies on, and 5 s leaves the pause tests room for
// their waits.
std::string FiveSecondClip() {
  return MakeMedia("ctl-5s.mp4",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=5 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 "
                   "-c:v libx264 -profile:v baseline -bf 0 -g 25 -pix_fmt yuv420p "
                   "-c:a aac -shortest");
}

// Counts packets without decoding. atoi turns empty output into 0, so a caller must check that the
// count is plausible before comparing with it.
int VideoPackets(const std::string& path) {
  std::vector<uint8_t> out = CommandOutput(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
      "-of default=nw=1:nk=1 " +
      Quote(path));
  return atoi(std::string(out.begin(), out.end()).c_str());
}

// Demands strictly rising timestamps, so a repeated one fails too. A failed ASSERT leaves this
// helper only; the calling test carries on.
void ExpectIncreasing(const std::vector<Delivered>& frames, const char* what) {
  for (size_t i = 1; i < frames.size(); ++i) {
    ASSERT_GT(frames[i].ts, frames[i - 1].ts) << what << " at " << i;
  }
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the
// test body.
#define REQUIRE_CLIP(path) \
  if ((path).empty()) GTEST_SKIP() << "ffmpeg could not make the test clip"

TEST(PlayerControlTest, LoopPlaysEveryFrameOfEveryPassThenReportsOnce) {
  std::string clip = TwoSecondClip();
  REQUIRE_CLIP(clip);
  const int packets = VideoPackets(clip);
  ASSERT_GT(packets, 40);
  PlayerRun run;
  ASSERT_TRUE(run.player()->setOption("play_loop", "3"));
  ASSERT_TRUE(run.player()->play(clip));
  ASSERT_TRUE(run.waitEnd(20000));
  // Waits on after the end report, so that a second report, for instance one per pass, would show
  // up in the results.
  PlayerRun::waitFor_ms(300);
  EXPECT_EQ(run.results(), std::vector<int>{0});
  std::vector<Delivered> video = run.video();
  EXPECT_EQ(static_cast<int>(video.size()), 3 * packets);
  ExpectIncreasing(video, "video");
  ExpectIncreasing(run.audio(), "audio");
  // Three passes: the media time covers three times the clip.
  ASSERT_FALSE(video.empty());
  // With 50 pictures a pass, the last of 150 starts 149 * 40 = 5960 ms after the first; the bound
  // is 5800 ms.
  EXPECT_GE(video.back().ts - video.front().ts, 3u * 2000 - 200);
}

TEST(PlayerControlTest, SeekLandsWhereAsked) {
  std::string clip = FiveSecondClip();
  REQUIRE_CLIP(clip);
  PlayerRun run;
  ASSERT_TRUE(run.player()->play(clip));
  ASSERT_TRUE(run.waitVideo(3, 5000));
  size_t before = run.video().size();
  ASSERT_TRUE(run.player()->setCurPosition(3000));
  // The position must already reflect the seek when the call returns, before any new frame has
  // been waited for.
  EXPECT_GE(run.player()->getCurPosition(), 3000);
  ASSERT_TRUE(run.waitVideo(before + 3, 5000));
  std::vector<Delivered> video = run.video();
  // The first frame after the seek is the key frame at 3 s.
  size_t first = before;
  while (first < video.size() && video[first].ts < 2000) ++first;
  // Frames from before the jump can still arrive after the count was taken, so the loop passes
  // over timestamps below 2000 ms. This check stops the indexing below if no later frame came.
  ASSERT_LT(first, video.size());
  EXPECT_TRUE(video[first].key);
  EXPECT_NEAR(static_cast<double>(video[first].ts), 3000, 100);
  EXPECT_FALSE(run.player()->setCurPosition(60000));  // beyond the end
}

TEST(PlayerControlTest, PausingOneMediumDropsItWhileTheOtherGoesOn) {
  std::string clip = FiveSecondClip();
  REQUIRE_CLIP(clip);
  PlayerRun run;
  ASSERT_TRUE(run.player()->play(clip));
  ASSERT_TRUE(run.waitVideo(3, 5000));
  run.player()->pause(IMfs2Player::mt_video);
  EXPECT_TRUE(run.player()->is_pause(IMfs2Player::mt_video));
  PlayerRun::waitFor_ms(100);  // a pass under way may still deliver
  size_t v = run.video().size();
  size_t a = run.audio().size();
  PlayerRun::waitFor_ms(600);
  EXPECT_EQ(run.video().size(), v);
  // Audio has to keep flowing during the same 600 ms, which tells a pause of one medium from a
  // stalled player.
  EXPECT_GT(run.audio().size(), a + 10);
  run.player()->resume(IMfs2Player::mt_video);
  EXPECT_TRUE(run.waitVideo(v + 3, 3000));
}

TEST(PlayerControlTest, PauseFreezesTheClockAndResumeRestartsIt) {
  std::string clip = FiveSecondClip();
  REQUIRE_CLIP(clip);
  PlayerRun run;
  ASSERT_TRUE(run.player()->play(clip));
  ASSERT_TRUE(run.waitAudio(20, 5000));
  run.player()->pause();
  EXPECT_TRUE(run.player()->ispausing());
  // Position and audio count are both taken after the pause, then compared again 700 ms later.
  int64_t pos = run.player()->getCurPosition();
  size_t a = run.audio().size();
  PlayerRun::waitFor_ms(700);
  EXPECT_EQ(run.audio().size(), a);
  EXPECT_EQ(run.player()->getCurPosition(), pos);
  run.player()->resume();
  EXPECT_TRUE(run.player()->isplaying());
  ASSERT_TRUE(run.waitAudio(a + 5, 3000));
  std::vector<Delivered> audio = run.audio();
  // The media time goes on from where it stopped, not by the paused time.
  EXPECT_LT(audio[a].ts - audio[a - 1].ts, 300u);
  // Chunk a is the first after the resume and a - 1 the last before the pause; the wait for 20
  // chunks keeps a - 1 valid. Their arrival times must differ by most of the 700 ms pause, while
  // their timestamps stay close.
  EXPECT_GE(audio[a].wall_ms - audio[a - 1].wall_ms, 600);
  ExpectIncreasing(audio, "audio");
}

TEST(PlayerControlTest, StopThenPlayContinuesTheTimestamps) {
  std::string clip = TwoSecondClip();
  REQUIRE_CLIP(clip);
  PlayerRun run;
  ASSERT_TRUE(run.player()->play(clip));
  ASSERT_TRUE(run.waitVideo(10, 5000));
  run.player()->stop();
  EXPECT_FALSE(run.player()->isplaying());
  // The counts taken after stop() mark where the second play begins in the recorded lists, so
  // video[v] is expected to be its first frame and a key frame.
  size_t v = run.video().size();
  size_t a = run.audio().size();
  ASSERT_TRUE(run.player()->play(clip));
  ASSERT_TRUE(run.waitVideo(v + 5, 5000));
  ASSERT_TRUE(run.waitAudio(a + 5, 5000));
  ExpectIncreasing(run.video(), "video");
  ExpectIncreasing(run.audio(), "audio");
  EXPECT_TRUE(run.video()[v].key);
}

TEST(PlayerControlTest, OptionsAndInvalidStates) {
  PlayerRun run;
  IMfs2Player* p = run.player();
  EXPECT_FALSE(p->setOption("", "1"));
  EXPECT_FALSE(p->setOption("play_loop", ""));
  // A value that is not a number is accepted and read back unchanged; only an empty name or value
  // is refused here.
  EXPECT_TRUE(p->setOption("play_loop", "x"));
  EXPECT_EQ(p->getOption("play_loop"), "x");
  EXPECT_EQ(p->getOption("absent"), "");
  EXPECT_FALSE(p->play(""));
  EXPECT_FALSE(p->setCurPosition(0));  // nothing plays
  p->pause();                          // only a warning
  EXPECT_FALSE(p->ispausing());
}

}  // namespace
}  // namespace playertest
