#include "api/room_handle.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "api/engine_impl.h"
#include "api/video_capturer.h"
#include "base/sdk_log.h"
#include "rtp/rtp_packet.h"
#include "service/embedded_service.h"
#include "service/service_room.h"
#include "service/worker_pool.h"
#include "zarvo/lumo/errors.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

// The handles of IRoom::obtain, by room and user.
struct Registry {
  std::mutex mutex;  // guards handles
  std::map<std::pair<std::string, std::string>, std::shared_ptr<RoomHandle>> handles;
};

Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

// The room of the handle, if the handle's session is still current (strand side).
std::shared_ptr<ServiceRoom> roomOf(const RoomHandle& handle) {
  auto service = EmbeddedService::current();
  return service ? service->findRoom(handle.roomId()) : nullptr;
}

unsigned int latency() {
  auto service = EmbeddedService::current();
  return service ? service->latencyMs() : 0;
}

}  // namespace

// --- RoomHandle ------------------------------------------------------------

RoomHandle::RoomHandle(std::string roomId, std::string userId)
    : audio(*this),
      video(*this),
      roomId_(std::move(roomId)),
      userId_(std::move(userId)),
      strand_(WorkerPool::get().strandFor(roomId_)) {}

std::shared_ptr<RoomHandle> RoomHandle::obtainShared(const std::string& roomId,
                                                     const std::string& userId) {
  if (roomId.empty() || userId.empty() || !EmbeddedService::current()) return nullptr;
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto& slot = reg.handles[{roomId, userId}];
  if (!slot) slot = std::make_shared<RoomHandle>(roomId, userId);
  return slot;
}

size_t RoomHandle::liveHandles() {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return reg.handles.size();
}

void RoomHandle::post(Task task, unsigned int delayMs) { strand_->post(std::move(task), delayMs); }

int RoomHandle::setOption(int option, const void* value) {
  if (!value) return kLumoErrInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  switch (option) {
    case kRoomOptionDropVideoData:
      options_.dropVideo = *static_cast<const bool*>(value);
      return kLumoOk;
    case kRoomOptionDropAudioData:
      options_.dropAudio = *static_cast<const bool*>(value);
      return kLumoOk;
    case kRoomOptionUseDtls:
      options_.useDtls = *static_cast<const bool*>(value);
      return kLumoOk;
    case kRoomOptionAutoSubscribeAudio:
      options_.autoAudio = *static_cast<const bool*>(value);
      return kLumoOk;
    case kRoomOptionKeepAliveTimeoutMs: {
      const char* text = static_cast<const char*>(value);
      char* end = nullptr;
      const long ms = std::strtol(text, &end, 10);
      if (end == text || *end != '\0' || ms < 0 || ms > 24L * 3600 * 1000) {
        return kLumoErrInvalidOption;
      }
      options_.keepAliveMs = static_cast<int>(ms);
      return kLumoOk;
    }
  }
  return kLumoErrInvalidOption;
}

HandleOptions RoomHandle::options() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_;
}

int RoomHandle::setListener(IListener* listener) {
  roomGate.set(listener);
  return kLumoOk;
}

int RoomHandle::join(const User& user, const std::string& password, int flags) {
  if (user.userId != userId_) return kLumoErrInvalidArgument;
  auto service = EmbeddedService::current();
  if (!service) return kLumoErrNotInitialized;
  uint64_t session = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const State state = state_.load();
    if (state == State::kReleased) return kLumoErrHandleReleased;
    if (state != State::kIdle) return kLumoErrAlreadyJoined;
    state_ = State::kJoining;
    session = ++session_;
  }
  const int64_t attempt = EngineImpl::nextJoinAttempt();
  LUMO_LOG(kInfo) << "join #" << attempt << " of " << userId_ << " to room " << roomId_;
  std::weak_ptr<EmbeddedService> weak = service;
  auto self = shared_from_this();
  post(
      [weak, self, user, session, attempt] {
        if (auto live = weak.lock()) {
          live->join(self, user, session, attempt);
        } else if (self->markOut(session)) {
          self->roomGate.call([](IListener* l) { l->onJoinResult(kLumoErrNotInitialized); });
        }
      },
      service->latencyMs());
  return kLumoOk;
}

bool RoomHandle::isWorking() { return state_.load() == State::kJoined; }

bool RoomHandle::markJoined(uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (session_ != session || state_ != State::kJoining) return false;
  state_ = State::kJoined;
  return true;
}

bool RoomHandle::markOut(uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (session_ != session || state_ == State::kReleased) return false;
  state_ = State::kIdle;
  ++session_;
  return true;
}

