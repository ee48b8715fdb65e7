#include "rtcbase/rt_thread.h"

#include <cstdlib>
#include <thread>

#include "common/task_thread.h"
#include "rtcbase/rt_thread_impl.h"

namespace rtcbase {

RtThread::RtThread(std::string name) : impl_(std::make_unique<Impl>(std::move(name))) {}

RtThread::~RtThread() = default;

RtThread* RtThread::mainThread() {
  // Built on first use and never destroyed: closures may still be posted
  // while the process exits. Its loop is stopped at exit.
  static RtThread* const thread = [] {
    auto* created = new RtThread("lumo-main");
    created->start();
    std::atexit([] { mainThread()->stop(); });
    return created;
  }();
  return thread;
}

void RtThread::sleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool RtThread::isRunning() const { return impl_->thread.isRunning(); }

bool RtThread::isCurrent() const { return impl_->thread.isCurrent(); }

const std::string& RtThread::name() const { return impl_->thread.name(); }

bool RtThread::postDelayed(RtAsyncClosure* closure, unsigned int delayMs) {
  if (!closure) return false;
  scoped_refptr<RtAsyncClosure> held(closure);
  return impl_->thread.post([held] { held->Execute(); }, delayMs);
}

void RtThread::stop() { impl_->thread.stop(); }

void RtThread::start() { impl_->thread.start(); }

}  // namespace rtcbase
