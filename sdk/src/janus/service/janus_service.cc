/*
 * Turns conference requests into VideoRoom messages and WebRTC connections, and turns server
 * events and connection results back into calls on RoomSession and EngineEvents. A request is
 * posted to a lane, where its task looks the member up again, talks to the server (blocking) and
 * reports the result. Connection callbacks and the media clock post back to the member's lane, so
 * a Member's signalling state needs no lock; what the ICE loop and the audio callers read is
 * atomic or behind a mutex. Late tasks recognise that they are stale by the member's out flag, its
 * session number or a generation counter. connect must have made a session before a join is
 * accepted; after a loss the members are kept and rejoined, and shutdown stops the lanes before it
 * cleans up.
 */
#include "janus/service/janus_service.h"

#include <algorithm>
#include <random>

#include "backend/result.h"
#include "base/sdk_log.h"
#include "janus/signaling/json_fields.h"
#include "janus/signaling/sdp.h"
#include "janus/signaling/videoroom_client.h"
#include "janus/webrtc/media_receiver.h"
#include "janus/webrtc/media_sender.h"
#include "janus/webrtc/peer_connection.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/errors.h"
#include "zarvo/lumo/room.h"

namespace lumo {
namespace janus {

using namespace zarvo::lumo;

namespace {

// Gathering blocks the member's lane for up to this long, so that member's other requests wait
// behind it.
constexpr int kGatherTimeoutMs = 5000;
// A subscription whose connection brought no media this long after it was
// started has failed (ICE and DTLS give up sooner, after 15 s).
constexpr int64_t kFirstMediaTimeoutUs = 20 * 1000000;
// The periods in tick are counted in these steps: 5 ticks are 500 ms, 10 ticks are 1 s.
constexpr unsigned int kTickMs = 100;
// A lost server is tried again this many times, after 1 s, then 2 s, 4 s;
// a publishing connection that failed after 2 s, then 4 s, 8 s.
constexpr int kReconnectAttempts = 3;
// Shifted left by the number of attempts already failed: 1000 << 0, << 1, << 2 gives 1000, 2000,
// 4000 ms.
constexpr unsigned int kReconnectFirstDelayMs = 1000;
// Shifted by the attempt number in scheduleRepublish: attempts 0, 1 and 2 wait 2000, 4000 and 8000
// ms.
constexpr unsigned int kRepublishFirstDelayMs = 2000;
// This code and the next three are compared with the code of a Janus reply: the first three choose
// the error that join or subscribe reports, the last one starts a reconnection.
constexpr int kNoSuchRoom = 426;
constexpr int kNoSuchFeed = 428;
constexpr int kRoomFull = 432;
constexpr int kNoSuchSession = 458;
// Appended to a device id to name its stream: camera "cam1" of user "alice" is device "alice_cam1"
// and stream "alice_cam1_main".
constexpr const char* kStreamSuffix = "_main";

// A member's display in the room: its user id, and after publishing a
// camera "|" and the camera id, so others can name the camera's device.
std::string displayOf(const std::string& userId, const std::string& cameraId) {
  // User "alice" with camera "cam1" gives "alice|cam1"; without a camera just "alice".
  // splitDisplay reads the same form back, so the two must change together.
  return cameraId.empty() ? userId : userId + "|" + cameraId;
}

// The inverse of displayOf, used on the displays of other participants. A display without a bar is
// all user id and leaves the camera id empty, which is how a feed without a camera is recognised.
void splitDisplay(const std::string& display, std::string* userId, std::string* cameraId) {
  // The first bar separates, so a camera id may contain more of them: "alice|cam|2" gives "alice"
  // and "cam|2". With no bar, substr(0, npos) takes the whole text.
  const size_t bar = display.find('|');
  *userId = display.substr(0, bar);
  *cameraId = bar == std::string::npos ? "" : display.substr(bar + 1);
}

// Unlike the display, this is the form the application sees. unpublishVideo rebuilds it to compare
// and subscribe looks feeds up by it, so publisher and subscribers have to form it alike.
std::string deviceIdOf(const std::string& userId, const std::string& cameraId) {
  return userId + "_" + cameraId;
}

// Accepts decimal digits whose value is not zero: "007" gives 7, while "", "-5", "12a" and "000"
// are refused. *room has a usable value only when the result is true.
bool parseRoom(const std::string& roomId, uint64_t* room) {
  // Nineteen digits are at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so stoull below cannot throw for overflow. Longer texts are refused even
  // where the number would fit.
  if (roomId.empty() || roomId.size() > 19) return false;
  for (char c : roomId) {
    // Checked by hand because stoull alone would accept leading spaces, a sign and trailing text.
    if (c < '0' || c > '9') return false;
  }
  *room = std::stoull(roomId);
  // Zero is refused as a room number, so callers can start from room = 0 without mistaking it for
  // a real one.
  return *room != 0;
}

// Draws the stream identifiers for publishing and subscribing connections. Several lanes may call
// it at once, and the generator they share is not thread-safe, hence the mutex.
uint32_t randomSsrc() {
  static rtc::Mutex mutex;
  static std::mt19937 random{std::random_device{}()};
  rtc::MutexLock lock(&mutex);
  // Setting the lowest bit keeps the result from being 0: a draw of 0 becomes 1, a draw of 8
  // becomes 9.
  return random() | 1;
}

// Frames of a published camera go to its connection's sender.
class PublisherSink : public VideoSink {
 public:
  // The sender is held weakly, so a source that still has this sink does not keep a closed
  // connection's sender alive. gone is called when the source itself disappears.
  PublisherSink(std::weak_ptr<MediaSender> sender, std::function<void()> gone)
      : sender_(std::move(sender)), gone_(std::move(gone)) {}
  int onFrame(uint32_t timestampMs, const uint8_t* data, size_t size) override {
    // After the sender is dropped (a teardown or a lost connection) a late frame is discarded and
    // still answered with kLumoOk, so the source sees no error while the connection is being
    // replaced.
    auto sender = sender_.lock();
    return sender ? sender->sendVideo(timestampMs, data, size) : kLumoOk;
  }
  // Called from the source's side, so gone_ should do no more than hand the work on: the sinks
  // made here call unpublishVideo, which posts to the member's lane.
  void sourceGone() override { gone_(); }

