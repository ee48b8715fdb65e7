#include "api/engine_impl.h"

#include <cstdlib>

#include "api/error_messages.h"
#include "base/sdk_log.h"
#include "rtcbase/rt_thread.h"
#include "service/embedded_service.h"
#include "service/service_params.h"
#include "service/worker_pool.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

constexpr const char* kSdkVersion = "1.0.22-embedded";
constexpr const char* kDefaultAppKey = "trial_ident";
constexpr const char* kDefaultSecret = "spare_value";

std::atomic<int64_t> g_scheduleRequests{0};
std::atomic<int64_t> g_joinAttempts{0};

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

}  // namespace

EngineImpl& EngineImpl::get() {
  static EngineImpl* const engine = new EngineImpl();  // call-backs may run until exit
  return *engine;
}

int64_t EngineImpl::nextJoinAttempt() { return ++g_joinAttempts; }

int EngineImpl::setOption(int option, const void* value) {
  if (!value) return kLumoErrInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  switch (option) {
    case kEngineOptionLogToConsole:
      logToConsole_ = *static_cast<const bool*>(value);
      SdkLog::get().setConsole(logToConsole_);
      return kLumoOk;
    case kEngineOptionUploadLogs:
      uploadLogs_ = *static_cast<const bool*>(value);
      return kLumoOk;
  }
  return kLumoErrInvalidOption;
}

int EngineImpl::getOption(int option, void* value) {
  if (!value) return kLumoErrInvalidArgument;
  std::lock_guard<std::mutex> lock(mutex_);
  switch (option) {
    case kEngineOptionSdkVersion:
      *static_cast<std::string*>(value) = kSdkVersion;
      return kLumoOk;
    case kEngineOptionServer:
      *static_cast<std::string*>(value) = server_;
      return kLumoOk;
    case kEngineOptionScheduleRequests:
      *static_cast<int*>(value) = static_cast<int>(g_scheduleRequests.load());
      return kLumoOk;
    case kEngineOptionJoinAttempts:
      *static_cast<int*>(value) = static_cast<int>(g_joinAttempts.load());
      return kLumoOk;
    case kEngineOptionLogToConsole:
      *static_cast<bool*>(value) = logToConsole_;
      return kLumoOk;
    case kEngineOptionUploadLogs:
      *static_cast<bool*>(value) = uploadLogs_;
      return kLumoOk;
  }
  return kLumoErrInvalidOption;
}

std::string EngineImpl::getOption(int option) {
  switch (option) {
    case kEngineOptionSdkVersion:
    case kEngineOptionServer: {
      std::string text;
      return getOption(option, &text) == kLumoOk ? text : "";
    }
    case kEngineOptionScheduleRequests:
    case kEngineOptionJoinAttempts: {
      int number = 0;
      return getOption(option, &number) == kLumoOk ? std::to_string(number) : "";
    }
    case kEngineOptionLogToConsole:
    case kEngineOptionUploadLogs: {
      bool on = false;
      return getOption(option, &on) == kLumoOk ? (on ? "true" : "false") : "";
    }
  }
  return "";
}

int EngineImpl::init(IListener* listener, const std::string& server, const std::string& appKey,
                     const std::string& secretKey) {
  if (!listener) return kLumoErrInvalidArgument;
  ServiceParams params;
  std::string problem;
  const AddressError error = parseServerAddress(server, &params, &problem);
  if (error != AddressError::kNone) {
    setAddressErrorDetail(problem);
    LUMO_LOG(kError) << "init refused: " << problem;
    return error == AddressError::kBadAddress ? kLumoErrBadServerAddress
                                              : kLumoErrBadServerParameter;
  }
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::kIdle) return kLumoErrAlreadyInitialized;
    state_ = State::kStarting;
    generation = ++generation_;
    server_ = server;
  }
  gate_.set(listener);
  auto service = std::make_shared<EmbeddedService>(params, *this);
  // The credentials are the service's to check, so the outcome comes later.
  const bool accepted = appKey == envOr("LUMO_APPKEY", kDefaultAppKey) &&
                        secretKey == envOr("LUMO_SECRET", kDefaultSecret);
  LUMO_LOG(kInfo) << "init: server=" << server << " appkey=" << appKey
                  << " latency_ms=" << params.latencyMs << " delay_ms=" << params.delayMs
                  << " loss=" << params.lossPercent;
  WorkerPool::get().signalling()->post(
      [this, generation, service, accepted] { finishInit(generation, service, accepted); },
      static_cast<unsigned int>(params.latencyMs));
  return kLumoOk;
}

