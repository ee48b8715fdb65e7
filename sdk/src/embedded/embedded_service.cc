/*
 * Plays the conferencing service inside the process: it keeps the rooms, delays requests by the
 * configured latency and reports the outcomes. Engine requests run on the signalling strand
 * through signal() and report through answer(), which drops them once the service has stopped.
 * Members' requests run on the strand of their room, which is looked up when the task runs. mutex_
 * guards the room maps, the stop flag and the audio targets. Audio takes a shorter way:
 * sendAudio() works from a ready-made snapshot of who is heard.
 */
#include "embedded/embedded_service.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/sdk_log.h"
#include "embedded/media_inbox.h"
#include "embedded/service_room.h"
#include "embedded/service_threads.h"
#include "zarvo/lumo/errors.h"
#include "zarvo/lumo/room.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

constexpr const char* kDefaultAppKey = "trial_ident";
constexpr const char* kDefaultSecret = "spare_value";

// Room ids count up for the whole process, so an id is never given twice.
std::atomic<uint64_t> g_nextRoomId{100001};

// A variable that is set but empty gives the empty string; the fallback is for an unset one.
std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// access() judges by the process's real user id and fopen() by the effective one, so the file has
// to pass both.
bool readableFile(const std::string& path) {
  if (::access(path.c_str(), R_OK) != 0) return false;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  fclose(file);
  return true;
}

}  // namespace

EmbeddedService::EmbeddedService(ServiceParams params, EngineEvents& events)
    : params_(std::move(params)), events_(events) {}

// The credentials are the service's to check, so the outcome comes later.
void EmbeddedService::connect(const std::string& appKey, const std::string& secretKey,
                              std::function<void(const Result& result)> done) {
  // Compared on the caller's thread, so the delayed task carries just the result and not the
  // credentials. The environment is read anew at each connect, which lets the expected pair change
  // between two starts.
  const bool accepted = appKey == envOr("LUMO_APPKEY", kDefaultAppKey) &&
                        secretKey == envOr("LUMO_SECRET", kDefaultSecret);
  LUMO_LOG(kInfo) << "embedded service: latency_ms=" << params_.latencyMs
                  << " delay_ms=" << params_.delayMs << " loss=" << params_.lossPercent;
  auto self = shared_from_this();
  signal(
      [self, accepted, done = std::move(done)] {
        {
          // The inner block releases the lock before createInitialRooms() takes it again. After a
          // stop the task ends here and done is not called.
          rtc::MutexLock lock(&self->mutex_);
          if (self->stopped_) return;
        }
        // The configured rooms are made before success is reported, so a listener can join one of
        // them from its callback.
        if (accepted) self->createInitialRooms();
        done(accepted ? kLumoOk : kLumoErrAuthFailed);
      },
      latencyMs());
}

void EmbeddedService::signal(Task task, unsigned int delayMs) {
  ServiceThreads::get().signalling()->post(std::move(task), delayMs);
}

// The caller holds mutex_, since rooms_ is changed here. The id in the copied info is overwritten
// so that it agrees with the map key. The room gets a weak pointer to the service, because the
// service already owns the room through rooms_ and a strong one would make a cycle. It is started
// before it enters the map, so findRoom() cannot return an unstarted room.
std::shared_ptr<ServiceRoom> EmbeddedService::createRoom(const std::string& roomId,
                                                         const RoomInfo& info) {
  RoomInfo stored = info;
  stored.roomId = roomId;
  ServiceThreads& pool = ServiceThreads::get();
  auto room = std::make_shared<ServiceRoom>(roomId, stored, weak_from_this(), params_,
                                            pool.strandFor(roomId), pool.inboxFor(roomId));
  room->start();
  rooms_[roomId] = room;
  return room;
}

void EmbeddedService::createInitialRooms() {
  rtc::MutexLock lock(&mutex_);
  for (const std::string& id : params_.rooms) {
    RoomInfo info;
    info.roomName = id;
    createRoom(id, info);
    LUMO_LOG(kInfo) << "room " << id << " exists from the start";
  }
}

