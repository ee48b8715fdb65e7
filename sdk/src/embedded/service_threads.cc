#include "embedded/service_threads.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "common/usable_cores.h"

namespace lumo {
namespace {

size_t workerCountForMachine() {
  const size_t cores = usableCores();
  // Few: the rooms' work is light, and every worker is woken for its share
  // of each burst of media.
  return std::clamp<size_t>(cores / 8, 2, 4);
}

bool isDecimal(const std::string& text) {
  return !text.empty() && text.size() < 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ServiceThreads& ServiceThreads::get() {
  static ServiceThreads* const pool = [] {
    auto* created = new ServiceThreads();  // lives to the end: tasks may still be posted at exit
    std::atexit([] { ServiceThreads::get().stopAll(); });
    return created;
  }();
  return *pool;
}

ServiceThreads::ServiceThreads() : signalling_(std::make_shared<TaskThread>("lumo-signal")) {
  const size_t count = workerCountForMachine();
  for (size_t i = 0; i < count; ++i) {
    workers_.push_back(std::make_shared<TaskThread>("lumo-room" + std::to_string(i)));
    workers_.back()->start();
    inboxes_.push_back(std::make_shared<MediaInbox>(workers_.back()));
  }
  signalling_->start();
}

size_t ServiceThreads::workerOf(const std::string& roomId) const {
  // Scheduled rooms have consecutive decimal ids: spread them evenly.
  const size_t key = isDecimal(roomId) ? std::stoull(roomId) : std::hash<std::string>{}(roomId);
  return key % workers_.size();
}

std::shared_ptr<TaskThread> ServiceThreads::strandFor(const std::string& roomId) const {
  return workers_[workerOf(roomId)];
}

std::shared_ptr<MediaInbox> ServiceThreads::inboxFor(const std::string& roomId) const {
  return inboxes_[workerOf(roomId)];
}

void ServiceThreads::stopAll() {
  signalling_->stop();
  for (auto& worker : workers_) worker->stop();
}

}  // namespace lumo
