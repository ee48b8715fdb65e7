#include "janus/signaling/janus_session.h"

#include <algorithm>
#include <chrono>

#include "base/sdk_log.h"
#include "janus/signaling/json_fields.h"

namespace lumo {
namespace janus {

namespace {

// The error of an answer: Janus's own ("janus":"error") or the plugin's
// (plugindata.data.error_code / error). Empty when the answer is a success.
bool answerError(const nlohmann::json& answer, int* code, std::string* reason) {
  if (textField(answer, "janus") == "error") {
    const nlohmann::json& error = field(answer, "error");
    *code = codeField(error, "code");
    *reason = textField(error, "reason");
    if (reason->empty()) *reason = "error";
    return true;
  }
  const nlohmann::json& data = field(field(answer, "plugindata"), "data");
  if (!field(data, "error_code").is_null()) {
    *code = codeField(data, "error_code");
    *reason = textField(data, "error");
    if (reason->empty()) *reason = "plugin error";
    return true;
  }
  return false;
}

// Keep-alives go at a third of the server's session time-out (seconds;
// 0: none), within limits: a value outside them is not believed.
constexpr int64_t kDefaultSessionTimeoutS = 60;
constexpr int64_t kMaxSessionTimeoutS = 24 * 3600;
constexpr int64_t kMinKeepAliveMs = 500;
constexpr int64_t kMaxKeepAliveMs = 20000;

int keepAliveIntervalMs(const nlohmann::json& info) {
  const nlohmann::json& given = field(info, "session-timeout");
  int64_t timeoutS = intField(info, "session-timeout", -1, 0, kMaxSessionTimeoutS);
  if (timeoutS < 0) {
    if (!given.is_null()) {
      LUMO_LOG(kWarning) << "janus: session-timeout " << given.dump().substr(0, 40)
                         << " out of range (0 to " << kMaxSessionTimeoutS << " s), taken as "
                         << kDefaultSessionTimeoutS << " s";
    }
    timeoutS = kDefaultSessionTimeoutS;
  }
  if (timeoutS == 0) return static_cast<int>(kMaxKeepAliveMs);
  return static_cast<int>(std::clamp(timeoutS * 1000 / 3, kMinKeepAliveMs, kMaxKeepAliveMs));
}

// At most this many answers to unknown transactions are logged per session.
constexpr int kLoggedStrayAnswers = 5;

}  // namespace

const nlohmann::json& JanusReply::pluginData() const {
  return field(field(body, "plugindata"), "data");
}

const nlohmann::json* JanusReply::jsep() const {
  const nlohmann::json& jsep = field(body, "jsep");
  return jsep.is_object() ? &jsep : nullptr;
}

JanusSession::JanusSession(LossListener onLoss) : onLoss_(std::move(onLoss)) {}

std::shared_ptr<JanusSession> JanusSession::connect(const JanusAddress& address,
                                                    LossListener onLoss, std::string* error) {
  std::shared_ptr<JanusSession> session(new JanusSession(std::move(onLoss)));
  if (!session->start(address, error)) {
    session->destroy();
    return nullptr;
  }
  return session;
}

bool JanusSession::start(const JanusAddress& address, std::string* error) {
  auto onMessage = [this](const nlohmann::json& m) { this->onMessage(m); };
  auto onFailure = [this](const std::string& reason) { this->onFailure(reason); };
  transport_ = address.websocket ? makeWsTransport(address, onMessage, onFailure)
                                 : makeHttpTransport(address, onMessage, onFailure);
  if (!transport_->open(error)) return false;
  const JanusReply info = call({{"janus", "info"}});
  if (!info.ok) {
    *error = info.error;
    return false;
  }
  if (textField(info.body, "janus") != "server_info" ||
      field(field(info.body, "plugins"), "janus.plugin.videoroom").is_null()) {
    *error = "the server is not a Janus with the VideoRoom plugin";
    return false;
  }
  keepAliveMs_ = keepAliveIntervalMs(info.body);
  const JanusReply created = call({{"janus", "create"}});
  if (!created.ok) {
    *error = created.error;
    return false;
  }
  id_ = idField(field(created.body, "data"), "id");
  if (id_ == 0) {
    *error = "no session id in the answer to create";
    return false;
  }
  transport_->watchSession(id_);
  keepAliveThread_ = std::thread([this] { keepAlive(); });
  LUMO_LOG(kInfo) << "janus session " << id_ << " open, keep-alive every " << keepAliveMs_ << " ms";
  return true;
}

JanusSession::~JanusSession() { destroy(); }

void JanusSession::destroy() {
  if (stopping_.exchange(true)) return;
  if (id_ != 0 && !lost_) {
    nlohmann::json request = {
        {"janus", "destroy"}, {"session_id", id_}, {"transaction", nextTransaction()}};
    std::string ignored;
    transport_->send(request, 3000, &ignored);  // the answer is not waited for
  }
  {
    rtc::MutexLock lock(&keepAliveMutex_);
    keepAliveWake_.NotifyAll();
  }
  if (keepAliveThread_.joinable()) keepAliveThread_.join();
  if (transport_) transport_->close();
  {
    rtc::MutexLock lock(&mutex_);
    listeners_.clear();
  }
  answered_.NotifyAll();
}

std::string JanusSession::nextTransaction() {
  return "lumo" + std::to_string(nextTransaction_.fetch_add(1));
}

std::string JanusSession::lossText() {
  rtc::MutexLock lock(&mutex_);
  return "connection to the Janus server lost" + (lossReason_.empty() ? "" : ": " + lossReason_);
}

JanusReply JanusSession::call(nlohmann::json request, uint64_t handleId, int timeoutMs) {
  JanusReply reply;
  if (lost_) {
    reply.error = lossText();
    return reply;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string transaction = nextTransaction();
  request["transaction"] = transaction;
  if (id_ != 0) request["session_id"] = id_;
  if (handleId != 0) request["handle_id"] = handleId;
  auto pending = std::make_shared<Pending>();
  pending->ackIsFinal = request.value("janus", "") == "keepalive";
  int strayBefore = 0;
  {
    rtc::MutexLock lock(&mutex_);
    pending_[transaction] = pending;
    strayBefore = strayAnswers_;
  }
  std::string sendError;
  const bool sent = transport_->send(request, timeoutMs, &sendError);
  rtc::MutexLock lock(&mutex_);
  if (sent) {
    // One deadline for sending and answering.
    while (!pending->done && !lost_ && !stopping_) {
      if (!answered_.WaitUntil(&mutex_, deadline)) break;
    }
  }
  pending_.erase(transaction);
  if (!sent) {
    reply.error = sendError;
  } else if (!pending->done && lost_) {
    reply.error =
        "connection to the Janus server lost" + (lossReason_.empty() ? "" : ": " + lossReason_);
  } else if (!pending->done) {
    reply.error = "no answer from the Janus server to \"" + request.value("janus", "") +
                  "\" within " + std::to_string(timeoutMs / 1000) + " s";
    if (strayAnswers_ > strayBefore) {
      reply.error += " (" + std::to_string(strayAnswers_ - strayBefore) +
                     " answers to unknown transactions ignored, the last \"" + lastStray_ + "\")";
    }
  } else if (!answerError(pending->answer, &reply.code, &reply.error)) {
    reply.ok = true;
  }
  reply.body = std::move(pending->answer);
  return reply;
}

JanusReply JanusSession::message(uint64_t handleId, nlohmann::json body, const nlohmann::json& jsep,
                                 int timeoutMs) {
  nlohmann::json request = {{"janus", "message"}, {"body", std::move(body)}};
  if (!jsep.is_null()) request["jsep"] = jsep;
  return call(std::move(request), handleId, timeoutMs);
}

uint64_t JanusSession::attach(const std::string& plugin, EventListener listener,
                              std::string* error) {
  const JanusReply reply = call({{"janus", "attach"}, {"plugin", plugin}});
  if (!reply.ok) {
    *error = reply.error;
    return 0;
  }
  const uint64_t handleId = idField(field(reply.body, "data"), "id");
  if (handleId == 0) {
    *error = "no handle id in the answer to attach";
    return 0;
  }
  rtc::MutexLock lock(&mutex_);
  listeners_[handleId] = std::make_shared<EventListener>(std::move(listener));
  return handleId;
}

void JanusSession::detach(uint64_t handleId) {
  {
    rtc::MutexLock lock(&mutex_);
    listeners_.erase(handleId);
  }
  if (!lost_ && !stopping_) call({{"janus", "detach"}}, handleId, 3000);
}

void JanusSession::onMessage(const nlohmann::json& message) {
  const std::string kind = textField(message, "janus");
  std::shared_ptr<EventListener> listener;
  {
    rtc::MutexLock lock(&mutex_);
    const std::string transaction = textField(message, "transaction");
    auto it = transaction.empty() ? pending_.end() : pending_.find(transaction);
    if (kind == "ack" && (it == pending_.end() || !it->second->ackIsFinal)) {
      return;  // the answer proper comes later as an event
    }
    if (it != pending_.end()) {
      it->second->done = true;
      it->second->answer = message;
      answered_.NotifyAll();
      return;
    }
    if (!transaction.empty()) {
      // A late answer (its request gave up) or a server mixing up
      // transactions: it answers nothing of ours and is no event either.
      if (++strayAnswers_ <= kLoggedStrayAnswers) {
        LUMO_LOG(kWarning) << "janus: answer to unknown transaction \""
                           << shownText(transaction, 40) << "\" ignored";
      }
      lastStray_ = shownText(transaction, 40);
      return;
    }
    auto found = listeners_.find(idField(message, "sender"));
    if (found != listeners_.end()) listener = found->second;
  }
  if (listener && *listener) (*listener)(message);
}

void JanusSession::onFailure(const std::string& reason) {
  if (stopping_) return;
  {
    rtc::MutexLock lock(&mutex_);
    if (lost_) return;
    lossReason_ = reason;
    lost_ = true;
  }
  LUMO_LOG(kError) << "janus session " << id_ << " lost: " << reason;
  answered_.NotifyAll();
  {
    rtc::MutexLock lock(&keepAliveMutex_);
    keepAliveWake_.NotifyAll();
  }
  if (onLoss_) onLoss_(reason);
}

void JanusSession::keepAlive() {
  while (true) {
    {
      rtc::MutexLock lock(&keepAliveMutex_);
      if (stopping_ || lost_) return;
      keepAliveWake_.WaitFor(&keepAliveMutex_, std::chrono::milliseconds(keepAliveMs_));
      if (stopping_ || lost_) return;
    }
    const JanusReply reply = call({{"janus", "keepalive"}}, 0, std::max(keepAliveMs_, 3000));
    {
      rtc::MutexLock lock(&keepAliveMutex_);
      if (reply.ok || stopping_ || lost_) continue;
    }
    onFailure("keep-alive refused: " + reply.error);
    return;
  }
}

}  // namespace janus
}  // namespace lumo