// The caller holds mutex_. Configured rooms can have numeric names too: if "100001" is such a
// room, the counter's first value is skipped and 100002 is returned. Ids of ended rooms are
// skipped as well, because admit() still reports their end codes.
std::string EmbeddedService::freshRoomId() {
  while (true) {
    const std::string id = std::to_string(g_nextRoomId.fetch_add(1));
    if (!rooms_.count(id) && !endedRooms_.count(id)) return id;
  }
}

// The rooms are swapped out under the lock and ended after it is released, each on its own strand.
// The posted task holds the room, which therefore lives until end() has run. micRooms_ is cleared
// as well, since its keys own rooms too, and the rebuilt, empty audio targets replace the old
// ones.
void EmbeddedService::shutdown() {
  std::map<std::string, std::shared_ptr<ServiceRoom>> rooms;
  {
    rtc::MutexLock lock(&mutex_);
    stopped_ = true;
    rooms.swap(rooms_);
    micRooms_.clear();
    updateAudioTargets();
  }
  for (auto& entry : rooms) {
    std::shared_ptr<ServiceRoom> room = entry.second;
    room->strand()->post([room] { room->end(kLeaveEngineStopped); });
  }
}

std::shared_ptr<ServiceRoom> EmbeddedService::findRoom(const std::string& roomId) {
  rtc::MutexLock lock(&mutex_);
  auto it = rooms_.find(roomId);
  return it == rooms_.end() ? nullptr : it->second;
}

// The end code is stored even if the room is no longer in the map, and a later code replaces an
// earlier one. admit() gives it to those who try to join afterwards. The microphones are erased
// first, because their key is read through the iterator that rooms_.erase() invalidates.
void EmbeddedService::forgetRoom(const std::string& roomId, int code) {
  rtc::MutexLock lock(&mutex_);
  auto it = rooms_.find(roomId);
  if (it != rooms_.end()) {
    micRooms_.erase(it->second);
    rooms_.erase(it);
    updateAudioTargets();
  }
  endedRooms_[roomId] = code;
}

void EmbeddedService::setRoomMicrophones(const std::shared_ptr<ServiceRoom>& room,
                                         std::shared_ptr<const RoomMicrophones> microphones) {
  rtc::MutexLock lock(&mutex_);
  // Null microphones remove the room's entry. So does a call that comes after shutdown() or after
  // the room was forgotten, so a late update cannot bring such a room back. If there was no entry
  // either, the targets stay as they are and are not rebuilt.
  if (microphones && !stopped_ && rooms_.count(room->id())) {
    micRooms_[room] = std::move(microphones);
  } else if (micRooms_.erase(room) == 0) {
    return;
  }
  updateAudioTargets();
}

// The caller holds mutex_. A new object is built and put in place of the old one, so a sendAudio()
// that already took the old snapshot goes on reading unchanged data. Heard rooms are grouped by
// inbox: rooms A and B on one inbox and C on another give two targets, with routes {A, B} and {C}.
// Open microphones of unheard rooms go into one flat list.
void EmbeddedService::updateAudioTargets() {
  auto targets = std::make_shared<AudioTargets>();
  std::vector<std::pair<std::shared_ptr<MediaInbox>, std::shared_ptr<AudioRooms>>> groups;
  for (const auto& [room, microphones] : micRooms_) {
    if (!microphones->heard) {
      targets->unheard.insert(targets->unheard.end(), microphones->open.begin(),
                              microphones->open.end());
      continue;
    }
    const std::shared_ptr<MediaInbox>& inbox = room->inbox();
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == inbox; });
    if (group == groups.end()) {
      auto rooms = std::make_shared<AudioRooms>();
      // Items wait out the media delay in the inbox, so the limit grows by one item per
      // millisecond of it: a delay of 60 raises it by 60.
      rooms->behindAt = ServiceRoom::kMaxQueuedMedia + params_.delayMs;
      group = groups.insert(groups.end(), {inbox, std::move(rooms)});
    }
    group->second->routes.push_back(room->audioRoute());
  }
  for (auto& [inbox, rooms] : groups) targets->heard.push_back({inbox, std::move(rooms)});
  audioTargets_ = std::move(targets);
}

