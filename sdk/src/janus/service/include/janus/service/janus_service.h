// The conferencing service on a Janus server (VideoRoom plugin): rooms are
// VideoRoom rooms, each member is a publisher handle of the process's one
// Janus session with one WebRTC connection for its microphone and camera,
// and one subscriber handle and connection per camera it subscribes to.
// Signalling runs on a few worker threads in lanes: each member's requests
// and calls into it in order on its own lane, the rooms' requests on the
// service lane, so that one slow answer holds up only its own lane; media
// runs on the shared ICE loop and the callers' threads.
#ifndef SDK_JANUS_JANUS_SERVICE_H_
#define SDK_JANUS_JANUS_SERVICE_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backend/conference_service.h"
#include "janus/signaling/janus_address.h"
#include "janus/signaling/janus_session.h"
#include "janus/signaling/keyed_workers.h"
#include "janus/webrtc/ice_loop.h"
#include "rtc_base/mutex.h"

namespace lumo {
namespace janus {

class MediaReceiver;
class MediaSender;
class PeerConnection;
class VideoRoomClient;

// The service for a janus:// or janus+ws:// address; null with
// kLumoErrBadServerAddress or kLumoErrBadServerParameter and the reason.
std::shared_ptr<ConferenceService> createJanusService(const std::string& server,
                                                      EngineEvents& events, int* error,
                                                      std::string* problem);

class JanusService : public ConferenceService, public std::enable_shared_from_this<JanusService> {
 public:
  JanusService(JanusAddress address, EngineEvents& events);
  ~JanusService() override;

  void connect(const std::string& appKey, const std::string& secretKey,
               std::function<void(const Result& result)> done) override;
  void shutdown() override;

  void scheduleRoom(unsigned int callId, const zarvo::lumo::RoomInfo& info,
                    int64_t requestNumber) override;
  void cancelRoom(unsigned int callId, const std::string& roomId) override;
  void getRoom(unsigned int callId, const std::string& roomId) override;
  void getUsersCount(unsigned int callId, const std::string& roomId) override;
  void startMixRecord(unsigned int callId, const std::string& roomId, const std::string& videoNames,
                      const std::string& userIds, const std::string& templateFile) override;
  void stopMixRecord(unsigned int callId, const std::string& roomId) override;

  void join(SessionPtr member, const zarvo::lumo::User& user, uint64_t session,
            int64_t attemptNumber) override;
  void leave(SessionPtr member, uint64_t session, bool closeRoom) override;

  void publishVideo(SessionPtr member, uint64_t session, const zarvo::lumo::Camera& camera,
                    std::shared_ptr<VideoSource> source) override;
  void unpublishVideo(SessionPtr member, const std::string& deviceId) override;
  void unpublishAllVideo(SessionPtr member) override;
  void subscribeVideo(SessionPtr member, uint64_t session, const std::string& deviceId,
                      bool on) override;
  void unsubscribeAllVideo(SessionPtr member) override;

  void setMicrophone(SessionPtr member, uint64_t session, bool open) override;
  void setHearing(SessionPtr member, uint64_t session, bool on) override;
  void sendAudio(std::shared_ptr<const std::vector<uint8_t>> opusPacket,
                 uint32_t rtpTimestamp) override;

 private:
  struct Feed;
  struct Subscription;
  struct Member;
  using MemberPtr = std::shared_ptr<Member>;

