// libavcodec decoding with send/receive, rebuilt from its parameters after
// repeated receive failures.
#ifndef CLIPDECK_SDK_PLAYER_AV_DECODER_H_
#define CLIPDECK_SDK_PLAYER_AV_DECODER_H_

#include <chrono>
#include <string>

#include "common/rate_limit.h"
#include "util/err_cont.h"
#include "util/ffmpeg_ptr.h"

// An open decoder for par, or null when par is null or no decoder can be
// found, allocated or opened (each failure logged). A low-delay decoder
// threads by slices only: frame threads hold each picture back by a frame
// per thread, which a live input cannot afford.
ffmpeg::CodecContextPtr open_codec_context(const AVCodecParameters* par, bool low_delay = false);

class AVDecoder {
 public:
  // Copies par (width, height and pixel format given sane defaults) and opens
  // a decoder for it (low_delay: see open_codec_context).
  explicit AVDecoder(const AVCodecParameters* par, bool low_delay = false);
  AVDecoder(const AVDecoder&) = delete;
  AVDecoder& operator=(const AVDecoder&) = delete;

  // True when pkt was accepted; full() then tells whether it was refused
  // only because frames must be received first. A null pkt starts draining: receive then
  // hands out the frames still held until it returns false; flush() makes
  // the decoder take packets again.
  bool send(const AVPacket* pkt);
  // True when a frame was produced into frame.
  bool receive(AVFrame* frame);
  // Drops every frame and reference held, for a new start (after a seek or
  // a drain).
  void flush();

  bool full() const { return full_; }
  bool low_delay() const { return low_delay_; }
  bool valid() const { return codec_context_ != nullptr; }
  std::string name() const;
  int width() const;
  int height() const;
  AVPixelFormat pixel_format() const;
  int sample_rate() const;
  AVSampleFormat sample_format() const;
  // The stored layout; FFmpeg's default for the channel count when the
  // stream gives only a count; an empty layout without channels.
  const AVChannelLayout& channel_layout();
  const AVCodecParameters* codec_params() const { return codec_params_.get(); }

  static bool has_b_frames(const AVCodecParameters* par);

 private:
  void LogLimited(int code);

  ffmpeg::CodecContextPtr codec_context_;
  ffmpeg::CodecParametersPtr codec_params_;
  ErrCont err_cont_;
  bool full_ = false;  // the last send was refused with "try again"
  bool low_delay_ = false;
  lumo::RateLimit error_limit_{std::chrono::seconds(1), 1};  // corrupt input fails every packet
};

#endif  // CLIPDECK_SDK_PLAYER_AV_DECODER_H_
