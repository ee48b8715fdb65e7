/*
 * Wraps FFmpeg's swresample as a stream converter and cuts its uneven output into fixed 10 ms
 * blocks. BlockResampler::Create builds one engine for the stream and has MeasureLag run a second
 * one on silence to learn how far output can fall behind. That many frames of silence are queued
 * first; Process10Ms then appends engine output to the queue and takes one block from its front.
 * Both the engine and the queue carry samples from call to call, so blocks must arrive in stream
 * order.
 */
#include "resampler/resampler_engine.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace webrtc {
namespace internal {
namespace {

class SwresampleEngine : public ResamplerEngine {
 public:
  // Layout and sample format are the same on both sides, so only the rate changes. Returns null if
  // the context cannot be set up.
  static std::unique_ptr<ResamplerEngine> Create(int in_rate, int out_rate, int channels,
                                                 int filter_size) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    int ret = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, out_rate, &layout,
                                  AV_SAMPLE_FMT_S16, in_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    // Has to come before swr_init, which builds the filter from the options set by then.
    if (ret >= 0 && swr) av_opt_set_int(swr, "filter_size", filter_size, 0);
    if (ret < 0 || !swr || swr_init(swr) < 0) {
      // swr_free accepts a null context too, so this one branch serves every failure.
      swr_free(&swr);
      return nullptr;
    }
    return std::unique_ptr<ResamplerEngine>(new SwresampleEngine(swr, channels, in_rate, out_rate));
  }
  ~SwresampleEngine() override { swr_free(&swr_); }

  bool Process(const int16_t* in, size_t in_frames, std::vector<int16_t>* out) override {
    const size_t start = out->size();
    // Room for what the resampler still holds from earlier blocks.
    const size_t room = 4 * (in_frames * out_rate_ / in_rate_) + 2048;
    // Grown to the upper bound first because swr_convert writes through a raw pointer. 480 frames
    // at 48000 -> 16000 Hz get 4 * 160 + 2048 = 2688 frames of room.
    out->resize(start + room * channels_);
    uint8_t* out_planes[1] = {reinterpret_cast<uint8_t*>(out->data() + start)};
    const uint8_t* in_planes[1] = {reinterpret_cast<const uint8_t*>(in)};
    const int got = swr_convert(swr_, out_planes, static_cast<int>(room), in_planes,
                                static_cast<int>(in_frames));
    // Cut back to the frames really written. On an error `got` is negative and `out` returns to
    // its earlier length.
    out->resize(start + static_cast<size_t>(std::max(got, 0)) * channels_);
    return got >= 0;
  }

 private:
  SwresampleEngine(SwrContext* swr, int channels, int in_rate, int out_rate)
      : swr_(swr), channels_(channels), in_rate_(in_rate), out_rate_(out_rate) {}
  SwrContext* swr_;
  const int channels_;
  const size_t in_rate_;
  const size_t out_rate_;
};

}  // namespace

const char* ResamplerKindName(ResamplerKind kind) {
  switch (kind) {
    case ResamplerKind::kSwresample:
      return "swresample 32 taps";
    case ResamplerKind::kSwresample16:
      return "swresample 16 taps";
    case ResamplerKind::kSwresample8:
      return "swresample 8 taps";
  }
  return "unknown";
}

std::unique_ptr<ResamplerEngine> ResamplerEngine::Create(ResamplerKind kind, int in_rate,
                                                         int out_rate, int channels) {
  if (in_rate <= 0 || out_rate <= 0 || channels < 1 || channels > 8) return nullptr;
  switch (kind) {
    case ResamplerKind::kSwresample:
      return SwresampleEngine::Create(in_rate, out_rate, channels, 32);
    case ResamplerKind::kSwresample16:
      return SwresampleEngine::Create(in_rate, out_rate, channels, 16);
    case ResamplerKind::kSwresample8:
      return SwresampleEngine::Create(in_rate, out_rate, channels, 8);
  }
  return nullptr;
}

std::unique_ptr<BlockResampler> BlockResampler::Create(ResamplerKind kind, int in_rate,
                                                       int out_rate, int channels) {
  if (out_rate % 100 != 0) return nullptr;
  auto engine = ResamplerEngine::Create(kind, in_rate, out_rate, channels);
  if (!engine) return nullptr;
  // Measured on a separate engine because the probe's silence would otherwise stay in the live
  // engine's filter.
  const size_t lag = MeasureLag(kind, in_rate, out_rate, channels);
  return std::unique_ptr<BlockResampler>(
      new BlockResampler(std::move(engine), in_rate, out_rate / 100, channels, lag));
}

// Compares the running total of frames produced with the total due after each block and keeps the
// largest gap. With 160 frames due per block, a first yield of 150 gives a lag of 10, which a
// later surplus does not reduce.
size_t BlockResampler::MeasureLag(ResamplerKind kind, int in_rate, int out_rate, int channels) {
  // Engines are deterministic in how much they hold back, whatever the
  // content; half a second shows their largest shortfall.
  constexpr int kProbeBlocks = 50;
  auto probe = ResamplerEngine::Create(kind, in_rate, out_rate, channels);
  if (!probe) return 0;
  TenMsBlocks in_blocks(in_rate);
  const size_t out_frames = out_rate / 100;
  const std::vector<int16_t> silence(in_blocks.max() * channels, 0);
  std::vector<int16_t> out;
  size_t produced = 0;
  size_t lag = 0;
  for (int b = 1; b <= kProbeBlocks; ++b) {
    out.clear();
    if (!probe->Process(silence.data(), in_blocks.next(), &out)) return 0;
    in_blocks.advance();
    produced += out.size() / channels;
    const size_t expected = b * out_frames;
    if (expected > produced) lag = std::max(lag, expected - produced);
  }
  return lag;
}

BlockResampler::BlockResampler(std::unique_ptr<ResamplerEngine> engine, int in_rate,
                               size_t out_frames, int channels, size_t lead_frames)
    : engine_(std::move(engine)),
      in_blocks_(in_rate),
      out_frames_(out_frames),
      channels_(channels) {
  // Leading silence as long as the engine's largest shortfall keeps the
  // output whole and the delay fixed.
  pending_.reserve((lead_frames + 4 * out_frames) * channels);
  pending_.assign(lead_frames * channels, 0);
}

// Appends the engine's output for this block to pending_, then hands out the oldest out_samples()
// samples.
bool BlockResampler::Process10Ms(const int16_t* in, int16_t* out) {
  const size_t in_frames = in_blocks_.next();
  // Moves on before the engine runs, so the block counts as taken even when Process fails.
  in_blocks_.advance();
  if (!engine_->Process(in, in_frames, &pending_)) return false;
  const size_t need = out_samples();
  // The zeros go in front, so that the engine's newest samples still join directly onto those of
  // the next block.
  if (pending_.size() < need) {
    // Not expected after the measured lead; pad rather than hand out stale data.
    pending_.insert(pending_.begin(), need - pending_.size(), 0);
  }
  std::copy(pending_.begin(), pending_.begin() + need, out);
  // What remains moves to the front and begins the next block.
  pending_.erase(pending_.begin(), pending_.begin() + need);
  return true;
}

}  // namespace internal
}  // namespace webrtc
