/*
 * Keeps one room's members, cameras and mixed recording, and passes media between publishers and
 * subscribers while simulating packet loss and delay. Requests arrive with a handle and mostly a
 * session number; they are checked against the stored member, change the maps, and are answered
 * through the handle's listener gates. Frames go from deliverVideo through the loss draw to
 * emitFrame, at once or after a simulated retransmission. Cameras hold raw pointers to member
 * nodes, so a member has to be taken out of the subscriber lists before its node is erased.
 * Delayed tasks hold only a weak pointer to the room and look their member up again.
 */
#include "service/service_room.h"

#include <algorithm>

#include "api/room_handle.h"
#include "api/video_capturer.h"
#include "base/sdk_log.h"
#include "rtp/h264_depacketizer.h"
#include "service/embedded_service.h"
#include "service/mix_recorder.h"
#include "zarvo/lumo/errors.h"
#include "zarvo/lumo/room.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

constexpr unsigned int kTickMs = 500;
// Joined to the mixer's user name with an underscore, this forms the device id that startMix
// stores and deliverVideo looks up, so both have to build it the same way.
constexpr const char* kMixerCameraId = "mixcam";

// The "video_name" member of a camera description such as {"video_name":"r-cam"}.
std::string videoNameOf(const std::string& description) {
  // This is a plain text scan, not a JSON parser. In {"video_name":"r-cam"} the key starts at 1,
  // the colon is at 13 and the value's quotes are at 14 and 20, so substr(15, 5) gives r-cam. A
  // missing piece gives an empty string, and an escaped quote would end the value early.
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

// Empty items are left out: "a::b" gives a and b, and an empty text gives an empty list.
std::vector<std::string> splitList(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t begin = 0;
  // begin may equal the size after a trailing separator; substr accepts that position and returns
  // an empty item, which is then skipped.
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

// The generator is seeded from id_, not from the moved-from parameter, which works because id_ is
// declared, and so initialised, before random_. Within one run of the program the same id gives
// the same seed.
ServiceRoom::ServiceRoom(std::string id, RoomInfo info, std::weak_ptr<EmbeddedService> service,
                         const ServiceParams& params, std::shared_ptr<TaskThread> strand)
    : id_(std::move(id)),
      info_(std::move(info)),
      service_(std::move(service)),
      params_(params),
      strand_(std::move(strand)),
      queuedMedia_(std::make_shared<std::atomic<int>>(0)),
      random_(static_cast<uint32_t>(std::hash<std::string>{}(id_))) {}

// Defined here because mix_ is a unique_ptr to MixRecorder, which the header only
// forward-declares; destroying it needs the complete type.
ServiceRoom::~ServiceRoom() = default;

// Posts a single tick, and tick calls this again to keep the chain going. The room must already be
// owned by a shared_ptr, so this can't be called from the constructor. The weak pointer keeps a
// pending tick from holding the room alive.
void ServiceRoom::startTicking() {
  std::weak_ptr<ServiceRoom> weak = shared_from_this();
  strand_->post(
      [weak] {
        if (auto room = weak.lock()) room->tick();
      },
      kTickMs);
}

// Bit-rate samples and keep-alive time-outs, twice a second.
void ServiceRoom::tick() {
  // Returning before the re-post is what stops the timer chain once the room has ended.
  if (ended_) return;
  const int64_t now = steadyNowUs();
  for (auto& [userId, member] : members_) {
    // The mixer has no handle, hence no counters and no listener.
    if (!member.handle) continue;
    member.handle->audioCounters.sample(now);
    member.handle->videoCounters.sample(now);
    if (member.keepAliveMs <= 0) continue;
    for (auto& [deviceId, subscription] : member.subscriptions) {
      // The flag limits the time-out report to one per subscription. The limit is widened to 64
      // bits before it is turned into microseconds: 3000 ms becomes 3000000. As the test runs only
      // on a tick, the report can come up to about one tick late.
      if (subscription.keepAliveReported ||
          now - subscription.lastReceiveUs < int64_t{member.keepAliveMs} * 1000) {
        continue;
      }
      subscription.keepAliveReported = true;
      // A structured binding can't be captured by a lambda before C++20, so the id is copied into
      // a plain variable.
      const std::string device = deviceId;
      member.handle->roomGate.call(
          [&](IRoom::IListener* l) { l->onStreamKeepAliveTimeoutNotify(device); });
    }
  }
  // The next tick is posted after this one's work, so the real period is slightly longer than
  // kTickMs.
  startTicking();
}

// Matches the handle as well as the id, so a second handle using the same user id doesn't act for
// the first. The session isn't compared here; callers that need it do so themselves. The pointer
// refers to a map node and stays valid until that member is erased.
ServiceRoom::Member* ServiceRoom::findMember(const std::string& userId,
                                             const std::shared_ptr<RoomHandle>& handle) {
  auto it = members_.find(userId);
  if (it == members_.end() || it->second.handle != handle) return nullptr;
  return &it->second;
}

// Counts only members with a handle, so the mixer never takes up a place under maxAttendee. The
// total goes to the room's atomic and to each handle's own copy, and has to be refreshed after
// every change to the human members.
void ServiceRoom::updateUserCount() {
  int humans = 0;
  for (const auto& entry : members_) humans += entry.second.handle ? 1 : 0;
  userCount_.store(humans);
  for (auto& entry : members_) {
    if (entry.second.handle) entry.second.handle->roomUsers.store(humans);
  }
}

// Recounts from the maps instead of adjusting by one, so it must run after cameras_ and the
// subscriptions have reached their final state.
void ServiceRoom::updateStreamCounts() {
  for (auto& [userId, member] : members_) {
    if (!member.handle) continue;
    int sent = 0;
    for (const auto& entry : cameras_) sent += entry.second.owner == member.handle ? 1 : 0;
    member.handle->videoCounters.setStreams(sent, static_cast<int>(member.subscriptions.size()));
  }
}

// --- users -----------------------------------------------------------------

void ServiceRoom::admit(const std::shared_ptr<RoomHandle>& handle, const User& user,
                        uint64_t session) {
  // A false result ends the join without any call-back.
  if (!handle->markJoined(session)) return;  // left or released meanwhile
  int result = kLumoOk;
  int humans = userCount_.load();
  if (ended_) {
    result = kLumoErrRoomClosed;
  } else if (members_.count(user.userId)) {
    // The checks run in order of precedence, so a user id already present is reported as such even
    // when the room is full. With maxAttendee 2 and two humans inside, a third is refused; zero or
    // less means no limit.
    result = kLumoErrAlreadyJoined;
  } else if (info_.maxAttendee > 0 && humans >= info_.maxAttendee) {
    result = kLumoErrRoomFull;
  }
  if (result != kLumoOk) {
    // markJoined has already succeeded, so a refusal has to undo it before the listener hears the
    // result.
    handle->markOut(session);
    LUMO_LOG(kInfo) << "room " << id_ << ": join of " << user.userId << " refused (" << result
                    << ")";
    handle->roomGate.call([&](IRoom::IListener* l) { l->onJoinResult(result); });
    return;
  }
  // The options are copied into the member at join time; the room reads these copies afterwards.
  const HandleOptions options = handle->options();
  Member member;
  member.handle = handle;
  member.user = user;
  member.session = session;
  member.hearsAudio = options.autoAudio;
  member.dropVideo = options.dropVideo;
  member.dropAudio = options.dropAudio;
  member.useDtls = options.useDtls;
  member.keepAliveMs = options.keepAliveMs;
  // A random SSRC and starting sequence number give each member its own RTP audio stream.
  member.audioSsrc = static_cast<uint32_t>(random_());
  member.audioSequence = static_cast<uint16_t>(random_());
  members_[user.userId] = std::move(member);
  updateUserCount();
  LUMO_LOG(kInfo) << "room " << id_ << ": " << user.userId << " joined, users=" << userCount_;
  // The newcomer gets its result first, then the others hear of the join, and last the newcomer
  // learns of the cameras already there. The lambdas capture by reference, here and below, so they
  // rely on gate.call running them before it returns.
  handle->roomGate.call([&](IRoom::IListener* l) { l->onJoinResult(kLumoOk); });
  for (auto& [otherId, other] : members_) {
    if (!other.handle || otherId == user.userId) continue;
    other.handle->roomGate.call([&](IRoom::IListener* l) { l->onUserJoinNotify(user); });
  }
  // The local Member was moved into the map, so the stored node has to be fetched for the
  // announcements.
  Member* joined = findMember(user.userId, handle);
  for (const auto& entry : cameras_) {
    if (joined) announceCamera(*joined, entry.second);
  }
  startFaultTimers(user.userId, session);
}

// Schedules the configured connection faults for one join: a single reconnecting and reconnected
// pair, and a forced drop. A setting of zero or less turns that fault off.
void ServiceRoom::startFaultTimers(const std::string& userId, uint64_t session) {
  std::weak_ptr<ServiceRoom> weak = shared_from_this();
  // Finds the member afresh when a timer fires. Comparing the session keeps a timer of an earlier
  // join from hitting the same user after a rejoin. The strong pointer handed back through room
  // keeps the returned node's owner alive while the caller uses it.
  auto current = [weak, userId, session](std::shared_ptr<ServiceRoom>* room) -> Member* {
    *room = weak.lock();
    if (!*room) return nullptr;
    auto it = (*room)->members_.find(userId);
    if (it == (*room)->members_.end() || it->second.session != session || !it->second.handle) {
      return nullptr;
    }
    return &it->second;
  };
  if (params_.reconnectAfterMs > 0) {
    strand_->post(
        [current, weak, userId, session] {
          std::shared_ptr<ServiceRoom> room;
          Member* member = current(&room);
          if (!member) return;
          member->handle->roomGate.call(
              [](IRoom::IListener* l) { l->onConnectionStatus(kConnectionReconnecting); });
          room->strand_->post(
              [current] {
                // The member may have left during the pause, so it is looked up a second time and
                // is told of the reconnection only if the same session is still in.
                std::shared_ptr<ServiceRoom> again;
                if (Member* back = current(&again)) {
                  back->handle->roomGate.call(
                      [](IRoom::IListener* l) { l->onConnectionStatus(kConnectionReconnected); });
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

// The handle and session must both match, so a late leave from an old session can't remove a newer
// one. Closing the room doesn't depend on that match.
void ServiceRoom::leave(const std::shared_ptr<RoomHandle>& handle, uint64_t session,
                        bool closeRoom) {
  auto it = members_.find(handle->userId());
  if (it != members_.end() && it->second.handle == handle && it->second.session == session) {
    removeMember(handle->userId(), Removal::kLeft, kLeaveByUser);
  }
  if (closeRoom && !ended_) {
    LUMO_LOG(kInfo) << "room " << id_ << " closed by " << handle->userId();
    if (auto service = service_.lock()) service->forgetRoom(id_, kLumoErrRoomClosed);
    end(kLeaveRoomClosed);
  }
}

// The single way out for members, the mixer included. It clears whatever refers to the member
// before erasing it, then tells the remaining members, and last the one that went. An unknown id
// does nothing.
void ServiceRoom::removeMember(const std::string& userId, Removal how, int reason) {
  auto it = members_.find(userId);
  if (it == members_.end()) return;
  std::vector<std::string> owned;
  for (const auto& entry : cameras_) {
    // Compares ownerId and not the handle, because the mixer's camera has a null owner and must go
    // with the mixer too. The ids are collected first since removeCamera erases from the map being
    // walked.
    if (entry.second.ownerId == userId) owned.push_back(entry.first);
  }
  for (const std::string& deviceId : owned) removeCamera(deviceId, how == Removal::kDropped);
  // Subscriber lists hold raw pointers to map nodes. Erasing the node without this sweep would
  // leave them dangling for the next deliverVideo.
  Member* gone = &it->second;
  for (auto& entry : cameras_) {
    auto& subs = entry.second.subscribers;
    subs.erase(std::remove(subs.begin(), subs.end(), gone), subs.end());
  }
  // Moved out so that the user data and handle outlive the erase; the call-backs below still need
  // them.
  Member member = std::move(it->second);
  members_.erase(it);
  updateUserCount();
  updateStreamCounts();
  if (member.micOpen) {
    // Runs after the erase, so it sees only the remaining members. The service is told only when
    // the last open microphone of the room has gone.
    microphonesOpen_ = std::any_of(members_.begin(), members_.end(),
                                   [](const auto& e) { return e.second.micOpen; });
    if (!microphonesOpen_) {
      if (auto service = service_.lock()) service->setMicrophoneRoom(shared_from_this(), false);
    }
  }
  LUMO_LOG(kInfo) << "room " << id_ << ": " << userId << " out ("
                  << (how == Removal::kLeft      ? "left"
                      : how == Removal::kDropped ? "dropped"
                                                 : "evicted")
                  << "), users=" << userCount_;
  for (auto& [otherId, other] : members_) {
    if (!other.handle) continue;
    other.handle->roomGate.call(
        [&](IRoom::IListener* l) { l->onUserLeaveNotify(member.user, reason); });
  }
  // The mixer ends here; what follows is for members with a handle.
  if (!member.handle) return;
  member.handle->audio.micOpen = false;
  member.handle->video.forgetCameras();
  // A member that left by itself hears nothing more from here. A dropped one is told the
  // connection was given up, an evicted one gets the reason in onLeaveIndication.
  if (!member.handle->markOut(member.session) && how == Removal::kLeft) return;
  if (how == Removal::kDropped) {
    member.handle->roomGate.call(
        [](IRoom::IListener* l) { l->onConnectionStatus(kConnectionGivenUp); });
  } else if (how == Removal::kEvicted) {
    member.handle->roomGate.call(
        [&](IRoom::IListener* l) { l->onLeaveIndication(reason, userId); });
  }
}

// Evicts everybody and marks the room ended; a second call does nothing.
void ServiceRoom::end(int leaveReason) {
  if (ended_) return;
  // Once the recorder is gone, removing its source camera no longer logs a lost recording source.
  // The mixer itself is still in members_ and goes with the others below.
  mix_.reset();
  // The ids are copied because removeMember erases from members_, which would invalidate a loop
  // running over it.
  std::vector<std::string> users;
  for (const auto& entry : members_) users.push_back(entry.first);
  for (const std::string& userId : users) removeMember(userId, Removal::kEvicted, leaveReason);
  cameras_.clear();
  ended_ = true;
  if (microphonesOpen_) {
    microphonesOpen_ = false;
    if (auto service = service_.lock()) service->setMicrophoneRoom(shared_from_this(), false);
  }
}

// --- cameras -----------------------------------------------------------------

void ServiceRoom::announceCamera(Member& to, const CameraEntry& camera) {
  if (!to.handle) return;
  // The handle learns the owner before the listener is told, so that knowledge is in place while
  // the call-back runs.
  to.handle->video.learnCamera(camera.camera.id, camera.ownerId, camera.ownerName);
  to.handle->video.gate.call(
      [&](IMVideo::IListener* l) { l->onPublishCameraNotify(camera.camera); });
}

// Attaches the capturer and stores the camera under a room-wide id. User u1 with camera c0 gives
// device u1_c0 and stream u1_c0_main. The answer goes out through the video gate on success and on
// failure.
void ServiceRoom::publish(const std::shared_ptr<RoomHandle>& handle, uint64_t session,
                          Camera camera, std::shared_ptr<VideoCapturerImpl> capturer) {
  Member* member = findMember(handle->userId(), handle);
  const std::string cameraId = camera.id;
  const std::string deviceId = handle->userId() + "_" + cameraId;
  auto fail = [&](int code) {
    handle->video.forgetPublished(cameraId, "");
    handle->video.gate.call([&](IMVideo::IListener* l) { l->onPublishLocalResult(code, ""); });
  };
  if (!member || member->session != session) return fail(kLumoErrNotJoined);
  if (cameras_.count(deviceId)) return fail(kLumoErrAlreadyPublished);
  CameraChannel channel;
  channel.room = shared_from_this();
  channel.strand = strand_;
  channel.deviceId = deviceId;
  channel.ssrc = static_cast<uint32_t>(random_());
  channel.useDtls = member->useDtls;
  channel.delayMs = params_.delayMs;
  // A raw pointer into the handle, valid only as long as the handle lives.
  channel.senderCounters = &handle->videoCounters;
  channel.owner = handle;
  channel.queued = queuedMedia_;
  // Attaching comes before the entry is stored, so a refusal leaves cameras_ untouched.
  // deliverVideo runs on this same strand and therefore can't look for the camera before publish
  // has finished.
  if (!capturer->attach(std::move(channel))) return fail(kLumoErrCapturerNotReady);

  CameraEntry entry;
  entry.camera = std::move(camera);
  entry.camera.id = deviceId;
  entry.ownerId = handle->userId();
  entry.ownerName = member->user.userName;
  entry.streamId = deviceId + "_main";
  entry.videoName = videoNameOf(entry.camera.description);
  entry.owner = handle;
  entry.capturer = std::move(capturer);
  // References to std::map elements survive later insertions, so stored can be used for the rest
  // of the method.
  const CameraEntry& stored = cameras_[deviceId] = std::move(entry);
  updateStreamCounts();
  LUMO_LOG(kInfo) << "room " << id_ << ": " << handle->userId() << " published " << deviceId
                  << " video_name=" << stored.videoName;
  handle->video.addStream(stored.streamId);
  handle->video.gate.call(
      [&](IMVideo::IListener* l) { l->onPublishLocalResult(kLumoOk, stored.streamId); });
  // The publisher is in members_ too, so it gets the notification for its own camera, after its
  // publish result.
  for (auto& entry2 : members_) announceCamera(entry2.second, stored);
}

// Takes a camera out of the map, its capturer and all subscriptions, then notifies the members.
// With ownerLost they hear that the device was lost, and the owner is skipped; otherwise everyone,
// the owner included, hears of an unpublish. deviceId must not refer into the map entry, which is
// erased before the id is used again.
void ServiceRoom::removeCamera(const std::string& deviceId, bool ownerLost) {
  auto it = cameras_.find(deviceId);
  if (it == cameras_.end()) return;
  CameraEntry camera = std::move(it->second);
  cameras_.erase(it);
  if (camera.capturer) camera.capturer->detach();
  for (auto& [userId, member] : members_) member.subscriptions.erase(deviceId);
  // Only logged: the recorder stays open until stopMix or end.
  if (mix_ && mix_->sourceDeviceId() == deviceId) {
    LUMO_LOG(kInfo) << "room " << id_ << ": mixed recording source " << deviceId << " gone";
  }
  if (camera.owner) {
    // Strips the owner's id and the underscore to get back the camera's local id: u1_c0 with owner
    // u1 gives substr(3), which is c0.
    camera.owner->video.forgetPublished(camera.camera.id.substr(camera.ownerId.size() + 1),
                                        camera.streamId);
  }
  updateStreamCounts();
  for (auto& [userId, member] : members_) {
    if (!member.handle || (ownerLost && userId == camera.ownerId)) continue;
    if (ownerLost) {
      member.handle->video.gate.call(
          [&](IMVideo::IListener* l) { l->onCameraStatusNotify(kDeviceLost, deviceId); });
    } else {
      member.handle->video.gate.call(
          [&](IMVideo::IListener* l) { l->onUnpublishCameraNotify(camera.camera); });
    }
  }
}

// Only the handle that published the camera may take it back; an unknown device or another owner
// gets the same error. On success the members' notification precedes the caller's result.
void ServiceRoom::unpublish(const std::shared_ptr<RoomHandle>& handle,
                            const std::string& deviceId) {
  auto it = cameras_.find(deviceId);
  if (it == cameras_.end() || it->second.owner != handle) {
    handle->video.gate.call(
        [&](IMVideo::IListener* l) { l->onUnpublishLocalResult(kLumoErrNotPublished, ""); });
    return;
  }
  // Copied because removeCamera erases the entry that holds it.
  const std::string streamId = it->second.streamId;
  removeCamera(deviceId, false);
  handle->video.gate.call(
      [&](IMVideo::IListener* l) { l->onUnpublishLocalResult(kLumoOk, streamId); });
}

// Each camera produces its own unpublish result. Ids are gathered first because unpublish changes
// cameras_.
void ServiceRoom::unpublishAll(const std::shared_ptr<RoomHandle>& handle) {
  std::vector<std::string> owned;
  for (const auto& entry : cameras_) {
    if (entry.second.owner == handle) owned.push_back(entry.first);
  }
  for (const std::string& deviceId : owned) unpublish(handle, deviceId);
}

// Treated as an ordinary unpublish, not as a lost device, and no unpublish result is sent to the
// owner.
void ServiceRoom::capturerGone(const std::string& deviceId) {
  auto it = cameras_.find(deviceId);
  if (it != cameras_.end()) removeCamera(deviceId, false);
}

// Keeps two records in step: the member pointer in the camera's list, which steers delivery, and
// the member's subscription, which carries the keep-alive time. Repeating a subscribe or
// unsubscribe changes nothing and still reports kLumoOk.
void ServiceRoom::subscribe(const std::shared_ptr<RoomHandle>& handle, uint64_t session,
                            const std::string& deviceId, bool on) {
  Member* member = findMember(handle->userId(), handle);
  int result = kLumoOk;
  auto camera = cameras_.find(deviceId);
  if (!member || member->session != session) {
    result = kLumoErrNotJoined;
  } else if (camera == cameras_.end()) {
    result = kLumoErrDeviceNotFound;
  } else {
    auto& subs = camera->second.subscribers;
    const bool already = std::find(subs.begin(), subs.end(), member) != subs.end();
    if (on && !already) {
      subs.push_back(member);
      // Starting the clock now gives the first frame the full keep-alive time; left at zero, the
      // subscription would look long overdue on the next tick.
      member->subscriptions[deviceId].lastReceiveUs = steadyNowUs();
    } else if (!on && already) {
      subs.erase(std::remove(subs.begin(), subs.end(), member), subs.end());
      member->subscriptions.erase(deviceId);
    }
    updateStreamCounts();
  }
  handle->video.gate.call([&](IMVideo::IListener* l) {
    if (on) {
      l->onSubscribeResult(result, deviceId);
    } else {
      l->onUnsubscribeResult(result, deviceId);
    }
  });
}

// Clears both sides of every subscription, as subscribe does for one, but sends no results.
void ServiceRoom::unsubscribeAll(const std::shared_ptr<RoomHandle>& handle) {
  Member* member = findMember(handle->userId(), handle);
  if (!member) return;
  for (auto& entry : cameras_) {
    auto& subs = entry.second.subscribers;
    subs.erase(std::remove(subs.begin(), subs.end(), member), subs.end());
  }
  member->subscriptions.clear();
  updateStreamCounts();
}

// --- audio -----------------------------------------------------------------

void ServiceRoom::setMicrophone(const std::shared_ptr<RoomHandle>& handle, uint64_t session,
                                bool open) {
  Member* member = findMember(handle->userId(), handle);
  const int result = member && member->session == session ? kLumoOk : kLumoErrNotJoined;
  if (result == kLumoOk) {
    member->micOpen = open;
    handle->audio.micOpen = open;
    const bool anyOpen = std::any_of(members_.begin(), members_.end(),
                                     [](const auto& e) { return e.second.micOpen; });
    // The service hears only of changes for the room as a whole. If two microphones are open and
    // one closes, anyOpen stays true and nothing is sent.
    if (anyOpen != microphonesOpen_) {
      microphonesOpen_ = anyOpen;
      if (auto service = service_.lock()) service->setMicrophoneRoom(shared_from_this(), anyOpen);
    }
  }
  handle->audio.gate.call([&](IMAudio::IListener* l) {
    if (open) {
      l->onOpenMicrophoneResult(result);
    } else {
      l->onCloseMicrophoneResult(result);
    }
  });
}

void ServiceRoom::setHearing(const std::shared_ptr<RoomHandle>& handle, uint64_t session, bool on) {
  Member* member = findMember(handle->userId(), handle);
  const int result = member && member->session == session ? kLumoOk : kLumoErrNotJoined;
  if (result == kLumoOk) member->hearsAudio = on;
  handle->audio.gate.call([&](IMAudio::IListener* l) {
    if (on) {
      l->onSubscribeResult(result);
    } else {
      l->onUnsubscribeResult(result);
    }
  });
}

// Draws from 0 up to but not including 100, so a setting of 100 loses every packet. At zero or
// less no random number is used up.
bool ServiceRoom::lose() {
  if (params_.lossPercent <= 0) return false;
  return std::uniform_real_distribution<double>(0, 100)(random_) < params_.lossPercent;
}

// Every open microphone of the room sends the packet (its own RTP header,
// the shared Opus payload) to every member that hears the room's audio.
void ServiceRoom::onAudioPacket(const std::shared_ptr<const std::vector<uint8_t>>& opus,
                                uint32_t rtpTimestamp, int64_t sentAtUs) {
  // Counted down before the ended check, so tasks that run after the room's end still leave the
  // queue count right.
  queuedMedia_->fetch_sub(1);
  if (ended_) return;
  const int64_t now = steadyNowUs();
  // One buffer serves all senders: the payload is copied once and only the header in front of it
  // is rewritten for each.
  std::vector<uint8_t> packet(kRtpHeaderSize + opus->size());
  std::copy(opus->begin(), opus->end(), packet.begin() + kRtpHeaderSize);
  for (auto& [senderId, sender] : members_) {
    if (!sender.micOpen || !sender.handle) continue;
    // Adding the SSRC gives each sender its own timestamp offset. The sum wraps at 32 bits and the
    // sequence number at 16, as RTP expects.
    writeRtpHeader(RtpHeader{false, kOpusPayloadType, sender.audioSequence++,
                             rtpTimestamp + sender.audioSsrc, sender.audioSsrc},
                   packet.data());
    // Counted once per sender, however many members listen.
    sender.handle->audioCounters.addSent(packet.size() + srtpOverhead(sender.useDtls));
    for (auto& [receiverId, receiver] : members_) {
      if (receiverId == senderId || !receiver.hearsAudio || !receiver.handle) continue;
      // The first draw loses the packet and triggers a NACK, the second decides whether the resent
      // copy is lost too. At 10 percent loss, about 10 in 100 packets are NACKed and 1 in 100 is
      // lost for good.
      if (lose()) {
        receiver.handle->audioCounters.addNackSent();
        sender.handle->audioCounters.addNackReceived();
        if (lose()) {
          receiver.handle->audioCounters.addLost();
        } else {
          resendAudio(receiver, packet.size() + srtpOverhead(receiver.useDtls), sentAtUs);
        }
        continue;
      }
      // A member with dropAudio skips the header check, but its packets are still counted as
      // received.
      if (!receiver.dropAudio) {
        RtpHeader header;
        size_t headerSize = 0;
        if (!parseRtpHeader(packet.data(), packet.size(), &header, &headerSize) ||
            header.payloadType != kOpusPayloadType) {
          continue;
        }
      }
      receiver.handle->audioCounters.addReceived(packet.size() + srtpOverhead(receiver.useDtls),
                                                 now - sentAtUs);
    }
  }
}

// A lost audio packet was NACKed: its one retransmission reaches the
// receiver a round trip later.
void ServiceRoom::resendAudio(const Member& receiver, size_t bytes, int64_t sentAtUs) {
  std::weak_ptr<ServiceRoom> weak = shared_from_this();
  // The round trip is twice the one-way delay and at least 1 ms: a delay of 40 gives 80, a delay
  // of 0 gives 1.
  const unsigned int rttMs = static_cast<unsigned int>(std::max(1, 2 * params_.delayMs));
  strand_->post(
      [weak, userId = receiver.user.userId, session = receiver.session, bytes, sentAtUs] {
        auto room = weak.lock();
        if (!room) return;
        auto it = room->members_.find(userId);
        if (it == room->members_.end() || it->second.session != session || !it->second.handle) {
          return;
        }
        // Measured from the first sending, so the latency includes the wait for the
        // retransmission.
        it->second.handle->audioCounters.addReceived(bytes, steadyNowUs() - sentAtUs);
      },
      rttMs);
}

// --- video -----------------------------------------------------------------

void ServiceRoom::deliverVideo(const std::string& deviceId, const MediaBatchPtr& batch) {
  if (ended_) return;
  auto camera = cameras_.find(deviceId);
  if (camera == cameras_.end()) return;
  const int64_t now = steadyNowUs();
  for (Member* member : camera->second.subscribers) {
    if (member->handle) {
      receiveVideo(*member, camera->second, batch, now);
      continue;
    }
    // The mixer: record the frame and republish it as its own camera.
    if (!mix_ || mix_->sourceDeviceId() != deviceId) continue;
    if (MediaBatchPtr mixed = mix_->onSourceFrame(*batch)) {
      // The nested call goes one level deep: startMix accepts only a source with an owner, so the
      // mixer's own camera is never the recording source.
      deliverVideo(std::string(kMixerUserName) + "_" + kMixerCameraId, mixed);
    }
  }
}

// One subscriber receives a frame: packets are lost with the configured
// probability; each lost packet is NACKed and resent once, arriving one
// round trip later (or lost again, and with it the frame).
void ServiceRoom::receiveVideo(Member& member, const CameraEntry& camera,
                               const MediaBatchPtr& batch, int64_t now) {
  // Done before the loss draws, so a frame counts as a sign of life even if its packets are lost.
  if (member.keepAliveMs > 0) {
    auto subscription = member.subscriptions.find(camera.camera.id);
    if (subscription != member.subscriptions.end()) subscription->second.lastReceiveUs = now;
  }
  MediaCounters& counters = member.handle->videoCounters;
  const size_t overhead = srtpOverhead(member.useDtls);
  // Holds the indexes of packets whose second sending succeeds. If packets 3 and 7 of ten are lost
  // and 7 is lost again, eight count as received now, 3 is resent, and the frame is given up.
  std::vector<uint32_t> resent;
  bool frameLost = false;
  const int64_t latencyUs = now - batch->sentAtUs;
  for (uint32_t i = 0; i < batch->packets.size(); ++i) {
    if (lose()) {
      counters.addNackSent();
      // The mixer's camera has no owner whose counters could take the NACK.
      if (camera.owner) camera.owner->videoCounters.addNackReceived();
      if (lose()) {
        counters.addLost();
        frameLost = true;
      } else {
        resent.push_back(i);
      }
      continue;
    }
    counters.addReceived(batch->packets[i].size + overhead, latencyUs);
  }
  if (!resent.empty()) {
    std::weak_ptr<ServiceRoom> weak = shared_from_this();
    const unsigned int rttMs = static_cast<unsigned int>(std::max(1, 2 * params_.delayMs));
    // The task shares ownership of the batch, so the packet data is still there a round trip
    // later. It is mutable so that the index list can be moved on.
    strand_->post(
        [weak, userId = member.user.userId, session = member.session, deviceId = camera.camera.id,
         batch, resent = std::move(resent), frameLost]() mutable {
          if (auto room = weak.lock()) {
            room->retransmitted(userId, session, deviceId, batch, std::move(resent), frameLost);
          }
        },
        rttMs);
    // The frame now waits for retransmitted, so a newer frame without losses can reach the
    // listener before it.
    return;
  }
  if (!frameLost && !member.dropVideo) emitFrame(member, camera.camera.id, *batch);
}

void ServiceRoom::retransmitted(const std::string& userId, uint64_t session,
                                const std::string& deviceId, const MediaBatchPtr& batch,
                                std::vector<uint32_t> packets, bool frameLost) {
  auto it = members_.find(userId);
  // The subscriber may have left or rejoined during the round trip; another session must not get
  // these packets counted.
  if (it == members_.end() || it->second.session != session || !it->second.handle) return;
  Member& member = it->second;
  const int64_t latencyUs = steadyNowUs() - batch->sentAtUs;
  for (uint32_t index : packets) {
    member.handle->videoCounters.addReceived(
        batch->packets[index].size + srtpOverhead(member.useDtls), latencyUs);
  }
  // The resent bytes count in any case, but the frame is shown only if no packet was lost for good
  // and the member is still subscribed.
  if (!frameLost && !member.dropVideo && member.subscriptions.count(deviceId)) {
    emitFrame(member, deviceId, *batch);
  }
}

// Rebuilds the H.264 frame from its RTP packets and hands it to the listener. The member must have
// a handle; callers check that first.
void ServiceRoom::emitFrame(Member& member, const std::string& deviceId, const MediaBatch& batch) {
  // Without a listener the work of reassembly is skipped.
  if (!member.handle->video.gate.isSet()) return;
  H264Depacketizer depacketizer;
  for (const RtpPacketRef& packet : batch.packets)
    depacketizer.add(batch.data(packet), packet.size);
  if (!depacketizer.ok()) return;
  EncodedVideoFrame frame;
  // Points into the local depacketizer's buffer, so a listener that needs the data after the
  // call-back has to copy it.
  frame.data = depacketizer.frame().data();
  frame.size = depacketizer.frame().size();
  frame.timestampMs = batch.captureMs;
  frame.keyFrame = batch.keyFrame;
  member.handle->video.gate.call(
      [&](IMVideo::IListener* l) { l->onCameraDataNotify(deviceId, frame); });
}

// --- mixed recording ---------------------------------------------------------

int ServiceRoom::startMix(unsigned int callId, const std::string& videoNames,
                          const std::string& userIds) {
  if (ended_) return kLumoErrRoomNotFound;
  if (mix_) return kLumoErrAlreadyRecording;
  // Names are separated by colons, but only the first one chooses the source. If several cameras
  // share it, the one with the lowest device id wins, as the map is sorted by that.
  const std::vector<std::string> names = splitList(videoNames, ':');
  if (names.empty()) return kLumoErrStreamNotFound;
  auto source = std::find_if(cameras_.begin(), cameras_.end(), [&](const auto& entry) {
    // Requiring an owner keeps the mixer's own camera from being picked as its source.
    return entry.second.videoName == names.front() && entry.second.owner;
  });
  if (source == cameras_.end()) return kLumoErrStreamNotFound;
  std::string error;
  // Opened before the mixer joins, so a failure leaves members and cameras as they were.
  mix_ = MixRecorder::open(params_.recordDir, id_, callId, source->first, userIds, &error);
  if (!mix_) {
    LUMO_LOG(kError) << "room " << id_ << ": " << error;
    return kLumoErrRecordFile;
  }
  Member mixer;
  mixer.user.userId = kMixerUserName;
  mixer.user.userName = kMixerUserName;
  // The mixer is a member without a handle. That null handle is how deliverVideo recognises it and
  // why it isn't counted as a user.
  Member& joined = members_[kMixerUserName] = std::move(mixer);
  // Storing the address is sound because std::map nodes don't move; removeMember takes it out
  // again. The mixer gets no Subscription entry, as it has no keep-alive time to watch.
  source->second.subscribers.push_back(&joined);
  for (auto& [userId, member] : members_) {
    if (!member.handle) continue;
    member.handle->roomGate.call([&](IRoom::IListener* l) { l->onUserJoinNotify(joined.user); });
  }
  CameraEntry entry;
  entry.camera.id = std::string(kMixerUserName) + "_" + kMixerCameraId;
  entry.camera.name = "mixed video";
  // The description and videoName below carry the same name: room r1 publishes r1-mix.
  entry.camera.description = "{\"video_name\":\"" + id_ + "-mix\"}";
  entry.camera.publishOptions.setStreamOptions(kStreamMain, CameraCapability(), codec_h264);
  entry.ownerId = kMixerUserName;
  entry.ownerName = kMixerUserName;
  entry.streamId = entry.camera.id + "_main";
  entry.videoName = id_ + "-mix";
  // The key is read before the assignment moves the entry's contents, so it is still intact when
  // the map node is made.
  const CameraEntry& stored = cameras_[entry.camera.id] = std::move(entry);
  LUMO_LOG(kInfo) << "room " << id_ << ": mixed recording of " << source->first << " to "
                  << mix_->path();
  for (auto& entry2 : members_) announceCamera(entry2.second, stored);
  return kLumoOk;
}

int ServiceRoom::stopMix() {
  if (!mix_) return kLumoErrNoRecording;
  LUMO_LOG(kInfo) << "room " << id_ << ": mixed recording stopped after " << mix_->framesWritten()
                  << " frames";
  // Removing the mixer also unpublishes its camera and takes it off the source's subscriber list,
  // so the recorder gets no more frames by the time it is released.
  removeMember(kMixerUserName, Removal::kLeft, kLeaveByUser);
  mix_.reset();
  return kLumoOk;
}

}  // namespace lumo
