// The registry of named players, file information and the text forms.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "log_capture.h"
#include "reader/ffmpplayer.h"
#include "rtc_base/refcount.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

// Checks that create hands out one shared player per name and that destroy frees it only once its
// handles are all returned, with the alive count and captured log messages as evidence. Other
// cases read file information for a live address, a missing file and a real clip, and compare the
// records of two players. Cases that need the clip skip themselves when its path is empty. Alive
// counts are compared with a value read at the start of the test, so players that already exist do
// not matter.
std::string Clip() { return DataFile("h264-cbp-aac-560x320.mp4"); }

TEST(PlayerRegistryTest, OneNameOnePlayerUntilTheLastDestroy) {
  if (Clip().empty()) GTEST_SKIP() << "test data absent";
  const std::string name = PlayerRun::uniqueName();
  const int alive = CMfs2Player::aliveCount();
  IMfs2Player* a = IMfs2Player::create(name);
  IMfs2Player* b = IMfs2Player::create(name);
  IMfs2Player* c = IMfs2Player::create(name);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(CMfs2Player::aliveCount(), alive + 1);

  // Atomic because the callback counts on a player thread while the test thread reads the value.
  std::atomic<int> frames{0};
  a->getVideoListener()->setOutputCb(
      nullptr, [&](uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t, int, bool, uint8_t,
                   const uint8_t*) { ++frames; });
  ASSERT_TRUE(a->play(Clip()));
  IMfs2Player::destroy(a);
  IMfs2Player::destroy(b);
  // Still one handle out: it plays on.
  int before = frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(c->isplaying());
  EXPECT_GT(frames.load(), before);
  EXPECT_EQ(CMfs2Player::aliveCount(), alive + 1);

  // The last destroy stops it, joins its threads and frees it before it
  // returns; no callback runs afterwards.
  IMfs2Player::destroy(c);
  EXPECT_EQ(CMfs2Player::aliveCount(), alive);
  // Read only after destroy has returned, so a callback still running would show up as a
  // difference 200 ms later.
  int after = frames;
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
  IMfs2Player* kept = IMfs2Player::create("loose");  // same name, other player
  // The lookup has to go by object and not by name, since the registry holds another player called
  // loose at this point. The test's own reference must stay at 1.
  IMfs2Player::destroy(loose.get());
  EXPECT_EQ(log.Count("invalid inst, obj:"), 1);
  EXPECT_EQ(loose->RefCount(), 1);
  EXPECT_EQ(IMfs2Player::create("loose"), kept);  // still registered
  // Two creates returned kept, so it takes two destroys to give its handles back. The alive count
  // reaches its starting value once loose is dropped as well.
  IMfs2Player::destroy(kept);
  IMfs2Player::destroy(kept);
  loose = nullptr;
  EXPECT_EQ(CMfs2Player::aliveCount(), alive);
}

TEST(PlayerFileInfoTest, MissingFileAndTextForms) {
  clipdeck_test::LogCapture log;
  IMfs2Player::PlayingInfo live = IMfs2Player::getFilePlayingInfo("rtsp://127.0.0.1:9/none");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(IMfs2Player::toString(live).rfind("info:[duration:...", 0), 0u);

  IMfs2Player::PlayingInfo missing = IMfs2Player::getFilePlayingInfo("/nonexistent/clip.mp4");
  EXPECT_FALSE(missing.realtime);
  EXPECT_FALSE(missing.has_video);
  EXPECT_EQ(missing.vcodec, zarvo::lumo::codec_h264);
  // One message after two lookups: the rtsp address must not have logged a failed open.
  EXPECT_EQ(log.Count("avformat_open_input failed. err:"), 1);

  IMfs2Player::Stats stats;
  EXPECT_EQ(IMfs2Player::toString(stats).rfind("play[start:", 0), 0u);
}

TEST(PlayerFileInfoTest, AsyncRunsTheCallbackOnItsOwnThreadBeforeReturning) {
  if (Clip().empty()) GTEST_SKIP() << "test data absent";
  EXPECT_FALSE(IMfs2Player::asyncGetFilePlayingInfo(Clip(), nullptr));
  EXPECT_FALSE(IMfs2Player::asyncGetFilePlayingInfo(
      "", [](const std::string&, int, const IMfs2Player::PlayingInfo&) {}));
  // Plain variables are enough because the call is expected to return only after the callback has
  // finished on its other thread.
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

namespace playertest {
namespace {

// Each player's records are its own: a reference taken from one is not
// changed by calls on another.
TEST(PlayerRegistryTest, StatsAndPlayingInfoBelongToTheirPlayer) {
  PlayerRun a;
  PlayerRun b;
  ASSERT_NE(nullptr, a.player());
  ASSERT_NE(nullptr, b.player());
  const IMfs2Player::Stats& sa = a.player()->getStats();
  // Copied as a string because sa refers to the player's own record. If both players shared one
  // record, the second getStats would change sa.name and the comparison below would fail.
  const std::string name_a = sa.name;
  const IMfs2Player::Stats& sb = b.player()->getStats();
  EXPECT_NE(&sa, &sb);
  EXPECT_EQ(name_a, sa.name);
  EXPECT_NE(sa.name, sb.name);
  const IMfs2Player::PlayingInfo& ia = a.player()->getPlayingInfo();
  const IMfs2Player::PlayingInfo& ib = b.player()->getPlayingInfo();
  EXPECT_NE(&ia, &ib);
}

}  // namespace
}  // namespace playertest
