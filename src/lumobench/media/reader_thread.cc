#include "lumobench/media/reader_thread.h"

#include <pthread.h>

ReaderThread::ReaderThread(std::string name, std::function<void()> body)
    : m_name(std::move(name)), m_body(std::move(body)), m_thread(&ReaderThread::main, this) {}

ReaderThread::~ReaderThread() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exiting = true;
    m_running = false;
  }
  m_wake.notify_all();
  join();
}

void ReaderThread::start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_exiting) {
      return;
    }
    m_running = true;
  }
  m_wake.notify_all();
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
  join();
  return true;
}

bool ReaderThread::sleepUntil(Clock::time_point due) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_wake.wait_until(lock, due, [this] { return !m_running; });
}

void ReaderThread::main() {
  // Thread names are limited to 15 characters.
  pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_running || m_exiting; });
    if (m_exiting) {
      return;
    }
  }
  m_body();
}

void ReaderThread::join() {
  std::lock_guard<std::mutex> lock(m_joinMutex);
  if (m_thread.joinable()) {
    m_thread.join();
  }
}
