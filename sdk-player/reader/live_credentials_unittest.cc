// Passwords in URLs never reach the log or clipdeck_play's output, whether
// they are right or wrong; the URLs themselves are still named, with
// "***" in the password's place.
#include <sys/stat.h>

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "log_capture.h"
#include "testing/live_player_testutil.h"
#include "testing/live_server_testutil.h"

namespace livetest {
namespace {

constexpr char kRight[] = "Pw0rdRight";
constexpr char kWrong[] = "Pw0rdWrong";

// Joins the matching lines instead of returning a bool, so a failed comparison with "" prints the
// lines that leaked.
std::string LinesWith(const std::vector<std::string>& lines, const std::string& text) {
  std::string found;
  for (const auto& line : lines) {
    if (line.find(text) != std::string::npos) found += line + "\n";
  }
  return found;
}

TEST(LiveCredentials, PasswordsNeverReachTheLog) {
  std::string error;
  auto rtsp = RtspServer::Start(RtspAudio::kNone, RtspTransport::kTcp, &error, kToneHz, -1,
                                std::string("cam:") + kRight);
  ASSERT_TRUE(rtsp) << error;
  // Starts with "@" so it can follow either password in a URL, and follow "***" in the last check.
  const std::string host = "@127.0.0.1:" + std::to_string(rtsp->port()) + "/live";
  clipdeck_test::LogCapture log;
  {
    // Both players live in this inner block, so they are destroyed before the log is read and
    // whatever they log on teardown is checked too.
    LivePlayer right;
    ASSERT_TRUE(right.Play(std::string("rtsp://cam:") + kRight + host));
    ASSERT_TRUE(right.WaitVideo(10, 15000));
    LivePlayer wrong;
    ASSERT_TRUE(wrong.Play(std::string("rtsp://cam:") + kWrong + host));
    ASSERT_TRUE(wrong.WaitReports(1, 20000));
    EXPECT_NE(wrong.reports()[0].result, 0);
    EXPECT_EQ(wrong.reports()[0].text.find(kWrong), std::string::npos);
    // Only the logging of this static query matters here, so its result is dropped.
    IMfs2Player::getFilePlayingInfo(std::string("rtsp://cam:") + kRight + host);
  }
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(LinesWith(lines, kRight), "");
  EXPECT_EQ(LinesWith(lines, kWrong), "");
  // Without this check an empty log would pass the two above.
  EXPECT_NE(LinesWith(lines, "rtsp://cam:***" + host), "") << "the URL is not named at all";
}

TEST(LiveCredentials, ClipdeckPlayDoesNotPrintThem) {
  const std::string tool = std::string(LUMO_BINARY_DIR) + "/bin/clipdeck_play";
  struct stat st;
  if (stat(tool.c_str(), &st) != 0) GTEST_SKIP() << tool << " is not built";
  std::string error;
  auto hls = HlsServer::Start(&error);
  ASSERT_TRUE(hls) << error;
  std::string url = hls->file_url();
  url.insert(url.find("://") + 3, std::string("user:") + kRight + "@");
  const struct {
    // The first run plays to its end; the second asks for a name with .missing appended, so the
    // error message that quotes the URL is covered as well.
    std::string input;
    const char* shown;  // what the run ends with
  } kRuns[] = {{url, "end:"}, {url + ".missing", "cannot play http://user:***@"}};
  for (const auto& run : kRuns) {
    std::string log, out;
    // 2>&1 folds stderr into stdout so that both are searched, and the single quotes keep the
    // shell from interpreting characters in the URL.
    RunTool({"/usr/bin/sh", "-c", "'" + tool + "' '" + run.input + "' 2>&1"}, 30, &log, &out);
    EXPECT_EQ(out.find(kRight), std::string::npos) << out;
    EXPECT_NE(out.find(run.shown), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace livetest
