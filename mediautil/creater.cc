/*
 * Builds a software codec and wraps it in the adapter type that the factory interface returns. The
 * codec is held by a shared_ptr that is moved into the adapter, while the adapter itself comes
 * back as a raw pointer from new, or null when no codec was made.
 */
#include "creater.h"

#include <memory>

#include "comm/obj_log.h"
#include "mediautil/videodecoder.h"
#include "mediautil/videoencoder.h"

VideoEncoderAdapter* SWCodecCreater::CreateEncoder(zarvo::lumo::VideoCodec codec, bool useThread) {
  std::shared_ptr<VideoEncoder> encoder(SWEncoder::create(codec, useThread));
  if (!encoder) {
    OBJ_LOG_F(LS_ERROR) << "Encoder create failed."
                        << " codec = " << static_cast<int>(codec);
    return nullptr;
  }
  return new VideoEncoderAdapter(std::move(encoder));
}

VideoDecoderAdapter* SWCodecCreater::CreateDecoder(zarvo::lumo::VideoCodec codec, bool useThread) {
  std::shared_ptr<VideoDecoder> decoder(SWDecoder::create(codec, useThread));
  if (!decoder) {
    OBJ_LOG_F(LS_ERROR) << "Decoder create failed."
                        << " codec = " << static_cast<int>(codec);
    return nullptr;
  }
  return new VideoDecoderAdapter(std::move(decoder));
}
