// The conferencing engine: start-up, room scheduling and mixed recording.
//
// Threads and call-backs. Every outcome arrives asynchronously on an SDK
// thread, never inside the call that asked for it. A listener is called by
// one SDK thread at a time.
//
// Tear-down guarantee (engine, rooms, audio and video modules and video
// capturers alike): after setListener(nullptr), uninit(), close(),
// release() or FakeVideoCapturer::Destroy() returns, the SDK starts no
// further call into the listener that was set, and touches nothing of it.
// - Called from inside one of that listener's own call-backs, these calls
//   never wait for that call-back (a user may destroy itself from its
//   onConnectionStatus(kConnectionGivenUp)).
// - A call-back running at that moment on another SDK thread is waited for,
//   however long it takes, so the listener may be freed as soon as the call
//   returns. Do not make these calls while holding a lock that a call-back
//   may wait for: tear-down would wait for that call-back for ever.
// - IRoom::obtain returns the same handle for the same room and user until
//   it is released; SDK threads keep their own reference, so a released
//   handle is never used by the SDK after its last call-back.
// Call-backs of one room handle (room, audio, video and the capturers
// published through it) all come from that room's SDK thread, one at a time.
#ifndef ZARVO_LUMO_ENGINE_H_
#define ZARVO_LUMO_ENGINE_H_

#include <string>
#include <vector>

#include "zarvo/lumo/errors.h"
#include "zarvo/lumo/lumo_export.h"
#include "zarvo/lumo/types.h"

namespace zarvo {
namespace lumo {

// Engine options (ILumoEngine::setOption / getOption).
enum EngineOption : int {
  kEngineOptionSdkVersion = 1,        // get: text
  kEngineOptionServer = 2,            // get: text, the server address given to init
  kEngineOptionScheduleRequests = 3,  // get: int, scheduling requests made in this process
  kEngineOptionJoinAttempts = 4,      // get: int, join attempts made in this process
  kEngineOptionLogToConsole = 37,     // bool: SDK log lines also go to stderr (default false)
  kEngineOptionUploadLogs = 38,       // bool: stored; the embedded service has nowhere to upload
};

// The server address given to init:
//   "embedded"                    the in-process service with default settings
//   "embedded://?key=value&..."   the same with parameters:
//     latency_ms=N          signalling delay in ms (default 5)
//     delay_ms=N            one-way media delay in ms (default 0)
//     loss=P                media packet loss in percent, 0-100 (default 0);
//                           receivers NACK lost packets, each is resent once
//     schedule_errors=A-B   scheduling requests number A to B are refused
//     join_errors=A-B       join attempts number A to B are refused
//     reconnect_after_ms=N  each user's connection reports status 1 (then 2)
//                           once, N ms after its join
//     drop_after_ms=N       each user's connection is given up (status 3)
//                           N ms after its join
//     rooms=ID,ID           rooms that exist from the start
//     record_dir=PATH       folder of mixed recordings (default "./record")
//   Requests and join attempts are numbered from 1 for the whole process.
// Any other address fails init with kLumoErrBadServerAddress; a malformed or
// unknown parameter with kLumoErrBadServerParameter (the message names it).
// The app key and secret are checked against LUMO_APPKEY / LUMO_SECRET
// (default "trial_ident" / "spare_value"); the secret is never logged.
class LUMO_EXPORT ILumoEngine {
 public:
  // Engine call-backs. Every one has an empty default.
  class LUMO_EXPORT IListener {
   public:
    // Outcome of init: 0, or kLumoErrAuthFailed.
    virtual void onInitResult(int result) {}
    // The service shut the engine down by itself (not sent for uninit()).
    virtual void onUninitResult(int reason) {}
    virtual void onGetRoomResult(unsigned int callId, int result, const RoomInfo& room) {}
    virtual void onFindRoomsResult(unsigned int callId, int result,
                                   const std::vector<RoomInfo>& rooms) {}
    // Outcome of scheduleRoom: 0 with the new room's id, or an error.
    virtual void onScheduleRoomResult(unsigned int callId, int result, const std::string& roomId) {}
    virtual void onCancelRoomResult(unsigned int callId, int result, const std::string& roomId) {}
    // Not used by the embedded service (it has no outgoing devices).
    virtual void onCallOutgoingDevice(unsigned int callId, int result, const std::string& roomId,
                                      const std::string& deviceId) {}
    virtual void onGetUsersCountResult(unsigned int callId, int result, const std::string& roomId,
                                       int count) {}
    virtual void onStartMixrecord(unsigned int callId, int result) {}
    virtual void onStopMixrecord(unsigned int callId, int result) {}
    virtual ~IListener() = default;
  };

