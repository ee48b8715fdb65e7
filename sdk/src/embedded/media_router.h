// The media of one room: which member hears the room's audio and sees
// which camera, and the carrying of every video frame and audio packet to
// them, with the simulated loss, NACK and retransmission of the service.
// Runs on the room's strand only, like the room itself.
//
// A video frame is packetised once by its publisher and arrives here as one
// immutable batch; it is reassembled at most once, the first time a
// subscriber takes the picture, and every subscriber is handed that same
// picture.
#ifndef SDK_SERVICE_MEDIA_ROUTER_H_
#define SDK_SERVICE_MEDIA_ROUTER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backend/room_session.h"
#include "base/stream_quality.h"
#include "common/task_thread.h"
#include "embedded/media_inbox.h"
#include "embedded/room_microphones.h"
#include "embedded/service_params.h"
#include "rtp/rtp_packet.h"

namespace lumo {

class MediaRouter : public std::enable_shared_from_this<MediaRouter> {
 public:
  MediaRouter(const ServiceParams& params, std::shared_ptr<TaskThread> strand, uint32_t seed);
  ~MediaRouter();
  MediaRouter(const MediaRouter&) = delete;
  MediaRouter& operator=(const MediaRouter&) = delete;

  // Members and cameras. A member's media state starts from its options.
  void addMember(const std::string& userId, std::shared_ptr<RoomSession> session,
                 uint64_t sessionNo, const SessionOptions& options);
  void removeMember(const std::string& userId);
  // number: the room's, unique among its cameras; owner: null for a camera
  // of the service itself (the mixer's).
  // demand (may be null) is kept telling whether anything takes the
  // frames and whether any subscriber (or the tap) looks at their bytes.
  void addCamera(const std::string& deviceId, uint64_t number, std::shared_ptr<RoomSession> owner,
                 std::shared_ptr<CameraDemand> demand);
  void removeCamera(const std::string& deviceId);

  // Subscriptions to cameras; false when the member or the camera is unknown.
  bool subscribe(const std::string& userId, const std::string& deviceId, bool on);
  void unsubscribeAll(const std::string& userId);
  int subscriptionCount(const std::string& userId) const;
  // The frames of deviceId also go to tap (one tap per camera, called
  // after the subscribers; null removes it).
  void setTap(const std::string& deviceId, std::function<void(const MediaBatch&)> tap);

  // Audio: a member with an open microphone sends the room's audio packets.
  void setMicrophone(const std::string& userId, bool open);
  void setHearing(const std::string& userId, bool on);
  // The open microphones and whether anyone hears them; null while none is
  // open. A new object whenever the members, their microphones or their
  // hearing change.
  const std::shared_ptr<const RoomMicrophones>& microphones() const { return microphones_; }

  // A frame of the camera with that number (or device id); nowUs: when it
  // arrives.
  void deliverVideo(uint64_t camera, const MediaBatch& batch, int64_t nowUs);
  void deliverVideo(const std::string& deviceId, const MediaBatch& batch, int64_t nowUs);
  void deliverAudio(const AudioPacket& packet, int64_t nowUs);

  // Bit-rate samples and keep-alive checks (the room's tick).
  void tick(int64_t nowUs);

