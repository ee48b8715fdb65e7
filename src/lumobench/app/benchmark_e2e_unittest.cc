// End-to-end runs of the real lumobench program against the embedded
// conferencing service, checking the test report and the logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lumobench/testing/lumobench_process_testutil.h"
#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kAllJoined = " all user is processed join .stop timeout join... ";
constexpr const char* kQuitBegin = "[Bench ] quit begin !";

// One user block of the report's end block.
struct UserStats {
  int room = 0;
  int user = 0;
  std::string userId;
  long long audioReceived = 0, audioSent = 0, videoReceived = 0, videoSent = 0;
};

std::vector<UserStats> parseUsers(const std::string& report) {
  static const std::regex kRoom(R"(\[conference:(\d+)\] user size = (\d+)\r\n)");
  static const std::regex kUser(
      R"(\|--\[client:(\d+)\] userid = (\S+) username = \S+ join time = [^\r]*\r\n)"
      R"(\|----\[audio\] recive:(\d+)B,send:(\d+)B,latency:-?\d+\r\n)"
      R"(\|----\[video\] recive:(\d+)B,send:(\d+)B,nack:\d+,latency:-?\d+\r\n)");
  std::vector<UserStats> users;
  const size_t end = report.find("==============[end:");
  const std::string block = report.substr(0, end);
  int room = 0;
  for (std::sregex_iterator it(block.begin(), block.end(), kRoom), last; it != last; ++it) {
    room = std::stoi((*it)[1]);
    const size_t from = it->position() + it->length();
    const size_t to = block.find("[conference:", from);
    const std::string users_text = block.substr(from, to - from);
    for (std::sregex_iterator u(users_text.begin(), users_text.end(), kUser); u != last; ++u) {
      UserStats s;
      s.room = room;
      s.user = std::stoi((*u)[1]);
      s.userId = (*u)[2];
      s.audioReceived = std::stoll((*u)[3]);
      s.audioSent = std::stoll((*u)[4]);
      s.videoReceived = std::stoll((*u)[5]);
      s.videoSent = std::stoll((*u)[6]);
      users.push_back(s);
    }
  }
  return users;
}

// The room headers of the end block, in order, as "index:size".
std::vector<std::string> roomHeaders(const std::string& report) {
  static const std::regex kRoom(R"(\[conference:(\d+)\] user size = (\d+)\r\n)");
  std::vector<std::string> rooms;
  for (std::sregex_iterator it(report.begin(), report.end(), kRoom), last; it != last; ++it) {
    rooms.push_back(std::string((*it)[1]) + ":" + std::string((*it)[2]));
  }
  return rooms;
}

// The lines of `text` that contain `part`, without their line end.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(begin, end - begin));
    at = end == std::string::npos ? text.size() : end;
  }
  return lines;
}

bool contains(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

bool everyLineEndsInCrLf(const std::string& text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;
  }
  return !text.empty() && text.back() == '\n';
}

class BenchmarkRunTest : public ::testing::Test {
 protected:
  std::unique_ptr<LumobenchProcess> start(std::vector<std::string> args) {
    return std::make_unique<LumobenchProcess>(m_dir.path(), args);
  }

  TempDir m_dir;
};

