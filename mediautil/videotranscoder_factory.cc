// The exported factory: a transcoder on the software codecs.
#include <memory>

#include "creater.h"
#include "videotranscoderimp.h"

zarvo::VideoTranscoder* zarvo::VideoTranscoder::create(bool useThread) {
  return new VideoTranscoderGeneric(useThread, std::make_unique<SWCodecCreater>());
}