 private:
  const std::weak_ptr<MediaSender> sender_;
  const std::function<void()> gone_;
};

// The others in the room by a join's answer: its attendees and publishers.
void addParticipants(const nlohmann::json& joined, const std::vector<FeedInfo>& publishers,
                     std::set<uint64_t>& participants) {
  const nlohmann::json& attendees = field(joined, "attendees");
  if (attendees.is_array()) {
    for (const auto& a : attendees) {
      // An id that reads as 0 counts as missing and is skipped.
      if (idField(a, "id")) participants.insert(idField(a, "id"));
    }
  }
  // Publishers may be listed among the attendees too; the set counts them once.
  for (const FeedInfo& feed : publishers) participants.insert(feed.id);
}

}  // namespace

// Another publisher in the member's room, kept from onFeedsAppeared until onFeedGone. It is
// touched on the member's lane alone, so it has no lock.
struct JanusService::Feed {
  uint64_t id = 0;
  std::string ownerId;
  // Compared with the device id the application passes to subscribeVideo; a feed that leaves it
  // empty is not announced as a camera.
  std::string deviceId;  // empty for a feed without camera
  Camera camera;
};

// One watched camera. subscribe fills in the handle, connection, receiver and start time before it
// puts the object in the member's map, so tick can use the receiver of what it finds there without
// a null check.
struct JanusService::Subscription {
  std::unique_ptr<VideoRoomClient> handle;
  std::shared_ptr<PeerConnection> peer;
  std::shared_ptr<MediaReceiver> receiver;
  // Set by tick so that a stream's silence is reported once for this subscription.
  bool silentReported = false;
  // Steady-clock microseconds at which the signalling was complete; the first-media timeout in
  // tick counts from here.
  int64_t startedUs = 0;
  // The outcome (first media, or the connection's failure) was posted to
  // the worker: by the ICE loop's tick or the connection's callback.
  std::atomic<bool> outcomePosted{false};
};

// Everything the service holds for one join. A new join makes a new Member, so code that kept an
// older pointer has to check out before acting. Deriving from enable_shared_from_this lets
// callbacks hold it weakly, starting from a plain Member&.
struct JanusService::Member : std::enable_shared_from_this<Member> {
  SessionPtr session;
  // Tells one join of a RoomSession from the next: findMember refuses a request that carries
  // another number.
  uint64_t sessionNo = 0;
  uint64_t room = 0;
  std::string userId;
  SessionOptions options;
  std::unique_ptr<VideoRoomClient> publisher;
  // The member's own id as a publisher, used to skip itself in the server's lists. A rejoin after
  // a reconnection overwrites it.
  uint64_t feedId = 0;
  // Given out by the join as publisher and passed along with every subscriber join of this member.
  uint64_t privateId = 0;
  // Null when nothing is published or the connection was dropped. Being set does not mean media
  // flows yet: that is pubUp.
  std::shared_ptr<PeerConnection> pubPeer;
  uint64_t pubGeneration = 0;  // which publishing connection the callbacks are for
  bool pubUp = false;          // its media connection is established
  // Outcomes waiting for the publishing connection: its result code.
  std::vector<std::function<void(const Result& result)>> pubWaiting;
  // Atomic because sendAudio reads it on the caller's thread while the member's lane writes it.
  std::atomic<bool> micOpen{false};
  // The id as the application gave it, without the user id; camera.id below holds the full device
  // id.
  std::string cameraId;  // published camera, empty when none
  std::shared_ptr<VideoSource> source;
  Camera camera;
  std::map<uint64_t, Feed> feeds;   // the other publishers of the room
  // Holds the others without the member itself, hence the + 1 wherever a room's user count is
  // reported.
  std::set<uint64_t> participants;  // the others in the room
  std::atomic<bool> out{false};     // set on the worker, read by the media clock
  rtc::Mutex mediaMutex;            // guards sender and subscriptions (read on the ICE loop)
  std::shared_ptr<MediaSender> sender GUARDED_BY(mediaMutex);
  std::map<std::string, std::shared_ptr<Subscription>> subscriptions
      GUARDED_BY(mediaMutex);  // device id ->
  // Across a reconnection: the cameras the member was told of (not
  // announced again when they come back) and those it watched (taken up
  // again when they come back). The member's lane.
  std::set<std::string> knownCameras;
  // Filled by dropConnections with the subscriptions it closes; onFeedsAppeared takes an entry out
  // when that camera shows up again and subscribes to it.
  std::set<std::string> wantedCameras;
};

std::shared_ptr<ConferenceService> createJanusService(const std::string& server,
                                                      EngineEvents& events, int* error,
                                                      std::string* problem) {
  // Parsing happens here, before any object or thread exists, so a bad address fails at once.
  // *error is written on failure alone.
  JanusAddress address;
  bool inParameters = false;
  if (!parseJanusAddress(server, &address, problem, &inParameters)) {
    *error = inParameters ? kLumoErrBadServerParameter : kLumoErrBadServerAddress;
    return nullptr;
  }
  return std::make_shared<JanusService>(std::move(address), events);
}

JanusService::JanusService(JanusAddress address, EngineEvents& events)
    : address_(std::move(address)),
      events_(events),
      loop_(IceLoop::shared()),
      lanes_(KeyedWorkers::threadsForSignalling()) {}

// The lanes are stopped here although lanes_ would be destroyed anyway: stopping_ is set first, so
// the tasks still running cannot queue more work.
JanusService::~JanusService() {
  stopping_ = true;
  ticking_ = false;
  lanes_.stop();
}

void JanusService::post(const RoomSession* lane, std::function<void()> task) {
  // Once shutdown has begun new tasks are dropped without a word, so a request made after it gets
  // no result. Code that waits for a posted task must allow for it not running.
  if (stopping_) return;
  lanes_.post(lane, std::move(task));
}

// Finds whatever join the session has now, whichever its number. Use findMember where the request
// belongs to one particular join.
JanusService::MemberPtr JanusService::memberOf(const SessionPtr& session) {
  rtc::MutexLock lock(&membersMutex_);
  auto it = members_.find(session.get());
  return it == members_.end() ? nullptr : it->second;
}

// --- the service -------------------------------------------------------------

void JanusService::connect(const std::string&, const std::string&,
                           std::function<void(const Result& result)> done) {
  // Janus has no application keys: the credentials stay with the caller.
  std::weak_ptr<JanusService> weak = shared_from_this();
  // Making the session blocks until the server answers, so it runs on the service lane. The task
  // holds the service weakly while it waits in the queue and strongly while it runs.
  post(kServiceLane, [this, weak, done] {
    std::string error;
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<JanusSession> janus = JanusSession::connect(address_, lossListener(), &error);
    if (janus) {
      // The control handle has no event listener: it serves for room requests and their replies.
      // Without it the session is of no use, so both are given up together.
      control_ = VideoRoomClient::attach(janus, nullptr, &error);
      if (!control_) janus.reset();
    }
    // Published before done is called, so a join made from that callback finds the session. On
    // failure this stores null.
    setSession(janus);
    if (!janus) {
      const std::string where = address_.websocket ? address_.wsUrl() : address_.httpBase();
      LUMO_LOG(kError) << "janus: cannot connect to " << where << ": " << error;
      // A service that is stopping does not report: the engine has asked it to end.
      if (!stopping_) done(Result(kLumoErrConnectionLost, "Janus at " + where + ": " + error));
      return;
    }
    startTicking();
    LUMO_LOG(kInfo) << "janus: connected, session " << janus->id();
    if (!stopping_) done(kLumoOk);
  });
}

// Returns a counted reference, not a peek: a lane can finish its request on the session it got
// even if the service lane replaces session_ meanwhile. Callers fetch it once and test for null.
std::shared_ptr<JanusSession> JanusService::sessionNow() const {
  rtc::MutexLock lock(&sessionMutex_);
  return session_;
}

void JanusService::setSession(std::shared_ptr<JanusSession> session) {
  rtc::MutexLock lock(&sessionMutex_);
  session_ = std::move(session);
}

// Asked before courtesy messages such as leave and unpublish, so that a teardown does not wait on
// a server that is gone.
bool JanusService::talking() const {
  const auto janus = sessionNow();
  return janus && !janus->lost();
}

// Returns a copy, so callers can post tasks for the members without holding membersMutex_.
std::vector<JanusService::MemberPtr> JanusService::allMembers() {
  std::vector<MemberPtr> members;
  rtc::MutexLock lock(&membersMutex_);
  for (auto& [key, member] : members_) members.push_back(member);
  return members;
}

// Each call starts a new generation, even if the connection attempt it is made for then fails.
// With connect taking 1 and a reconnection 2, a late loss report from session 1 finds 1 != 2 and
// is ignored.
JanusSession::LossListener JanusService::lossListener() {
  std::weak_ptr<JanusService> weak = shared_from_this();
  const uint64_t generation = ++sessionGeneration_;
  return [weak, generation](const std::string& reason) {
    if (auto self = weak.lock()) {
      self->post(kServiceLane, [self, generation, reason] {
        // Compared on the service lane, not when the listener fires: the session may have been
        // replaced while this task waited.
        if (generation == self->sessionGeneration_) self->onSessionLost(reason);
      });
    }
  };
}

// Both owners are held weakly, since the handle that keeps this listener belongs to the member.
// lane is a raw pointer used as a key and not dereferenced here.
JanusSession::EventListener JanusService::eventListener(const std::weak_ptr<Member>& member,
                                                        const RoomSession* lane) {
  std::weak_ptr<JanusService> weak = shared_from_this();
  return [weak, member, lane](const nlohmann::json& event) {
    if (auto self = weak.lock()) {
      self->post(lane, [self, member, event] { self->onHandleEvent(member, event); });
    }
  };
}

void JanusService::startTicking() {
  // Ensures one timer at a time. After a loss the flag is cleared and the old timer ends at its
  // next tick, 100 ms on; the reconnection that calls this again comes no sooner than 1 s after
  // the loss.
  if (ticking_.exchange(true)) return;
  std::weak_ptr<JanusService> weak = shared_from_this();
  loop_->every(kTickMs, [weak] {
    auto self = weak.lock();
    // Returning false ends the timer, so clearing ticking_ is enough to stop it from any thread.
    if (!self || !self->ticking_) return false;
    self->tick();
    return true;
  });
}

void JanusService::shutdown() {
  // The exchange lets one caller through; a second shutdown returns at once, possibly before the
  // first has finished.
  if (stopping_.exchange(true)) return;
  ticking_ = false;
  auto self = shared_from_this();
  // Every member's queued requests first, then the clean-up alone.
  if (lanes_.onWorkerThread()) {
    // A lane thread cannot wait for itself to end, so another thread does the stopping. self keeps
    // the service alive until that thread is done.
    std::thread([self] {
      self->lanes_.stop();
      self->cleanUp();
    }).detach();
    return;
  }
  lanes_.stop();
  cleanUp();
}

// Runs once the lanes have stopped, which is why it may touch control_ and the members directly.
// The order matters: members leave first, then the rooms are destroyed, then the session through
// which both were asked.
void JanusService::cleanUp() {
  std::map<RoomSession*, MemberPtr> members;
  std::set<uint64_t> createdRooms;
  {
    rtc::MutexLock lock(&membersMutex_);
    // Swapped out so that the teardown, which talks to the server, runs without the lock.
    members.swap(members_);
    createdRooms.swap(createdRooms_);
  }
  const bool talk = talking();
  for (auto& [key, member] : members) {
    tearDown(*member, talk);
    member->session->outOfRoom();
    // The removal is told only if markOut accepts this member's session number; the same pattern
    // guards the other endings below.
    if (member->session->markOut(member->sessionNo)) member->session->removed(kLeaveEngineStopped);
  }
  if (talk && control_) {
    for (uint64_t room : createdRooms) control_->destroy(room);
  }
  control_.reset();
  if (const auto janus = sessionNow()) janus->destroy();
  setSession(nullptr);
  LUMO_LOG(kInfo) << "janus: shut down";
}

// Runs on the service lane. It clears the shared state first, so lanes that ask for a session from
// now on get null, and then lets each member drop its own connections on its own lane.
void JanusService::onSessionLost(const std::string& reason) {
  // The same loss can be reported twice, by the listener and by noteSessionError. The second
  // report finds the session already cleared and must not restart the back-off.
  if (!sessionNow()) return;  // reconnecting already
  LUMO_LOG(kError) << "janus: server lost: " << reason;
  ticking_ = false;
  lostReason_ = reason;
  control_.reset();
  setSession(nullptr);
  // The members stay, without connections, until the session is back.
  for (const MemberPtr& member : allMembers()) {
    post(member->session.get(), [this, member, reason] {
      if (member->out) return;  // left meanwhile
      dropConnections(*member, reason);
      member->session->connectionStatus(kConnectionReconnecting);
    });
  }
  reconnectAttempt_ = 0;
  scheduleReconnect();
}

void JanusService::scheduleReconnect() {
  // reconnect raises the counter before it fails, so the waits are 1000 << 0 = 1 s, then 2 s, then
  // 4 s.
  const unsigned int delayMs = kReconnectFirstDelayMs << reconnectAttempt_;
  std::weak_ptr<JanusService> weak = shared_from_this();
  loop_->every(delayMs, [weak] {
    // The ICE loop serves as the timer only: the attempt blocks, and on the loop it would hold up
    // all media.
    if (auto self = weak.lock()) self->post(kServiceLane, [self] { self->reconnect(); });
    return false;
  });
}

void JanusService::reconnect() {
  // A session may be in place already when this timer's task gets its turn; making another would
  // orphan it.
  if (sessionNow()) return;
  ++reconnectAttempt_;
  std::string error;
  std::shared_ptr<JanusSession> janus = JanusSession::connect(address_, lossListener(), &error);
  std::unique_ptr<VideoRoomClient> control =
      janus ? VideoRoomClient::attach(janus, nullptr, &error) : nullptr;
  if (!control) {
    // The session was made but its control handle was not: it is ended, so that a half-made
    // session is not left on the server.
    if (janus) janus->destroy();
    LUMO_LOG(kWarning) << "janus: reconnection " << reconnectAttempt_ << " of "
                       << kReconnectAttempts << " failed: " << error;
    // With 3 attempts, failures 1 and 2 schedule the next one; at failure 3 the test 3 < 3 is
    // false and the members are given up.
    if (reconnectAttempt_ < kReconnectAttempts) return scheduleReconnect();
    return giveUpEveryMember();
  }
  control_ = std::move(control);
  // Set before the rejoin tasks are posted, since rejoin fetches the session itself.
  setSession(janus);
  startTicking();
  LUMO_LOG(kInfo) << "janus: reconnected, session " << janus->id();
  for (const MemberPtr& member : allMembers()) {
    // Rejoining is done on each member's lane, behind the dropConnections task that onSessionLost
    // queued there, so the old connections are closed before new ones are made.
    post(member->session.get(), [this, member] {
      if (member->out) return;
      std::string why;
      if (rejoin(member, &why)) return member->session->connectionStatus(kConnectionReconnected);
      LUMO_LOG(kWarning) << "janus: " << member->userId << " cannot rejoin room " << member->room
                         << ": " << why;
      {
        rtc::MutexLock lock(&membersMutex_);
        // Out of the map before the teardown, so later requests find no member.
        members_.erase(member->session.get());
      }
      tearDown(*member, false);
      member->session->outOfRoom();
      if (member->session->markOut(member->sessionNo)) {
        member->session->connectionStatus(kConnectionGivenUp);
      }
    });
  }
}

// Called on a member's lane with a failed reply; codes other than the missing-session one are left
// to the caller.
void JanusService::noteSessionError(const JanusReply& reply) {
  if (reply.code != kNoSuchSession) return;
  // Sooner than the keep-alive would tell.
  const uint64_t generation = sessionGeneration_;
  auto self = shared_from_this();
  post(kServiceLane, [self, generation, reason = reply.error] {
    if (generation == self->sessionGeneration_) self->onSessionLost(reason);
  });
}

// The counterpart of tearDown for a member that stays: out remains false, and cameraId, source and
// micOpen survive so that rejoin can publish again. No message is sent, since there is no server
// to answer.
void JanusService::dropConnections(Member& member, const std::string& reason) {
  std::map<std::string, std::shared_ptr<Subscription>> subscriptions;
  {
    rtc::MutexLock lock(&member.mediaMutex);
    // Taken out under the lock and closed after it, so tick is not held up while connections
    // close.
    subscriptions.swap(member.subscriptions);
    member.sender.reset();
  }
  for (auto& [deviceId, sub] : subscriptions) {
    member.wantedCameras.insert(deviceId);
    if (sub->peer) sub->peer->close();
  }
  for (const auto& [id, feed] : member.feeds) {
    // Must happen before feeds is cleared below: these ids keep a returning camera from being
    // announced a second time.
    if (!feed.deviceId.empty()) member.knownCameras.insert(feed.deviceId);
  }
  member.feeds.clear();
  member.participants.clear();
  if (member.source) member.source->detach();  // kept: published again after the rejoin
  if (member.pubPeer) member.pubPeer->close();
  member.pubPeer.reset();
  member.pubUp = false;
  std::vector<std::function<void(const Result&)>> waiting;
  // Swapped out first, so the list is empty and the member consistent by the time the outcomes
  // run.
  waiting.swap(member.pubWaiting);
  member.publisher.reset();
  // A camera or microphone still waiting for its first connection fails here, and its outcome
  // clears cameraId or micOpen. So rejoin publishes again what was already up, not what was
  // pending.
  for (auto& outcome : waiting) outcome(Result(kLumoErrMediaFailed, "Janus lost: " + reason));
  updateStreams(member);
}

// Joins the same room on a new handle, publishes again, then takes up the feeds. On false the
// caller tears the member down, so partly made state may stay behind in it.
bool JanusService::rejoin(const MemberPtr& member, std::string* why) {
  const auto janus = sessionNow();
  if (!janus) {
    *why = "the server was lost again";
    return false;
  }
  member->publisher =
      VideoRoomClient::attach(janus, eventListener(member, member->session.get()), why);
  if (!member->publisher) return false;
  std::vector<FeedInfo> publishers;
  const JanusReply reply =
      member->publisher->joinPublisher(member->room, displayOf(member->userId, member->cameraId),
                                       &member->feedId, &member->privateId, &publishers);
  if (!reply.ok) {
    *why = "Janus: " + reply.error;
    member->publisher.reset();
    return false;
  }
  const nlohmann::json& data = reply.pluginData();
  addParticipants(data, publishers, member->participants);
  if (!republish(*member, why)) return false;
  // Comes after republish, and after knownCameras and wantedCameras were filled by
  // dropConnections: with those, this call restores subscriptions instead of announcing old
  // cameras.
  onFeedsAppeared(*member, field(data, "publishers"));
  updateStreams(*member);
  return true;
}

// Shared by the rejoin and the timed retries. It needs a member whose source is detached and, to
// get a new connection, whose pubPeer is null.
bool JanusService::republish(Member& member, std::string* why) {
  if (!member.micOpen && (member.cameraId.empty() || !member.source)) return true;
  std::string error;
  if (!ensurePublishing(member, &error)) {
    *why = "publishing again: " + error;
    return false;
  }
  // Only the microphone was open: sendAudio finds the new sender by itself, with no source to
  // attach.
  if (member.cameraId.empty() || !member.source) return true;
  std::shared_ptr<MediaSender> sender;
  {
    rtc::MutexLock lock(&member.mediaMutex);
    sender = member.sender;
  }
  std::weak_ptr<JanusService> weak = shared_from_this();
  SessionPtr session = member.session;
  const std::string deviceId = deviceIdOf(member.userId, member.cameraId);
  // The old sink refers to the sender of the dropped connection, so the source needs a sink made
  // for the new one.
  auto sink = std::make_shared<PublisherSink>(sender, [weak, session, deviceId] {
    if (auto self = weak.lock()) self->unpublishVideo(session, deviceId);
  });
  if (!member.source->attach(sink)) {
    *why = "the capturer refused to start again";
    return false;
  }
  return true;
}

void JanusService::scheduleRepublish(const MemberPtr& member, int attempt) {
  std::weak_ptr<JanusService> weak = shared_from_this();
  std::weak_ptr<Member> weakMember = member;
  // Read now, as the member may be gone when the timer fires; post uses it as a key.
  const RoomSession* lane = member->session.get();
  loop_->every(kRepublishFirstDelayMs << attempt, [weak, weakMember, lane, attempt] {
    if (auto self = weak.lock()) {
      self->post(lane,
                 [self, weakMember, attempt] { self->republishAttempt(weakMember, attempt); });
    }
    return false;
  });
}

void JanusService::republishAttempt(const std::weak_ptr<Member>& weakMember, int attempt) {
  MemberPtr member = weakMember.lock();
  // Left, published again meanwhile, or the server is being reconnected
  // (the rejoin publishes again).
  if (!member || member->out || member->pubPeer || !sessionNow()) return;
  std::string why;
  if (republish(*member, &why)) {
    LUMO_LOG(kInfo) << "janus: " << member->userId << " publishes again";
    return;
  }
  // attempt counts from 0: after attempts 0 and 1 another is scheduled, after attempt 2 the test 3
  // < 3 fails and publishing ends.
  if (attempt + 1 < kReconnectAttempts) return scheduleRepublish(member, attempt + 1);
  LUMO_LOG(kError) << "janus: " << member->userId << " gave up publishing: " << why;
  // The camera ends first, while its ids are still known; with the microphone cleared too,
  // stopPublishing no longer finds a reason to keep a connection.
  endPublication(*member);
  member->micOpen = false;
  stopPublishing(*member);
}

void JanusService::giveUpEveryMember() {
  LUMO_LOG(kError) << "janus: server still lost after " << kReconnectAttempts
                   << " reconnections: every member is given up";
  std::map<RoomSession*, MemberPtr> members;
  {
    rtc::MutexLock lock(&membersMutex_);
    // The map is emptied at once, so requests see no member even before the tasks below have run
    // on their lanes.
    members.swap(members_);
    // The rooms are forgotten as well: with the session given up, this service does not cancel or
    // close them any more.
    createdRooms_.clear();
  }
  for (auto& entry : members) {
    MemberPtr member = entry.second;
    post(entry.first, [this, member] {
      if (member->out) return;  // left meanwhile
      tearDown(*member, false);
      member->session->outOfRoom();
      if (member->session->markOut(member->sessionNo)) {
        member->session->connectionStatus(kConnectionGivenUp);
      }
    });
  }
}

// --- rooms -------------------------------------------------------------------

void JanusService::scheduleRoom(unsigned int callId, const RoomInfo& info, int64_t requestNumber) {
  post(kServiceLane, [this, callId, info, requestNumber] {
    uint64_t room = 0;
    // A limit in the request wins over the address's: maxAttendee 12 creates a room for 12
    // publishers, 0 or less falls back to address_.publishers.
    const int publishers = info.maxAttendee > 0 ? info.maxAttendee : address_.publishers;
    const JanusReply reply =
        control_ ? control_->create(publishers, info.roomName.empty() ? "lumobench" : info.roomName,
                                    &room)
                 : JanusReply{};
    if (!reply.ok) {
      LUMO_LOG(kError) << "janus: schedule #" << requestNumber << " refused: " << reply.error;
      events_.scheduleRoomResult(callId, Result(kLumoErrScheduleRefused, "Janus: " + reply.error),
                                 "");
      return;
    }
    {
      rtc::MutexLock lock(&membersMutex_);
      // Remembered because cancelRoom and a closing leave destroy only rooms this service created.
      createdRooms_.insert(room);
    }
    LUMO_LOG(kInfo) << "janus: schedule #" << requestNumber << " created room " << room;
    events_.scheduleRoomResult(callId, kLumoOk, std::to_string(room));
  });
}

void JanusService::cancelRoom(unsigned int callId, const std::string& roomId) {
  post(kServiceLane, [this, callId, roomId] {
    uint64_t room = 0;
    std::vector<MemberPtr> inRoom;
    {
      rtc::MutexLock lock(&membersMutex_);
      if (!parseRoom(roomId, &room) || !createdRooms_.count(room)) {
        events_.cancelRoomResult(callId, kLumoErrRoomNotFound, roomId);  // not one of ours
        return;
      }
      // Removed before the members are evicted, so a second cancel of the same room is answered
      // with room not found and does not destroy it twice.
      createdRooms_.erase(room);
      for (auto& [key, member] : members_) {
        if (member->room == room) inRoom.push_back(member);
      }
    }
    // The room goes once its members are out.
    evictAll(inRoom, kLeaveRoomCancelled, [this, callId, roomId, room] {
      // This continuation runs on the lane of the last evicted member, but control_ belongs to the
      // service lane, hence one more post.
      post(kServiceLane, [this, callId, roomId, room] {
        const JanusReply reply = control_ ? control_->destroy(room) : JanusReply{};
        if (!reply.ok) {
          LUMO_LOG(kError) << "janus: destroy room " << room << ": " << reply.error;
        }
        events_.cancelRoomResult(callId, reply.ok ? kLumoOk : kLumoErrRoomNotFound, roomId);
      });
    });
  });
}

void JanusService::getRoom(unsigned int callId, const std::string& roomId) {
  post(kServiceLane, [this, callId, roomId] {
    uint64_t room = 0;
    bool exists = false;
    // A malformed id is not sent to the server; exists stays false and the room is reported as not
    // found.
    if (parseRoom(roomId, &room) && control_) control_->exists(room, &exists);
    RoomInfo info;
    if (exists) {
      info.roomId = roomId;
      // exists yields a yes or no and not the room's name, so the id stands in for it.
      info.roomName = roomId;
    }
    events_.getRoomResult(callId, exists ? kLumoOk : kLumoErrRoomNotFound, info);
  });
}

// Counts the entries of the server's participant list. A bad id, a lost session, a refused request
// and a reply without a list all come back as room not found with 0 users.
void JanusService::getUsersCount(unsigned int callId, const std::string& roomId) {
  post(kServiceLane, [this, callId, roomId] {
    uint64_t room = 0;
    JanusReply reply;
    const auto janus = sessionNow();
    if (parseRoom(roomId, &room) && janus && control_) {
      reply =
          janus->message(control_->handleId(), {{"request", "listparticipants"}, {"room", room}});
    }
    const nlohmann::json& data = reply.pluginData();
    if (!reply.ok || !field(data, "participants").is_array()) {
      events_.usersCountResult(callId, kLumoErrRoomNotFound, roomId, 0);
      return;
    }
    events_.usersCountResult(callId, kLumoOk, roomId,
                             static_cast<int>(field(data, "participants").size()));
  });
}

void JanusService::startMixRecord(unsigned int callId, const std::string&, const std::string&,
                                  const std::string&, const std::string&) {
  // The refusal goes through the lane like other results, so the caller is not called back from
  // inside its own call.
  post(kServiceLane, [this, callId] { events_.mixRecordStarted(callId, kLumoErrNotSupported); });
}

void JanusService::stopMixRecord(unsigned int callId, const std::string&) {
  post(kServiceLane, [this, callId] { events_.mixRecordStopped(callId, kLumoErrNoRecording); });
}

// --- membership --------------------------------------------------------------

JanusService::MemberPtr JanusService::findMember(const SessionPtr& session, uint64_t sessionNo) {
  MemberPtr member = memberOf(session);
  if (!member || member->sessionNo != sessionNo || member->out) return nullptr;
  return member;
}

void JanusService::join(SessionPtr session, const User& user, uint64_t sessionNo,
                        int64_t attemptNumber) {
  post(session.get(), [this, session, user, sessionNo, attemptNumber] {
    uint64_t room = 0;
    // Captures by reference, which is fine because it is called only while this task runs.
    auto fail = [&](int code, const std::string& why) {
      LUMO_LOG(kWarning) << "janus: join #" << attemptNumber << " of " << user.userId << " to "
                         << session->roomId() << " failed: " << why;
      if (session->markOut(sessionNo)) session->joinResult(Result(code, why));
    };
    const auto janus = sessionNow();
    if (!janus || janus->lost()) return fail(kLumoErrNotInitialized, "no Janus session");
    if (!parseRoom(session->roomId(), &room))
      return fail(kLumoErrRoomNotFound, "not a room number");
    // Checked before a handle is attached, so a repeated join does not disturb the member that is
    // in.
    if (memberOf(session)) return fail(kLumoErrAlreadyJoined, "already in");
    auto member = std::make_shared<Member>();
    member->session = session;
    member->sessionNo = sessionNo;
    member->room = room;
    member->userId = user.userId;
    member->options = session->options();
    std::weak_ptr<Member> weakMember = member;
    std::weak_ptr<JanusService> weak = shared_from_this();
    std::string error;
    // Events that arrive from here on are queued on this same lane, behind this task. They are
    // therefore handled after the member is stored and the join result was told.
    member->publisher =
        VideoRoomClient::attach(janus, eventListener(weakMember, session.get()), &error);
    if (!member->publisher) return fail(kLumoErrJoinRefused, error);
    std::vector<FeedInfo> publishers;
    const JanusReply reply = member->publisher->joinPublisher(
        room, displayOf(user.userId, ""), &member->feedId, &member->privateId, &publishers);
    if (!reply.ok) {
      member->publisher.reset();
      return fail(reply.code == kNoSuchRoom ? kLumoErrRoomNotFound
                  : reply.code == kRoomFull ? kLumoErrRoomFull
                                            : kLumoErrJoinRefused,
                  "Janus: " + reply.error);
    }
    // The server has let the member in, but the session may have ended during the blocking join.
    // The handle then leaves again, so that no ghost remains in the room.
    if (!session->markJoined(sessionNo)) {  // left or released meanwhile
      member->publisher->leave();
      member->publisher.reset();
      return;
    }
    const nlohmann::json& data = reply.pluginData();
    addParticipants(data, publishers, member->participants);
    {
      rtc::MutexLock lock(&membersMutex_);
      members_[session.get()] = member;
    }
    {
      rtc::MutexLock lock(&mediaMutex_);
      // The list tick and sendAudio go through. It holds weak references, and tick removes those
      // whose member is out or gone.
      mediaMembers_.push_back(member);
    }
    LUMO_LOG(kInfo) << "janus: " << user.userId << " joined room " << room << " as feed "
                    << member->feedId << ", " << member->participants.size() << " others";
    session->joinResult(kLumoOk);
    // The member counts too: with 3 others in the room this reports 4.
    session->roomUsersChanged(static_cast<int>(member->participants.size() + 1));
    // Last, so that the application hears of its own join before it hears of the cameras in the
    // room.
    onFeedsAppeared(*member, field(data, "publishers"));
  });
}

void JanusService::leave(SessionPtr session, uint64_t sessionNo, bool closeRoom) {
  post(session.get(), [this, session, sessionNo, closeRoom] {
    MemberPtr member = findMember(session, sessionNo);
    if (!member) return;
    const bool talk = talking();
    std::vector<MemberPtr> others;
    bool destroyRoom = false;
    {
      rtc::MutexLock lock(&membersMutex_);
      members_.erase(session.get());
      // The erase comes last in the test, so the room is forgotten only if it will really be
      // destroyed. It yields 0 for a room this service did not create or that is already being
      // cancelled.
      if (closeRoom && talk && createdRooms_.erase(member->room)) {
        destroyRoom = true;
        // The leaving member was erased above, so this gathers the others alone.
        for (auto& [key, m] : members_) {
          if (m->room == member->room) others.push_back(m);
        }
      }
    }
    tearDown(*member, talk);
    session->outOfRoom();
    session->markOut(sessionNo);
    LUMO_LOG(kInfo) << "janus: " << member->userId << " left room " << member->room;
    if (destroyRoom) {
      evictAll(others, kLeaveRoomClosed, [this, room = member->room] {
        post(kServiceLane, [this, room] {
          // Looked at again on the service lane: the server may have been lost since talk was
          // read.
          if (control_) control_->destroy(room);
        });
      });
    }
  });
}

// Removes one member on the server's or another member's initiative and tells its session why.
void JanusService::evict(const MemberPtr& member, int reason) {
  {
    rtc::MutexLock lock(&membersMutex_);
    auto it = members_.find(member->session.get());
    // The session may have joined again since the eviction was posted; comparing the pointers
    // keeps the newer member in the map.
    if (it != members_.end() && it->second == member) members_.erase(it);
  }
  if (member->out) return;  // left meanwhile
  tearDown(*member, talking());
  member->session->outOfRoom();
  if (member->session->markOut(member->sessionNo)) member->session->removed(reason);
}

// The members are torn down in parallel on their lanes and the last to finish runs then. With an
// empty list then runs at once on the caller's lane, so it must not assume which lane it is on.
void JanusService::evictAll(const std::vector<MemberPtr>& members, int reason,
                            std::function<void()> then) {
  if (members.empty()) return then();
  // Shared among the tasks because they outlive this call, and atomic because they run on
  // different lanes.
  auto left = std::make_shared<std::atomic<size_t>>(members.size());
  for (const MemberPtr& member : members) {
    post(member->session.get(), [this, member, reason, left, then] {
      evict(member, reason);
      // fetch_sub returns the value before the subtraction: three members see 3, 2 and 1 in some
      // order of lanes, and the one that sees 1 runs then.
      if (left->fetch_sub(1) == 1) then();
    });
  }
}

// Ends a member for good; it reports nothing, so callers tell the session afterwards. They also
// take it out of members_, since that map is not touched here.
void JanusService::tearDown(Member& member, bool talk) {
  // Set first: queued callbacks, timers and the media clock check it and leave the member alone
  // from here on.
  member.out = true;
  std::map<std::string, std::shared_ptr<Subscription>> subscriptions;
  std::shared_ptr<MediaSender> sender;
  {
    rtc::MutexLock lock(&member.mediaMutex);
    // Once swapped out, tick no longer finds the subscriptions; one it copied a moment earlier
    // stays alive through its shared pointer.
    subscriptions.swap(member.subscriptions);
    sender = std::move(member.sender);
  }
  for (auto& [deviceId, sub] : subscriptions) {
    if (sub->peer) sub->peer->close();
    if (sub->handle && talk) sub->handle->leave();
    sub->handle.reset();
  }
  // The source stops feeding before the connection it feeds is closed.
  if (member.source) member.source->detach();
  member.source.reset();
  if (member.pubPeer) member.pubPeer->close();
  member.pubPeer.reset();
  member.pubUp = false;
  member.pubWaiting.clear();  // the member is out: nobody waits for them
  if (member.publisher && talk) member.publisher->leave();
  member.publisher.reset();
}

// --- events of a member's publisher handle ----------------------------------

void JanusService::onHandleEvent(const std::weak_ptr<Member>& weak, const nlohmann::json& event) {
  MemberPtr member = weak.lock();
  if (!member || member->out) return;
  // webrtcup, media, hangup and the like: the connection reports those itself.
  const nlohmann::json& data = field(field(event, "plugindata"), "data");
  if (!data.is_object()) return;
  if (textField(data, "videoroom") == "destroyed") {
    evict(member, kLeaveRoomClosed);  // on its own lane already
    return;
  }
  onFeedsAppeared(*member, field(data, "publishers"));
  const nlohmann::json& joining = field(data, "joining");
  if (const uint64_t id = idField(joining, "id")) {
    // Leaves out the member itself and those already known; insert(...).second is true only for a
    // new id, so a repeated event does not announce a user twice.
    if (id != member->feedId && member->participants.insert(id).second) {
      std::string userId, cameraId;
      splitDisplay(textField(joining, "display"), &userId, &cameraId);
      User user;
      user.userId = userId;
      user.userName = userId;
      member->session->userJoined(user);
      member->session->roomUsersChanged(static_cast<int>(member->participants.size() + 1));
    }
  }
  if (const uint64_t id = idField(data, "unpublished")) onFeedGone(*member, id, false);
  if (const uint64_t id = idField(data, "leaving")) {
    // Before the participant is erased below, because onFeedGone checks whether the id was still
    // among them.
    onFeedGone(*member, id, true);
    if (member->participants.erase(id)) {
      member->session->roomUsersChanged(static_cast<int>(member->participants.size() + 1));
    }
  }
}

// Used for the list in a join's answer and for later events alike. It stores each new feed,
// announces its camera and takes up a subscription from before a reconnection.
void JanusService::onFeedsAppeared(Member& member, const nlohmann::json& publishers) {
  for (const FeedInfo& info : feedsOf(publishers)) {
    // The member's own feed and those already stored are skipped, so the same list may arrive more
    // than once.
    if (info.id == member.feedId || member.feeds.count(info.id)) continue;
    Feed feed;
    feed.id = info.id;
    std::string cameraId;
    splitDisplay(info.display, &feed.ownerId, &cameraId);
    member.participants.insert(info.id);
    if (!cameraId.empty()) {
      feed.deviceId = deviceIdOf(feed.ownerId, cameraId);
      feed.camera.id = feed.deviceId;
      feed.camera.name = cameraId;
      feed.camera.publishOptions.setStreamOptions(kStreamMain, CameraCapability(), codec_h264);
    }
    // The reference stays valid during subscribe below: a std::map does not move its elements, and
    // subscribe does not change feeds.
    const Feed& stored = member.feeds[info.id] = std::move(feed);
    if (stored.deviceId.empty()) continue;
    // A camera back after a reconnection is not news; one that was watched
    // is watched again.
    if (member.knownCameras.erase(stored.deviceId) == 0) {
      member.session->cameraPublished(stored.camera, stored.ownerId, stored.ownerId);
    }
    if (member.wantedCameras.erase(stored.deviceId) > 0) {
      std::string error;
      int code = kLumoOk;
      // Only a failure is reported here. On success the result follows as for a new subscription,
      // when media arrives or the connection fails.
      if (!subscribe(member, stored.deviceId, &error, &code)) {
        LUMO_LOG(kWarning) << "janus: " << member.userId << " cannot subscribe " << stored.deviceId
                           << " again: " << error;
        member.session->subscribeResult(true, Result(code, error), stored.deviceId);
      }
      updateStreams(member);
    }
  }
}

// left tells a publisher that went away from one that merely stopped publishing: the first gives
// cameraLost and userLeft, the second cameraUnpublished with the user still in the room.
void JanusService::onFeedGone(Member& member, uint64_t feedId, bool left) {
  auto it = member.feeds.find(feedId);
  if (it == member.feeds.end()) {
    if (left && member.participants.count(feedId)) {
      User user;
      member.session->userLeft(user, kLeaveByUser);
    }
    return;
  }
  // Moved out before the erase, since its ids are needed for the reports that follow.
  Feed feed = std::move(it->second);
  member.feeds.erase(it);
  if (!feed.deviceId.empty()) {
    // Does nothing when the member was not watching this camera.
    unsubscribe(member, feed.deviceId);
    if (left) {
      member.session->cameraLost(feed.deviceId);
    } else {
      member.session->cameraUnpublished(feed.camera);
    }
  }
  if (left) {
    User user;
    user.userId = feed.ownerId;
    user.userName = feed.ownerId;
    member.session->userLeft(user, kLeaveByUser);
  }
  updateStreams(member);
}

// --- publishing --------------------------------------------------------------

// The member's one publishing connection (audio and video), made on first
// use; the display names the camera when one is published.
bool JanusService::ensurePublishing(Member& member, std::string* error) {
  // Microphone and camera share the connection: whichever opens second finds it here. It may still
  // be coming up, which whenPublishing takes care of.
  if (member.pubPeer) return true;
  const auto janus = sessionNow();
  if (!janus) {
    *error = "reconnecting to Janus";
    return false;
  }
  PeerConnection::Callbacks callbacks;
  // The connection needs its callbacks before the sender exists, and the sender needs the
  // connection. The holder breaks that circle: it is empty now and filled at the end, and RTCP
  // that comes earlier is dropped.
  auto senderHolder = std::make_shared<std::weak_ptr<MediaSender>>();
  callbacks.rtcp = [senderHolder](const uint8_t* data, int size) {
    if (auto sender = senderHolder->lock()) sender->onRtcp(data, size);
  };
  std::weak_ptr<JanusService> weak = shared_from_this();
  std::weak_ptr<Member> weakMember = member.shared_from_this();
  // If connection 1 fails and connection 2 replaces it, a late callback of connection 1 carries 1,
  // and onPublisherLink drops it because the member is at 2.
  const uint64_t generation = ++member.pubGeneration;
  const RoomSession* lane = member.session.get();  // the member's lane, a key only
  member.pubUp = false;
  callbacks.connected = [weak, weakMember, generation, lane] {
    if (auto self = weak.lock()) {
      // Posted to the lane this code is running on, so onPublisherLink cannot run before this
      // function has stored pubPeer, however fast the connection comes up.
      self->post(lane, [self, weakMember, generation] {
        self->onPublisherLink(weakMember, generation, kLumoOk, "");
      });
    }
  };
  callbacks.failed = [weak, weakMember, generation, lane](const std::string& reason) {
    if (auto self = weak.lock()) {
      self->post(lane, [self, weakMember, generation, reason] {
        self->onPublisherLink(weakMember, generation, kLumoErrMediaFailed, reason);
      });
    }
  };
  auto peer = PeerConnection::create(address_.iceInterfaces, true, callbacks, error);
  if (!peer) return false;
  LocalTransport local;
  // Waits for the local candidates, because the offer below has to contain them all.
  if (!peer->gather(&local, kGatherTimeoutMs, error)) {
    peer->close();
    return false;
  }
  SenderConfig config;
  config.audioSsrc = randomSsrc();
  config.videoSsrc = randomSsrc();
  std::string answer;
  nlohmann::json body = {{"request", "configure"},
                         {"audio", true},
                         {"video", true},
                         {"display", displayOf(member.userId, member.cameraId)}};
  // Every candidate is in the SDP: Janus is not to wait for trickled ones.
  JanusReply configured =
      janus->message(member.publisher->handleId(), body,
                     {{"type", "offer"},
                      {"sdp", makePublisherOffer(local, config.audioSsrc, config.videoSsrc)},
                      {"trickle", false}});
  const nlohmann::json* jsep = configured.jsep();
  SessionDescription remote;
  // An accepted request without an answer is turned into a failure here. The next condition tests
  // configured.ok first, so it does not dereference a missing jsep.
  if (configured.ok && (!jsep || textField(*jsep, "type") != "answer")) {
    configured.ok = false;
    configured.error = "no SDP answer to the publisher's offer";
  }
  if (!configured.ok) noteSessionError(configured);
  if (!configured.ok || !parseSdp(textField(*jsep, "sdp"), &remote, error) ||
      !peer->setRemote(remote, error)) {
    // parseSdp and setRemote write their own reason to error; this copies the server's when the
    // request itself failed.
    if (!configured.ok) *error = configured.error;
    peer->close();
    return false;
  }
  if (const SdpMedia* video = remote.find("video")) {
    // The server's answer decides the payload types; a section missing from it leaves the
    // SenderConfig default.
    config.videoPayloadType = static_cast<uint8_t>(video->payloadType);
  }
  if (const SdpMedia* audio = remote.find("audio")) {
    config.audioPayloadType = static_cast<uint8_t>(audio->payloadType);
  }
  auto sender = std::make_shared<MediaSender>(peer, config, &member.session->audioCounters(),
                                              &member.session->videoCounters());
  // Keyed by feed id. subscribe asks for the log under the publisher's feed id, so a receiver in
  // this process that watches this feed uses the same key.
  sender->recordSentFrames(SentFrameLog::forFeed(member.feedId));
  *senderHolder = sender;
  // Stored only after every step has succeeded: a failure above leaves pubPeer null, and the next
  // request starts afresh.
  member.pubPeer = peer;
  rtc::MutexLock lock(&member.mediaMutex);
  member.sender = sender;
  return true;
}

// Closes the connection once neither the microphone nor a camera uses it. Callers clear micOpen or
// cameraId first and may then call it freely; while one is still in use it returns without effect.
void JanusService::stopPublishing(Member& member) {
  if (!member.pubPeer || member.micOpen || !member.cameraId.empty()) return;
  {
    rtc::MutexLock lock(&member.mediaMutex);
    member.sender.reset();
  }
  member.pubPeer->close();
  member.pubPeer.reset();
  member.pubUp = false;
  member.pubWaiting.clear();
  const auto janus = sessionNow();
  if (janus && !janus->lost() && member.publisher) {
    janus->message(member.publisher->handleId(), {{"request", "unpublish"}});
  }
}

void JanusService::publishVideo(SessionPtr session, uint64_t sessionNo, const Camera& camera,
                                std::shared_ptr<VideoSource> source) {
  post(session.get(), [this, session, sessionNo, camera, source] {
    MemberPtr member = findMember(session, sessionNo);
    if (!member) return session->publishResult(kLumoErrNotJoined, camera.id, "");
    if (!member->cameraId.empty())
      return session->publishResult(kLumoErrAlreadyPublished, camera.id, "");
    // Set before the connection is made, because ensurePublishing puts it in the display others
    // read. The failure paths below clear it again.
    member->cameraId = camera.id;
    std::string error;
    if (member->pubPeer) {
      // Already publishing audio: the camera is named in the display.
      if (const auto janus = sessionNow())
        janus->message(
            member->publisher->handleId(),
            {{"request", "configure"}, {"display", displayOf(member->userId, camera.id)}});
    } else if (!ensurePublishing(*member, &error)) {
      member->cameraId.clear();
      LUMO_LOG(kError) << "janus: publishing for " << member->userId << " failed: " << error;
      return session->publishResult(Result(kLumoErrNotPublished, error), camera.id, "");
    }
    std::weak_ptr<JanusService> weak = shared_from_this();
    std::weak_ptr<Member> weakMember = member;
    const std::string deviceId = deviceIdOf(member->userId, camera.id);
    std::shared_ptr<MediaSender> sender;
    {
      rtc::MutexLock lock(&member->mediaMutex);
      sender = member->sender;
    }
    auto sink = std::make_shared<PublisherSink>(sender, [weak, session, deviceId] {
      if (auto self = weak.lock()) self->unpublishVideo(session, deviceId);
    });
    // The sink goes in before the connection is up. If the source refuses, the camera is undone
    // and stopPublishing closes the connection, unless the microphone still needs it.
    if (!source->attach(sink)) {
      member->cameraId.clear();
      stopPublishing(*member);
      return session->publishResult(kLumoErrCapturerNotReady, camera.id, "");
    }
    member->source = source;
    member->camera = camera;
    // From here on the camera goes by its full device id, as other members see it, while cameraId
    // keeps the application's own.
    member->camera.id = deviceId;
    LUMO_LOG(kInfo) << "janus: " << member->userId << " publishes " << deviceId;
    // The outcome once the media connection is up (or has failed).
    whenPublishing(*member, [this, weakMember, cameraId = camera.id](const Result& result) {
      if (MemberPtr member = weakMember.lock()) onCameraOutcome(*member, cameraId, result);
    });
  });
}

void JanusService::onCameraOutcome(Member& member, const std::string& cameraId,
                                   const Result& result) {
  if (result.code != kLumoOk) {
    // The camera may have been unpublished and another one started while this outcome waited; only
    // the camera it was meant for is cleared.
    if (member.cameraId == cameraId) {
      if (member.source) member.source->detach();
      member.source.reset();
      member.cameraId.clear();
    }
    return member.session->publishResult(result, cameraId, "");
  }
  const std::string deviceId = deviceIdOf(member.userId, cameraId);
  member.session->publishResult(kLumoOk, cameraId, deviceId + kStreamSuffix);
  // The member is told of its own camera as well: onFeedsAppeared skips its own feed, so the news
  // does not come from there.
  member.session->cameraPublished(member.camera, member.userId, member.userId);
  updateStreams(member);
}

void JanusService::whenPublishing(Member& member,
                                  std::function<void(const Result& result)> outcome) {
  // When the connection is up the outcome runs inside this call, so callers must have finished
  // their own state before calling.
  if (member.pubUp) return outcome(kLumoOk);
  member.pubWaiting.push_back(std::move(outcome));
}

// Decides by what the connection had reached: success releases those waiting, a failure after
// pubUp starts the retries, and a failure before it ends what was being published.
void JanusService::onPublisherLink(const std::weak_ptr<Member>& weak, uint64_t generation,
                                   int result, const std::string& reason) {
  MemberPtr member = weak.lock();
  if (!member || member->out || member->pubGeneration != generation || !member->pubPeer) return;
  if (result == kLumoOk && member->pubUp) return;
  std::vector<std::function<void(const Result&)>> waiting;
  // Nothing waits in the retry case below, since whenPublishing queues only while pubUp is false.
  waiting.swap(member->pubWaiting);
  if (result == kLumoOk) {
    member->pubUp = true;
    for (auto& outcome : waiting) outcome(kLumoOk);
    return;
  }
  LUMO_LOG(kError) << "janus: media connection of " << member->userId
                   << "'s publisher failed: " << reason;
  if (member->pubUp && (member->micOpen || !member->cameraId.empty())) {
    // What it carried goes out again on a new connection, a few times (the
    // server may be on its way out: then the rejoin does it).
    member->pubUp = false;
    {
      rtc::MutexLock lock(&member->mediaMutex);
      member->sender.reset();
    }
    if (member->source) member->source->detach();
    member->pubPeer->close();
    // republishAttempt requires this to be null: a connection still set there means somebody else
    // has published again.
    member->pubPeer.reset();
    scheduleRepublish(member, 0);
    return;
  }
  // The connection is gone: what waited for it fails, what it carried ends
  // (a camera published before a reconnection too).
  member->pubUp = false;
  // Run before endPublication: a camera still waiting gets its failed publishResult and clears
  // cameraId, so endPublication then reports only a camera that had been announced earlier.
  for (auto& outcome : waiting) outcome(Result(kLumoErrMediaFailed, reason));
  endPublication(*member);
  member->micOpen = false;
  stopPublishing(*member);
}

// Ends a camera whose publication had succeeded and tells the session twice, as publisher and as
// room member. Without a camera it does nothing.
void JanusService::endPublication(Member& member) {
  if (member.cameraId.empty()) return;
  // Copied because cameraId is cleared before the reports that need it, and stopPublishing has to
  // find it empty.
  const std::string cameraId = member.cameraId;
  const std::string deviceId = deviceIdOf(member.userId, cameraId);
  if (member.source) member.source->detach();
  member.source.reset();
  member.cameraId.clear();
  member.session->publicationEnded(cameraId, deviceId + kStreamSuffix);
  member.session->cameraUnpublished(member.camera);
  stopPublishing(member);
  updateStreams(member);
}

// Also reached from a sink when its source disappears. The device id is compared again on the
// lane, because the member may have changed cameras while the task waited.
void JanusService::unpublishVideo(SessionPtr session, const std::string& deviceId) {
  post(session.get(), [this, session, deviceId] {
    MemberPtr member = memberOf(session);
    if (!member || member->cameraId.empty() ||
        deviceIdOf(member->userId, member->cameraId) != deviceId) {
      return session->unpublishResult(kLumoErrNotPublished, "");
    }
    endPublication(*member);
    session->unpublishResult(kLumoOk, deviceId + kStreamSuffix);
  });
}

void JanusService::unpublishAllVideo(SessionPtr session) {
  post(session.get(), [this, session] {
    MemberPtr member = memberOf(session);
    if (!member || member->cameraId.empty()) return;
    const std::string deviceId = deviceIdOf(member->userId, member->cameraId);
    endPublication(*member);
    session->unpublishResult(kLumoOk, deviceId + kStreamSuffix);
  });
}

// --- subscribing -------------------------------------------------------------

bool JanusService::subscribe(Member& member, const std::string& deviceId, std::string* error,
                             int* code) {
  // Points into member.feeds, which this function does not change and other lanes do not touch.
  const Feed* feed = nullptr;
  for (const auto& [id, f] : member.feeds) {
    if (f.deviceId == deviceId) feed = &f;
  }
  if (!feed) {
    *code = kLumoErrDeviceNotFound;
    *error = "no such camera";
    return false;
  }
  *code = kLumoErrDeviceNotFound;
  auto sub = std::make_shared<Subscription>();
  const auto janus = sessionNow();
  if (!janus) {
    *code = kLumoErrConnectionLost;
    *error = "reconnecting to Janus";
    return false;
  }
  sub->handle = VideoRoomClient::attach(janus, nullptr, error);
  if (!sub->handle) return false;
  std::string offerText;
  const JanusReply joined =
      sub->handle->joinSubscriber(member.room, feed->id, member.privateId, &offerText);
  if (!joined.ok) {
    noteSessionError(joined);
    *error = joined.error;
    // A feed that is gone keeps the device-not-found code set above; any other refusal becomes
    // join refused.
    if (joined.code != kNoSuchFeed) *code = kLumoErrJoinRefused;
    return false;
  }
  SessionDescription offer;
  if (!parseSdp(offerText, &offer, error)) return false;
  const SdpMedia* video = offer.find("video");
  const SdpMedia* audio = offer.find("audio");
  // The same holder as for publishing: the receiver is built from the connection, so packets that
  // come before it exists are dropped.
  auto receiverHolder = std::make_shared<std::weak_ptr<MediaReceiver>>();
  PeerConnection::Callbacks callbacks;
  callbacks.rtp = [receiverHolder](uint8_t* data, int size) {
    if (auto receiver = receiverHolder->lock()) receiver->onRtp(data, size);
  };
  callbacks.rtcp = [receiverHolder](const uint8_t* data, int size) {
    if (auto receiver = receiverHolder->lock()) receiver->onRtcp(data, size);
  };
  std::weak_ptr<JanusService> weakSelf = shared_from_this();
  std::weak_ptr<Member> weakMember = member.shared_from_this();
  std::weak_ptr<Subscription> weakSub = sub;
  callbacks.failed = [weakSelf, weakMember, weakSub, deviceId](const std::string& reason) {
    if (auto self = weakSelf.lock()) {
      self->postSubscriptionOutcome(weakMember, deviceId, weakSub, kLumoErrMediaFailed, reason);
    }
  };
  sub->peer = PeerConnection::create(address_.iceInterfaces, false, callbacks, error);
  LocalTransport local;
  if (!sub->peer || !sub->peer->gather(&local, kGatherTimeoutMs, error)) {
    if (sub->peer) sub->peer->close();
    return false;
  }
  ReceiverConfig config;
  config.ownSsrc = randomSsrc();
  // A section missing from the offer is passed on as payload type -1 and SSRC 0.
  config.videoPayloadType = video ? video->payloadType : -1;
  config.audioPayloadType = audio ? audio->payloadType : -1;
  config.videoSsrc = video ? video->ssrc : 0;
  config.audioSsrc = audio ? audio->ssrc : 0;
  config.assembleVideo = !member.options.dropVideo;
  SessionPtr session = member.session;
  std::weak_ptr<MediaSender> ownSender;
  {
    rtc::MutexLock lock(&member.mediaMutex);
    ownSender = member.sender;
  }
  auto receiver = std::make_shared<MediaReceiver>(
      sub->peer, config, &session->audioCounters(), &session->videoCounters(),
      [session, deviceId](const std::vector<uint8_t>& frame, uint32_t timestampMs, bool key) {
        if (!session->wantsFrames()) return;
        EncodedVideoFrame out;
        out.data = frame.data();
        // out points into frame instead of copying it, and is meant to be read during
        // deliverFrame.
        out.size = frame.size();
        out.timestampMs = timestampMs;
        out.keyFrame = key;
        session->deliverFrame(deviceId, out);
      },
      [ownSender]() -> int64_t {
        auto sender = ownSender.lock();
        // A round trip of 40 ms gives 40 * 500 = 20000 us. It is 0 if the member had no sender
        // when it subscribed or that sender is gone.
        return sender ? int64_t{sender->rttMs()} * 500 : 0;  // half the round trip, in us
      });
  receiver->measureVideo(session->videoCounters().receiveStream(deviceId, steadyNowUs()),
                         SentFrameLog::forFeed(feed->id));
  sub->receiver = receiver;
  *receiverHolder = receiver;
  const JanusReply started = sub->handle->start(makeSubscriberAnswer(offer, local, config.ownSsrc));
  if (!started.ok || !sub->peer->setRemote(offer, error)) {
    if (!started.ok) *error = started.error;
    sub->peer->close();
    return false;
  }
  // Set before the subscription enters the map: tick could otherwise measure from 0 and declare
  // the timeout at once.
  sub->startedUs = steadyNowUs();
  rtc::MutexLock lock(&member.mediaMutex);
  member.subscriptions[deviceId] = sub;
  return true;
}

void JanusService::postSubscriptionOutcome(const std::weak_ptr<Member>& weakMember,
                                           const std::string& deviceId,
                                           const std::weak_ptr<Subscription>& weakSub, int result,
                                           const std::string& reason) {
  auto sub = weakSub.lock();
  MemberPtr member = weakMember.lock();
  // The connection's callback and tick may both come here. The exchange lets the first through,
  // and any later report for this subscription is dropped.
  if (!sub || !member || sub->outcomePosted.exchange(true)) return;  // gone, or told already
  auto self = shared_from_this();
  post(member->session.get(), [self, weakMember, deviceId, weakSub, result, reason] {
    self->onSubscriptionOutcome(weakMember, deviceId, weakSub, result, reason);
  });
}

void JanusService::onSubscriptionOutcome(const std::weak_ptr<Member>& weakMember,
                                         const std::string& deviceId,
                                         const std::weak_ptr<Subscription>& weakSub, int result,
                                         const std::string& reason) {
  MemberPtr member = weakMember.lock();
  auto sub = weakSub.lock();
  if (!member || member->out || !sub) return;
  {
    rtc::MutexLock lock(&member->mediaMutex);
    auto it = member->subscriptions.find(deviceId);
    // The device may have been unsubscribed, or subscribed anew, while the outcome was queued;
    // comparing the pointers keeps an old failure from ending the new subscription.
    if (it == member->subscriptions.end() || it->second != sub) return;  // ended meanwhile
  }
  if (result == kLumoOk) return member->session->subscribeResult(true, kLumoOk, deviceId);
  LUMO_LOG(kError) << "janus: " << member->userId << " subscribing " << deviceId
                   << " failed: " << reason;
  // Before the report, so that a retry made by the application does not find the failed
  // subscription still in the map.
  unsubscribe(*member, deviceId);
  member->session->subscribeResult(true, Result(result, reason), deviceId);
}

// Safe to repeat: without a subscription for the device it returns at once.
void JanusService::unsubscribe(Member& member, const std::string& deviceId) {
  std::shared_ptr<Subscription> sub;
  {
    rtc::MutexLock lock(&member.mediaMutex);
    auto it = member.subscriptions.find(deviceId);
    if (it == member.subscriptions.end()) return;
    sub = it->second;
    // Erased under the lock and closed outside it, so the ICE loop does not wait for the server's
    // answer to leave.
    member.subscriptions.erase(it);
  }
  sub->peer->close();
  if (talking()) sub->handle->leave();
  sub->handle.reset();
  updateStreams(member);
}

void JanusService::subscribeVideo(SessionPtr session, uint64_t sessionNo,
                                  const std::string& deviceId, bool on) {
  post(session.get(), [this, session, sessionNo, deviceId, on] {
    MemberPtr member = findMember(session, sessionNo);
    if (!member) return session->subscribeResult(on, kLumoErrNotJoined, deviceId);
    if (!on) {
      unsubscribe(*member, deviceId);
      return session->subscribeResult(false, kLumoOk, deviceId);
    }
    {
      rtc::MutexLock lock(&member->mediaMutex);
      // A repeated request is answered with success at once, even if the first media of the
      // existing subscription is still to come.
      if (member->subscriptions.count(deviceId)) {
        return session->subscribeResult(true, kLumoOk, deviceId);
      }
    }
    std::string error;
    int code = kLumoOk;
    if (!subscribe(*member, deviceId, &error, &code)) {
      LUMO_LOG(kWarning) << "janus: " << member->userId << " cannot subscribe " << deviceId << ": "
                         << error;
      return session->subscribeResult(true, Result(code, error), deviceId);
    }
    // The outcome once media arrives, or the connection fails.
    updateStreams(*member);
  });
}

void JanusService::unsubscribeAllVideo(SessionPtr session) {
  post(session.get(), [this, session] {
    MemberPtr member = memberOf(session);
    if (!member) return;
    std::vector<std::string> devices;
    {
      rtc::MutexLock lock(&member->mediaMutex);
      // The ids are copied because unsubscribe takes the same mutex and erases from this map.
      for (const auto& entry : member->subscriptions) devices.push_back(entry.first);
    }
    for (const std::string& deviceId : devices) unsubscribe(*member, deviceId);
  });
}

// To be called after any change to cameraId or the subscriptions, without mediaMutex held, because
// it takes that lock itself.
void JanusService::updateStreams(Member& member) {
  size_t received = 0;
  {
    rtc::MutexLock lock(&member.mediaMutex);
    received = member.subscriptions.size();
  }
  member.session->videoCounters().setStreams(member.cameraId.empty() ? 0 : 1,
                                             static_cast<int>(received));
}

// --- audio -------------------------------------------------------------------

void JanusService::setMicrophone(SessionPtr session, uint64_t sessionNo, bool open) {
  post(session.get(), [this, session, sessionNo, open] {
    MemberPtr member = findMember(session, sessionNo);
    if (!member) return session->microphoneResult(open, kLumoErrNotJoined);
    std::string error;
    if (open && !ensurePublishing(*member, &error)) {
      LUMO_LOG(kError) << "janus: microphone of " << member->userId << ": " << error;
      return session->microphoneResult(open, kLumoErrNotPublished);
    }
    // Set before the connection is up, so that stopPublishing and onPublisherLink already count
    // the microphone as in use.
    member->micOpen = open;
    if (!open) {
      // Closes the connection only if no camera uses it; otherwise the audio stops because
      // sendAudio passes over this member.
      stopPublishing(*member);
      return session->microphoneResult(open, kLumoOk);
    }
    std::weak_ptr<Member> weakMember = member;
    whenPublishing(*member, [weakMember, session](const Result& result) {
      MemberPtr member = weakMember.lock();
      if (!member) return;
      // Puts back the flag set above, so that a failed connection does not leave the microphone
      // marked as open.
      if (result.code != kLumoOk) member->micOpen = false;
      session->microphoneResult(true, result);
    });
  });
}

// The room's audio arrives with each subscribed camera's connection.
void JanusService::setHearing(SessionPtr session, uint64_t sessionNo, bool on) {
  post(session.get(), [this, session, sessionNo, on] {
    // Nothing is asked of the server: the answer depends only on whether this join is still in.
    session->hearingResult(on, findMember(session, sessionNo) ? kLumoOk : kLumoErrNotJoined);
  });
}

// Sends one encoded packet to all members of this process whose microphone is open. It runs on the
// caller's thread, so it uses only atomic or locked fields.
void JanusService::sendAudio(std::shared_ptr<const std::vector<uint8_t>> opusPacket,
                             uint32_t rtpTimestamp) {
  std::vector<std::shared_ptr<MediaSender>> senders;
  {
    rtc::MutexLock lock(&mediaMutex_);
    for (const auto& weak : mediaMembers_) {
      auto member = weak.lock();
      if (!member || !member->micOpen) continue;
      // Taken inside mediaMutex_. Keep this order: code that took mediaMutex_ while holding a
      // member's mutex could deadlock with this loop.
      rtc::MutexLock memberLock(&member->mediaMutex);
      if (member->sender) senders.push_back(member->sender);
    }
  }
  // Sent after both locks are released; the shared pointers keep the senders alive if a member is
  // torn down meanwhile.
  for (auto& sender : senders)
    sender->sendAudio(opusPacket->data(), opusPacket->size(), rtpTimestamp);
}

// --- the media clock (ICE loop) ----------------------------------------------

void JanusService::tick() {
  ++ticks_;
  const int64_t now = steadyNowUs();
  std::vector<MemberPtr> members;
  {
    rtc::MutexLock lock(&mediaMutex_);
    // One pass does two things: it drops members that are gone or out and collects strong
    // references to the rest.
    auto end = std::remove_if(mediaMembers_.begin(), mediaMembers_.end(), [&](const auto& weak) {
      auto member = weak.lock();
      if (!member || member->out) return true;
      members.push_back(std::move(member));
      return false;
    });
    mediaMembers_.erase(end, mediaMembers_.end());
  }
  for (const MemberPtr& member : members) {
    std::vector<std::pair<std::string, std::shared_ptr<Subscription>>> subs;
    std::shared_ptr<MediaSender> sender;
    {
      rtc::MutexLock lock(&member->mediaMutex);
      // A copy, so that the work below runs without the lock and the subscriptions stay alive even
      // if they are removed meanwhile.
      subs.assign(member->subscriptions.begin(), member->subscriptions.end());
      sender = member->sender;
    }
    for (auto& [deviceId, sub] : subs) {
      sub->receiver->tick();
      if (!sub->outcomePosted.load()) {
        // Zero means that nothing has been received yet, so the first packet makes the
        // subscription a success.
        if (sub->receiver->lastReceiveUs() > 0) {
          postSubscriptionOutcome(member, deviceId, sub, kLumoOk, "");
        } else if (now - sub->startedUs > kFirstMediaTimeoutUs) {
          postSubscriptionOutcome(
              member, deviceId, sub, kLumoErrMediaFailed,
              "no media arrived within " + std::to_string(kFirstMediaTimeoutUs / 1000000) + " s");
        }
      }
      const int keepAliveMs = member->options.keepAliveMs;
      const int64_t last = sub->receiver->lastReceiveUs();
      // With keepAliveMs 3000 a stream is silent after more than 3000000 us without a packet. A
      // value of 0 turns the check off, and a stream that has not begun is left to the first-media
      // timeout.
      if (keepAliveMs > 0 && last > 0 && !sub->silentReported &&
          now - last > int64_t{keepAliveMs} * 1000) {
        sub->silentReported = true;
        SessionPtr session = member->session;
        post(session.get(), [session, device = deviceId] { session->streamSilent(device); });
      }
    }
    // Every tenth tick of 100 ms, so once a second.
    if (sender && ticks_ % 10 == 0) sender->sendReports();
    // Every fifth tick, so twice a second; the counters get the same now for both samples.
    if (ticks_ % 5 == 0) {
      member->session->audioCounters().sample(now);
      member->session->videoCounters().sample(now);
    }
  }
}

}  // namespace janus
}  // namespace lumo
