// ILumoEngine: parses the server address, checks the credentials and hands
// requests to the embedded service. Engine call-backs are made on the
// signalling thread only.
#ifndef SDK_API_ENGINE_IMPL_H_
#define SDK_API_ENGINE_IMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/listener_gate.h"
#include "zarvo/lumo/engine.h"

namespace lumo {

class EmbeddedService;

class EngineImpl : public zarvo::lumo::ILumoEngine {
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

  // Engine call-backs go through here (signalling thread).
  template <class F>
  void notify(F&& f) {
    gate_.call(std::forward<F>(f));
  }

  // Join attempts of the process, numbered from 1.
  static int64_t nextJoinAttempt();

 private:
  EngineImpl() = default;
  std::shared_ptr<EmbeddedService> readyService();
  void finishInit(uint64_t generation, std::shared_ptr<EmbeddedService> service, bool accepted);

  enum class State { kIdle, kStarting, kReady };
  ListenerGate<IListener> gate_{zarvo::lumo::kListenerDetachWaitMs};
  std::mutex mutex_;  // guards everything below
  State state_ = State::kIdle;
  uint64_t generation_ = 0;  // of the current init; a later uninit makes the outcome stale
  std::string server_;
  bool logToConsole_ = false;
  bool uploadLogs_ = false;
  unsigned int nextCallId_ = 1;
};

}  // namespace lumo

#endif  // SDK_API_ENGINE_IMPL_H_
