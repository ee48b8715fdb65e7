// lumo_html_report.py run on small hand-made series.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kTool = LUMO_SOURCE_DIR "/src/tools/lumo_html_report.py";
// The 18 base columns. The closing newline makes this a complete file with no rows, which is what
// the NoSamples case feeds to the tool.
constexpr const char* kHeader =
    "time_s,room,user,user_index,joined,video_sent_bytes,video_recv_bytes,audio_sent_bytes,"
    "audio_recv_bytes,nacks,latency_ms,video_sent_kbps,video_recv_kbps,audio_sent_kbps,"
    "audio_recv_kbps,users_joined,users_target,cpu_percent\n";

class HtmlReportToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asks the same interpreter that run() starts, so a matplotlib installed for another Python
    // does not count. A skip in SetUp keeps the test body from running.
    if (std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") != 0) {
      GTEST_SKIP() << "python3-matplotlib is not installed";
    }
  }

  // Runs the tool on `csv`; its exit status, its messages in m_err.
  int run(const std::string& csv) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(m_dir.file("run.csv")) << csv;
    // The quotes keep paths with spaces whole. Only stderr is kept, because the tests look for
    // messages there.
    const std::string command = "/usr/bin/python3 '" + std::string(kTool) + "' '" +
                                m_dir.file("run.csv") + "' --output '" + m_dir.file("run.html") +
                                "' >/dev/null 2>'" + m_dir.file("err.txt") + "'";
    const int raw = std::system(command.c_str());
    m_err = readFile(m_dir.file("err.txt"));
    // The exit status means something only after a normal exit; otherwise -1 fails both the tests
    // that expect 0 and those that expect 1.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  TempDir m_dir;
  std::string m_err;
};

TEST_F(HtmlReportToolTest, PageHasAPointPerSampleAndATablePerRoom) {
  std::string csv = kHeader;
  for (int t = 1; t <= 3; ++t) {
    const std::string time = std::to_string(t) + ".000";
    // The byte counters are running totals: 1000 more bytes each second is 8000 bits, hence the
    // 8.00 kbit/s in the rows below.
    const std::string bytes = std::to_string(t * 1000);
    // Room 1's user only sends and room 2's user only receives. The markup in the first user id is
    // there for the escaping checks further down.
    csv += time + ",1,u<b>1,1,1," + bytes + ",0,0,0,0,20,8.00,0.00,0.00,0.00,2,2,1.5\n";
    csv += time + ",2,u2,1,1,0," + bytes + ",0,0,1,25,0.00,8.00,0.00,0.00,2,2,1.5\n";
  }
  ASSERT_EQ(run(csv), 0) << m_err;
  const std::string page = readFile(m_dir.file("run.html"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_THAT(page, Not(HasSubstr("<script")));
  EXPECT_THAT(page, HasSubstr("<h3>Room 1</h3>"));
  EXPECT_THAT(page, HasSubstr("<h3>Room 2</h3>"));
  EXPECT_THAT(page, HasSubstr("<td>u&lt;b&gt;1</td>")) << "user ids are escaped";
  EXPECT_THAT(page, Not(HasSubstr("u<b>1")));
  const size_t sent = page.find("<g id=\"bitrate-sent\"");
  ASSERT_NE(sent, std::string::npos);
  // Cuts out the text from this group's tag up to the next group with an id. If none follows, find
  // gives npos and substr stops at the end of the page.
  const std::string group = page.substr(sent, page.find("<g id=\"", sent + 1) - sent);
  size_t points = 0;
  for (size_t at = group.find("<use "); at != std::string::npos; at = group.find("<use ", at + 1))
    ++points;
  // Six rows went in, two for each time, but the plot of sent bit rate has one marker for each of
  // the three sample times.
  EXPECT_EQ(points, 3u);
}

// What each user saw of its video gets the room table's last columns and
// plots of its own.
TEST_F(HtmlReportToolTest, ReceivedVideoShowsPerUserAndOverTime) {
  // Leaves out the newline that ends kHeader, so the 18 extra columns continue the same header
  // line. The test above runs without them, so the tool has to accept both forms.
  std::string csv = std::string(kHeader, std::strlen(kHeader) - 1) +
                    ",frames_received,key_frames,fps,freezes,freeze_ratio,jitter_ms,missed_pct,"
                    "loss_pct,first_frame_ms,join_ms,latency_p50_ms,latency_p95_ms,latency_p99_ms,"
                    "frames_decoded,decode_errors,run_latency_p50_ms,run_latency_p95_ms,"
                    "run_latency_p99_ms\n";
  csv +=
      "1.000,1,u1,1,1,0,0,0,0,0,20,0,0,0,0,1,1,1.5,"
      "25,1,25.00,0,0.0000,1.50,4.000,0.000,130,45,80.00,85.00,90.00,25,0,80.00,85.00,90.00\n";
  // The two empty fields are frames_decoded and decode_errors, which the first row fills with 25
  // and 0.
  csv +=
      "2.000,1,u1,1,1,0,0,0,0,0,20,0,0,0,0,1,1,1.5,"
      "50,2,25.00,1,0.0400,1.50,4.000,0.250,130,45,80.00,85.00,90.00,,,80.00,85.00,90.00\n";
  ASSERT_EQ(run(csv), 0) << m_err;
  const std::string page = readFile(m_dir.file("run.html"));
  EXPECT_THAT(page, HasSubstr("<th>frames</th>"));
  // The table shows the last row, not the first: 50 frames rather than 25. Values are reformatted
  // on the way, such as 0.250 to 0.25, the three latencies share one cell, and the blank decode
  // fields leave an empty cell instead of a zero.
  EXPECT_THAT(page, HasSubstr("<td>50</td><td>2</td><td>25.0</td><td>1</td><td>0.0400</td>"
                              "<td>1.50</td><td>4.00</td><td>0.25</td><td>130</td><td>45</td>"
                              "<td>80.0 / 85.0 / 90.0</td><td></td>"));
  EXPECT_THAT(page, HasSubstr("<g id=\"video-fps\""));
  EXPECT_THAT(page, HasSubstr("<g id=\"frame-latency-p95\""));
}

struct BadInput {
  const char* name;
  const char* csv;
  const char* message;
};

// The base is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class HtmlReportToolErrorTest : public HtmlReportToolTest,
                                public ::testing::WithParamInterface<BadInput> {};

TEST_P(HtmlReportToolErrorTest, RefusesWithAMessage) {
  EXPECT_EQ(run(GetParam().csv), 1);
  EXPECT_THAT(m_err, HasSubstr(GetParam().message));
  EXPECT_TRUE(readFile(m_dir.file("run.html")).empty()) << "no page is left behind";
}

// The first input fails on its column names; the second has the right columns but no rows, so it
// gets as far as the sample check. The names become part of the test names and must be unique,
// with letters and digits only.
INSTANTIATE_TEST_SUITE_P(Inputs, HtmlReportToolErrorTest,
                         ::testing::Values(BadInput{"NotASeries", "a,b\n1,2\n",
                                                    "not a lumobench time series"},
                                           BadInput{"NoSamples", kHeader, "holds no samples"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
