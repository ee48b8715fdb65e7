#include "common/task_thread.h"

#include <pthread.h>

#include <algorithm>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "rtc_base/mutex.h"

namespace lumo {
namespace {
constexpr auto kWakeSlack = std::chrono::milliseconds(2);
// One short nap while a burst of posts comes in: posts during it wait well
// under a millisecond, and the whole tail of the burst is run in one go.
constexpr auto kBurstNap = std::chrono::microseconds(1000);

struct Entry {
  Clock::time_point due;
  uint64_t seq;
  Task task;
};
struct Later {
  bool operator()(const Entry& a, const Entry& b) const {
    return a.due != b.due ? a.due > b.due : a.seq > b.seq;
  }
};
using TaskQueue = std::priority_queue<Entry, std::vector<Entry>, Later>;
}  // namespace

struct TaskThread::State {
  explicit State(std::string threadName) : name(std::move(threadName)) {}

  const std::string name;
  rtc::Mutex mutex;
  rtc::ConditionVariable wake;
  TaskQueue queue GUARDED_BY(mutex);
  uint64_t nextSeq GUARDED_BY(mutex) = 0;
  bool running GUARDED_BY(mutex) = false;
  // Set by stopAfterDueTasks: the loop runs the tasks due by drainUntil,
  // then ends.
  bool draining GUARDED_BY(mutex) = false;
  Clock::time_point drainUntil GUARDED_BY(mutex);
  // While the loop sleeps: until when (max: no task). Posting wakes it only
  // for a task due more than kWakeSlack earlier. A loop that was posted to
  // while it ran tasks (a burst) naps briefly before sleeping until its
  // next task, so the burst is run in a few batches instead of one wake-up
  // per post; after a lone post it sleeps until its next task at once.
  bool sleeping GUARDED_BY(mutex) = false;
  Clock::time_point sleepingUntil GUARDED_BY(mutex);
  bool postedWhileAwake GUARDED_BY(mutex) = false;
  uint64_t generation GUARDED_BY(mutex) = 0;  // a restarted thread's old loop ends
  std::thread thread GUARDED_BY(mutex);
  std::thread::id threadId GUARDED_BY(mutex);
};

TaskThread::TaskThread(std::string name)
    : name_(std::move(name)), state_(std::make_shared<State>(name_)) {}

TaskThread::~TaskThread() { stop(); }

void TaskThread::start() {
  rtc::MutexLock lock(&state_->mutex);
  if (state_->running || state_->thread.joinable()) return;
  state_->running = true;
  state_->draining = false;
  const uint64_t generation = ++state_->generation;
  state_->thread = std::thread([state = state_, generation] { loop(state, generation); });
  state_->threadId = state_->thread.get_id();
}

void TaskThread::stop() { stopWith(false); }

void TaskThread::stopAfterDueTasks() { stopWith(true); }

void TaskThread::stopWith(bool runDueTasks) {
  std::thread thread;
  TaskQueue dropped;
  {
    rtc::MutexLock lock(&state_->mutex);
    const bool wasRunning = state_->running;
    state_->running = false;
    if (runDueTasks && wasRunning) {
      state_->draining = true;
      state_->drainUntil = Clock::now();
    } else {
      state_->draining = false;
      std::swap(dropped, state_->queue);
    }
    thread = std::move(state_->thread);
  }
  state_->wake.NotifyAll();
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
  State& s = *state_;
  // The task may destroy this thread as soon as the lock is let go: a
  // wake-up after that is given through a reference of its own.
  std::shared_ptr<State> waking;
  {
    rtc::MutexLock lock(&s.mutex);
    if (!s.running) return false;
    s.queue.push(Entry{due, s.nextSeq++, std::move(task)});
    if (s.sleeping && due + kWakeSlack < s.sleepingUntil) {
      s.sleepingUntil = due;  // one wake-up is enough
      waking = state_;
    }
    if (!s.sleeping) s.postedWhileAwake = true;
  }
  if (waking) waking->wake.NotifyOne();
  return true;
}

bool TaskThread::isRunning() const {
  rtc::MutexLock lock(&state_->mutex);
  return state_->running;
}

bool TaskThread::isCurrent() const {
  rtc::MutexLock lock(&state_->mutex);
  return state_->threadId == std::this_thread::get_id();
}

size_t TaskThread::pendingTasks() const {
  rtc::MutexLock lock(&state_->mutex);
  return state_->queue.size();
}

void TaskThread::loop(const std::shared_ptr<State>& state, uint64_t generation) {
  State& s = *state;
  pthread_setname_np(pthread_self(), s.name.substr(0, 15).c_str());
  TaskQueue left;  // what a drain did not run; dies outside the lock
  rtc::MutexLock lock(&s.mutex);
  while (s.generation == generation && (s.running || s.draining)) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = s.queue.empty() ? Clock::time_point::max() : s.queue.top().due;
    if (s.draining) {
      if (due > s.drainUntil) break;  // every task due at the stop has run
    } else if (due > now) {
      // Nothing due. While posts came in as the tasks ran (a burst), nap
      // first: posts meanwhile wait for the nap's end instead of waking the
      // thread each. Otherwise sleep until the next due task or a post that
      // is due earlier: one wake-up for what a lone post brought.
      s.sleeping = true;
      s.sleepingUntil = s.postedWhileAwake ? std::min(due, now + kBurstNap) : due;
      s.postedWhileAwake = false;
      if (s.sleepingUntil == Clock::time_point::max()) {
        s.wake.Wait(&s.mutex);
      } else {
        s.wake.WaitUntil(&s.mutex, s.sleepingUntil);
      }
      s.sleeping = false;
      continue;
    }
    Task task = std::move(const_cast<Entry&>(s.queue.top()).task);
    s.queue.pop();
    {
      rtc::MutexUnlock unlocked(&s.mutex);
      task();
      task = nullptr;  // captures die before the lock is taken again
    }
  }
  if (s.generation == generation && !s.running) {
    std::swap(left, s.queue);
    s.draining = false;
  }
}

}  // namespace lumo
