// SWCodecCreater<Base>: Base with the software encoder and decoder as its
// codec factory.
#ifndef CLIPDECK_MEDIAUTIL_CREATER_H_
#define CLIPDECK_MEDIAUTIL_CREATER_H_

#include <memory>

#include "codecadapter.h"
#include "mediautil/videodecoder.h"
#include "mediautil/videoencoder.h"
#include "objlog.h"

template <class Base>
class SWCodecCreater : public Base {
 public:
  explicit SWCodecCreater(bool useThread) : Base(useThread) {}
  // The codec threads call into this object: stop them before any part of
  // it is destroyed.
  ~SWCodecCreater() override { this->releaseCodecs(); }

  VideoEncoderAdapter* CreateEncoder(zarvo::lumo::VideoCodec codec, bool useThread) override {
    std::shared_ptr<VideoEncoder> encoder(SWEncoder::create(codec, useThread));
    if (!encoder) {
      OBJ_LOG_F(LS_ERROR) << "Encoder create failed."
                          << " codec = " << static_cast<int>(codec);
      return nullptr;
    }
    return new VideoEncoderAdapter(std::move(encoder));
  }

  VideoDecoderAdapter* CreateDecoder(zarvo::lumo::VideoCodec codec, bool useThread) override {
    std::shared_ptr<VideoDecoder> decoder(SWDecoder::create(codec, useThread));
    if (!decoder) {
      OBJ_LOG_F(LS_ERROR) << "Decoder create failed."
                          << " codec = " << static_cast<int>(codec);
      return nullptr;
    }
    return new VideoDecoderAdapter(std::move(decoder));
  }
};

#endif  // CLIPDECK_MEDIAUTIL_CREATER_H_
