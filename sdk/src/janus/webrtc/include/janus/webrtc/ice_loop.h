// The one GLib main context and thread on which every ICE agent of the
// process runs its timers, checks and receive call-backs.
#ifndef SDK_JANUS_ICE_LOOP_H_
#define SDK_JANUS_ICE_LOOP_H_

#include <functional>
#include <memory>
#include <thread>

#include "janus/webrtc/context_pump.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace lumo {
namespace janus {

class IceLoop {
 public:
  // The shared loop; it runs while someone holds it.
  static std::shared_ptr<IceLoop> shared();
  ~IceLoop();

  GMainContext* context() const { return context_; }
  // Runs the agents' socket contexts (loop thread only).
  ContextPump& pump() { return *pump_; }
  bool onLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Runs task on the loop thread and waits for it (runs it at once when
  // called there).
  void runSync(const std::function<void()>& task);
  // Runs task on the loop thread later.
  void post(std::function<void()> task);
  // Runs task on the loop thread every periodMs until it returns false.
  void every(unsigned int periodMs, std::function<bool()> task);

 private:
  IceLoop();
  GMainContext* context_;
  GMainLoop* loop_;
  std::unique_ptr<ContextPump> pump_;
  std::thread thread_;
};

}  // namespace janus
}  // namespace lumo

#endif  // SDK_JANUS_ICE_LOOP_H_
