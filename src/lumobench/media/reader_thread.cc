#include "lumobench/media/reader_thread.h"

#include <utility>

ReaderThread::ReaderThread(std::string name, std::function<void()> body)
    : m_name(std::move(name)), m_body(std::move(body)), m_thread(m_name) {
  m_thread.start();
}

ReaderThread::~ReaderThread() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exiting = true;
    m_running = false;
  }
  m_wake.notify_all();
  end();
}

void ReaderThread::start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_exiting || m_started) {
      return;
    }
    m_started = true;
    m_running = true;
  }
  // A stop that comes before the thread takes the body up skips it.
  m_thread.post([this] {
    if (m_running) m_body();
  });
}

bool ReaderThread::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) {
      return false;
    }
    m_running = false;
    m_exiting = true;
  }
  m_wake.notify_all();
  end();
  return true;
}

bool ReaderThread::sleepUntil(Clock::time_point due) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_wake.wait_until(lock, due, [this] { return !m_running; });
}

void ReaderThread::end() {
  // Waits for the body; a second caller waits for the first.
  std::lock_guard<std::mutex> lock(m_joinMutex);
  m_thread.stopAfterDueTasks();
}
