// SDK threads. Every SDK thread runs closures posted to it, in due-time order
// (closures due at the same time run in posting order).
#ifndef RTCBASE_RT_THREAD_H_
#define RTCBASE_RT_THREAD_H_

#include <memory>
#include <string>

#include "rtcbase/async_closure.h"
#include "zarvo/lumo/lumo_export.h"

namespace rtcbase {

class LUMO_EXPORT RtThread {
 public:
  // The SDK's main thread. It is created and started by the first call
  // (which may come before anything else of the SDK is used, for example
  // before the program parses its flags) and runs posted closures from then
  // on. Every call returns the same object for the life of the process.
  static RtThread* mainThread();

  // Sleeps the calling thread.
  static void sleepMs(int ms);

  // True while the thread runs closures. The main thread stops running when
  // the SDK is shut down (zarvo::lumo::ILumoEngine::Destroy, or stop()).
  bool isRunning() const;

  // True when called on this thread.
  bool isCurrent() const;

  const std::string& name() const;

  // Runs closure->Execute() on this thread after delayMs. The thread holds a
  // reference to the closure until it has run or has been dropped. Returns
  // false (and drops the closure) when the thread is not running.
  // Most callers post through RtAsyncInvoker, which can cancel.
  bool postDelayed(RtAsyncClosure* closure, unsigned int delayMs);

  // Stops the thread: closures still pending are dropped without running
  // (their references released), the thread is joined (unless stop() is
  // called on the thread itself, which only ends its loop) and isRunning()
  // turns false. start() runs it again.
  void stop();
  void start();

  RtThread(const RtThread&) = delete;
  RtThread& operator=(const RtThread&) = delete;

  class Impl;

 private:
  explicit RtThread(std::string name);
  ~RtThread();
  std::unique_ptr<Impl> impl_;
};

}  // namespace rtcbase

#endif  // RTCBASE_RT_THREAD_H_
