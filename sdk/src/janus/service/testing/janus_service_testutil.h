// A room member and a camera source for driving JanusService directly:
// the member records what the service tells it, the source hands the
// service's sink the frames a test feeds.
#ifndef SDK_JANUS_JANUS_SERVICE_TESTUTIL_H_
#define SDK_JANUS_JANUS_SERVICE_TESTUTIL_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/conference_service.h"

namespace lumo_test {

class RecordingMember : public lumo::RoomSession {
 public:
  RecordingMember(std::string roomId, std::string userId)
      : roomId_(std::move(roomId)), userId_(std::move(userId)) {}

  const std::string& roomId() const override { return roomId_; }
  const std::string& userId() const override { return userId_; }
  lumo::SessionOptions options() const override { return options_; }
  bool markJoined(uint64_t session) override;
  bool markOut(uint64_t session) override;
  void joinResult(const lumo::Result& result) override {
    add("join " + std::to_string(result.code), result.detail);
  }
  void userJoined(const zarvo::lumo::User& user) override { add("user+ " + user.userId); }
  void userLeft(const zarvo::lumo::User& user, int) override { add("user- " + user.userId); }
  void connectionStatus(zarvo::lumo::ConnectionStatus s) override {
    add("status " + std::to_string(s));
  }
  void removed(int reason) override { add("removed " + std::to_string(reason)); }
  void outOfRoom() override { add("out"); }
  void streamSilent(const std::string& deviceId) override { add("silent " + deviceId); }
  void roomUsersChanged(int users) override { users_ = users; }
  void cameraPublished(const zarvo::lumo::Camera& camera, const std::string& ownerId,
                       const std::string&) override {
    add("camera+ " + camera.id + " " + ownerId);
  }
  void cameraUnpublished(const zarvo::lumo::Camera& camera) override {
    add("camera- " + camera.id);
  }
  void cameraLost(const std::string& deviceId) override { add("lost " + deviceId); }
  void publishResult(const lumo::Result& result, const std::string& cameraId,
                     const std::string&) override {
    add("publish " + std::to_string(result.code) + " " + cameraId, result.detail);
  }
  void publicationEnded(const std::string& cameraId, const std::string&) override {
    add("ended " + cameraId);
  }
  void unpublishResult(const lumo::Result& result, const std::string&) override {
    add("unpublish " + std::to_string(result.code), result.detail);
  }
  void subscribeResult(bool on, const lumo::Result& result, const std::string& deviceId) override {
    add(std::string(on ? "sub " : "unsub ") + std::to_string(result.code) + " " + deviceId,
        result.detail);
  }
  void microphoneResult(bool open, const lumo::Result& result) override {
    add(std::string(open ? "mic " : "micoff ") + std::to_string(result.code), result.detail);
  }
  void hearingResult(bool on, const lumo::Result& result) override {
    add("hear " + std::to_string(result.code), result.detail);
  }
  bool wantsFrames() const override { return true; }
  void deliverFrame(const std::string& deviceId,
                    const zarvo::lumo::EncodedVideoFrame& frame) override;
  lumo::MediaCounters& audioCounters() override { return audio_; }
  lumo::MediaCounters& videoCounters() override { return video_; }

  // Waits until an event starting with prefix came; returns it or "".
  std::string waitFor(const std::string& prefix, int timeoutMs = 10000);
  std::vector<std::string> events();
  // The detail the result that began with prefix came with (the latest).
  std::string detailOf(const std::string& prefix);
  int framesFrom(const std::string& deviceId);
  // Waits until count frames from deviceId came; false on time-out.
  bool waitForFrames(const std::string& deviceId, int count, int timeoutMs = 10000);
  int users() const { return users_.load(); }
  uint64_t session() const { return session_.load(); }
  // The frames from deviceId from its first key frame on, as Annex-B bytes
  // one after another.
  std::vector<uint8_t> streamFrom(const std::string& deviceId);

 private:
  void add(std::string event, std::string detail = "");

  const std::string roomId_;
  const std::string userId_;
  lumo::SessionOptions options_;
  std::atomic<uint64_t> session_{1};
  std::atomic<bool> joined_{false};
  std::atomic<int> users_{0};
  lumo::MediaCounters audio_;
  lumo::MediaCounters video_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<std::string> details_;  // of each event
  std::map<std::string, int> frames_;
  std::map<std::string, std::vector<uint8_t>> streams_;
};

class FedSource : public lumo::VideoSource {
 public:
  bool attach(std::shared_ptr<lumo::VideoSink> sink) override;
  void detach() override;
  // 0, or the sink's result; 0 with no sink attached.
  int feed(uint32_t timestampMs, const std::vector<uint8_t>& accessUnit);
  bool attached();

 private:
  std::mutex mutex_;
  std::shared_ptr<lumo::VideoSink> sink_;
};

}  // namespace lumo_test

#endif  // SDK_JANUS_JANUS_SERVICE_TESTUTIL_H_
