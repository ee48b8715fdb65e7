#include "engine/engine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "testsupport/log_capture.h"

namespace {

class RecordingSink : public IEngineSink {
 public:
  void onInitResult(int result) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initResults.push_back(result);
    m_changed.notify_all();
  }
  void onScheduleResult(unsigned int callId, int result, const std::string& roomId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scheduled[callId] = {result, roomId};
    m_changed.notify_all();
  }

  bool waitInit(int* result) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return !m_initResults.empty(); })) {
      return false;
    }
    *result = m_initResults.front();
    return true;
  }
  bool waitScheduled(unsigned int callId, std::pair<int, std::string>* outcome) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return m_scheduled.count(callId) > 0; })) {
      return false;
    }
    *outcome = m_scheduled[callId];
    return true;
  }
  size_t initResults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initResults.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<int> m_initResults;
  std::map<unsigned int, std::pair<int, std::string>> m_scheduled;
};

TEST(EngineTest, StartsTheEmbeddedServiceAndSchedulesRooms) {
  LogCapture log;
  RecordingSink sink;
  Engine engine("embedded", "trial_ident", "spare_value", "info", "");
  ASSERT_TRUE(engine.init(&sink));
  int result = -1;
  ASSERT_TRUE(sink.waitInit(&result));
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(log.has(google::GLOG_INFO, "init,level=info,file="));

  zarvo::lumo::RoomInfo info;
  info.roomName = "benchmark 1";
  ASSERT_EQ(engine.schedule(7, info), 0);
  std::pair<int, std::string> outcome;
  ASSERT_TRUE(sink.waitScheduled(7, &outcome));
  EXPECT_EQ(outcome.first, 0);
  EXPECT_FALSE(outcome.second.empty());
  engine.cancel(8, outcome.second);
}

TEST(EngineTest, WrongSecretIsReportedThroughTheSink) {
  RecordingSink sink;
  Engine engine("embedded", "trial_ident", "not the secret", "info", "");
  ASSERT_TRUE(engine.init(&sink));
  int result = 0;
  ASSERT_TRUE(sink.waitInit(&result));
  EXPECT_EQ(result, zarvo::lumo::kLumoErrAuthFailed);
  EXPECT_FALSE(Engine::getErrorMessage(result).empty());
}

TEST(EngineTest, RefusedStartUpLogsTheCodeAndForgetsTheSink) {
  LogCapture log;
  RecordingSink sink;
  Engine engine("tcp://127.0.0.1:1", "trial_ident", "spare_value", "info", "");
  EXPECT_FALSE(engine.init(&sink));
  std::string expected = "Init engine failed (" +
                         std::to_string(zarvo::lumo::kLumoErrBadServerAddress) + ":" +
                         Engine::getErrorMessage(zarvo::lumo::kLumoErrBadServerAddress) + ")";
  EXPECT_TRUE(log.has(google::GLOG_ERROR, expected)) << expected;
  // A callback that comes anyway is dropped.
  engine.onInitResult(0);
  EXPECT_EQ(sink.initResults(), 0u);
}

TEST(EngineTest, MixedRecordingLogsUserIdsBeforeVideoNames) {
  LogCapture log;
  RecordingSink sink;
  Engine engine("embedded", "trial_ident", "spare_value", "info", "");
  ASSERT_TRUE(engine.init(&sink));
  int result = -1;
  ASSERT_TRUE(sink.waitInit(&result));
  std::string room = "no-such-room";
  std::string videoNames = "v1:v2";
  std::string userIds = "u1:u2";
  std::string file;
  EXPECT_TRUE(engine.startMixrecord(4, room, videoNames, userIds, file));
  EXPECT_TRUE(log.has(google::GLOG_INFO,
                      "startMixrecord,callId=4,roomid=no-such-room,userids=u1:u2,"
                      "videonames=v1:v2,mix_record_file="));
  // The unknown room is refused; the outcome is only logged.
  EXPECT_TRUE(
      log.waitFor(google::GLOG_INFO,
                  "onStartMixrecord=4,result" + std::to_string(zarvo::lumo::kLumoErrRoomNotFound)));
  EXPECT_TRUE(engine.stopMixrecord(5, room));
  EXPECT_TRUE(log.has(google::GLOG_INFO, "stopMixrecord,callId=5,roomid=no-such-room"));
  EXPECT_TRUE(log.waitFor(google::GLOG_INFO, "onStopMixrecord=5,result" +
                                                 std::to_string(zarvo::lumo::kLumoErrNoRecording)));
}

}  // namespace
