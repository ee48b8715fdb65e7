/*
 * Keeps one table of members and one of cameras, and turns each request into a check, a change to
 * those tables and the router, and then notices to the sessions. Requests carry a session, mostly
 * with the number of its current stay, and the outcome goes back through a result call on that
 * session. After a change the update helpers recompute user counts, stream counts and microphones
 * from the tables and the router, so they have to run after both are changed. start() must come
 * before use, since it makes the audio route and begins the ticks, which go on until end() sets
 * ended_.
 */
#include "embedded/service_room.h"

#include <algorithm>

#include "base/sdk_log.h"
#include "embedded/camera_sink.h"
#include "embedded/embedded_service.h"
#include "embedded/media_router.h"
#include "embedded/mix_recorder.h"
#include "zarvo/lumo/engine.h"
#include "zarvo/lumo/errors.h"
#include "zarvo/lumo/room.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

constexpr unsigned int kTickMs = 500;
constexpr const char* kMixerCameraId = "mixcam";

// The "video_name" member of a camera description such as {"video_name":"r-cam"}.
std::string videoNameOf(const std::string& description) {
  const std::string key = "\"video_name\"";
  size_t pos = description.find(key);
  if (pos == std::string::npos) return "";
  pos = description.find(':', pos + key.size());
  if (pos == std::string::npos) return "";
  pos = description.find('"', pos);
  if (pos == std::string::npos) return "";
  const size_t end = description.find('"', pos + 1);
  return end == std::string::npos ? "" : description.substr(pos + 1, end - pos - 1);
}

// Empty items are dropped, so "a::b" gives a and b. The loop allows begin to equal the text's
// size, as after the separator in "a:", where substr still gives a valid empty string.
std::vector<std::string> splitList(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t end = text.find(separator, begin);
    const std::string item = text.substr(begin, end == std::string::npos ? end : end - begin);
    if (!item.empty()) items.push_back(item);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return items;
}

}  // namespace

ServiceRoom::ServiceRoom(std::string id, RoomInfo info, std::weak_ptr<EmbeddedService> service,
                         const ServiceParams& params, std::shared_ptr<TaskThread> strand,
                         std::shared_ptr<MediaInbox> inbox)
    : id_(std::move(id)),
      info_(std::move(info)),
      service_(std::move(service)),
      params_(params),
      strand_(std::move(strand)),
      inbox_(std::move(inbox)),
      queuedMedia_(std::make_shared<std::atomic<int>>(0)),
      random_(static_cast<uint32_t>(std::hash<std::string>{}(id_))) {
  // Made in the body because router_ is declared before random_: an initializer for it would draw
  // from a generator not yet constructed. The seed comes from the room id's hash.
  router_ = std::make_shared<MediaRouter>(params_, strand_, static_cast<uint32_t>(random_()));
}

// Defined here, where MixRecorder is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
ServiceRoom::~ServiceRoom() = default;

void ServiceRoom::start() {
  // weak_from_this() gives an empty pointer until a shared_ptr owns the room, so this cannot move
  // into the constructor. Number 0 marks the audio route, while cameras count from 1.
  audioRoute_ = std::make_shared<const MediaRoute>(weak_from_this(), 0, queuedMedia_);
  startTicking();
}

// Ticks fall on a common grid of the steady clock, so that all rooms of a
// strand tick in one wake-up instead of each at its own phase.
void ServiceRoom::startTicking() {
  // A weak pointer, so that a waiting tick does not keep the room alive.
  std::weak_ptr<ServiceRoom> weak = shared_from_this();
  constexpr Clock::duration kTick = std::chrono::milliseconds(kTickMs);
  const Clock::duration sinceEpoch = Clock::now().time_since_epoch();
  // The integer division rounds down to the grid and the +1 moves to the next point: 1260 ms gives
  // 2 + 1 = 3 steps, thus 1500 ms. A time exactly on the grid also moves on by a whole step, so
  // the next tick is never due at once.
  const Clock::time_point next{(sinceEpoch / kTick + 1) * kTick};
  strand_->postAt(
      [weak] {
        if (auto room = weak.lock()) room->tick();
      },
      next);
}

