// Inputs that cannot be played are refused by play with the cause kept and
// logged.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "log_capture.h"
#include "mfs2player.h"
#include "testing/player_media_testutil.h"
#include "testing/player_run_testutil.h"

namespace playertest {
namespace {

std::string WriteFile(const std::string& name, const std::string& bytes) {
  std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string RandomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

struct BadCase {
  const char* name;
  std::string path;
};

TEST(PlayerBadInputTest, UnplayableInputIsRefusedWithTheCause) {
  const BadCase cases[] = {
      {"missing", "/nonexistent/dir/clip.mp4"},
      {"empty", WriteFile("empty.mp4", "")},
      {"text", WriteFile("text.mp4", "this is a plain text file, not media\n")},
      {"random", WriteFile("random.bin", RandomBytes(64 * 1024))},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    clipdeck_test::LogCapture log;
    PlayerRun run;
    EXPECT_FALSE(run.player()->play(c.path));
    EXPECT_FALSE(run.player()->isplaying());
    int err = dynamic_cast<CMfs2Player*>(run.player())->lastError();
    EXPECT_NE(err, 0);
    EXPECT_GE(log.Count(" avformat_open_input failed.") + log.Count("find_stream_info failed") +
                  log.Count("no audio and video"),
              1);
    EXPECT_GE(log.Count(" read_init failed. file:"), 1);
    // The player stays usable.
    EXPECT_FALSE(run.player()->setCurPosition(0));
  }
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// Two transport streams back to back, the second 60 s ahead: the clock
// skips the gap instead of waiting for it.
TEST(PlayerBadInputTest, TimestampJumpFarAheadDoesNotStall) {
  const char* kArgs =
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
      "-f lavfi -i sine=sample_rate=48000:duration=2 "
      "-c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -c:a aac -shortest -f mpegts";
  std::string first = MakeMedia("jump-a.ts", kArgs);
  std::string second = MakeMedia("jump-b.ts", std::string(kArgs) + " -output_ts_offset 60");
  if (first.empty() || second.empty()) GTEST_SKIP() << "ffmpeg could not make the clips";
  std::string both = TempPath("jump.ts");
  ASSERT_TRUE(RunCommand("cat " + Quote(first) + " " + Quote(second) + " > " + Quote(both)));
  PlayerRun run;
  ASSERT_TRUE(run.player()->play(both));
  ASSERT_TRUE(run.waitEnd(20000)) << "playback stalled at the jump";
  std::vector<Delivered> video = run.video();
  ASSERT_FALSE(video.empty());
  EXPECT_GE(video.back().ts, 60000u);  // the second part was played too
}

}  // namespace
}  // namespace playertest
