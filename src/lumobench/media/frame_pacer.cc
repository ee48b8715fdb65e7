#include "lumobench/media/frame_pacer.h"

void FramePacer::restart(Clock::time_point now) {
  m_due = now;
  m_started = false;
}

FramePacer::Clock::time_point FramePacer::next(Clock::duration gap, Clock::time_point now,
                                               Clock::duration& lag) {
  lag = Clock::duration::zero();
  if (!m_started) {
    m_started = true;  // the first frame is due at the start itself
  } else {
    m_due += gap;
  }
  if (now - m_due > m_maxLag) {
    lag = now - m_due;
    m_due = now;
  }
  return m_due;
}
