/*
 * Adds up a member's traffic from two sources: its own atomic counters, and the growth of a shared
 * feed since the member was attached to it. Readers combine the two under samplesMutex_, and
 * detaching moves the feed's share into the atomics under the same lock, so a packet is not
 * counted twice or missed. Periodic samples of the totals give fill its bit rates, while
 * per-camera records are kept under a separate lock.
 */
#include "base/media_counters.h"

#include <algorithm>

namespace lumo {

void MediaCounters::addReceived(size_t bytes, int64_t latencyUs) {
  bytesReceived_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
  packetsReceived_.fetch_add(1, std::memory_order_relaxed);
  latencyUsSum_.fetch_add(latencyUs, std::memory_order_relaxed);
}

void MediaCounters::addReceivedPackets(size_t bytes, size_t packets, int64_t latencyUs) {
  bytesReceived_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
  packetsReceived_.fetch_add(static_cast<int64_t>(packets), std::memory_order_relaxed);
  // The sum is weighted by packet, because fill divides it by the packet count: 3 packets at 2000
  // us add 6000.
  latencyUsSum_.fetch_add(latencyUs * static_cast<int64_t>(packets), std::memory_order_relaxed);
}

void MediaCounters::attach(std::shared_ptr<const SharedReceive> shared,
                           std::shared_ptr<const SharedReceive> excluded, uint32_t overhead) {
  rtc::MutexLock lock(&samplesMutex_);
  // Must come before the fields are overwritten, or what the earlier attachment received would be
  // lost.
  detachLocked();
  attachment_.shared = std::move(shared);
  attachment_.excluded = std::move(excluded);
  attachment_.overhead = overhead;
  // Read last, since feedLocked uses the feeds just stored; it dereferences shared unchecked, so
  // shared must not be null here.
  attachment_.base = feedLocked();
}

void MediaCounters::detach() {
  rtc::MutexLock lock(&samplesMutex_);
  detachLocked();
}

void MediaCounters::detachLocked() {
  if (!attachment_.shared) return;
  const Received got = attachedLocked();
  bytesReceived_.fetch_add(got.bytes, std::memory_order_relaxed);
  packetsReceived_.fetch_add(got.packets, std::memory_order_relaxed);
  latencyUsSum_.fetch_add(got.latencyUs, std::memory_order_relaxed);
  attachment_ = Attachment{};
}

MediaCounters::Received MediaCounters::feedLocked() const {
  Received got;
  auto read = [](const SharedReceive& feed, int sign, Received& into) {
    into.bytes += sign * feed.bytes_.load(std::memory_order_relaxed);
    into.packets += sign * feed.packets_.load(std::memory_order_relaxed);
    into.latencyUs += sign * feed.latencyUs_.load(std::memory_order_relaxed);
  };
  read(*attachment_.shared, 1, got);
  if (attachment_.excluded) read(*attachment_.excluded, -1, got);
  return got;
}

MediaCounters::Received MediaCounters::attachedLocked() const {
  if (!attachment_.shared) return Received{};
  Received got = feedLocked();
  got.bytes -= attachment_.base.bytes;
  got.packets -= attachment_.base.packets;
  got.latencyUs -= attachment_.base.latencyUs;
  // Applied after the base is subtracted, so that only packets since the attachment carry the
  // overhead. With a base of 10 packets and 1000 bytes, a feed now at 15 and 1500, and an overhead
  // of 12, the result is 500 + 5 * 12 = 560 bytes.
  got.bytes += got.packets * attachment_.overhead;
  return got;
}

MediaCounters::Received MediaCounters::receivedLocked() const {
  Received got = attachedLocked();
  got.bytes += bytesReceived_.load(std::memory_order_relaxed);
  got.packets += packetsReceived_.load(std::memory_order_relaxed);
  got.latencyUs += latencyUsSum_.load(std::memory_order_relaxed);
  return got;
}

int64_t MediaCounters::bytesReceived() const {
  rtc::MutexLock lock(&samplesMutex_);
  return receivedLocked().bytes;
}

void MediaCounters::subscribeRequested(const std::string& deviceId, int64_t atUs) {
  rtc::MutexLock lock(&streamsMutex_);
  requestedUs_[deviceId] = atUs;
}

std::shared_ptr<StreamQuality> MediaCounters::receiveStream(const std::string& deviceId,
                                                            int64_t nowUs) {
  rtc::MutexLock lock(&streamsMutex_);
  int64_t since = nowUs;
  auto requested = requestedUs_.find(deviceId);
  if (requested != requestedUs_.end()) {
    // The wait counts from the request, but never from a time after nowUs. The request is then
    // erased, so a later subscription does not inherit it.
    since = std::min(since, requested->second);
    requestedUs_.erase(requested);
  }
  streams_.push_back(std::make_shared<StreamQuality>(deviceId, since));
  return streams_.back();
}

// Drops the front sample only while the next one is already a full window old, so the rates span
// about 2 s. With samples every 500 ms, the one from 0 s goes at 2.5 s.
void MediaCounters::sample(int64_t nowUs) {
  rtc::MutexLock lock(&samplesMutex_);
  samples_.push_back({nowUs, bytesSent(), receivedLocked().bytes});
  while (samples_.size() > 2 && samples_[1].atUs <= nowUs - kRateWindowUs) samples_.pop_front();
}

void MediaCounters::fill(zarvo::lumo::MediaStats* stats, int64_t nowUs) const {
  rtc::MutexLock lock(&samplesMutex_);
  const Received received = receivedLocked();
  stats->bytes_sent = bytesSent();
  stats->bytes_received = received.bytes;
  stats->packets_sent = packetsSent_.load(std::memory_order_relaxed);
  stats->packets_send_dropped = sendsDropped_.load(std::memory_order_relaxed);
  stats->packets_receive_dropped = receivesDropped_.load(std::memory_order_relaxed);
  stats->plis_sent = plisSent_.load(std::memory_order_relaxed);
  stats->packets_received = received.packets;
  stats->packets_lost = packetsLost_.load(std::memory_order_relaxed);
  // Lost packets are not among the received, so the sum is the base of the percentage: 95 received
  // and 5 lost give 5, with fractions cut off.
  const int64_t expected = stats->packets_received + stats->packets_lost;
  stats->lostpercent =
      expected > 0 ? static_cast<int32_t>(stats->packets_lost * 100 / expected) : 0;
  stats->nack_sent = nackSent_.load(std::memory_order_relaxed);
  stats->nack_received = nackReceived_.load(std::memory_order_relaxed);
  stats->latency = stats->packets_received > 0
                       ? static_cast<int32_t>(received.latencyUs / stats->packets_received / 1000)
                       : 0;
  stats->streams_sent = streamsSent_.load(std::memory_order_relaxed);
  stats->streams_received = streamsReceived_.load(std::memory_order_relaxed);
  {
    // Taken while samplesMutex_ is held; code that needs both locks must keep this order to avoid
    // a deadlock.
    rtc::MutexLock streams(&streamsMutex_);
    stats->received_streams.resize(streams_.size());
    for (size_t i = 0; i < streams_.size(); ++i) {
      streams_[i]->fill(&stats->received_streams[i], nowUs);
    }
  }
  if (!stats->received_streams.empty()) sumReceivedStreams(stats);
  if (samples_.empty()) return;
  const Sample& oldest = samples_.front();
  const int64_t spanUs = nowUs - oldest.atUs;
  // Too short a span gives no usable rate and could divide by zero, so the bit rate fields stay as
  // the caller passed them. Otherwise 250,000 bytes over 2 s give 1,000,000 bits per second.
  if (spanUs < 100'000) return;
  stats->bps_sent =
      static_cast<int32_t>((stats->bytes_sent - oldest.sent) * 8 * 1'000'000 / spanUs);
  stats->bps_received =
      static_cast<int32_t>((stats->bytes_received - oldest.received) * 8 * 1'000'000 / spanUs);
}

}  // namespace lumo
