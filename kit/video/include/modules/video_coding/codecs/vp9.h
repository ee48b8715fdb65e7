// VP9 encoder and decoder on libvpx.
#ifndef KIT_MODULES_VIDEO_CODING_CODECS_VP9_H_
#define KIT_MODULES_VIDEO_CODING_CODECS_VP9_H_

#include <memory>

#include "api/video_codecs/video_decoder.h"
#include "api/video_codecs/video_encoder.h"

namespace webrtc {

class VP9Encoder {
 public:
  static std::unique_ptr<VideoEncoder> Create();
};

class VP9Decoder {
 public:
  static std::unique_ptr<VideoDecoder> Create();
};

}  // namespace webrtc

#endif  // KIT_MODULES_VIDEO_CODING_CODECS_VP9_H_
