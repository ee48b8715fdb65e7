#include "api/video_capturer.h"

#include "base/sdk_log.h"
#include "service/service_room.h"
#include "zarvo/lumo/errors.h"

namespace lumo {

using namespace zarvo::lumo;

VideoCapturerImpl::VideoCapturerImpl(Listener* listener, FourCC fourcc, bool /*screencast*/)
    : fourcc_(fourcc) {
  gate_.set(listener);
}

bool VideoCapturerImpl::isReady() {
  std::lock_guard<std::mutex> lock(mutex_);
  return channel_ != nullptr;
}

int VideoCapturerImpl::inputCapturedFrame(unsigned long timestampMs, FourCC fourcc, int width,
                                          int height, const unsigned char* data,
                                          unsigned long length, int /*rotation*/,
                                          bool /*keyFrame*/) {
  if (fourcc == kFourccH264) return inputEncodedFrame(timestampMs, width, height, data, length);
  return kLumoErrFormatNotSupported;  // no video encoder in the embedded service
}

int VideoCapturerImpl::inputEncodedFrame(unsigned long timestampMs, int /*width*/, int /*height*/,
                                         const unsigned char* data, unsigned long length) {
  if (!data || length == 0) return kLumoErrInvalidArgument;
  std::shared_ptr<MediaBatch> batch = pool_->take();
  std::shared_ptr<CameraChannel> channel;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!channel_) return kLumoErrCapturerNotReady;
    channel = channel_;
    // Frames held back by the media delay are queued too: one more per ms.
    if (channel->queued->load() >= VideoCapturerImpl::kMaxQueuedFrames + channel->delayMs) {
      return kLumoErrMediaQueueFull;
    }
    const uint32_t rtpTimestamp = static_cast<uint32_t>(timestampMs * (kVideoClockHz / 1000));
    if (!packetizer_->packetize(data, length, rtpTimestamp, batch.get())) {
      return kLumoErrInvalidArgument;
    }
  }
  batch->captureMs = static_cast<uint32_t>(timestampMs);
  batch->sentAtUs = steadyNowUs();
  const size_t overhead = channel->useDtls ? 10 : 0;
  for (const RtpPacketRef& packet : batch->packets) {
    channel->senderCounters->addSent(packet.size + overhead);
  }
  channel->queued->fetch_add(1);
  std::shared_ptr<std::atomic<int>> queued = channel->queued;
  std::weak_ptr<ServiceRoom> room = channel->room;
  const auto due = Clock::now() + std::chrono::microseconds(0);
  auto deliver = [room, queued, deviceId = channel->deviceId,
                  frame = MediaBatchPtr(std::move(batch))] {
    queued->fetch_sub(1);
    if (auto live = room.lock()) live->deliverVideo(deviceId, frame);
  };
  if (!channel->strand->postAt(std::move(deliver),
                               due + std::chrono::milliseconds(channel->delayMs))) {
    queued->fetch_sub(1);
  }
  return kLumoOk;
}

bool VideoCapturerImpl::attach(CameraChannel channel) {
  bool started = true;
  gate_.call([&](Listener* l) { started = l->OnStart(); });
  if (!started) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (destroyed_) return false;
  packetizer_ = std::make_unique<H264Packetizer>(channel.ssrc, static_cast<uint16_t>(channel.ssrc));
  channel_ = std::make_shared<CameraChannel>(std::move(channel));
  return true;
}

void VideoCapturerImpl::detach() {
  bool wasAttached = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasAttached = channel_ != nullptr;
    channel_.reset();
  }
  if (wasAttached) gate_.call([](Listener* l) { l->OnStop(); });
}

bool VideoCapturerImpl::isAttachedTo(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return channel_ && channel_->deviceId == deviceId;
}

void VideoCapturerImpl::destroy() {
  gate_.set(nullptr);
  std::shared_ptr<CameraChannel> channel;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    destroyed_ = true;
    channel = std::move(channel_);
  }
  if (channel) {
    std::weak_ptr<ServiceRoom> room = channel->room;
    channel->strand->post([room, deviceId = channel->deviceId] {
      if (auto live = room.lock()) live->capturerGone(deviceId);
    });
  }
  self_.reset();  // may free this object
}

std::shared_ptr<VideoCapturerImpl> VideoCapturerImpl::create(Listener* listener, FourCC fourcc,
                                                             bool screencast) {
  auto capturer = std::make_shared<VideoCapturerImpl>(listener, fourcc, screencast);
  capturer->self_ = capturer;
  return capturer;
}

}  // namespace lumo

namespace zarvo {
namespace lumo {

FakeVideoCapturer* FakeVideoCapturer::Create(Listener* listener, FourCC fourcc, bool screencast) {
  return ::lumo::VideoCapturerImpl::create(listener, fourcc, screencast).get();
}

void FakeVideoCapturer::Destroy(FakeVideoCapturer* capturer) {
  if (capturer) static_cast<::lumo::VideoCapturerImpl*>(capturer)->destroy();
}

}  // namespace lumo
}  // namespace zarvo