// One item per thread with rooms of a heard microphone, which its drain
// hands to each of them (a room that is behind skips it). A microphone
// nobody hears is counted sent here, and no room's thread is woken for it.
void EmbeddedService::sendAudio(std::shared_ptr<const std::vector<uint8_t>> opusPacket,
                                uint32_t rtpTimestamp) {
  // Only the pointer is taken under the lock; the sending below runs without it. It is null until
  // the targets are first built.
  std::shared_ptr<const AudioTargets> targets;
  {
    rtc::MutexLock lock(&mutex_);
    targets = audioTargets_;
  }
  if (!targets) return;
  // Has to be read here, because opusPacket is moved into the shared packet further down.
  const size_t packetSize = kRtpHeaderSize + opusPacket->size();
  for (const auto& microphone : targets->unheard) microphone->send(packetSize);
  if (targets->heard.empty()) return;
  const Clock::time_point now = Clock::now();
  auto packet = std::make_shared<const AudioPacket>(AudioPacket{
      std::move(opusPacket), rtpTimestamp,
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count()});
  const Clock::time_point due = now + std::chrono::milliseconds(params_.delayMs);
  for (const AudioTarget& target : targets->heard) {
    // A thread is behind when a room's worth of media waits for it.
    target.inbox->pushAudio(MediaItem{due, nullptr, nullptr, packet, target.rooms},
                            target.rooms->behindAt);
  }
}

// --- engine requests ---------------------------------------------------------

void EmbeddedService::answer(const std::function<void(EngineEvents&)>& call) {
  {
    rtc::MutexLock lock(&mutex_);
    if (stopped_) return;  // the engine stopped: its listener is gone or belongs to a later start
  }
  call(events_);
}

void EmbeddedService::scheduleRoom(unsigned int callId, const RoomInfo& info,
                                   int64_t requestNumber) {
  auto self = shared_from_this();
  signal(
      [self, callId, info, requestNumber] {
        int result = kLumoOk;
        std::string roomId;
        // A refused request creates no room and uses up no id; its result carries an empty room
        // id.
        if (self->params_.scheduleErrors.contains(requestNumber)) {
          result = kLumoErrScheduleRefused;
        } else {
          rtc::MutexLock lock(&self->mutex_);
          if (self->stopped_) return;
          roomId = self->freshRoomId();
          self->createRoom(roomId, info);
        }
        LUMO_LOG(kInfo) << "schedule #" << requestNumber << " call " << callId << " \""
                        << info.roomName << "\": result " << result << " room " << roomId;
        self->answer([&](EngineEvents& e) { e.scheduleRoomResult(callId, result, roomId); });
      },
      latencyMs());
}

void EmbeddedService::cancelRoom(unsigned int callId, const std::string& roomId) {
  auto self = shared_from_this();
  signal(
      [self, callId, roomId] {
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        const int result = room ? kLumoOk : kLumoErrRoomNotFound;
        if (room) {
          // Forgotten before the end is posted: from here on a join is told that the room was
          // cancelled, and a second cancel finds no room, even while the strand has yet to run
          // end().
          self->forgetRoom(roomId, kLumoErrRoomCancelled);
          room->strand()->post([room] { room->end(kLeaveRoomCancelled); });
        }
        LUMO_LOG(kInfo) << "cancel call " << callId << " room " << roomId << ": " << result;
        self->answer([&](EngineEvents& e) { e.cancelRoomResult(callId, result, roomId); });
      },
      latencyMs());
}

void EmbeddedService::getRoom(unsigned int callId, const std::string& roomId) {
  auto self = shared_from_this();
  signal(
      [self, callId, roomId] {
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        // For an unknown room the listener gets a default RoomInfo along with the error.
        const RoomInfo info = room ? room->info() : RoomInfo();
        const int result = room ? kLumoOk : kLumoErrRoomNotFound;
        self->answer([&](EngineEvents& e) { e.getRoomResult(callId, result, info); });
      },
      latencyMs());
}

