#include "room/room.h"

#include <gtest/gtest.h>
#include <zarvo/lumo/capturer.h>

#include <mutex>
#include <vector>

#include "audio/audio.h"
#include "testsupport/embedded_service.h"
#include "testsupport/log_capture.h"
#include "video/video.h"

namespace {

// Records what the wrappers report to their user.
class RecordingUser : public IRoomSink,
                      public IVideoSink,
                      public zarvo::lumo::FakeVideoCapturer::Listener {
 public:
  struct Camera {
    std::string userName, userId, deviceName, deviceId;
  };

  void onJoinResult(int result) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_joinResults.push_back(result);
  }
  void onStatus(zarvo::lumo::ConnectionStatus status) override {}
  void onCamera(const std::string& userName, const std::string& userId,
                const std::string& deviceName, const std::string& deviceId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cameras.push_back({userName, userId, deviceName, deviceId});
  }
  void onLocalCamera(const std::string& userName, const std::string& userId,
                     const std::string& deviceName, const std::string& deviceId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_localCameras.push_back({userName, userId, deviceName, deviceId});
  }
  void onCameraRemoved(const std::string& deviceId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.push_back(deviceId);
  }
  void onSubResult(int result, const std::string& deviceId) override {}
  void onPublishFailed(int result) override {}
  bool OnStart() override { return true; }
  void OnStop() override {}

  std::vector<int> joinResults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_joinResults;
  }
  std::vector<Camera> cameras() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameras;
  }
  std::vector<Camera> localCameras() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localCameras;
  }
  std::vector<std::string> removed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_removed;
  }

 private:
  std::mutex m_mutex;
  std::vector<int> m_joinResults;
  std::vector<Camera> m_cameras;
  std::vector<Camera> m_localCameras;
  std::vector<std::string> m_removed;
};

// One user of a room through the three wrappers, as a Client builds them.
struct WrappedUser {
  WrappedUser(const std::string& roomId, const std::string& userId) {
    room = std::make_shared<Room>(&user, roomId, userId, "name-" + userId, false, false);
    audio = std::make_shared<Audio>(room);
    video = std::make_shared<Video>(room, &user, 0, 0);
    room->init(audio, video);
  }
  ~WrappedUser() {
    room->uninit(false);
    if (capturer != nullptr) zarvo::lumo::FakeVideoCapturer::Destroy(capturer);
  }
  bool joinAndWait() {
    size_t before = user.joinResults().size();
    if (!room->join()) return false;
    if (!waitUntil([&] { return user.joinResults().size() > before; })) return false;
    return user.joinResults().back() == 0;
  }
  int publish(const std::string& cameraId) {
    capturer = zarvo::lumo::FakeVideoCapturer::Create(&user, zarvo::lumo::kFourccH264, false);
    zarvo::lumo::Camera camera;
    camera.id = cameraId;
    camera.name = "name-" + cameraId;
    zarvo::lumo::CameraCapability capability;
    capability.width = 640;
    capability.height = 480;
    capability.maxFPS = 20;
    camera.publishOptions.setStreamOptions(zarvo::lumo::kStreamMain, capability,
                                           zarvo::lumo::codec_h264);
    return video->pub(camera, capturer);
  }

  RecordingUser user;
  std::shared_ptr<Room> room;
  std::shared_ptr<Audio> audio;
  std::shared_ptr<Video> video;
  zarvo::lumo::FakeVideoCapturer* capturer = nullptr;
};

class RoomTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.ready());
    m_roomId = m_service.scheduleRoom();
    ASSERT_FALSE(m_roomId.empty());
  }

  EmbeddedService m_service;
  std::string m_roomId;
};

TEST_F(RoomTest, RejoinKeepsTheSameHandleUntilReleased) {
  LogCapture log;
  WrappedUser a(m_roomId, "user-a");
  ASSERT_TRUE(a.joinAndWait());
  zarvo::lumo::IRoom* first = a.room->handle();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(zarvo::lumo::IRoom::obtain(m_roomId, "user-a"), first);
  EXPECT_TRUE(log.has(google::GLOG_INFO, "Room join usedtls :0"));

  // A second attempt (already joined: refused at once) repeats every step
  // on the same handle.
  a.room->join();
  EXPECT_EQ(a.room->handle(), first);

  EXPECT_EQ(a.room->uninit(false), 0);
  EXPECT_FALSE(a.room->hasHandle());
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[room ] Room::uninit begin,close=0"));
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[room ] video::uninit "));
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[room ] audio::uninit "));
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[room ] Room::uninit3 "));
}

TEST_F(RoomTest, WithoutHandleEverythingAnswersEmpty) {
  LogCapture log;
  RecordingUser user;
  Room room(&user, m_roomId, "user-x", "name-x", false, false);
  room.dontDecode(true);
  EXPECT_FALSE(room.enableStats(true));
  EXPECT_EQ(room.getRoomStats().bytes_sent, 0);
  EXPECT_EQ(room.getVideoStats().bytes_sent, 0);
  EXPECT_EQ(room.uninit(true), -1);
  EXPECT_TRUE(log.has(google::GLOG_INFO, "[room ] Room::uninit "));
  // An empty room id gives no handle: the join is not attempted.
  Room nowhere(&user, "", "user-x", "name-x", false, false);
  EXPECT_FALSE(nowhere.join());
}