bool RoomHandle::endSession(uint64_t* ended, bool release) {
  std::lock_guard<std::mutex> lock(mutex_);
  const State state = state_.load();
  *ended = session_++;
  if (state == State::kReleased) return false;
  state_ = release ? State::kReleased : State::kIdle;
  return state == State::kJoining || state == State::kJoined;
}

int RoomHandle::leave(int reason) {
  uint64_t session = 0;
  if (state_.load() == State::kIdle || !endSession(&session, false)) return kLumoErrNotJoined;
  audio.micOpen = false;
  auto self = shared_from_this();
  post(
      [self, session] {
        if (auto room = roomOf(*self)) room->leave(self, session, false);
      },
      latency());
  return kLumoOk;
}

void RoomHandle::detachAll() {
  video.setListener(nullptr);
  audio.setListener(nullptr);
  roomGate.set(nullptr);
}

int RoomHandle::close() {
  uint64_t session = 0;
  endSession(&session, false);
  detachAll();
  auto self = shared_from_this();
  post(
      [self, session] {
        if (auto room = roomOf(*self)) room->leave(self, session, true);
      },
      latency());
  return kLumoOk;
}

int RoomHandle::release() {
  uint64_t session = 0;
  const bool wasIn = endSession(&session, true);
  detachAll();
  auto self = shared_from_this();
  if (wasIn) {
    post(
        [self, session] {
          if (auto room = roomOf(*self)) room->leave(self, session, false);
        },
        latency());
  }
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.handles.find({roomId_, userId_});
  if (it != reg.handles.end() && it->second == self) reg.handles.erase(it);
  return kLumoOk;
}

int RoomHandle::enableStats(bool on) {
  statsOn_ = on;
  return kLumoOk;
}

RoomStats RoomHandle::getRoomStats() {
  RoomStats stats;
  if (!statsOn_) return stats;
  const MediaStats a = getAudioStats();
  const MediaStats v = getVideoStats();
  stats.room_id = roomId_;
  stats.user_id = userId_;
  stats.users = roomUsers.load();
  stats.bps_received = a.bps_received + v.bps_received;
  stats.bps_sent = a.bps_sent + v.bps_sent;
  stats.bytes_received = a.bytes_received + v.bytes_received;
  stats.bytes_sent = a.bytes_sent + v.bytes_sent;
  stats.packets_received = a.packets_received + v.packets_received;
  stats.packets_sent = a.packets_sent + v.packets_sent;
  stats.packets_lost = a.packets_lost + v.packets_lost;
  const int64_t expected = stats.packets_received + stats.packets_lost;
  stats.lostpercent = expected > 0 ? static_cast<int32_t>(stats.packets_lost * 100 / expected) : 0;
  stats.latency = v.packets_received > 0 ? v.latency : a.latency;
  return stats;
}

MediaStats RoomHandle::getAudioStats() {
  MediaStats stats;
  if (statsOn_) audioCounters.fill(&stats, steadyNowUs());
  return stats;
}

MediaStats RoomHandle::getVideoStats() {
  MediaStats stats;
  if (statsOn_) videoCounters.fill(&stats, steadyNowUs());
  return stats;
}

// --- AudioModule -------------------------------------------------------------

AudioModule::AudioModule(RoomHandle& handle) : handle_(handle) {}

int AudioModule::setListener(IListener* listener) {
  gate.set(listener);
  return kLumoOk;
}

namespace {
int postAudio(RoomHandle& handle, bool microphone, bool on) {
  if (handle.state() != RoomHandle::State::kJoined) return kLumoErrNotJoined;
  auto self = handle.shared_from_this();
  const uint64_t session = handle.session();
  handle.post(
      [self, session, microphone, on] {
        auto room = roomOf(*self);
        if (!room) return;
        if (microphone) {
          room->setMicrophone(self, session, on);
        } else {
          room->setHearing(self, session, on);
        }
      },
      latency());
  return kLumoOk;
}
}  // namespace

int AudioModule::openMicrophone() { return postAudio(handle_, true, true); }
int AudioModule::closeMicrophone() { return postAudio(handle_, true, false); }
bool AudioModule::isMicrophoneOpen() { return micOpen.load(); }
int AudioModule::subscribe() { return postAudio(handle_, false, true); }
int AudioModule::unsubscribe() { return postAudio(handle_, false, false); }

// --- VideoModule -------------------------------------------------------------

VideoModule::VideoModule(RoomHandle& handle) : handle_(handle) {}

int VideoModule::setListener(IListener* listener) {
  gate.set(listener);
  return kLumoOk;
}

