#include "testsupport/embedded_service.h"

#include <thread>

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<unsigned char> fakeH264Frame(size_t size) {
  std::vector<unsigned char> frame(size < 6 ? 6 : size, 0xAB);
  frame[0] = 0;
  frame[1] = 0;
  frame[2] = 0;
  frame[3] = 1;
  frame[4] = 0x65;  // IDR slice
  return frame;
}

EmbeddedService::EmbeddedService(const std::string& params, const std::string& logFile) {
  std::string server = params.empty() ? "embedded" : "embedded://?" + params;
  m_engine = std::make_unique<Engine>(server, "trial_ident", "spare_value", "info", logFile);
  if (!m_engine->init(this)) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_initDone; });
}

EmbeddedService::~EmbeddedService() { m_engine.reset(); }

bool EmbeddedService::ready() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_initDone && m_initResult == 0;
}

std::string EmbeddedService::scheduleRoom() {
  unsigned int callId;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    callId = m_nextCallId++;
  }
  zarvo::lumo::RoomInfo info;
  info.roomName = "benchmark test";
  if (m_engine->schedule(callId, info) != 0) return "";
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_changed.wait_for(lock, std::chrono::seconds(10),
                          [&] { return m_scheduled.count(callId) > 0; })) {
    return "";
  }
  const auto& outcome = m_scheduled[callId];
  return outcome.first == 0 ? outcome.second : "";
}

int EmbeddedService::joinAttempts() {
  int attempts = 0;
  m_engine->getOption(zarvo::lumo::kEngineOptionJoinAttempts, &attempts);
  return attempts;
}

void EmbeddedService::onInitResult(int result) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initResult = result;
    m_initDone = true;
  }
  m_changed.notify_all();
}

void EmbeddedService::onScheduleResult(unsigned int callId, int result, const std::string& roomId) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scheduled[callId] = {result, roomId};
  }
  m_changed.notify_all();
}
