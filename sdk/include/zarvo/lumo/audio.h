// The audio module of one room handle.
#ifndef ZARVO_LUMO_AUDIO_H_
#define ZARVO_LUMO_AUDIO_H_

#include <string>

#include "zarvo/lumo/lumo_export.h"

namespace zarvo {
namespace lumo {

class IRoom;

// A user with an open microphone sends the Opus packets of the process-wide
// FakeAudioCapturer to the users of its room that hear the room's audio
// (room option kRoomOptionAutoSubscribeAudio, or subscribe()).
class LUMO_EXPORT IMAudio {
 public:
  class LUMO_EXPORT IListener {
   public:
    virtual void onMicrophoneStatusNotify(int status, const std::string& userId) {}
    virtual void onAudioLevelMonitorNotify(const std::string& userId, int level) {}
    // Outcome of openMicrophone: 0, or kLumoErrNotJoined.
    virtual void onOpenMicrophoneResult(int result) {}
    virtual void onCloseMicrophoneResult(int result) {}
    // Outcome of subscribe / unsubscribe (the room's audio).
    virtual void onSubscribeResult(int result) {}
    virtual void onUnsubscribeResult(int result) {}
    virtual void onMediaPlayNotify(int status) {}
    virtual void onMediaPlayProgressNotify(int position) {}
    virtual ~IListener() = default;
  };

  // The module of a room handle (lives as long as the handle); null for null.
  static IMAudio* getAudio(IRoom* room);

  virtual int setListener(IListener* listener) = 0;
  // 0 when asked (outcome onOpenMicrophoneResult).
  virtual int openMicrophone() = 0;
  virtual int closeMicrophone() = 0;
  virtual bool isMicrophoneOpen() = 0;
  // Hear (or stop hearing) the room's audio.
  virtual int subscribe() = 0;
  virtual int unsubscribe() = 0;

 protected:
  virtual ~IMAudio() = default;
};

}  // namespace lumo
}  // namespace zarvo

#endif  // ZARVO_LUMO_AUDIO_H_
