// Per-frame information an encoder adds to its output, or a receiver hands
// to a decoder.
#ifndef KIT_MODULES_VIDEO_CODING_CODEC_SPECIFIC_INFO_H_
#define KIT_MODULES_VIDEO_CODING_CODEC_SPECIFIC_INFO_H_

#include <cstdint>

#include "common_video/video_types.h"

namespace webrtc {

constexpr uint8_t kNoTemporalIdx = 0xFF;

struct CodecSpecificInfoVP8 {
  uint8_t temporalIdx = kNoTemporalIdx;
  bool nonReference = false;
};

struct CodecSpecificInfoVP9 {
  uint8_t temporal_idx = kNoTemporalIdx;
  bool inter_pic_predicted = false;
};

struct CodecSpecificInfoH264 {
  // The temporal layer of the frame; kNoTemporalIdx when the stream has none.
  uint8_t temporal_idx = kNoTemporalIdx;
  bool has_temporal_idx() const { return temporal_idx != kNoTemporalIdx; }
};

struct CodecSpecificInfo {
  VideoCodecType codecType = kVideoCodecUnknown;
  struct {
    CodecSpecificInfoVP8 VP8;
    CodecSpecificInfoVP9 VP9;
    CodecSpecificInfoH264 H264;
  } codecSpecific;
};

}  // namespace webrtc

#endif  // KIT_MODULES_VIDEO_CODING_CODEC_SPECIFIC_INFO_H_
