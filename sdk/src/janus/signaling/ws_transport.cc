// The Janus WebSocket API (sub-protocol "janus-protocol"): one connection,
// served by one libwebsockets thread; messages to send wait in a queue
// until the socket is writable.
#include <libwebsockets.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/sdk_log.h"
#include "janus/signaling/janus_transport.h"
#include "janus/signaling/json_fields.h"
#include "rtc_base/mutex.h"

namespace lumo {
namespace janus {
namespace {

// The time-out message in open() spells out 3 s, so the two must change together.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kLoggedUnreadable = 5;  // messages that are not JSON logged per connection

// Callers use open(), send() and close() on their own threads, while the service loop runs
// handle() and, through it, onMessage_ and onFailure_. The two sides meet in the fields guarded by
// mutex_, the stopping_ flag and lws_cancel_service(), which wakes the service thread.
class WsTransport : public JanusTransport {
 public:
  WsTransport(const JanusAddress& address, MessageHandler onMessage, FailureHandler onFailure)
      : address_(address), onMessage_(std::move(onMessage)), onFailure_(std::move(onFailure)) {}
  ~WsTransport() override { close(); }

  // Starts connecting and blocks until handle() reports the outcome or the limit passes. After a
  // failure the context and the thread may still exist; close() or the destructor ends them.
  bool open(std::string* error) override {
    static std::once_flag quiet;
    std::call_once(quiet, [] { lws_set_log_level(0, nullptr); });
    // libwebsockets keeps a pointer to this array, so it is a member that outlasts the context.
    // The empty second entry ends the list.
    protocols_[0] = {"janus-protocol", &WsTransport::callback, 0, 65536, 0, this, 0};
    protocols_[1] = {nullptr, nullptr, 0, 0, 0, nullptr, 0};
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols_;
    info.user = this;
    context_ = lws_create_context(&info);
    if (!context_) {
      *error = "libwebsockets could not start";
      return false;
    }
    lws_client_connect_info connect{};
    connect.context = context_;
    connect.address = address_.host.c_str();
    connect.port = address_.port;
    connect.path = "/";
    connect.host = address_.host.c_str();
    connect.origin = address_.host.c_str();
    connect.protocol = "janus-protocol";
    connect.userdata = this;
    if (!lws_client_connect_via_info(&connect)) {
      *error = "cannot connect to " + address_.wsUrl();
      return false;
    }
    thread_ = std::thread([this] {
      while (!stopping_) lws_service(context_, 0);
    });
    rtc::MutexLock lock(&mutex_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    bool settled = true;
    while (settled && state_ == State::kConnecting) settled = changed_.WaitUntil(&mutex_, deadline);
    // The state is read again because it can change just as the wait runs out; the state decides,
    // not the way the wait ended.
    settled = state_ != State::kConnecting;
    if (state_ == State::kOpen) return true;
    *error = !settled ? "no WebSocket answer from " + address_.wsUrl() + " within 3 s"
                      : "WebSocket connection to " + address_.wsUrl() + " failed: " + failure_;
    return false;
  }

  // True means queued, not sent. The text is queued before the service thread is woken, so the
  // wake-up finds it; a write that fails later ends the connection.
  bool send(const nlohmann::json& message, int, std::string* error) override {
    {
      rtc::MutexLock lock(&mutex_);
      if (state_ != State::kOpen) {
        *error = "WebSocket connection is closed" + (failure_.empty() ? "" : ": " + failure_);
        return false;
      }
      outgoing_.push_back(message.dump());
    }
    lws_cancel_service(context_);  // the service thread asks for writability
    return true;
  }

  void watchSession(uint64_t) override {}  // events arrive on the same socket

  // A second call finds no context and returns. The order matters: stopping_ is set before the
  // wake-up so that the loop ends, and the thread is joined before the context it uses is
  // destroyed. Do not call this from onMessage_ or onFailure_, since the service thread would then
  // join itself.
  void close() override {
    if (!context_) return;
    stopping_ = true;
    lws_cancel_service(context_);
    if (thread_.joinable()) thread_.join();
    lws_context_destroy(context_);
    context_ = nullptr;
  }

 private:
  enum class State { kConnecting, kOpen, kClosed };

  static int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto* self = static_cast<WsTransport*>(lws_context_user(lws_get_context(wsi)));
    return self ? self->handle(wsi, reason, in, len) : 0;
  }

