// What one member saw of one subscribed camera: complete frames, key
// frames, the frame rate, freezes, interarrival jitter, packets missed and
// lost, the time to the first frame and the latency of every frame.
// Written by the one thread that receives the camera, read from any thread.
#ifndef SDK_BASE_STREAM_QUALITY_H_
#define SDK_BASE_STREAM_QUALITY_H_

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "rtc_base/mutex.h"
#include "zarvo/lumo/stats.h"

namespace lumo {

class StreamQuality {
 public:
  // subscribedAtUs: when the member asked for the camera.
  StreamQuality(std::string deviceId, int64_t subscribedAtUs);

  // A media packet that arrived in order the first time (not a
  // retransmission or a late one), with its RTP timestamp on clockHz: the
  // jitter's input.
  void packetInOrder(uint32_t rtpTimestamp, int64_t arrivalUs, int clockHz) {
    packetsInOrder(rtpTimestamp, arrivalUs, clockHz, 1);
  }
  // count packets of one frame that arrived together.
  void packetsInOrder(uint32_t rtpTimestamp, int64_t arrivalUs, int clockHz, int64_t count);
  // One packet as a network receiver sees it: it arrived (in order the
  // first time, or late or again), after missedBefore packets that did not.
  void packetArrived(uint32_t rtpTimestamp, int64_t arrivalUs, int clockHz, bool inOrder,
                     int64_t missedBefore);
  // Every packet that arrived, retransmissions and late ones included.
  void packetsReceived(int64_t count);
  // Packets that did not arrive the first time, and those given up on.
  void packetsMissed(int64_t count);
  void packetsLost(int64_t count);
  void packetsNacked(int64_t count);
  // A frame whose last missing packet arrived at atUs; latencyUs < 0 when
  // its send time is not known.
  void frameComplete(int64_t atUs, bool keyFrame, int64_t latencyUs);
  // A frame whose count packets all arrived together at atUs, in order the
  // first time: packetsInOrder, packetsReceived and frameComplete at once,
  // under one lock.
  void wholeFrameArrived(uint32_t rtpTimestamp, int64_t atUs, int clockHz, int64_t count,
                         bool keyFrame, int64_t latencyUs);
  // Asks for the lines a frame's arrival touches first.
  void prefetch() const {
    __builtin_prefetch(&mutex_);
    __builtin_prefetch(&frames_, 1);
  }

  void fill(zarvo::lumo::ReceivedStreamStats* stats, int64_t nowUs) const;

  static constexpr int kFreezeWindow = 30;  // frame gaps the mean is taken over
  static constexpr int64_t kRateWindowUs = 2'000'000;

 private:
  void addInOrderLocked(uint32_t rtpTimestamp, int64_t arrivalUs, int clockHz, int64_t count)
      REQUIRES(mutex_);
  void frameCompleteLocked(int64_t atUs, bool keyFrame, int64_t latencyUs) REQUIRES(mutex_);

  const std::string deviceId_;
  const int64_t subscribedAtUs_;
  mutable rtc::Mutex mutex_;  // guards everything below
  // Jitter (RFC 3550, in timestamp units scaled by 16 as in its appendix).
  bool haveTransit_ GUARDED_BY(mutex_) = false;
  int64_t lastTransit_ GUARDED_BY(mutex_) = 0;
  int64_t jitterQ4_ GUARDED_BY(mutex_) = 0;
  int clockHz_ GUARDED_BY(mutex_) = 90000;
  int64_t packetsReceived_ GUARDED_BY(mutex_) = 0;
  int64_t packetsMissed_ GUARDED_BY(mutex_) = 0;
  int64_t packetsLost_ GUARDED_BY(mutex_) = 0;
  int64_t packetsNacked_ GUARDED_BY(mutex_) = 0;
  int64_t packetsInOrder_ GUARDED_BY(mutex_) = 0;
  // Frames.
  int64_t frames_ GUARDED_BY(mutex_) = 0;
  int64_t keyFrames_ GUARDED_BY(mutex_) = 0;
  int64_t firstFrameUs_ GUARDED_BY(mutex_) = -1;
  int64_t lastFrameUs_ GUARDED_BY(mutex_) = -1;
  std::array<int64_t, kFreezeWindow> gaps_ GUARDED_BY(mutex_){};  // the last gaps, a ring
  int gapCount_ GUARDED_BY(mutex_) = 0;
  int64_t gapSum_ GUARDED_BY(mutex_) = 0;
  int32_t freezes_ GUARDED_BY(mutex_) = 0;
  int64_t freezeUs_ GUARDED_BY(mutex_) = 0;
  std::deque<int64_t> recentFrames_ GUARDED_BY(mutex_);  // arrival times within the rate window
  zarvo::lumo::LatencyHistogram latency_ GUARDED_BY(mutex_);
};

// Sums the per-camera records into the member's.
void sumReceivedStreams(zarvo::lumo::MediaStats* stats);

}  // namespace lumo

#endif  // SDK_BASE_STREAM_QUALITY_H_
