/*
 * Records what a room member is told and feeds frames to a sink, so that a test can wait for
 * results instead of guessing delays. Callbacks append events and frames under one mutex and
 * notify a condition variable; the waiting methods sleep on it until their condition holds or time
 * runs out. The source half just holds the sink that feed passes frames to.
 */
#include "janus/service/testing/janus_service_testutil.h"

#include <chrono>

namespace lumo_test {

// A call carrying an old session number changes nothing. Sessions start at 1 and markOut moves on
// to 2, so a late markJoined(1) returns false.
bool RecordingMember::markJoined(uint64_t session) {
  if (session != session_) return false;
  joined_ = true;
  return true;
}

bool RecordingMember::markOut(uint64_t session) {
  if (session != session_) return false;
  joined_ = false;
  ++session_;
  return true;
}

void RecordingMember::add(std::string event, std::string detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both lists grow under one lock, so index i is the same event in each; detailOf relies on it.
  events_.push_back(std::move(event));
  details_.push_back(std::move(detail));
  changed_.notify_all();
}

std::string RecordingMember::detailOf(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts down from the last entry; testing before decrementing keeps the unsigned index from
  // wrapping, also when the list is empty.
  for (size_t i = events_.size(); i-- > 0;) {
    if (events_[i].rfind(prefix, 0) == 0) return details_[i];
  }
  return "";
}

void RecordingMember::deliverFrame(const std::string& deviceId,
                                   const zarvo::lumo::EncodedVideoFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the key frame check, so framesFrom can include frames that streamFrom leaves
  // out.
  frames_[deviceId]++;
  changed_.notify_all();
  // Kept from the first key frame on, as a recorder keeps it: frames that
  // came before it (sent before the publisher heard the subscriber's key
  // frame request) reference pictures the subscriber never had.
  auto& stream = streams_[deviceId];
  if (stream.empty() && !frame.keyFrame) return;
  stream.insert(stream.end(), frame.data, frame.data + frame.size);
}

std::string RecordingMember::waitFor(const std::string& prefix, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string found;
  // Past events count too, and the earliest match wins: after "sub 0 a" and "sub 0 b", waiting for
  // "sub 0" returns "sub 0 a", while detailOf gives the detail of the later one.
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& e : events_) {
      if (e.rfind(prefix, 0) == 0) {
        found = e;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> RecordingMember::events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

int RecordingMember::framesFrom(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = frames_.find(deviceId);
  return it == frames_.end() ? 0 : it->second;
}

bool RecordingMember::waitForFrames(const std::string& deviceId, int count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return frames_[deviceId] >= count; });
}

std::vector<uint8_t> RecordingMember::streamFrom(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_[deviceId];
}

bool FedSource::attach(std::shared_ptr<lumo::VideoSink> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
  return true;
}

void FedSource::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_.reset();
}

bool FedSource::attached() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sink_ != nullptr;
}

int FedSource::feed(uint32_t timestampMs, const std::vector<uint8_t>& accessUnit) {
  std::shared_ptr<lumo::VideoSink> sink;
  {
    // The sink is called outside the lock, so it may call detach without deadlock, and the copy
    // keeps it alive meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    sink = sink_;
  }
  return sink ? sink->onFrame(timestampMs, accessUnit.data(), accessUnit.size()) : 0;
}

}  // namespace lumo_test
