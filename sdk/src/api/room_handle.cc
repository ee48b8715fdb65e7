/*
 * Implements the room handle with its audio and video modules, between the application and the
 * conferencing service. Requests check the state, then go to the service with the handle and,
 * where it matters, the number of the current session; the service answers through the RoomSession
 * methods, which update the bookkeeping and then call the listener. Ending a session changes its
 * number, so that late answers to an old join can be told apart. A registry owns the handles, one
 * for each pair of room and user, until release(). Listeners and the service are called without
 * the handle's own mutex held.
 */
#include "api/room_handle.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "api/engine_impl.h"
#include "api/video_capturer.h"
#include "backend/error_detail.h"
#include "base/sdk_log.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/errors.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

// The handles of IRoom::obtain, by room and user.
struct Registry {
  rtc::Mutex mutex;  // guards handles
  std::map<std::pair<std::string, std::string>, std::shared_ptr<RoomHandle>> handles
      GUARDED_BY(mutex);
};

// Never deleted, so a handle released while the process exits still finds the registry.
Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

}  // namespace

// --- RoomHandle ------------------------------------------------------------

RoomHandle::RoomHandle(std::string roomId, std::string userId)
    : audio(*this), video(*this), roomId_(std::move(roomId)), userId_(std::move(userId)) {}

// Asked for anew at each request and not stored, so a handle that outlives uninit() gets null.
std::shared_ptr<ConferenceService> RoomHandle::service() { return EngineImpl::get().service(); }

// Asking twice for the same room and user gives the same handle, with its options and state. Null
// means an empty id or an engine that is not ready.
std::shared_ptr<RoomHandle> RoomHandle::obtainShared(const std::string& roomId,
                                                     const std::string& userId) {
  if (roomId.empty() || userId.empty() || !service()) return nullptr;
  Registry& reg = registry();
  rtc::MutexLock lock(&reg.mutex);
  // The lookup creates an empty slot for a new pair; filling it under the same lock keeps two
  // threads from making two handles.
  auto& slot = reg.handles[{roomId, userId}];
  if (!slot) slot = std::make_shared<RoomHandle>(roomId, userId);
  return slot;
}

size_t RoomHandle::liveHandles() {
  Registry& reg = registry();
  rtc::MutexLock lock(&reg.mutex);
  return reg.handles.size();
}

// value points to a bool for the first four options but to a C string with a decimal number for
// the keep-alive timeout.
int RoomHandle::setOption(int option, const void* value) {
  if (!value) return kLumoErrInvalidArgument;
  rtc::MutexLock lock(&mutex_);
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
      // The whole text must be a number from 0 to 86400000, which is 24 hours: "5000" is taken,
      // while "", "5s" and "-1" are refused. A number too big for long comes back from strtol as
      // its largest value and fails the upper limit. A refused text leaves the old timeout in
      // place.
      if (end == text || *end != '\0' || ms < 0 || ms > 24L * 3600 * 1000) {
        return kLumoErrInvalidOption;
      }
      options_.keepAliveMs = static_cast<int>(ms);
      return kLumoOk;
    }
  }
  return kLumoErrInvalidOption;
}

SessionOptions RoomHandle::options() const {
  rtc::MutexLock lock(&mutex_);
  return options_;
}

int RoomHandle::setListener(IListener* listener) {
  roomGate.set(listener);
  return kLumoOk;
}

// The handle is bound to its user, so another userId is refused. kLumoOk means that the join was
// asked for; the outcome comes in onJoinResult.
int RoomHandle::join(const User& user, const std::string& password, int flags) {
  if (user.userId != userId_) return kLumoErrInvalidArgument;
  auto conference = service();
  if (!conference) return kLumoErrNotInitialized;
  uint64_t session = 0;
  {
    // Checking the state and taking a session number under one lock lets a single one of several
    // simultaneous joins through.
    rtc::MutexLock lock(&mutex_);
    const State state = state_.load();
    if (state == State::kReleased) return kLumoErrHandleReleased;
    if (state != State::kIdle) return kLumoErrAlreadyJoined;
    state_ = State::kJoining;
    session = ++session_;
  }
  // Noted before the service is asked, since joinResult() may come on another thread and measures
  // from here.
  joinRequestedUs_ = steadyNowUs();
  const int64_t attempt = EngineImpl::nextJoinAttempt();
  LUMO_LOG(kInfo) << "join #" << attempt << " of " << userId_ << " to room " << roomId_;
  conference->join(shared_from_this(), user, session, attempt);
  return kLumoOk;
}

