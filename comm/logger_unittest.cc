#include "comm/logger.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "log_testutil.h"
#include "logfile.h"
#include "rtc_base/fileutils.h"
#include "rtc_base/logging.h"
#include "system_wrappers/trace.h"

namespace zarvo {
namespace {

using testing::readFile;
using testing::readLines;

// The text after a "[sss:mmm] " time stamp (when stamped) and a "[tid] "
// thread id, or "<no prefix>" when the line lacks them.
std::string textAfterPrefix(const std::string& line, bool stamped) {
  unsigned seconds = 0, millis = 0;
  unsigned long tid = 0;
  int used = -1;
  if (stamped) {
    sscanf(line.c_str(), "[%3u:%3u] [%lx] %n", &seconds, &millis, &tid, &used);
  } else {
    sscanf(line.c_str(), "[%lx] %n", &tid, &used);
  }
  if (used < 0 || tid == 0) return "<no prefix>";
  if (stamped && (line.substr(0, 1) != "[" || line.substr(4, 1) != ":")) return "<no prefix>";
  return line.substr(used);
}

// Every test starts from an unconfigured log and an idle log file.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    LogFile::instance()->resetForTesting();
    rtc::LogMessage::ResetForTesting();
  }
  std::string file(const std::string& name) const { return dir_.path() + name; }

  testing::TempFolder dir_;
};

TEST_F(LogFileTest, DefaultsToErrorsWithStampsIntoACreatedFolder) {
  ASSERT_TRUE(AvmLogMessage::setLogFile("", file("log/run.log")));
  EXPECT_TRUE(rtc::Filesystem::IsFolder(file("log")));
  AVM_LOG(LS_WARNING) << "not written";
  AVM_LOG(LS_ERROR) << "written " << 42;
  std::vector<std::string> lines = readLines(file("log/run.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(textAfterPrefix(lines[0], true), "written 42") << lines[0];
}

TEST_F(LogFileTest, TruncatesUnlessAppendIsGiven) {
  const std::string path = file("run.log");
  AvmLogMessage::setLogFile("info", path);
  AVM_LOG(LS_INFO) << "first";
  LogFile::instance()->resetForTesting();
  AvmLogMessage::setLogFile("info append", path);
  AVM_LOG(LS_INFO) << "second";
  EXPECT_EQ(readLines(path).size(), 2u);
  LogFile::instance()->resetForTesting();
  AvmLogMessage::setLogFile("info", path);
  AVM_LOG(LS_INFO) << "third";
  std::vector<std::string> lines = readLines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("third"), std::string::npos);
}

struct LevelCase {
  const char* params;
  int severity;
  int trace_mask;
  bool trace_on;
};

class LogLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogLevelTest, ParsesLevelAndTraceMask) {
  const LevelCase& c = GetParam();
  bool trace_on = !c.trace_on;
  EXPECT_EQ(LogFile::getLogLevel(c.params), c.severity);
  EXPECT_EQ(LogFile::getTraceLevel(c.params, trace_on), c.trace_mask);
  EXPECT_EQ(trace_on, c.trace_on);
}

INSTANTIATE_TEST_SUITE_P(
    Params, LogLevelTest,
    ::testing::Values(LevelCase{"", rtc::LS_ERROR, 0x000C, false},
                      LevelCase{"warning info", rtc::LS_WARNING, 0x103E, false},
                      LevelCase{"  info   trace ", rtc::LS_INFO, 0x103E, true},
                      LevelCase{"verbose", rtc::LS_VERBOSE, 0x103F, false},
                      LevelCase{"sensitive file", rtc::LS_SENSITIVE, 0xFFFF, false},
                      LevelCase{"error tstamp", rtc::LS_ERROR, 0x000C, false},
                      LevelCase{"infos verbosely", rtc::LS_ERROR, 0x000C, false}));

TEST(LogParamsTest, ServerTextIsRemovedUpToTheNextBlank) {
  EXPECT_EQ(removeServerToken("info server=10.0.0.1:80 append"), "info  append");
  EXPECT_EQ(removeServerToken("info myserver:1"), "info my");
  EXPECT_EQ(removeServerToken("info"), "info");
  EXPECT_TRUE(hasToken(" info  append", "append"));
  EXPECT_FALSE(hasToken("info appended", "append"));
}

