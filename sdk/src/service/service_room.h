// One room of the embedded service. Every member function but the
// constructor runs on the room's strand, so the room's state needs no lock;
// call-backs to the users are made from here, with no SDK lock held.
#ifndef SDK_SERVICE_SERVICE_ROOM_H_
#define SDK_SERVICE_SERVICE_ROOM_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/task_thread.h"
#include "rtp/h264_depacketizer.h"
#include "rtp/rtp_packet.h"
#include "service/service_params.h"
#include "zarvo/lumo/types.h"

namespace lumo {

class EmbeddedService;
class MixRecorder;
class RoomHandle;
class VideoCapturerImpl;

class ServiceRoom : public std::enable_shared_from_this<ServiceRoom> {
 public:
  ServiceRoom(std::string id, zarvo::lumo::RoomInfo info, std::weak_ptr<EmbeddedService> service,
              const ServiceParams& params, std::shared_ptr<TaskThread> strand);
  ~ServiceRoom();

  const std::string& id() const { return id_; }
  const zarvo::lumo::RoomInfo& info() const { return info_; }
  const std::shared_ptr<TaskThread>& strand() const { return strand_; }
  // Media tasks posted to the strand and not yet run (a bounded queue).
  const std::shared_ptr<std::atomic<int>>& queuedMedia() const { return queuedMedia_; }
  std::atomic<int>& userCount() { return userCount_; }
  int mediaDelayMs() const { return params_.delayMs; }

  void startTicking();

  // Users.
  void admit(const std::shared_ptr<RoomHandle>& handle, const zarvo::lumo::User& user,
             uint64_t session);
  void leave(const std::shared_ptr<RoomHandle>& handle, uint64_t session, bool closeRoom);
  void end(int leaveReason);

  // Cameras and subscriptions.
  void publish(const std::shared_ptr<RoomHandle>& handle, uint64_t session,
               zarvo::lumo::Camera camera, std::shared_ptr<VideoCapturerImpl> capturer);
  void unpublish(const std::shared_ptr<RoomHandle>& handle, const std::string& deviceId);
  void unpublishAll(const std::shared_ptr<RoomHandle>& handle);
  void capturerGone(const std::string& deviceId);
  void subscribe(const std::shared_ptr<RoomHandle>& handle, uint64_t session,
                 const std::string& deviceId, bool on);
  void unsubscribeAll(const std::shared_ptr<RoomHandle>& handle);

  // Audio.
  void setMicrophone(const std::shared_ptr<RoomHandle>& handle, uint64_t session, bool open);
  void setHearing(const std::shared_ptr<RoomHandle>& handle, uint64_t session, bool on);
  void onAudioPacket(const std::shared_ptr<const std::vector<uint8_t>>& opus, uint32_t rtpTimestamp,
                     int64_t sentAtUs);

  // Video from a publisher (or the mixer): to every subscriber.
  void deliverVideo(const std::string& deviceId, const MediaBatchPtr& batch);

  // Mixed recording; results are LumoError codes.
  int startMix(unsigned int callId, const std::string& videoNames, const std::string& userIds);
  int stopMix();

  static constexpr int kMaxQueuedMedia = 512;

 private:
  struct Subscription {
    int64_t lastReceiveUs = 0;
    bool keepAliveReported = false;
  };
  struct Member {
    std::shared_ptr<RoomHandle> handle;              // null for the mixer
    std::unique_ptr<H264Depacketizer> depacketizer;  // reused frame after frame
    zarvo::lumo::User user;
    uint64_t session = 0;
    bool micOpen = false;
    bool hearsAudio = false;
    bool dropVideo = false;
    bool dropAudio = false;
    bool useDtls = false;
    int keepAliveMs = 0;
    uint32_t audioSsrc = 0;
    uint16_t audioSequence = 0;
    std::map<std::string, Subscription> subscriptions;  // device id ->
  };
  struct CameraEntry {
    zarvo::lumo::Camera camera;  // id = device id
    std::string ownerId;
    std::string ownerName;
    std::string streamId;
    std::string videoName;
    std::shared_ptr<RoomHandle> owner;  // null for the mixer's camera
    std::shared_ptr<VideoCapturerImpl> capturer;
    std::vector<Member*> subscribers;  // members_ nodes, removed with the member
  };
  enum class Removal { kLeft, kDropped, kEvicted };

  Member* findMember(const std::string& userId, const std::shared_ptr<RoomHandle>& handle);
  void removeMember(const std::string& userId, Removal how, int reason);
  void removeCamera(const std::string& deviceId, bool ownerLost);
  void announceCamera(Member& to, const CameraEntry& camera);
  void receiveVideo(Member& member, const CameraEntry& camera, const MediaBatchPtr& batch,
                    int64_t nowUs);
  void resendAudio(const Member& receiver, size_t bytes, int64_t sentAtUs);
  void retransmitted(const std::string& userId, uint64_t session, const std::string& deviceId,
                     const MediaBatchPtr& batch, std::vector<uint32_t> packets, bool frameLost);
  void emitFrame(Member& member, const std::string& deviceId, const MediaBatch& batch);
  void startFaultTimers(const std::string& userId, uint64_t session);
  void tick();
  bool lose();
  size_t srtpOverhead(bool useDtls) const { return useDtls ? 10 : 0; }
  void updateUserCount();
  void updateStreamCounts();

  const std::string id_;
  const zarvo::lumo::RoomInfo info_;
  const std::weak_ptr<EmbeddedService> service_;
  const ServiceParams params_;
  const std::shared_ptr<TaskThread> strand_;
  const std::shared_ptr<std::atomic<int>> queuedMedia_;
  std::atomic<int> userCount_{0};

  bool ended_ = false;
  std::map<std::string, Member> members_;       // user id ->
  std::map<std::string, CameraEntry> cameras_;  // device id ->
  std::unique_ptr<MixRecorder> mix_;
  std::minstd_rand random_;
  bool microphonesOpen_ = false;
};

}  // namespace lumo

#endif  // SDK_SERVICE_SERVICE_ROOM_H_
