#include "lumobench/media/reader_thread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "common/task_thread.h"

using Clock = ReaderThread::Clock;

struct ReaderThread::Entry {
  Entry(Step step, int priority) : step(std::move(step)), priority(priority) {}

  const Step step;
  const int priority;
  // Under the clock's mutex.
  Clock::time_point due = kEnd;  // kEnd: no step to come
  bool started = false;
  bool stopped = false;
  bool stepping = false;  // a step is in hand
};

// The one thread of the process that takes the readers' steps, in due
// order: a task-queue thread whose one task is the loop.
class ReaderClock {
 public:
  ReaderClock() : m_thread("lumo-media-in") {
    m_thread.start();
    m_thread.post([this] { loop(); });
  }
  ~ReaderClock() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_exiting = true;
    }
    m_wake.notify_all();
    m_thread.stopAfterDueTasks();  // the loop ends, then the thread
  }

  // While any reader holds it.
  static std::shared_ptr<ReaderClock> shared() {
    static std::mutex mutex;
    static std::weak_ptr<ReaderClock> current;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<ReaderClock> clock = current.lock();
    if (!clock) {
      clock = std::make_shared<ReaderClock>();
      current = clock;
    }
    return clock;
  }

  void add(ReaderThread::Entry* entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
  }

  void start(ReaderThread::Entry* entry) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (entry->started || entry->stopped) return;
      entry->started = true;
      entry->due = Clock::now();
    }
    m_wake.notify_all();
  }

  // Whether it was running. Waits for its step in hand (unless called by it).
  bool stop(ReaderThread::Entry* entry) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool wasRunning = entry->started && !entry->stopped;
    entry->stopped = true;
    entry->due = ReaderThread::kEnd;
    if (!m_thread.isCurrent()) {
      m_stepDone.wait(lock, [entry] { return !entry->stepping; });
    }
    return wasRunning;
  }

  void remove(ReaderThread::Entry* entry) {
    stop(entry);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
  }

 private:
  // The reader due first; of those due at the same time, the lowest priority number.
  ReaderThread::Entry* next() const {
    ReaderThread::Entry* first = nullptr;
    for (ReaderThread::Entry* entry : m_entries) {
      if (entry->due == ReaderThread::kEnd) continue;
      if (!first || entry->due < first->due ||
          (entry->due == first->due && entry->priority < first->priority)) {
        first = entry;
      }
    }
    return first;
  }

  void loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_exiting) {
      ReaderThread::Entry* entry = next();
      if (!entry) {
        m_wake.wait(lock);
        continue;
      }
      const Clock::time_point due = entry->due;  // the entry may go while waiting
      if (due > Clock::now()) {
        m_wake.wait_until(lock, due);
        continue;
      }
      entry->stepping = true;
      lock.unlock();
      const Clock::time_point next = entry->step();
      lock.lock();
      if (!entry->stopped) entry->due = next;
      entry->stepping = false;
      m_stepDone.notify_all();
    }
  }

  std::mutex m_mutex;                  // guards m_entries, the entries' state and m_exiting
  std::condition_variable m_wake;      // a reader started, or the clock ends
  std::condition_variable m_stepDone;  // a step ended
  std::vector<ReaderThread::Entry*> m_entries;
  bool m_exiting = false;
  lumo::TaskThread m_thread;  // last: starts once the rest is set up
};

ReaderThread::ReaderThread(Step step, int priority)
    : m_clock(ReaderClock::shared()), m_entry(std::make_unique<Entry>(std::move(step), priority)) {
  m_clock->add(m_entry.get());
}

ReaderThread::~ReaderThread() { m_clock->remove(m_entry.get()); }

void ReaderThread::start() { m_clock->start(m_entry.get()); }

bool ReaderThread::stop() { return m_clock->stop(m_entry.get()); }

Clock::time_point ReaderThread::onGrid(Clock::time_point t) {
  const Clock::duration sinceEpoch = t.time_since_epoch();
  const Clock::duration rest = sinceEpoch % Clock::duration(kGrid);
  return rest == Clock::duration::zero() ? t : t + (Clock::duration(kGrid) - rest);
}