TEST_F(LogFileTest, SinkReceivesLinesWithoutTheirNewline) {
  std::vector<std::string> got;
  AvmLogMessage::setLogSink("info", [&got](const std::string& line) { got.push_back(line); });
  AVM_LOG(LS_VERBOSE) << "filtered";
  AVM_LOG(LS_INFO) << "kept";
  AvmLogMessage::setLogSink("info", nullptr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(textAfterPrefix(got[0], false), "kept") << got[0];
}

TEST_F(LogFileTest, HeaderLeadsTheNextFileOnce) {
  EXPECT_FALSE(AvmLogMessage::setSdkInfo("", "v1", "now", "x"));
  EXPECT_EQ(LogFile::instance()->header(), "");
  EXPECT_TRUE(AvmLogMessage::setSdkInfo("id7", "v1.6.2", "2024-01-02 03:04:05", "ext"));
  AvmLogMessage::setLogFile("info", file("run.log"));
  AVM_LOG(LS_INFO) << "body";
  AvmLogMessage::setLogSink("info", [](const std::string&) {});  // another registration
  AvmLogMessage::setLogSink("info", nullptr);
  std::vector<std::string> lines = readLines(file("run.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "  lumo_log_idx logid=\"id7\",ver=\"v1.6.2\",tsbeg=\"2024-01-02 03:04:05\","
            "extend=\"ext\" ");
}

TEST_F(LogFileTest, UnwritablePathLeavesTheCallbackWorking) {
  // A folder cannot be made under a plain file.
  rtc::FileStream blocker;
  ASSERT_TRUE(blocker.Open(file("plain"), "wb", nullptr));
  blocker.Close();
  EXPECT_TRUE(AvmLogMessage::setLogFile("info", file("plain/log/run.log")));
  EXPECT_FALSE(LogFile::instance()->fileOpen());
  std::vector<std::string> got;
  AvmLogMessage::setLogSink("info", [&got](const std::string& line) { got.push_back(line); });
  AVM_LOG(LS_INFO) << "still delivered";
  AvmLogMessage::setLogSink("info", nullptr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("still delivered"), std::string::npos);
}

TEST_F(LogFileTest, FilteredStatementsFormatNothing) {
  AvmLogMessage::setLogFile("warning", file("run.log"));
  int evaluated = 0;
  auto count = [&evaluated] { return ++evaluated; };
  RTC_LOG_V(rtc::logicLogLevel()) << count();
  AVM_LOG(LS_INFO) << count();
  EXPECT_EQ(evaluated, 0);
  AVM_LOG(LS_WARNING) << count();
  EXPECT_EQ(evaluated, 1);
}

TEST_F(LogFileTest, TraceLinesReachFileAndCallbackWhenTraceIsOn) {
  std::vector<std::string> got;
  AvmLogMessage::setLogSink("warning", [&got](const std::string& line) { got.push_back(line); });
  WEBRTC_TRACE(webrtc::kTraceWarning, webrtc::kTraceVideo, 1, "before trace is on");
  AvmLogMessage::setLogFile("warning trace", file("run.log"));
  EXPECT_EQ(webrtc::Trace::level_filter(), 0x000E);
  WEBRTC_TRACE(webrtc::kTraceWarning, webrtc::kTraceVideo, 1, "late by %d", 5);
  WEBRTC_TRACE(webrtc::kTraceInfo, webrtc::kTraceVideo, 1, "not in the mask");
  AvmLogMessage::setLogSink("warning", nullptr);
  EXPECT_EQ(got, std::vector<std::string>({"(WARNING:2:1) late by 5"}));
  EXPECT_EQ(readFile(file("run.log")), "(WARNING:2:1) late by 5\n");
}

// Collects every numbered line from run.log and its rotations.
std::map<int, int> countLinesById(const std::vector<std::string>& files) {
  std::map<int, int> seen;
  for (const std::string& f : files) {
    for (const std::string& line : readLines(f)) {
      const char* text = strstr(line.c_str(), " line ");
      int id = -1;
      if (text && sscanf(text, " line %d ", &id) == 1) ++seen[id];
    }
  }
  return seen;
}

// Rotation under load: 4 threads log and a fifth traces while the file
// rotates every few KB.
class LogFileRotationThreadTest : public LogFileTest {};

TEST_F(LogFileRotationThreadTest, EveryLineLandsInExactlyOneFile) {
  LogFile::instance()->setRotationLimits(4, 16);  // 4 KB, size checked every 16 writes
  AvmLogMessage::setLogFile("info trace", file("run.log"));
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        AVM_LOG(LS_INFO) << "line " << t * kLinesPerThread + i << " of the rotation test";
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < kLinesPerThread; ++i) {
      WEBRTC_TRACE(webrtc::kTraceWarning, webrtc::kTraceVideo, 0, "line %d of the trace",
                   kThreads * kLinesPerThread + i);
    }
  });
  for (auto& t : threads) t.join();

  // run.log, run_1.log, run_1_2.log, ...
  std::vector<std::string> files = {file("run.log")};
  std::string base = "run";
  for (int index = 1; rtc::Filesystem::IsFile(file(base + "_" + std::to_string(index) + ".log"));
       ++index) {
    base += "_" + std::to_string(index);
    files.push_back(file(base + ".log"));
  }
  ASSERT_GE(files.size(), 10u) << "the test must rotate many times";
  EXPECT_EQ(LogFile::instance()->path(), files.back());
  std::map<int, int> seen = countLinesById(files);
  ASSERT_EQ(seen.size(), static_cast<size_t>((kThreads + 1) * kLinesPerThread));
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << "line " << id;
  size_t size = 0;
  ASSERT_TRUE(rtc::Filesystem::GetFileSize(files[0], &size));
  EXPECT_GE(size, 4096u);
  EXPECT_LT(size, 4096u + 16 * 64) << "rotated within one check interval of the limit";
}

TEST(LogFileDefaultsTest, RotateAtTenMegabytesCheckedEvery1024Writes) {
  EXPECT_EQ(LogFile::kMaxSizeKB, 10240u);
  EXPECT_EQ(LogFile::kCheckInterval, 1024);
}

}  // namespace
}  // namespace zarvo
