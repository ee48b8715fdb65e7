// clipdeck_play, the command-line player: what it writes with --out is what
// the callbacks received, in files the ffmpeg program reads.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/player_media_testutil.h"

namespace playertest {
namespace {

const std::string kTool = std::string(LUMO_BINARY_DIR) + "/bin/clipdeck_play";

// Runs the tool through the shell and returns its standard output; standard error is dropped. args
// goes into the command line as it stands, so it can hold several options, and callers must Quote
// any path in it.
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

// Opening at the end makes tellg the size. A file that cannot be opened counts as 0 bytes, the
// same as an empty one.
size_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<size_t>(in.tellg()) : 0;
}

// Plays a clip to raw files and checks them two ways: the pictures against ffmpeg's own decode of
// the clip, and both media files against the rows of index.tsv.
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
  // The sizes are compared first, so a missing or extra picture shows up as two numbers; the byte
  // comparison below only says that something differs.
  EXPECT_EQ(yuv.size(), FileSize(out + "/video.yuv"));
  const std::vector<uint8_t> kept = CommandOutput("cat " + Quote(out + "/video.yuv"));
  EXPECT_TRUE(yuv == kept) << "pictures differ from ffmpeg's decode";

  size_t video = 0, audio = 0, audio_bytes = 0;
  // Each row has eight columns separated by white space. wall is read last, so a non-empty wall
  // proves that the seven before it were there too.
  for (const std::string& line : Lines(out + "/index.tsv")) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cols(line);
    std::string medium, ts, len, key, a, b, offset, wall;
    cols >> medium >> ts >> len >> key >> a >> b >> offset >> wall;
    ASSERT_FALSE(wall.empty()) << line;
    // The meaning of a and b depends on the medium: width and height for "v", sample rate and
    // channel count for the rest.
    if (medium == "v") {
      EXPECT_EQ("560", a);
      EXPECT_EQ("320", b);
      // Pictures lie back to back, so the offset follows from the number of rows seen before. One
      // picture takes 560 * 320 * 3 / 2 = 268800 bytes; the third row must therefore say 537600.
      EXPECT_EQ(std::to_string(video * 560 * 320 * 3 / 2), offset);
      ++video;
    } else {
      EXPECT_EQ("8000", a);
      EXPECT_EQ("1", b);
      audio_bytes += std::stoul(len);
      ++audio;
    }
  }
  // One row for each whole picture in the decode: neither a picture without a row nor a row
  // without a picture.
  EXPECT_EQ(yuv.size() / (560 * 320 * 3 / 2), video);
  EXPECT_GT(audio, 0u);
  // The len columns must add up to the file size, so no audio byte is written without being
  // indexed.
  EXPECT_EQ(audio_bytes, FileSize(out + "/audio.ulaw"));
  // The file is bare samples without a header, so ffmpeg has to be told the format, rate and
  // channel count.
  EXPECT_TRUE(RunCommand("ffmpeg -v error -nostdin -f mulaw -ar 8000 -ac 1 -i " +
                         Quote(out + "/audio.ulaw") + " -f null -"));
}