 private:
  struct Subscription {
    int64_t sinceUs = 0;  // when subscribed
    bool keepAliveReported = false;
    std::shared_ptr<StreamQuality> quality;  // what the member saw of it
  };
  struct Member {
    std::string userId;
    std::shared_ptr<RoomSession> session;
    uint64_t sessionNo = 0;
    SessionOptions options;
    bool micOpen = false;
    bool hearsAudio = false;
    uint32_t audioSsrc = 0;
    std::shared_ptr<MicrophoneSender> microphone;  // its counters and sequence (with a session)
    std::shared_ptr<SharedReceive> spoken;         // its own packets, which it does not hear
    std::map<std::string, Subscription> subscriptions;  // device id ->
    MediaCounters* audio = nullptr;  // the session's, which the member keeps alive
    MediaCounters* video = nullptr;
  };
  // What the delivery of a frame needs of a subscriber, kept together.
  struct Subscriber {
    Member* member;  // a members_ node
    MediaCounters* counters;
    uint32_t overhead;
    bool dropVideo;
    std::shared_ptr<StreamQuality> quality;  // the subscription's
  };
  // The same for the audio: every member with a session.
  struct AudioPeer {
    Member* member;
    MediaCounters* counters;
    uint32_t overhead;
    bool speaks;
    bool hears;
    bool dropAudio;
  };
  struct Camera {
    std::string deviceId;
    std::shared_ptr<RoomSession> owner;
    std::vector<Subscriber> subscribers;  // removed with the member or the subscription
    std::function<void(const MediaBatch&)> tap;
    std::shared_ptr<CameraDemand> demand;
    int64_t lastFrameUs = 0;  // for the keep-alive checks
  };
  // One frame on its way to the subscribers, with its picture once built.
  struct Frame {
    const MediaBatch* batch = nullptr;
    size_t packetBytes = 0;                  // the packets' sizes summed, once for all subscribers
    std::shared_ptr<const MediaBatch> kept;  // the batch's copy, once shared
    std::vector<uint8_t> picture;
    bool assembled = false;
    bool bad = false;
  };
  // The frame of one delivery: on the stack, moved to the heap the first
  // time a retransmission has to keep it.
  class FrameRef {
   public:
    explicit FrameRef(const MediaBatch& batch) { local_.batch = &batch; }
    Frame& get() { return shared_ ? *shared_ : local_; }
    const std::shared_ptr<Frame>& share();

   private:
    Frame local_;
    std::shared_ptr<Frame> shared_;
  };

  void deliverVideo(Camera& camera, const MediaBatch& batch, int64_t nowUs);
  void receiveVideo(const Subscriber& subscriber, const Camera& camera, FrameRef& frame,
                    int64_t nowUs);
  static void dropSubscriber(Camera& camera, const Member* member);
  void listAudioPeers();
  void listMicrophones();
  // Ends the attachments of the members' audio counters (before a member
  // or its state changes).
  void detachAudio();
  void retransmitted(const std::string& userId, uint64_t sessionNo, const std::string& deviceId,
                     const std::shared_ptr<Frame>& frame, std::vector<uint32_t> packets,
                     bool frameLost, const std::shared_ptr<StreamQuality>& quality);
  void handOn(Member& member, const std::string& deviceId, Frame& frame);
  void resendAudio(const Member& receiver, size_t bytes, int64_t sentAtUs);
  Member* current(const std::string& userId, uint64_t sessionNo);
  static void updateDemand(Camera& camera);
  bool lose();
  size_t srtpOverhead(const Member& member) const { return member.options.useDtls ? 10 : 0; }
  unsigned int roundTripMs() const;

  const ServiceParams params_;
  const std::shared_ptr<TaskThread> strand_;
  std::minstd_rand random_;
  std::map<std::string, Member> members_;  // user id ->
  std::vector<AudioPeer> audioPeers_;      // in members_ order
  // Without loss: every packet the room's members hear, counted once (null
  // with loss, where each receiver fares differently).
  const std::shared_ptr<SharedReceive> sharedAudio_;
  bool audioBytesWanted_ = false;          // a member that hears takes the packets' bytes
  std::map<std::string, Camera> cameras_;  // device id ->
  // cameras_ nodes by number: a room has few cameras, so a short vector
  // (one cache line to scan) finds them fastest.
  std::vector<std::pair<uint64_t, Camera*>> numbered_;
  std::vector<uint8_t> audioPacket_;  // reused for every audio packet
  std::shared_ptr<const RoomMicrophones> microphones_;
};

}  // namespace lumo

#endif  // SDK_SERVICE_MEDIA_ROUTER_H_
