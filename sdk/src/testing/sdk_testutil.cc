#include "testing/sdk_testutil.h"

namespace lumo_test {

using namespace zarvo::lumo;

void EventLog::add(std::string event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
  changed_.notify_all();
}

std::string EventLog::waitFor(const std::string& prefix, int timeoutMs) {
  std::string found;
  waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& event : events_) {
          if (event.compare(0, prefix.size(), prefix) == 0) {
            found = event;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

bool EventLog::has(const std::string& prefix) { return count(prefix) > 0; }

int EventLog::count(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& event : events_) n += event.compare(0, prefix.size(), prefix) == 0;
  return n;
}

std::vector<std::string> EventLog::all() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

void EventLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

bool EventLog::waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(10));
  }
  return true;
}

void EngineRecorder::onInitResult(int result) {
  if (inInit) calledInsideInit = true;
  log.add("init:" + std::to_string(result));
}
void EngineRecorder::onScheduleRoomResult(unsigned int callId, int result,
                                          const std::string& roomId) {
  log.add("schedule:" + std::to_string(callId) + ":" + std::to_string(result) + ":" + roomId);
}
void EngineRecorder::onCancelRoomResult(unsigned int callId, int result,
                                        const std::string& roomId) {
  log.add("cancel:" + std::to_string(callId) + ":" + std::to_string(result));
}
void EngineRecorder::onStartMixrecord(unsigned int callId, int result) {
  log.add("mixstart:" + std::to_string(callId) + ":" + std::to_string(result));
}
void EngineRecorder::onStopMixrecord(unsigned int callId, int result) {
  log.add("mixstop:" + std::to_string(callId) + ":" + std::to_string(result));
}
void EngineRecorder::onGetUsersCountResult(unsigned int callId, int result,
                                           const std::string& roomId, int count) {
  log.add("users:" + std::to_string(callId) + ":" + std::to_string(count));
}

int startEngine(EngineRecorder& recorder, const std::string& address, const std::string& appKey,
                const std::string& secret) {
  ILumoEngine* engine = ILumoEngine::Instance();
  recorder.inInit = true;
  const int accepted = engine->init(&recorder, address, appKey, secret);
  recorder.inInit = false;
  if (accepted != kLumoOk) return accepted;
  const std::string outcome = recorder.log.waitFor("init:");
  return outcome.empty() ? -1 : std::stoi(outcome.substr(5));
}

std::string scheduleRoom(EngineRecorder& recorder, int* result, int maxAttendee) {
  RoomInfo info;
  info.roomName = "test room";
  info.maxAttendee = maxAttendee;
  unsigned int callId = 0;
  int code = ILumoEngine::Instance()->scheduleRoom(callId, info);
  std::string roomId;
  if (code == kLumoOk) {
    const std::string event = recorder.log.waitFor("schedule:" + std::to_string(callId) + ":");
    const size_t second = event.find(':', event.find(':') + 1);
    const size_t third = event.find(':', second + 1);
    code = event.empty() ? -1 : std::stoi(event.substr(second + 1, third - second - 1));
    roomId = event.empty() ? "" : event.substr(third + 1);
  }
  if (result) *result = code;
  return roomId;
}

TestUser::TestUser(const std::string& roomId, const std::string& userId)
    : roomId(roomId), userId(userId) {}

TestUser::~TestUser() { stop(); }

int TestUser::join(bool dropVideo, bool autoAudio, bool wait) {
  room = IRoom::obtain(roomId, userId);
  if (!room) return -1;
  room->setOption(kRoomOptionDropVideoData, &dropVideo);
  room->setOption(kRoomOptionDropAudioData, &dropVideo);
  room->setOption(kRoomOptionAutoSubscribeAudio, &autoAudio);
  room->setListener(this);
  video = IMVideo::getVideo(room);
  audio = IMAudio::getAudio(room);
  video->setListener(this);
  audio->setListener(this);
  User user;
  user.userId = userId;
  user.userName = "name-" + userId;
  const int accepted = room->join(user, "", 0);
  if (accepted != kLumoOk || !wait) return accepted;
  const std::string outcome = log.waitFor("join:");
  return outcome.empty() ? -1 : std::stoi(outcome.substr(5));
}

int TestUser::publish() {
  capturer = FakeVideoCapturer::Create(this, kFourccH264, false);
  Camera camera;
  camera.id = "cam";
  camera.name = "camera of " + userId;
  camera.description = "{\"video_name\":\"" + roomId + "-" + userId + "\"}";
  CameraCapability capability;
  capability.width = 640;
  capability.height = 480;
  capability.maxFPS = 25;
  camera.publishOptions.setStreamOptions(kStreamMain, capability, codec_h264);
  const int accepted = video->publishLocalCamera(camera, capturer);
  if (accepted != kLumoOk) return accepted;
  const std::string outcome = log.waitFor("published:");
  return outcome.empty() ? -1 : std::stoi(outcome.substr(10));
}

