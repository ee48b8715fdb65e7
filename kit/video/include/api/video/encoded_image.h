// One encoded video frame as it leaves an encoder or enters a decoder.
#ifndef KIT_API_VIDEO_ENCODED_IMAGE_H_
#define KIT_API_VIDEO_ENCODED_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common_video/video_types.h"

namespace webrtc {

enum VideoFrameType {
  kEmptyFrame = 0,
  kVideoFrameKey = 3,
  kVideoFrameDelta = 4,
};

class EncodedImage {
 public:
  EncodedImage() = default;
  EncodedImage(uint8_t* buffer, size_t length, size_t size)
      : _buffer(buffer), _length(length), _size(size) {}

  // Gives the image a private copy of the bytes and points _buffer at it.
  // Copies of the image share that copy.
  void CopyBufferFrom(const uint8_t* data, size_t length) {
    owned_ = std::make_shared<std::vector<uint8_t>>(data, data + length);
    _buffer = owned_->data();
    _length = _size = length;
  }

  uint32_t _encodedWidth = 0;
  uint32_t _encodedHeight = 0;
  uint32_t _timeStamp = 0;  // the picture's timestamp (90 kHz or ms, as the caller uses)
  int64_t ntp_time_ms_ = 0;
  int64_t capture_time_ms_ = 0;
  VideoFrameType _frameType = kVideoFrameDelta;
  uint8_t* _buffer = nullptr;
  size_t _length = 0;  // bytes used
  size_t _size = 0;    // bytes allocated
  bool _completeFrame = false;
  VideoRotation rotation_ = kVideoRotation_0;

 private:
  std::shared_ptr<std::vector<uint8_t>> owned_;
};

}  // namespace webrtc

#endif  // KIT_API_VIDEO_ENCODED_IMAGE_H_
