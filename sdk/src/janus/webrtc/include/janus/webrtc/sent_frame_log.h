// When each video frame of one publisher left it, found again by the frame's
// fingerprint: a hash of the payload of its last RTP packet. Janus rewrites
// the sequence numbers, SSRCs and timestamps it forwards but never an H.264
// payload, so a subscriber in the same process recognises the frame and
// learns its end-to-end latency. A frame repeated (a file played in a loop)
// is found at its latest send.
#ifndef SDK_JANUS_SENT_FRAME_LOG_H_
#define SDK_JANUS_SENT_FRAME_LOG_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "rtc_base/mutex.h"

namespace lumo {
namespace janus {

// FNV-1a over the size and the first and last 32 bytes of a payload.
uint64_t payloadFingerprint(const uint8_t* payload, size_t size);

class SentFrameLog {
 public:
  // The log of a Janus feed, shared by its publisher and its subscribers
  // in this process while any of them holds it.
  static std::shared_ptr<SentFrameLog> forFeed(uint64_t feedId);

  // The sending thread.
  void record(uint64_t fingerprint, int64_t sentUs);
  // Any thread: when the frame was last sent, or -1.
  int64_t sentAtUs(uint64_t fingerprint) const;

  static constexpr int64_t kKeepUs = 10'000'000;  // older sends are forgotten

 private:
  mutable rtc::Mutex mutex_;  // guards both below
  std::unordered_map<uint64_t, int64_t> sentUs_ GUARDED_BY(mutex_);
  std::deque<std::pair<int64_t, uint64_t>> order_
      GUARDED_BY(mutex_);  // (sent, fingerprint), oldest first
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_SENT_FRAME_LOG_H_
