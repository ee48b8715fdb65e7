// Adapters that put an encoder behind a YUVFrameTransport and a decoder
// behind an EncodedFrameTransport, so stages connect through transports.
// Each adapter owns its codec.
#ifndef CLIPDECK_MEDIAUTIL_CODECADAPTER_H_
#define CLIPDECK_MEDIAUTIL_CODECADAPTER_H_

#include <memory>

#include "mediautil/frame_transport.h"
#include "mediautil/videodecoder.h"
#include "mediautil/videoencoder.h"

class VideoEncoderAdapter : public YUVFrameTransport {
 public:
  explicit VideoEncoderAdapter(std::shared_ptr<VideoEncoder> encoder)
      : encoder_(std::move(encoder)) {}

  // The encoder's raw encode.
  void frameTransport(unsigned char* data, int size, int width, int height, int rotation,
                      unsigned int pitch, long long timestamp) override;
  // The encoder's frame encode.
  void frameTransport(cricket::VideoFrame* frame, bool copy) override;

  const std::shared_ptr<VideoEncoder>& Encoder() const { return encoder_; }

 private:
  std::shared_ptr<VideoEncoder> encoder_;
};

class VideoDecoderAdapter : public EncodedFrameTransport {
 public:
  explicit VideoDecoderAdapter(std::shared_ptr<VideoDecoder> decoder)
      : decoder_(std::move(decoder)) {}

  // The decoder's decode; format, size and temporal id go no further.
  void frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len, int width,
                      int height, int rotation, long long timestamp, bool isKeyFrame,
                      uint8_t temporalId) override;

  const std::shared_ptr<VideoDecoder>& Decoder() const { return decoder_; }

 private:
  std::shared_ptr<VideoDecoder> decoder_;
};

#endif  // CLIPDECK_MEDIAUTIL_CODECADAPTER_H_
