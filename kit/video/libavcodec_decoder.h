// Video decoding on libavcodec: H.264 (every profile, B-frames and reordering
// included) and VP8. Pictures leave in display order, each with the
// timestamp and rotation of the input that carried it; a stream with
// reordering holds back up to its reorder depth of pictures until later
// input or a drain (Decode with an empty image) pushes them out. 8-bit 4:2:0
// pictures are handed out in the decoder's own reference-counted buffers,
// without a copy.
#ifndef KIT_VIDEO_LIBAVCODEC_DECODER_H_
#define KIT_VIDEO_LIBAVCODEC_DECODER_H_

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdint>
#include <memory>

#include "api/video_codecs/video_decoder.h"

namespace webrtc {

class LibavcodecDecoder : public VideoDecoder {
 public:
  // AV_CODEC_ID_H264 or AV_CODEC_ID_VP8.
  explicit LibavcodecDecoder(AVCodecID codec_id) : codec_id_(codec_id) {}
  ~LibavcodecDecoder() override;

  int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) override;
  // One frame (for H.264 an access unit, or parameter sets alone, in Annex B
  // form). An image with
  // no bytes drains the decoder: every held picture is delivered, and the
  // next input starts afresh.
  int32_t Decode(const EncodedImage& input_image, bool missing_frames,
                 const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  const char* ImplementationName() const override;

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  };
  struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  };
  struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  };
  struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
  };
  // What an input brings that the picture it carries must keep. Inputs are
  // numbered; the number travels through the decoder as the packet's pts.
  struct InputInfo {
    uint32_t timestamp = 0;
    VideoRotation rotation = kVideoRotation_0;
  };
  // Deeper than any reorder buffer (H.264: 16 pictures).
  static constexpr size_t kInputInfoSlots = 64;

  int32_t SendPacket(const EncodedImage& input);
  int32_t Drain();
  // Delivers every picture the decoder has ready.
  void ReceivePictures();
  void Deliver(const AVFrame& frame);
  rtc::scoped_refptr<I420Buffer> ToI420(const AVFrame& frame);

  const AVCodecID codec_id_;
  std::unique_ptr<AVCodecContext, ContextDeleter> context_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::unique_ptr<SwsContext, ScalerDeleter> scaler_;  // for pictures other than 8-bit 4:2:0
  std::array<InputInfo, kInputInfoSlots> inputs_{};
  int64_t next_input_ = 0;
  DecodedImageCallback* callback_ = nullptr;
};

}  // namespace webrtc

#endif  // KIT_VIDEO_LIBAVCODEC_DECODER_H_
