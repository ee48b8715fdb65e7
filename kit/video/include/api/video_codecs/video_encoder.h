// The encoder interface of the kit and the callback that receives its output.
//
//   encoder->InitEncode(&settings, cores, max_payload_size);
//   encoder->RegisterEncodeCompleteCallback(&sink);
//   encoder->SetRates(bits_per_second, fps);
//   encoder->Encode(frame, nullptr, &types);  // sink.Encoded(...) runs inside
//   encoder->Release();
#ifndef KIT_API_VIDEO_CODECS_VIDEO_ENCODER_H_
#define KIT_API_VIDEO_CODECS_VIDEO_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/video/encoded_image.h"
#include "api/video/video_frame.h"
#include "api/video_codecs/video_codec.h"
#include "modules/include/rtp_fragmentation_header.h"
#include "modules/video_coding/codec_specific_info.h"

namespace webrtc {

// Return codes of encoders and decoders.
constexpr int32_t WEBRTC_VIDEO_CODEC_OK = 0;
constexpr int32_t WEBRTC_VIDEO_CODEC_NO_OUTPUT = 1;
constexpr int32_t WEBRTC_VIDEO_CODEC_ERROR = -1;
constexpr int32_t WEBRTC_VIDEO_CODEC_MEMORY = -3;
constexpr int32_t WEBRTC_VIDEO_CODEC_ERR_PARAMETER = -4;
constexpr int32_t WEBRTC_VIDEO_CODEC_UNINITIALIZED = -7;

class EncodedImageCallback {
 public:
  virtual ~EncodedImageCallback() = default;
  // One encoded frame; the image and headers are valid during the call only.
  // codec_specific_info and fragmentation may be null.
  virtual int32_t Encoded(const EncodedImage& encoded_image,
                          const CodecSpecificInfo* codec_specific_info,
                          const RTPFragmentationHeader* fragmentation) = 0;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  virtual int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                             size_t max_payload_size) = 0;
  virtual int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  // frame_types holds the one type asked for (key or delta); null means delta.
  virtual int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info,
                         const std::vector<VideoFrameType>* frame_types) = 0;
  // bitrate in bit/s, framerate in frames per second.
  virtual int32_t SetRates(uint32_t bitrate, uint32_t framerate) = 0;
  virtual const char* ImplementationName() const = 0;
};

}  // namespace webrtc

#endif  // KIT_API_VIDEO_CODECS_VIDEO_ENCODER_H_