  // For an established connection, returning -1 makes libwebsockets close it.
  int handle(lws* wsi, lws_callback_reasons reason, void* in, size_t len) {
    switch (reason) {
      case LWS_CALLBACK_CLIENT_ESTABLISHED:
        wsi_ = wsi;
        setState(State::kOpen, "");
        break;
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        setState(State::kClosed, in ? std::string(static_cast<const char*>(in), len) : "error");
        break;
      case LWS_CALLBACK_CLIENT_CLOSED:
        wsi_ = nullptr;
        setState(State::kClosed, "closed by the server");
        break;
      case LWS_CALLBACK_CLIENT_RECEIVE:
        // received_ never exceeds the limit, so the subtraction cannot wrap as a sum could. With a
        // limit of 10 and 8 bytes held, a fragment of 3 is refused because 3 > 2.
        if (len > kMaxAnswerBytes - received_.size()) {
          // A message that long is dropped with the connection: there is no
          // telling where the next one would start.
          received_.clear();
          received_.shrink_to_fit();
          // Set before the connection closes, so the later "closed by the server" does not replace
          // this reason and the loss is not reported twice.
          setState(State::kClosed, kAnswerTooLarge);
          return -1;
        }
        received_.append(static_cast<const char*>(in), len);
        if (lws_is_final_fragment(wsi)) {
          const nlohmann::json message = parseAnswer(received_);
          if (!message.is_object() && ++unreadable_ <= kLoggedUnreadable) {
            LUMO_LOG(kWarning) << "janus: WebSocket message ignored, not a Janus answer: "
                               << shownText(received_, 80);
          }
          received_.clear();
          if (message.is_object() && !stopping_) onMessage_(message);
        }
        break;
      case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
        return appendAuthorization(wsi, static_cast<unsigned char**>(in), len);
      case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
        // This wake-up does not belong to the connection, so the stored wsi_ is used; it is null
        // before the connection is made and after it has closed.
        if (wsi_ && hasOutgoing()) lws_callback_on_writable(wsi_);
        break;
      case LWS_CALLBACK_CLIENT_WRITEABLE:
        return writeOne(wsi);
      default:
        break;
    }
    return 0;
  }

  // HTTP Basic authentication on the upgrade request, when the address
  // names a user.
  int appendAuthorization(lws* wsi, unsigned char** position, size_t room) {
    if (address_.user.empty() && address_.password.empty()) return 0;
    const std::string credentials = address_.user + ":" + address_.password;
    // Base64 needs 4 characters for each 3 bytes begun, plus a closing zero. Ten bytes need 17;
    // this gives 4 * (3 + 2) + 4 = 24.
    std::string encoded(4 * (credentials.size() / 3 + 2) + 4, '\0');
    const int n = lws_b64_encode_string(credentials.data(), static_cast<int>(credentials.size()),
                                        encoded.data(), static_cast<int>(encoded.size()));
    if (n < 0) return -1;
    const std::string value = "Basic " + encoded.substr(0, static_cast<size_t>(n));
    return lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_AUTHORIZATION,
                                        reinterpret_cast<const unsigned char*>(value.data()),
                                        static_cast<int>(value.size()), position, *position + room)
               ? -1
               : 0;
  }

  bool hasOutgoing() {
    rtc::MutexLock lock(&mutex_);
    return !outgoing_.empty();
  }

  // Writes one message per writable callback and asks for another while the queue is not empty.
  // The lock is released before writing, so send() does not wait for the socket.
  int writeOne(lws* wsi) {
    std::string text;
    bool more = false;
    {
      rtc::MutexLock lock(&mutex_);
      if (outgoing_.empty()) return 0;
      text = std::move(outgoing_.front());
      outgoing_.pop_front();
      more = !outgoing_.empty();
    }
    // lws_write() puts the frame header into the LWS_PRE bytes in front of the text.
    std::vector<unsigned char> buffer(LWS_PRE + text.size());
    std::copy(text.begin(), text.end(), buffer.begin() + LWS_PRE);
    if (lws_write(wsi, buffer.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) <
        static_cast<int>(text.size())) {
      return -1;
    }
    if (more) lws_callback_on_writable(wsi);
    return 0;
  }

  void setState(State state, const std::string& failure) {
    bool lost = false;
    {
      rtc::MutexLock lock(&mutex_);
      // Only an open connection can be lost: a failed attempt is reported by open() instead, and a
      // repeated close does not count again.
      lost = state == State::kClosed && state_ == State::kOpen;
      if (!failure.empty() && state_ != State::kClosed) failure_ = failure;  // the first reason
      state_ = state;
    }
    changed_.NotifyAll();
    // Called without the lock, so that the handler can call send(), which takes it. Once close()
    // has begun, the end is expected and not reported.
    if (lost && !stopping_) onFailure_("WebSocket connection lost: " + failure);
  }

  const JanusAddress address_;
  const MessageHandler onMessage_;
  const FailureHandler onFailure_;
  lws_protocols protocols_[2];
  lws_context* context_ = nullptr;
  lws* wsi_ = nullptr;    // service thread only
  std::string received_;  // service thread only
  int unreadable_ = 0;    // service thread only
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  rtc::Mutex mutex_;  // guards state_, failure_, outgoing_
  rtc::ConditionVariable changed_;
  State state_ GUARDED_BY(mutex_) = State::kConnecting;
  std::string failure_ GUARDED_BY(mutex_);
  std::deque<std::string> outgoing_ GUARDED_BY(mutex_);
};

}  // namespace

// Nothing is connected yet; that takes open().
std::unique_ptr<JanusTransport> makeWsTransport(const JanusAddress& address,
                                                JanusTransport::MessageHandler onMessage,
                                                JanusTransport::FailureHandler onFailure) {
  return std::make_unique<WsTransport>(address, std::move(onMessage), std::move(onFailure));
}

}  // namespace janus
}  // namespace lumo
