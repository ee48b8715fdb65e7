/*
 * Keeps the table of live rooms and the codes of ended ones, and carries out engine requests
 * against them. A request is posted to the signalling thread with the configured latency, looks
 * its room up under mutex_, and moves to the room's strand for work on the room itself; its
 * outcome returns through answer(), which stays silent once the service has stopped. Microphone
 * packets fan out to the rooms in micRooms_. The mutex is held for table access and released
 * before listeners are called or tasks are posted to a room.
 */
#include "service/embedded_service.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "api/engine_impl.h"
#include "api/room_handle.h"
#include "base/sdk_log.h"
#include "service/service_room.h"
#include "service/worker_pool.h"
#include "zarvo/lumo/errors.h"
#include "zarvo/lumo/room.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

std::mutex g_currentMutex;
std::shared_ptr<EmbeddedService> g_current;  // guarded by g_currentMutex

// Room ids count up for the whole process, so an id is never given twice.
std::atomic<uint64_t> g_nextRoomId{100001};

// Opening the file as well as asking for permission catches a path that passes access() but still
// cannot be opened.
bool readableFile(const std::string& path) {
  if (::access(path.c_str(), R_OK) != 0) return false;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  fclose(file);
  return true;
}

}  // namespace

EmbeddedService::EmbeddedService(ServiceParams params, EngineImpl& engine)
    : params_(std::move(params)), engine_(engine) {}

std::shared_ptr<EmbeddedService> EmbeddedService::current() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  return g_current;
}

void EmbeddedService::setCurrent(std::shared_ptr<EmbeddedService> service) {
  // Declared outside the locked block so that the last reference to the old service is dropped
  // after the mutex is released; a destructor that reached current() under the lock would
  // deadlock.
  std::shared_ptr<EmbeddedService> old;
  {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    old = std::move(g_current);
    g_current = std::move(service);
  }
}

void EmbeddedService::signal(Task task, unsigned int delayMs) {
  WorkerPool::get().signalling()->post(std::move(task), delayMs);
}

// The caller holds mutex_, since rooms_ is changed here. The service must already be owned by a
// shared_ptr, or weak_from_this() would hand the room an empty pointer; that rules out calling
// this from the constructor. The given roomId replaces whatever id info carries.
std::shared_ptr<ServiceRoom> EmbeddedService::createRoom(const std::string& roomId,
                                                         const RoomInfo& info) {
  RoomInfo stored = info;
  stored.roomId = roomId;
  auto room = std::make_shared<ServiceRoom>(roomId, stored, weak_from_this(), params_,
                                            WorkerPool::get().strandFor(roomId));
  rooms_[roomId] = room;
  room->startTicking();
  return room;
}

void EmbeddedService::createInitialRooms() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& id : params_.rooms) {
    RoomInfo info;
    info.roomName = id;
    createRoom(id, info);
    LUMO_LOG(kInfo) << "room " << id << " exists from the start";
  }
}

// Rooms named by the address can occupy numbers the counter has yet to reach: if one is called
// "100001", the first call skips it and returns "100002". Ids of ended rooms are skipped too, so a
// new room never takes over an id that has a join error recorded.
std::string EmbeddedService::freshRoomId() {
  while (true) {
    const std::string id = std::to_string(g_nextRoomId.fetch_add(1));
    if (!rooms_.count(id) && !endedRooms_.count(id)) return id;
  }
}

void EmbeddedService::shutdown() {
  std::map<std::string, std::shared_ptr<ServiceRoom>> rooms;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set in the same locked step that empties rooms_, so a schedule task that gets the mutex
    // later sees the flag and adds no room that nobody would end.
    stopped_ = true;
    rooms.swap(rooms_);
    micRooms_.clear();
  }
  for (auto& [id, room] : rooms) {
    // Each room ends on its own strand, and the captured pointer keeps it alive until then, as the
    // map no longer does.
    room->strand()->post([room] { room->end(kLeaveEngineStopped); });
  }
}

std::shared_ptr<ServiceRoom> EmbeddedService::findRoom(const std::string& roomId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rooms_.find(roomId);
  return it == rooms_.end() ? nullptr : it->second;
}