// Bit-rate samples and keep-alive time-outs, twice a second.
void ServiceRoom::tick() {
  // Returning before startTicking() is what ends the chain of ticks once the room has ended.
  if (ended_) return;
  router_->tick(steadyNowUs());
  startTicking();
}

// The user id alone is not enough, as another session may hold it in this room. The pointer stays
// valid until that entry is erased from the map.
ServiceRoom::Member* ServiceRoom::findMember(const std::string& userId, const SessionPtr& session) {
  auto it = members_.find(userId);
  if (it == members_.end() || it->second.session != session) return nullptr;
  return &it->second;
}

// The number tells one stay of a session from a later one, so a request queued during an earlier
// stay does not act on the present one.
ServiceRoom::Member* ServiceRoom::currentMember(const SessionPtr& session, uint64_t sessionNo) {
  Member* member = findMember(session->userId(), session);
  return member && member->sessionNo == sessionNo ? member : nullptr;
}

void ServiceRoom::updateUserCount() {
  int humans = 0;
  // The mixer has no session and is not counted. The atomic is stored before anyone is told, so a
  // session that reads it on the notice sees the new value.
  for (const auto& entry : members_) humans += entry.second.session ? 1 : 0;
  userCount_.store(humans);
  for (auto& entry : members_) {
    if (entry.second.session) entry.second.session->roomUsersChanged(humans);
  }
}

void ServiceRoom::updateStreamCounts() {
  for (auto& [userId, member] : members_) {
    if (!member.session) continue;
    int sent = 0;
    for (const auto& entry : cameras_) sent += entry.second.owner == member.session ? 1 : 0;
    member.session->videoCounters().setStreams(sent, router_->subscriptionCount(userId));
  }
}

// The service hands the capturer's packets to rooms where a microphone is
// heard, and counts them itself for open microphones nobody hears.
void ServiceRoom::updateMicrophones() {
  const std::shared_ptr<const RoomMicrophones>& now = router_->microphones();
  // With two sets present their contents are compared; otherwise they are the same only if both
  // are null. This spares the service a call when a join or a switch changed nothing about the
  // microphones.
  const bool same = now && microphones_
                        ? now->heard == microphones_->heard && now->open == microphones_->open
                        : now == microphones_;
  if (same) return;
  microphones_ = now;
  if (auto service = service_.lock()) service->setRoomMicrophones(shared_from_this(), now);
}

// --- users -----------------------------------------------------------------

void ServiceRoom::admit(const SessionPtr& session, const User& user, uint64_t sessionNo) {
  if (!session->markJoined(sessionNo)) return;  // left or released meanwhile
  int result = kLumoOk;
  // This count leaves the mixer out, so a running recording takes no place: with maxAttendee 2 and
  // two users the next join is refused, recording or not. A maxAttendee of zero or less sets no
  // limit.
  const int humans = userCount_.load();
  if (ended_) {
    result = kLumoErrRoomClosed;
  } else if (members_.count(user.userId)) {
    result = kLumoErrAlreadyJoined;
  } else if (info_.maxAttendee > 0 && humans >= info_.maxAttendee) {
    result = kLumoErrRoomFull;
  }
  if (result != kLumoOk) {
    // markJoined() has already succeeded above, so a refusal must take that mark back before the
    // result is told.
    session->markOut(sessionNo);
    LUMO_LOG(kInfo) << "room " << id_ << ": join of " << user.userId << " refused (" << result
                    << ")";
    session->joinResult(result);
    return;
  }
  Member member;
  member.session = session;
  member.user = user;
  member.sessionNo = sessionNo;
  members_[user.userId] = std::move(member);
  // The router has to know the member first, because updateMicrophones() reads its result from the
  // router.
  router_->addMember(user.userId, session, sessionNo, session->options());
  updateMicrophones();
  updateUserCount();
  LUMO_LOG(kInfo) << "room " << id_ << ": " << user.userId << " joined, users=" << userCount_;
  // The result goes out before the cameras are announced, so the joining session knows it is in
  // before it hears what it can subscribe to.
  session->joinResult(kLumoOk);
  for (auto& [otherId, other] : members_) {
    if (other.session && otherId != user.userId) other.session->userJoined(user);
  }
  // The local member was moved into the map, so the stored entry is looked up for the
  // announcements.
  if (Member* joined = findMember(user.userId, session)) {
    for (const auto& entry : cameras_) announceCamera(*joined, entry.second);
  }
  startFaultTimers(user.userId, sessionNo);
}