  // The one engine of the process.
  static ILumoEngine* Instance();
  // Shuts the SDK down: uninit(), then the main SDK thread stops
  // (rtcbase::RtThread::isRunning turns false).
  static void Destroy();

  // The SDK's own log: lines at level and above go to file (appended; the
  // folder is created when missing). level is a list of words: one of
  // "error", "warning", "info", "debug", "verbose" (default "info") and
  // optionally "realtstamp" (wall-clock time stamps instead of time since
  // start). An empty file turns the log file off. Returns 0, or
  // kLumoErrInvalidArgument for an unknown word or a file that cannot be
  // opened.
  static int setLogParams(const std::string& level, const std::string& file);
  // The text of a result code. For kLumoErrBadServerAddress and
  // kLumoErrBadServerParameter it also tells what was wrong with the last
  // address refused.
  static std::string getErrorMessage(int code);

  // option: EngineOption. value points to a bool for the bool options.
  virtual int setOption(int option, const void* value) = 0;
  // value points to an int for int options, to a bool for bool options,
  // to a std::string for text options.
  virtual int getOption(int option, void* value) = 0;
  // Any option as text ("" for unknown ones).
  virtual std::string getOption(int option) = 0;

  // Starts the engine. Returns 0 when the request is well formed (outcome
  // through listener->onInitResult), else an error at once.
  virtual int init(IListener* listener, const std::string& server, const std::string& appKey,
                   const std::string& secretKey) = 0;
  // Stops the engine: every user is taken out of its room, every room and
  // recording is ended, and the listener is detached (tear-down guarantee).
  // Room handles stay valid until released but no longer work.
  virtual int uninit() = 0;
  virtual bool isInitialized() = 0;

  // Schedules a room. A callId of 0 is replaced by a fresh one (written
  // back). Returns 0 when accepted (outcome onScheduleRoomResult).
  virtual int scheduleRoom(unsigned int& callId, const RoomInfo& room) = 0;
  // Destroys a room; its users are taken out of it (onLeaveIndication).
  // Outcome onCancelRoomResult.
  virtual int cancelRoom(unsigned int callId, const std::string& roomId) = 0;
  // Outcome onGetRoomResult.
  virtual int getRoom(unsigned int callId, const std::string& roomId) = 0;
  // Outcome onGetUsersCountResult.
  virtual int getUsersCount(unsigned int callId, const std::string& roomId) = 0;

  // Mixed recording: the mixer user "lumo_media_mixer" joins the room and
  // publishes one camera carrying the stream of the first name in
  // videoNames (":"-separated video names, as in the camera description
  // {"video_name":"..."}), recorded as an H.264 elementary stream to
  // "<record_dir>/<room id>_<call id>.h264". userIds (":"-separated) is
  // kept with the recording. templateFile, when not empty, must name a
  // readable file (its content is not interpreted). Outcome onStartMixrecord:
  // 0 or kLumoErrRoomNotFound, kLumoErrAlreadyRecording, kLumoErrTemplateFile,
  // kLumoErrStreamNotFound, kLumoErrRecordFile.
  virtual int startMixRecord(unsigned int callId, const std::string& roomId,
                             const std::string& videoNames, const std::string& userIds,
                             const std::string& templateFile) = 0;
  // Outcome onStopMixrecord: 0, or kLumoErrNoRecording for a room without a
  // recording (or an unknown room).
  virtual int stopMixRecord(unsigned int callId, const std::string& roomId) = 0;

 protected:
  virtual ~ILumoEngine() = default;
};

// The mixer's user id and name in rooms with a mixed recording.
inline constexpr const char* kMixerUserName = "lumo_media_mixer";

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_ENGINE_H_
