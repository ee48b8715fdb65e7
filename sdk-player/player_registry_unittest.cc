// The registry of named players, file information and the text forms.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "ffmpplayer.h"
#include "log_capture.h"
#include "player_media_testutil.h"
#include "player_run_testutil.h"
#include "rtc_base/refcount.h"

namespace playertest {
namespace {

std::string Clip() { return DataFile("h264-cbp-aac-560x320.mp4"); }

// Each create of one name hands out the same object and needs its own destroy: three creates, and
// only the third destroy ends the player.
TEST(PlayerRegistryTest, OneNameOnePlayerUntilTheLastDestroy) {
  if (Clip().empty()) GTEST_SKIP() << "test data absent";
  const std::string name = PlayerRun::uniqueName();
  // Counts are compared with this starting value, so players alive before the test do not matter.
  const int alive = CMfs2Player::aliveCount();
  IMfs2Player* a = IMfs2Player::create(name);
  IMfs2Player* b = IMfs2Player::create(name);
  IMfs2Player* c = IMfs2Player::create(name);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(CMfs2Player::aliveCount(), alive + 1);

  // Atomic because the output callback counts while the test thread reads.
  std::atomic<int> frames{0};
  a->getVideoListener()->setOutputCb(
      nullptr, [&](uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, int, bool, uint8_t,
                   const uint8_t*) { ++frames; });
  ASSERT_TRUE(a->play(Clip()));
  IMfs2Player::destroy(a);
  IMfs2Player::destroy(b);
  // Still one handle out: it plays on.
  int before = frames;
  // The clip has to last beyond this wait, or isplaying below would be false for a reason other
  // than the destroys.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(c->isplaying());
  EXPECT_GT(frames.load(), before);
  EXPECT_EQ(CMfs2Player::aliveCount(), alive + 1);

  // The last destroy stops it, joins its threads and frees it before it
  // returns; no callback runs afterwards.
  IMfs2Player::destroy(c);
  EXPECT_EQ(CMfs2Player::aliveCount(), alive);
  int after = frames;
  // A callback that outlived the destroy would show here as a changed count; it would also write
  // to a local of this test.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(frames.load(), after);

  // The name is free again: a new player.
  IMfs2Player* d = IMfs2Player::create(name);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->isplaying());
  IMfs2Player::destroy(d);
  EXPECT_EQ(CMfs2Player::aliveCount(), alive);
}

TEST(PlayerRegistryTest, InvalidCallsOnlyLog) {
  clipdeck_test::LogCapture log;
  const int alive = CMfs2Player::aliveCount();
  EXPECT_EQ(IMfs2Player::create(""), nullptr);
  EXPECT_EQ(log.Count("invalid params. name is empty"), 1);
  IMfs2Player::destroy(nullptr);
  EXPECT_EQ(log.Count("invalid inst null."), 1);

  // A player the registry never gave out is left alone.
  rtc::scoped_refptr<rtc::RefCountedObject<FFmpegPlayer>> loose(
      new rtc::RefCountedObject<FFmpegPlayer>("loose"));
  // Registering the same name shows that destroy goes by the object passed in: a lookup by name
  // alone would have released this player instead.
  IMfs2Player* kept = IMfs2Player::create("loose");  // same name, other player
  IMfs2Player::destroy(loose.get());
  EXPECT_EQ(log.Count("invalid inst, obj:"), 1);
  // Still the one reference held by the smart pointer, so the refused destroy released nothing.
  EXPECT_EQ(loose->RefCount(), 1);
  EXPECT_EQ(IMfs2Player::create("loose"), kept);  // still registered
  // Two destroys, because the create in the check above took a second handle on the same player.
  IMfs2Player::destroy(kept);
  IMfs2Player::destroy(kept);
  // The unregistered player is a CMfs2Player too, so it has to go before the count is compared
  // with the start.
  loose = nullptr;
  EXPECT_EQ(CMfs2Player::aliveCount(), alive);
}

// The value of one ffprobe entry (stream or format), or "".
std::string Probe(const std::string& path, const std::string& select, const std::string& entry) {
  // The output options drop the section wrapper and the key, which leaves the bare value; a stream
  // that does not exist prints nothing and gives "".
  std::vector<uint8_t> out = CommandOutput("ffprobe -v error " + select + " -show_entries " +
                                           entry + " -of default=nw=1:nk=1 " + Quote(path));
  std::string s(out.begin(), out.end());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(PlayerFileInfoTest, AgreesWithFfprobe) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe absent";
  const char* files[] = {"h264-cbp-aac-560x320.mp4", "h264-high-bframes-aac-560x320.mov",
                         "vp8-vorbis-560x320.webm",  "vp9-128x128.webm",
                         "opus-stereo-48k.opus",     "hello-world.g722",
                         "s16-48k-mono.wav"};
  for (const char* f : files) {
    SCOPED_TRACE(f);
    std::string path = DataFile(f);
    // The skip returns from the whole test, so the first absent file also leaves out those after
    // it.
    if (path.empty()) GTEST_SKIP() << "test data absent";
    IMfs2Player::PlayingInfo info = IMfs2Player::getFilePlayingInfo(path);
    std::string width = Probe(path, "-select_streams v:0", "stream=width");
    // A width printed by ffprobe stands for a video stream, as the sample rate does for audio
    // below.
    EXPECT_EQ(info.has_video, !width.empty());
    if (info.has_video) {
      EXPECT_EQ(info.width, atoi(width.c_str()));
      EXPECT_EQ(info.height, atoi(Probe(path, "-select_streams v:0", "stream=height").c_str()));
    }
    std::string rate = Probe(path, "-select_streams a:0", "stream=sample_rate");
    EXPECT_EQ(info.has_audio, !rate.empty());
    if (info.has_audio) {
      EXPECT_EQ(info.samplerate, atoi(rate.c_str()));
      EXPECT_EQ(info.channel, atoi(Probe(path, "-select_streams a:0", "stream=channels").c_str()));
    }
    // ffprobe gives seconds and PlayingInfo milliseconds: "2.5" becomes 2500. Text that is not a
    // number becomes 0.
    double duration = atof(Probe(path, "", "format=duration").c_str()) * 1000;
    EXPECT_NEAR(static_cast<double>(info.duration), duration, 50);
    EXPECT_FALSE(info.realtime);
  }
}

TEST(PlayerFileInfoTest, LiveUrlAndMissingFile) {
  clipdeck_test::LogCapture log;
  // A live URL is not opened: nothing listens on this port.
  IMfs2Player::PlayingInfo live = IMfs2Player::getFilePlayingInfo("rtsp://127.0.0.1:9/none");
  EXPECT_TRUE(live.realtime);
  EXPECT_TRUE(live.has_audio);
  EXPECT_TRUE(live.has_video);
  // The largest 32-bit unsigned value, held in a wider type: a live input has no length of its
  // own.
  EXPECT_EQ(live.duration, 4294967295LL);
  // A search backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(IMfs2Player::toString(live).rfind("info:[duration:...", 0), 0u);

  IMfs2Player::PlayingInfo missing = IMfs2Player::getFilePlayingInfo("/nonexistent/clip.mp4");
  EXPECT_FALSE(missing.realtime);
  EXPECT_FALSE(missing.has_video);
  // The codec reads H.264 although nothing was opened, so it means something only when has_video
  // is set.
  EXPECT_EQ(missing.vcodec, zarvo::lumo::codec_h264);
  // The capture spans both calls, so exactly one failed open also shows that the live URL was not
  // tried.
  EXPECT_EQ(log.Count("avformat_open_input failed. err:"), 1);

  IMfs2Player::Stats stats;
  EXPECT_EQ(IMfs2Player::toString(stats).rfind("play[start:", 0), 0u);
}

TEST(PlayerFileInfoTest, AsyncRunsTheCallbackOnItsOwnThreadBeforeReturning) {
  if (Clip().empty()) GTEST_SKIP() << "test data absent";
  EXPECT_FALSE(IMfs2Player::asyncGetFilePlayingInfo(Clip(), nullptr));
  EXPECT_FALSE(IMfs2Player::asyncGetFilePlayingInfo(
      "", [](const std::string&, int, const IMfs2Player::PlayingInfo&) {}));
  // Plain locals captured by reference are enough here: the call returns only after the callback
  // has run on the other thread.
  bool ran = false;
  std::thread::id on;
  EXPECT_TRUE(IMfs2Player::asyncGetFilePlayingInfo(
      Clip(), [&](const std::string& file, int result, const IMfs2Player::PlayingInfo& info) {
        ran = true;
        on = std::this_thread::get_id();
        EXPECT_EQ(file, Clip());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(info.width, 560);
      }));
  EXPECT_TRUE(ran);
  EXPECT_NE(on, std::this_thread::get_id());
}

}  // namespace
}  // namespace playertest
