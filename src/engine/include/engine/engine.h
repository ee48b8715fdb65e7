// lumobench's single doorway to the conferencing SDK's engine: start-up and
// shut-down, room scheduling and cancellation, mixed recording, error texts.
#ifndef ENGINE_ENGINE_H_
#define ENGINE_ENGINE_H_

#include <zarvo/lumo/engine.h>

#include <atomic>
#include <string>

#include "engine/engine_sink.h"

class Engine : public zarvo::lumo::ILumoEngine::IListener {
 public:
  Engine(const std::string& server, const std::string& appKey, const std::string& secretKey,
         const std::string& logLevel, const std::string& logFile);
  // Stops the SDK engine (again, if uninit() was called before).
  ~Engine() override;

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts the SDK. True when the SDK accepted the start-up; the outcome
  // arrives later through sink->onInitResult. On a refusal the sink is
  // forgotten and later callbacks are dropped.
  bool init(IEngineSink* sink);
  void uninit();

  // The SDK's scheduleRoom: 0 when accepted, otherwise an error code.
  int schedule(unsigned int callId, const zarvo::lumo::RoomInfo& info);
  void cancel(unsigned int callId, const std::string& roomId);
  // Both always answer true; the outcomes are only logged.
  bool startMixrecord(unsigned int callId, std::string& roomId, std::string& videoNames,
                      std::string& userIds, std::string& mixRecordFile);
  bool stopMixrecord(unsigned int callId, std::string& roomId);

  static std::string getErrorMessage(int code);

  // ILumoEngine::IListener, called on SDK threads.
  void onInitResult(int result) override;
  void onUninitResult(int reason) override;
  void onGetRoomResult(unsigned int callId, int result, const zarvo::lumo::RoomInfo& room) override;
  void onFindRoomsResult(unsigned int callId, int result,
                         const std::vector<zarvo::lumo::RoomInfo>& rooms) override {}
  void onScheduleRoomResult(unsigned int callId, int result, const std::string& roomId) override;
  void onCancelRoomResult(unsigned int callId, int result, const std::string& roomId) override {}
  void onCallOutgoingDevice(unsigned int callId, int result, const std::string& roomId,
                            const std::string& deviceId) override {}
  void onGetUsersCountResult(unsigned int callId, int result, const std::string& roomId,
                             int count) override {}
  void onStartMixrecord(unsigned int callId, int result) override;
  void onStopMixrecord(unsigned int callId, int result) override;

  virtual int getOption(zarvo::lumo::EngineOption option, void* value);
  virtual std::string getOption(zarvo::lumo::EngineOption option);

 private:
  // Set before the SDK start-up, so an outcome delivered before init
  // returns still arrives; cleared on a refused start-up.
  std::atomic<IEngineSink*> m_sink{nullptr};
  std::string m_server;
  std::string m_appKey;
  std::string m_secretKey;  // never logged
  std::string m_logLevel;
  std::string m_logFile;
};

#endif  // ENGINE_ENGINE_H_
