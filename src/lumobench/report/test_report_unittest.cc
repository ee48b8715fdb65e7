#include "lumobench/report/test_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(TestReportTest, RecordsHaveTheirFormatAndCrLfEnds) {
  EXPECT_EQ(report::beginMarker("2023-04-05-09:08:07:006", ""),
            "==============[begin:2023-04-05-09:08:07:006]=============== ,roomid=\r\n");
  EXPECT_EQ(report::beginMarker("T", "room7"),
            "==============[begin:T]=============== ,roomid=room7\r\n");
  EXPECT_EQ(report::createRoomRecord("", -5, 3), "[create room] roomId:,result: -5,3\r\n");
  EXPECT_EQ(report::createRoomRecord("123456", 0, 12),
            "[create room] roomId:123456,result: 0,12\r\n");
  EXPECT_EQ(report::endMarker("T"), "==============[end:T]===============\r\n\r\n");
}

// The end block's [packets] line adds up every user's audio and video;
// "of" counts what lumobench tried to send, the dropped sends included.
TEST(TestReportTest, PacketsLineAddsUpEveryUsersDrops) {
  EXPECT_EQ(report::packetsLine({}), "");
  std::vector<UserStatsReading> users(2);
  users[0].audio.packets_sent = 100;
  users[0].video.packets_sent = 890;
  users[0].video.packets_send_dropped = 10;
  users[1].audio.packets_send_dropped = 1;
  users[1].video.packets_receive_dropped = 7;
  users[1].video.plis_sent = 2;
  EXPECT_EQ(report::packetsLine(users),
            "[packets] send dropped:11 of 1001,receive dropped:7,pli sent:2\r\n");
}

TEST(TestReportTest, EveryWriteAppends) {
  TempDir dir;
  const std::string path = dir.file("report.txt");
  EXPECT_TRUE(report::appendStatusdata(path, "one\r\n"));
  EXPECT_TRUE(report::appendStatusdata(path, std::string("two\0x\r\n", 7)));
  EXPECT_TRUE(report::appendStatusdata(path, "ignored", 0));
  EXPECT_EQ(readFile(path), std::string("one\r\ntwo\0x\r\n", 12));
}

TEST(TestReportTest, MissingDirectoryLogsEveryAttemptAndMakesNoFile) {
  TempDir dir;
  LogCapture log;
  const std::string path = dir.file("missing/report.txt");
  EXPECT_FALSE(report::appendStatusdata(path, "a"));
  EXPECT_FALSE(report::appendStatusdata(path, "b"));
  EXPECT_EQ(log.count(google::GLOG_ERROR, "open test report file failed. file=" + path), 2);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