// Two rooms of two users each, publishing the record file and PCM: the
// report holds every block, and the byte counts match the clip's rate.
TEST_F(BenchmarkRunTest, TwoRoomsOfTwoUsersReportTheirBlocksAndMediaFlows) {
  TestMedia media;
  if (!makeTestMedia(m_dir.path(), 4, media)) GTEST_SKIP() << "no ffmpeg to make media";
  auto run = start({"--mcu=embedded", "--confnum=2", "--user_count=2", "--push_max_audios=1",
                    "--media_h264_file=" + media.recordFile, "--media_pcm_file=" + media.pcmFile});
  ASSERT_TRUE(run->waitForLog(kAllJoined));
  const auto joined = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  const double lastJoinToEnd =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - joined).count();

  const std::string report = run->report();
  EXPECT_TRUE(everyLineEndsInCrLf(report)) << report;
  EXPECT_THAT(report, StartsWith("==============[begin:"));
  EXPECT_EQ(LumobenchProcess::count(report, "[create room] roomId:"), 2);
  EXPECT_EQ(LumobenchProcess::count(report, ",result: 0,"), 2);
  EXPECT_EQ(LumobenchProcess::count(report, "[clinet] join success ==>id:uid:time"), 4);
  EXPECT_EQ(roomHeaders(report), (std::vector<std::string>{"1:2", "2:2"}));
  EXPECT_TRUE(contains(report, R"(==============\[end:[-0-9:]+\]===============\r\n\r\n$)"));

  const std::vector<UserStats> users = parseUsers(report);
  ASSERT_EQ(users.size(), 4u) << report;
  // Each user published from its join to the end: at least since the last
  // join, at most since the first (a second before the last join, at most
  // two seconds under a slow build).
  for (const UserStats& u : users) {
    SCOPED_TRACE(u.userId);
    EXPECT_GT(u.videoSent, 0);
    EXPECT_GT(u.videoReceived, 0);
    EXPECT_GT(u.videoSent, media.videoBytesPerSecond * lastJoinToEnd * 0.5);
    EXPECT_LT(u.videoSent, media.videoBytesPerSecond * (lastJoinToEnd + 3) * 1.3);
    EXPECT_LE(u.videoReceived, u.videoSent * 3);
  }
  // PCM goes to the one process-wide capturer, fed by the first user of
  // the first room.
  EXPECT_GT(users[0].audioSent, 0);
  const std::string log = run->log();
  EXPECT_EQ(LumobenchProcess::count(log, "m_startInput=1"), 3) << "frame, audio, video start";
  EXPECT_THAT(run->out(), HasSubstr("Caught SIGINT, exiting now"));
}

struct ScheduleCase {
  const char* name;
  const char* errors;  // scheduling requests the service refuses
  int createAttemptsOfRoom4;
  bool endsByItself;
};

class BenchmarkScheduleTest : public BenchmarkRunTest,
                              public ::testing::WithParamInterface<ScheduleCase> {};

// Room 4's failures are retried on room 4 with the budget of five retries.
TEST_P(BenchmarkScheduleTest, FailedRoomIsTriedAgain) {
  const ScheduleCase& c = GetParam();
  auto run = start({std::string("--mcu=embedded://?latency_ms=1&schedule_errors=") + c.errors,
                    "--confnum=5", "--user_count=1", "--push_max_videos=0"});
  if (!c.endsByItself) {
    ASSERT_TRUE(run->waitForLog(kAllJoined));
    run->signal(SIGTERM);
  }
  // Room 4 never came, so nobody joined: the run failed.
  EXPECT_EQ(run->wait(), c.endsByItself ? 1 : 0);
  const std::string log = run->log();
  EXPECT_EQ(LumobenchProcess::count(log, "[Bench ] Create conf 4\n"), c.createAttemptsOfRoom4);
  EXPECT_EQ(LumobenchProcess::count(log, "[Bench ] Create conf 5\n"), c.endsByItself ? 0 : 1);
  const std::string report = run->report();
  EXPECT_EQ(LumobenchProcess::count(report, "[create room] roomId:,result: 201,"),
            c.endsByItself ? 6 : 1);
  if (c.endsByItself) {
    EXPECT_THAT(log, HasSubstr("[Benchmark]create confid =[4] room failed try 5 times , quit."));
    EXPECT_THAT(report, HasSubstr("[create room] roomId:,result: 201,9\r\n"));
    // Rooms 1 to 3 were created, room 4 never; nobody joined.
    EXPECT_EQ(roomHeaders(report), (std::vector<std::string>{"1:0", "2:0", "3:0", "4:0"}));
  } else {
    EXPECT_THAT(report, HasSubstr("[create room] roomId:,result: 201,4\r\n"));
    EXPECT_EQ(LumobenchProcess::count(report, "[clinet] join success"), 5);
  }
  EXPECT_THAT(report, HasSubstr("==============[end:"));
}

