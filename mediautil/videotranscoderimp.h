// VideoTranscoderGeneric: decoder (created by the first encoded frame, its
// codec fixed by that frame), optional cropping stretch to a target size,
// encoder (created by setTargetCodec). The encoder delivers straight to the
// transcoder's transports; the codecs come from the codec factory it is given.
#ifndef CLIPDECK_MEDIAUTIL_VIDEOTRANSCODERIMP_H_
#define CLIPDECK_MEDIAUTIL_VIDEOTRANSCODERIMP_H_

#include <atomic>
#include <memory>

#include "codec_creater.h"
#include "codecadapter.h"
#include "listenerimp.h"
#include "mediautil/videotranscoder.h"

class VideoTranscoderGeneric : public ListenerImp<zarvo::VideoTranscoder, EncodedFrameTransport> {
 public:
  // The encoder and the decoder come from creater.
  VideoTranscoderGeneric(bool useThread, std::unique_ptr<CodecCreaterInterface> creater);
  ~VideoTranscoderGeneric() override;

  // Encoded input.
  void frameTransport(zarvo::lumo::VideoCodec format, unsigned char* data, int len, int width,
                      int height, int rotation, long long timestamp, bool isKeyFrame,
                      uint8_t temporalId) override;
  Result setTargetCodec(zarvo::lumo::VideoCodec codec, bool useEncodeThread) override;
  Result setTransport(std::weak_ptr<EncodedFrameTransport> listener) override;
  Result setTransport(EncodedFrameTransport* listener) override;
  Result setTargetResolution(int awidth, int aheight) override;
  Result setEncoderThreadNum(int threadNum) override;
  Result setTargetBitrate(int bitsPerSecond) override;
  Result setTargetFrameRate(int framesPerSecond) override;
  // Raw input.
  void frameTransport(unsigned char* data, int size, int width, int height, int rotation,
                      unsigned int pitch, long long timestamp) override;
  // Picture input; the decoder's output arrives here.
  void frameTransport(cricket::VideoFrame* frame, bool copy) override;

  int target_width() const { return target_width_; }
  int target_height() const { return target_height_; }

 private:
  bool needsScaling(int width, int height) const;

  std::unique_ptr<CodecCreaterInterface> creater_;
  std::shared_ptr<VideoEncoderAdapter> video_encoder_;
  std::shared_ptr<VideoDecoderAdapter> video_decoder_;
  // A decoder has been created. The picture input, which runs on the decoder
  // thread, reads this instead of video_decoder_, which releaseCodecs resets
  // while that thread may still be delivering.
  std::atomic<bool> has_decoder_{false};
  int target_width_ = 0;
  int target_height_ = 0;
  bool use_thread_ = true;
  std::atomic<uint32_t> invalid_pictures_{0};  // refused by the raw input
};

#endif  // CLIPDECK_MEDIAUTIL_VIDEOTRANSCODERIMP_H_
