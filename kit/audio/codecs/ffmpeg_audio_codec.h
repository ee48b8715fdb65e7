// Thin owners of libavcodec audio codecs working on interleaved 16-bit PCM,
// for the kit codecs built on FFmpeg.
#ifndef KIT_AUDIO_CODECS_FFMPEG_AUDIO_CODEC_H_
#define KIT_AUDIO_CODECS_FFMPEG_AUDIO_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

namespace webrtc {
namespace internal {

struct AvCodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct AvFrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct AvPacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;

class FfmpegAudioDecoder {
 public:
  // Null when the codec is missing or refuses the settings. block_align 0
  // leaves it unset.
  static std::unique_ptr<FfmpegAudioDecoder> Open(AVCodecID id, int sample_rate, int channels,
                                                  int block_align);
  // Decodes one packet; returns the samples written to `out` (all channels,
  // interleaved), or -1 on a decode error or when they do not fit.
  int Decode(const uint8_t* data, size_t len, int16_t* out, size_t capacity_samples);
  int channels() const;

 private:
  FfmpegAudioDecoder(AvCodecContextPtr context, AvFramePtr frame, AvPacketPtr packet);

  AvCodecContextPtr context_;
  AvFramePtr frame_;
  AvPacketPtr packet_;
};

class FfmpegAudioEncoder {
 public:
  struct Settings {
    AVCodecID id = AV_CODEC_ID_NONE;
    int sample_rate = 0;
    int channels = 1;
    int64_t bit_rate = 0;  // 0 leaves the codec's default
    int cutoff_hz = 0;     // 0 leaves the codec's default
    int profile = FF_PROFILE_UNKNOWN;
    const char* options = nullptr;  // private codec options, "key=value:key=value"
  };
  static std::unique_ptr<FfmpegAudioEncoder> Open(const Settings& settings);

  // Samples per channel the codec wants per frame; 0 when any count works.
  int frame_size() const;
  // Encodes samples_per_channel interleaved samples (exactly frame_size()
  // unless that is 0). Returns false on a codec error.
  bool Send(const int16_t* pcm, int samples_per_channel);
  // Takes the next finished packet: its size (> 0), 0 when none is ready,
  // -1 on an error or when it is larger than capacity (the packet is lost).
  int Receive(uint8_t* out, size_t capacity);

 private:
  FfmpegAudioEncoder(AvCodecContextPtr context, AvFramePtr frame, AvPacketPtr packet);

  AvCodecContextPtr context_;
  AvFramePtr frame_;
  AvPacketPtr packet_;
  int64_t next_pts_ = 0;
};

}  // namespace internal
}  // namespace webrtc

#endif  // KIT_AUDIO_CODECS_FFMPEG_AUDIO_CODEC_H_
