// Posts cancellable delayed closures to SDK threads.
#ifndef RTCBASE_ASYNC_INVOKER_H_
#define RTCBASE_ASYNC_INVOKER_H_

#include <memory>

#include "rtcbase/async_closure.h"
#include "rtcbase/rt_thread.h"
#include "zarvo/lumo/lumo_export.h"

namespace rtcbase {

// Every closure posted through an invoker belongs to it until it runs:
// Clear() and the destructor drop the pending ones without running them.
// All operations may be called from any thread, including from inside a
// closure posted through the same invoker.
class LUMO_EXPORT RtAsyncInvoker {
 public:
  RtAsyncInvoker();
  // Drops pending closures, like Clear().
  ~RtAsyncInvoker();

  // Runs closure->Execute() on thread after delayMs. The invoker holds a
  // reference to the closure until it has run or has been dropped. A closure
  // whose count is 0 when posted is thus deleted after it ran or was dropped.
  // id is a caller tag; it has no effect on ordering. A null thread or a
  // stopped thread drops the closure.
  void AsyncInvokeDelayed(RtThread* thread, RtAsyncClosure* closure, unsigned int delayMs,
                          unsigned int id = 0);

  // Drops every pending closure without running it. A closure that has
  // already started running on its thread finishes; none starts after
  // Clear() returns. Closure destructors run on the calling thread.
  void Clear();

  RtAsyncInvoker(const RtAsyncInvoker&) = delete;
  RtAsyncInvoker& operator=(const RtAsyncInvoker&) = delete;

  class State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace rtcbase

#endif  // RTCBASE_ASYNC_INVOKER_H_
