// Statistics over a stream of timestamped frames: totals, key-frame spacing
// and the frame and byte rates of the current span (about 3 s, see
// clearspaniftimeout). Belongs to one thread at a time.
#ifndef CLIPDECK_COMM_TMS_STATS_H_
#define CLIPDECK_COMM_TMS_STATS_H_

#include <cstdint>

class TmsStats {
 public:
  explicit TmsStats(bool isAudio);

  void clearall();
  void clearspan();
  // Starts a new span once the current one is over 3000 ms old.
  void clearspaniftimeout();
  // ts in the caller's unit; key frames are tracked for video only.
  void updatets(unsigned long ts, unsigned int len, bool keyFrame);

  uint64_t total_ts() const { return ts_currf_ - ts_begin_; }
  // Frames and bytes per second over the current span.
  uint32_t fps() const;
  uint32_t bps() const;

  bool is_audio_;
  uint32_t framesum_;
  uint64_t ts_begin_;
  uint64_t ts_prevf_;
  uint64_t ts_currf_;
  uint32_t len_curr_;
  bool is_ikeyf_;
  uint64_t ts_prevk_;
  uint64_t ts_lastk_;
  uint32_t ts_span_begin_;  // kit clock (ms); spans start 10 ms early so rates never divide by 0
  uint32_t fc_span_;
  uint32_t len_span_;

 private:
  uint32_t perSecond(uint32_t count) const;
};

#endif  // CLIPDECK_COMM_TMS_STATS_H_
