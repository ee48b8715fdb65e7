// The codec factory a video transcoder is given: makes the encoder and the
// decoder it chains, each behind its adapter. The caller owns what it gets.
#ifndef CLIPDECK_MEDIAUTIL_CODEC_CREATER_H_
#define CLIPDECK_MEDIAUTIL_CODEC_CREATER_H_

#include "codec_types/codec_types.h"
#include "codecadapter.h"

class CodecCreaterInterface {
 public:
  virtual ~CodecCreaterInterface() = default;
  virtual VideoEncoderAdapter* CreateEncoder(zarvo::lumo::VideoCodec codec, bool useThread) = 0;
  virtual VideoDecoderAdapter* CreateDecoder(zarvo::lumo::VideoCodec codec, bool useThread) = 0;
};

#endif  // CLIPDECK_MEDIAUTIL_CODEC_CREATER_H_