class RoomCloseTest : public RoomTest, public testing::WithParamInterface<bool> {};

TEST_P(RoomCloseTest, CloseEndsTheRoomLeaveOnlyLeaves) {
  bool close = GetParam();
  WrappedUser a(m_roomId, "user-a");
  ASSERT_TRUE(a.joinAndWait());
  EXPECT_EQ(a.room->uninit(close), 0);
  WrappedUser b(m_roomId, "user-b");
  ASSERT_TRUE(b.room->join());
  ASSERT_TRUE(waitUntil([&] { return !b.user.joinResults().empty(); }));
  EXPECT_EQ(b.user.joinResults()[0], close ? zarvo::lumo::kLumoErrRoomClosed : 0);
}

INSTANTIATE_TEST_SUITE_P(Both, RoomCloseTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Close" : "Leave";
                         });

TEST_F(RoomTest, RemoteCamerasAreQueuedAndRemoved) {
  WrappedUser a(m_roomId, "user-a");
  WrappedUser b(m_roomId, "user-b");
  ASSERT_TRUE(a.joinAndWait());
  ASSERT_TRUE(b.joinAndWait());
  ASSERT_EQ(b.publish("cam-b"), 0);

  ASSERT_TRUE(waitUntil([&] { return !a.user.cameras().empty(); }));
  RecordingUser::Camera seen = a.user.cameras()[0];
  EXPECT_EQ(seen.userId, "user-b");
  EXPECT_EQ(seen.userName, "name-user-b");
  EXPECT_EQ(seen.deviceName, "name-cam-b");
  ASSERT_EQ(a.video->remoteCameras().size(), 1u);
  EXPECT_EQ(a.video->remoteCameras()[0].deviceId, seen.deviceId);
  EXPECT_EQ(a.video->remoteCameras()[0].codec, zarvo::lumo::codec_h264);
  // The publisher hears of its own camera as local, and nothing is queued.
  ASSERT_TRUE(waitUntil([&] { return !b.user.localCameras().empty(); }));
  EXPECT_EQ(b.user.localCameras()[0].deviceId, seen.deviceId);
  EXPECT_TRUE(b.video->remoteCameras().empty());
  ASSERT_TRUE(waitUntil([&] { return !b.video->streamIds().empty(); }));

  // A status other than "lost" keeps the camera; an unpublication of a
  // camera never queued reports nothing.
  a.video->onCameraStatusNotify(zarvo::lumo::kDeviceMuted, seen.deviceId);
  zarvo::lumo::Camera unknown;
  unknown.id = "user-z_cam-z";
  a.video->onUnpublishCameraNotify(unknown);
  EXPECT_EQ(a.video->remoteCameras().size(), 1u);
  EXPECT_TRUE(a.user.removed().empty());

  // The real unpublication removes it once.
  b.room->uninit(false);
  ASSERT_TRUE(waitUntil([&] { return !a.user.removed().empty(); }));
  EXPECT_EQ(a.user.removed(), std::vector<std::string>{seen.deviceId});
  EXPECT_TRUE(a.video->remoteCameras().empty());
}

TEST_F(RoomTest, LostCameraIsRemovedLikeAnUnpublication) {
  WrappedUser a(m_roomId, "user-a");
  WrappedUser b(m_roomId, "user-b");
  ASSERT_TRUE(a.joinAndWait());
  ASSERT_TRUE(b.joinAndWait());
  ASSERT_EQ(b.publish("cam-b"), 0);
  ASSERT_TRUE(waitUntil([&] { return !a.user.cameras().empty(); }));
  std::string deviceId = a.user.cameras()[0].deviceId;
  a.video->onCameraStatusNotify(zarvo::lumo::kDeviceLost, deviceId);
  EXPECT_EQ(a.user.removed(), std::vector<std::string>{deviceId});
  EXPECT_TRUE(a.video->remoteCameras().empty());
}

TEST_F(RoomTest, BitrateRangeIsAppliedOnceAfterTheFirstPublication) {
  WrappedUser a(m_roomId, "user-a");
  ASSERT_TRUE(a.joinAndWait());
  a.video->SetVideoBitrate(1280, 720);
  EXPECT_EQ(a.video->appliedBitrate(), (BitrateRange{0, 0}));

  ASSERT_EQ(a.publish("cam-a"), 0);
  ASSERT_TRUE(waitUntil([&] { return !a.video->streamIds().empty(); }));
  a.video->SetVideoBitrate(1280, 720);
  EXPECT_EQ(a.video->appliedBitrate(), (BitrateRange{1000000, 2000000}));
  a.video->SetVideoBitrate(1920, 1080);
  EXPECT_EQ(a.video->appliedBitrate(), (BitrateRange{1000000, 2000000}));
}

}  // namespace
