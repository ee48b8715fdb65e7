#include "janus/serial_worker.h"

namespace lumo {
namespace janus {

SerialWorker::SerialWorker()
    : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { run(queue); }) {}

SerialWorker::~SerialWorker() { stop(); }

bool SerialWorker::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(queue_->mutex);
  if (queue_->stopping) return false;
  queue_->tasks.push_back(std::move(task));
  queue_->wake.notify_one();
  return true;
}

void SerialWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->stopping = true;
    queue_->wake.notify_one();
  }
  if (!thread_.joinable()) return;
  if (onWorkerThread()) {
    thread_.detach();  // the last owner let go inside a task: the thread ends after it
  } else {
    thread_.join();
  }
}

void SerialWorker::run(const std::shared_ptr<Queue>& queue) {
  std::unique_lock<std::mutex> lock(queue->mutex);
  while (true) {
    queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
    if (queue->tasks.empty()) return;  // stopping, nothing left
    std::function<void()> task = std::move(queue->tasks.front());
    queue->tasks.pop_front();
    lock.unlock();
    task();
    // Its captures may free the worker itself: only the queue is used after.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace janus
}  // namespace lumo