bool RoomHandle::isWorking() { return state_.load() == State::kJoined; }

// Returns false when the join was overtaken. If join() took session 5 and leave() followed,
// session_ is 6, so a late success for 5 cannot put the handle back in the room.
bool RoomHandle::markJoined(uint64_t session) {
  rtc::MutexLock lock(&mutex_);
  if (session_ != session || state_ != State::kJoining) return false;
  state_ = State::kJoined;
  return true;
}

bool RoomHandle::markOut(uint64_t session) {
  rtc::MutexLock lock(&mutex_);
  if (session_ != session || state_ == State::kReleased) return false;
  state_ = State::kIdle;
  // The new number makes a second markOut() for the same session return false, so one ending is
  // not handled twice.
  ++session_;
  return true;
}

// Gives the number of the session that ends and moves on to the next, in one step. The number is
// set even when the result is false, as close() needs it. True means the user was joining or
// joined. kReleased is final: no method leads out of it.
bool RoomHandle::endSession(uint64_t* ended, bool release) {
  rtc::MutexLock lock(&mutex_);
  const State state = state_.load();
  *ended = session_++;
  if (state == State::kReleased) return false;
  state_ = release ? State::kReleased : State::kIdle;
  return state == State::kJoining || state == State::kJoined;
}

int RoomHandle::leave(int reason) {
  uint64_t session = 0;
  // The idle check keeps a needless leave() from using up a session number. endSession() decides
  // again under the lock, so of two simultaneous calls one gets kLumoErrNotJoined.
  if (state_.load() == State::kIdle || !endSession(&session, false)) return kLumoErrNotJoined;
  audio.micOpen = false;
  if (auto conference = service()) conference->leave(shared_from_this(), session, false);
  return kLumoOk;
}

// Called with mutex_ free, as a call-back still running may be calling back into this handle.
void RoomHandle::detachAll() {
  video.setListener(nullptr);
  audio.setListener(nullptr);
  roomGate.set(nullptr);
}

// Unlike leave(), this asks the service whatever the state was. The listeners are detached first,
// so they hear nothing of what follows. The handle stays in the registry.
int RoomHandle::close() {
  uint64_t session = 0;
  endSession(&session, false);
  detachAll();
  if (auto conference = service()) conference->leave(shared_from_this(), session, true);
  return kLumoOk;
}

int RoomHandle::release() {
  uint64_t session = 0;
  const bool wasIn = endSession(&session, true);
  detachAll();
  // The registry may hold the last other reference, so this one keeps the handle alive to the end
  // of the method. Being declared before lock, it is dropped after the registry is unlocked, and
  // the destructor does not run under that mutex.
  auto self = shared_from_this();
  if (wasIn) {
    if (auto conference = service()) conference->leave(self, session, false);
  }
  Registry& reg = registry();
  rtc::MutexLock lock(&reg.mutex);
  auto it = reg.handles.find({roomId_, userId_});
  // Comparing with self spares a newer handle that has taken the same room and user.
  if (it != reg.handles.end() && it->second == self) reg.handles.erase(it);
  return kLumoOk;
}

int RoomHandle::enableStats(bool on) {
  statsOn_ = on;
  return kLumoOk;
}

RoomStats RoomHandle::getRoomStats() {
  RoomStats stats;
  // With statistics off the caller gets a default record, without even the ids.
  if (!statsOn_) return stats;
  const MediaStats a = getAudioStats();
  const MediaStats v = getVideoStats();
  stats.room_id = roomId_;
  stats.user_id = userId_;
  stats.users = roomUsers_.load();
  stats.bps_received = a.bps_received + v.bps_received;
  stats.bps_sent = a.bps_sent + v.bps_sent;
  stats.bytes_received = a.bytes_received + v.bytes_received;
  stats.bytes_sent = a.bytes_sent + v.bytes_sent;
  stats.packets_received = a.packets_received + v.packets_received;
  stats.packets_sent = a.packets_sent + v.packets_sent;
  stats.packets_lost = a.packets_lost + v.packets_lost;
  const int64_t expected = stats.packets_received + stats.packets_lost;
  // The share of lost packets among those expected, in whole percent rounded down: 950 received
  // and 50 lost give 5, while 997 and 3 give 0. The check avoids dividing by zero before the first
  // packet.
  stats.lostpercent = expected > 0 ? static_cast<int32_t>(stats.packets_lost * 100 / expected) : 0;
  // Latencies are not added up: video's is used once video has arrived, otherwise audio's.
  stats.latency = v.packets_received > 0 ? v.latency : a.latency;
  stats.join_ms = joinMs_.load();
  return stats;
}

