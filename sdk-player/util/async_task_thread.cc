/*
 * Passes itself to its rtc::Thread as the Runnable, so Run executes on the worker; an empty task
 * is skipped and only the log line is written.
 */
#include "async_task_thread.h"

#include <atomic>
#include <string>

#include "rtc_base/logging.h"

namespace {
std::atomic<int> g_index{0};
}

AsyncTaskThread::AsyncTaskThread(TaskFuncType atask)
    : index_(++g_index), atask_(std::move(atask)), worker_(new rtc::Thread()) {
  worker_->SetName("task:" + std::to_string(index_), nullptr);
  worker_->Start(this);
}

AsyncTaskThread::~AsyncTaskThread() {
  // Stop joins the worker, so Run has finished with the members before they are destroyed.
  worker_->Stop();
  worker_.reset();
}

void AsyncTaskThread::Run(rtc::Thread* thread) {
  if (atask_) atask_();
  RTC_LOG(LS_INFO) << this << ": Task Done: " << thread->name();
}
