// The audio module of one user's room: the microphone fed by the
// process-wide fake audio capturer.
#ifndef AUDIO_AUDIO_H_
#define AUDIO_AUDIO_H_

#include <zarvo/lumo/audio.h>
#include <zarvo/lumo/room.h>

#include <atomic>
#include <memory>

class Room;

class Audio : public zarvo::lumo::IMAudio::IListener {
 public:
  explicit Audio(std::weak_ptr<Room> room);

  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Takes the module of the room handle and listens to it.
  bool init(zarvo::lumo::IRoom* handle);
  // Asks for the microphone; true when the SDK took the request.
  bool open();
  // Closes the microphone if open and detaches from the module. False when
  // there is no module.
  bool uninit();

  bool microphoneOpen() const { return m_micOpen; }

  // IMAudio::IListener
  void onOpenMicrophoneResult(int rv) override;

 private:
  std::atomic<zarvo::lumo::IMAudio*> m_module{nullptr};  // written again on join retries
  std::weak_ptr<Room> m_room;
  bool m_micOpen = false;
};

#endif  // AUDIO_AUDIO_H_
