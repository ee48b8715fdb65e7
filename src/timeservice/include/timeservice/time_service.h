// The process-wide timer facility of lumobench and its main loop. Timers
// have no thread of their own: every callback runs on the SDK's main thread,
// posted there as a delayed closure through the SDK's asynchronous invoker.
#ifndef TIMESERVICE_TIME_SERVICE_H_
#define TIMESERVICE_TIME_SERVICE_H_

#include <rtcbase/async_invoker.h>
#include <rtcbase/rt_thread.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "timeservice/timer.h"

class FiringGate;

class TimeService {
 public:
  // The singleton, built on first use on the SDK's main thread and
  // destroyed at process exit.
  static TimeService* main();

  // A service of its own on `thread`; main() is the one the program uses.
  explicit TimeService(rtcbase::RtThread* thread);
  ~TimeService();

  TimeService(const TimeService&) = delete;
  TimeService& operator=(const TimeService&) = delete;

  // Arms a timer that first fires `periodMs` from now, then (unless `once`)
  // `periodMs` after the end of each callback. Returns its id, counting up
  // from 1; a period of 0 creates nothing and returns 0. Any thread, also
  // from inside a callback.
  unsigned long scheduleTimer(std::function<void()>&& callback, int periodMs, bool once);
  // Deactivates a timer: no callback of it runs any more. Unknown ids are
  // ignored. Any thread, also from inside the timer's own callback.
  void cancelTimer(unsigned long id);

  // The main loop of the calling thread: returns 30 ms after stop() (at once
  // when stopped before it was called) or when the SDK thread stops
  // running, and then destroys every timer. Sleeps in between.
  void run();
  // Ends the main loop and drops every pending firing. Cannot be undone.
  void stop();

  // Removal of a finished timer: scheduled by onTimerFinish 10 ms later on
  // the SDK thread, so a timer is never erased from inside its own firing.
  void onTimerFinish(unsigned long id);
  void doTimerFinish(unsigned long id);

  // Inserts a constructed timer into the table, arms it and returns its id.
  unsigned long createImpl(std::unique_ptr<Timer>&& timer);

  // Number of timers in the table, finished or not.
  size_t timerCount() const;
  // True once stop() has run: nothing fires again.
  bool stopped();

 private:
  friend class Timer;

  // Posts `action` to the SDK thread, `delayMs` from now, unless stopped.
  void post(std::function<void()> action, int delayMs);
  // stop(), with or without its console line.
  void halt(bool announce);
  // Waits for every firing in progress and lets no further one start.
  void closeFiring();
  void destroyTimers();

  // Lock order: m_tableMutex, then a Timer's mutex, then m_threadMutex.
  // No callback runs while any of them is held.
  std::unordered_map<unsigned long, std::unique_ptr<Timer>> m_timers;
  mutable std::mutex m_tableMutex;  // guards m_timers and m_nextId
  unsigned long m_nextId = 1;
  rtcbase::RtThread* m_thread;
  std::mutex m_threadMutex;  // guards m_thread, m_invoker and m_stopped
  // The main loop sleeps on it until stop() or its next look at the SDK
  // thread.
  std::condition_variable m_stopRequested;
  // Shared with every posted closure, which checks it before touching the
  // service or a timer.
  std::shared_ptr<FiringGate> m_gate;
  rtcbase::RtAsyncInvoker m_invoker;
  bool m_stopped = false;
};

#endif  // TIMESERVICE_TIME_SERVICE_H_
