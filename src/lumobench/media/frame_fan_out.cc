#include "lumobench/media/frame_fan_out.h"

#include <pthread.h>

#include <algorithm>

FrameFanOut::FrameFanOut(std::string name, unsigned maxThreads)
    : m_name(std::move(name)), m_maxThreads(std::max(1u, maxThreads)) {}

FrameFanOut::~FrameFanOut() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exiting = true;
  }
  m_work.notify_all();
  for (std::thread& helper : m_helpers) {
    helper.join();
  }
}

bool FrameFanOut::grow() {
  if (threads() >= m_maxThreads) {
    return false;
  }
  const unsigned part = threads();
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    generation = m_generation;
  }
  // The helper takes part in every job after this one, also in a job
  // handed out before its thread gets to run.
  m_helpers.emplace_back(&FrameFanOut::helperMain, this, part, generation);
  return true;
}

void FrameFanOut::run(const Job& job) {
  const unsigned parts = threads();
  if (parts > 1) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_job = &job;
      m_parts = parts;
      m_pending = parts - 1;
      ++m_generation;
    }
    m_work.notify_all();
  }
  job(0, parts);
  if (parts > 1) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_job = nullptr;
  }
}

void FrameFanOut::helperMain(unsigned part, uint64_t seen) {
  const std::string name = m_name + std::to_string(part);
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    m_work.wait(lock, [&] { return m_exiting || m_generation != seen; });
    if (m_exiting) {
      return;
    }
    seen = m_generation;
    const Job* job = m_job;
    const unsigned parts = m_parts;
    lock.unlock();
    (*job)(part, parts);
    lock.lock();
    if (--m_pending == 0) {
      m_done.notify_one();
    }
  }
}
