// Lets posted timer firings run only while their service is open, and lets
// the service wait for the firings in progress before it destroys timers.
#ifndef TIMESERVICE_FIRING_GATE_H_
#define TIMESERVICE_FIRING_GATE_H_

#include <condition_variable>
#include <mutex>

class FiringGate {
 public:
  // Holds the gate for one firing; false when the gate is closed.
  class Pass {
   public:
    explicit Pass(FiringGate& gate);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    explicit operator bool() const { return m_entered; }

   private:
    FiringGate& m_gate;
    bool m_entered;
    const FiringGate* m_outer;  // the gate this thread was inside before
  };

  // Closes the gate and waits until no firing is in progress, except the
  // one the calling thread itself may be inside.
  void closeAndWait();

 private:
  bool enter();
  void leave();

  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_inside = 0;
  bool m_closed = false;
};

#endif  // TIMESERVICE_FIRING_GATE_H_
