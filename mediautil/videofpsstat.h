// Frame counts and the frame rate of the last completed 3-second span.
// Times are milliseconds of rtc::Time().
#ifndef CLIPDECK_MEDIAUTIL_VIDEOFPSSTAT_H_
#define CLIPDECK_MEDIAUTIL_VIDEOFPSSTAT_H_

#include <cstdint>

struct VideoFpsStat {
  static constexpr uint32_t ts_fps_span = 3000;

  // Counts one frame at time now, then ticks.
  void update(uint32_t now) {
    ++frame_alls_;
    ++frame_span_;
    ts_last_frame_ = now;
    if (ts_span_begin_ == 0) ts_span_begin_ = now;
    tick(now);
  }

  // Closes the span once it is ts_fps_span long.
  void tick(uint32_t now) {
    ts_last_tickd_ = now;
    if (now - ts_span_begin_ >= ts_fps_span) {
      fps_span_ = frame_span_ * 1000 / ts_fps_span;
      frame_span_ = 0;
      ts_span_begin_ = now;
    }
  }

  uint32_t frame_alls_ = 0;
  uint32_t frame_span_ = 0;
  uint32_t ts_last_frame_ = 0;
  uint32_t ts_last_tickd_ = 0;
  uint32_t ts_span_begin_ = 0;
  uint32_t fps_span_ = 0;
};

#endif  // CLIPDECK_MEDIAUTIL_VIDEOFPSSTAT_H_
