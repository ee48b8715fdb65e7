/*
 * Builds the text for a result code from a fixed sentence and, where there is one, the detail of
 * the result being reported on the calling thread. The overload for a code is what listeners reach
 * through getErrorMessage(). The overload for a Result first makes that result the reported one
 * and then uses the first, so both give the same wording.
 */
#include "api/error_messages.h"

#include "backend/error_detail.h"
#include "zarvo/lumo/errors.h"

namespace lumo {
namespace {

using namespace zarvo::lumo;

// Gives null for a code it does not know, which lets the caller put the number into the text. A
// new result code needs a case here.
const char* baseMessage(int code) {
  switch (code) {
    case kLumoOk:
      return "success";
    case kLumoErrInvalidArgument:
      return "invalid argument";
    case kLumoErrNotInitialized:
      return "engine not initialised";
    case kLumoErrAlreadyInitialized:
      return "engine already initialised";
    case kLumoErrBadServerAddress:
      return "unsupported server address (use \"embedded\" or \"embedded://?key=value&...\")";
    case kLumoErrBadServerParameter:
      return "malformed server parameter";
    case kLumoErrInvalidOption:
      return "invalid option or option value";
    case kLumoErrNotSupported:
      return "not supported";
    case kLumoErrHandleReleased:
      return "room handle released";
    case kLumoErrAuthFailed:
      return "authentication failed: app key or secret refused";
    case kLumoErrScheduleRefused:
      return "room scheduling refused by the service";
    case kLumoErrRoomNotFound:
      return "room not found";
    case kLumoErrRoomCancelled:
      return "room has been cancelled";
    case kLumoErrRoomFull:
      return "room is full";
    case kLumoErrJoinRefused:
      return "join refused by the service";
    case kLumoErrNotJoined:
      return "not joined";
    case kLumoErrAlreadyJoined:
      return "already joined";
    case kLumoErrRoomClosed:
      return "room has been closed";
    case kLumoErrConnectionLost:
      return "connection lost";
    case kLumoErrDeviceNotFound:
      return "device not found";
    case kLumoErrAlreadyPublished:
      return "camera already published";
    case kLumoErrNotPublished:
      return "camera not published";
    case kLumoErrFormatNotSupported:
      return "media format not supported";
    case kLumoErrCapturerNotReady:
      return "capturer not ready";
    case kLumoErrMediaQueueFull:
      return "media queue full, frame dropped";
    case kLumoErrAudioEncoder:
      return "audio encoder failed";
    case kLumoErrMicrophoneNotOpen:
      return "microphone not open";
    case kLumoErrMediaFailed:
      return "media connection failed";
    case kLumoErrNoRecording:
      return "no mixed recording in this room";
    case kLumoErrAlreadyRecording:
      return "mixed recording already running";
    case kLumoErrTemplateFile:
      return "mixed recording template file missing or unreadable";
    case kLumoErrStreamNotFound:
      return "no published stream with that video name";
    case kLumoErrRecordFile:
      return "record file cannot be created";
  }
  return nullptr;
}

}  // namespace

std::string errorMessage(int code) {
  const char* base = baseMessage(code);
  // Such a code is shown by its number alone; a detail is not looked up.
  if (!base) return "unknown error " + std::to_string(code);
  // The detail is asked for by code, so one reported for another code is not mixed in. With
  // kLumoErrRoomFull and the detail "room 1234" the text is "room is full: room 1234"; without a
  // detail it is "room is full".
  const std::string detail = reportedDetail(code);
  return detail.empty() ? std::string(base) : std::string(base) + ": " + detail;
}

std::string errorMessage(const Result& result) {
  // Stays in place until the text is built, so a caller can use this outside a call-back, as the
  // engine does when it logs a failed init.
  ReportedResult reported(result);
  return errorMessage(result.code);
}

}  // namespace lumo