void EmbeddedService::getUsersCount(unsigned int callId, const std::string& roomId) {
  auto self = shared_from_this();
  signal(
      [self, callId, roomId] {
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        // Read directly on the signalling strand, without a round trip through the room's strand.
        const int count = room ? room->userCount().load() : 0;
        const int result = room ? kLumoOk : kLumoErrRoomNotFound;
        self->answer([&](EngineEvents& e) { e.usersCountResult(callId, result, roomId, count); });
      },
      latencyMs());
}

void EmbeddedService::startMixRecord(unsigned int callId, const std::string& roomId,
                                     const std::string& videoNames, const std::string& userIds,
                                     const std::string& templateFile) {
  auto self = shared_from_this();
  // Called from the signalling strand for early errors and from the room's strand for the real
  // result. Posting with delay 0 brings both back to the signalling strand, without adding the
  // latency a second time.
  auto answer = [self, callId](int result) {
    self->signal(
        [self, callId, result] {
          LUMO_LOG(kInfo) << "start mixed recording call " << callId << ": " << result;
          self->answer([&](EngineEvents& e) { e.mixRecordStarted(callId, result); });
        },
        0);
  };
  signal(
      [self, answer, callId, roomId, videoNames, userIds, templateFile] {
        // The template is checked before the room is looked up, so a bad template is the error
        // reported even if the room does not exist either.
        if (!templateFile.empty() && !readableFile(templateFile)) {
          LUMO_LOG(kError) << "mixed recording template " << templateFile << " is not readable";
          return answer(kLumoErrTemplateFile);
        }
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        if (!room) return answer(kLumoErrRoomNotFound);
        room->strand()->post([room, answer, callId, videoNames, userIds] {
          answer(room->startMix(callId, videoNames, userIds));
        });
      },
      latencyMs());
}

void EmbeddedService::stopMixRecord(unsigned int callId, const std::string& roomId) {
  auto self = shared_from_this();
  auto answer = [self, callId](int result) {
    self->signal(
        [self, callId, result] {
          LUMO_LOG(kInfo) << "stop mixed recording call " << callId << ": " << result;
          self->answer([&](EngineEvents& e) { e.mixRecordStopped(callId, result); });
        },
        0);
  };
  signal(
      [self, answer, roomId] {
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        // With no room there can be no recording, so this reports kLumoErrNoRecording where
        // startMixRecord() reports kLumoErrRoomNotFound.
        if (!room) return answer(kLumoErrNoRecording);
        room->strand()->post([room, answer] { answer(room->stopMix()); });
      },
      latencyMs());
}

// --- members -----------------------------------------------------------------

void EmbeddedService::onRoom(const SessionPtr& member, std::function<void(ServiceRoom&)> f,
                             std::function<void()> orElse, unsigned int delayMs) {
  // The task holds the service weakly and so does not keep it alive. The room is looked up when
  // the task runs: if it ended during the delay, orElse runs instead, or nothing if none was
  // given. f runs on the room's strand, with mutex_ released by findRoom().
  std::weak_ptr<EmbeddedService> weak = weak_from_this();
  ServiceThreads::get()
      .strandFor(member->roomId())
      ->post(
          [weak, member, f = std::move(f), orElse = std::move(orElse)] {
            auto self = weak.lock();
            std::shared_ptr<ServiceRoom> room = self ? self->findRoom(member->roomId()) : nullptr;
            if (room) {
              f(*room);
            } else if (orElse) {
              orElse();
            }
          },
          delayMs);
}

void EmbeddedService::join(SessionPtr member, const User& user, uint64_t session,
                           int64_t attemptNumber) {
  std::weak_ptr<EmbeddedService> weak = weak_from_this();
  ServiceThreads::get()
      .strandFor(member->roomId())
      ->post(
          [weak, member, user, session, attemptNumber] {
            // If the service is gone the member still gets an outcome, provided markOut() accepts
            // this session; admit() reports its failures under the same condition.
            if (auto self = weak.lock()) {
              self->admit(member, user, session, attemptNumber);
            } else if (member->markOut(session)) {
              member->joinResult(kLumoErrNotInitialized);
            }
          },
          latencyMs());
}