MediaStats RoomHandle::getAudioStats() {
  MediaStats stats;
  if (statsOn_) audioCounters_.fill(&stats, steadyNowUs());
  return stats;
}

MediaStats RoomHandle::getVideoStats() {
  MediaStats stats;
  if (statsOn_) videoCounters_.fill(&stats, steadyNowUs());
  return stats;
}

// --- RoomSession: what the service reports ----------------------------------

// Each result reaches its listener with its own detail for getErrorMessage.
void RoomHandle::joinResult(const Result& result) {
  if (result.code == kLumoOk) {
    // A failed join leaves the time of the last successful one. The clock counts microseconds, so
    // 1250400 becomes 1250 ms.
    joinMs_ = static_cast<int32_t>((steadyNowUs() - joinRequestedUs_.load()) / 1000);
  }
  ReportedResult reported(result);
  roomGate.call([&](IListener* l) { l->onJoinResult(result.code); });
}

void RoomHandle::userJoined(const User& user) {
  roomGate.call([&](IListener* l) { l->onUserJoinNotify(user); });
}

void RoomHandle::userLeft(const User& user, int reason) {
  roomGate.call([&](IListener* l) { l->onUserLeaveNotify(user, reason); });
}

void RoomHandle::connectionStatus(ConnectionStatus status) {
  roomGate.call([&](IListener* l) { l->onConnectionStatus(status); });
}

void RoomHandle::removed(int reason) {
  roomGate.call([&](IListener* l) { l->onLeaveIndication(reason, userId_); });
}

// Local clean-up without a call-back. Cameras, published ids and bit rates belong to one stay in
// the room, and a later join starts without them.
void RoomHandle::outOfRoom() {
  audio.micOpen = false;
  video.forgetCameras();
}

void RoomHandle::streamSilent(const std::string& deviceId) {
  roomGate.call([&](IListener* l) { l->onStreamKeepAliveTimeoutNotify(deviceId); });
}

void RoomHandle::cameraPublished(const Camera& camera, const std::string& ownerId,
                                 const std::string& ownerName) {
  // Learned before the listener is told, because it may call isLocalCamera() or getOwnerId() from
  // the call-back.
  video.learnCamera(camera.id, ownerId, ownerName);
  video.gate.call([&](IMVideo::IListener* l) { l->onPublishCameraNotify(camera); });
}

// The owner stays known, so getOwnerId() still answers during this call-back and until
// outOfRoom().
void RoomHandle::cameraUnpublished(const Camera& camera) {
  video.gate.call([&](IMVideo::IListener* l) { l->onUnpublishCameraNotify(camera); });
}

void RoomHandle::cameraLost(const std::string& deviceId) {
  video.gate.call([&](IMVideo::IListener* l) { l->onCameraStatusNotify(kDeviceLost, deviceId); });
}

void RoomHandle::publishResult(const Result& result, const std::string& cameraId,
                               const std::string& streamId) {
  // The bookkeeping comes before the call-back. After a success the listener can set the stream's
  // bit rate at once, and after a failure it can publish the same camera again.
  if (result.code == kLumoOk) {
    video.addStream(streamId);
  } else {
    video.forgetPublished(cameraId, "");
  }
  ReportedResult reported(result);
  video.gate.call([&](IMVideo::IListener* l) { l->onPublishLocalResult(result.code, streamId); });
}

void RoomHandle::publicationEnded(const std::string& cameraId, const std::string& streamId) {
  video.forgetPublished(cameraId, streamId);
}

void RoomHandle::unpublishResult(const Result& result, const std::string& streamId) {
  ReportedResult reported(result);
  video.gate.call([&](IMVideo::IListener* l) { l->onUnpublishLocalResult(result.code, streamId); });
}

void RoomHandle::subscribeResult(bool on, const Result& result, const std::string& deviceId) {
  ReportedResult reported(result);
  video.gate.call([&](IMVideo::IListener* l) {
    if (on) {
      l->onSubscribeResult(result.code, deviceId);
    } else {
      l->onUnsubscribeResult(result.code, deviceId);
    }
  });
}

