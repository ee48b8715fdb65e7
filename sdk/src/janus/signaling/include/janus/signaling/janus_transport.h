// How Janus API messages travel: HTTP (requests plus a long poll for
// events) or one WebSocket. Every message from the server, answers and
// events alike, goes to the message handler; a lost connection goes to the
// failure handler once.
#ifndef SDK_JANUS_JANUS_TRANSPORT_H_
#define SDK_JANUS_JANUS_TRANSPORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "janus/signaling/janus_address.h"

namespace lumo {
namespace janus {

// The most a server's answer (HTTP body or WebSocket message) may hold.
inline constexpr size_t kMaxAnswerBytes = 1 << 20;
inline constexpr const char* kAnswerTooLarge = "answer too large (more than 1 MiB)";

class JanusTransport {
 public:
  using MessageHandler = std::function<void(const nlohmann::json&)>;
  using FailureHandler = std::function<void(const std::string& reason)>;

  virtual ~JanusTransport() = default;
  // Connects (WebSocket) or checks nothing (HTTP). False with the reason.
  virtual bool open(std::string* error) = 0;
  // Sends one message (with its transaction), giving up after timeoutMs.
  // False with the reason when it could not be sent or, over HTTP, when the
  // answer was refused (too large, not JSON, another transaction's); the
  // answer arrives through the message handler.
  virtual bool send(const nlohmann::json& message, int timeoutMs, std::string* error) = 0;
  // The session whose events are to be fetched (HTTP long poll).
  virtual void watchSession(uint64_t sessionId) = 0;
  // Stops every thread; no handler is called after it returns.
  virtual void close() = 0;
};

std::unique_ptr<JanusTransport> makeHttpTransport(const JanusAddress& address,
                                                  JanusTransport::MessageHandler onMessage,
                                                  JanusTransport::FailureHandler onFailure);
std::unique_ptr<JanusTransport> makeWsTransport(const JanusAddress& address,
                                                JanusTransport::MessageHandler onMessage,
                                                JanusTransport::FailureHandler onFailure);

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_JANUS_TRANSPORT_H_
