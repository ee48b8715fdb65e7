// IRoom, IMAudio and IMVideo of one user in one room. The handle is the
// user's side: it hands the user's requests to the engine's conferencing
// service and, as that service's RoomSession, passes what the service
// reports on to the user's listeners (from the service's threads).
#ifndef SDK_API_ROOM_HANDLE_H_
#define SDK_API_ROOM_HANDLE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "backend/conference_service.h"
#include "backend/room_session.h"
#include "base/listener_gate.h"
#include "base/media_counters.h"
#include "rtc_base/mutex.h"
#include "zarvo/lumo/audio.h"
#include "zarvo/lumo/engine.h"
#include "zarvo/lumo/room.h"
#include "zarvo/lumo/video.h"

namespace lumo {

class RoomHandle;

class AudioModule : public zarvo::lumo::IMAudio {
 public:
  explicit AudioModule(RoomHandle& handle);
  int setListener(IListener* listener) override;
  int openMicrophone() override;
  int closeMicrophone() override;
  bool isMicrophoneOpen() override;
  int subscribe() override;
  int unsubscribe() override;

  ListenerGate<IListener> gate;
  std::atomic<bool> micOpen{false};

 private:
  RoomHandle& handle_;
};

class VideoModule : public zarvo::lumo::IMVideo {
 public:
  explicit VideoModule(RoomHandle& handle);
  int setListener(IListener* listener) override;
  int publishLocalCamera(zarvo::lumo::Camera& camera,
                         zarvo::lumo::FakeVideoCapturer* capturer) override;
  int unpublishLocalCamera(const std::string& deviceId) override;
  int subscribe(const std::string& deviceId) override;
  int unsubscribe(const std::string& deviceId) override;
  int setVideoBitrate(const std::string& streamId, int minBps, int maxBps) override;
  bool isLocalCamera(const zarvo::lumo::Camera& camera) override;
  std::string getOwnerId(const std::string& deviceId) override;
  std::string getOwnerName(const std::string& deviceId) override;
  int unsubscribeAll() override;
  int unpublishAll() override;
  int stopPreview(const std::string& previewId) override;

  ListenerGate<IListener> gate;

  // Kept up to date by the service before each camera notice.
  void learnCamera(const std::string& deviceId, const std::string& ownerId,
                   const std::string& ownerName);
  void forgetCameras();
  void addStream(const std::string& streamId);
  void forgetPublished(const std::string& cameraId, const std::string& streamId);

 private:
  struct Owner {
    std::string id;
    std::string name;
  };
  RoomHandle& handle_;
  rtc::Mutex mutex_;                                             // guards the maps and sets below
  std::map<std::string, Owner> owners_ GUARDED_BY(mutex_);       // device id -> owner
  std::set<std::string> publishedCameraIds_ GUARDED_BY(mutex_);  // the caller's camera ids
  std::map<std::string, std::pair<int, int>> bitrates_ GUARDED_BY(mutex_);  // stream id -> range
};

class RoomHandle : public zarvo::lumo::IRoom,
                   public RoomSession,
                   public std::enable_shared_from_this<RoomHandle> {
 public:
  enum class State { kIdle, kJoining, kJoined, kReleased };

  RoomHandle(std::string roomId, std::string userId);

  // The handle registry behind IRoom::obtain.
  static std::shared_ptr<RoomHandle> obtainShared(const std::string& roomId,
                                                  const std::string& userId);
  static size_t liveHandles();

  int setOption(int option, const void* value) override;
  int setListener(IListener* listener) override;
  int join(const zarvo::lumo::User& user, const std::string& password, int flags) override;
  bool isWorking() override;
  int leave(int reason) override;
  int close() override;
  int release() override;
  int enableStats(bool on) override;
  zarvo::lumo::RoomStats getRoomStats() override;
  zarvo::lumo::MediaStats getAudioStats() override;
  zarvo::lumo::MediaStats getVideoStats() override;
  std::string getRoomId() override { return roomId_; }
  std::string getUserId() override { return userId_; }

  State state() const { return state_.load(); }
  uint64_t session() const { return session_.load(); }
  // The service of the initialised engine, null when there is none.
  static std::shared_ptr<ConferenceService> service();

  // RoomSession
  const std::string& roomId() const override { return roomId_; }
  const std::string& userId() const override { return userId_; }
  SessionOptions options() const override;
  bool markJoined(uint64_t session) override;
  bool markOut(uint64_t session) override;
  void joinResult(const Result& result) override;
  void userJoined(const zarvo::lumo::User& user) override;
  void userLeft(const zarvo::lumo::User& user, int reason) override;
  void connectionStatus(zarvo::lumo::ConnectionStatus status) override;
  void removed(int reason) override;
  void outOfRoom() override;
  void streamSilent(const std::string& deviceId) override;
  void roomUsersChanged(int users) override { roomUsers_.store(users); }
  void cameraPublished(const zarvo::lumo::Camera& camera, const std::string& ownerId,
                       const std::string& ownerName) override;
  void cameraUnpublished(const zarvo::lumo::Camera& camera) override;
  void cameraLost(const std::string& deviceId) override;
  void publishResult(const Result& result, const std::string& cameraId,
                     const std::string& streamId) override;
  void publicationEnded(const std::string& cameraId, const std::string& streamId) override;
  void unpublishResult(const Result& result, const std::string& streamId) override;
  void subscribeResult(bool on, const Result& result, const std::string& deviceId) override;
  void microphoneResult(bool open, const Result& result) override;
  void hearingResult(bool on, const Result& result) override;
  bool wantsFrames() const override { return video.gate.isSet(); }
  void deliverFrame(const std::string& deviceId,
                    const zarvo::lumo::EncodedVideoFrame& frame) override;
  MediaCounters& audioCounters() override { return audioCounters_; }
  MediaCounters& videoCounters() override { return videoCounters_; }

  ListenerGate<IListener> roomGate;
  AudioModule audio;
  VideoModule video;

 private:
  void detachAll();
  // Ends the current session (its number goes to *ended); true if the user
  // was in or joining the room.
  bool endSession(uint64_t* ended, bool release);

  const std::string roomId_;
  const std::string userId_;
  mutable rtc::Mutex mutex_;  // guards options_ and the state changes below
  SessionOptions options_ GUARDED_BY(mutex_);
  std::atomic<State> state_{State::kIdle};
  std::atomic<uint64_t> session_{0};
  std::atomic<bool> statsOn_{false};
  MediaCounters audioCounters_;
  MediaCounters videoCounters_;
  std::atomic<int> roomUsers_{0};
  std::atomic<int64_t> joinRequestedUs_{0};
  std::atomic<int32_t> joinMs_{-1};  // of the last successful join
};

}  // namespace lumo

#endif  // SDK_API_ROOM_HANDLE_H_
