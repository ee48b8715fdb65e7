// lumo_html_report.py run on small hand-made series.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kTool = LUMO_SOURCE_DIR "/src/tools/lumo_html_report.py";
constexpr const char* kHeader =
    "time_s,room,user,user_index,joined,video_sent_bytes,video_recv_bytes,audio_sent_bytes,"
    "audio_recv_bytes,nacks,latency_ms,video_sent_kbps,video_recv_kbps,audio_sent_kbps,"
    "audio_recv_kbps,users_joined,users_target,cpu_percent\n";

class HtmlReportToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") != 0) {
      GTEST_SKIP() << "python3-matplotlib is not installed";
    }
  }

  // Runs the tool on `csv`; its exit status, its messages in m_err.
  int run(const std::string& csv) {
    std::ofstream(m_dir.file("run.csv")) << csv;
    const std::string command = "/usr/bin/python3 '" + std::string(kTool) + "' '" +
                                m_dir.file("run.csv") + "' --output '" + m_dir.file("run.html") +
                                "' >/dev/null 2>'" + m_dir.file("err.txt") + "'";
    const int raw = std::system(command.c_str());
    m_err = readFile(m_dir.file("err.txt"));
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  TempDir m_dir;
  std::string m_err;
};

TEST_F(HtmlReportToolTest, PageHasAPointPerSampleAndATablePerRoom) {
  std::string csv = kHeader;
  for (int t = 1; t <= 3; ++t) {
    const std::string time = std::to_string(t) + ".000";
    const std::string bytes = std::to_string(t * 1000);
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
  const std::string group = page.substr(sent, page.find("<g id=\"", sent + 1) - sent);
  size_t points = 0;
  for (size_t at = group.find("<use "); at != std::string::npos; at = group.find("<use ", at + 1))
    ++points;
  EXPECT_EQ(points, 3u);
}

struct BadInput {
  const char* name;
  const char* csv;
  const char* message;
};

class HtmlReportToolErrorTest : public HtmlReportToolTest,
                                public ::testing::WithParamInterface<BadInput> {};

TEST_P(HtmlReportToolErrorTest, RefusesWithAMessage) {
  EXPECT_EQ(run(GetParam().csv), 1);
  EXPECT_THAT(m_err, HasSubstr(GetParam().message));
  EXPECT_TRUE(readFile(m_dir.file("run.html")).empty()) << "no page is left behind";
}

INSTANTIATE_TEST_SUITE_P(Inputs, HtmlReportToolErrorTest,
                         ::testing::Values(BadInput{"NotASeries", "a,b\n1,2\n",
                                                    "not a lumobench time series"},
                                           BadInput{"NoSamples", kHeader, "holds no samples"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
