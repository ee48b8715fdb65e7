// H.264 decoding on OpenH264.
#ifndef KIT_VIDEO_OPENH264_DECODER_H_
#define KIT_VIDEO_OPENH264_DECODER_H_

#include <wels/codec_api.h>

#include <memory>

#include "api/video_codecs/video_decoder.h"

namespace webrtc {

// Owns one OpenH264 decoder between InitDecode and Release, and reports pictures through a
// callback it does not own.
class OpenH264Decoder : public VideoDecoder {
 public:
  OpenH264Decoder() = default;
  ~OpenH264Decoder() override;

  int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) override;
  int32_t Decode(const EncodedImage& input_image, bool missing_frames,
                 const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  const char* ImplementationName() const override { return "openh264"; }

 private:
  struct DecoderDeleter {
    void operator()(ISVCDecoder* decoder) const;
  };

  // Null means not initialized, so no separate flag is needed. The deleter both shuts down and
  // destroys the decoder, whichever way it is dropped.
  std::unique_ptr<ISVCDecoder, DecoderDeleter> decoder_;
  DecodedImageCallback* callback_ = nullptr;
};

}  // namespace webrtc

#endif  // KIT_VIDEO_OPENH264_DECODER_H_
