// One room of the embedded service: who is in it, which cameras are
// published, and the notices that go with joining, leaving, publishing and
// subscribing. The media itself goes through the room's MediaRouter; the
// mixed recording is the MixRecorder's. Every member function but the
// constructor runs on the room's strand, so the room's state needs no lock;
// the members are told from here, with no SDK lock held.
#ifndef SDK_SERVICE_SERVICE_ROOM_H_
#define SDK_SERVICE_SERVICE_ROOM_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "backend/room_session.h"
#include "backend/video_source.h"
#include "common/task_thread.h"
#include "embedded/media_inbox.h"
#include "embedded/room_microphones.h"
#include "embedded/service_params.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/types.h"

namespace lumo {

class EmbeddedService;
class MediaRouter;
class MixRecorder;

class ServiceRoom : public std::enable_shared_from_this<ServiceRoom> {
 public:
  using SessionPtr = std::shared_ptr<RoomSession>;

  ServiceRoom(std::string id, zarvo::lumo::RoomInfo info, std::weak_ptr<EmbeddedService> service,
              const ServiceParams& params, std::shared_ptr<TaskThread> strand,
              std::shared_ptr<MediaInbox> inbox);
  ~ServiceRoom();

  const std::string& id() const { return id_; }
  const zarvo::lumo::RoomInfo& info() const { return info_; }
  const std::shared_ptr<TaskThread>& strand() const { return strand_; }
  const std::shared_ptr<MediaInbox>& inbox() const { return inbox_; }
  // Media items of the room queued and not yet delivered (a bounded queue).
  const std::shared_ptr<std::atomic<int>>& queuedMedia() const { return queuedMedia_; }
  // Where the room's audio packets go; set by start().
  const std::shared_ptr<const MediaRoute>& audioRoute() const { return audioRoute_; }
  std::atomic<int>& userCount() { return userCount_; }

  // Before the room is used: its audio route and its ticks.
  void start();

  // Users.
  void admit(const SessionPtr& session, const zarvo::lumo::User& user, uint64_t sessionNo);
  void leave(const SessionPtr& session, uint64_t sessionNo, bool closeRoom);
  void end(int leaveReason);

  // Cameras and subscriptions.
  void publish(const SessionPtr& session, uint64_t sessionNo, zarvo::lumo::Camera camera,
               std::shared_ptr<VideoSource> source);
  void unpublish(const SessionPtr& session, const std::string& deviceId);
  void unpublishAll(const SessionPtr& session);
  void capturerGone(const std::string& deviceId);
  void subscribe(const SessionPtr& session, uint64_t sessionNo, const std::string& deviceId,
                 bool on);
  void unsubscribeAll(const SessionPtr& session);

  // Audio.
  void setMicrophone(const SessionPtr& session, uint64_t sessionNo, bool open);
  void setHearing(const SessionPtr& session, uint64_t sessionNo, bool on);

  // Media from the inbox; camera as in its MediaRoute.
  void deliverVideo(uint64_t camera, const MediaBatch& batch, int64_t nowUs);
  void deliverAudio(const AudioPacket& packet, int64_t nowUs);

  // Mixed recording; results are LumoError codes.
  int startMix(unsigned int callId, const std::string& videoNames, const std::string& userIds);
  int stopMix();

  static constexpr int kMaxQueuedMedia = 512;

 private:
  struct Member {
    SessionPtr session;  // null for the mixer
    zarvo::lumo::User user;
    uint64_t sessionNo = 0;
  };
  struct CameraEntry {
    zarvo::lumo::Camera camera;  // id = device id
    std::string ownerId;
    std::string ownerName;
    std::string streamId;
    std::string videoName;
    SessionPtr owner;  // null for the mixer's camera
    std::shared_ptr<VideoSource> source;
  };
  enum class Removal { kLeft, kDropped, kEvicted };

  Member* findMember(const std::string& userId, const SessionPtr& session);
  Member* currentMember(const SessionPtr& session, uint64_t sessionNo);
  void removeMember(const std::string& userId, Removal how, int reason);
  void removeCamera(const std::string& deviceId, bool ownerLost);
  void announceCamera(Member& to, const CameraEntry& camera);
  void addCamera(CameraEntry entry, uint64_t number, std::shared_ptr<CameraDemand> demand);
  void startFaultTimers(const std::string& userId, uint64_t sessionNo);
  void startTicking();
  void tick();
  void updateUserCount();
  void updateStreamCounts();
  void updateMicrophones();

  const std::string id_;
  const zarvo::lumo::RoomInfo info_;
  const std::weak_ptr<EmbeddedService> service_;
  const ServiceParams params_;
  const std::shared_ptr<TaskThread> strand_;
  const std::shared_ptr<MediaInbox> inbox_;
  const std::shared_ptr<std::atomic<int>> queuedMedia_;
  std::atomic<int> userCount_{0};

  bool ended_ = false;
  std::map<std::string, Member> members_;       // user id ->
  std::map<std::string, CameraEntry> cameras_;  // device id ->
  std::shared_ptr<MediaRouter> router_;
  std::shared_ptr<const MediaRoute> audioRoute_;
  std::unique_ptr<MixRecorder> mix_;
  std::minstd_rand random_;
  // As the service was last told (null: no microphone open).
  std::shared_ptr<const RoomMicrophones> microphones_;
  uint64_t lastCamera_ = 0;  // cameras are numbered from 1
};

}  // namespace lumo

#endif  // SDK_SERVICE_SERVICE_ROOM_H_
