// A result's detail travels with the result: two users failing with the same
// code at the same moment each read their own reason in their call-back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "api/room_handle.h"
#include "backend/result.h"
#include "zarvo/lumo/engine.h"
#include "zarvo/lumo/errors.h"

namespace lumo {
namespace {

using namespace zarvo::lumo;

// Reads the text of its join result once the other user's result has been
// delivered too, so both failures are in flight together.
struct ReasonReader : IRoom::IListener {
  std::atomic<int>* arrived = nullptr;
  std::string message;
  void onJoinResult(int result) override {
    ++*arrived;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (*arrived < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    message = ILumoEngine::getErrorMessage(result);
  }
};

TEST(ResultDetailConcurrencyTest, TwoUsersFailingWithOneCodeEachReadTheirOwnReason) {
  std::atomic<int> arrived{0};
  ReasonReader aliceReader, bobReader;
  aliceReader.arrived = bobReader.arrived = &arrived;
  auto alice = std::make_shared<RoomHandle>("1234", "alice");
  auto bob = std::make_shared<RoomHandle>("1234", "bob");
  alice->setListener(&aliceReader);
  bob->setListener(&bobReader);
  std::thread aliceThread(
      [&] { alice->joinResult(Result(kLumoErrRoomFull, "Janus: room 1234 is full (alice)")); });
  std::thread bobThread(
      [&] { bob->joinResult(Result(kLumoErrRoomFull, "Janus: room 1234 is full (bob)")); });
  aliceThread.join();
  bobThread.join();
  EXPECT_NE(aliceReader.message.find("(alice)"), std::string::npos) << aliceReader.message;
  EXPECT_NE(bobReader.message.find("(bob)"), std::string::npos) << bobReader.message;
  // Outside a call-back, no user's reason shows.
  EXPECT_EQ(ILumoEngine::getErrorMessage(kLumoErrRoomFull).find("Janus"), std::string::npos);
  alice->release();
  bob->release();
}

}  // namespace
}  // namespace lumo