// The code is recorded even when the room is no longer in rooms_, and a later call for the same id
// replaces the earlier code.
void EmbeddedService::forgetRoom(const std::string& roomId, int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rooms_.find(roomId);
  if (it != rooms_.end()) {
    // Must come before the erase from rooms_, which invalidates the iterator.
    micRooms_.erase(it->second);
    rooms_.erase(it);
  }
  endedRooms_[roomId] = code;
}

void EmbeddedService::setMicrophoneRoom(const std::shared_ptr<ServiceRoom>& room, bool open) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A room that has been forgotten, or a stopped service, cannot enter the set even if its
  // microphone opens late; otherwise the set would keep the room alive and go on feeding it.
  if (open && !stopped_ && rooms_.count(room->id())) {
    micRooms_.insert(room);
  } else {
    micRooms_.erase(room);
  }
}

void EmbeddedService::broadcastAudio(std::shared_ptr<const std::vector<uint8_t>> opusPacket,
                                     uint32_t rtpTimestamp) {
  std::vector<std::shared_ptr<ServiceRoom>> rooms;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The set is copied so that posting to the strands happens without mutex_; the copies also
    // keep the rooms alive through the loop.
    rooms.assign(micRooms_.begin(), micRooms_.end());
  }
  const int64_t sentAtUs = steadyNowUs();
  for (auto& room : rooms) {
    auto& queued = *room->queuedMedia();
    // The limit grows by one per millisecond of delay, because delayed packets occupy the queue as
    // well. Only the room that is behind misses this packet.
    if (queued.load() >= ServiceRoom::kMaxQueuedMedia + params_.delayMs) continue;  // behind: drop
    queued.fetch_add(1);
    std::weak_ptr<ServiceRoom> weak = room;
    // The counter is captured on its own because the room may be gone when the task runs, and its
    // place in the queue must still be given back.
    auto task = [weak, queue = room->queuedMedia(), opusPacket, rtpTimestamp, sentAtUs] {
      if (auto live = weak.lock()) {
        live->onAudioPacket(opusPacket, rtpTimestamp, sentAtUs);
      } else {
        queue->fetch_sub(1);
      }
    };
    if (!room->strand()->post(std::move(task), static_cast<unsigned int>(params_.delayMs))) {
      // A task that was not accepted will never run, so its count is returned here.
      queued.fetch_sub(1);
    }
  }
}

// --- engine requests ---------------------------------------------------------

void EmbeddedService::answer(const std::function<void(ILumoEngine::IListener*)>& call) {
  {
    // The lock covers only the check. It is released before the listener runs, so a listener that
    // calls back into the service can take mutex_ again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;  // the engine stopped: its listener is gone or belongs to a later start
  }
  engine_.notify(call);
}

void EmbeddedService::schedule(unsigned int callId, RoomInfo info, int64_t requestNumber) {
  // The captured pointer keeps the service alive until the delayed task has run.
  auto self = shared_from_this();
  signal(
      [self, callId, info, requestNumber] {
        int result = kLumoOk;
        std::string roomId;
        // A request number in the fault plan is refused before any room is made, so the listener
        // gets the error with an empty room id.
        if (self->params_.scheduleErrors.contains(requestNumber)) {
          result = kLumoErrScheduleRefused;
        } else {
          // The stop check, the choice of the id and the insertion share one lock, so neither a
          // shutdown nor another creation can come between them.
          std::lock_guard<std::mutex> lock(self->mutex_);
          if (self->stopped_) return;
          roomId = self->freshRoomId();
          self->createRoom(roomId, info);
        }
        LUMO_LOG(kInfo) << "schedule #" << requestNumber << " call " << callId << " \""
                        << info.roomName << "\": result " << result << " room " << roomId;
        self->answer(
            [&](ILumoEngine::IListener* l) { l->onScheduleRoomResult(callId, result, roomId); });
      },
      latencyMs());
}

void EmbeddedService::cancel(unsigned int callId, const std::string& roomId) {
  auto self = shared_from_this();
  signal(
      [self, callId, roomId] {
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        const int result = room ? kLumoOk : kLumoErrRoomNotFound;
        if (room) {
          // Taken out of the table before its end is posted, so joins from now on fail with
          // kLumoErrRoomCancelled, and a second cancel finds no room and reports
          // kLumoErrRoomNotFound.
          self->forgetRoom(roomId, kLumoErrRoomCancelled);
          room->strand()->post([room] { room->end(kLeaveRoomCancelled); });
        }
        LUMO_LOG(kInfo) << "cancel call " << callId << " room " << roomId << ": " << result;
        self->answer(
            [&](ILumoEngine::IListener* l) { l->onCancelRoomResult(callId, result, roomId); });
      },
      latencyMs());
}

