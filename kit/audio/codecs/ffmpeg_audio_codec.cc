/*
 * Wraps libavcodec's send and receive calls so that callers deal only in interleaved 16-bit
 * samples and packet bytes. Each Open configures a context and returns null on failure; the
 * resulting object reuses one frame and one packet between calls. Decode sends a packet and
 * converts the frames that come out. On the encoding side Send and Receive are separate, because a
 * codec may hold input back, so callers should drain Receive after a Send.
 */
#include "codecs/ffmpeg_audio_codec.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace webrtc {
namespace internal {
namespace {

int16_t FloatToS16(float v) {
  float scaled = v * 32768.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::lrintf(scaled));
}

// Reads sample `i` of channel `ch` of a decoded frame as 16 bits.
int16_t SampleAt(const AVFrame* frame, int channels, int ch, int i) {
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const int plane = planar ? ch : 0;
  // Planar frames keep one plane per channel, interleaved ones put everything in plane 0. In
  // interleaved stereo, sample 3 of channel 1 is at 3 * 2 + 1 = 7.
  const int index = planar ? i : i * channels + ch;
  // Reducing the format to its packed form lets one case serve both layouts, as plane and index
  // already account for the difference.
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t*>(frame->extended_data[plane])[index];
    case AV_SAMPLE_FMT_S32:
      // Keeps the upper half of the 32 bits: 0x12345678 becomes 0x1234.
      return static_cast<int16_t>(
          reinterpret_cast<const int32_t*>(frame->extended_data[plane])[index] >> 16);
    case AV_SAMPLE_FMT_FLT:
      return FloatToS16(reinterpret_cast<const float*>(frame->extended_data[plane])[index]);
    case AV_SAMPLE_FMT_DBL:
      return FloatToS16(
          static_cast<float>(reinterpret_cast<const double*>(frame->extended_data[plane])[index]));
    default:
      return 0;
  }
}

}  // namespace

FfmpegAudioDecoder::FfmpegAudioDecoder(AvCodecContextPtr context, AvFramePtr frame,
                                       AvPacketPtr packet)
    : context_(std::move(context)), frame_(std::move(frame)), packet_(std::move(packet)) {}

std::unique_ptr<FfmpegAudioDecoder> FfmpegAudioDecoder::Open(AVCodecID id, int sample_rate,
                                                             int channels, int block_align) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return nullptr;
  AvCodecContextPtr context(avcodec_alloc_context3(codec));
  AvFramePtr frame(av_frame_alloc());
  AvPacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) return nullptr;
  // Rate, layout and block alignment have to be in place before avcodec_open2, which may check
  // them or set itself up from them.
  context->sample_rate = sample_rate;
  av_channel_layout_default(&context->ch_layout, channels);
  if (block_align > 0) context->block_align = block_align;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return std::unique_ptr<FfmpegAudioDecoder>(
      new FfmpegAudioDecoder(std::move(context), std::move(frame), std::move(packet)));
}

int FfmpegAudioDecoder::channels() const { return context_->ch_layout.nb_channels; }

int FfmpegAudioDecoder::Decode(const uint8_t* data, size_t len, int16_t* out,
                               size_t capacity_samples) {
  // The copy is needed because FFmpeg may read past the end of the payload; av_new_packet
  // allocates the zeroed padding that a caller's buffer need not have.
  if (av_new_packet(packet_.get(), static_cast<int>(len)) < 0) return -1;
  std::copy(data, data + len, packet_->data);
  int ret = avcodec_send_packet(context_.get(), packet_.get());
  av_packet_unref(packet_.get());
  if (ret < 0) return -1;
  size_t written = 0;
  while ((ret = avcodec_receive_frame(context_.get(), frame_.get())) >= 0) {
    const int ch = frame_->ch_layout.nb_channels;
    const size_t count = static_cast<size_t>(frame_->nb_samples) * ch;
    // Checked before any of the frame is copied, and counted over all channels: 1024 stereo
    // samples need 2048 free places.
    if (written + count > capacity_samples) {
      av_frame_unref(frame_.get());
      return -1;
    }
    for (int i = 0; i < frame_->nb_samples; ++i) {
      for (int c = 0; c < ch; ++c) out[written++] = SampleAt(frame_.get(), ch, c, i);
    }
    av_frame_unref(frame_.get());
  }
  // EAGAIN is the normal end of the loop: the decoder wants another packet. A result of 0 samples
  // is therefore not an error.
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) return -1;
  return static_cast<int>(written);
}

