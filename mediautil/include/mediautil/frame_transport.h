// The receivers through which video flows between the library's stages.
#ifndef CLIPDECK_MEDIAUTIL_FRAME_TRANSPORT_H_
#define CLIPDECK_MEDIAUTIL_FRAME_TRANSPORT_H_

#include <cstdint>

#include "clipdeck/export.h"
#include "codec_types/codec_types.h"

namespace cricket {
class VideoFrame;
}

// Receives encoded video: one frame, or one NAL unit with its start code.
// data is valid only during the call; timestamp is in milliseconds.
class CLIPDECK_EXPORT EncodedFrameTransport {
 public:
  virtual void frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len,
                              int width, int height, int rotation, long long timestamp,
                              bool isKeyFrame, uint8_t temporalId) = 0;
  virtual ~EncodedFrameTransport() = default;
};

// Receives raw I420 pictures.
class CLIPDECK_EXPORT YUVFrameTransport {
 public:
  // One buffer: luma plane of height rows at stride pitch, then the U and V
  // planes at stride pitch / 2. timestamp is in milliseconds.
  virtual void frameTransport(unsigned char* data, int size, int width, int height, int rotation,
                              unsigned int pitch, long long timestamp) = 0;
  // A picture valid only during the call: copy true asks for the pixels to
  // be copied at once, false allows a shallow copy sharing the buffer.
  virtual void frameTransport(cricket::VideoFrame* frame, bool copy) = 0;
  virtual ~YUVFrameTransport() = default;
};

#endif  // CLIPDECK_MEDIAUTIL_FRAME_TRANSPORT_H_
