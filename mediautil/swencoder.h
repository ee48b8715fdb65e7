// SoftwareEncoder: the SWEncoder behind SWEncoder::create. Owns one kit
// codec, decides by time when a key frame is due, optionally encodes on a
// thread of its own fed through a queue that drops the oldest picture when
// full, and hands every encoded frame (or each of its NAL units) to the
// registered transports.
//
// Locks, outermost first: codec_crit_ (the codec, its settings record and
// every setting; held while encoding, so deliveries run under it, and a
// transport calling a setting back on that thread finds it held: see
// CodecLock), then the transport holder's crit_ or the queue's lock
// (neither held while calling out).
#ifndef CLIPDECK_MEDIAUTIL_SWENCODER_H_
#define CLIPDECK_MEDIAUTIL_SWENCODER_H_

#include <atomic>
#include <memory>
#include <string>

#include "api/config.h"
#include "api/video_codecs/video_encoder.h"
#include "codec_lock.h"
#include "codec_worker.h"
#include "framebuffers.h"
#include "listenerimp.h"
#include "mediautil/videoencoder.h"
#include "rtc_base/thread_annotations.h"
#include "videofpsstat.h"

// The type under which the compatibility flag is stored in a webrtc::Config.
struct Config_MostCompatibility {
  Config_MostCompatibility() = default;
  explicit Config_MostCompatibility(bool value) : compatibility_(value) {}
  bool value() const { return compatibility_; }
  bool compatibility_ = false;
};

class SoftwareEncoder : public ListenerImp<SWEncoder, EncodedFrameTransport>,
                        public webrtc::EncodedImageCallback,
                        private CodecWorker<cricket::VideoFrame>::Owner {
 public:
  // Decides per picture whether the codec is asked for a key frame.
  // Times are submission timestamps in milliseconds (unsigned 32-bit).
  class KeyFrameController {
   public:
    static constexpr uint32_t kMinInterval = 1000;
    static constexpr uint32_t kMaxInterval = 25000;

    uint32_t interval() const { return key_frame_interval_; }
    // 1000..25000 ms; else a warning, the old interval stays, 1008.
    Result setInterval(uint32_t interval);
    void setLastFrameTime(uint32_t ts) { last_frame_time_ms_ = ts; }
    void requestKeyFrame() { request_key_frame_next_ = true; }
    // True when the next picture must be a key frame; then restarts the interval.
    bool decideKeyFrame();

   private:
    std::atomic<uint32_t> last_frame_time_ms_{0};
    std::atomic<uint32_t> key_frame_interval_{5000};
    uint32_t last_key_frame_time_ms_ = 0;
    std::atomic<bool> request_key_frame_next_{true};
  };

  explicit SoftwareEncoder(bool useNewThread);
  ~SoftwareEncoder() override;

  Result setBitrate(int bitRate) override;
  Result setFrameRate(int frameRate) override;
  Result setKeyFrameInterval(uint32_t interval) override;
  Result setQp(int qp) override;
  Result setThreadNum(int num) override;
  Result setCodec(zarvo::lumo::VideoCodec format) override;
  zarvo::lumo::VideoCodec getCodec() override;
  Result encode(const unsigned char* data, int size, int w, int h, int rotation, unsigned int pitch,
                long long timestamp) override;
  Result encode(const cricket::VideoFrame* frame, bool copy) override;
  Result setRealTime(bool realtime) override;
  uint32_t waitingSize() const override;
  Result setEncodeMode(EncodeMode mode) override;
  Result setMostCompatibility(bool value) override;
  Result setVideoCombinedData(bool value) override;
  std::string statsInfo() override;

  // The codec's output, on the encoding thread, from inside its Encode.
  int32_t Encoded(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo* info,
                  const webrtc::RTPFragmentationHeader* fragmentation) override;

  static std::atomic<int> g_count_insts;

 private:
  Result start();
  void stop();
  Result resetVideoCodec() REQUIRES(codec_crit_);
  Result encodeInternal(const cricket::VideoFrame* frame) REQUIRES(codec_crit_);
  Result queueOrEncode(std::unique_ptr<cricket::VideoFrame> frame);
  void encodedCb(unsigned char* data, int len, const webrtc::EncodedImage& image, int rotation,
                 bool key, uint8_t temporal_id) REQUIRES(codec_crit_);
  uint32_t autoBitrateKbps() const REQUIRES(codec_crit_);
  // The encoder thread's work (CodecWorker::Owner).
  void process(std::unique_ptr<cricket::VideoFrame> frame) override;
  void idleTick() override;
  int idleWaitMs() override;

  const bool use_thread_;
  std::atomic<bool> starting_{false};
  bool realtime_ = true;
  DecodedFrames frames_;
  CodecWorker<cricket::VideoFrame> encoder_thread_;  // runs only when use_thread_

  CodecMutex codec_crit_;
  std::shared_ptr<webrtc::VideoEncoder> video_encoder_ GUARDED_BY(codec_crit_);
  std::atomic<bool> has_codec_{false};  // video_encoder_ is set; read without the lock
  zarvo::lumo::VideoCodec video_encoded_type_ GUARDED_BY(codec_crit_) = zarvo::lumo::codec_h264;
  webrtc::VideoCodec video_codec_ GUARDED_BY(codec_crit_);
  // Its atomics are set without the lock; its key frame time changes only
  // while encoding, under codec_crit_.
  KeyFrameController key_frame_controller_;
  uint32_t video_kbps_ GUARDED_BY(codec_crit_) = 0;  // units of 1024 bit/s
  std::atomic<uint32_t> invalid_pictures_{0};        // refused by encode
  bool video_kbps_isset_ GUARDED_BY(codec_crit_) = false;
  uint8_t video_frame_rate_ GUARDED_BY(codec_crit_) = 30;
  uint8_t video_qp_ GUARDED_BY(codec_crit_) = 10;
  uint8_t codec_thread_ GUARDED_BY(codec_crit_) = 1;
  std::atomic<bool> resetcodec_{false};
  VideoFpsStat fps_in_ GUARDED_BY(codec_crit_);
  VideoFpsStat fps_out_ GUARDED_BY(codec_crit_);
  std::atomic<bool> first_out_frame_{false};
  bool most_compatibility_ GUARDED_BY(codec_crit_) = false;
  std::atomic<bool> data_combined_{true};
  std::unique_ptr<webrtc::Config> compatibility_extra_options_ GUARDED_BY(codec_crit_);
};

#endif  // CLIPDECK_MEDIAUTIL_SWENCODER_H_
