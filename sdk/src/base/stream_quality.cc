#include "base/stream_quality.h"

#include <algorithm>
#include <cstdlib>

namespace lumo {
namespace {

constexpr int64_t kFreezeMarginUs = 150'000;

double percentOf(int64_t part, int64_t whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0;
}

}  // namespace

StreamQuality::StreamQuality(std::string deviceId, int64_t subscribedAtUs)
    : deviceId_(std::move(deviceId)), subscribedAtUs_(subscribedAtUs) {}

// RFC 3550, 6.4.1 and A.8: J += (|D| - J) / 16, D the change of the transit
// time (arrival less RTP timestamp) from one packet to the next.
void StreamQuality::packetsInOrder(uint32_t rtpTimestamp, int64_t arrivalUs, int clockHz,
                                   int64_t count) {
  if (count <= 0) return;
  rtc::MutexLock lock(&mutex_);
  addInOrderLocked(rtpTimestamp, arrivalUs, clockHz, count);
}

void StreamQuality::packetArrived(uint32_t rtpTimestamp, int64_t arrivalUs, int clockHz,
                                  bool inOrder, int64_t missedBefore) {
  rtc::MutexLock lock(&mutex_);
  packetsReceived_++;
  packetsMissed_ += missedBefore;
  if (inOrder) addInOrderLocked(rtpTimestamp, arrivalUs, clockHz, 1);
}

void StreamQuality::addInOrderLocked(uint32_t rtpTimestamp, int64_t arrivalUs, int clockHz,
                                     int64_t count) {
  packetsInOrder_ += count;
  clockHz_ = clockHz;
  const int64_t arrival = arrivalUs * clockHz / 1'000'000;
  // The timestamp's wrap does not matter: only differences of transits count.
  const int64_t transit = static_cast<int32_t>(static_cast<uint32_t>(arrival) - rtpTimestamp);
  for (int64_t i = 0; i < count; ++i) {
    if (haveTransit_) {
      const int64_t d =
          std::llabs(static_cast<int32_t>(static_cast<uint32_t>(transit - lastTransit_)));
      jitterQ4_ += d - ((jitterQ4_ + 8) >> 4);
    }
    haveTransit_ = true;
    lastTransit_ = transit;
  }
}

void StreamQuality::packetsReceived(int64_t count) {
  rtc::MutexLock lock(&mutex_);
  packetsReceived_ += count;
}

void StreamQuality::packetsMissed(int64_t count) {
  rtc::MutexLock lock(&mutex_);
  packetsMissed_ += count;
}

void StreamQuality::packetsLost(int64_t count) {
  rtc::MutexLock lock(&mutex_);
  packetsLost_ += count;
}

void StreamQuality::packetsNacked(int64_t count) {
  rtc::MutexLock lock(&mutex_);
  packetsNacked_ += count;
}

void StreamQuality::frameComplete(int64_t atUs, bool keyFrame, int64_t latencyUs) {
  rtc::MutexLock lock(&mutex_);
  frameCompleteLocked(atUs, keyFrame, latencyUs);
}

void StreamQuality::wholeFrameArrived(uint32_t rtpTimestamp, int64_t atUs, int clockHz,
                                      int64_t count, bool keyFrame, int64_t latencyUs) {
  rtc::MutexLock lock(&mutex_);
  if (count > 0) {
    addInOrderLocked(rtpTimestamp, atUs, clockHz, count);
    packetsReceived_ += count;
  }
  frameCompleteLocked(atUs, keyFrame, latencyUs);
}

void StreamQuality::frameCompleteLocked(int64_t atUs, bool keyFrame, int64_t latencyUs) {
  frames_++;
  if (keyFrame) keyFrames_++;
  if (latencyUs >= 0) latency_.add(latencyUs);
  recentFrames_.push_back(atUs);
  while (recentFrames_.front() <= atUs - kRateWindowUs) recentFrames_.pop_front();
  if (firstFrameUs_ < 0) {
    firstFrameUs_ = atUs;
    lastFrameUs_ = atUs;
    return;
  }
  const int64_t gap = std::max<int64_t>(0, atUs - lastFrameUs_);
  lastFrameUs_ = std::max(lastFrameUs_, atUs);
  if (gapCount_ > 0) {
    const int64_t mean = gapSum_ / gapCount_;
    if (gap >= std::max(3 * mean, mean + kFreezeMarginUs)) {
      freezes_++;
      freezeUs_ += gap;
    }
  }
  int64_t& slot = gaps_[static_cast<size_t>((frames_ - 2) % kFreezeWindow)];
  if (gapCount_ == kFreezeWindow) {
    gapSum_ -= slot;
  } else {
    gapCount_++;
  }
  slot = gap;
  gapSum_ += gap;
}

void StreamQuality::fill(zarvo::lumo::ReceivedStreamStats* stats, int64_t nowUs) const {
  rtc::MutexLock lock(&mutex_);
  stats->device_id = deviceId_;
  stats->frames_received = frames_;
  stats->key_frames_received = keyFrames_;
  const auto recent = std::count_if(recentFrames_.begin(), recentFrames_.end(),
                                    [&](int64_t at) { return at > nowUs - kRateWindowUs; });
  stats->frames_per_second = static_cast<double>(recent) * 1e6 / kRateWindowUs;
  stats->freezes = freezes_;
  stats->freeze_ms = freezeUs_ / 1000;
  stats->watched_ms = firstFrameUs_ < 0 ? 0 : (lastFrameUs_ - firstFrameUs_) / 1000;
  stats->jitter_ms = static_cast<double>(jitterQ4_ >> 4) * 1000.0 / clockHz_;
  stats->packets_received = packetsReceived_;
  stats->packets_lost = packetsLost_;
  stats->packets_missed = packetsMissed_;
  stats->packets_nacked = packetsNacked_;
  const int64_t expected = packetsInOrder_ + packetsMissed_;
  stats->packets_expected = expected;
  stats->missed_percent = percentOf(packetsMissed_, expected);
  stats->lost_percent = percentOf(packetsLost_, expected);
  stats->first_frame_ms =
      firstFrameUs_ < 0 ? -1 : static_cast<int32_t>((firstFrameUs_ - subscribedAtUs_) / 1000);
  stats->frame_latency = latency_;
}

void sumReceivedStreams(zarvo::lumo::MediaStats* stats) {
  zarvo::lumo::ReceivedVideoStats sum;
  int64_t expected = 0;
  int64_t lost = 0;
  double jitterSum = 0;
  int withPackets = 0;
  for (const zarvo::lumo::ReceivedStreamStats& s : stats->received_streams) {
    sum.frames_received += s.frames_received;
    sum.key_frames_received += s.key_frames_received;
    sum.frames_per_second += s.frames_per_second;
    sum.freezes += s.freezes;
    sum.freeze_ms += s.freeze_ms;
    sum.watched_ms += s.watched_ms;
    sum.packets_missed += s.packets_missed;
    sum.packets_nacked += s.packets_nacked;
    expected += s.packets_expected;
    lost += s.packets_lost;
    if (s.packets_received > 0) {
      jitterSum += s.jitter_ms;
      withPackets++;
    }
    sum.first_frame_ms = std::max(sum.first_frame_ms, s.first_frame_ms);
    sum.frame_latency.merge(s.frame_latency);
  }
  sum.jitter_ms = withPackets > 0 ? jitterSum / withPackets : 0;
  sum.missed_percent = percentOf(sum.packets_missed, expected);
  sum.lost_percent = percentOf(lost, expected);
  stats->received = std::move(sum);
}

}  // namespace lumo
