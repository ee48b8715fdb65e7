// VP8 and VP9 encoding on libvpx in real-time, constant-bit-rate mode.
#ifndef KIT_VIDEO_LIBVPX_ENCODER_H_
#define KIT_VIDEO_LIBVPX_ENCODER_H_

#include <vpx/vpx_encoder.h>

#include <vector>

#include "api/video_codecs/video_encoder.h"

namespace webrtc {

// A single class serves both codecs, with type_ fixed at construction choosing the libvpx
// interface and settings. InitEncode opens the codec, Encode and SetRates work only while it is
// open, and Release or the destructor closes it.
class LibvpxEncoder : public VideoEncoder {
 public:
  explicit LibvpxEncoder(VideoCodecType type);
  ~LibvpxEncoder() override;

  int32_t InitEncode(const VideoCodec* codec_settings, int32_t number_of_cores,
                     size_t max_payload_size) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info,
                 const std::vector<VideoFrameType>* frame_types) override;
  int32_t SetRates(uint32_t bitrate, uint32_t framerate) override;
  const char* ImplementationName() const override;

 private:
  void ConfigureRateControl(const VideoCodec& settings);
  int32_t ApplyControls(const VideoCodec& settings, int threads);
  int32_t DeliverOutput(const VideoFrame& frame);

  const VideoCodecType type_;
  // Holds a live codec only while initialized_ is true.
  vpx_codec_ctx_t codec_{};
  // Kept after InitEncode because SetRates hands the full configuration back and Encode checks
  // picture sizes against it.
  vpx_codec_enc_cfg_t config_{};
  bool initialized_ = false;
  EncodedImageCallback* callback_ = nullptr;
  uint32_t framerate_ = 30;
  bool has_last_timestamp_ = false;
  uint32_t last_timestamp_ = 0;
  // Sum of the durations so far, in milliseconds, not the picture's own timestamp.
  int64_t pts_ = 0;
  std::vector<uint8_t> output_;
};

}  // namespace webrtc

#endif  // KIT_VIDEO_LIBVPX_ENCODER_H_
