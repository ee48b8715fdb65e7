// End-to-end: the verdict of the real lumobench program on the embedded
// service, as its exit status, its console's last line and its summary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lumobench/testing/lumobench_process_testutil.h"
#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kAllJoined = "all user is processed join";

// Returns the last line that holds text, without its line end, or "" if there is none. For
// "a\nbc\r\n" end is 3 and start is 1, which gives the two characters from index 2, "bc". With no
// earlier line break start is npos, and start + 1 wraps to 0, so the length is still end + 1.
std::string lastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// One run and its expected outcome; args are added to the options that the test gives to every
// case.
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
  // Makes the media once for a whole suite. The TEST_P cases and the TEST_F below count as
  // separate suites in GoogleTest, so this and the teardown run for each of them, and the pointers
  // are assigned afresh each time.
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
  // Each case writes its output to a directory of its own; only the media comes from the shared
  // one.
  TempDir dir;
  std::vector<std::string> args = {"--confnum=2", "--user_count=2", "--statfreq=1",
                                   "--join_interval_ms=100",
                                   "--media_h264_file=" + s_media->recordFile};
  args.insert(args.end(), c.args.begin(), c.args.end());
  LumobenchProcess run(dir.path(), args);
  // If the joins never show up in the log, no signal is sent and the wait below decides the case.
  // The two seconds after the joins let media flow, so that the receive ratio has something to
  // measure.
  if (!c.endsByItself && run.waitForLog(kAllJoined)) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run.signal(SIGINT);
  }
  EXPECT_EQ(run.wait(std::chrono::seconds(60)), c.status);
  // The join cycle's first tick once said so before the rooms were handed over.
  EXPECT_EQ(LumobenchProcess::count(run.log(), "not find confer id"), 0);
  EXPECT_THAT(lastLine(run.out()), StartsWith(c.verdict)) << run.out();
  // A start error leaves no report and so no summary to parse; the case ends here, with the reason
  // looked for on stderr.
  if (c.status == 255) {
    EXPECT_TRUE(run.reportPath().empty()) << "a start error runs nothing";
    EXPECT_THAT(readFile(dir.file("stderr.txt")), HasSubstr(c.failingCheck));
    return;
  }
  const nlohmann::json summary = nlohmann::json::parse(readFile(run.besideReport(".summary.json")));
  EXPECT_EQ(summary["verdict"], c.status == 0 ? "pass" : "fail");
  // Gathers every failed check, because one cause can fail several. A failing case only needs its
  // named check among them, while a passing case needs the list empty.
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

// Reads the number right behind each occurrence of marker, in text order. strtod() stops at the
// first character that does not belong to a number, so "recive:120B,send:80B" with the marker
// "recive:" gives 120; where no number follows, the value is 0.
std::vector<double> numbersAfter(const std::string& text, const std::string& marker) {
  std::vector<double> values;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    values.push_back(std::strtod(text.c_str() + at + marker.size(), nullptr));
  }
  return values;
}

