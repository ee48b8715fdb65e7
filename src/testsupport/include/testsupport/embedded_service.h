// Test helpers for everything that talks to the conferencing SDK: the SDK
// engine started on its embedded service through our Engine, a fake H.264
// frame, and a polling wait.
#ifndef TESTSUPPORT_EMBEDDED_SERVICE_H_
#define TESTSUPPORT_EMBEDDED_SERVICE_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_sink.h"

// Polls `done` until it answers true or `timeout` passes.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// An encoded H.264 access unit (one IDR slice NAL unit with a start code) of
// `size` bytes.
std::vector<unsigned char> fakeH264Frame(size_t size);

// The SDK engine started on the embedded service; stopped on destruction.
class EmbeddedService : public IEngineSink {
 public:
  // params: the query of "embedded://?...", empty for plain "embedded".
  // logFile: the SDK log file, empty for none.
  explicit EmbeddedService(const std::string& params = "", const std::string& logFile = "");
  ~EmbeddedService() override;

  // True once the engine reported a successful start-up.
  bool ready();
  // Schedules a room and waits for its id; empty on failure.
  std::string scheduleRoom();
  // Join attempts made in this process so far (the numbering of the
  // join_errors parameter).
  int joinAttempts();
  Engine& engine() { return *m_engine; }

  void onInitResult(int result) override;
  void onScheduleResult(unsigned int callId, int result, const std::string& roomId) override;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_initResult = -1;
  bool m_initDone = false;
  std::map<unsigned int, std::pair<int, std::string>> m_scheduled;
  unsigned int m_nextCallId = 1;
  std::unique_ptr<Engine> m_engine;
};

#endif  // TESTSUPPORT_EMBEDDED_SERVICE_H_
