// Helpers of the SDK tests and benchmarks: listeners that record what the
// SDK tells them, and a user of a room with its handle, modules and camera.
#ifndef SDK_SDK_TESTUTIL_H_
#define SDK_SDK_TESTUTIL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zarvo/lumo/lumo.h"

namespace lumo_test {

// A thread-safe list of event texts with waiting.
class EventLog {
 public:
  void add(std::string event);
  // Waits until an event starting with prefix exists; returns it, or "".
  std::string waitFor(const std::string& prefix, int timeoutMs = 5000);
  bool has(const std::string& prefix);
  int count(const std::string& prefix);
  std::vector<std::string> all();
  void clear();
  // Waits until pred() holds (checked on every event and every 10 ms).
  bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class EngineRecorder : public zarvo::lumo::ILumoEngine::IListener {
 public:
  void onInitResult(int result) override;
  void onScheduleRoomResult(unsigned int callId, int result, const std::string& roomId) override;
  void onCancelRoomResult(unsigned int callId, int result, const std::string& roomId) override;
  void onStartMixrecord(unsigned int callId, int result) override;
  void onStopMixrecord(unsigned int callId, int result) override;
  void onGetUsersCountResult(unsigned int callId, int result, const std::string& roomId,
                             int count) override;

  EventLog log;
  std::atomic<bool> calledInsideInit{false};
  std::atomic<bool> inInit{false};
};

// Starts the engine on address with the default credentials and waits for
// the outcome. Returns init's own result when it fails at once, else the
// outcome.
int startEngine(EngineRecorder& recorder, const std::string& address,
                const std::string& appKey = "trial_ident",
                const std::string& secret = "spare_value");
// Schedules a room and waits for its id ("" on failure; *result gets the code).
std::string scheduleRoom(EngineRecorder& recorder, int* result = nullptr, int maxAttendee = 0);

// A received picture.
struct ReceivedFrame {
  std::string deviceId;
  std::vector<uint8_t> bytes;
  uint32_t timestampMs;
};

// One user: its room handle, modules, camera and what it was told.
class TestUser : public zarvo::lumo::IRoom::IListener,
                 public zarvo::lumo::IMVideo::IListener,
                 public zarvo::lumo::IMAudio::IListener,
                 public zarvo::lumo::FakeVideoCapturer::Listener {
 public:
  TestUser(const std::string& roomId, const std::string& userId);
  ~TestUser() override;

  // Sets options and listeners and joins; waits for the outcome.
  int join(bool dropVideo = false, bool autoAudio = false, bool wait = true);
  // Publishes camera "cam" with {"video_name":"<room>-<user>"}; waits for the result.
  int publish();
  int subscribe(const std::string& deviceId);
  int openMicrophone();
  // The whole tear-down as the benchmark does it.
  void stop(bool close = false);

  int sendFrame(const std::vector<uint8_t>& frame, unsigned long timestampMs);
  std::vector<ReceivedFrame> frames();
  std::string deviceId() const { return userId + "_cam"; }

  // IRoom::IListener
  void onJoinResult(int result) override;
  void onLeaveIndication(int reason, const std::string& userId) override;
  void onConnectionStatus(zarvo::lumo::ConnectionStatus status) override;
  void onUserJoinNotify(const zarvo::lumo::User& user) override;
  void onUserLeaveNotify(const zarvo::lumo::User& user, int reason) override;
  void onStreamKeepAliveTimeoutNotify(const std::string& deviceId) override;
  // IMVideo::IListener
  void onCameraStatusNotify(zarvo::lumo::DeviceStatus status, const std::string& deviceId) override;
  void onCameraDataNotify(const std::string& deviceId,
                          const zarvo::lumo::EncodedVideoFrame& frame) override;
  void onPublishCameraNotify(const zarvo::lumo::Camera& camera) override;
  void onUnpublishCameraNotify(const zarvo::lumo::Camera& camera) override;
  void onSubscribeResult(int result, const std::string& deviceId) override;
  void onPublishLocalResult(int result, const std::string& streamId) override;
  // IMAudio::IListener
  void onOpenMicrophoneResult(int result) override;
  // FakeVideoCapturer::Listener
  bool OnStart() override;
  void OnStop() override;

  const std::string roomId;
  const std::string userId;
  zarvo::lumo::IRoom* room = nullptr;
  zarvo::lumo::IMVideo* video = nullptr;
  zarvo::lumo::IMAudio* audio = nullptr;
  zarvo::lumo::FakeVideoCapturer* capturer = nullptr;
  EventLog log;
  bool keepFrames = true;  // false: only count them
  std::atomic<long long> framesReceived{0};

 private:
  std::mutex framesMutex_;
  std::vector<ReceivedFrame> frames_;
};

// A synthetic H.264 access unit: SPS/PPS/IDR (key) or one non-IDR slice,
// with 4-byte start codes; payload bytes vary with seed.
std::vector<uint8_t> syntheticFrame(size_t sliceBytes, bool key, uint32_t seed);

}  // namespace lumo_test

#endif  // SDK_SDK_TESTUTIL_H_
