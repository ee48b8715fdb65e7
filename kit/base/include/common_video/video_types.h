// Video codec types and picture rotations shared by the kit's video parts.
#ifndef KIT_COMMON_VIDEO_VIDEO_TYPES_H_
#define KIT_COMMON_VIDEO_VIDEO_TYPES_H_

namespace webrtc {

enum VideoCodecType {
  kVideoCodecVP8 = 0,
  kVideoCodecVP9 = 1,
  kVideoCodecH264 = 2,
  kVideoCodecH265 = 3,
  kVideoCodecI420 = 4,
  kVideoCodecGeneric = 5,
  kVideoCodecUnknown = 6,
};

// Clockwise rotation of a picture, in degrees.
enum VideoRotation {
  kVideoRotation_0 = 0,
  kVideoRotation_90 = 90,
  kVideoRotation_180 = 180,
  kVideoRotation_270 = 270,
};

}  // namespace webrtc

#endif  // KIT_COMMON_VIDEO_VIDEO_TYPES_H_
