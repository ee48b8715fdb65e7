// The in-process conferencing service behind the engine: its rooms, the
// fault plan of its server address, and the signalling thread on which the
// engine's outcomes are delivered.
#ifndef SDK_SERVICE_EMBEDDED_SERVICE_H_
#define SDK_SERVICE_EMBEDDED_SERVICE_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/task_thread.h"
#include "service/service_params.h"
#include "zarvo/lumo/engine.h"
#include "zarvo/lumo/types.h"

namespace lumo {

class EngineImpl;
class RoomHandle;
class ServiceRoom;

class EmbeddedService : public std::enable_shared_from_this<EmbeddedService> {
 public:
  EmbeddedService(ServiceParams params, EngineImpl& engine);

  // The service of the initialised engine; null when there is none.
  static std::shared_ptr<EmbeddedService> current();
  static void setCurrent(std::shared_ptr<EmbeddedService> service);

  const ServiceParams& params() const { return params_; }

  // Creates the rooms named by the address.
  void createInitialRooms();
  // Ends every room; its users are told (kLeaveEngineStopped).
  void shutdown();

  // Engine requests, answered on the signalling thread after the latency.
  void schedule(unsigned int callId, zarvo::lumo::RoomInfo info, int64_t requestNumber);
  void cancel(unsigned int callId, const std::string& roomId);
  void getRoom(unsigned int callId, const std::string& roomId);
  void getUsersCount(unsigned int callId, const std::string& roomId);
  void startMixRecord(unsigned int callId, const std::string& roomId, const std::string& videoNames,
                      const std::string& userIds, const std::string& templateFile);
  void stopMixRecord(unsigned int callId, const std::string& roomId);

  // Runs on the room's strand after the latency: admits the user or
  // delivers the join error.
  void join(std::shared_ptr<RoomHandle> handle, zarvo::lumo::User user, uint64_t session,
            int64_t attemptNumber);

  std::shared_ptr<ServiceRoom> findRoom(const std::string& roomId);
  // A room ended by cancelRoom or close: later joins fail with code.
  void forgetRoom(const std::string& roomId, int code);
  // Rooms where at least one microphone is open receive the capturer's packets.
  void setMicrophoneRoom(const std::shared_ptr<ServiceRoom>& room, bool open);
  void broadcastAudio(std::shared_ptr<const std::vector<uint8_t>> opusPacket,
                      uint32_t rtpTimestamp);

  // Runs task on the signalling thread after delayMs.
  void signal(Task task, unsigned int delayMs);
  unsigned int latencyMs() const { return static_cast<unsigned int>(params_.latencyMs); }
  EngineImpl& engine() { return engine_; }

 private:
  std::shared_ptr<ServiceRoom> createRoom(const std::string& roomId,
                                          const zarvo::lumo::RoomInfo& info);
  std::string freshRoomId();  // under mutex_
  // Hands an outcome to the engine's listener unless this service has stopped.
  void answer(const std::function<void(zarvo::lumo::ILumoEngine::IListener*)>& call);

  const ServiceParams params_;
  EngineImpl& engine_;
  std::mutex mutex_;  // guards the maps and sets below
  std::map<std::string, std::shared_ptr<ServiceRoom>> rooms_;
  std::map<std::string, int> endedRooms_;  // room id -> join error code
  std::set<std::shared_ptr<ServiceRoom>> micRooms_;
  bool stopped_ = false;
};

}  // namespace lumo

#endif  // SDK_SERVICE_EMBEDDED_SERVICE_H_
