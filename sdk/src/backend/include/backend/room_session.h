// What a conferencing service needs of one member of one of its rooms: the
// member's identity and options, its session numbers, the outcomes and
// notices it is told, the media it receives and its counters. The client
// API's room handle implements it; a service never sees the handle itself.
// A service calls these from its own threads, never with a lock of its own
// held, so an implementation may call back into the service.
#ifndef SDK_BACKEND_ROOM_SESSION_H_
#define SDK_BACKEND_ROOM_SESSION_H_

#include <cstdint>
#include <string>

#include "backend/result.h"
#include "base/media_counters.h"
#include "zarvo/lumo/types.h"

namespace lumo {

// The member's options, as the service reads them at join.
struct SessionOptions {
  bool dropVideo = false;  // received video is counted, not reassembled or handed on
  bool dropAudio = false;  // received audio is counted, not handed on
  bool useDtls = false;    // media is SRTP-protected
  bool autoAudio = false;  // hears the room's audio from the join on
  int keepAliveMs = 0;     // a subscribed camera silent this long is reported; 0: never
};

class RoomSession {
 public:
  virtual ~RoomSession() = default;

  virtual const std::string& roomId() const = 0;
  virtual const std::string& userId() const = 0;
  virtual SessionOptions options() const = 0;

  // Each join attempt is a session with its own number. The outcome of a
  // join (markJoined) or the end of a membership (markOut) applies only
  // while that number is still the member's current one; false otherwise
  // (the user left or released the handle meanwhile).
  virtual bool markJoined(uint64_t session) = 0;
  virtual bool markOut(uint64_t session) = 0;

  // --- room status -----------------------------------------------------------
  virtual void joinResult(const Result& result) = 0;
  virtual void userJoined(const zarvo::lumo::User& user) = 0;
  virtual void userLeft(const zarvo::lumo::User& user, int reason) = 0;
  virtual void connectionStatus(zarvo::lumo::ConnectionStatus status) = 0;
  // The service took the member out of the room (a LeaveReason).
  virtual void removed(int reason) = 0;
  // The member is out of the room: its microphone is closed, the cameras it
  // knew of are forgotten.
  virtual void outOfRoom() = 0;
  // A subscribed camera sent nothing for the keep-alive time-out.
  virtual void streamSilent(const std::string& deviceId) = 0;
  // The number of users now in the room.
  virtual void roomUsersChanged(int users) = 0;

  // --- cameras ---------------------------------------------------------------
  // A camera of the room (the member's own too, and on join the earlier ones).
  virtual void cameraPublished(const zarvo::lumo::Camera& camera, const std::string& ownerId,
                               const std::string& ownerName) = 0;
  virtual void cameraUnpublished(const zarvo::lumo::Camera& camera) = 0;
  // The camera's owner went away without unpublishing it.
  virtual void cameraLost(const std::string& deviceId) = 0;
  // Outcome of publishVideo for the member's camera cameraId: on success
  // the stream id; on failure the camera may be published again.
  virtual void publishResult(const Result& result, const std::string& cameraId,
                             const std::string& streamId) = 0;
  // A camera of the member is no longer published (unpublished, or gone
  // with its capturer or the member).
  virtual void publicationEnded(const std::string& cameraId, const std::string& streamId) = 0;
  virtual void unpublishResult(const Result& result, const std::string& streamId) = 0;
  virtual void subscribeResult(bool on, const Result& result, const std::string& deviceId) = 0;

  // --- audio -----------------------------------------------------------------
  virtual void microphoneResult(bool open, const Result& result) = 0;
  virtual void hearingResult(bool on, const Result& result) = 0;

  // --- media -----------------------------------------------------------------
  // False when nobody would take a frame (no video listener): the service
  // may then skip reassembling for this member.
  virtual bool wantsFrames() const = 0;
  // A reassembled picture of a subscribed camera. frame.data stays valid
  // for the call only.
  virtual void deliverFrame(const std::string& deviceId,
                            const zarvo::lumo::EncodedVideoFrame& frame) = 0;
  // The member's traffic, per medium; the service counts what it sends and
  // receives for the member, and samples them for the bit rates.
  virtual MediaCounters& audioCounters() = 0;
  virtual MediaCounters& videoCounters() = 0;
};

}  // namespace lumo

#endif  // SDK_BACKEND_ROOM_SESSION_H_