// Sets up to two independent timers, both counted from the join; a setting of zero or less turns
// its timer off. They run on the strand and find the member anew when they fire, since it may have
// left or come back under another number by then.
void ServiceRoom::startFaultTimers(const std::string& userId, uint64_t sessionNo) {
  std::weak_ptr<ServiceRoom> weak = shared_from_this();
  auto current = [weak, userId, sessionNo](std::shared_ptr<ServiceRoom>* room) -> Member* {
    *room = weak.lock();
    if (!*room) return nullptr;
    auto it = (*room)->members_.find(userId);
    if (it == (*room)->members_.end() || it->second.sessionNo != sessionNo || !it->second.session) {
      return nullptr;
    }
    return &it->second;
  };
  if (params_.reconnectAfterMs > 0) {
    strand_->post(
        [current] {
          std::shared_ptr<ServiceRoom> room;
          Member* member = current(&room);
          if (!member) return;
          member->session->connectionStatus(kConnectionReconnecting);
          // The second notice follows after latencyMs, but at least 1 ms later, and is skipped if
          // this stay has ended in between.
          room->strand_->post(
              [current] {
                std::shared_ptr<ServiceRoom> again;
                if (Member* back = current(&again)) {
                  back->session->connectionStatus(kConnectionReconnected);
                }
              },
              static_cast<unsigned int>(std::max(1, room->params_.latencyMs)));
        },
        static_cast<unsigned int>(params_.reconnectAfterMs));
  }
  if (params_.dropAfterMs > 0) {
    strand_->post(
        [current, userId] {
          std::shared_ptr<ServiceRoom> room;
          if (current(&room)) room->removeMember(userId, Removal::kDropped, kLeaveByUser);
        },
        static_cast<unsigned int>(params_.dropAfterMs));
  }
}

void ServiceRoom::leave(const SessionPtr& session, uint64_t sessionNo, bool closeRoom) {
  if (currentMember(session, sessionNo)) {
    // The one who closes the room is taken out as having left, so end() evicts just the remaining
    // members and this session gets no removed() notice.
    removeMember(session->userId(), Removal::kLeft, kLeaveByUser);
  }
  if (closeRoom && !ended_) {
    LUMO_LOG(kInfo) << "room " << id_ << " closed by " << session->userId();
    if (auto service = service_.lock()) service->forgetRoom(id_, kLumoErrRoomClosed);
    end(kLeaveRoomClosed);
  }
}

// Takes the member's cameras down first, then the member, then tells the others. userId must not
// refer to the key inside members_, as it is still read after the entry is erased.
void ServiceRoom::removeMember(const std::string& userId, Removal how, int reason) {
  auto it = members_.find(userId);
  if (it == members_.end()) return;
  // The ids are collected beforehand because removeCamera() erases from cameras_, which would
  // invalidate the iterator of a loop over it.
  std::vector<std::string> owned;
  for (const auto& entry : cameras_) {
    if (entry.second.ownerId == userId) owned.push_back(entry.first);
  }
  for (const std::string& deviceId : owned) removeCamera(deviceId, how == Removal::kDropped);
  // Moved out before the erase, since the session, the user and the stay's number are needed for
  // the notices below.
  Member member = std::move(it->second);
  members_.erase(it);
  router_->removeMember(userId);
  updateUserCount();
  updateStreamCounts();
  updateMicrophones();
  LUMO_LOG(kInfo) << "room " << id_ << ": " << userId << " out ("
                  << (how == Removal::kLeft      ? "left"
                      : how == Removal::kDropped ? "dropped"
                                                 : "evicted")
                  << "), users=" << userCount_;
  // The member is no longer in the map here, so it does not get a userLeft about itself.
  for (auto& [otherId, other] : members_) {
    if (other.session) other.session->userLeft(member.user, reason);
  }
  if (!member.session) return;
  member.session->outOfRoom();
  if (!member.session->markOut(member.sessionNo) && how == Removal::kLeft) return;
  // A dropped member hears that the connection is given up and an evicted one hears the reason;
  // one that left by itself gets neither.
  if (how == Removal::kDropped) {
    member.session->connectionStatus(kConnectionGivenUp);
  } else if (how == Removal::kEvicted) {
    member.session->removed(reason);
  }
}

