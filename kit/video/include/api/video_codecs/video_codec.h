// The settings record an encoder or decoder is initialised with.
#ifndef KIT_API_VIDEO_CODECS_VIDEO_CODEC_H_
#define KIT_API_VIDEO_CODECS_VIDEO_CODEC_H_

#include <cstddef>
#include <cstdint>

#include "common_video/video_types.h"

namespace webrtc {

// Plain data that one side fills in and a codec reads at initialisation: picture size, rates and
// mode, plus a union with one member per codec and a fixed table of simulcast layers. The records
// have no constructors or default values, so a local one holds indeterminate values until it is
// zeroed or filled. Pointers in them are copied as pointers, so whatever they refer to must
// outlive the use of each copy.
class Config;

constexpr int kPayloadNameSize = 32;
constexpr int kMaxSimulcastStreams = 4;

enum VideoCodecMode {
  kRealtimeVideo = 0,
  kScreensharing = 1,
};

enum VideoCodecComplexity {
  kComplexityNormal = 0,
  kComplexityHigh = 1,
  kComplexityHigher = 2,
  kComplexityMax = 3,
};

enum VP8ResilienceMode {
  kResilienceOff = 0,
  kResilientStream = 1,
  kResilientFrames = 2,
};

enum H264Profile {
  kProfileBase = 0,
  kProfileMain = 1,
};

struct VideoCodecVP8 {
  VideoCodecComplexity complexity;
  VP8ResilienceMode resilience;
  unsigned char numberOfTemporalLayers;
  bool denoisingOn;
  bool errorConcealmentOn;
  bool automaticResizeOn;
  bool frameDroppingOn;
  int keyFrameInterval;  // in frames
};

struct VideoCodecVP9 {
  VideoCodecComplexity complexity;
  int resilience;
  unsigned char numberOfTemporalLayers;
  bool denoisingOn;
  bool frameDroppingOn;
  int keyFrameInterval;  // in frames
  bool adaptiveQpMode;
};

struct VideoCodecH264 {
  H264Profile profile;
  bool frameDroppingOn;
  int keyFrameInterval;  // in frames
  const uint8_t* spsData;
  size_t spsLen;
  const uint8_t* ppsData;
  size_t ppsLen;
};

// The members share one piece of storage and setting one overwrites bytes of the others, so write
// and read only the member of the codec in use.
union VideoCodecUnion {
  VideoCodecVP8 VP8;
  VideoCodecVP9 VP9;
  VideoCodecH264 H264;
};

struct SimulcastStream {
  unsigned short width;
  unsigned short height;
  unsigned char numberOfTemporalLayers;
  unsigned int maxBitrate;     // kbit/s
  unsigned int targetBitrate;  // kbit/s
  unsigned int minBitrate;     // kbit/s
  unsigned int qpMax;
};

// Rates are in kbit/s. A zeroed record is valid and means "nothing set".
struct VideoCodec {
  VideoCodecType codecType;
  // When the name is held as a C string the 32 bytes include its terminating zero, which leaves 31
  // characters.
  char plName[kPayloadNameSize];
  unsigned char plType;

  unsigned short width;
  unsigned short height;

  unsigned int startBitrate;
  unsigned int maxBitrate;
  unsigned int minBitrate;
  unsigned int targetBitrate;

  unsigned char maxFramerate;

  VideoCodecUnion codecSpecific;

  unsigned int qpMax;
  unsigned char numberOfSimulcastStreams;
  SimulcastStream simulcastStream[kMaxSimulcastStreams];

  VideoCodecMode mode;

  // Optional settings the codec may read; not owned.
  Config* extra_options;
};

}  // namespace webrtc

#endif  // KIT_API_VIDEO_CODECS_VIDEO_CODEC_H_
