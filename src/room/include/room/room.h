// One user's handle on one room: join, options, leave, statistics. The
// room's audio and video wrappers are shared with the user; they refer back
// to the room weakly.
//
// Threads: join, dontDecode, enableStats, the statistics and uninit are
// called by the owning Client, one call at a time (its Conference
// serialises them). The SDK callbacks arrive on the room's SDK thread; the
// SDK starts none after uninit has detached the listener.
#ifndef ROOM_ROOM_H_
#define ROOM_ROOM_H_

#include <zarvo/lumo/room.h>

#include <memory>
#include <string>

#include "room/room_sink.h"

class Audio;
class Video;

class Room : public zarvo::lumo::IRoom::IListener, public std::enable_shared_from_this<Room> {
 public:
  Room(IRoomSink* sink, const std::string& roomId, const std::string& userId,
       const std::string& userName, bool autoSubAudio, bool usedtls);
  ~Room() override;

  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  void init(std::shared_ptr<Audio> audio, std::shared_ptr<Video> video);
  // Obtains the SDK handle, sets the room options and listeners and starts
  // the join; the outcome arrives through the sink. False when no handle
  // can be had or the SDK refuses the attempt at once. Called again for a
  // retry, it repeats every step on the same handle.
  bool join();
  // Received media is dropped instead of decoded (room options 1 and 0).
  void dontDecode(bool drop);
  bool enableStats(bool on);
  // The SDK's records; cleared records without a handle.
  zarvo::lumo::RoomStats getRoomStats();
  zarvo::lumo::MediaStats getAudioStats();
  zarvo::lumo::MediaStats getVideoStats();
  // Takes the user out: the modules are torn down, then the room is closed
  // for everyone (close) or left, and the handle released. -1 without a
  // handle, else 0.
  int uninit(bool close);

  bool hasHandle() const { return m_handle != nullptr; }
  zarvo::lumo::IRoom* handle() const { return m_handle; }

  // IRoom::IListener
  void onJoinResult(int result) override;
  void onConnectionStatus(zarvo::lumo::ConnectionStatus status) override;

 protected:
  virtual void initModules();

 private:
  IRoomSink* m_sink;
  std::string m_roomId;
  std::string m_userId;
  std::string m_userName;
  zarvo::lumo::IRoom* m_handle = nullptr;
  std::shared_ptr<Audio> m_audio;
  std::shared_ptr<Video> m_video;
  bool m_autoSubAudio;
  bool m_usedtls;
};

#endif  // ROOM_ROOM_H_
