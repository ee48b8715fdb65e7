#include "modules/video_coding/codec_database.h"

#include <cstring>

namespace webrtc {
namespace {

constexpr unsigned char kDefaultPayloadType = 100;
constexpr int kDefaultStartBitrateKbps = 300;
constexpr int kDefaultMaxBitrateKbps = 2000;
constexpr int kDefaultMinBitrateKbps = 30;
constexpr int kDefaultFramerate = 30;
constexpr int kDefaultWidth = 352;
constexpr int kDefaultHeight = 288;
constexpr int kDefaultQpMax = 56;
constexpr int kDefaultKeyFrameIntervalFrames = 3000;

void FillCommon(const char* name, VideoCodecType type, VideoCodec* settings) {
  std::memset(settings, 0, sizeof(*settings));
  std::strncpy(settings->plName, name, kPayloadNameSize - 1);
  settings->codecType = type;
  settings->plType = kDefaultPayloadType;
  settings->width = kDefaultWidth;
  settings->height = kDefaultHeight;
  settings->startBitrate = kDefaultStartBitrateKbps;
  settings->maxBitrate = kDefaultMaxBitrateKbps;
  settings->minBitrate = kDefaultMinBitrateKbps;
  settings->maxFramerate = kDefaultFramerate;
  settings->qpMax = kDefaultQpMax;
  settings->numberOfSimulcastStreams = 0;
  settings->mode = kRealtimeVideo;
  settings->extra_options = nullptr;
}

}  // namespace

bool VCMCodecDataBase::Codec(VideoCodecType codec_type, VideoCodec* settings) {
  switch (codec_type) {
    case kVideoCodecVP8: {
      FillCommon("VP8", codec_type, settings);
      VideoCodecVP8& vp8 = settings->codecSpecific.VP8;
      vp8.complexity = kComplexityNormal;
      vp8.resilience = kResilientStream;
      vp8.numberOfTemporalLayers = 1;
      vp8.denoisingOn = true;
      vp8.errorConcealmentOn = false;
      vp8.automaticResizeOn = false;
      vp8.frameDroppingOn = true;
      vp8.keyFrameInterval = kDefaultKeyFrameIntervalFrames;
      return true;
    }
    case kVideoCodecVP9: {
      FillCommon("VP9", codec_type, settings);
      VideoCodecVP9& vp9 = settings->codecSpecific.VP9;
      vp9.complexity = kComplexityNormal;
      vp9.resilience = 1;
      vp9.numberOfTemporalLayers = 1;
      vp9.denoisingOn = false;
      vp9.frameDroppingOn = true;
      vp9.keyFrameInterval = kDefaultKeyFrameIntervalFrames;
      vp9.adaptiveQpMode = true;
      return true;
    }
    case kVideoCodecH264: {
      FillCommon("H264", codec_type, settings);
      VideoCodecH264& h264 = settings->codecSpecific.H264;
      h264.profile = kProfileBase;
      h264.frameDroppingOn = true;
      h264.keyFrameInterval = kDefaultKeyFrameIntervalFrames;
      h264.spsData = nullptr;
      h264.spsLen = 0;
      h264.ppsData = nullptr;
      h264.ppsLen = 0;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace webrtc
