// End-to-end: the verdict of the real lumobench program on the embedded
// service, as its exit status, its console's last line and its summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lumobench/lumobench_process_testutil.h"
#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kAllJoined = "all user is processed join";

std::string lastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

struct VerdictCase {
  const char* name;
  std::vector<std::string> args;
  bool endsByItself;         // otherwise SIGINT a moment after the joins
  int status;                // 0 pass, 1 fail, 255 start error
  const char* verdict;       // the start of the console's last line
  const char* failingCheck;  // the check that failed ("" for none); a start error's text
};

class VerdictRunTest : public ::testing::TestWithParam<VerdictCase> {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir();
    s_media = new TestMedia();
    s_haveMedia = makeTestMedia(s_dir->path(), 2, *s_media);
  }
  static void TearDownTestSuite() {
    delete s_media;
    delete s_dir;
  }

  static TempDir* s_dir;
  static TestMedia* s_media;
  static bool s_haveMedia;
};

TempDir* VerdictRunTest::s_dir = nullptr;
TestMedia* VerdictRunTest::s_media = nullptr;
bool VerdictRunTest::s_haveMedia = false;

TEST_P(VerdictRunTest, ExitStatusVerdictAndFailingCheck) {
  ASSERT_TRUE(s_haveMedia) << "ffmpeg is needed to make the media";
  const VerdictCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = {"--confnum=2", "--user_count=2", "--statfreq=1",
                                   "--join_interval_ms=100",
                                   "--media_h264_file=" + s_media->recordFile};
  args.insert(args.end(), c.args.begin(), c.args.end());
  LumobenchProcess run(dir.path(), args);
  if (!c.endsByItself && run.waitForLog(kAllJoined)) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run.signal(SIGINT);
  }
  EXPECT_EQ(run.wait(std::chrono::seconds(60)), c.status);
  EXPECT_THAT(lastLine(run.out()), StartsWith(c.verdict)) << run.out();
  if (c.status == 255) {
    EXPECT_TRUE(run.reportPath().empty()) << "a start error runs nothing";
    EXPECT_THAT(readFile(dir.file("stderr.txt")), HasSubstr(c.failingCheck));
    return;
  }
  const nlohmann::json summary = nlohmann::json::parse(readFile(run.besideReport(".summary.json")));
  EXPECT_EQ(summary["verdict"], c.status == 0 ? "pass" : "fail");
  std::vector<std::string> failed;
  for (const auto& check : summary["checks"]) {
    if (!check["passed"].get<bool>()) failed.push_back(check["name"]);
  }
  if (*c.failingCheck == 0) {
    EXPECT_TRUE(failed.empty()) << summary.dump(1);
  } else {
    EXPECT_THAT(failed, ::testing::Contains(std::string(c.failingCheck))) << summary.dump(1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Embedded, VerdictRunTest,
    ::testing::Values(
        VerdictCase{"GoodRun", {"--mcu=embedded"}, false, 0, "lumobench: PASS: 4 of 4", ""},
        VerdictCase{"NoRoom",
                    {"--mcu=embedded://?schedule_errors=1-6"},
                    true,
                    1,
                    "lumobench: FAIL: 0 of 2 rooms created; 0 of 4 users joined",
                    "join_success"},
        VerdictCase{"NoJoin",
                    {"--mcu=embedded://?join_errors=1-10"},
                    true,
                    1,
                    "lumobench: FAIL: 0 of 4 users joined (join_success 0.00 < 1.00)",
                    "join_success"},
        VerdictCase{"EveryPacketLost",
                    {"--mcu=embedded://?loss=100"},
                    false,
                    1,
                    "lumobench: FAIL: no subscriber received any video (recv_ratio 0.00 < 0.95)",
                    "recv_ratio"},
        VerdictCase{"GivenRatioNotReached",
                    {"--mcu=embedded://?loss=30", "--threshold=recv_ratio>=0.99"},
                    false,
                    1,
                    "lumobench: FAIL: recv_ratio 0.",
                    "recv_ratio"},
        VerdictCase{"JoinsSlowerThanAsked",
                    {"--mcu=embedded", "--threshold=failures<1,p95_join_ms<1"},
                    false,
                    1,
                    "lumobench: FAIL: p95_join_ms ",
                    "p95_join_ms"},
        VerdictCase{"UnknownMetric",
                    {"--mcu=embedded", "--threshold=p95_jion_ms<1"},
                    true,
                    255,
                    "",
                    "unknown metric 'p95_jion_ms'"}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

}  // namespace
