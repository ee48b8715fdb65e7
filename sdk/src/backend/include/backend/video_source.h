// A published camera between the capturer the client feeds and the service
// that carries its frames: the service attaches a sink to the source when
// the camera is published and detaches it when it ends.
#ifndef SDK_BACKEND_VIDEO_SOURCE_H_
#define SDK_BACKEND_VIDEO_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lumo {

// The service's side: takes the camera's frames, from any thread but one
// at a time (the source serializes its calls, so a sink needs no lock of its
// own for them); a call must not come back into the source.
class VideoSink {
 public:
  virtual ~VideoSink() = default;
  // One H.264 access unit in Annex-B form. 0, or kLumoErrMediaQueueFull
  // (the frame is dropped), kLumoErrInvalidArgument.
  virtual int onFrame(uint32_t timestampMs, const uint8_t* data, size_t size) = 0;
  // The source is gone (its capturer was destroyed): the camera ends.
  virtual void sourceGone() = 0;
};

// The client's side: the capturer.
class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // Asks the capturer's listener to start; true when frames will go to sink.
  virtual bool attach(std::shared_ptr<VideoSink> sink) = 0;
  // Frames no longer go to the sink; the listener is told to stop if it was
  // started.
  virtual void detach() = 0;
};

}  // namespace lumo

#endif  // SDK_BACKEND_VIDEO_SOURCE_H_