// Later calls return at once. The recorder goes first, so the router's tap finds mix_ null and
// records nothing while the cameras are taken down.
void ServiceRoom::end(int leaveReason) {
  if (ended_) return;
  mix_.reset();
  // A copy of the ids, because removeMember() erases from members_. Members go one at a time in id
  // order, so those still present are told of each one before them.
  std::vector<std::string> users;
  for (const auto& entry : members_) users.push_back(entry.first);
  for (const std::string& userId : users) removeMember(userId, Removal::kEvicted, leaveReason);
  for (const auto& entry : cameras_) router_->removeCamera(entry.first);
  cameras_.clear();
  ended_ = true;
  // The removals above may have reported the last microphone closed already; the service is told
  // here only if it still holds a set for this room.
  if (microphones_) {
    microphones_ = nullptr;
    if (auto service = service_.lock()) service->setRoomMicrophones(shared_from_this(), nullptr);
  }
}

// --- cameras -----------------------------------------------------------------

void ServiceRoom::announceCamera(Member& to, const CameraEntry& camera) {
  if (to.session) to.session->cameraPublished(camera.camera, camera.ownerId, camera.ownerName);
}

// Shared by publish() and startMix(). The mixer's camera comes without owner and demand, so it
// gets no publishResult but is announced like the others.
void ServiceRoom::addCamera(CameraEntry entry, uint64_t number,
                            std::shared_ptr<CameraDemand> demand) {
  // Copied out first, as entry is moved into the map below.
  const std::string deviceId = entry.camera.id;
  router_->addCamera(deviceId, number, entry.owner, std::move(demand));
  const CameraEntry& stored = cameras_[deviceId] = std::move(entry);
  updateStreamCounts();
  if (stored.owner) {
    LUMO_LOG(kInfo) << "room " << id_ << ": " << stored.ownerId << " published " << deviceId
                    << " video_name=" << stored.videoName;
    // Cuts the owner's prefix off again: for owner "ann" and device "ann_cam1" the text from
    // position 3 + 1 on is "cam1", the id the publisher used. The owner gets this result before
    // the announcement, which goes to it as well.
    stored.owner->publishResult(kLumoOk, deviceId.substr(stored.ownerId.size() + 1),
                                stored.streamId);
  }
  for (auto& entry2 : members_) announceCamera(entry2.second, stored);
}

void ServiceRoom::publish(const SessionPtr& session, uint64_t sessionNo, Camera camera,
                          std::shared_ptr<VideoSource> source) {
  Member* member = currentMember(session, sessionNo);
  // Copied because camera is moved into the entry later, where its id is replaced by the device
  // id. Prefixing the user id lets two users publish a camera of the same name.
  const std::string cameraId = camera.id;
  const std::string deviceId = session->userId() + "_" + cameraId;
  if (!member) return session->publishResult(kLumoErrNotJoined, cameraId, "");
  if (cameras_.count(deviceId))
    return session->publishResult(kLumoErrAlreadyPublished, cameraId, "");
  // A fresh number for each attempt, so a camera published again under the same device id is not
  // confused with its earlier self. A failed attach just leaves a gap.
  const uint64_t number = ++lastCamera_;
  CameraRoute route;
  route.route = std::make_shared<const MediaRoute>(weak_from_this(), number, queuedMedia_);
  // The router sets the route's flags (a pointer into the route, sharing its ownership).
  std::shared_ptr<CameraDemand> demand(route.route, &route.route->demand);
  route.inbox = inbox_;
  route.deviceId = deviceId;
  route.ssrc = static_cast<uint32_t>(random_());
  route.useDtls = session->options().useDtls;
  route.delayMs = params_.delayMs;
  route.owner = session;
  // Attached before anything is stored, so a source that refuses leaves no trace in cameras_ or
  // the router.
  if (!source->attach(std::make_shared<CameraSink>(std::move(route)))) {
    return session->publishResult(kLumoErrCapturerNotReady, cameraId, "");
  }
  CameraEntry entry;
  entry.camera = std::move(camera);
  entry.camera.id = deviceId;
  entry.ownerId = session->userId();
  entry.ownerName = member->user.userName;
  entry.streamId = deviceId + "_main";
  entry.videoName = videoNameOf(entry.camera.description);
  entry.owner = session;
  entry.source = std::move(source);
  addCamera(std::move(entry), number, std::move(demand));
}

