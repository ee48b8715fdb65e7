/*
 * Sends messages through av_log and checks what reaches the library's log: joined pieces,
 * severities, and text too long for the buffer. The callback is installed once per process and its
 * pending line outlives each test, so a test must finish its last line with a newline or the next
 * one inherits the rest. The captures are rebuilt for each test on a reset log.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "comm/ffmpeg_log.h"
#include "gtest/gtest.h"
#include "log_capture.h"
#include "rtc_base/logging.h"

namespace {

using clipdeck_test::LogCapture;

// Three sinks at info, warning and error: a line's severity shows in how
// many of them receive it (info 1, warning 2, error 3).
class FFmpegLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtc::LogMessage::ResetForTesting();
    installFFmpegLog();
    info_.emplace(rtc::LS_INFO);
    warning_.emplace(rtc::LS_WARNING);
    error_.emplace(rtc::LS_ERROR);
  }
  void TearDown() override { rtc::LogMessage::ResetForTesting(); }

  int receivers(const std::string& line) const {
    int count = 0;
    for (const std::optional<LogCapture>* s : {&info_, &warning_, &error_}) {
      // The comparison adds 1 for each equal line, so a line logged twice would also raise the
      // count.
      for (const std::string& l : (*s)->lines()) count += l == line;
    }
    return count;
  }

  // Optional, so that SetUp can create them after the log reset and not together with the fixture.
  std::optional<LogCapture> info_, warning_, error_;
};

TEST_F(FFmpegLogTest, PiecesBecomeOneLine) {
  av_log(nullptr, AV_LOG_INFO, "Input #%d, ", 0);
  EXPECT_TRUE(info_->lines().empty()) << "waits for the rest of the line";
  av_log(nullptr, AV_LOG_INFO, "mov,mp4 from '%s':\n", "a.mp4");
  EXPECT_EQ(info_->lines(), std::vector<std::string>({"FFmpeg:Input #0, mov,mp4 from 'a.mp4':\n"}));
}

TEST_F(FFmpegLogTest, LevelsMapToSeverities) {
  // The rows 25, 24, 17 and 16 sit on the edges between severities. Debug and verbose lie above
  // the level limit and are dropped.
  struct Case {
    int level;
    int receivers;  // 0 dropped, 1 info, 2 warning, 3 error
  } cases[] = {{AV_LOG_DEBUG, 0}, {AV_LOG_VERBOSE, 0}, {AV_LOG_INFO, 1}, {25, 1}, {24, 2}, {17, 2},
               {16, 3},           {AV_LOG_FATAL, 3},   {AV_LOG_PANIC, 3}};
  for (const Case& c : cases) {
    std::string text = "level " + std::to_string(c.level);
    av_log(nullptr, c.level, "%s\n", text.c_str());
    EXPECT_EQ(receivers("FFmpeg:" + text + "\n"), c.receivers) << text;
  }
}

TEST_F(FFmpegLogTest, OverlongTextGoesToStandardOutputWhole) {
  // Longer than the 2048-byte buffer, so the text takes the path to standard output.
  std::string big(3000, 'z');
  ::testing::internal::CaptureStdout();
  av_log(nullptr, AV_LOG_ERROR, "%s\n", big.c_str());
  std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, big + "\n");
  EXPECT_TRUE(error_->lines().empty());
  // Shows that the long text left nothing behind in the pending line.
  av_log(nullptr, AV_LOG_ERROR, "after\n");
  EXPECT_EQ(error_->lines(), std::vector<std::string>({"FFmpeg:after\n"}));
}

}  // namespace