  // Runs task on a lane: a member's (its RoomSession) or kServiceLane.
  static constexpr const RoomSession* kServiceLane = nullptr;
  void post(const RoomSession* lane, std::function<void()> task);
  MemberPtr memberOf(const SessionPtr& session);
  MemberPtr findMember(const SessionPtr& session, uint64_t sessionNo);
  void onHandleEvent(const std::weak_ptr<Member>& weak, const nlohmann::json& event);
  void onFeedsAppeared(Member& member, const nlohmann::json& publishers);
  void onFeedGone(Member& member, uint64_t feedId, bool left);
  bool ensurePublishing(Member& member, std::string* error);
  // Runs outcome with the publishing connection's result: at once when it
  // is up, else when it comes up or fails.
  void whenPublishing(Member& member, std::function<void(const Result& result)> outcome);
  // A camera's publication once its connection came up or failed.
  void onCameraOutcome(Member& member, const std::string& cameraId, const Result& result);
  // The publishing connection `generation` came up (kLumoOk) or failed.
  void onPublisherLink(const std::weak_ptr<Member>& member, uint64_t generation, int result,
                       const std::string& reason);
  // A subscription's outcome: first media, or its connection's failure;
  // posted once (any thread), handled on the worker.
  void postSubscriptionOutcome(const std::weak_ptr<Member>& member, const std::string& deviceId,
                               const std::weak_ptr<Subscription>& sub, int result,
                               const std::string& reason);
  void onSubscriptionOutcome(const std::weak_ptr<Member>& member, const std::string& deviceId,
                             const std::weak_ptr<Subscription>& sub, int result,
                             const std::string& reason);
  void stopPublishing(Member& member);
  void endPublication(Member& member);
  bool subscribe(Member& member, const std::string& deviceId, std::string* error, int* code);
  void unsubscribe(Member& member, const std::string& deviceId);
  // Takes the member out: every connection and handle closed; talk: tell
  // the server (false when it is gone).
  void tearDown(Member& member, bool talk);
  void evict(const MemberPtr& member, int reason);  // on the member's lane
  // Evicts each on its own lane, then runs then (on the last one's lane).
  void evictAll(const std::vector<MemberPtr>& members, int reason, std::function<void()> then);
  // The session, read on every lane, replaced on the service lane.
  std::shared_ptr<JanusSession> sessionNow() const;
  void setSession(std::shared_ptr<JanusSession> session);
  bool talking() const;  // a session that is not lost
  std::vector<MemberPtr> allMembers();
  // The loss listener of the session made now, and a member's publisher
  // handle's event listener (its events go to the member's lane).
  JanusSession::LossListener lossListener();
  JanusSession::EventListener eventListener(const std::weak_ptr<Member>& member,
                                            const RoomSession* lane);
  void startTicking();
  // The server is lost (service lane): the members lose their connections
  // and are told they are reconnecting; the session is made again after a
  // back-off, a bounded number of times, and the members rejoin on their
  // lanes (or are given up).
  void onSessionLost(const std::string& reason);
  void scheduleReconnect();
  void reconnect();
  void giveUpEveryMember();
  // An answer saying the session is gone starts the reconnection at once.
  void noteSessionError(const JanusReply& reply);
  // The member's lane: its connections closed and handles forgotten (the
  // server is gone), what it published and watched kept for the rejoin.
  void dropConnections(Member& member, const std::string& reason);
  bool rejoin(const MemberPtr& member, std::string* why);
  // A new publishing connection for what the member published (camera,
  // microphone); true when there was nothing to publish.
  bool republish(Member& member, std::string* why);
  // A publishing connection that failed after it was up is made again,
  // after 2, 4, 8 s; after the last failure its camera ends.
  void scheduleRepublish(const MemberPtr& member, int attempt);
  void republishAttempt(const std::weak_ptr<Member>& member, int attempt);
  void tick();
  void updateStreams(Member& member);
  void cleanUp();

  const JanusAddress address_;
  EngineEvents& events_;
  const std::shared_ptr<IceLoop> loop_;  // keeps the media clock's loop running
  // Set by connect before any member's request, replaced by a reconnection
  // (service lane), reset by the clean-up after the lanes stopped: read on
  // every lane through sessionNow().
  mutable rtc::Mutex sessionMutex_;  // guards session_ (a leaf lock)
  std::shared_ptr<JanusSession> session_ GUARDED_BY(sessionMutex_);
  std::unique_ptr<VideoRoomClient> control_;  // room requests
  rtc::Mutex membersMutex_;  // guards createdRooms_ and members_; no lock is taken under it
  std::set<uint64_t> createdRooms_ GUARDED_BY(membersMutex_);
  std::map<RoomSession*, MemberPtr> members_ GUARDED_BY(membersMutex_);
  // Last: its threads stop (in the destructor) before the members go.
  KeyedWorkers lanes_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ticking_{false};
  rtc::Mutex mediaMutex_;  // guards the list below (ICE loop and capturer threads)
  std::vector<std::weak_ptr<Member>> mediaMembers_ GUARDED_BY(mediaMutex_);
  int ticks_ = 0;                               // ICE loop only
  std::atomic<uint64_t> sessionGeneration_{0};  // which session's loss counts
  int reconnectAttempt_ = 0;                    // service lane
  std::string lostReason_;                      // service lane
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_JANUS_SERVICE_H_
