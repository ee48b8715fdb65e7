// The Janus HTTP API: each request is a POST to /janus[/session[/handle]]
// whose answer is the reply; events come from a long poll GET on the session.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "janus/signaling/http_client.h"
#include "janus/signaling/janus_transport.h"
#include "janus/signaling/json_fields.h"
#include "rtc_base/mutex.h"

namespace lumo {
namespace janus {
namespace {

// Upper limit for a POST: a caller asking for 15000 ms gets 10000, one asking for 2000 keeps 2000.
constexpr int kRequestTimeoutMs = 10000;
constexpr int kPollTimeoutMs = 40000;  // Janus answers an idle poll after 30 s

// Requests run on the threads that call send, events on one poll thread, so the message handler
// can be entered from several threads at once. Both kinds of transfer watch stopping_, which is
// how close cuts them short.
class HttpTransport : public JanusTransport {
 public:
  HttpTransport(const JanusAddress& address, MessageHandler onMessage, FailureHandler onFailure)
      : base_(address.httpBase()),
        user_(address.user),
        password_(address.password),
        onMessage_(std::move(onMessage)),
        onFailure_(std::move(onFailure)) {}
  ~HttpTransport() override { close(); }

  bool open(std::string*) override { return true; }

  // Blocks until the answer is in and hands it to onMessage_ on the calling thread before
  // returning true, so a caller must not hold a lock that the handler takes.
  bool send(const nlohmann::json& message, int timeoutMs, std::string* error) override {
    nlohmann::json body = message;
    std::string url = base_;
    // The ids move from the JSON into the path: session 12 with handle 34 posts to base_/12/34,
    // and neither id stays in the body. A handle without a session is left in the body.
    if (body.contains("session_id")) {
      url += "/" + std::to_string(body["session_id"].get<uint64_t>());
      body.erase("session_id");
      if (body.contains("handle_id")) {
        url += "/" + std::to_string(body["handle_id"].get<uint64_t>());
        body.erase("handle_id");
      }
    }
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body.dump();
    request.timeoutMs = std::min(timeoutMs, kRequestTimeoutMs);
    request.maxBodyBytes = kMaxAnswerBytes;
    request.user = user_;
    request.password = password_;
    request.cancel = &stopping_;
    const HttpResponse response = sendHttp(request);
    if (response.tooLarge) {
      *error = kAnswerTooLarge;
      return false;
    }
    // An error status that came with a body goes on to the parser, so that the server's own JSON
    // error can reach the handler.
    if (!response.error.empty() && response.body.empty()) {
      *error = response.error;
      return false;
    }
    nlohmann::json answer = parseAnswer(response.body);
    if (answer.is_discarded() || !answer.is_object()) {
      *error = "not a Janus answer: " + shownText(response.body, 200);
      return false;
    }
    // The answer to a POST is the answer to its request: one naming another
    // transaction is refused; one naming none (a parse error) is ours.
    const std::string sent = textField(message, "transaction");
    const std::string answered = textField(answer, "transaction");
    if (answered.empty()) {
      // Filled in so that the receiver can match the answer to its request by transaction as
      // usual.
      answer["transaction"] = sent;
    } else if (answered != sent) {
      *error = "the server answered another transaction (\"" + shownText(answered, 40) +
               "\" instead of \"" + sent + "\")";
      return false;
    }
    onMessage_(answer);
    return true;
  }

  void watchSession(uint64_t sessionId) override {
    rtc::MutexLock lock(&mutex_);
    // One poll thread per transport: a later call changes nothing, even with another session id.
    if (poller_.joinable()) return;
    poller_ = std::thread([this, sessionId] { poll(sessionId); });
  }

  void close() override {
    // Set before the join, so that a poll waiting on the server is abandoned rather than waited
    // out for up to 40 s.
    stopping_ = true;
    std::thread poller;
    {
      rtc::MutexLock lock(&mutex_);
      // Taken out under the lock but joined outside it, so mutex_ is not held during the wait. A
      // second close, such as the destructor's, finds no thread to join. The poll thread cannot
      // join itself, so handlers running on it must not call close.
      poller.swap(poller_);
    }
    if (poller.joinable()) poller.join();
  }

 private:
  void poll(uint64_t sessionId) {
    HttpRequest request;
    request.url = base_ + "/" + std::to_string(sessionId) + "?maxev=20";
    request.timeoutMs = kPollTimeoutMs;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.user = user_;
    request.password = password_;
    request.cancel = &stopping_;
    while (!stopping_) {
      const HttpResponse response = sendHttp(request);
      // A transfer cut short by close comes back as an error; returning here keeps it from being
      // reported as a lost connection.
      if (stopping_) return;
      if (!response.ok()) {
        onFailure_("event poll failed: " + (response.tooLarge ? kAnswerTooLarge : response.error));
        return;
      }
      const nlohmann::json events = parseAnswer(response.body);
      // An answer may be a batch of events, passed on one by one in order, or a single event
      // object.
      if (events.is_array()) {
        for (const auto& event : events) onMessage_(event);
      } else if (events.is_object()) {
        onMessage_(events);
        // The handler sees the error message first, then the failure is reported and polling ends,
        // so onFailure_ runs at most once per poll thread.
        if (textField(events, "janus") == "error") {
          const std::string reason = textField(field(events, "error"), "reason");
          onFailure_(reason.empty() ? "session lost" : reason);
          return;
        }
      }
    }
  }

  const std::string base_;
  const std::string user_;
  const std::string password_;
  const MessageHandler onMessage_;
  const FailureHandler onFailure_;
  // Never reset, so a closed transport cannot be used again.
  std::atomic<bool> stopping_{false};
  rtc::Mutex mutex_;  // guards poller_
  std::thread poller_ GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<JanusTransport> makeHttpTransport(const JanusAddress& address,
                                                  JanusTransport::MessageHandler onMessage,
                                                  JanusTransport::FailureHandler onFailure) {
  return std::make_unique<HttpTransport>(address, std::move(onMessage), std::move(onFailure));
}

}  // namespace janus
}  // namespace lumo