// An unknown id is ignored, so a second removal of the same camera does nothing. As in
// removeMember(), deviceId must not refer to the map's own key, because it is used after the
// erase.
void ServiceRoom::removeCamera(const std::string& deviceId, bool ownerLost) {
  auto it = cameras_.find(deviceId);
  if (it == cameras_.end()) return;
  CameraEntry camera = std::move(it->second);
  cameras_.erase(it);
  if (camera.source) camera.source->detach();
  router_->removeCamera(deviceId);
  // Only logged: the recorder stays open, and the mixer stays a member, until stopMix() or end().
  if (mix_ && mix_->sourceDeviceId() == deviceId) {
    LUMO_LOG(kInfo) << "room " << id_ << ": mixed recording source " << deviceId << " gone";
  }
  if (camera.owner) {
    camera.owner->publicationEnded(camera.camera.id.substr(camera.ownerId.size() + 1),
                                   camera.streamId);
  }
  updateStreamCounts();
  for (auto& [userId, member] : members_) {
    // When the owner is lost, the others get cameraLost() and the owner is passed over. In an
    // ordinary removal all sessions, the owner's too, get cameraUnpublished().
    if (!member.session || (ownerLost && userId == camera.ownerId)) continue;
    if (ownerLost) {
      member.session->cameraLost(deviceId);
    } else {
      member.session->cameraUnpublished(camera.camera);
    }
  }
}

void ServiceRoom::unpublish(const SessionPtr& session, const std::string& deviceId) {
  auto it = cameras_.find(deviceId);
  // A camera of another session is answered just like one that does not exist.
  if (it == cameras_.end() || it->second.owner != session) {
    session->unpublishResult(kLumoErrNotPublished, "");
    return;
  }
  // Copied before the removal, which erases the entry it points to.
  const std::string streamId = it->second.streamId;
  removeCamera(deviceId, false);
  session->unpublishResult(kLumoOk, streamId);
}

void ServiceRoom::unpublishAll(const SessionPtr& session) {
  // The ids are gathered first since unpublish() erases entries. The session gets one result for
  // each camera, and none if it has no camera here.
  std::vector<std::string> owned;
  for (const auto& entry : cameras_) {
    if (entry.second.owner == session) owned.push_back(entry.first);
  }
  for (const std::string& deviceId : owned) unpublish(session, deviceId);
}

// Told to the members as an ordinary unpublishing, not as a loss, because the owner is still
// there. The owner gets publicationEnded() but no unpublishResult(), as it asked for nothing.
void ServiceRoom::capturerGone(const std::string& deviceId) { removeCamera(deviceId, false); }

void ServiceRoom::subscribe(const SessionPtr& session, uint64_t sessionNo,
                            const std::string& deviceId, bool on) {
  // Exactly one result is sent whatever the outcome. Switching off a subscription to a camera
  // already gone gives kLumoErrDeviceNotFound too.
  int result = kLumoOk;
  if (!currentMember(session, sessionNo)) {
    result = kLumoErrNotJoined;
  } else if (!cameras_.count(deviceId)) {
    result = kLumoErrDeviceNotFound;
  } else {
    router_->subscribe(session->userId(), deviceId, on);
    updateStreamCounts();
  }
  session->subscribeResult(on, result, deviceId);
}

void ServiceRoom::unsubscribeAll(const SessionPtr& session) {
  if (!findMember(session->userId(), session)) return;
  router_->unsubscribeAll(session->userId());
  updateStreamCounts();
}

// --- audio -----------------------------------------------------------------

void ServiceRoom::setMicrophone(const SessionPtr& session, uint64_t sessionNo, bool open) {
  Member* member = currentMember(session, sessionNo);
  const int result = member ? kLumoOk : kLumoErrNotJoined;
  if (member) {
    router_->setMicrophone(session->userId(), open);
    // Done before the result, so the service has the new state when the session is told.
    updateMicrophones();
  }
  session->microphoneResult(open, result);
}

