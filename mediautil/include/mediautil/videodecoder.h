// Threaded software video decoder (VP8, VP9, H.264) to I420 pictures.
//
//   std::unique_ptr<SWDecoder> dec(SWDecoder::create(zarvo::lumo::codec_h264, true));
//   dec->setTransport(&sink);          // YUVFrameTransport
//   dec->decode(data, len, key, ts_ms, rotation);
#ifndef CLIPDECK_MEDIAUTIL_VIDEODECODER_H_
#define CLIPDECK_MEDIAUTIL_VIDEODECODER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "clipdeck/export.h"
#include "codec_types/codec_types.h"
#include "mediautil/frame_transport.h"
#include "mediautil/result.h"

class CLIPDECK_EXPORT VideoDecoder {
 public:
  virtual Result setTransport(std::weak_ptr<YUVFrameTransport> listener) = 0;
  virtual Result setTransport(YUVFrameTransport* listener) = 0;
  virtual Result setDecodedType(zarvo::lumo::VideoCodec format) = 0;
  // One encoded frame (an H.264 access unit in Annex B form). Pictures come
  // out in display order; H.264 with B-frames holds some back until later
  // frames arrive. decode(nullptr, 0, ...) marks the end of a stream: every
  // held picture is delivered, and the next frame starts a new stream.
  virtual Result decode(unsigned char* data, int len, bool keyFrame, long long timeStamp,
                        int rotation) = 0;
  virtual Result setRealTime(bool realtime) = 0;
  virtual uint32_t waitingSize() const = 0;
  virtual std::string statsInfo() = 0;
  virtual ~VideoDecoder() = default;

  // Warning threshold of the queue: 16 in real-time mode, 48 otherwise.
  static uint32_t waitingMaxSize(bool realtime);
};

class CLIPDECK_EXPORT SWDecoder : public VideoDecoder {
 public:
  // Never null; the caller owns the decoder.
  static SWDecoder* create(zarvo::lumo::VideoCodec format, bool useThread);
  static bool isSupported(zarvo::lumo::VideoCodec format);
};

#endif  // CLIPDECK_MEDIAUTIL_VIDEODECODER_H_
