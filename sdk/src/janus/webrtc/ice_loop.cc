#include "janus/webrtc/ice_loop.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

#include "rtc_base/mutex.h"

namespace lumo {
namespace janus {
namespace {

rtc::Mutex g_sharedMutex;
std::weak_ptr<IceLoop> g_shared;  // guarded by g_sharedMutex

// GLib hands a task to the loop thread under locks of its own, which the
// thread sanitizer cannot see. Passing through this mutex on both sides
// (after the caller prepared the task, before the loop thread runs it) makes
// the hand-off an ordering it knows.
rtc::Mutex g_handoffMutex;
void handOff() { rtc::MutexLock lock(&g_handoffMutex); }

struct SyncTask {
  const std::function<void()>* task;
  rtc::Mutex mutex;
  rtc::ConditionVariable done;
  bool finished GUARDED_BY(mutex) = false;
};

gboolean runSyncTask(gpointer data) {
  auto* sync = static_cast<SyncTask*>(data);
  handOff();
  (*sync->task)();
  rtc::MutexLock lock(&sync->mutex);
  sync->finished = true;
  sync->done.NotifyAll();
  return G_SOURCE_REMOVE;
}

gboolean runPosted(gpointer data) {
  handOff();
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

gboolean runPeriodic(gpointer data) {
  handOff();
  auto* task = static_cast<std::function<bool()>*>(data);
  return (*task)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void freePeriodic(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

}  // namespace

std::shared_ptr<IceLoop> IceLoop::shared() {
  rtc::MutexLock lock(&g_sharedMutex);
  std::shared_ptr<IceLoop> loop = g_shared.lock();
  if (!loop) {
    loop.reset(new IceLoop());
    g_shared = loop;
  }
  return loop;
}

IceLoop::IceLoop()
    : context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      pump_(std::make_unique<ContextPump>(context_)) {
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

IceLoop::~IceLoop() {
  // Quit from inside the loop, so a quit before the loop started is not lost.
  post([this] { g_main_loop_quit(loop_); });
  if (thread_.joinable()) {
    if (onLoopThread()) {
      thread_.detach();  // the last holder let go inside a call-back
      // The pump may be running that call-back: it stays for the loop's
      // last iterations.
      (void)pump_.release();
    } else {
      thread_.join();
    }
  }
  pump_.reset();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void IceLoop::runSync(const std::function<void()>& task) {
  if (onLoopThread()) {
    task();
    return;
  }
  SyncTask sync;
  sync.task = &task;
  handOff();
  g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, runSyncTask, &sync, nullptr);
  rtc::MutexLock lock(&sync.mutex);
  while (!sync.finished) sync.done.Wait(&sync.mutex);
}

void IceLoop::post(std::function<void()> task) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, runPosted, new std::function<void()>(std::move(task)), nullptr);
  handOff();
  g_source_attach(source, context_);
  g_source_unref(source);
}

void IceLoop::every(unsigned int periodMs, std::function<bool()> task) {
  GSource* source = g_timeout_source_new(periodMs);
  g_source_set_callback(source, runPeriodic, new std::function<bool()>(std::move(task)),
                        freePeriodic);
  handOff();
  g_source_attach(source, context_);
  g_source_unref(source);
}

}  // namespace janus
}  // namespace lumo