// On the room's strand: admits the user or delivers the join error.
void EmbeddedService::admit(const SessionPtr& member, const User& user, uint64_t session,
                            int64_t attemptNumber) {
  int result = kLumoOk;
  std::shared_ptr<ServiceRoom> room;
  {
    // The order of the tests decides which error wins: a configured join error comes before
    // everything else, then a stopped service, then a live room. An ended room gives the code it
    // was forgotten with, kLumoErrRoomCancelled after a cancel, and an id that was never used
    // gives kLumoErrRoomNotFound. The lock ends before the room or the member is called.
    rtc::MutexLock lock(&mutex_);
    auto it = rooms_.find(member->roomId());
    if (params_.joinErrors.contains(attemptNumber)) {
      result = kLumoErrJoinRefused;
    } else if (stopped_) {
      result = kLumoErrNotInitialized;
    } else if (it != rooms_.end()) {
      room = it->second;
    } else {
      auto ended = endedRooms_.find(member->roomId());
      result = ended != endedRooms_.end() ? ended->second : kLumoErrRoomNotFound;
    }
  }
  if (room) {
    room->admit(member, user, session);
    return;
  }
  LUMO_LOG(kInfo) << "join #" << attemptNumber << " of " << user.userId << " to "
                  << member->roomId() << " failed: " << result;
  if (member->markOut(session)) member->joinResult(result);
}

void EmbeddedService::leave(SessionPtr member, uint64_t session, bool closeRoom) {
  onRoom(
      member,
      [member, session, closeRoom](ServiceRoom& room) { room.leave(member, session, closeRoom); },
      nullptr, latencyMs());
}

void EmbeddedService::publishVideo(SessionPtr member, uint64_t session, const Camera& camera,
                                   std::shared_ptr<VideoSource> source) {
  // The one request through onRoom() with a fallback: the publisher is told when the room is gone,
  // with the camera's id and an empty last argument. For the others a vanished room means that
  // nothing happens.
  onRoom(
      member,
      [member, session, camera, source](ServiceRoom& room) {
        room.publish(member, session, camera, source);
      },
      [member, cameraId = camera.id] { member->publishResult(kLumoErrRoomNotFound, cameraId, ""); },
      latencyMs());
}

void EmbeddedService::unpublishVideo(SessionPtr member, const std::string& deviceId) {
  onRoom(
      member, [member, deviceId](ServiceRoom& room) { room.unpublish(member, deviceId); }, nullptr,
      latencyMs());
}

// Posted with no delay, unlike unpublishVideo(), which waits out the signalling latency.
void EmbeddedService::unpublishAllVideo(SessionPtr member) {
  onRoom(
      member, [member](ServiceRoom& room) { room.unpublishAll(member); }, nullptr, 0);
}

void EmbeddedService::subscribeVideo(SessionPtr member, uint64_t session,
                                     const std::string& deviceId, bool on) {
  onRoom(
      member,
      [member, session, deviceId, on](ServiceRoom& room) {
        room.subscribe(member, session, deviceId, on);
      },
      nullptr, latencyMs());
}

void EmbeddedService::unsubscribeAllVideo(SessionPtr member) {
  onRoom(
      member, [member](ServiceRoom& room) { room.unsubscribeAll(member); }, nullptr, 0);
}

void EmbeddedService::setMicrophone(SessionPtr member, uint64_t session, bool open) {
  onRoom(
      member,
      [member, session, open](ServiceRoom& room) { room.setMicrophone(member, session, open); },
      nullptr, latencyMs());
}

void EmbeddedService::setHearing(SessionPtr member, uint64_t session, bool on) {
  onRoom(
      member, [member, session, on](ServiceRoom& room) { room.setHearing(member, session, on); },
      nullptr, latencyMs());
}

}  // namespace lumo
