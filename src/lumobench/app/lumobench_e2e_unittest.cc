// Runs the real lumobench program in a scratch directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// A bad server address makes every run end quickly, whatever it gets to.
constexpr const char* kQuickEnd = " --mcu=unreachable://nowhere";

class LumobenchRunTest : public ::testing::Test {
 protected:
  RunResult run(const std::string& args) {
    const std::string out = m_dir.file("stdout.txt");
    const std::string err = m_dir.file("stderr.txt");
    const std::string command = "cd '" + m_dir.path() + "' && timeout 60 '" LUMOBENCH_BIN "' " +
                                args + " </dev/null >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
  }

  // Everything the program left in the logs directory, in one text.
  std::string glogFiles() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("logs"))) {
      if (entry.is_regular_file()) {
        all += readFile(entry.path().string());
      }
    }
    return all;
  }

  TempDir m_dir;
};

TEST_F(LumobenchRunTest, VersionFlagReportsTheProgramVersion) {
  const RunResult result = run("--version");
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out + result.err, HasSubstr("v1.0.22"));
}

TEST_F(LumobenchRunTest, HelpshortShowsLumobenchsOwnFlagsWithAUsageMessage) {
  const RunResult result = run("--helpshort");
  const std::string text = result.out + result.err;
  EXPECT_THAT(text, HasSubstr("lumobench: load-tests a video-conferencing service"));
  EXPECT_THAT(text, Not(HasSubstr("SetUsageMessage() never called")));
  EXPECT_THAT(text, HasSubstr("-confnum (room conference number)"));
  EXPECT_THAT(text, HasSubstr("-duration (duration in minutes,"));
  EXPECT_THAT(text, HasSubstr("-threshold (METRIC OP NUMBER"));
  EXPECT_THAT(text, Not(HasSubstr("-alsologtostderr"))) << "glog's flags are not lumobench's";
}

TEST_F(LumobenchRunTest, NegativeCountEndsWithStatusOneAfterItsLogLine) {
  const RunResult result = run(std::string("--user_count=-1") + kQuickEnd);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("Invalid argument: user_count=-1"));
}

TEST_F(LumobenchRunTest, JoinIntervalMustBePositive) {
  const RunResult result = run(std::string("--join_interval_ms=0") + kQuickEnd);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("Invalid argument: join_interval_ms=0"));
}

TEST_F(LumobenchRunTest, UnknownFlagEndsWithStatusOne) {
  const RunResult result = run("--no_such_flag=3");
  EXPECT_EQ(result.status, 1);
}

TEST_F(LumobenchRunTest, FirstStartCreatesTheLogsDirectoryAndSaysSoOnce) {
  const std::string notice = "log directory 'logs' does not exist, create it.\n";
  const RunResult first = run(kQuickEnd);
  EXPECT_THAT(first.out, HasSubstr("main begin... \r\n"));
  EXPECT_THAT(first.out, HasSubstr(notice));
  struct stat st;
  ASSERT_EQ(stat(m_dir.file("logs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0007, 0u) << "no access for others";

  const RunResult second = run(kQuickEnd);
  EXPECT_THAT(second.out, Not(HasSubstr(notice)));
  EXPECT_NE(second.status, 0) << "nothing may pretend to have run";
}

// The secret reaches the engine only: no console line, help text or log
// file shows it, whether it is the built-in default or given.
TEST_F(LumobenchRunTest, SecretIsNeverShown) {
  const std::string given = "TopSecret4711";
  const RunResult help = run("--secretkey=" + given + " --help");
  EXPECT_THAT(help.out + help.err, HasSubstr("secretkey"));
  EXPECT_THAT(help.out + help.err, Not(HasSubstr(given)));
  EXPECT_THAT(help.out + help.err, Not(HasSubstr("spare_value")));

  const RunResult result = run("--secretkey=" + given + kQuickEnd);
  EXPECT_THAT(result.out + result.err, Not(HasSubstr(given)));
  EXPECT_THAT(glogFiles(), Not(HasSubstr(given)));
  EXPECT_THAT(glogFiles(), Not(HasSubstr("spare_value")));
}

}  // namespace
