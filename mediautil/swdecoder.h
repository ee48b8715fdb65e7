// SoftwareDecoder: the SWDecoder behind SWDecoder::create. Owns one kit
// decoder, optionally decodes on a thread of its own fed through a queue of
// copied input frames (never dropped: each depends on those before), watches
// the decoded size and hands every picture to the registered transports.
//
// Locks, outermost first: codec_crit_ (the codec; held while decoding, so
// deliveries run under it, and a transport calling the decoder back on that
// thread finds it held: see CodecLock), then the transport holder's crit_ or
// the queue's lock.
#ifndef CLIPDECK_MEDIAUTIL_SWDECODER_H_
#define CLIPDECK_MEDIAUTIL_SWDECODER_H_

#include <atomic>
#include <memory>
#include <string>

#include "api/video_codecs/video_decoder.h"
#include "codec_lock.h"
#include "codec_worker.h"
#include "framebuffers.h"
#include "listenerimp.h"
#include "mediautil/videodecoder.h"
#include "rtc_base/thread_annotations.h"
#include "videofpsstat.h"

class SoftwareDecoder : public ListenerImp<SWDecoder, YUVFrameTransport>,
                        public webrtc::DecodedImageCallback,
                        private CodecWorker<webrtc::EncodedImage>::Owner {
 public:
  explicit SoftwareDecoder(bool useThread);
  ~SoftwareDecoder() override;

  Result setDecodedType(zarvo::lumo::VideoCodec format) override;
  Result decode(unsigned char* data, int len, bool keyFrame, long long timeStamp,
                int rotation) override;
  Result setRealTime(bool realtime) override;
  uint32_t waitingSize() const override;
  std::string statsInfo() override;

  // A decoded picture, on the decoding thread inside Decode.
  int32_t Decoded(webrtc::VideoFrame& picture) override;

  static std::atomic<int> g_count_insts;

 private:
  Result start();
  void stop();
  Result resetVideoCodec() REQUIRES(codec_crit_);
  Result decodeInternal(const webrtc::EncodedImage* image) REQUIRES(codec_crit_);
  // The decoder thread's work (CodecWorker::Owner).
  void process(std::unique_ptr<webrtc::EncodedImage> image) override;
  void idleTick() override;
  int idleWaitMs() override;

  const bool use_decoder_thread_;
  std::atomic<bool> starting_{false};
  bool realtime_ = true;
  EncodedFrames frames_;
  CodecWorker<webrtc::EncodedImage> decoder_thread_;  // runs only when use_decoder_thread_
  CodecMutex codec_crit_;
  std::shared_ptr<webrtc::VideoDecoder> video_decoder_ GUARDED_BY(codec_crit_);
  std::atomic<bool> has_codec_{false};  // video_decoder_ is set; read without the lock
  zarvo::lumo::VideoCodec video_encoded_type_ GUARDED_BY(codec_crit_) = zarvo::lumo::codec_h264;
  VideoFpsStat fps_in_ GUARDED_BY(codec_crit_);
  VideoFpsStat fps_out_ GUARDED_BY(codec_crit_);
  int cur_width_ GUARDED_BY(codec_crit_) = 0;
  int cur_height_ GUARDED_BY(codec_crit_) = 0;
  bool first_out_frame_ GUARDED_BY(codec_crit_) = false;
};

#endif  // CLIPDECK_MEDIAUTIL_SWDECODER_H_
