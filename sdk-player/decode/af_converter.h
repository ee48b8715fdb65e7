// Any decoded audio to interleaved signed 16-bit PCM at a target rate and
// channel count (libswresample).
#ifndef CLIPDECK_SDK_PLAYER_AF_CONVERTER_H_
#define CLIPDECK_SDK_PLAYER_AF_CONVERTER_H_

#include "util/err_cont.h"
#include "util/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

class AFormatConverter {
 public:
  // An empty src_channel_layout means the target's default layout.
  AFormatConverter(int sample_rate, int channels, AVSampleFormat src_format, int src_sample_rate,
                   const AVChannelLayout& src_channel_layout);
  ~AFormatConverter();
  AFormatConverter(const AFormatConverter&) = delete;
  AFormatConverter& operator=(const AFormatConverter&) = delete;

  // Converts src into dst (a blank frame); follows a source whose format,
  // rate or layout changes. Returns the bytes produced (0 while the
  // resampler still fills) or a negative FFmpeg code.
  int operator()(AVFrame* src, AVFrame* dst);
  // Hands out into dst (a blank frame) what the resampler still holds at the
  // end of a stream; returns the bytes, 0 when nothing is left.
  int drain(AVFrame* dst, int64_t pts);
  void reset();

  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }

 private:
  int convert(const AVFrame* src, AVFrame* dst, int64_t pts, int64_t pkt_dts);

  AVSampleFormat format_ = AV_SAMPLE_FMT_S16;
  int sample_rate_;
  int channels_;
  AVChannelLayout channel_layout_{};
  AVSampleFormat src_format_;
  int src_sample_rate_;
  AVChannelLayout src_channel_layout_{};
  ffmpeg::SwrPtr conversion_context_;  // null when frames pass unchanged
  ErrCont err_cont_;
};

#endif  // CLIPDECK_SDK_PLAYER_AF_CONVERTER_H_
