/*
 * Both flags change under m_mutex before the notify, so a waiting thread cannot miss the wake-up
 * between testing its condition and going to sleep.
 */
#include "lumobench/reader_thread_gate.h"

void ReaderThreadGate::start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
  }
  m_wake.notify_all();
}

bool ReaderThreadGate::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
      return false;
    }
    m_running = false;
    m_exiting = true;
  }
  m_wake.notify_all();
  return true;
}

void ReaderThreadGate::close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exiting = true;
    m_running = false;
  }
  m_wake.notify_all();
}

bool ReaderThreadGate::waitForStart() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait(lock, [this] { return m_running || m_exiting; });
  // m_exiting outranks m_running, and nothing here clears it, so a start() after a stop() still
  // yields false.
  return !m_exiting;
}

bool ReaderThreadGate::sleepFor(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_wake.wait_for(lock, duration, [this] { return !m_running; });
}