void RoomHandle::microphoneResult(bool open, const Result& result) {
  // A failed request changes nothing: a microphone that could not be closed still counts as open.
  if (result.code == kLumoOk) audio.micOpen = open;
  ReportedResult reported(result);
  audio.gate.call([&](IMAudio::IListener* l) {
    if (open) {
      l->onOpenMicrophoneResult(result.code);
    } else {
      l->onCloseMicrophoneResult(result.code);
    }
  });
}

void RoomHandle::hearingResult(bool on, const Result& result) {
  ReportedResult reported(result);
  audio.gate.call([&](IMAudio::IListener* l) {
    if (on) {
      l->onSubscribeResult(result.code);
    } else {
      l->onUnsubscribeResult(result.code);
    }
  });
}

void RoomHandle::deliverFrame(const std::string& deviceId, const EncodedVideoFrame& frame) {
  video.gate.call([&](IMVideo::IListener* l) { l->onCameraDataNotify(deviceId, frame); });
}

// --- AudioModule -------------------------------------------------------------

AudioModule::AudioModule(RoomHandle& handle) : handle_(handle) {}

int AudioModule::setListener(IListener* listener) {
  gate.set(listener);
  return kLumoOk;
}

namespace {
// Shared by the four audio requests. micOpen is not touched here; it follows in microphoneResult()
// when the service has answered.
int requestAudio(RoomHandle& handle, bool microphone, bool on) {
  if (handle.state() != RoomHandle::State::kJoined) return kLumoErrNotJoined;
  auto conference = RoomHandle::service();
  if (!conference) return kLumoErrNotInitialized;
  auto self = handle.shared_from_this();
  if (microphone) {
    conference->setMicrophone(self, handle.session(), on);
  } else {
    conference->setHearing(self, handle.session(), on);
  }
  return kLumoOk;
}
}  // namespace

int AudioModule::openMicrophone() { return requestAudio(handle_, true, true); }
int AudioModule::closeMicrophone() { return requestAudio(handle_, true, false); }
bool AudioModule::isMicrophoneOpen() { return micOpen.load(); }
int AudioModule::subscribe() { return requestAudio(handle_, false, true); }
int AudioModule::unsubscribe() { return requestAudio(handle_, false, false); }

// --- VideoModule -------------------------------------------------------------

VideoModule::VideoModule(RoomHandle& handle) : handle_(handle) {}

int VideoModule::setListener(IListener* listener) {
  gate.set(listener);
  return kLumoOk;
}

int VideoModule::publishLocalCamera(Camera& camera, FakeVideoCapturer* capturer) {
  if (!capturer || camera.id.empty()) return kLumoErrInvalidArgument;
  if (handle_.state() != RoomHandle::State::kJoined) return kLumoErrNotJoined;
  auto conference = RoomHandle::service();
  if (!conference) return kLumoErrNotInitialized;
  {
    rtc::MutexLock lock(&mutex_);
    // Inserting reserves the id before the service is asked, so a second publish of the same
    // camera is refused even while the first is pending. The id is freed when publishing fails,
    // when the publication ends or when the user is out of the room.
    if (!publishedCameraIds_.insert(camera.id).second) return kLumoErrAlreadyPublished;
  }
  // The cast relies on capturer coming from FakeVideoCapturer::Create. The service is given a
  // shared reference, not the caller's raw pointer.
  auto source = static_cast<VideoCapturerImpl*>(capturer)->shared_from_this();
  conference->publishVideo(handle_.shared_from_this(), handle_.session(), camera,
                           std::move(source));
  return kLumoOk;
}

// Needs neither a joined user nor a running engine: without a service there is nothing to ask and
// the result is still kLumoOk. unsubscribeAll() and unpublishAll() do the same, so tear-down code
// can call them in any state.
int VideoModule::unpublishLocalCamera(const std::string& deviceId) {
  if (auto conference = RoomHandle::service()) {
    conference->unpublishVideo(handle_.shared_from_this(), deviceId);
  }
  return kLumoOk;
}

namespace {
int requestSubscription(RoomHandle& handle, const std::string& deviceId, bool on) {
  if (deviceId.empty()) return kLumoErrInvalidArgument;
  if (handle.state() != RoomHandle::State::kJoined) return kLumoErrNotJoined;
  auto conference = RoomHandle::service();
  if (!conference) return kLumoErrNotInitialized;
  // Noted before the request goes out, so the answer cannot come ahead of its starting time.
  // Unsubscribing needs no such mark.
  if (on) handle.videoCounters().subscribeRequested(deviceId, steadyNowUs());
  conference->subscribeVideo(handle.shared_from_this(), handle.session(), deviceId, on);
  return kLumoOk;
}
}  // namespace

