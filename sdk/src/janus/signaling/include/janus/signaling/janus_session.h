// One Janus session over one transport: requests matched to their answers
// by transaction, plugin handles with their event listeners, keep-alives at
// a third of the server's session time-out, and the loss of the server
// reported once.
#ifndef SDK_JANUS_JANUS_SESSION_H_
#define SDK_JANUS_JANUS_SESSION_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "janus/signaling/janus_address.h"
#include "janus/signaling/janus_transport.h"
#include "rtc_base/mutex.h"

namespace lumo {
namespace janus {

// The outcome of a request: ok, or the server's (or the transport's) own
// error text.
struct JanusReply {
  bool ok = false;
  int code = 0;         // Janus or plugin error code; 0 for a transport failure
  std::string error;    // the server's reason, or why no answer came
  nlohmann::json body;  // the final answer ("success" or "event")

  // The plugin's data of the answer (plugindata.data), or null.
  const nlohmann::json& pluginData() const;
  const nlohmann::json* jsep() const;
};

class JanusSession {
 public:
  using EventListener = std::function<void(const nlohmann::json& event)>;
  using LossListener = std::function<void(const std::string& reason)>;

  // Connects and creates the session. Null with the server's or the
  // transport's error text.
  static std::shared_ptr<JanusSession> connect(const JanusAddress& address, LossListener onLoss,
                                               std::string* error);
  ~JanusSession();

  // Sends request (transaction and session added; handleId when not 0)
  // and waits for the final answer: the synchronous reply, or, when the
  // server only acknowledges, the event that completes the transaction.
  JanusReply call(nlohmann::json request, uint64_t handleId = 0, int timeoutMs = 10000);
  // A message to a plugin handle ("janus":"message" with body and jsep).
  JanusReply message(uint64_t handleId, nlohmann::json body, const nlohmann::json& jsep = nullptr,
                     int timeoutMs = 10000);

  // Attaches a plugin handle; 0 with *error on failure. Events of the handle
  // that answer no request of ours go to listener (on a transport thread).
  uint64_t attach(const std::string& plugin, EventListener listener, std::string* error);
  void detach(uint64_t handleId);  // tells the server, forgets the listener

  uint64_t id() const { return id_; }
  int keepAliveMs() const { return keepAliveMs_; }
  bool lost() const { return lost_.load(); }
  // Ends the session on the server (when still reachable) and stops.
  void destroy();

 private:
  struct Pending {
    bool done = false;
    bool ackIsFinal = false;  // keep-alives are answered with an ack only
    nlohmann::json answer;
  };

  explicit JanusSession(LossListener onLoss);
  bool start(const JanusAddress& address, std::string* error);
  void onMessage(const nlohmann::json& message);
  void onFailure(const std::string& reason);
  void keepAlive();
  std::string nextTransaction();
  std::string lossText();

  const LossListener onLoss_;
  std::unique_ptr<JanusTransport> transport_;
  uint64_t id_ = 0;
  int keepAliveMs_ = 20000;
  std::atomic<bool> lost_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> nextTransaction_{1};
  rtc::Mutex mutex_;  // guards pending_, listeners_, lossReason_, the stray answers
  rtc::ConditionVariable answered_;
  std::string lossReason_ GUARDED_BY(mutex_);
  int strayAnswers_ GUARDED_BY(mutex_) = 0;  // answers whose transaction matched no request
  std::string lastStray_ GUARDED_BY(mutex_);
  std::map<std::string, std::shared_ptr<Pending>> pending_ GUARDED_BY(mutex_);
  std::map<uint64_t, std::shared_ptr<EventListener>> listeners_ GUARDED_BY(mutex_);
  rtc::Mutex keepAliveMutex_;
  rtc::ConditionVariable keepAliveWake_;
  std::thread keepAliveThread_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_JANUS_SESSION_H_
