#include "base/task_thread.h"

#include <pthread.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace lumo {
namespace {
constexpr auto kWakeSlack = std::chrono::milliseconds(2);
// One short nap while a burst of posts comes in: posts during it wait well
// under a millisecond, and the whole tail of the burst is run in one go.
constexpr auto kBurstNap = std::chrono::microseconds(1000);
}  // namespace

TaskThread::TaskThread(std::string name) : name_(std::move(name)) {}

TaskThread::~TaskThread() { stop(); }

void TaskThread::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_ || thread_.joinable()) return;
  running_ = true;
  const uint64_t generation = ++generation_;
  thread_ = std::thread([this, generation] { loop(generation); });
  threadId_ = thread_.get_id();
}

void TaskThread::stop() {
  std::thread thread;
  std::priority_queue<Entry, std::vector<Entry>, Later> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    std::swap(dropped, queue_);
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // stopping from a task: the loop ends after it
    } else {
      thread.join();
    }
  }
  // Pending tasks die here, outside the lock: their captures may post.
}

bool TaskThread::post(Task task, unsigned int delayMs) {
  return postAt(std::move(task), Clock::now() + std::chrono::milliseconds(delayMs));
}

bool TaskThread::postAt(Task task, Clock::time_point due) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return false;
    queue_.push(Entry{due, nextSeq_++, std::move(task)});
    wake = sleeping_ && due + kWakeSlack < sleepingUntil_;
    if (wake) sleepingUntil_ = due;  // one wake-up is enough
    if (!sleeping_) postedWhileAwake_ = true;
  }
  if (wake) wake_.notify_one();
  return true;
}

bool TaskThread::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool TaskThread::isCurrent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threadId_ == std::this_thread::get_id();
}

size_t TaskThread::pendingTasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void TaskThread::loop(uint64_t generation) {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_ && generation_ == generation) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = queue_.empty() ? Clock::time_point::max() : queue_.top().due;
    if (due > now) {
      // Nothing due. While posts came in as the tasks ran (a burst), nap
      // first: posts meanwhile wait for the nap's end instead of waking the
      // thread each. Otherwise sleep until the next due task or a post that
      // is due earlier: one wake-up for what a lone post brought.
      sleeping_ = true;
      sleepingUntil_ = postedWhileAwake_ ? std::min(due, now + kBurstNap) : due;
      postedWhileAwake_ = false;
      if (sleepingUntil_ == Clock::time_point::max()) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, sleepingUntil_);
      }
      sleeping_ = false;
      continue;
    }
    Task task = std::move(const_cast<Entry&>(queue_.top()).task);
    queue_.pop();
    lock.unlock();
    task();
    task = nullptr;  // captures die before the lock is taken again
    lock.lock();
  }
}

}  // namespace lumo
