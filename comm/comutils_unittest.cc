/*
 * Checks the utility functions, file wrappers, argument checks and stream statistics against
 * expected values. Pure text functions run through tables whose rows carry a name or the input
 * path for the failure message. Tests on logging hang a sink on the process-wide log and reset it
 * afterwards, and most tests on files work in a temporary folder held by their fixture. The raw
 * file test writes into the program's own folder and inspects the process's descriptors through
 * /proc, so it needs Linux. The statistics tests sleep or shift the span start to let time pass.
 */
#include "comm/comutils.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/block_check.h"
#include "comm/cominternal.h"
#include "comm/inputcheck.h"
#include "comm/raw_file.h"
#include "comm/tms_stats.h"
#include "gtest/gtest.h"
#include "log_testutil.h"
#include "rtc_base/filestream.h"
#include "rtc_base/fileutils.h"
#include "rtc_base/logging.h"
#include "rtc_base/thread.h"
#include "rtc_base/timeutils.h"

namespace {

using zarvo::lumo::AudioCodec;
using zarvo::lumo::VideoCodec;

struct FormatCase {
  const char* name;
  std::string got;
  const char* expected;
};

// Enum results become decimal text here, so that they fit the same string table as the formatters.
std::string rotationText(int degrees) { return std::to_string(rotation4int(degrees)); }
std::string codecText(VideoCodec codec) { return std::to_string(VideoCodec_lumo2rtc(codec)); }

TEST(FormatterTest, Table) {
  zarvo::lumo::AudioCodecInst opus = zarvo::lumo::kTbOpus;
  zarvo::lumo::AudioCodecInst unterminated = {96, {}, 8000, 80, 1, 8000};
  // Fills the whole array and leaves no terminating zero, so the formatter has to stop at the
  // array's size.
  for (char& c : unterminated.plname) c = 'x';
  // Many rows sit on both sides of a unit change, and the limit itself still belongs to the
  // smaller unit: 60000 ms is "60s" and 60001 ms is "1:0s". The fraction in bps2str is a count of
  // kb, not a decimal: 1572864 is 1536 kb, that is 1 mb and 512 kb, hence "1.512mb", and 1049600
  // is 1025 kb, hence "1.1mb". Rotations wrap into one turn before rounding down, so 450 becomes
  // 90 and -90 becomes 270.
  const FormatCase cases[] = {
      {"time2str ms", time2str(50000), "50000ms"},
      {"time2str s", time2str(50001), "50s"},
      {"time2str s upper", time2str(60000), "60s"},
      {"time2str m:s", time2str(60001), "1:0s"},
      {"time2str m:s upper", time2str(3600000), "60:0s"},
      {"time2str h:m:s", time2str(3600001), "1:0:0s"},
      {"time2str h:m:s mixed", time2str(3723000), "1:2:3s"},
      {"time2str zero", time2str(0), "0ms"},
      {"byte2str b", byte2str(1024), "1024b"},
      {"byte2str k", byte2str(1025), "1.00k"},
      {"byte2str k upper", byte2str(1048576), "1024.00k"},
      {"byte2str m", byte2str(1048577), "1.00m"},
      {"byte2str g", byte2str(1610612736ul), "1.50g"},
      {"bps2str kb", bps2str(1048576), "1024kb"},
      {"bps2str mb", bps2str(1049600), "1.1mb"},
      {"bps2str remaining kb", bps2str(1572864), "1.512mb"},
      {"ssrc2mid", ssrc2mid(4294967295u), "4294967295"},
      {"audio codec pcm", toString(zarvo::lumo::codec_pcm), "pcm "},
      {"audio codec pcmu", toString(zarvo::lumo::codec_pcmu), "pcmu"},
      {"audio codec other", toString(static_cast<AudioCodec>(7)), "unknown"},
      {"audio codec negative", toString(static_cast<AudioCodec>(-1)), "unknown"},
      {"video codec vp9", toString(zarvo::lumo::codec_vp9), "vp9 "},
      {"video codec i420", toString(zarvo::lumo::codec_i420), "i420"},
      {"video codec other", toString(static_cast<VideoCodec>(5)), "unknown"},
      {"codec inst opus", toString(opus), "opus 111 48000 2 960 64000"},
      // A name filling all 32 characters is cut there, not read past.
      {"codec inst unterminated", toString(unterminated),
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 96 8000 1 80 8000"},
      {"lumo2rtc vp8", codecText(zarvo::lumo::codec_vp8), "0"},
      {"lumo2rtc vp9", codecText(zarvo::lumo::codec_vp9), "1"},
      {"lumo2rtc h264", codecText(zarvo::lumo::codec_h264), "2"},
      {"lumo2rtc h265", codecText(zarvo::lumo::codec_h265), "3"},
      {"lumo2rtc i420", codecText(zarvo::lumo::codec_i420), "2"},
      {"rotation -90", rotationText(-90), "270"},
      {"rotation 450", rotationText(450), "90"},
      {"rotation 359", rotationText(359), "270"},
      {"rotation 89", rotationText(89), "0"},
      {"rotation 180", rotationText(180), "180"},
      {"rotation -720", rotationText(-720), "0"},
      {"rotation2int 90", std::to_string(rotation2int(webrtc::kVideoRotation_90)), "90"},
      {"rotation2int other", std::to_string(rotation2int(static_cast<webrtc::VideoRotation>(45))),
       "0"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(PathTextTest, Table) {
  struct Case {
    const char* path;
    const char* ext;
    const char* suffix;
    const char* expected;
  };
  // The rows cover a normal extension, none at all, a dot that belongs to the folder, a dot that
  // starts the name, and an empty path with nothing to add.
  const Case cases[] = {
      {"a\\b\\c.mp4", ".flv", "_1", "a/b/c_1.flv"},
      {"a/b/c", ".flv", "", "a/b/c.flv"},
      {"a.d/b", "", "_x", "a.d/b_x"},
      {"dir/.hidden", ".txt", "", "dir/.hidden.txt"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    zarvo::normalizeFileNameWithExt(path, c.ext, c.suffix);
    EXPECT_EQ(path, c.expected) << c.path;
  }
  std::string path = "a\\b";
  zarvo::normalizePathname(path, true);
  EXPECT_EQ(path, "a/b/");
  // A second pass must change nothing: the slash is added only when the path does not end with
  // one.
  zarvo::normalizePathname(path, true);
  EXPECT_EQ(path, "a/b/");
  std::string empty;
  zarvo::normalizePathname(empty, true);
  EXPECT_EQ(empty, "");

  EXPECT_TRUE(EndsWith("run.log", ".log"));
  EXPECT_TRUE(EndsWith("run.log", ""));
  // The suffix is longer than the text here, so a comparison from the end must not start before
  // the first character.
  EXPECT_FALSE(EndsWith("log", ".log"));
  EXPECT_FALSE(EndsWith("run.log", ".txt"));
}

// Collects warning lines of the kit log.
class WarningSink : public rtc::LogSink {
 public:
  // Starts from a reset log and registers itself by raw pointer, so the destructor resets the log
  // again before lines is destroyed. The sink listens from the verbose level up, so a test that
  // expects no lines also rules out messages below warning.
  WarningSink() {
    rtc::LogMessage::ResetForTesting();
    rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE);
  }
  ~WarningSink() override { rtc::LogMessage::ResetForTesting(); }
  void OnLogMessage(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

TEST(InputCheckTest, OutOfRangeGivesTheErrorAndAWarning) {
  WarningSink sink;
  EXPECT_EQ(zarvo::InputValueRange(1, 1, 4), 0);
  EXPECT_EQ(zarvo::InputValueRange(4, 1, 4), 0);
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_EQ(zarvo::InputValueRange(5, 1, 4), 1008);
  // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(zarvo::InputValueRange(-2147483647 - 1, 0, 1), 1008);
  // Stops the test here on a wrong count, since the next check indexes into the vector. The two
  // lines come from the two rejected values; the accepted ones logged nothing.
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0], "InputValueRange: invalid params: val=5 valid in[1,4]\n");
  EXPECT_EQ(zarvo::InputStringArgValid("x"), 0);
  EXPECT_EQ(zarvo::InputStringArgValid(""), 1008);
  EXPECT_EQ(sink.lines.back(), "InputStringArgValid: invalid params: str1 is empty.\n");
}

class FilesTest : public ::testing::Test {
 protected:
  // Creates an empty file, which is closed when f leaves scope. A failing ASSERT returns only from
  // this helper, so the calling test goes on.
  void touch(const std::string& name) {
    rtc::FileStream f;
    ASSERT_TRUE(f.Open(dir_.path() + name, "wb", nullptr));
  }
  // GoogleTest builds a new fixture for each test, so files made by one test do not show up in the
  // listing of another through this member. Its path ends with "/", which lets the tests append
  // names directly.
  zarvo::testing::TempFolder dir_;
};

TEST_F(FilesTest, GetFilesInDirListsMatchingFilesOnly) {
  touch("a.log");
  touch("b.txt");
  touch("c.log");
  // The folder's name matches the suffix on purpose, so only the directory check can keep it out
  // of the result.
  ASSERT_TRUE(rtc::Filesystem::CreateFolder(dir_.path() + "sub.log"));
  // An entry present beforehand shows that the function appends and does not clear the vector.
  std::vector<std::string> names = {"kept"};
  std::string dir = dir_.path();
  dir.pop_back();  // without the trailing "/"
  EXPECT_EQ(zarvo::getFilesInDir(dir, ".log", names), 0);
  // Directory order is unspecified, so the found names are sorted, while the first entry stays
  // where it was.
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, std::vector<std::string>({"kept", "a.log", "c.log"}));
  std::vector<std::string> all;
  EXPECT_EQ(zarvo::getFilesInDir(dir_.path(), "", all), 0);
  // Counts a.log, b.txt and c.log; the folder is left out with an empty suffix too.
  EXPECT_EQ(all.size(), 3u);
}

TEST_F(FilesTest, GetFilesInDirBadFolders) {
  WarningSink sink;
  std::vector<std::string> names = {"kept"};
  EXPECT_EQ(zarvo::getFilesInDir("", ".log", names), 1008);
  ASSERT_EQ(sink.lines.size(), 2u) << "a warning from the check, then the error line";
  // Searches for a fragment because the full line contains a source line number, which shifts with
  // edits.
  EXPECT_NE(sink.lines[1].find(" Failed: (RT_FAILED(rv))"), std::string::npos);
  EXPECT_EQ(zarvo::getFilesInDir(dir_.path() + "missing", "", names), 0);
  EXPECT_EQ(zarvo::getFilesInDir(dir_.path(), "", names), 0);  // empty folder
  EXPECT_EQ(names, std::vector<std::string>({"kept"}));
}

TEST_F(FilesTest, MoveFileWithAppendKeepsFolderAndExtension) {
  touch("talk.mp4");
  zarvo::moveFileWithAppend(dir_.path() + "talk.mp4", "_done");
  EXPECT_TRUE(rtc::Filesystem::IsFile(dir_.path() + "talk_done.mp4"));
  zarvo::moveFile(dir_.path() + "talk_done.mp4", dir_.path() + "back.mp4");
  EXPECT_TRUE(rtc::Filesystem::IsFile(dir_.path() + "back.mp4"));
  zarvo::moveFile(dir_.path() + "missing", dir_.path() + "other");  // nothing to report
}

// The access mode (O_RDONLY, O_WRONLY or O_RDWR) of this process's open file
// descriptor on one of paths, or -1 when none is open.
int openAccessMode(const std::vector<std::string>& paths) {
  // Each entry is a symbolic link named after a descriptor number and pointing to the open file.
  // The target is compared as plain text, so paths must be absolute and free of symbolic links to
  // match.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || std::find(paths.begin(), paths.end(), target) == paths.end()) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);) {
      // The kernel prints the flags in octal. For "flags:" followed by a tab and 0100002, stoi
      // skips the tab, reads base 8, and the mask leaves 2, which is O_RDWR.
      if (line.rfind("flags:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8) & O_ACCMODE;
    }
  }
  return -1;
}

TEST(RawFileTest, OpensTruncatedInTheProgramFolder) {
  // The name carries the second it is opened in: prepare old content under
  // the names of this second and the next, which the open must truncate.
  unsigned long now = zarvo::utcsec4now();
  std::vector<std::string> candidates;
  // Two names are enough as long as setname runs no later than the second after now was read.
  for (unsigned long t = now; t <= now + 1; ++t) {
    candidates.push_back(getAppDir() + "rawtest_" + std::to_string(t) + ".pcm");
    rtc::FileStream old;
    ASSERT_TRUE(old.Open(candidates.back(), "wb", nullptr));
    old.Write("old content", 11, nullptr, nullptr);
  }
  {
    // The inner scope destroys the file object before the sizes are read below.
    RawFile file;
    EXPECT_FALSE(file.isready());
    unsigned char bytes[] = {1, 2, 3};
    EXPECT_EQ(file.in_data(bytes, 3), 0u) << "no file yet";
    ASSERT_TRUE(file.setname("rawtest_", ".pcm"));
    EXPECT_TRUE(file.setname("other_", ".pcm")) << "a second name keeps the open file";
    EXPECT_EQ(file.in_data(bytes, 3), 3u);
    EXPECT_EQ(openAccessMode(candidates), O_RDWR) << "opened for reading and writing";
  }
  int truncated = 0;
  for (const std::string& path : candidates) {
    size_t size = 0;
    ASSERT_TRUE(rtc::Filesystem::GetFileSize(path, &size));
    // The file that was opened holds just the 3 new bytes, while the other candidate keeps its 11
    // old ones, so the count must be exactly one.
    if (size == 3) ++truncated;
    rtc::Filesystem::DeleteFile(path);
  }
  EXPECT_EQ(truncated, 1);
}

TEST(RawFileTest, FailsInAFolderThatCannotHoldIt) {
  RawFile file;
  EXPECT_FALSE(file.setname("no/such/folder/", ".pcm"));
  EXPECT_FALSE(file.isready());
}

TEST(CharsetTest, RoundTripsAndRejectsInvalidInput) {
  WarningSink sink;
  // The four characters take 1, 2, 3 and 4 bytes in UTF-8, so each sequence length is covered. The
  // last one lies above 0xFFFF and needs a 32-bit wchar_t to fit in one element.
  std::wstring wide = zarvo::Utf82Unicode("a\xC3\xA9\xE4\xB8\x96\xF0\x9F\x98\x80");  // a é 世 😀
  EXPECT_EQ(wide, std::wstring({L'a', 0xE9, 0x4E16, 0x1F600}));
  EXPECT_EQ(zarvo::Unicode2Utf8(wide), "a\xC3\xA9\xE4\xB8\x96\xF0\x9F\x98\x80");
  EXPECT_EQ(zarvo::Utf82Unicode(""), L"");
  EXPECT_EQ(zarvo::Unicode2Utf8(L""), "");
  EXPECT_TRUE(sink.lines.empty());

  // Conversion stops after "ok", with 2 of the 4 input bytes left. The output room starts at (4 +
  // 1) * 8 = 40 bytes and two wide characters take 8, so the logged values are in:2 and out:32.
  EXPECT_EQ(zarvo::Utf82Unicode("ok\xFF\xFE"), L"") << "invalid bytes";
  EXPECT_EQ(zarvo::Utf82Unicode("cut \xE4\xB8"), L"") << "a sequence cut short";
  // 0xD800 is a lone surrogate, which has no valid UTF-8 form.
  EXPECT_EQ(zarvo::Unicode2Utf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
  ASSERT_EQ(sink.lines.size(), 3u);
  // The bytes left to convert, the room left and the error number: EILSEQ for
  // invalid bytes, EINVAL for a cut sequence.
  EXPECT_EQ(sink.lines[0],
            "code_convert: iconv failed. len in:2 out:" + std::to_string((4 + 1) * 8 - 2 * 4) +
                " err:" + std::to_string(EILSEQ) + "\n");
  EXPECT_NE(sink.lines[1].find(" err:" + std::to_string(EINVAL) + "\n"), std::string::npos)
      << sink.lines[1];
  // Text after an embedded zero is not part of the result.
  EXPECT_EQ(zarvo::Utf82Unicode(std::string("ab\0cd", 5)), L"ab");
}

TEST(TimeTextTest, FormatsLocalTime) {
  unsigned long now = zarvo::utcsec4now();
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(time(nullptr)), 2.0);
  time_t t = static_cast<time_t>(now);
  struct tm tm;
  localtime_r(&t, &tm);
  char expected[64];
  // strftime builds the expected text independently of the snprintf formats under test.
  strftime(expected, sizeof(expected), "%Y-%m-%d %H:%M:%S", &tm);
  // No valid seconds field is negative, so the later check proves that the argument was written.
  int second = -1;
  EXPECT_EQ(zarvo::time2StringJudegSecond(now, true, second), expected);
  EXPECT_EQ(second, tm.tm_sec);
  // Skips the date and the space after it, 10 + 1 characters, to leave "hh:mm:ss".
  EXPECT_EQ(zarvo::time2String(now, false), std::string(expected).substr(11));
  EXPECT_EQ(zarvo::getTempName("p_"), "p_" + std::to_string(zarvo::utcsec4now()));
}

TEST(SamplesTest, IsmemoZero) {
  short samples[] = {0, 0, 0, 1};
  // The count of 3 ends just before the only non-zero sample.
  EXPECT_TRUE(zarvo::ismemoZero(samples, 3));
  EXPECT_FALSE(zarvo::ismemoZero(samples, 4));
  // With a count of 0 the loop makes no pass, so the null pointer is not read.
  EXPECT_TRUE(zarvo::ismemoZero(nullptr, 0));
  BlockCheck check(0);
  EXPECT_EQ(check.logspan_ms_, 5000u);
  EXPECT_TRUE(check.Check());
  EXPECT_EQ(BlockCheck(200).logspan_ms_, 200u);
}

TEST(TmsStatsTest, RatesCoverTheCurrentSpan) {
  TmsStats stats(false);
  stats.clearall();
  for (int i = 0; i < 30; ++i) {
    // Timestamps step by 33 and key frames fall on i = 0, 10 and 20. The sleep keeps real time in
    // step, since the rates depend on the clock.
    stats.updatets(1000 + i * 33, 1000, i % 10 == 0);
    rtc::Thread::SleepMs(33);
  }
  // 30 frames in about 30 * 33 = 990 ms come to roughly 30 per second, and at a size of 1000 each
  // to roughly 30000. The tolerance of a tenth allows for sleeps that run long.
  EXPECT_NEAR(stats.fps(), 30, 3);
  EXPECT_NEAR(stats.bps(), 30000, 3000);
  EXPECT_EQ(stats.framesum_, 30u);
  // Measured from the first timestamp to the last, so 30 frames span 29 steps, or 957.
  EXPECT_EQ(stats.total_ts(), 29u * 33);
  EXPECT_EQ(stats.ts_lastk_, 1000u + 20 * 33);
  EXPECT_EQ(stats.ts_prevk_, 1000u + 10 * 33);
  stats.clearspaniftimeout();
  EXPECT_EQ(stats.fc_span_, 30u) << "a span under 3 s is kept";
  // Moves the start of the span back by 3 s instead of sleeping. Only the span counters are then
  // cleared; the total in framesum_ stays.
  stats.ts_span_begin_ -= 3000;
  stats.clearspaniftimeout();
  EXPECT_EQ(stats.fc_span_, 0u);
  EXPECT_EQ(stats.framesum_, 30u);
}

// A span older than half the 32-bit clock (a record never cleared, on a
// machine up for weeks) is over like any other old span.
TEST(TmsStatsTest, SpanOlderThanHalfTheClockIsCleared) {
  TmsStats stats(true);
  stats.clearall();
  stats.updatets(1, 100, false);
  // The subtraction wraps in 32 bits and yields an age of 2^31 ms. Read as a signed number that
  // age would be negative and look younger than 3 s.
  stats.ts_span_begin_ = rtc::Time() - 0x80000000u;
  stats.clearspaniftimeout();
  EXPECT_EQ(stats.fc_span_, 0u);
  EXPECT_EQ(stats.len_span_, 0u);
}

TEST(TmsStatsTest, FirstKeyFrameIsItsOwnPredecessorAndAudioTracksNone) {
  TmsStats video(false);
  video.updatets(500, 10, true);
  EXPECT_EQ(video.ts_prevk_, 500u);
  EXPECT_EQ(video.ts_lastk_, 500u);
  TmsStats audio(true);
  audio.updatets(500, 10, true);
  // The key frame flag is still recorded for audio, but the key frame timestamps stay at 0.
  EXPECT_EQ(audio.ts_lastk_, 0u);
  EXPECT_TRUE(audio.is_ikeyf_);
  // Clearing resets the counters but must keep the kind of stream chosen at construction.
  audio.clearall();
  EXPECT_TRUE(audio.is_audio_);
  EXPECT_EQ(audio.framesum_, 0u);
}

}  // namespace
