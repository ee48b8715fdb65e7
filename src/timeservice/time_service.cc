#include "timeservice/time_service.h"

#include <glog/logging.h>
#include <rtcbase/async_closure.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "timeservice/firing_gate.h"

namespace {
// How often the main loop looks whether the SDK thread still runs (a stop()
// wakes it at once).
constexpr std::chrono::milliseconds kThreadCheck(250);
// How long the loop goes on after a stop() that came while it ran.
constexpr std::chrono::milliseconds kStopGrace(30);
constexpr int kBreakPauseMs = 100;
constexpr int kFinishDelayMs = 10;
constexpr size_t kTableBuckets = 10;
}  // namespace

TimeService* TimeService::main() {
  static TimeService service(rtcbase::RtThread::mainThread());
  return &service;
}

TimeService::TimeService(rtcbase::RtThread* thread)
    : m_timers(kTableBuckets), m_thread(thread), m_gate(std::make_shared<FiringGate>()) {
  m_timers.max_load_factor(1.0f);
}

TimeService::~TimeService() {
  halt(false);
  closeFiring();
  destroyTimers();
}

unsigned long TimeService::scheduleTimer(std::function<void()>&& callback, int periodMs,
                                         bool once) {
  if (periodMs <= 0) {
    if (periodMs < 0) {
      LOG(ERROR) << "TimeService: no timer with a negative period " << periodMs;
    }
    return 0;
  }
  unsigned long id;
  {
    std::lock_guard<std::mutex> lock(m_tableMutex);
    id = m_nextId++;
  }
  return createImpl(std::make_unique<Timer>(*this, id, periodMs, std::move(callback), once));
}

unsigned long TimeService::createImpl(std::unique_ptr<Timer>&& timer) {
  const unsigned long id = timer->id();
  std::lock_guard<std::mutex> lock(m_tableMutex);
  auto [entry, inserted] = m_timers.try_emplace(id, std::move(timer));
  LOG(INFO) << "timer size = " << m_timers.size();
  // Armed only once it is in the table, so that even its first firing can
  // find it (to cancel it, for instance).
  if (inserted) {
    entry->second->arm();
  }
  return id;
}

void TimeService::cancelTimer(unsigned long id) {
  std::lock_guard<std::mutex> lock(m_tableMutex);
  auto entry = m_timers.find(id);
  if (entry != m_timers.end()) {
    entry->second->cancel();
  }
}

void TimeService::onTimerFinish(unsigned long id) {
  post([this, id] { doTimerFinish(id); }, kFinishDelayMs);
}

void TimeService::doTimerFinish(unsigned long id) {
  std::lock_guard<std::mutex> lock(m_tableMutex);
  m_timers.erase(id);
}

bool TimeService::stopped() {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  return m_stopped;
}

size_t TimeService::timerCount() const {
  std::lock_guard<std::mutex> lock(m_tableMutex);
  return m_timers.size();
}

void TimeService::post(std::function<void()> action, int delayMs) {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  if (m_thread == nullptr) {
    return;
  }
  // The closure owns a share of the gate, so it may run (or be dropped)
  // after the service is gone without touching it.
  std::shared_ptr<FiringGate> gate = m_gate;
  rtcbase::scoped_refptr<rtcbase::RtAsyncClosure> closure =
      rtcbase::NewClosure([gate, action = std::move(action)] {
        FiringGate::Pass pass(*gate);
        if (pass) {
          action();
        }
      });
  m_invoker.AsyncInvokeDelayed(m_thread, closure.get(), static_cast<unsigned>(delayMs), 0);
}

void TimeService::run() {
  std::puts("TimeService::run() in... \r");
  for (;;) {
    std::unique_lock<std::mutex> lock(m_threadMutex);
    if (m_stopped) {
      break;
    }
    if (m_thread == nullptr || !m_thread->isRunning()) {
      lock.unlock();
      rtcbase::RtThread::sleepMs(kBreakPauseMs);
      std::puts("TimeService::run() break \r");
      break;
    }
    if (m_stopRequested.wait_for(lock, kThreadCheck, [this] { return m_stopped; })) {
      // Requests sent just before the stop (a room's cancel, say) are
      // answered on the SDK threads meanwhile, before the caller of run()
      // tears the engine down.
      lock.unlock();
      std::this_thread::sleep_for(kStopGrace);
      break;
    }
  }
  LOG(INFO) << "stop main thread.";
  std::puts("TimeService::run() end \r");
  std::puts("TimeService::stop() stop timers \r");
  std::fflush(stdout);
  closeFiring();
  destroyTimers();
}

void TimeService::stop() { halt(true); }

void TimeService::halt(bool announce) {
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread == nullptr) {
      return;
    }
    if (announce) {
      std::puts("TimeService::stop() stop thread \r");
      std::fflush(stdout);
    }
    m_thread = nullptr;
    m_stopped = true;
  }
  m_stopRequested.notify_all();
  // Nothing is posted any more. Cleared outside the lock, because a firing
  // in progress may be waiting for the lock to re-arm its timer.
  m_invoker.Clear();
}

void TimeService::closeFiring() { m_gate->closeAndWait(); }

void TimeService::destroyTimers() {
  std::lock_guard<std::mutex> lock(m_tableMutex);
  m_timers.clear();
}