void EmbeddedService::getRoom(unsigned int callId, const std::string& roomId) {
  auto self = shared_from_this();
  signal(
      [self, callId, roomId] {
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        // An unknown room is answered with a default RoomInfo beside the error code.
        const RoomInfo info = room ? room->info() : RoomInfo();
        const int result = room ? kLumoOk : kLumoErrRoomNotFound;
        self->answer([&](ILumoEngine::IListener* l) { l->onGetRoomResult(callId, result, info); });
      },
      latencyMs());
}

void EmbeddedService::getUsersCount(unsigned int callId, const std::string& roomId) {
  auto self = shared_from_this();
  signal(
      [self, callId, roomId] {
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        const int count = room ? room->userCount().load() : 0;
        const int result = room ? kLumoOk : kLumoErrRoomNotFound;
        self->answer([&](ILumoEngine::IListener* l) {
          l->onGetUsersCountResult(callId, result, roomId, count);
        });
      },
      latencyMs());
}

void EmbeddedService::startMixRecord(unsigned int callId, const std::string& roomId,
                                     const std::string& videoNames, const std::string& userIds,
                                     const std::string& templateFile) {
  auto self = shared_from_this();
  // The result may come from the room's strand, so it is posted back to the signalling thread; the
  // delay is 0 because the request has already waited out the latency.
  auto answer = [self, callId](int result) {
    self->signal(
        [self, callId, result] {
          LUMO_LOG(kInfo) << "start mixed recording call " << callId << ": " << result;
          self->answer([&](ILumoEngine::IListener* l) { l->onStartMixrecord(callId, result); });
        },
        0);
  };
  signal(
      [self, answer, callId, roomId, videoNames, userIds, templateFile] {
        // An empty name means no template and skips the check. The file is tested before the room,
        // so an unreadable template is reported even when the room does not exist.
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
          self->answer([&](ILumoEngine::IListener* l) { l->onStopMixrecord(callId, result); });
        },
        0);
  };
  signal(
      [self, answer, roomId] {
        std::shared_ptr<ServiceRoom> room = self->findRoom(roomId);
        // An unknown room is reported as having no recording, unlike startMixRecord, which answers
        // kLumoErrRoomNotFound.
        if (!room) return answer(kLumoErrNoRecording);
        room->strand()->post([room, answer] { answer(room->stopMix()); });
      },
      latencyMs());
}

void EmbeddedService::join(std::shared_ptr<RoomHandle> handle, User user, uint64_t session,
                           int64_t attemptNumber) {
  int result = kLumoOk;
  std::shared_ptr<ServiceRoom> room;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = rooms_.find(handle->roomId());
    // The order sets which error wins: a planned refusal comes before everything, even a live
    // room, then a stopped service. Only an id without a live room is looked up among the ended
    // ones, so joining a cancelled room gives kLumoErrRoomCancelled and an id never seen gives
    // kLumoErrRoomNotFound.
    if (params_.joinErrors.contains(attemptNumber)) {
      result = kLumoErrJoinRefused;
    } else if (stopped_) {
      result = kLumoErrNotInitialized;
    } else if (it != rooms_.end()) {
      room = it->second;
    } else {
      auto ended = endedRooms_.find(handle->roomId());
      result = ended != endedRooms_.end() ? ended->second : kLumoErrRoomNotFound;
    }
  }
  // mutex_ is already released here, so admit() may use service methods that lock it.
  if (room) {
    room->admit(handle, user, session);  // we are on the room's strand
    return;
  }
  LUMO_LOG(kInfo) << "join #" << attemptNumber << " of " << user.userId << " to "
                  << handle->roomId() << " failed: " << result;
  // The failure is delivered only if markOut() accepts this session; otherwise the listener hears
  // nothing from this attempt.
  if (handle->markOut(session)) {
    handle->roomGate.call([&](IRoom::IListener* l) { l->onJoinResult(result); });
  }
}

}  // namespace lumo