int VideoModule::publishLocalCamera(Camera& camera, FakeVideoCapturer* capturer) {
  if (!capturer || camera.id.empty()) return kLumoErrInvalidArgument;
  if (handle_.state() != RoomHandle::State::kJoined) return kLumoErrNotJoined;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!publishedCameraIds_.insert(camera.id).second) return kLumoErrAlreadyPublished;
  }
  auto self = handle_.shared_from_this();
  auto shared = static_cast<VideoCapturerImpl*>(capturer)->shared_from_this();
  const uint64_t session = handle_.session();
  handle_.post(
      [self, session, camera, shared] {
        if (auto room = roomOf(*self)) {
          room->publish(self, session, camera, shared);
        } else {
          self->video.forgetPublished(camera.id, "");
          self->video.gate.call(
              [](IListener* l) { l->onPublishLocalResult(kLumoErrRoomNotFound, ""); });
        }
      },
      latency());
  return kLumoOk;
}

int VideoModule::unpublishLocalCamera(const std::string& deviceId) {
  auto self = handle_.shared_from_this();
  handle_.post(
      [self, deviceId] {
        if (auto room = roomOf(*self)) room->unpublish(self, deviceId);
      },
      latency());
  return kLumoOk;
}

namespace {
int postSubscription(RoomHandle& handle, const std::string& deviceId, bool on) {
  if (deviceId.empty()) return kLumoErrInvalidArgument;
  if (handle.state() != RoomHandle::State::kJoined) return kLumoErrNotJoined;
  auto self = handle.shared_from_this();
  const uint64_t session = handle.session();
  handle.post(
      [self, session, deviceId, on] {
        if (auto room = roomOf(*self)) room->subscribe(self, session, deviceId, on);
      },
      latency());
  return kLumoOk;
}
}  // namespace

int VideoModule::subscribe(const std::string& deviceId) {
  return postSubscription(handle_, deviceId, true);
}

int VideoModule::unsubscribe(const std::string& deviceId) {
  return postSubscription(handle_, deviceId, false);
}

int VideoModule::setVideoBitrate(const std::string& streamId, int minBps, int maxBps) {
  if (minBps < 0 || maxBps < minBps) return kLumoErrInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = bitrates_.find(streamId);
  if (it == bitrates_.end()) return kLumoErrDeviceNotFound;
  it->second = {minBps, maxBps};
  LUMO_LOG(kInfo) << "stream " << streamId << " bit rate " << minBps << "-" << maxBps << " bit/s";
  return kLumoOk;
}

bool VideoModule::isLocalCamera(const Camera& camera) {
  return getOwnerId(camera.id) == handle_.userId();
}

std::string VideoModule::getOwnerId(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = owners_.find(deviceId);
  return it == owners_.end() ? "" : it->second.id;
}

std::string VideoModule::getOwnerName(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = owners_.find(deviceId);
  return it == owners_.end() ? "" : it->second.name;
}

int VideoModule::unsubscribeAll() {
  auto self = handle_.shared_from_this();
  handle_.post([self] {
    if (auto room = roomOf(*self)) room->unsubscribeAll(self);
  });
  return kLumoOk;
}

int VideoModule::unpublishAll() {
  auto self = handle_.shared_from_this();
  handle_.post([self] {
    if (auto room = roomOf(*self)) room->unpublishAll(self);
  });
  return kLumoOk;
}

int VideoModule::stopPreview(const std::string& previewId) { return kLumoOk; }

void VideoModule::learnCamera(const std::string& deviceId, const std::string& ownerId,
                              const std::string& ownerName) {
  std::lock_guard<std::mutex> lock(mutex_);
  owners_[deviceId] = Owner{ownerId, ownerName};
}

void VideoModule::forgetCameras() {
  std::lock_guard<std::mutex> lock(mutex_);
  owners_.clear();
  publishedCameraIds_.clear();
  bitrates_.clear();
}

void VideoModule::addStream(const std::string& streamId) {
  std::lock_guard<std::mutex> lock(mutex_);
  bitrates_.emplace(streamId, std::make_pair(0, 0));
}

void VideoModule::forgetPublished(const std::string& cameraId, const std::string& streamId) {
  std::lock_guard<std::mutex> lock(mutex_);
  publishedCameraIds_.erase(cameraId);
  bitrates_.erase(streamId);
}

}  // namespace lumo

// --- public statics ----------------------------------------------------------

namespace zarvo {
namespace lumo {

IRoom* IRoom::obtain(const std::string& roomId, const std::string& userId) {
  return ::lumo::RoomHandle::obtainShared(roomId, userId).get();
}

IMAudio* IMAudio::getAudio(IRoom* room) {
  return room ? &static_cast<::lumo::RoomHandle*>(room)->audio : nullptr;
}

IMVideo* IMVideo::getVideo(IRoom* room) {
  return room ? &static_cast<::lumo::RoomHandle*>(room)->video : nullptr;
}

}  // namespace lumo
}  // namespace zarvo
