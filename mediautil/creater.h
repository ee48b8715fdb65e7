// SWCodecCreater: the codec factory of the software encoder and decoder.
#ifndef CLIPDECK_MEDIAUTIL_CREATER_H_
#define CLIPDECK_MEDIAUTIL_CREATER_H_

#include "codec_creater.h"

class SWCodecCreater : public CodecCreaterInterface {
 public:
  VideoEncoderAdapter* CreateEncoder(zarvo::lumo::VideoCodec codec, bool useThread) override;
  VideoDecoderAdapter* CreateDecoder(zarvo::lumo::VideoCodec codec, bool useThread) override;
};

#endif  // CLIPDECK_MEDIAUTIL_CREATER_H_
