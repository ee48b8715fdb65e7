// Result codes of the SDK. 0 is success; ILumoEngine::getErrorMessage gives
// the text of every code.
#ifndef ZARVO_LUMO_ERRORS_H_
#define ZARVO_LUMO_ERRORS_H_

namespace zarvo {
namespace lumo {

enum LumoError : int {
  kLumoOk = 0,

  // Arguments and engine state (returned at once by the call).
  kLumoErrInvalidArgument = 101,
  kLumoErrNotInitialized = 102,
  kLumoErrAlreadyInitialized = 103,
  kLumoErrBadServerAddress = 104,    // not "embedded" or "embedded://?..."
  kLumoErrBadServerParameter = 105,  // message names the parameter
  kLumoErrInvalidOption = 106,       // unknown option number or bad value
  kLumoErrNotSupported = 107,
  kLumoErrHandleReleased = 108,  // the room handle was released

  // Outcomes of the service (arrive through listeners).
  kLumoErrAuthFailed = 111,  // app key or secret refused

  kLumoErrScheduleRefused = 201,  // the service refused the scheduling request
  kLumoErrRoomNotFound = 202,
  kLumoErrRoomCancelled = 203,
  kLumoErrRoomFull = 204,
  kLumoErrJoinRefused = 205,  // the service refused the join attempt
  kLumoErrNotJoined = 206,
  kLumoErrAlreadyJoined = 207,
  kLumoErrRoomClosed = 208,
  kLumoErrConnectionLost = 209,

  kLumoErrDeviceNotFound = 301,
  kLumoErrAlreadyPublished = 302,
  kLumoErrNotPublished = 303,
  kLumoErrFormatNotSupported = 304,
  kLumoErrCapturerNotReady = 305,
  kLumoErrMediaQueueFull = 306,
  kLumoErrAudioEncoder = 307,
  kLumoErrMicrophoneNotOpen = 308,
  kLumoErrMediaFailed = 309,  // ICE or DTLS failed, or no media arrived in time

  kLumoErrNoRecording = 401,
  kLumoErrAlreadyRecording = 402,
  kLumoErrTemplateFile = 403,    // named template missing or unreadable
  kLumoErrStreamNotFound = 404,  // no published camera with that video name
  kLumoErrRecordFile = 405,      // record folder or file cannot be created
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_ERRORS_H_
