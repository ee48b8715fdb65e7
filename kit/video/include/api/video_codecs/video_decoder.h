// The decoder interface of the kit and the callback that receives pictures.
//
//   decoder->InitDecode(&settings, cores);
//   decoder->RegisterDecodeCompleteCallback(&sink);
//   decoder->Decode(image, false, nullptr, &info, -1);  // sink.Decoded(...) inside
//   decoder->Release();
#ifndef KIT_API_VIDEO_CODECS_VIDEO_DECODER_H_
#define KIT_API_VIDEO_CODECS_VIDEO_DECODER_H_

#include <cstdint>

#include "api/video/encoded_image.h"
#include "api/video/video_frame.h"
#include "api/video_codecs/video_codec.h"
#include "api/video_codecs/video_encoder.h"
#include "modules/include/rtp_fragmentation_header.h"
#include "modules/video_coding/codec_specific_info.h"

namespace webrtc {

class DecodedImageCallback {
 public:
  virtual ~DecodedImageCallback() = default;
  // One picture, with the timestamp and rotation of the image it came from.
  virtual int32_t Decoded(VideoFrame& decoded_image) = 0;
  virtual int32_t ReceivedDecodedReferenceFrame(const uint64_t picture_id) { return -1; }
  virtual int32_t ReceivedDecodedFrame(const uint64_t picture_id) { return -1; }
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  virtual int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) = 0;
  virtual int32_t Decode(const EncodedImage& input_image, bool missing_frames,
                         const RTPFragmentationHeader* fragmentation,
                         const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) = 0;
  virtual int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual const char* ImplementationName() const = 0;
};

}  // namespace webrtc

#endif  // KIT_API_VIDEO_CODECS_VIDEO_DECODER_H_
