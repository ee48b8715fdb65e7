// End-to-end: the run's counters in the time series of the real lumobench
// program, when the embedded service makes every user reconnect once and
// then gives it up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumobench/testing/lumobench_process_testutil.h"

namespace {

using ::testing::HasSubstr;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stats_counters_XXXXXX");
    m_path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// The last row comes after every user was given up: a row of room 0 and no
// user that still carries the run's figures.
TEST(StatsCountersRunTest, ReconnectsAndDropsReachTheSeriesAfterTheLastUserIsGone) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  LumobenchProcess run(dir.path(),
                       {"--mcu=embedded://?latency_ms=1&reconnect_after_ms=300&drop_after_ms=2500",
                        "--confnum=1", "--user_count=2", "--push_max_videos=0", "--statfreq=1"});
  EXPECT_EQ(run.wait(), 0) << "the run ends by itself";
  std::stringstream csv(slurp(run.besideReport(".csv")));
  std::string line;
  ASSERT_TRUE(std::getline(csv, line));
  const std::vector<std::string> header = split(line);
  std::vector<std::string> last;
  while (std::getline(csv, line)) last = split(line);
  ASSERT_EQ(last.size(), header.size());
  auto cell = [&](const std::string& name) {
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return last[i];
    }
    return std::string("no column ") + name;
  };
  EXPECT_EQ(cell("room"), "0");
  EXPECT_EQ(cell("user"), "");
  EXPECT_EQ(cell("rooms_created"), "1");
  EXPECT_EQ(cell("users_joined"), "0");
  EXPECT_EQ(cell("users_target"), "2");
  EXPECT_EQ(cell("reconnects"), "2");
  EXPECT_EQ(cell("drops"), "2");
  EXPECT_EQ(cell("joins_failed"), "0");
  EXPECT_THAT(run.out(), HasSubstr(" users 0/2 send 0.0 kbit/s recv 0.0 kbit/s failures 2 "
                                   "(rooms 0, joins 0, drops 2) reconnects 2"));
}

}  // namespace
