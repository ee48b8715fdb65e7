// The SDK's threads besides the main thread: a few workers that carry the
// rooms (each room lives on one worker, its strand, chosen from the room id,
// with the inbox of that worker's media) and one signalling thread for the engine's requests and
// call-backs. The number of threads does not grow with rooms or users.
#ifndef SDK_SERVICE_SERVICE_THREADS_H_
#define SDK_SERVICE_SERVICE_THREADS_H_

#include <memory>
#include <string>
#include <vector>

#include "common/task_thread.h"
#include "embedded/media_inbox.h"

namespace lumo {

class ServiceThreads {
 public:
  // Started on first use, stopped at process exit.
  static ServiceThreads& get();

  std::shared_ptr<TaskThread> strandFor(const std::string& roomId) const;
  std::shared_ptr<MediaInbox> inboxFor(const std::string& roomId) const;
  std::shared_ptr<TaskThread> signalling() const { return signalling_; }
  size_t workerCount() const { return workers_.size(); }
  void stopAll();

 private:
  ServiceThreads();
  size_t workerOf(const std::string& roomId) const;

  std::vector<std::shared_ptr<TaskThread>> workers_;
  std::vector<std::shared_ptr<MediaInbox>> inboxes_;  // one per worker
  std::shared_ptr<TaskThread> signalling_;
};

}  // namespace lumo

#endif  // SDK_SERVICE_SERVICE_THREADS_H_