void ServiceRoom::setHearing(const SessionPtr& session, uint64_t sessionNo, bool on) {
  const bool joined = currentMember(session, sessionNo) != nullptr;
  if (joined) {
    router_->setHearing(session->userId(), on);
    // Hearing matters here as well: who listens decides whether an open microphone counts as
    // heard.
    updateMicrophones();
  }
  session->hearingResult(on, joined ? kLumoOk : kLumoErrNotJoined);
}

// --- media -------------------------------------------------------------------

void ServiceRoom::deliverVideo(uint64_t camera, const MediaBatch& batch, int64_t nowUs) {
  // Media queued before end() may still arrive afterwards and is dropped here.
  if (!ended_) router_->deliverVideo(camera, batch, nowUs);
}

void ServiceRoom::deliverAudio(const AudioPacket& packet, int64_t nowUs) {
  if (!ended_) router_->deliverAudio(packet, nowUs);
}

// --- mixed recording ---------------------------------------------------------

int ServiceRoom::startMix(unsigned int callId, const std::string& videoNames,
                          const std::string& userIds) {
  if (ended_) return kLumoErrRoomNotFound;
  if (mix_) return kLumoErrAlreadyRecording;
  // Only the first name selects the source, so "r-cam:s-cam" records r-cam; a list with nothing
  // but separators counts as not found.
  const std::vector<std::string> names = splitList(videoNames, ':');
  if (names.empty()) return kLumoErrStreamNotFound;
  auto source = std::find_if(cameras_.begin(), cameras_.end(), [&](const auto& entry) {
    // Requiring an owner keeps the mixer's own camera from being picked. If several cameras share
    // the name, the first by device id wins.
    return entry.second.videoName == names.front() && entry.second.owner;
  });
  if (source == cameras_.end()) return kLumoErrStreamNotFound;
  std::string error;
  mix_ = MixRecorder::open(params_.recordDir, id_, callId, source->first, userIds, &error);
  if (!mix_) {
    LUMO_LOG(kError) << "room " << id_ << ": " << error;
    return kLumoErrRecordFile;
  }
  Member mixer;
  mixer.user.userId = kMixerUserName;
  mixer.user.userName = kMixerUserName;
  // The mixer becomes a member without a session: visible to the others and able to own a camera,
  // but left out of the user count and of the notices.
  const Member& joined = members_[kMixerUserName] = std::move(mixer);
  for (auto& [userId, member] : members_) {
    if (member.session) member.session->userJoined(joined.user);
  }
  const std::string mixerDevice = std::string(kMixerUserName) + "_" + kMixerCameraId;
  // The mixer records the source's frames and republishes them as its camera.
  router_->setTap(source->first, [this, mixerDevice](const MediaBatch& frame) {
    if (!mix_ || !frame.hasBytes) return;
    if (MediaBatchPtr mixed = mix_->onSourceFrame(frame)) {
      router_->deliverVideo(mixerDevice, *mixed, steadyNowUs());
    }
  });
  CameraEntry entry;
  entry.camera.id = mixerDevice;
  entry.camera.name = "mixed video";
  entry.camera.description = "{\"video_name\":\"" + id_ + "-mix\"}";
  entry.camera.publishOptions.setStreamOptions(kStreamMain, CameraCapability(), codec_h264);
  entry.ownerId = kMixerUserName;
  entry.ownerName = kMixerUserName;
  entry.streamId = entry.camera.id + "_main";
  entry.videoName = id_ + "-mix";
  LUMO_LOG(kInfo) << "room " << id_ << ": mixed recording of " << source->first << " to "
                  << mix_->path();
  addCamera(std::move(entry), ++lastCamera_, nullptr);
  return kLumoOk;
}

int ServiceRoom::stopMix() {
  if (!mix_) return kLumoErrNoRecording;
  LUMO_LOG(kInfo) << "room " << id_ << ": mixed recording stopped after " << mix_->framesWritten()
                  << " frames";
  // Cleared first, while mix_ can still name its source. Removing the mixer as a member then takes
  // its camera down too, since that camera's ownerId is the mixer's name.
  router_->setTap(mix_->sourceDeviceId(), nullptr);
  removeMember(kMixerUserName, Removal::kLeft, kLeaveByUser);
  mix_.reset();
  return kLumoOk;
}

}  // namespace lumo
