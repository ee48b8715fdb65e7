// Users torn down from inside their own call-backs (connection given up)
// while frames are fed and while the owner stops every room, as the
// benchmark does: no call-back may reach a destroyed user, nothing may
// deadlock, and nothing may survive the shut-down.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "api/room_handle.h"
#include "embedded/service_threads.h"
#include "testing/sdk_testutil.h"

namespace lumo_test {
namespace {

using namespace zarvo::lumo;

class Owner;

// A user as the benchmark builds it; it is destroyed by its owner, also from
// inside its own onConnectionStatus.
class StressUser : public IRoom::IListener,
                   public IMVideo::IListener,
                   public FakeVideoCapturer::Listener {
 public:
  StressUser(Owner& owner, int index, std::string roomId)
      : owner_(owner), index_(index), roomId_(std::move(roomId)) {}
  ~StressUser() override {
    video_->unsubscribeAll();
    video_->unpublishAll();
    video_->stopPreview("");
    video_->setListener(nullptr);
    if (room_->isWorking()) room_->leave(0);
    room_->setListener(nullptr);
    room_->release();
    FakeVideoCapturer::Destroy(capturer_);
    alive_ = false;  // from here on no call-back may start
  }

  void join() {
    const std::string userId = "u" + std::to_string(index_);
    room_ = IRoom::obtain(roomId_, userId);
    const bool drop = index_ % 2 == 0;
    room_->setOption(kRoomOptionDropVideoData, &drop);
    room_->setListener(this);
    video_ = IMVideo::getVideo(room_);
    video_->setListener(this);
    capturer_ = FakeVideoCapturer::Create(this, kFourccH264, false);
    User user;
    user.userId = userId;
    user.userName = userId;
    room_->join(user, "", 0);
  }

  void feed(const std::vector<uint8_t>& frame, unsigned long timestamp) {
    if (capturer_->isReady())
      capturer_->inputEncodedFrame(timestamp, 640, 480, frame.data(), frame.size());
  }

  void onJoinResult(int result) override {
    check();
    if (result != kLumoOk) return;
    Camera camera;
    camera.id = "cam";
    video_->publishLocalCamera(camera, capturer_);
  }
  void onConnectionStatus(ConnectionStatus status) override;
  void onPublishCameraNotify(const Camera& camera) override {
    check();
    if (!video_->isLocalCamera(camera)) video_->subscribe(camera.id);
  }
  void onCameraDataNotify(const std::string&, const EncodedVideoFrame& frame) override {
    check();
    frames_ += frame.size > 0;
  }
  void onUnpublishCameraNotify(const Camera&) override { check(); }
  void onCameraStatusNotify(DeviceStatus, const std::string&) override { check(); }
  bool OnStart() override {
    check();
    return true;
  }
  void OnStop() override { check(); }

 private:
  // A call-back into a destroyed user fails here (and ASan sees the read).
  void check() { EXPECT_TRUE(alive_.load()) << "call-back after tear-down"; }

  Owner& owner_;
  const int index_;
  const std::string roomId_;
  std::atomic<bool> alive_{true};
  std::atomic<int> frames_{0};
  IRoom* room_ = nullptr;
  IMVideo* video_ = nullptr;
  FakeVideoCapturer* capturer_ = nullptr;
};

// The room's owner: users under a recursive lock, like a conference.
class Owner {
 public:
  void add(int index, const std::string& roomId) {
    auto user = std::make_unique<StressUser>(*this, index, roomId);
    StressUser* raw = user.get();
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      users_[index] = std::move(user);
    }
    raw->join();  // not under the lock, so its call-backs are not blocked
  }

  // From the user's own call-back: the user is destroyed here. While the
  // owner stops every user it holds the lock and waits for running
  // call-backs, so a call-back gives up instead of blocking on that lock.
  void onUserGone(int index) {
    std::unique_ptr<StressUser> gone;
    std::unique_lock<std::recursive_mutex> lock(mutex_, std::try_to_lock);
    while (!lock.owns_lock()) {
      if (stopping_) return;  // stopAll destroys the user
      std::this_thread::yield();
      lock.try_lock();
    }
    auto it = users_.find(index);
    if (it == users_.end()) return;
    gone = std::move(it->second);
    users_.erase(it);
    ++dropped;
    gone.reset();
  }

