// One scheduled timer of the TimeService, owned by its table.
#ifndef TIMESERVICE_TIMER_H_
#define TIMESERVICE_TIMER_H_

#include <functional>
#include <mutex>

class TimeService;

class Timer {
 public:
  Timer(TimeService& service, unsigned long id, int periodMs, std::function<void()>&& callback,
        bool once);
  ~Timer();

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  unsigned long id() const { return m_id; }

  // One firing, on the SDK thread: runs the callback without holding a
  // lock, then re-arms a periodic timer or hands an inactive one over for
  // removal.
  void timeout();
  // Deactivates the timer and drops its callback.
  void cancel();
  // Posts the next firing one period from now.
  void arm();

 private:
  TimeService& m_service;
  unsigned long m_id;
  int m_periodMs;
  std::function<void()> m_callback;  // guarded by m_mutex
  bool m_active = true;              // guarded by m_mutex
  std::mutex m_mutex;
  bool m_once;
};

#endif  // TIMESERVICE_TIMER_H_
