// VP9 decoding on libvpx (VP8 too, but the kit decodes VP8 on libavcodec).
#ifndef KIT_VIDEO_LIBVPX_DECODER_H_
#define KIT_VIDEO_LIBVPX_DECODER_H_

#include <vpx/vpx_decoder.h>

#include <memory>

#include "api/video_codecs/video_decoder.h"

namespace webrtc {

class LibvpxFrameBufferPool;

class LibvpxDecoder : public VideoDecoder {
 public:
  explicit LibvpxDecoder(VideoCodecType type);
  ~LibvpxDecoder() override;

  int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) override;
  int32_t Decode(const EncodedImage& input_image, bool missing_frames,
                 const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  const char* ImplementationName() const override;

 private:
  // The decoded image as a picture: sharing the pool's buffer, or a copy.
  rtc::scoped_refptr<I420Buffer> ToI420(const vpx_image_t& img);

  const VideoCodecType type_;
  std::shared_ptr<LibvpxFrameBufferPool> pool_;
  vpx_codec_ctx_t codec_{};
  bool initialized_ = false;
  DecodedImageCallback* callback_ = nullptr;
};

}  // namespace webrtc

#endif  // KIT_VIDEO_LIBVPX_DECODER_H_