FfmpegAudioEncoder::FfmpegAudioEncoder(AvCodecContextPtr context, AvFramePtr frame,
                                       AvPacketPtr packet)
    : context_(std::move(context)), frame_(std::move(frame)), packet_(std::move(packet)) {}

std::unique_ptr<FfmpegAudioEncoder> FfmpegAudioEncoder::Open(const Settings& settings) {
  const AVCodec* codec = avcodec_find_encoder(settings.id);
  if (!codec) return nullptr;
  AvCodecContextPtr context(avcodec_alloc_context3(codec));
  AvFramePtr frame(av_frame_alloc());
  AvPacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) return nullptr;
  // Prefer 16-bit input; otherwise take the codec's first format (AAC: float planar).
  AVSampleFormat fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  // The format list ends with AV_SAMPLE_FMT_NONE; a null list skips the loop and leaves the 16-bit
  // default.
  for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16) fmt = *f;
  }
  context->sample_fmt = fmt;
  context->sample_rate = settings.sample_rate;
  av_channel_layout_default(&context->ch_layout, settings.channels);
  // One tick is one sample, which is the unit Send counts its timestamps in.
  context->time_base = AVRational{1, settings.sample_rate};
  if (settings.bit_rate > 0) context->bit_rate = settings.bit_rate;
  if (settings.cutoff_hz > 0) context->cutoff = settings.cutoff_hz;
  context->profile = settings.profile;
  AVDictionary* options = nullptr;
  if (settings.options) av_dict_parse_string(&options, settings.options, "=", ":", 0);
  const int opened = avcodec_open2(context.get(), codec, &options);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
  // not opening worked.
  av_dict_free(&options);
  if (opened < 0) return nullptr;
  return std::unique_ptr<FfmpegAudioEncoder>(
      new FfmpegAudioEncoder(std::move(context), std::move(frame), std::move(packet)));
}

int FfmpegAudioEncoder::frame_size() const {
  if (context_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) return 0;
  return context_->frame_size;
}

bool FfmpegAudioEncoder::Send(const int16_t* pcm, int samples_per_channel) {
  AVFrame* frame = frame_.get();
  // Releases the last call's buffer and takes a new one below, because the encoder may still hold
  // a reference to the old samples.
  av_frame_unref(frame);
  frame->format = context_->sample_fmt;
  frame->nb_samples = samples_per_channel;
  frame->sample_rate = context_->sample_rate;
  if (av_channel_layout_copy(&frame->ch_layout, &context_->ch_layout) < 0) return false;
  // Allocates from the format, sample count and layout, so those must be set first.
  if (av_frame_get_buffer(frame, 0) < 0) return false;
  const int ch = context_->ch_layout.nb_channels;
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  if (fmt == AV_SAMPLE_FMT_S16) {
    std::copy(pcm, pcm + samples_per_channel * ch, reinterpret_cast<int16_t*>(frame->data[0]));
  } else if (fmt == AV_SAMPLE_FMT_FLTP) {
    for (int c = 0; c < ch; ++c) {
      float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
      // Picks one channel out of the interleaved input and scales it to the float range: -32768
      // becomes -1.0 and 16384 becomes 0.5.
      for (int i = 0; i < samples_per_channel; ++i) plane[i] = pcm[i * ch + c] / 32768.0f;
    }
  } else if (fmt == AV_SAMPLE_FMT_S16P) {
    for (int c = 0; c < ch; ++c) {
      int16_t* plane = reinterpret_cast<int16_t*>(frame->extended_data[c]);
      for (int i = 0; i < samples_per_channel; ++i) plane[i] = pcm[i * ch + c];
    }
  } else {
    return false;
  }
  frame->pts = next_pts_;
  // Timestamps run on from frame to frame: with 1024 samples each they are 0, 1024, 2048.
  next_pts_ += samples_per_channel;
  return avcodec_send_frame(context_.get(), frame) >= 0;
}

int FfmpegAudioEncoder::Receive(uint8_t* out, size_t capacity) {
  int ret = avcodec_receive_packet(context_.get(), packet_.get());
  // Having no packet yet is reported as 0, which ends a caller's drain loop without failing it.
  if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
  if (ret < 0) return -1;
  const int size = packet_->size;
  if (size < 0 || static_cast<size_t>(size) > capacity) {
    av_packet_unref(packet_.get());
    return -1;
  }
  std::copy(packet_->data, packet_->data + size, out);
  av_packet_unref(packet_.get());
  return size;
}

}  // namespace internal
}  // namespace webrtc
