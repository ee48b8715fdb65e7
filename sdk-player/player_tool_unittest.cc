// clipdeck_play, the command-line player: what it writes with --out is what
// the callbacks received, in files the ffmpeg program reads.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player_media_testutil.h"

namespace playertest {
namespace {

const std::string kTool = std::string(LUMO_BINARY_DIR) + "/bin/clipdeck_play";

// Standard error is dropped, so the returned text holds standard output alone.
std::string RunTool(const std::string& args, bool* ok) {
  const std::vector<uint8_t> out = CommandOutput(Quote(kTool) + " " + args + " 2>/dev/null", ok);
  return std::string(out.begin(), out.end());
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Opening at the end makes the read position the size. A file that cannot be opened counts as 0,
// the same as an empty one.
size_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<size_t>(in.tellg()) : 0;
}

TEST(ClipdeckPlayTest, KeepsWhatTheCallbacksReceived) {
  const std::string path = DataFile("h264-cbp-aac-560x320.mp4");
  if (path.empty() || !HaveFfmpeg()) GTEST_SKIP() << "no test data or no ffmpeg";
  const std::string out = TempPath("tool_out");
  bool ok = false;
  const std::string text =
      RunTool(Quote(path) + " --vcodec i420 --acodec pcmu --out " + Quote(out), &ok);
  ASSERT_TRUE(ok) << text;
  EXPECT_NE(std::string::npos, text.find("input: info:[duration:")) << text;
  EXPECT_NE(std::string::npos, text.find("end: result 0")) << text;
  EXPECT_NE(std::string::npos, text.find("stats: play")) << text;
  // Not a terminal: plain progress lines.
  EXPECT_NE(std::string::npos, text.find("\npos ")) << text;
  EXPECT_EQ(std::string::npos, text.find('\r'));

  const std::vector<uint8_t> yuv = FfmpegYuv420p(path);
  EXPECT_EQ(yuv.size(), FileSize(out + "/video.yuv"));
  const std::vector<uint8_t> kept = CommandOutput("cat " + Quote(out + "/video.yuv"));
  // Compared as a bool, so that a mismatch does not print whole pictures byte by byte.
  EXPECT_TRUE(yuv == kept) << "pictures differ from ffmpeg's decode";

  size_t video = 0, audio = 0, audio_bytes = 0;
  for (const std::string& line : Lines(out + "/index.tsv")) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cols(line);
    std::string medium, ts, len, key, a, b, offset, wall;
    cols >> medium >> ts >> len >> key >> a >> b >> offset >> wall;
    // The last of eight columns: when it is empty, the line was cut short.
    ASSERT_FALSE(wall.empty()) << line;
    if (medium == "v") {
      EXPECT_EQ("560", a);
      EXPECT_EQ("320", b);
      // An I420 picture takes 560 * 320 * 3 / 2 = 268800 bytes, so the third one (video is 2) must
      // start at 537600, with no gap or overlap before it.
      EXPECT_EQ(std::to_string(video * 560 * 320 * 3 / 2), offset);
      ++video;
    } else {
      EXPECT_EQ("8000", a);
      EXPECT_EQ("1", b);
      audio_bytes += std::stoul(len);
      ++audio;
    }
  }
  EXPECT_EQ(yuv.size() / (560 * 320 * 3 / 2), video);
  EXPECT_GT(audio, 0u);
  // The indexed lengths add up to the file, so no audio was written without an index line or
  // listed without being written.
  EXPECT_EQ(audio_bytes, FileSize(out + "/audio.ulaw"));
  // Raw mu-law has no header, so the format, rate and channel count must be given to ffmpeg.
  EXPECT_TRUE(RunCommand("ffmpeg -v error -nostdin -f mulaw -ar 8000 -ac 1 -i " +
                         Quote(out + "/audio.ulaw") + " -f null -"));
}

TEST(ClipdeckPlayTest, RefusesBadArgumentsAndInputs) {
  // Usage errors exit with 2 before anything is opened.
  for (const char* args : {"", "a.mp4 --vcodec h265", "a.mp4 --loop 0", "a.mp4 --seek -5",
                           "a.mp4 --bogus", "a.mp4 b.mp4", "a.mp4 --out"}) {
    SCOPED_TRACE(args);
    // system returns a wait status, not the exit code; a tool killed by a signal must not pass as
    // a usage error.
    const int rc = std::system((Quote(kTool) + " " + args + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << "status " << rc;
  }
  // Starts as true, so the check below passes only if the failed run cleared it.
  bool ok = true;
  const std::string text = RunTool(Quote(TempPath("missing.mp4")), &ok);
  EXPECT_FALSE(ok);
  // A refused input still ends with the statistics line.
  EXPECT_NE(std::string::npos, text.find("stats: ")) << text;
}

}  // namespace
}  // namespace playertest
