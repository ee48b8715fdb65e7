// H.264 encoder (OpenH264) and decoder (libavcodec).
#ifndef KIT_MODULES_VIDEO_CODING_CODECS_H264_H_
#define KIT_MODULES_VIDEO_CODING_CODECS_H264_H_

#include <memory>

#include "api/video_codecs/video_decoder.h"
#include "api/video_codecs/video_encoder.h"

namespace webrtc {

// Two factories that hand the caller sole ownership of an H.264 encoder or decoder behind the
// codec-neutral interfaces, without exposing the libraries' own headers.
class H264Encoder {
 public:
  static std::unique_ptr<VideoEncoder> Create();
};

class H264Decoder {
 public:
  static std::unique_ptr<VideoDecoder> Create();
};

}  // namespace webrtc

#endif  // KIT_MODULES_VIDEO_CODING_CODECS_H264_H_
