// Per-user counters of one medium (audio or video), written by the threads
// that move media and read by getStats from any thread.
#ifndef SDK_BASE_MEDIA_COUNTERS_H_
#define SDK_BASE_MEDIA_COUNTERS_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/stream_quality.h"
#include "rtc_base/mutex.h"
#include "zarvo/lumo/stats.h"

namespace lumo {

// Packets that several members receive alike (a room's audio reaches every
// member that hears it): the room counts each packet once here, and every
// member's counters attached to it count it as received.
class SharedReceive {
 public:
  // One writer (the room's thread).
  void add(size_t bytes, int64_t latencyUs) {
    bytes_.store(bytes_.load(std::memory_order_relaxed) + static_cast<int64_t>(bytes),
                 std::memory_order_relaxed);
    packets_.store(packets_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    latencyUs_.store(latencyUs_.load(std::memory_order_relaxed) + latencyUs,
                     std::memory_order_relaxed);
  }

 private:
  friend class MediaCounters;
  std::atomic<int64_t> bytes_{0};
  std::atomic<int64_t> packets_{0};
  std::atomic<int64_t> latencyUs_{0};
};

class MediaCounters {
 public:
  void addSent(size_t bytes) {
    bytesSent_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
    packetsSent_.fetch_add(1, std::memory_order_relaxed);
  }
  void addSentPackets(size_t bytes, size_t packets) {
    bytesSent_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
    packetsSent_.fetch_add(static_cast<int64_t>(packets), std::memory_order_relaxed);
  }
  void addReceived(size_t bytes, int64_t latencyUs);
  // packets packets of bytes in all, each with the same latency.
  void addReceivedPackets(size_t bytes, size_t packets, int64_t latencyUs);
  void addLost() { packetsLost_.fetch_add(1, std::memory_order_relaxed); }
  void addNackSent() { nackSent_.fetch_add(1, std::memory_order_relaxed); }
  void addNackReceived() { nackReceived_.fetch_add(1, std::memory_order_relaxed); }
  // Packets built to be sent that never left (refused by the kernel or the
  // SRTP session).
  void addSendsDropped(size_t packets) {
    sendsDropped_.fetch_add(static_cast<int64_t>(packets), std::memory_order_relaxed);
  }
  // Received packets of a stream no subscription negotiated, dropped.
  void addReceiveDropped() { receivesDropped_.fetch_add(1, std::memory_order_relaxed); }
  // A key frame request (PLI) sent for the received video.
  void addPliSent() { plisSent_.fetch_add(1, std::memory_order_relaxed); }
  void setStreams(int sent, int received) {
    streamsSent_.store(sent, std::memory_order_relaxed);
    streamsReceived_.store(received, std::memory_order_relaxed);
  }

  // From now on these counters also receive what shared receives, less
  // what excluded (may be null) receives, each packet with overhead bytes
  // more. An earlier attachment is folded in first. Called on the thread
  // that writes shared (the feeds only grow while attached).
  void attach(std::shared_ptr<const SharedReceive> shared,
              std::shared_ptr<const SharedReceive> excluded, uint32_t overhead);
  // Folds what the attachment received into these counters and ends it.
  void detach();

  // Video: the member asked for deviceId at atUs (the start of its time to
  // the first frame).
  void subscribeRequested(const std::string& deviceId, int64_t atUs);
  // A new subscription to deviceId starts receiving: its record, kept in
  // the statistics from now on (one per subscription, in order).
  std::shared_ptr<StreamQuality> receiveStream(const std::string& deviceId, int64_t nowUs);

  // Records the totals now, for the bit rates (called about every 500 ms).
  void sample(int64_t nowUs);
  void fill(zarvo::lumo::MediaStats* stats, int64_t nowUs) const;

  // Ask for the sending or receiving side's cache line ahead of an add, so
  // that the miss overlaps the work before it.
  void prefetchSent() { __builtin_prefetch(&bytesSent_, 1); }
  void prefetchReceived() { __builtin_prefetch(&bytesReceived_, 1); }

  int64_t bytesSent() const { return bytesSent_.load(std::memory_order_relaxed); }
  int64_t bytesReceived() const;

 private:
  struct Received {
    int64_t bytes = 0;
    int64_t packets = 0;
    int64_t latencyUs = 0;
  };
  struct Attachment {
    std::shared_ptr<const SharedReceive> shared;
    std::shared_ptr<const SharedReceive> excluded;
    uint32_t overhead = 0;
    Received base;  // feedLocked() when attached
  };
  // Under samplesMutex_.
  Received receivedLocked() const REQUIRES(samplesMutex_);
  Received feedLocked() const REQUIRES(samplesMutex_);      // shared less excluded, in all
  Received attachedLocked() const REQUIRES(samplesMutex_);  // since attached
  void detachLocked() REQUIRES(samplesMutex_);
  struct Sample {
    int64_t atUs;
    int64_t sent;
    int64_t received;
  };
  static constexpr int64_t kRateWindowUs = 2'000'000;

  // The sending side (the capturer's caller) and the receiving side (the
  // room's thread) write different cache lines.
  alignas(64) std::atomic<int64_t> bytesSent_{0};
  std::atomic<int64_t> packetsSent_{0};
  std::atomic<int64_t> sendsDropped_{0};
  alignas(64) std::atomic<int64_t> bytesReceived_{0};
  std::atomic<int64_t> packetsReceived_{0};
  std::atomic<int64_t> packetsLost_{0};
  std::atomic<int64_t> receivesDropped_{0};
  std::atomic<int64_t> plisSent_{0};
  std::atomic<int32_t> nackSent_{0};
  std::atomic<int32_t> nackReceived_{0};
  std::atomic<int64_t> latencyUsSum_{0};
  std::atomic<int32_t> streamsSent_{0};
  std::atomic<int32_t> streamsReceived_{0};
  mutable rtc::Mutex samplesMutex_;  // guards samples_ and attachment_
  std::deque<Sample> samples_ GUARDED_BY(samplesMutex_);
  Attachment attachment_ GUARDED_BY(samplesMutex_);
  mutable rtc::Mutex streamsMutex_;  // guards the two below
  std::map<std::string, int64_t> requestedUs_
      GUARDED_BY(streamsMutex_);  // device id -> when asked for
  std::vector<std::shared_ptr<StreamQuality>> streams_ GUARDED_BY(streamsMutex_);
};

}  // namespace lumo

#endif  // SDK_BASE_MEDIA_COUNTERS_H_
