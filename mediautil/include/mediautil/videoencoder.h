// Threaded software video encoder (VP8, VP9, H.264) of raw I420 pictures.
//
//   std::unique_ptr<SWEncoder> enc(SWEncoder::create(zarvo::lumo::codec_vp8, true));
//   enc->setTransport(&sink);          // EncodedFrameTransport
//   enc->encode(data, size, w, h, 0, pitch, ts_ms);
#ifndef CLIPDECK_MEDIAUTIL_VIDEOENCODER_H_
#define CLIPDECK_MEDIAUTIL_VIDEOENCODER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "clipdeck/export.h"
#include "codec_types/codec_types.h"
#include "mediautil/frame_transport.h"
#include "mediautil/result.h"

namespace cricket {
class VideoFrame;
}

class CLIPDECK_EXPORT VideoEncoder {
 public:
  enum EncodeMode {
    kRealtimeVideo = 0,
    kScreensharing = 1,
  };

  virtual Result setBitrate(int bitRate) = 0;  // bit/s
  virtual Result setFrameRate(int frameRate) = 0;
  // Milliseconds, 1000 to 25000; else 1008.
  virtual Result setKeyFrameInterval(uint32_t interval) = 0;
  virtual Result setQp(int qp) = 0;
  virtual Result setThreadNum(int num) = 0;
  virtual Result setCodec(zarvo::lumo::VideoCodec format) = 0;
  virtual Result setTransport(std::weak_ptr<EncodedFrameTransport> listener) = 0;
  virtual Result setTransport(EncodedFrameTransport* listener) = 0;
  virtual zarvo::lumo::VideoCodec getCodec() = 0;
  // One I420 picture: luma of h rows at stride pitch, then U and V at
  // stride pitch / 2. rotation is not applied on this path.
  virtual Result encode(const unsigned char* data, int size, int w, int h, int rotation,
                        unsigned int pitch, long long timestamp) = 0;
  virtual Result encode(const cricket::VideoFrame* frame, bool copy) = 0;
  virtual Result setRealTime(bool realtime) = 0;
  virtual uint32_t waitingSize() const = 0;
  virtual Result setEncodeMode(EncodeMode mode) = 0;
  virtual Result setMostCompatibility(bool value) = 0;
  // true: each encoded frame whole; false: its NAL units one by one.
  virtual Result setVideoCombinedData(bool value) = 0;
  virtual std::string statsInfo() = 0;
  virtual ~VideoEncoder() = default;

  // Queue limit: 8 in real-time mode, 24 otherwise.
  static uint32_t waitingMaxSize(bool realtime);
};

class CLIPDECK_EXPORT SWEncoder : public VideoEncoder {
 public:
  // Never null; the caller owns the encoder.
  static SWEncoder* create(zarvo::lumo::VideoCodec format, bool useThread);
};

#endif  // CLIPDECK_MEDIAUTIL_VIDEOENCODER_H_
