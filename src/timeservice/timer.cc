/*
 * Each arm() posts one delayed timeout() to the service, and a repeating timer posts the next one
 * after its callback has returned, so the callback's run time adds to the period. cancel() does
 * not withdraw a pending post: it clears m_active and the callback under m_mutex, and the
 * timeout() that still arrives finds them cleared.
 */
#include "timeservice/timer.h"

#include <glog/logging.h>

#include "timeservice/time_service.h"

Timer::Timer(TimeService& service, unsigned long id, int periodMs, std::function<void()>&& callback,
             bool once)
    : m_service(service),
      m_id(id),
      m_periodMs(periodMs),
      m_callback(std::move(callback)),
      m_once(once) {
  LOG(INFO) << "Timer this= " << this;
}

Timer::~Timer() {
  LOG(INFO) << "~Timer this= " << this;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_id = 0;
  m_periodMs = 0;
  m_callback = nullptr;
  m_active = false;
}

void Timer::arm() {
  m_service.post([this] { timeout(); }, m_periodMs);
}

void Timer::cancel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_active = false;
  m_callback = nullptr;
}

void Timer::timeout() {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_once && !m_active) {
      m_service.onTimerFinish(m_id);
      return;
    }
    // A copy, so that cancelling from inside the callback (or from another
    // thread while it runs) cannot destroy the function being called.
    callback = m_callback;
  }
  if (callback) {
    callback();
  }
  if (m_once) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Read again because cancel() may have run during the callback, which is called without the
  // lock.
  if (m_active) {
    arm();
  } else {
    m_service.onTimerFinish(m_id);
  }
}
