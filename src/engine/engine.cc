#include "engine/engine.h"

#include <glog/logging.h>

using zarvo::lumo::ILumoEngine;

namespace {

// Engine options the benchmark turns off before start-up: SDK log lines on
// the console and log upload.
constexpr int kOptionLogToConsole = 37;
constexpr int kOptionUploadLogs = 38;

ILumoEngine* sdk() { return ILumoEngine::Instance(); }

}  // namespace

Engine::Engine(const std::string& server, const std::string& appKey, const std::string& secretKey,
               const std::string& logLevel, const std::string& logFile)
    : m_server(server),
      m_appKey(appKey),
      m_secretKey(secretKey),
      m_logLevel(logLevel),
      m_logFile(logFile) {}

Engine::~Engine() { sdk()->uninit(); }

bool Engine::init(IEngineSink* sink) {
  ILumoEngine* engine = sdk();
  ILumoEngine::setLogParams(m_logLevel, m_logFile);
  LOG(INFO) << "init"
            << ",level=" << m_logLevel << ",file=" << m_logFile;
  bool off = false;
  engine->setOption(kOptionLogToConsole, &off);
  engine->setOption(kOptionUploadLogs, &off);
  m_sink = sink;
  int result = engine->init(this, m_server, m_appKey, m_secretKey);
  if (result == 0) return true;
  m_sink = nullptr;
  LOG(ERROR) << "Init engine failed (" << result << ":" << getErrorMessage(result) << ")";
  return false;
}

void Engine::uninit() { sdk()->uninit(); }

int Engine::schedule(unsigned int callId, const zarvo::lumo::RoomInfo& info) {
  unsigned int id = callId;
  return sdk()->scheduleRoom(id, info);
}

void Engine::cancel(unsigned int callId, const std::string& roomId) {
  sdk()->cancelRoom(callId, roomId);
}

bool Engine::startMixrecord(unsigned int callId, std::string& roomId, std::string& videoNames,
                            std::string& userIds, std::string& mixRecordFile) {
  LOG(INFO) << "startMixrecord,callId=" << callId << ",roomid=" << roomId << ",userids=" << userIds
            << ",videonames=" << videoNames << ",mix_record_file=" << mixRecordFile;
  sdk()->startMixRecord(callId, roomId, videoNames, userIds, mixRecordFile);
  return true;
}

bool Engine::stopMixrecord(unsigned int callId, std::string& roomId) {
  LOG(INFO) << "stopMixrecord,callId=" << callId << ",roomid=" << roomId;
  sdk()->stopMixRecord(callId, roomId);
  return true;
}

std::string Engine::getErrorMessage(int code) { return ILumoEngine::getErrorMessage(code); }

void Engine::onInitResult(int result) {
  if (IEngineSink* sink = m_sink) sink->onInitResult(result);
}

void Engine::onUninitResult(int reason) { LOG(WARNING) << "Uninit reason=" << reason; }

void Engine::onGetRoomResult(unsigned int callId, int result, const zarvo::lumo::RoomInfo&) {
  if (IEngineSink* sink = m_sink) sink->onGetRoomResult(callId, result);
}

void Engine::onScheduleRoomResult(unsigned int callId, int result, const std::string& roomId) {
  if (IEngineSink* sink = m_sink) sink->onScheduleResult(callId, result, roomId);
}

void Engine::onStartMixrecord(unsigned int callId, int result) {
  LOG(INFO) << "onStartMixrecord=" << callId << ",result" << result;
}

void Engine::onStopMixrecord(unsigned int callId, int result) {
  LOG(INFO) << "onStopMixrecord=" << callId << ",result" << result;
}

int Engine::getOption(zarvo::lumo::EngineOption option, void* value) {
  return sdk()->getOption(option, value);
}

std::string Engine::getOption(zarvo::lumo::EngineOption option) { return sdk()->getOption(option); }
