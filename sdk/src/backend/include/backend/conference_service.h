// What the client API asks of a conferencing service, whichever backend
// carries it (the embedded in-process service, or a remote server). Every
// request returns at once; its outcome comes later on a thread of the
// service: engine outcomes through EngineEvents, a member's through its
// RoomSession.
#ifndef SDK_BACKEND_CONFERENCE_SERVICE_H_
#define SDK_BACKEND_CONFERENCE_SERVICE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/room_session.h"
#include "backend/video_source.h"
#include "zarvo/lumo/types.h"

namespace lumo {

// The engine's outcomes, as the service reports them.
class EngineEvents {
 public:
  virtual ~EngineEvents() = default;
  virtual void scheduleRoomResult(unsigned int callId, const Result& result,
                                  const std::string& roomId) = 0;
  virtual void cancelRoomResult(unsigned int callId, const Result& result,
                                const std::string& roomId) = 0;
  virtual void getRoomResult(unsigned int callId, const Result& result,
                             const zarvo::lumo::RoomInfo& room) = 0;
  virtual void usersCountResult(unsigned int callId, const Result& result,
                                const std::string& roomId, int count) = 0;
  virtual void mixRecordStarted(unsigned int callId, const Result& result) = 0;
  virtual void mixRecordStopped(unsigned int callId, const Result& result) = 0;
};

using SessionPtr = std::shared_ptr<RoomSession>;

class ConferenceService {
 public:
  virtual ~ConferenceService() = default;

  // --- the service -----------------------------------------------------------
  // Logs in with the credentials; done(0 or a LumoError) comes once, later,
  // unless shutdown() came first.
  virtual void connect(const std::string& appKey, const std::string& secretKey,
                       std::function<void(const Result& result)> done) = 0;
  // Ends every room: members are taken out (kLeaveEngineStopped); no engine
  // outcome follows, pending ones are dropped.
  virtual void shutdown() = 0;

  // --- rooms (outcomes through EngineEvents) ---------------------------------
  // requestNumber: the process's scheduling requests, numbered from 1.
  virtual void scheduleRoom(unsigned int callId, const zarvo::lumo::RoomInfo& info,
                            int64_t requestNumber) = 0;
  // Only rooms this run scheduled or was told of.
  virtual void cancelRoom(unsigned int callId, const std::string& roomId) = 0;
  // Whether the room exists, and its description.
  virtual void getRoom(unsigned int callId, const std::string& roomId) = 0;
  virtual void getUsersCount(unsigned int callId, const std::string& roomId) = 0;
  virtual void startMixRecord(unsigned int callId, const std::string& roomId,
                              const std::string& videoNames, const std::string& userIds,
                              const std::string& templateFile) = 0;
  virtual void stopMixRecord(unsigned int callId, const std::string& roomId) = 0;

  // --- membership (outcomes through the member) ------------------------------
  // attemptNumber: the process's join attempts, numbered from 1.
  virtual void join(SessionPtr member, const zarvo::lumo::User& user, uint64_t session,
                    int64_t attemptNumber) = 0;
  // Leaves the room; with closeRoom the room ends for everyone.
  virtual void leave(SessionPtr member, uint64_t session, bool closeRoom) = 0;

  // --- video -----------------------------------------------------------------
  // Publishes camera (its id is the member's camera id) fed by source.
  virtual void publishVideo(SessionPtr member, uint64_t session, const zarvo::lumo::Camera& camera,
                            std::shared_ptr<VideoSource> source) = 0;
  // deviceId as announced through cameraPublished.
  virtual void unpublishVideo(SessionPtr member, const std::string& deviceId) = 0;
  virtual void unpublishAllVideo(SessionPtr member) = 0;
  virtual void subscribeVideo(SessionPtr member, uint64_t session, const std::string& deviceId,
                              bool on) = 0;
  virtual void unsubscribeAllVideo(SessionPtr member) = 0;

  // --- audio -----------------------------------------------------------------
  // Opens (publishes) or closes the member's microphone.
  virtual void setMicrophone(SessionPtr member, uint64_t session, bool open) = 0;
  // Subscribes the member to the room's audio, or ends that.
  virtual void setHearing(SessionPtr member, uint64_t session, bool on) = 0;
  // One Opus packet (20 ms) of the process-wide microphone: every open
  // microphone sends it.
  virtual void sendAudio(std::shared_ptr<const std::vector<uint8_t>> opusPacket,
                         uint32_t rtpTimestamp) = 0;
};

}  // namespace lumo

#endif  // SDK_BACKEND_CONFERENCE_SERVICE_H_
