// The statistics of a play mean what they say: what was delivered (after
// re-encoding), in kbit/s, over every pass of a loop, from a wall-clock
// start; the bit rate asked of the encoder is used; output settings changed
// during a play wait for the next one.
#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdkplayer/imfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

// 2 s of 320x240 at 25 frames/s with sound.
std::string StatsClip() {
  return MakeMedia("stats_clip.mp4",
                   "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=r=48000 -t 2 "
                   "-c:v libx264 -bf 0 -pix_fmt yuv420p -c:a aac");
}

uint64_t Bytes(const std::vector<Delivered>& frames) {
  uint64_t n = 0;
  for (const Delivered& d : frames) n += d.len;
  return n;
}

struct Result {
  std::vector<Delivered> video;
  IMfs2Player::Stats stats;
};

Result PlayReencoded(const std::string& path, int bitrate, int loops) {
  Result r;
  PlayerRun run;
  if (!run.player()) return r;
  run.player()->getVideoListener()->setOutputCodec(zarvo::lumo::codec_vp8);
  run.player()->getVideoListener()->setOutputBitrate(bitrate);
  run.player()->setOption("play_loop", std::to_string(loops));
  if (!run.player()->play(path)) return r;
  run.waitEnd(30000);
  run.waitVideo(static_cast<size_t>(50 * loops), 1000);  // the encoder's last frames
  r.video = run.video();
  r.stats = run.player()->getStats();
  return r;
}

TEST(PlayerStatsTest, ReencodedStatisticsCountWhatWasDelivered) {
  const std::string path = StatsClip();
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  const int64_t before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  const Result low = PlayReencoded(path, 100000, 2);
  ASSERT_FALSE(low.video.empty());
  // Every pass of the loop counts, and the frames are those delivered.
  EXPECT_EQ(low.video.size(), low.stats.framesum_video);
  EXPECT_EQ(100u, low.stats.framesum_video + low.stats.framesdrop_video);
  EXPECT_GT(low.stats.ms_duration_video, 3000u);  // both passes
  // Started at the wall clock's time of the open.
  EXPECT_GE(static_cast<int64_t>(low.stats.ms_begin), before_ms);
  EXPECT_LT(static_cast<int64_t>(low.stats.ms_begin), before_ms + 10000);
  EXPECT_NE(std::string::npos, IMfs2Player::toString(low.stats).find("kbit/s"));

  // The bit rate asked for is the one used: ten times the rate, several
  // times the bytes; and the statistics' rate is of the encoded stream, not
  // of the pictures given to the encoder (320x240 I420 at 25/s: 23 Mbit/s).
  const Result high = PlayReencoded(path, 1000000, 1);
  ASSERT_FALSE(high.video.empty());
  const double low_bps = Bytes(low.video) * 8.0 / 4.0;
  const double high_bps = Bytes(high.video) * 8.0 / 2.0;
  EXPECT_GT(high_bps, 3 * low_bps) << low_bps << " " << high_bps;
  EXPECT_LT(high.stats.bps_video, 3000000u);
  EXPECT_GT(high.stats.bps_video, 300000u);
}

// Output codecs changed during a play: that play keeps its own to the end,
// the next one uses the new ones.
TEST(PlayerStatsTest, OutputCodecChangesWaitForTheNextPlay) {
  const std::string path = StatsClip();
  if (path.empty()) GTEST_SKIP() << "no ffmpeg";
  PlayerRun run;
  ASSERT_NE(nullptr, run.player());
  run.player()->getVideoListener()->setOutputCodec(zarvo::lumo::codec_i420);
  ASSERT_TRUE(run.player()->play(path));
  ASSERT_TRUE(run.waitVideo(5, 10000));
  ASSERT_TRUE(run.waitAudio(5, 10000));
  run.player()->getVideoListener()->setOutputCodec(zarvo::lumo::codec_h264);
  run.player()->getAudioListener()->setOutputCodec(zarvo::lumo::kTbOpus);
  ASSERT_TRUE(run.waitEnd(20000));
  const std::vector<Delivered> video = run.video();
  const std::vector<Delivered> audio = run.audio();
  ASSERT_EQ(50u, video.size());
  for (const Delivered& d : video) EXPECT_EQ(320u * 240 * 3 / 2, d.len);
  uint64_t samples = 0;
  for (const Delivered& d : audio) {
    EXPECT_EQ(16000u, d.width);
    samples += d.len / 2;
  }
  // 2 s of sound at 16 kHz, sliced as it began.
  EXPECT_NEAR(32000.0, static_cast<double>(samples), 1600.0);
}

}  // namespace
}  // namespace playertest
