#include "timeservice/firing_gate.h"

namespace {
// The gate whose firing the current thread is running, if any.
thread_local const FiringGate* t_currentGate = nullptr;
}  // namespace

FiringGate::Pass::Pass(FiringGate& gate)
    : m_gate(gate), m_entered(gate.enter()), m_outer(t_currentGate) {
  if (m_entered) {
    t_currentGate = &gate;
  }
}

FiringGate::Pass::~Pass() {
  if (m_entered) {
    t_currentGate = m_outer;
    m_gate.leave();
  }
}

bool FiringGate::enter() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) {
    return false;
  }
  ++m_inside;
  return true;
}

void FiringGate::leave() {
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_inside;
  m_idle.notify_all();
}

void FiringGate::closeAndWait() {
  const int own = t_currentGate == this ? 1 : 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_closed = true;
  m_idle.wait(lock, [&] { return m_inside <= own; });
}
