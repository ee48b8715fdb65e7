// Deadlines of a replayed stream. Every frame is due a given gap after the
// deadline of the frame before, not after the moment the work for that
// frame ended, so the time the work takes never stretches the stream: a
// reader that is late for one frame sends the next ones at once until it is
// back on time. One that falls further behind than `maxLag` (a stalled disk
// or consumer) starts a new schedule from now instead of sending the whole
// backlog in one burst.
#ifndef LUMOBENCH_FRAME_PACER_H_
#define LUMOBENCH_FRAME_PACER_H_

#include <chrono>

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(Clock::duration maxLag) : m_maxLag(maxLag) {}

  // The next frame is due at `now`, whatever gap it is given.
  void restart(Clock::time_point now);
  // The deadline of the next frame, `gap` after the previous deadline.
  // When that lies more than maxLag before `now`, the schedule starts again
  // at `now`, and `lag` tells how far behind it was (zero otherwise).
  Clock::time_point next(Clock::duration gap, Clock::time_point now, Clock::duration& lag);

 private:
  const Clock::duration m_maxLag;
  Clock::time_point m_due{};
  bool m_started = false;
};

#endif  // LUMOBENCH_FRAME_PACER_H_