int VideoModule::subscribe(const std::string& deviceId) {
  return requestSubscription(handle_, deviceId, true);
}

int VideoModule::unsubscribe(const std::string& deviceId) {
  return requestSubscription(handle_, deviceId, false);
}

int VideoModule::setVideoBitrate(const std::string& streamId, int minBps, int maxBps) {
  // Equal limits are fine, 0 and 0 included; 500000 to 300000 is refused.
  if (minBps < 0 || maxBps < minBps) return kLumoErrInvalidArgument;
  rtc::MutexLock lock(&mutex_);
  auto it = bitrates_.find(streamId);
  // A stream is known from its successful publishResult() until its publication ends, so the id to
  // use is the one given in onPublishLocalResult.
  if (it == bitrates_.end()) return kLumoErrDeviceNotFound;
  it->second = {minBps, maxBps};
  LUMO_LOG(kInfo) << "stream " << streamId << " bit rate " << minBps << "-" << maxBps << " bit/s";
  return kLumoOk;
}

// Goes by the owner learned for the device id, so camera must come from a notification. One filled
// in by the caller for publishing carries the caller's own id, which is not looked up as a device.
bool VideoModule::isLocalCamera(const Camera& camera) {
  return getOwnerId(camera.id) == handle_.userId();
}

std::string VideoModule::getOwnerId(const std::string& deviceId) {
  rtc::MutexLock lock(&mutex_);
  auto it = owners_.find(deviceId);
  return it == owners_.end() ? "" : it->second.id;
}

std::string VideoModule::getOwnerName(const std::string& deviceId) {
  rtc::MutexLock lock(&mutex_);
  auto it = owners_.find(deviceId);
  return it == owners_.end() ? "" : it->second.name;
}

int VideoModule::unsubscribeAll() {
  if (auto conference = RoomHandle::service()) {
    conference->unsubscribeAllVideo(handle_.shared_from_this());
  }
  return kLumoOk;
}

int VideoModule::unpublishAll() {
  if (auto conference = RoomHandle::service()) {
    conference->unpublishAllVideo(handle_.shared_from_this());
  }
  return kLumoOk;
}

int VideoModule::stopPreview(const std::string& previewId) { return kLumoOk; }

void VideoModule::learnCamera(const std::string& deviceId, const std::string& ownerId,
                              const std::string& ownerName) {
  rtc::MutexLock lock(&mutex_);
  // Overwrites an earlier entry, so a device published again gets its current owner and name.
  owners_[deviceId] = Owner{ownerId, ownerName};
}

void VideoModule::forgetCameras() {
  rtc::MutexLock lock(&mutex_);
  owners_.clear();
  publishedCameraIds_.clear();
  bitrates_.clear();
}

void VideoModule::addStream(const std::string& streamId) {
  rtc::MutexLock lock(&mutex_);
  // The entry is what makes setVideoBitrate() accept the stream; 0 and 0 mean that no range was
  // set. emplace keeps a range that is already there.
  bitrates_.emplace(streamId, std::make_pair(0, 0));
}

void VideoModule::forgetPublished(const std::string& cameraId, const std::string& streamId) {
  rtc::MutexLock lock(&mutex_);
  publishedCameraIds_.erase(cameraId);
  bitrates_.erase(streamId);
}

}  // namespace lumo

// --- public statics ----------------------------------------------------------

namespace zarvo {
namespace lumo {

// The caller gets a plain pointer and no ownership: the registry keeps the handle alive until
// release(), after which the pointer must not be used.
IRoom* IRoom::obtain(const std::string& roomId, const std::string& userId) {
  return ::lumo::RoomHandle::obtainShared(roomId, userId).get();
}

IMAudio* IMAudio::getAudio(IRoom* room) {
  // The module is a member of the handle, so its pointer ends with the handle. The cast relies on
  // room being a RoomHandle, as obtain() returns.
  return room ? &static_cast<::lumo::RoomHandle*>(room)->audio : nullptr;
}

IMVideo* IMVideo::getVideo(IRoom* room) {
  return room ? &static_cast<::lumo::RoomHandle*>(room)->video : nullptr;
}

}  // namespace lumo
}  // namespace zarvo
