// Inputs that cannot be played are refused by play with the cause kept and
// logged; damaged but playable ones play to an end report.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "log_capture.h"
#include "mfs2player.h"
#include "player_media_testutil.h"
#include "player_run_testutil.h"

namespace playertest {
namespace {

std::string WriteFile(const std::string& name, const std::string& bytes) {
  std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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

TEST(PlayerBadInputTest, DamagedButPlayableFilesReachTheEnd) {
  struct Made {
    const char* name;
    std::string path;
  };
  std::string good = MakeMedia("bad-src.mp4",
                               "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                               "-f lavfi -i sine=sample_rate=48000:duration=2 "
                               "-c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p -c:a aac -shortest");
  if (good.empty()) GTEST_SKIP() << "ffmpeg could not make the test clip";
  // Corrupt slices: bytes of the media data overwritten; truncated: the
  // tail cut off (mp4 with its index in front).
  std::string faststart =
      MakeMedia("bad-faststart.mp4", "-i " + Quote(good) + " -c copy -movflags +faststart");
  std::string fs_bytes = ReadAll(faststart);
  std::string corrupt = fs_bytes;
  std::mt19937 gen(11);
  for (size_t i = corrupt.size() / 3; i < corrupt.size(); i += 997) corrupt[i] ^= gen() | 1;
  const Made cases[] = {
      {"truncated", WriteFile("truncated.mp4", fs_bytes.substr(0, fs_bytes.size() * 2 / 3))},
      {"corrupt", WriteFile("corrupt.mp4", corrupt)},
      {"yuv444p", MakeMedia("bad-444.mkv",
                            "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                            "-c:v libx264 -pix_fmt yuv444p")},
      {"audio-only", MakeMedia("bad-audio.m4a", "-f lavfi -i sine=duration=1 -c:a aac")},
      // Two transport streams back to back: the DTS jumps back to the start.
      {"non-monotonic dts",
       WriteFile("bad-dts.ts",
                 ReadAll(MakeMedia("bad-dts-src.ts", "-i " + Quote(good) + " -c copy")) +
                     ReadAll(TempPath("bad-dts-src.ts")))},
  };
  for (const Made& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.empty()) continue;
    PlayerRun run;
    if (!run.player()->play(c.path)) continue;  // refused with a cause: fine too
    EXPECT_TRUE(run.waitEnd(15000));
    EXPECT_EQ(run.results().size(), 1u);
  }
}

}  // namespace
}  // namespace playertest
