// JanusService against a stand-in Janus that answers one member's requests
// late: the other members' requests go ahead of it.
#include <gtest/gtest.h>

#include <future>

#include "janus/service/janus_service.h"
#include "janus/service/testing/janus_service_testutil.h"
#include "janus/signaling/testing/fake_janus_testutil.h"
#include "zarvo/lumo/errors.h"

namespace lumo {
namespace janus {
namespace {

using lumo_test::FakeJanus;
using lumo_test::RecordingMember;
using namespace zarvo::lumo;

class ScheduleRecorder : public EngineEvents {
 public:
  void scheduleRoomResult(unsigned int, const lumo::Result& result,
                          const std::string& roomId) override {
    scheduled_.set_value({result.code, roomId});
  }
  void cancelRoomResult(unsigned int, const lumo::Result&, const std::string&) override {}
  void getRoomResult(unsigned int, const lumo::Result&, const RoomInfo&) override {}
  void usersCountResult(unsigned int, const lumo::Result&, const std::string&, int) override {}
  void mixRecordStarted(unsigned int, const lumo::Result&) override {}
  void mixRecordStopped(unsigned int, const lumo::Result&) override {}

  std::future<std::pair<int, std::string>> scheduled() { return scheduled_.get_future(); }

 private:
  std::promise<std::pair<int, std::string>> scheduled_;
};

class JanusServiceLanesConcurrencyTest : public ::testing::TestWithParam<bool> {};

TEST_P(JanusServiceLanesConcurrencyTest, SlowAnswersHoldUpOnlyTheirMember) {
  std::string error;
  // Every answer to the member "slow" comes 3 s late (within the 10 s a
  // request may take).
  auto fake = FakeJanus::start({"--slow-display", "slow", "--delay", "3"}, &error);
  ASSERT_TRUE(fake) << error;
  ScheduleRecorder engine;
  int code = 0;
  auto service =
      createJanusService(GetParam() ? fake->wsUrl() : fake->httpUrl(), engine, &code, &error);
  ASSERT_TRUE(service) << error;
  std::promise<int> connected;
  service->connect("", "", [&](const Result& result) { connected.set_value(result.code); });
  ASSERT_EQ(connected.get_future().get(), kLumoOk);
  auto scheduled = engine.scheduled();
  service->scheduleRoom(1, RoomInfo(), 1);
  const auto [result, scheduledRoom] = scheduled.get();
  ASSERT_EQ(result, kLumoOk);
  const std::string roomId = scheduledRoom;  // clang's C++17 lambdas cannot capture a binding

  auto join = [&](const std::string& userId) {
    auto member = std::make_shared<RecordingMember>(roomId, userId);
    User user;
    user.userId = userId;
    service->join(member, user, member->session(), 1);
    return member;
  };
  auto slow = join("slow");
  std::vector<std::shared_ptr<RecordingMember>> others;
  for (const char* userId : {"a", "b", "c"}) others.push_back(join(userId));
  for (const auto& member : others) EXPECT_EQ(member->waitFor("join"), "join 0");
  // All three in while the slow member's answer is still on its way.
  EXPECT_EQ(slow->waitFor("join", 0), "");
  EXPECT_EQ(slow->waitFor("join"), "join 0");
  service->shutdown();
}

INSTANTIATE_TEST_SUITE_P(Transports, JanusServiceLanesConcurrencyTest,
                         ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WebSocket" : "Http"; });

}  // namespace
}  // namespace janus
}  // namespace lumo