void EngineImpl::finishInit(uint64_t generation, std::shared_ptr<EmbeddedService> service,
                            bool accepted) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_ || state_ != State::kStarting) return;  // uninit meanwhile
    state_ = accepted ? State::kReady : State::kIdle;
    if (accepted) {
      service->createInitialRooms();
      EmbeddedService::setCurrent(service);
    }
  }
  const int result = accepted ? kLumoOk : kLumoErrAuthFailed;
  if (accepted) {
    LUMO_LOG(kInfo) << "init result 0";
  } else {
    LUMO_LOG(kError) << "init result " << result << ": app key or secret refused";
  }
  notify([&](IListener* l) { l->onInitResult(result); });
}

int EngineImpl::uninit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::kIdle) {
      gate_.set(nullptr);
      return kLumoOk;
    }
    state_ = State::kIdle;
    ++generation_;
  }
  gate_.set(nullptr);
  std::shared_ptr<EmbeddedService> service = EmbeddedService::current();
  EmbeddedService::setCurrent(nullptr);
  if (service) service->shutdown();
  LUMO_LOG(kInfo) << "uninit";
  return kLumoOk;
}

bool EngineImpl::isInitialized() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kReady;
}

std::shared_ptr<EmbeddedService> EngineImpl::readyService() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kReady ? EmbeddedService::current() : nullptr;
}

int EngineImpl::scheduleRoom(unsigned int& callId, const RoomInfo& room) {
  auto service = readyService();
  if (!service) return kLumoErrNotInitialized;
  if (callId == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    callId = nextCallId_++;
  }
  service->schedule(callId, room, ++g_scheduleRequests);
  return kLumoOk;
}

int EngineImpl::cancelRoom(unsigned int callId, const std::string& roomId) {
  auto service = readyService();
  if (!service) return kLumoErrNotInitialized;
  if (roomId.empty()) return kLumoErrInvalidArgument;
  service->cancel(callId, roomId);
  return kLumoOk;
}

int EngineImpl::getRoom(unsigned int callId, const std::string& roomId) {
  auto service = readyService();
  if (!service) return kLumoErrNotInitialized;
  service->getRoom(callId, roomId);
  return kLumoOk;
}

int EngineImpl::getUsersCount(unsigned int callId, const std::string& roomId) {
  auto service = readyService();
  if (!service) return kLumoErrNotInitialized;
  service->getUsersCount(callId, roomId);
  return kLumoOk;
}

int EngineImpl::startMixRecord(unsigned int callId, const std::string& roomId,
                               const std::string& videoNames, const std::string& userIds,
                               const std::string& templateFile) {
  auto service = readyService();
  if (!service) return kLumoErrNotInitialized;
  if (roomId.empty()) return kLumoErrInvalidArgument;
  service->startMixRecord(callId, roomId, videoNames, userIds, templateFile);
  return kLumoOk;
}

int EngineImpl::stopMixRecord(unsigned int callId, const std::string& roomId) {
  auto service = readyService();
  if (!service) return kLumoErrNotInitialized;
  service->stopMixRecord(callId, roomId);
  return kLumoOk;
}

}  // namespace lumo

namespace zarvo {
namespace lumo {

ILumoEngine* ILumoEngine::Instance() { return &::lumo::EngineImpl::get(); }

void ILumoEngine::Destroy() {
  ::lumo::EngineImpl::get().uninit();
  rtcbase::RtThread::mainThread()->stop();
}

}  // namespace lumo
}  // namespace zarvo
