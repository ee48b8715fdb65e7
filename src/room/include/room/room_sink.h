// What a room wrapper reports to its user.
#ifndef ROOM_ROOM_SINK_H_
#define ROOM_ROOM_SINK_H_

#include <zarvo/lumo/types.h>

// Implemented by the Client. Called on the room's SDK thread.
class IRoomSink {
 public:
  // Outcome of a join attempt: 0, or an SDK error code.
  virtual void onJoinResult(int result) = 0;
  // 1 reconnecting, 2 reconnected, 3 given up (the user is out of the room).
  virtual void onStatus(zarvo::lumo::ConnectionStatus status) = 0;
  virtual ~IRoomSink() = default;
};

#endif  // ROOM_ROOM_SINK_H_