INSTANTIATE_TEST_SUITE_P(Errors, BenchmarkScheduleTest,
                         ::testing::Values(ScheduleCase{"OneFailure", "4-4", 2, false},
                                           ScheduleCase{"SixFailuresInARow", "4-9", 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct JoinCase {
  const char* name;
  const char* errors;  // join attempts the service refuses
  const char* lastUser;
};

class BenchmarkJoinTest : public BenchmarkRunTest,
                          public ::testing::WithParamInterface<JoinCase> {};

// A user is tried four times (the budget of three retries), whether it is
// the first user of the run or comes after a successful join.
TEST_P(BenchmarkJoinTest, FailingUserUsesTheBudgetOfThree) {
  const JoinCase& c = GetParam();
  auto run = start({std::string("--mcu=embedded://?latency_ms=1&join_errors=") + c.errors,
                    "--confnum=1", "--user_count=2", "--push_max_videos=0"});
  EXPECT_EQ(run->wait(), 1) << "the run ends by itself, and fails";
  const std::string log = run->log();
  for (const char* attempt :
       {"join time = 3 failed", "join time = 2 failed", "join time = 1 failed"}) {
    EXPECT_EQ(LumobenchProcess::count(log, attempt), 1) << attempt;
  }
  EXPECT_THAT(log, HasSubstr(std::string("[Benchmark] join 3 tiems still failed.mid:id:uid=") +
                             c.lastUser));
  EXPECT_THAT(run->report(), HasSubstr("==============[end:"));
}

INSTANTIATE_TEST_SUITE_P(Errors, BenchmarkJoinTest,
                         ::testing::Values(JoinCase{"FirstUser", "1-100", "1,1,userid-"},
                                           JoinCase{"SecondUser", "2-100", "1,2,userid-"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BenchmarkRunTest, GivenRoomIsJoinedWithoutSchedulingAndCancelledAtTheEnd) {
  auto run = start({"--mcu=embedded://?latency_ms=1&rooms=lobby7", "--roomid=lobby7",
                    "--user_count=2", "--push_max_videos=0"});
  ASSERT_TRUE(run->waitForLog(" all user join to roomid=lobby7.stop timeout join... "));
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  const std::string log = run->log();
  EXPECT_THAT(log, Not(HasSubstr("Scheduling new room")));
  EXPECT_THAT(log, Not(HasSubstr("Create conf")));
  const std::string report = run->report();
  EXPECT_THAT(report, HasSubstr(" ,roomid=lobby7\r\n"));
  EXPECT_THAT(report, Not(HasSubstr("[create room]")));
  EXPECT_TRUE(contains(report, R"(userid = userid-lobby7-1-\d+ )")) << report;
  EXPECT_EQ(roomHeaders(report), (std::vector<std::string>{"1:2"}));
  // The last user closed the room on leaving; the cancel still asks for it.
  EXPECT_THAT(run->sdkLog(), HasSubstr("cancel call 1 room lobby7: "));
}

TEST_F(BenchmarkRunTest, MixedRecordingStartsOncePerRoomWhenItsSecondUserJoined) {
  TestMedia media;
  if (!makeTestMedia(m_dir.path(), 1, media)) GTEST_SKIP() << "no ffmpeg to make media";
  auto run = start({"--mcu=embedded://?latency_ms=1", "--confnum=2", "--user_count=2",
                    "--mix_record", "--media_h264_file=" + media.recordFile});
  ASSERT_TRUE(run->waitForLog(kAllJoined));
  ASSERT_TRUE(run->waitForLog("onStartMixrecord=", 2, std::chrono::seconds(10)));
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  const std::string log = run->log();
  EXPECT_EQ(LumobenchProcess::count(log, "startMixrecord,callId="), 2);
  static const std::regex kStart(
      R"(.*startMixrecord,callId=\d+,roomid=(\S+),userids=userid-\1-1:userid-\1-2,)"
      R"(videonames=\1-videocam-1:\1-videocam-2,mix_record_file=)");
  const std::vector<std::string> starts = linesWith(log, "startMixrecord,callId=");
  ASSERT_EQ(starts.size(), 2u);
  for (const std::string& line : starts) {
    EXPECT_TRUE(std::regex_match(line, kStart)) << line;
  }
  for (const std::string& line : linesWith(log, "onStartMixrecord=")) {
    EXPECT_TRUE(contains(line, ",result0$")) << line;
  }
  // The service writes one recording per room.
  int recordings = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("record"))) {
    if (entry.path().extension() == ".h264") ++recordings;
  }
  EXPECT_EQ(recordings, 2);
}

struct SignalCase {
  const char* name;
  int signum;
  bool duringCreation;
};

class BenchmarkSignalTest : public BenchmarkRunTest,
                            public ::testing::WithParamInterface<SignalCase> {};

TEST_P(BenchmarkSignalTest, SignalEndsTheRunWithTheReport) {
  const SignalCase& c = GetParam();
  // A slow service keeps room 2's creation in flight.
  auto run = start({c.duringCreation ? "--mcu=embedded://?latency_ms=3000" : "--mcu=embedded",
                    "--confnum=2", "--user_count=1", "--push_max_videos=0"});
  ASSERT_TRUE(run->waitForLog(c.duringCreation ? "[Bench ] Create conf 1" : kAllJoined));
  run->signal(c.signum);
  // Stopped before anyone joined, the run failed.
  EXPECT_EQ(run->wait(), c.duringCreation ? 1 : 0);
  const std::string name = c.signum == SIGINT ? "SIGINT" : "SIGTERM";
  EXPECT_THAT(run->out(), HasSubstr("Caught " + name + ", exiting now"));
  EXPECT_THAT(run->out(), HasSubstr("main end \r\n"));
  EXPECT_THAT(run->log(), HasSubstr("get a sig,num is " + std::to_string(c.signum)));
  const std::string report = run->report();
  EXPECT_THAT(report, StartsWith("==============[begin:"));
  EXPECT_THAT(report, HasSubstr("==============[end:"));
  if (c.duringCreation) {
    EXPECT_EQ(roomHeaders(report), (std::vector<std::string>{"1:0"}));
  } else {
    EXPECT_EQ(roomHeaders(report), (std::vector<std::string>{"1:1", "2:1"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, BenchmarkSignalTest,
                         ::testing::Values(SignalCase{"SigintDuringCreation", SIGINT, true},
                                           SignalCase{"SigtermDuringCreation", SIGTERM, true},
                                           SignalCase{"SigintDuringRun", SIGINT, false},
                                           SignalCase{"SigtermDuringRun", SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BenchmarkRunTest, RefusedCredentialsWriteOnlyTheEndBlock) {
  auto run = start({"--mcu=embedded", "--appkey=not_the_key", "--push_max_videos=0"});
  EXPECT_EQ(run->wait(), 255) << "the run ends by itself: it could not be set up";
  EXPECT_THAT(run->log(), HasSubstr("[Bench ] Engine init error (111 : "));
  EXPECT_TRUE(contains(
      run->report(),
      R"(^(\[failures\] [a-z]+=0\r\n){6}==============\[end:[-0-9:]+\]===============\r\n\r\n$)"))
      << run->report();
}

TEST_F(BenchmarkRunTest, RunEndsByItselfWhenTheServiceGivesUpEveryUser) {
  auto run = start({"--mcu=embedded://?latency_ms=1&drop_after_ms=6000", "--confnum=2",
                    "--user_count=2", "--push_max_videos=0"});
  EXPECT_EQ(run->wait(), 0);
  const std::string log = run->log();
  EXPECT_THAT(log, HasSubstr(kAllJoined));
  EXPECT_EQ(LumobenchProcess::count(log, " is leaving."), 4);
  EXPECT_THAT(log, HasSubstr(kQuitBegin));
  const std::string report = run->report();
  EXPECT_EQ(LumobenchProcess::count(report, "[clinet] join success"), 4);
  // Every room and user stays in the report, the users with their last
  // figures; the room headers count the users still there.
  EXPECT_EQ(roomHeaders(report), (std::vector<std::string>{"1:0", "2:0"}));
  EXPECT_EQ(LumobenchProcess::count(report, "|--[client:"), 4);
  EXPECT_EQ(LumobenchProcess::count(report, "|----[left] dropped by the service"), 4);
  EXPECT_THAT(report, HasSubstr("[failures] drops=4\r\n"));
}

// The record file made by lumo_mkrecord from the test clip, cut to `bytes`
// (all of it when 0); empty when the clip is not there.
std::string cutRecordOfTheClip(const TempDir& dir, size_t bytes) {
  const std::string clip = std::string(LUMO_TEST_DATA_DIR) + "/h264-cbp-aac-560x320.mp4";
  if (!std::filesystem::exists(clip)) return "";
  const std::string record = dir.file("clip.record");
  const std::string command =
      "'" LUMO_MKRECORD_BIN "' '" + clip + "' '" + record + "' '' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  if (bytes > 0) std::filesystem::resize_file(record, bytes);
  return record;
}

// A 5000-byte cut of a real clip ends inside its first frame: once this made
// the video reader spin on a whole core and write over 200 MB of identical
// log lines; later the run went on without video. Now it is refused at the
// start, before any room.
TEST_F(BenchmarkRunTest, RecordFileCutInsideItsFirstFrameIsRefusedAtStart) {
  const std::string record = cutRecordOfTheClip(m_dir, 5000);
  if (record.empty()) GTEST_SKIP() << "test clip " LUMO_TEST_DATA_DIR " not found";
  auto run = start({"--mcu=embedded://?latency_ms=1", "--confnum=1", "--user_count=2",
                    "--media_h264_file=" + record, "--join_interval_ms=50"});
  EXPECT_EQ(run->wait(), 255);
  const std::string log = run->log();
  EXPECT_EQ(LumobenchProcess::count(log, "media file " + record +
                                             ": the file ends inside its first frame record "
                                             "(4984 of its "),
            1);
  EXPECT_THAT(log, Not(HasSubstr("Scheduling new room")));
  EXPECT_LT(log.size(), 1u << 20) << "the log stays small";
}

// Cut inside a later frame, the file replays its whole frames and rewinds.
TEST_F(BenchmarkRunTest, RecordFileCutLaterReplaysItsWholeFrames) {
  const std::string record = cutRecordOfTheClip(m_dir, 100000);
  if (record.empty()) GTEST_SKIP() << "test clip " LUMO_TEST_DATA_DIR " not found";
  auto run = start({"--mcu=embedded://?latency_ms=1", "--confnum=1", "--user_count=2",
                    "--media_h264_file=" + record, "--join_interval_ms=50"});
  ASSERT_TRUE(run->waitForLog(kAllJoined));
  // The whole frames of the cut file last about two seconds.
  ASSERT_TRUE(run->waitForLog("from head to read", 3));
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  const std::string log = run->log();
  EXPECT_EQ(LumobenchProcess::count(log, "is damaged: the file ends inside frame "), 1);
  for (const UserStats& u : parseUsers(run->report())) EXPECT_GT(u.videoSent, 0) << u.userId;
}

// The join ticks come at the given pace; the users still join one after
// the other, each created after the previous one's result.
TEST_F(BenchmarkRunTest, JoinIntervalSetsThePaceOfTheJoins) {
  constexpr int kUsers = 8;
  auto run = start({"--mcu=embedded://?latency_ms=1", "--confnum=1",
                    "--user_count=" + std::to_string(kUsers), "--push_max_videos=0",
                    "--join_interval_ms=50"});
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(run->waitForLog(kAllJoined));
  // At the default pace of 500 ms the eight joins would take 3.5 s at least.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(3500));
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  const std::string log = run->log();
  size_t at = 0;
  for (int user = 1; user <= kUsers; ++user) {
    const std::string created = "[Room] Create client :" + std::to_string(user) + " ";
    const std::string joined = ":" + std::to_string(user) + " join ";
    at = log.find(created, at);
    ASSERT_NE(at, std::string::npos) << created;
    at = log.find(joined, at);
    ASSERT_NE(at, std::string::npos) << joined;
  }
}

}  // namespace