// Separates the two kinds of failure: a bad command line gives status 2, while an input that
// cannot be opened is a failed play that still prints its statistics.
TEST(ClipdeckPlayTest, RefusesBadArgumentsAndInputs) {
  // Usage errors exit with 2 before anything is opened.
  for (const char* args : {"", "a.mp4 --vcodec h265", "a.mp4 --loop 0", "a.mp4 --seek -5",
                           "a.mp4 --bogus", "a.mp4 b.mp4", "a.mp4 --out", "a.mp4 --reconnect x",
                           "a.mp4 --transport quic", "a.mp4 --timeout 0"}) {
    SCOPED_TRACE(args);
    // The strings are left unquoted so that the shell splits them into words; the empty one runs
    // the tool without arguments. system returns a wait status, not the exit code, so WIFEXITED
    // has to hold before WEXITSTATUS means anything.
    const int rc = std::system((Quote(kTool) + " " + args + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << "status " << rc;
  }
  // Starts as true, so that the check below can only pass if the run itself reported the failure.
  bool ok = true;
  const std::string text = RunTool(Quote(TempPath("missing.mp4")), &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(std::string::npos, text.find("stats: ")) << text;
}

// Exit status and output streams of one run; stdout and stderr apart.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// prefix and suffix: shell text around the command (a folder to run in, a
// signal to send).
ToolRun RunToolApart(const std::string& args, const std::string& prefix = "",
                     const std::string& suffix = "") {
  // Gives each run its own pair of files, so a later run does not overwrite an earlier one's
  // output. Only the first name increments n; the second reuses the value.
  static int n = 0;
  const std::string out = TempPath("tool_stdout" + std::to_string(++n));
  const std::string err = TempPath("tool_stderr" + std::to_string(n));
  // The redirections belong to the tool and come before the suffix, so a suffix starting with "&"
  // puts the redirected command in the background. Such a suffix must also wait for the tool,
  // since the files are read as soon as system returns.
  const int rc = std::system((prefix + Quote(kTool) + " " + args + " >" + Quote(out) + " 2>" +
                              Quote(err) + " </dev/null" + suffix)
                                 .c_str());
  ToolRun r;
  // This is the status of the whole shell line, which is the tool's own when nothing follows it.
  // It stays -1 if the shell did not exit normally.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  const std::vector<uint8_t> o = CommandOutput("cat " + Quote(out));
  const std::vector<uint8_t> e = CommandOutput("cat " + Quote(err));
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

// One second of 160x120 test pattern at 25 fps with a sine tone. Both sources are endless, so -t 1
// is what ends the clip. Callers take an empty path as a reason to skip.
std::string ShortClip() {
  return MakeMedia("tool_clip.mp4",
                   "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=r=48000 -t 1 "
                   "-c:v libx264 -bf 0 -pix_fmt yuv420p -c:a aac");
}

TEST(ClipdeckPlayTest, HelpLogAndQuietFfmpeg) {
  const std::string clip = ShortClip();
  if (clip.empty()) GTEST_SKIP() << "no ffmpeg";
  // One run per row. "quiet" and "verbose" differ only in -v and together show that ffmpeg's
  // "Input #0" dump appears on request only. The statuses are 0 for success, 1 for a failed play
  // and 2 for a usage error.
  const struct {
    const char* name;
    std::string args;
    int status;
    const char* in_out;      // "" for none
    const char* in_err;      // "" for none
    const char* not_in_err;  // "" for none
  } kCases[] = {
      {"help", "--help", 0, "usage: clipdeck_play", "", "usage"},
      {"quiet", Quote(clip), 0, "end: result 0", "", "Input #0"},
      {"verbose", "-v " + Quote(clip), 0, "end: result 0", "Input #0", ""},
      {"log", "--log info " + Quote(clip), 0, "end: result 0", "play succ end", ""},
      {"bad log level", "--log loud " + Quote(clip), 2, "", "--log takes", ""},
      {"missing", Quote(TempPath("missing.mp4")), 1, "", "No such file or directory", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = RunToolApart(c.args);
    EXPECT_EQ(c.status, r.status) << r.out << r.err;
    // An empty expectation is skipped by its first character. Without that guard, find("") would
    // match at position 0 and the not_in_err check would fail for every row that leaves it empty.
    if (*c.in_out) EXPECT_NE(std::string::npos, r.out.find(c.in_out)) << r.out;
    if (*c.in_err) EXPECT_NE(std::string::npos, r.err.find(c.in_err)) << r.err;
    if (*c.not_in_err) EXPECT_EQ(std::string::npos, r.err.find(c.not_in_err)) << r.err;
  }
}

// "--" ends the options, so that an input whose name begins with "-" plays.
TEST(ClipdeckPlayTest, DoubleDashEndsTheOptions) {
  const std::string clip = ShortClip();
  if (clip.empty()) GTEST_SKIP() << "no ffmpeg";
  const std::string dir = TempPath("dash_dir");
  // cp gets the full path, which does not begin with "-", so it does not take the name for an
  // option.
  ASSERT_TRUE(RunCommand("mkdir -p " + Quote(dir) + " && cp " + Quote(clip) + " " +
                         Quote(dir + "/-clip.mp4")));
  // The cd lets the input be given as the bare name "-clip.mp4"; with a folder in front it would
  // no longer begin with "-" and the test would prove nothing. The tool is looked up after the cd,
  // so a relative kTool would not be found.
  const ToolRun r = RunToolApart("-- -clip.mp4", "cd " + Quote(dir) + " && ");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("end: result 0")) << r.out;
}

// Ctrl-C ends the play: the statistics are printed and the status is 130.
TEST(ClipdeckPlayTest, InterruptEndsWithStatisticsAnd130) {
  const std::string clip = ShortClip();
  if (clip.empty()) GTEST_SKIP() << "no ffmpeg";
  // Played ten times over (10 s): the signal comes long before the end.
  const ToolRun r = RunToolApart("--loop 10 " + Quote(clip), "",
                                 " & pid=$!; sleep 1.5; kill -INT $pid; wait $pid");
  // wait passes the tool's status on. A shell also reports 130 (128 + 2) for a process killed by
  // SIGINT, so the status alone does not prove an orderly end; the two output checks below do.
  EXPECT_EQ(130, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("interrupted")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("stats: play")) << r.out;
}

}  // namespace
}  // namespace playertest
