// The VideoRoom plugin's requests on one plugin handle.
#ifndef SDK_JANUS_VIDEOROOM_CLIENT_H_
#define SDK_JANUS_VIDEOROOM_CLIENT_H_

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "janus/signaling/janus_session.h"

namespace lumo {
namespace janus {

inline constexpr const char* kVideoRoomPlugin = "janus.plugin.videoroom";

// A publisher of a room as the plugin lists it.
struct FeedInfo {
  uint64_t id = 0;
  std::string display;
};
std::vector<FeedInfo> feedsOf(const nlohmann::json& publishers);

class VideoRoomClient {
 public:
  // Attaches a handle to the plugin; null with the error text.
  static std::unique_ptr<VideoRoomClient> attach(std::shared_ptr<JanusSession> session,
                                                 JanusSession::EventListener onEvent,
                                                 std::string* error);
  ~VideoRoomClient();  // detaches the handle

  uint64_t handleId() const { return handle_; }
  JanusSession& session() { return *session_; }

  // Rooms. create: the server picks the number; publishers is the room's
  // publisher limit; joins and leaves are announced to everyone.
  JanusReply create(int publishers, const std::string& description, uint64_t* room);
  JanusReply exists(uint64_t room, bool* exists);
  JanusReply destroy(uint64_t room);

  // Publisher side: join (the feed id and the private id come back with
  // the publishers already in the room), then configure with the SDP offer
  // (the answer comes back).
  JanusReply joinPublisher(uint64_t room, const std::string& display, uint64_t* feedId,
                           uint64_t* privateId, std::vector<FeedInfo>* publishers);
  JanusReply publish(const std::string& sdpOffer, std::string* sdpAnswer);

  // Subscriber side: join one feed (the server's SDP offer comes back),
  // then start with our answer.
  JanusReply joinSubscriber(uint64_t room, uint64_t feed, uint64_t privateId,
                            std::string* sdpOffer);
  JanusReply start(const std::string& sdpAnswer);

  JanusReply leave();

 private:
  VideoRoomClient(std::shared_ptr<JanusSession> session, uint64_t handle);

  const std::shared_ptr<JanusSession> session_;
  const uint64_t handle_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_VIDEOROOM_CLIENT_H_
