/*
 * Builds the VideoRoom plugin's requests, sends them over one handle of a shared JanusSession and
 * picks the needed members out of the replies. attach() obtains the handle and the destructor
 * gives it back. A publisher calls joinPublisher() and then publish() with its own offer; a
 * subscriber gets Janus's offer from joinSubscriber() and answers it with start(). Callers have to
 * check the reply's ok before they use the outputs.
 */
#include "janus/signaling/videoroom_client.h"

#include "janus/signaling/json_fields.h"

namespace lumo {
namespace janus {
namespace {

// A reply that came back without the expected member is a failure too.
JanusReply missing(JanusReply reply, const std::string& what) {
  reply.ok = false;
  reply.error = "unexpected answer from the VideoRoom plugin (no " + what + ")";
  return reply;
}

// Zero stands for no id throughout, and *out is overwritten with it on failure.
bool readId(const nlohmann::json& data, const char* key, uint64_t* out) {
  *out = idField(data, key);
  return *out != 0;
}

// A jsep of the wrong type leaves *sdp as it was; one of the right type with no text counts as a
// failure.
bool readSdp(const JanusReply& reply, const char* type, std::string* sdp) {
  const nlohmann::json* jsep = reply.jsep();
  if (!jsep || textField(*jsep, "type") != type) return false;
  *sdp = textField(*jsep, "sdp");
  return !sdp->empty();
}

}  // namespace

// Anything but an array gives an empty list, and an entry without a usable id is dropped, since
// there would be nothing to subscribe to.
std::vector<FeedInfo> feedsOf(const nlohmann::json& publishers) {
  std::vector<FeedInfo> feeds;
  if (!publishers.is_array()) return feeds;
  for (const auto& p : publishers) {
    FeedInfo feed;
    if (!readId(p, "id", &feed.id)) continue;
    feed.display = textField(p, "display");
    feeds.push_back(feed);
  }
  return feeds;
}

std::unique_ptr<VideoRoomClient> VideoRoomClient::attach(std::shared_ptr<JanusSession> session,
                                                         JanusSession::EventListener onEvent,
                                                         std::string* error) {
  // The session pointer is still needed for this call, so it is moved into the client only once a
  // handle exists.
  const uint64_t handle = session->attach(kVideoRoomPlugin, std::move(onEvent), error);
  if (handle == 0) return nullptr;
  return std::unique_ptr<VideoRoomClient>(new VideoRoomClient(std::move(session), handle));
}

VideoRoomClient::VideoRoomClient(std::shared_ptr<JanusSession> session, uint64_t handle)
    : session_(std::move(session)), handle_(handle) {}

VideoRoomClient::~VideoRoomClient() { session_->detach(handle_); }

// notify_joining makes Janus announce participants when they join, not just when they publish; the
// "joining" events depend on it.
JanusReply VideoRoomClient::create(int publishers, const std::string& description, uint64_t* room) {
  JanusReply reply = session_->message(handle_, {{"request", "create"},
                                                 {"description", description},
                                                 {"publishers", publishers},
                                                 {"notify_joining", true},
                                                 {"videocodec", "h264"},
                                                 {"audiocodec", "opus"},
                                                 {"h264_profile", "42e01f"},
                                                 {"bitrate", 2000000},
                                                 {"fir_freq", 0}});
  if (reply.ok && !readId(reply.pluginData(), "room", room)) return missing(reply, "room");
  return reply;
}

JanusReply VideoRoomClient::exists(uint64_t room, bool* exists) {
  JanusReply reply = session_->message(handle_, {{"request", "exists"}, {"room", room}});
  if (!reply.ok) return reply;
  const nlohmann::json& data = reply.pluginData();
  // get<bool>() throws on another type, so the type is checked first.
  if (!field(data, "exists").is_boolean()) return missing(reply, "exists");
  *exists = field(data, "exists").get<bool>();
  return reply;
}

JanusReply VideoRoomClient::destroy(uint64_t room) {
  return session_->message(handle_, {{"request", "destroy"}, {"room", room}});
}

JanusReply VideoRoomClient::joinPublisher(uint64_t room, const std::string& display,
                                          uint64_t* feedId, uint64_t* privateId,
                                          std::vector<FeedInfo>* publishers) {
  JanusReply reply = session_->message(
      handle_, {{"request", "join"}, {"ptype", "publisher"}, {"room", room}, {"display", display}});
  if (!reply.ok) return reply;
  const nlohmann::json& data = reply.pluginData();
  if (!readId(data, "id", feedId)) return missing(reply, "feed id");
  // A missing private id is no failure: the 0 makes joinSubscriber() leave the member out.
  if (!readId(data, "private_id", privateId)) *privateId = 0;
  *publishers = feedsOf(field(data, "publishers"));
  return reply;
}

// Publishing goes through "configure" with the offer attached. trickle is false, so the offer must
// already hold the candidates.
JanusReply VideoRoomClient::publish(const std::string& sdpOffer, std::string* sdpAnswer) {
  JanusReply reply =
      session_->message(handle_, {{"request", "configure"}, {"audio", true}, {"video", true}},
                        {{"type", "offer"}, {"sdp", sdpOffer}, {"trickle", false}});
  if (reply.ok && !readSdp(reply, "answer", sdpAnswer)) return missing(reply, "SDP answer");
  return reply;
}

JanusReply VideoRoomClient::joinSubscriber(uint64_t room, uint64_t feed, uint64_t privateId,
                                           std::string* sdpOffer) {
  // The nested braces make streams an array with one object: for feed 7, [{"feed": 7}].
  nlohmann::json body = {{"request", "join"},
                         {"ptype", "subscriber"},
                         {"room", room},
                         {"streams", {{{"feed", feed}}}}};
  if (privateId != 0) body["private_id"] = privateId;
  JanusReply reply = session_->message(handle_, std::move(body));
  if (reply.ok && !readSdp(reply, "offer", sdpOffer)) return missing(reply, "SDP offer");
  return reply;
}

JanusReply VideoRoomClient::start(const std::string& sdpAnswer) {
  // Every candidate is in the SDP: Janus is not to wait for trickled ones.
  return session_->message(handle_, {{"request", "start"}},
                           {{"type", "answer"}, {"sdp", sdpAnswer}, {"trickle", false}});
}

// Leaves the room but keeps the handle, which stays attached until the destructor runs.
JanusReply VideoRoomClient::leave() {
  return session_->message(handle_, {{"request", "leave"}}, nullptr, 5000);
}

}  // namespace janus
}  // namespace lumo
