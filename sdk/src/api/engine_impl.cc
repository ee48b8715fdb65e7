/*
 * Runs the engine's life cycle and turns the public calls into requests to the service created by
 * init(). State moves from idle to starting in init(), then to ready or back to idle when the
 * service reports in finishInit(), and uninit() returns it to idle from either. Requests fetch the
 * service through service(), which gives null unless the engine is ready, and return as soon as
 * they are handed over. Outcomes come back later through the EngineEvents methods, which pass them
 * through gate_ to the listener. mutex_ guards the state and is not held while the service or the
 * listener is called.
 */
#include "api/engine_impl.h"

#include <cstdlib>

#include "api/error_messages.h"
#include "api/service_factory.h"
#include "backend/error_detail.h"
#include "base/sdk_log.h"
#include "common/url_text.h"
#include "rtcbase/rt_thread.h"

namespace lumo {

using namespace zarvo::lumo;

namespace {

constexpr const char* kSdkVersion = "1.0.22-embedded";

// Both counts belong to the process and are not reset by uninit(). They number the requests given
// to the service and can be read with getOption().
std::atomic<int64_t> g_scheduleRequests{0};
std::atomic<int64_t> g_joinAttempts{0};

}  // namespace

EngineImpl& EngineImpl::get() {
  static EngineImpl* const engine = new EngineImpl();  // call-backs may run until exit
  return *engine;
}

int64_t EngineImpl::nextJoinAttempt() { return ++g_joinAttempts; }

// value must point to a bool for both options handled here; the cast cannot check it. The
// remaining options can be read but not set, and give kLumoErrInvalidOption.
int EngineImpl::setOption(int option, const void* value) {
  if (!value) return kLumoErrInvalidArgument;
  rtc::MutexLock lock(&mutex_);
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

// The caller's variable must have the type of the option: std::string for the version and server,
// int for the two counts, bool for the two log switches. A wrong type would be written over
// unchecked.
int EngineImpl::getOption(int option, void* value) {
  if (!value) return kLumoErrInvalidArgument;
  rtc::MutexLock lock(&mutex_);
  switch (option) {
    case kEngineOptionSdkVersion:
      *static_cast<std::string*>(value) = kSdkVersion;
      return kLumoOk;
    // This is the address of the last init() that got past the state check; uninit() leaves it in
    // place.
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

// Declares a variable of the type the option needs, lets the other overload fill it and turns it
// into text. A new option has to be added to both, or this one answers "" for it.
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

// kLumoOk means that connecting has begun; the outcome comes in onInitResult. The address is
// examined before the state, so a bad one is reported as such even when the engine is already
// running.
int EngineImpl::init(IListener* listener, const std::string& server, const std::string& appKey,
                     const std::string& secretKey) {
  if (!listener) return kLumoErrInvalidArgument;
  int error = kLumoOk;
  std::string problem;
  std::shared_ptr<ConferenceService> service = createService(server, *this, &error, &problem);
  if (!service) {
    LUMO_LOG(kError) << "init refused: " << problem;
    reportResult(Result(error, problem));  // for getErrorMessage after init returns
    return error;
  }
  uint64_t generation = 0;
  {
    rtc::MutexLock lock(&mutex_);
    // The check and the move to kStarting share one lock, so of two simultaneous calls just one
    // goes on. The other drops the service it created without connecting it.
    if (state_ != State::kIdle) return kLumoErrAlreadyInitialized;
    state_ = State::kStarting;
    generation = ++generation_;
    server_ = server;
    service_ = service;
  }
  // Set after the state check, so that a refused second init() leaves the running engine's
  // listener alone, and before connect(), so that an early outcome finds its listener.
  gate_.set(listener);
  LUMO_LOG(kInfo) << "init: server=" << withoutPassword(server) << " appkey=" << appKey;
  service->connect(appKey, secretKey,
                   [this, generation](const Result& result) { finishInit(generation, result); });
  return kLumoOk;
}

// The generation tells a late outcome from the current one. If init() took generation 1, uninit()
// makes it 2 and the next init() 3, so an outcome still carrying 1 is ignored although the state
// is kStarting again.
void EngineImpl::finishInit(uint64_t generation, const Result& result) {
  {
    rtc::MutexLock lock(&mutex_);
    if (generation != generation_ || state_ != State::kStarting) return;  // uninit meanwhile
    if (result.code == kLumoOk) {
      state_ = State::kReady;
    } else {
      state_ = State::kIdle;
      // Back in kIdle with no service, the engine can be initialised again. The listener stays
      // attached, since it has yet to hear of the failure.
      service_.reset();
    }
  }
  if (result.code == kLumoOk) {
    LUMO_LOG(kInfo) << "init result 0";
  } else {
    LUMO_LOG(kError) << "init result " << result.code << ": " << errorMessage(result);
  }
  // mutex_ is free by now, so the listener may call engine methods from onInitResult.
  ReportedResult reported(result);
  gate_.call([&](IListener* l) { l->onInitResult(result.code); });
}

// The service is moved out under the lock, so of two simultaneous calls one alone shuts it down.
// The listener is detached even when idle, because a failed init() leaves it attached. Detaching
// comes before shutdown(), so outcomes the shutdown may cause do not reach the listener.
int EngineImpl::uninit() {
  std::shared_ptr<ConferenceService> service;
  bool wasIdle = false;
  {
    rtc::MutexLock lock(&mutex_);
    wasIdle = state_ == State::kIdle;
    if (!wasIdle) {
      state_ = State::kIdle;
      ++generation_;
      service = std::move(service_);
    }
  }
  // Not under mutex_: detaching waits for a running call-back, which may
  // call back into the engine.
  gate_.set(nullptr);
  if (wasIdle) return kLumoOk;
  if (service) service->shutdown();
  LUMO_LOG(kInfo) << "uninit";
  return kLumoOk;
}

bool EngineImpl::isInitialized() {
  rtc::MutexLock lock(&mutex_);
  return state_ == State::kReady;
}

// The shared pointer keeps the service alive for the caller's request even if uninit() runs
// meanwhile.
std::shared_ptr<ConferenceService> EngineImpl::service() {
  rtc::MutexLock lock(&mutex_);
  return state_ == State::kReady ? service_ : nullptr;
}

int EngineImpl::scheduleRoom(unsigned int& callId, const RoomInfo& room) {
  auto conference = service();
  if (!conference) return kLumoErrNotInitialized;
  // A callId of 0 asks the engine to choose one, which is written back to the caller; the first is
  // 1. Any other value is used as it is and is not checked against the chosen ones.
  if (callId == 0) {
    rtc::MutexLock lock(&mutex_);
    callId = nextCallId_++;
  }
  conference->scheduleRoom(callId, room, ++g_scheduleRequests);
  return kLumoOk;
}

int EngineImpl::cancelRoom(unsigned int callId, const std::string& roomId) {
  auto conference = service();
  if (!conference) return kLumoErrNotInitialized;
  // The engine state is checked first, so an empty roomId before init() gives
  // kLumoErrNotInitialized.
  if (roomId.empty()) return kLumoErrInvalidArgument;
  conference->cancelRoom(callId, roomId);
  return kLumoOk;
}

int EngineImpl::getRoom(unsigned int callId, const std::string& roomId) {
  auto conference = service();
  if (!conference) return kLumoErrNotInitialized;
  conference->getRoom(callId, roomId);
  return kLumoOk;
}

int EngineImpl::getUsersCount(unsigned int callId, const std::string& roomId) {
  auto conference = service();
  if (!conference) return kLumoErrNotInitialized;
  conference->getUsersCount(callId, roomId);
  return kLumoOk;
}

int EngineImpl::startMixRecord(unsigned int callId, const std::string& roomId,
                               const std::string& videoNames, const std::string& userIds,
                               const std::string& templateFile) {
  auto conference = service();
  if (!conference) return kLumoErrNotInitialized;
  if (roomId.empty()) return kLumoErrInvalidArgument;
  conference->startMixRecord(callId, roomId, videoNames, userIds, templateFile);
  return kLumoOk;
}

int EngineImpl::stopMixRecord(unsigned int callId, const std::string& roomId) {
  auto conference = service();
  if (!conference) return kLumoErrNotInitialized;
  conference->stopMixRecord(callId, roomId);
  return kLumoOk;
}

// --- EngineEvents ------------------------------------------------------------

void EngineImpl::scheduleRoomResult(unsigned int callId, const Result& result,
                                    const std::string& roomId) {
  // This has to be a named local that lives through the call-back: getErrorMessage() called by the
  // listener finds the detail while it exists. The methods below follow the same pattern.
  ReportedResult reported(result);
  gate_.call([&](IListener* l) { l->onScheduleRoomResult(callId, result.code, roomId); });
}

void EngineImpl::cancelRoomResult(unsigned int callId, const Result& result,
                                  const std::string& roomId) {
  ReportedResult reported(result);
  gate_.call([&](IListener* l) { l->onCancelRoomResult(callId, result.code, roomId); });
}

void EngineImpl::getRoomResult(unsigned int callId, const Result& result, const RoomInfo& room) {
  ReportedResult reported(result);
  gate_.call([&](IListener* l) { l->onGetRoomResult(callId, result.code, room); });
}

void EngineImpl::usersCountResult(unsigned int callId, const Result& result,
                                  const std::string& roomId, int count) {
  ReportedResult reported(result);
  gate_.call([&](IListener* l) { l->onGetUsersCountResult(callId, result.code, roomId, count); });
}

void EngineImpl::mixRecordStarted(unsigned int callId, const Result& result) {
  ReportedResult reported(result);
  gate_.call([&](IListener* l) { l->onStartMixrecord(callId, result.code); });
}

void EngineImpl::mixRecordStopped(unsigned int callId, const Result& result) {
  ReportedResult reported(result);
  gate_.call([&](IListener* l) { l->onStopMixrecord(callId, result.code); });
}

}  // namespace lumo

namespace zarvo {
namespace lumo {

ILumoEngine* ILumoEngine::Instance() { return &::lumo::EngineImpl::get(); }

// The engine object itself stays, so Instance() keeps returning the same one and init() may be
// called on it again.
void ILumoEngine::Destroy() {
  ::lumo::EngineImpl::get().uninit();
  rtcbase::RtThread::mainThread()->stop();
}

}  // namespace lumo
}  // namespace zarvo
