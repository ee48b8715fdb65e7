// ILumoEngine: starts the conferencing service the server address names and
// hands requests to it; the service's outcomes come back through
// EngineEvents and go on to the engine's listener.
#ifndef SDK_API_ENGINE_IMPL_H_
#define SDK_API_ENGINE_IMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "backend/conference_service.h"
#include "base/listener_gate.h"
#include "rtc_base/mutex.h"
#include "zarvo/lumo/engine.h"

namespace lumo {

class EngineImpl : public zarvo::lumo::ILumoEngine, private EngineEvents {
 public:
  static EngineImpl& get();

  int setOption(int option, const void* value) override;
  int getOption(int option, void* value) override;
  std::string getOption(int option) override;
  int init(IListener* listener, const std::string& server, const std::string& appKey,
           const std::string& secretKey) override;
  int uninit() override;
  bool isInitialized() override;
  int scheduleRoom(unsigned int& callId, const zarvo::lumo::RoomInfo& room) override;
  int cancelRoom(unsigned int callId, const std::string& roomId) override;
  int getRoom(unsigned int callId, const std::string& roomId) override;
  int getUsersCount(unsigned int callId, const std::string& roomId) override;
  int startMixRecord(unsigned int callId, const std::string& roomId, const std::string& videoNames,
                     const std::string& userIds, const std::string& templateFile) override;
  int stopMixRecord(unsigned int callId, const std::string& roomId) override;

  // The service while the engine is initialised; null otherwise.
  std::shared_ptr<ConferenceService> service();

  // Join attempts of the process, numbered from 1.
  static int64_t nextJoinAttempt();

 private:
  EngineImpl() = default;
  void finishInit(uint64_t generation, const Result& result);

  // EngineEvents
  // Each reports result to the listener with result's detail for
  // getErrorMessage.
  void scheduleRoomResult(unsigned int callId, const Result& result,
                          const std::string& roomId) override;
  void cancelRoomResult(unsigned int callId, const Result& result,
                        const std::string& roomId) override;
  void getRoomResult(unsigned int callId, const Result& result,
                     const zarvo::lumo::RoomInfo& room) override;
  void usersCountResult(unsigned int callId, const Result& result, const std::string& roomId,
                        int count) override;
  void mixRecordStarted(unsigned int callId, const Result& result) override;
  void mixRecordStopped(unsigned int callId, const Result& result) override;

  enum class State { kIdle, kStarting, kReady };
  ListenerGate<IListener> gate_;
  rtc::Mutex mutex_;  // guards everything below
  State state_ GUARDED_BY(mutex_) = State::kIdle;
  uint64_t generation_ GUARDED_BY(mutex_) =
      0;  // of the current init; a later uninit makes the outcome stale
  std::string server_ GUARDED_BY(mutex_);
  std::shared_ptr<ConferenceService> service_ GUARDED_BY(mutex_);  // from init until uninit
  bool logToConsole_ GUARDED_BY(mutex_) = false;
  bool uploadLogs_ GUARDED_BY(mutex_) = false;
  unsigned int nextCallId_ GUARDED_BY(mutex_) = 1;
};

}  // namespace lumo

#endif  // SDK_API_ENGINE_IMPL_H_
