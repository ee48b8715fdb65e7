#include "base/media_counters.h"

namespace lumo {

void MediaCounters::addReceived(size_t bytes, int64_t latencyUs) {
  bytesReceived_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
  packetsReceived_.fetch_add(1, std::memory_order_relaxed);
  latencyUsSum_.fetch_add(latencyUs, std::memory_order_relaxed);
}

void MediaCounters::addReceivedPackets(size_t bytes, size_t packets, int64_t latencyUs) {
  bytesReceived_.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
  packetsReceived_.fetch_add(static_cast<int64_t>(packets), std::memory_order_relaxed);
  latencyUsSum_.fetch_add(latencyUs * static_cast<int64_t>(packets), std::memory_order_relaxed);
}

void MediaCounters::sample(int64_t nowUs) {
  std::lock_guard<std::mutex> lock(samplesMutex_);
  samples_.push_back({nowUs, bytesSent(), bytesReceived()});
  while (samples_.size() > 2 && samples_[1].atUs <= nowUs - kRateWindowUs) samples_.pop_front();
}

void MediaCounters::fill(zarvo::lumo::MediaStats* stats, int64_t nowUs) const {
  stats->bytes_sent = bytesSent();
  stats->bytes_received = bytesReceived();
  stats->packets_sent = packetsSent_.load(std::memory_order_relaxed);
  stats->packets_received = packetsReceived_.load(std::memory_order_relaxed);
  stats->packets_lost = packetsLost_.load(std::memory_order_relaxed);
  const int64_t expected = stats->packets_received + stats->packets_lost;
  stats->lostpercent =
      expected > 0 ? static_cast<int32_t>(stats->packets_lost * 100 / expected) : 0;
  stats->nack_sent = nackSent_.load(std::memory_order_relaxed);
  stats->nack_received = nackReceived_.load(std::memory_order_relaxed);
  stats->latency = stats->packets_received > 0
                       ? static_cast<int32_t>(latencyUsSum_.load(std::memory_order_relaxed) /
                                              stats->packets_received / 1000)
                       : 0;
  stats->streams_sent = streamsSent_.load(std::memory_order_relaxed);
  stats->streams_received = streamsReceived_.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(samplesMutex_);
  if (samples_.empty()) return;
  const Sample& oldest = samples_.front();
  const int64_t spanUs = nowUs - oldest.atUs;
  if (spanUs < 100'000) return;
  stats->bps_sent =
      static_cast<int32_t>((stats->bytes_sent - oldest.sent) * 8 * 1'000'000 / spanUs);
  stats->bps_received =
      static_cast<int32_t>((stats->bytes_received - oldest.received) * 8 * 1'000'000 / spanUs);
}

}  // namespace lumo
