// One user's handle on one room.
#ifndef ZARVO_LUMO_ROOM_H_
#define ZARVO_LUMO_ROOM_H_

#include <string>

#include "zarvo/lumo/lumo_export.h"
#include "zarvo/lumo/stats.h"
#include "zarvo/lumo/types.h"

namespace zarvo {
namespace lumo {

// Room options (IRoom::setOption), set before join.
enum RoomOption : int {
  kRoomOptionDropVideoData = 0,  // bool: received video is counted, not reassembled or handed on
  kRoomOptionDropAudioData = 1,  // bool: received audio is counted, not handed on
  kRoomOptionUseDtls = 2,        // bool: media is SRTP-protected (10-byte tag per packet)
  kRoomOptionAutoSubscribeAudio = 5,   // bool: the user hears the room's audio from its join
  kRoomOptionKeepAliveTimeoutMs = 10,  // text, ms: a subscribed camera silent this long is
                                       // reported through onStreamKeepAliveTimeoutNotify
};

// Reasons of onLeaveIndication.
enum LeaveReason : int {
  kLeaveByUser = 0,
  kLeaveRoomCancelled = 1,
  kLeaveRoomClosed = 2,
  kLeaveEngineStopped = 3,
};

// Room states of onRoomStatusNotify.
enum RoomStatus : int {
  kRoomActive = 0,
  kRoomEnded = 1,
};

// All calls are thread-safe and return at once; outcomes arrive on the
// room's SDK thread (see the tear-down guarantee in engine.h).
class LUMO_EXPORT IRoom {
 public:
  class LUMO_EXPORT IListener {
   public:
    // Outcome of join: 0, or kLumoErrRoomNotFound, kLumoErrRoomCancelled,
    // kLumoErrRoomClosed, kLumoErrRoomFull, kLumoErrJoinRefused,
    // kLumoErrNotInitialized.
    virtual void onJoinResult(int result) {}
    // The service took this user out of the room (LeaveReason).
    virtual void onLeaveIndication(int reason, const std::string& userId) {}
    virtual void onPublicData(const std::string& fromUserId, const char* data, int length) {}
    virtual void onPrivateData(const std::string& fromUserId, const char* data, int length) {}
    virtual void onAppDataNotify(const std::string& key, const std::string& value) {}
    virtual void onRoomStatusNotify(RoomStatus status) {}
    // kConnectionReconnecting, kConnectionReconnected, kConnectionGivenUp.
    virtual void onConnectionStatus(ConnectionStatus status) {}
    virtual void onOutgoingInviteStatusNotify(int status, const std::string& deviceId) {}
    // A subscribed camera sent nothing for the keep-alive time-out.
    virtual void onStreamKeepAliveTimeoutNotify(const std::string& deviceId) {}
    // Another user joined or left the room.
    virtual void onUserJoinNotify(const User& user) {}
    virtual void onUserLeaveNotify(const User& user, int reason) {}
    virtual ~IListener() = default;
  };

  // The handle of userId in roomId, created on first use. The same handle is
  // returned for the same room and user until it is released. Null when the
  // engine is not initialised or an id is empty. Handles are not
  // reference-counted: one release() ends them.
  static IRoom* obtain(const std::string& roomId, const std::string& userId);

  // option: RoomOption. value points to a bool, or to a NUL-terminated text
  // for kRoomOptionKeepAliveTimeoutMs. 0, or kLumoErrInvalidOption.
  virtual int setOption(int option, const void* value) = 0;
  virtual int setListener(IListener* listener) = 0;
  // Joins as user (its userId must be the handle's). 0 when the attempt is
  // made (outcome onJoinResult); kLumoErrAlreadyJoined, kLumoErrInvalidArgument
  // at once. flags: 0.
  virtual int join(const User& user, const std::string& password, int flags) = 0;
  // True while joined (from the join outcome 0 until leaving or being taken out).
  virtual bool isWorking() = 0;
  // Leaves the room: this user's cameras are unpublished, the others are
  // told. 0, or kLumoErrNotJoined.
  virtual int leave(int reason) = 0;
  // Leaves and ends the room for everyone (the others get onLeaveIndication
  // with kLeaveRoomClosed); a closed room can no longer be joined. Detaches
  // the listeners of this handle and of its audio and video modules.
  virtual int close() = 0;
  // Leaves if joined, detaches every listener of this handle and of its
  // modules and frees the handle: the pointer must not be used afterwards.
  virtual int release() = 0;

  // On: statistics records are filled. Off (the default): the records come
  // back cleared. Counting itself never stops, so enabling late loses nothing.
  virtual int enableStats(bool on) = 0;
  virtual RoomStats getRoomStats() = 0;
  virtual MediaStats getAudioStats() = 0;
  virtual MediaStats getVideoStats() = 0;

  virtual std::string getRoomId() = 0;
  virtual std::string getUserId() = 0;

 protected:
  virtual ~IRoom() = default;
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_ROOM_H_
