// Inputs that cannot be played are refused by play with the cause kept and
// logged.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "log_capture.h"
#include "mfs2player.h"
#include "player_media_testutil.h"
#include "player_run_testutil.h"

namespace playertest {
namespace {

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The fixed seed makes the bytes the same in each run, so a failure can be repeated.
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
    // A fresh capture for each case, in place before play, so the counts below hold nothing from
    // an earlier case.
    clipdeck_test::LogCapture log;
    PlayerRun run;
    EXPECT_FALSE(run.player()->play(c.path));
    EXPECT_FALSE(run.player()->isplaying());
    int err = dynamic_cast<CMfs2Player*>(run.player())->lastError();
    EXPECT_NE(err, 0);
    // FFmpeg may reject the bytes at the open, at the probe or for want of streams; one message
    // from these three stages is enough.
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
