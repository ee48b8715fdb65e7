// Re-encodes video: encoded frames are decoded, optionally scaled to a
// target size and encoded again into the target codec; raw pictures skip
// the decoding step.
//
//   std::unique_ptr<zarvo::VideoTranscoder> t(zarvo::VideoTranscoder::create(true));
//   t->setTargetCodec(zarvo::lumo::codec_h264, false);
//   t->setTransport(&sink);
//   t->frameTransport(codec_vp8, data, len, w, h, 0, ts, key, 0);
#ifndef CLIPDECK_MEDIAUTIL_VIDEOTRANSCODER_H_
#define CLIPDECK_MEDIAUTIL_VIDEOTRANSCODER_H_

#include <memory>

#include "clipdeck/export.h"
#include "codec_types/codec_types.h"
#include "mediautil/frame_transport.h"
#include "mediautil/result.h"

namespace zarvo {

class CLIPDECK_EXPORT VideoTranscoder : public EncodedFrameTransport, public YUVFrameTransport {
 public:
  ~VideoTranscoder() override = default;
  virtual Result setTargetCodec(lumo::VideoCodec codec, bool useEncodeThread) = 0;
  virtual Result setTransport(std::weak_ptr<EncodedFrameTransport> listener) = 0;
  virtual Result setTransport(EncodedFrameTransport* listener) = 0;
  // 16..3840 x 16..2160, rounded to a multiple of 8 x 4; 1008 outside.
  virtual Result setTargetResolution(int awidth, int aheight) = 0;
  virtual Result setEncoderThreadNum(int threadNum) = 0;
  // The encoder's target bit rate (bit/s) and frame rate; without them it
  // derives a bit rate from the picture size. kErrCreateFailed before
  // setTargetCodec.
  virtual Result setTargetBitrate(int bitsPerSecond) = 0;
  virtual Result setTargetFrameRate(int framesPerSecond) = 0;

  // The caller owns the transcoder.
  static VideoTranscoder* create(bool useThread);
};

}  // namespace zarvo

#endif  // CLIPDECK_MEDIAUTIL_VIDEOTRANSCODER_H_
