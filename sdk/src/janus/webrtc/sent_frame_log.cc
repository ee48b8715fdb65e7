/*
 * Remembers when recently sent payloads went out, so that another holder of the same feed's log
 * can look up the send time from the payload bytes alone. Both sides reduce a payload to a
 * fingerprint: one records it with a time, the other asks for it and gets -1 when it is unknown or
 * already dropped. The registry holds logs weakly, so a log lives as long as its users and is
 * swept on a later forFeed call.
 */
#include "janus/webrtc/sent_frame_log.h"

#include <algorithm>
#include <map>

namespace lumo {
namespace janus {
namespace {

constexpr size_t kEdgeBytes = 32;

struct Registry {
  rtc::Mutex mutex;
  std::map<uint64_t, std::weak_ptr<SentFrameLog>> logs GUARDED_BY(mutex);  // feed id ->
};

Registry& registry() {
  static Registry* instance = new Registry();  // outlives every user
  return *instance;
}

}  // namespace

uint64_t payloadFingerprint(const uint8_t* payload, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  auto mix = [&hash](uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  };
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(size >> shift));
  const size_t head = std::min(size, kEdgeBytes);
  for (size_t i = 0; i < head; ++i) mix(payload[i]);
  // Starts the tail after the head so no byte is mixed twice: 40 bytes give 0-31 and 32-39, 100
  // bytes give 0-31 and 68-99.
  for (size_t i = std::max(head, size - std::min(size, kEdgeBytes)); i < size; ++i) {
    mix(payload[i]);
  }
  return hash;
}

std::shared_ptr<SentFrameLog> SentFrameLog::forFeed(uint64_t feedId) {
  Registry& reg = registry();
  rtc::MutexLock lock(&reg.mutex);
  for (auto it = reg.logs.begin(); it != reg.logs.end();) {
    it = it->second.expired() ? reg.logs.erase(it) : std::next(it);
  }
  std::weak_ptr<SentFrameLog>& slot = reg.logs[feedId];
  std::shared_ptr<SentFrameLog> log = slot.lock();
  if (!log) {
    log = std::make_shared<SentFrameLog>();
    slot = log;
  }
  return log;
}

void SentFrameLog::record(uint64_t fingerprint, int64_t sentUs) {
  rtc::MutexLock lock(&mutex_);
  sentUs_[fingerprint] = sentUs;
  order_.emplace_back(sentUs, fingerprint);
  while (!order_.empty() && order_.front().first < sentUs - kKeepUs) {
    auto entry = sentUs_.find(order_.front().second);
    // A fingerprint recorded again has a newer time in the map; its older queue entry must not
    // erase that.
    if (entry != sentUs_.end() && entry->second == order_.front().first) sentUs_.erase(entry);
    order_.pop_front();
  }
}

int64_t SentFrameLog::sentAtUs(uint64_t fingerprint) const {
  rtc::MutexLock lock(&mutex_);
  auto it = sentUs_.find(fingerprint);
  return it == sentUs_.end() ? -1 : it->second;
}

}  // namespace janus
}  // namespace lumo