  void feedAll(const std::vector<uint8_t>& frame, unsigned long timestamp) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& entry : users_) entry.second->feed(frame, timestamp);
  }

  // Stops every user while holding the lock the call-backs need.
  void stopAll() {
    stopping_ = true;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    users_.clear();
  }

  std::atomic<int> dropped{0};

 private:
  std::atomic<bool> stopping_{false};
  std::recursive_mutex mutex_;  // guards users_
  std::map<int, std::unique_ptr<StressUser>> users_;
};

void StressUser::onConnectionStatus(ConnectionStatus status) {
  check();
  if (status != kConnectionGivenUp) return;
  Owner& owner = owner_;
  const int index = index_;
  owner.onUserGone(index);  // destroys this user: nothing of it is touched afterwards
}

// Waits until every SDK thread has run what was posted to it so far.
void drainSdkThreads() {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::shared_ptr<std::atomic<bool>>> flags;
    auto post = [&](const std::shared_ptr<lumo::TaskThread>& thread) {
      auto flag = std::make_shared<std::atomic<bool>>(false);
      if (thread->post([flag] { *flag = true; })) flags.push_back(flag);
    };
    post(lumo::ServiceThreads::get().signalling());
    for (int i = 0; i < 64; ++i) post(lumo::ServiceThreads::get().strandFor(std::to_string(i)));
    for (auto& flag : flags) {
      while (!*flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(TeardownStressTest, UsersDroppedFedAndStoppedAtOnce) {
  const int kRounds = 6;
  const int kRooms = 6;
  const int kUsersPerRoom = 5;
  std::mt19937 random(12345);
  int totalDropped = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EngineRecorder engine;
    ASSERT_EQ(startEngine(engine, "embedded://?latency_ms=1&drop_after_ms=40&loss=5"), kLumoOk);
    std::vector<std::unique_ptr<Owner>> owners;
    for (int r = 0; r < kRooms; ++r) {
      const std::string roomId = scheduleRoom(engine);
      ASSERT_FALSE(roomId.empty());
      owners.push_back(std::make_unique<Owner>());
      for (int u = 0; u < kUsersPerRoom; ++u) owners.back()->add(u + 1, roomId);
    }
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
      const std::vector<uint8_t> key = syntheticFrame(6000, true, 1);
      const std::vector<uint8_t> delta = syntheticFrame(1800, false, 2);
      for (unsigned long ts = 0; feeding; ts += 40) {
        for (auto& owner : owners) owner->feedAll(ts % 400 == 0 ? key : delta, ts);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    // Stop at a different moment each round: before, during and after the drops.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 80));
    for (auto& owner : owners) owner->stopAll();
    feeding = false;
    feeder.join();
    ILumoEngine::Instance()->uninit();
    drainSdkThreads();
    for (auto& owner : owners) totalDropped += owner->dropped;
    owners.clear();
    EXPECT_EQ(lumo::RoomHandle::liveHandles(), 0u);
  }
  RecordProperty("dropped_users", totalDropped);
}

// Detaching a listener while its call-back is blocked on a lock waits for
// the call-back, however long it is blocked, so that the listener can be
// freed as soon as setListener(nullptr) returns.
TEST(TeardownStressTest, DetachWaitsForABlockedCallBackBeforeTheListenerIsFreed) {
  EngineRecorder engine;
  ASSERT_EQ(startEngine(engine, "embedded://?latency_ms=1&drop_after_ms=20"), kLumoOk);
  const std::string roomId = scheduleRoom(engine);
  std::mutex ownerLock;
  struct Blocking : IRoom::IListener {
    std::mutex* lock = nullptr;
    std::atomic<bool> entered{false};
    int givenUp = 0;
    void onConnectionStatus(ConnectionStatus status) override {
      if (status != kConnectionGivenUp) return;
      entered = true;
      std::lock_guard<std::mutex> hold(*lock);
      ++givenUp;  // a use after free if detach returned before this
    }
  };
  auto listener = std::make_unique<Blocking>();
  listener->lock = &ownerLock;
  IRoom* room = IRoom::obtain(roomId, "blocked");
  room->setListener(listener.get());
  User user;
  user.userId = "blocked";
  std::unique_lock<std::mutex> hold(ownerLock);
  ASSERT_EQ(room->join(user, "", 0), kLumoOk);
  while (!listener->entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> detached{false};
  std::thread detacher([&] {
    room->setListener(nullptr);
    detached = true;
    listener.reset();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(detached.load()) << "detach returned while the call-back was blocked";
  hold.unlock();
  detacher.join();
  room->release();
  ILumoEngine::Instance()->uninit();
  drainSdkThreads();
}

}  // namespace
}  // namespace lumo_test