// The summary agrees with the run's own report, time series and log.
TEST_F(VerdictRunTest, SummaryAgreesWithTheReportTheSeriesAndTheLog) {
  ASSERT_TRUE(s_haveMedia) << "ffmpeg is needed to make the media";
  TempDir dir;
  LumobenchProcess run(dir.path(),
                       {"--mcu=embedded", "--confnum=2", "--user_count=3", "--statfreq=1",
                        "--join_interval_ms=100", "--media_h264_file=" + s_media->recordFile});
  ASSERT_TRUE(run.waitForLog(kAllJoined));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  run.signal(SIGINT);
  ASSERT_EQ(run.wait(std::chrono::seconds(60)), 0);
  const nlohmann::json summary = nlohmann::json::parse(readFile(run.besideReport(".summary.json")));
  const std::string report = run.report();

  EXPECT_EQ(summary["users_joined"], LumobenchProcess::count(report, "[clinet] join success"));
  // Two rooms of three users each.
  EXPECT_EQ(summary["users_target"], 6);
  EXPECT_EQ(summary["rooms_created"], LumobenchProcess::count(report, "[create room]"));
  // The report's video lines: "recive:<n>B,send:<n>B".
  int64_t reportSent = 0;
  int64_t reportReceived = 0;
  for (double v : numbersAfter(report, "|----[video] recive:")) reportReceived += v;
  for (size_t at = report.find("|----[video] recive:"); at != std::string::npos;
       at = report.find("|----[video] recive:", at + 1)) {
    // The search for ",send:" starts at the video line itself, so the send figure of an audio line
    // before it is not picked up; 6 is the length of ",send:".
    reportSent += std::strtoll(report.c_str() + report.find(",send:", at) + 6, nullptr, 10);
  }
  EXPECT_EQ(summary["video"]["sent_bytes"], reportSent);
  EXPECT_EQ(summary["video"]["recv_bytes"], reportReceived);
  // The run is given a video file and no audio file, so the total over all media has to equal the
  // video figure.
  EXPECT_EQ(summary["recv_bytes"], reportReceived);

  // The series' last row of each user is the report's.
  const std::string csv = readFile(run.besideReport(".csv"));
  std::istringstream lines(csv);
  std::string header;
  std::getline(lines, header);
  std::vector<std::string> names;
  std::istringstream cells(header);
  for (std::string name; std::getline(cells, name, ',');) names.push_back(name);
  // Gives the zero-based position of a column in the header. The name must be there: for an
  // unknown one the result is names.size(), one past the last cell.
  const auto column = [&names](const char* name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  std::map<std::string, int64_t> lastSent;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) row.push_back(cell);
    // The byte counts are running totals, so a later row replaces the user's earlier one. Adding
    // up every row instead would count the same bytes again and again.
    lastSent[row[column("user")]] = std::stoll(row[column("video_sent_bytes")]);
  }
  int64_t seriesSent = 0;
  for (const auto& entry : lastSent) seriesSent += entry.second;
  EXPECT_EQ(summary["video"]["sent_bytes"], seriesSent);

  // The join times are those of the log, and the percentiles their nearest ranks.
  std::vector<double> logged = numbersAfter(run.log(), " join took ");
  // Samples and log lines need not come in the same order, so both are sorted before they are
  // compared pair by pair.
  std::sort(logged.begin(), logged.end());
  std::vector<double> samples = summary["join_ms"]["samples"].get<std::vector<double>>();
  std::sort(samples.begin(), samples.end());
  // The fixed indexes below rest on exactly six joins, so a different number ends the test here.
  // Ranks count from one: rank 3 is logged[2], and rank 6 is logged[5], which makes p95 and the
  // maximum the same sample.
  ASSERT_EQ(samples.size(), 6u);
  ASSERT_EQ(logged.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(samples[i], logged[i], 0.01);
  EXPECT_NEAR(summary["join_ms"]["p50"].get<double>(), logged[2], 0.01);  // rank ceil(3)
  EXPECT_NEAR(summary["join_ms"]["p95"].get<double>(), logged[5], 0.01);  // rank ceil(5.7)
  EXPECT_NEAR(summary["join_ms"]["max"].get<double>(), logged[5], 0.01);
}

// The common options ask for 2 rooms of 2 users, hence "of 4" in the verdicts; with a given room
// id the target is 2. Cases that get no room or no join end by themselves, whereas with lost
// packets the users still join and the run needs SIGINT. Verdicts that end in a measured value,
// such as "recv_ratio 0.", stop before the digits that vary between runs. The misspelt metric is
// deliberate and must stay unknown to the program. The names become part of the test names, so
// they must be unique and hold only letters, digits or underscores.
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
        VerdictCase{"GivenRoomMissing",
                    {"--mcu=embedded", "--roomid=no-such-room"},
                    true,
                    1,
                    "lumobench: FAIL: 0 of 2 users joined (join_success 0.00 < 1.00)",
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
