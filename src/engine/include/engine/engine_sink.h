// Where the engine wrapper sends the SDK engine's asynchronous results.
#ifndef ENGINE_ENGINE_SINK_H_
#define ENGINE_ENGINE_SINK_H_

#include <string>

// Implemented by the Benchmark. Called on SDK threads.
class IEngineSink {
 public:
  // Outcome of the SDK start-up: 0, or an error code for
  // Engine::getErrorMessage.
  virtual void onInitResult(int result) = 0;
  // Outcome of a room query.
  virtual void onGetRoomResult(unsigned int callId, int result) {}
  // Outcome of a scheduling request, with the id of the created room.
  virtual void onScheduleResult(unsigned int callId, int result, const std::string& roomId) = 0;
  virtual ~IEngineSink() = default;
};

#endif  // ENGINE_ENGINE_SINK_H_
