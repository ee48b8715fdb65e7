// H.264 constrained-baseline encoding on OpenH264 in real-time mode.
#ifndef KIT_VIDEO_OPENH264_ENCODER_H_
#define KIT_VIDEO_OPENH264_ENCODER_H_

#include <wels/codec_api.h>

#include <memory>

#include "api/video_codecs/video_encoder.h"

namespace webrtc {

class OpenH264Encoder : public VideoEncoder {
 public:
  OpenH264Encoder() = default;
  ~OpenH264Encoder() override;

  int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                     size_t max_payload_size) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info,
                 const std::vector<VideoFrameType>* frame_types) override;
  int32_t SetRates(uint32_t bitrate, uint32_t framerate) override;
  const char* ImplementationName() const override { return "openh264"; }

 private:
  struct EncoderDeleter {
    void operator()(ISVCEncoder* encoder) const;
  };

  SEncParamExt MakeParams(const VideoCodec& settings, int32_t cores) const;
  int32_t DeliverOutput(const VideoFrame& frame, const SFrameBSInfo& info);

  std::unique_ptr<ISVCEncoder, EncoderDeleter> encoder_;
  EncodedImageCallback* callback_ = nullptr;
  // The pictures' size, and the size OpenH264 encodes: 4:2:0 H.264 has whole
  // chroma samples only, so an odd last column or row is left out.
  int width_ = 0;
  int height_ = 0;
  int encoded_width_ = 0;
  int encoded_height_ = 0;
  float framerate_ = 30;
  std::vector<uint8_t> output_;
};

}  // namespace webrtc

#endif  // KIT_VIDEO_OPENH264_ENCODER_H_