int TestUser::subscribe(const std::string& deviceId) {
  const int accepted = video->subscribe(deviceId);
  if (accepted != kLumoOk) return accepted;
  const std::string outcome = log.waitFor("subscribed:" + deviceId);
  return outcome.empty() ? -1 : std::stoi(outcome.substr(outcome.rfind(':') + 1));
}

int TestUser::openMicrophone() {
  const int accepted = audio->openMicrophone();
  if (accepted != kLumoOk) return accepted;
  const std::string outcome = log.waitFor("mic:");
  return outcome.empty() ? -1 : std::stoi(outcome.substr(4));
}

void TestUser::stop(bool close) {
  if (room) {
    video->unsubscribeAll();
    video->unpublishAll();
    video->stopPreview("");
    video->setListener(nullptr);
    if (audio->isMicrophoneOpen()) audio->closeMicrophone();
    audio->setListener(nullptr);
    if (close) {
      room->close();
    } else if (room->isWorking()) {
      room->leave(0);
    }
    room->setListener(nullptr);
    room->release();
    room = nullptr;
  }
  if (capturer) {
    FakeVideoCapturer::Destroy(capturer);
    capturer = nullptr;
  }
}

int TestUser::sendFrame(const std::vector<uint8_t>& frame, unsigned long timestampMs) {
  return capturer->inputEncodedFrame(timestampMs, 640, 480, frame.data(), frame.size());
}

std::vector<ReceivedFrame> TestUser::frames() {
  std::lock_guard<std::mutex> lock(framesMutex_);
  return frames_;
}

void TestUser::onJoinResult(int result) { log.add("join:" + std::to_string(result)); }
void TestUser::onLeaveIndication(int reason, const std::string& who) {
  log.add("leave:" + std::to_string(reason));
}
void TestUser::onConnectionStatus(ConnectionStatus status) {
  log.add("status:" + std::to_string(status));
}
void TestUser::onUserJoinNotify(const User& user) { log.add("userjoin:" + user.userId); }
void TestUser::onUserLeaveNotify(const User& user, int reason) {
  log.add("userleave:" + user.userId);
}
void TestUser::onStreamKeepAliveTimeoutNotify(const std::string& deviceId) {
  log.add("keepalive:" + deviceId);
}
void TestUser::onCameraStatusNotify(DeviceStatus status, const std::string& deviceId) {
  log.add("camstatus:" + std::to_string(status) + ":" + deviceId);
}
void TestUser::onCameraDataNotify(const std::string& deviceId, const EncodedVideoFrame& frame) {
  ++framesReceived;
  if (!keepFrames) return;
  std::lock_guard<std::mutex> lock(framesMutex_);
  frames_.push_back(
      {deviceId, std::vector<uint8_t>(frame.data, frame.data + frame.size), frame.timestampMs});
}
void TestUser::onPublishCameraNotify(const Camera& camera) {
  const bool local = video->isLocalCamera(camera);
  log.add(std::string(local ? "localcam:" : "cam:") + camera.id + ":" +
          video->getOwnerId(camera.id) + ":" + video->getOwnerName(camera.id) + ":" +
          std::to_string(camera.publishOptions.getStreamCodec(kStreamMain)));
}
void TestUser::onUnpublishCameraNotify(const Camera& camera) { log.add("uncam:" + camera.id); }
void TestUser::onSubscribeResult(int result, const std::string& deviceId) {
  log.add("subscribed:" + deviceId + ":" + std::to_string(result));
}
void TestUser::onPublishLocalResult(int result, const std::string& streamId) {
  log.add("published:" + std::to_string(result) + ":" + streamId);
}
void TestUser::onOpenMicrophoneResult(int result) { log.add("mic:" + std::to_string(result)); }
bool TestUser::OnStart() {
  log.add("capturer:start");
  return true;
}
void TestUser::OnStop() { log.add("capturer:stop"); }

std::vector<uint8_t> syntheticFrame(size_t sliceBytes, bool key, uint32_t seed) {
  std::vector<uint8_t> frame;
  auto nal = [&](uint8_t header, size_t size) {
    const uint8_t startCode[4] = {0, 0, 0, 1};
    frame.insert(frame.end(), startCode, startCode + 4);
    frame.push_back(header);
    uint32_t x = seed * 2654435761u + header;
    for (size_t i = 1; i < size; ++i) {
      x = x * 1103515245u + 12345u;
      uint8_t byte = static_cast<uint8_t>(x >> 16);
      if (byte < 4) byte = 4;  // no start-code emulation
      frame.push_back(byte);
    }
  };
  if (key) {
    nal(0x67, 12);  // SPS
    nal(0x68, 4);   // PPS
    nal(0x65, sliceBytes);
  } else {
    nal(0x41, sliceBytes);
  }
  return frame;
}

}  // namespace lumo_test
