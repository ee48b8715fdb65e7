// The default settings of every codec the kit has.
#ifndef KIT_MODULES_VIDEO_CODING_CODEC_DATABASE_H_
#define KIT_MODULES_VIDEO_CODING_CODEC_DATABASE_H_

#include "api/video_codecs/video_codec.h"
#include "common_video/video_types.h"

namespace webrtc {

class VCMCodecDataBase {
 public:
  // Fills settings with the defaults of codec_type; false (settings
  // untouched) for a type the kit has no codec for.
  static bool Codec(VideoCodecType codec_type, VideoCodec* settings);
};

}  // namespace webrtc

#endif  // KIT_MODULES_VIDEO_CODING_CODEC_DATABASE_H_
