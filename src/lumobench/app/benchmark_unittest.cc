// The Benchmark driven in-process, for what a run against the service
// cannot provoke.
#include "lumobench/app/benchmark.h"

#include <gflags/gflags.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;

class BenchmarkCreateRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BM::FLAGS_confnum = 3;
    BM::FLAGS_test_report = m_dir.file("report");
    BM::FLAGS_log_file = m_dir.file("log/run");
  }

  std::string report() const {
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("report_", 0) == 0 && entry.path().extension() == ".txt") {
        return readFile(entry.path().string());
      }
    }
    return "";
  }

  gflags::FlagSaver m_flags;
  TempDir m_dir;
  LogCapture m_log;
};

// A scheduling call refused at once brings no result: the same room is
// tried on the next tick, with the same budget as failed results, so the
// creation cycle cannot wait forever. Without a started engine every call
// is refused at once.
TEST_F(BenchmarkCreateRoomTest, RoomRefusedAtOnceIsTriedAgainOnTheNextTick) {
  Benchmark benchmark;
  ASSERT_TRUE(benchmark.prepare());
  EXPECT_TRUE(benchmark.goConference());
  for (int tick = 0; tick < 10; ++tick) {
    benchmark.timeoutCreatRoom();
  }
  EXPECT_EQ(m_log.count(google::GLOG_INFO, "[Bench ] Create conf 1"), 6);
  EXPECT_EQ(m_log.count(google::GLOG_INFO, "[Bench ] Create conf 2"), 0);
  EXPECT_EQ(m_log.count(google::GLOG_ERROR, "[Bench ] Schedule room error (102 : "), 6);
  EXPECT_TRUE(m_log.has(google::GLOG_ERROR,
                        "[Benchmark]create confid =[1] room failed try 5 times , quit."));
  const std::string text = report();
  for (int callId = 1; callId <= 6; ++callId) {
    EXPECT_THAT(text,
                HasSubstr("[create room] roomId:,result: 102," + std::to_string(callId) + "\r\n"));
  }
  EXPECT_THAT(text, HasSubstr("[conference:1] user size = 0\r\n[failures] rooms=6\r\n"));
}

}  // namespace
