#include "resampler/resampler_engine.h"

#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace webrtc {
namespace internal {
namespace {

class SpeexEngine : public ResamplerEngine {
 public:
  static std::unique_ptr<ResamplerEngine> Create(int quality, int in_rate, int out_rate,
                                                 int channels) {
    int err = 0;
    SpeexResamplerState* state = speex_resampler_init(channels, in_rate, out_rate, quality, &err);
    if (!state || err != RESAMPLER_ERR_SUCCESS) {
      if (state) speex_resampler_destroy(state);
      return nullptr;
    }
    return std::unique_ptr<ResamplerEngine>(new SpeexEngine(state, channels, in_rate, out_rate));
  }
  ~SpeexEngine() override { speex_resampler_destroy(state_); }

  bool Process(const int16_t* in, size_t in_frames, std::vector<int16_t>* out) override {
    const size_t start = out->size();
    // Room for the expected count plus slack for the filter's phase.
    const size_t room = in_frames * out_rate_ / in_rate_ + 16;
    out->resize(start + room * channels_);
    spx_uint32_t in_len = static_cast<spx_uint32_t>(in_frames);
    spx_uint32_t out_len = static_cast<spx_uint32_t>(room);
    const int err =
        speex_resampler_process_interleaved_int(state_, in, &in_len, out->data() + start, &out_len);
    out->resize(start + static_cast<size_t>(out_len) * channels_);
    return err == RESAMPLER_ERR_SUCCESS && in_len == in_frames;
  }

 private:
  SpeexEngine(SpeexResamplerState* state, int channels, int in_rate, int out_rate)
      : state_(state), channels_(channels), in_rate_(in_rate), out_rate_(out_rate) {}
  SpeexResamplerState* state_;
  const int channels_;
  const size_t in_rate_;
  const size_t out_rate_;
};

class SoxrEngine : public ResamplerEngine {
 public:
  static std::unique_ptr<ResamplerEngine> Create(unsigned long recipe, int in_rate, int out_rate,
                                                 int channels) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(in_rate, out_rate, channels, &error, &io, &quality, &runtime);
    if (!soxr || error) {
      if (soxr) soxr_delete(soxr);
      return nullptr;
    }
    return std::unique_ptr<ResamplerEngine>(new SoxrEngine(soxr, channels, in_rate, out_rate));
  }
  ~SoxrEngine() override { soxr_delete(soxr_); }

  bool Process(const int16_t* in, size_t in_frames, std::vector<int16_t>* out) override {
    const size_t start = out->size();
    // soxr emits in bursts of several blocks.
    const size_t room = 4 * (in_frames * out_rate_ / in_rate_) + 2048;
    out->resize(start + room * channels_);
    size_t in_done = 0, out_done = 0;
    soxr_error_t error =
        soxr_process(soxr_, in, in_frames, &in_done, out->data() + start, room, &out_done);
    out->resize(start + out_done * channels_);
    return !error && in_done == in_frames;
  }

 private:
  SoxrEngine(soxr_t soxr, int channels, int in_rate, int out_rate)
      : soxr_(soxr), channels_(channels), in_rate_(in_rate), out_rate_(out_rate) {}
  soxr_t soxr_;
  const int channels_;
  const size_t in_rate_;
  const size_t out_rate_;
};

class SwresampleEngine : public ResamplerEngine {
 public:
  static std::unique_ptr<ResamplerEngine> Create(int in_rate, int out_rate, int channels,
                                                 int filter_size) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    int ret = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, out_rate, &layout,
                                  AV_SAMPLE_FMT_S16, in_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (ret >= 0 && swr) av_opt_set_int(swr, "filter_size", filter_size, 0);
    if (ret < 0 || !swr || swr_init(swr) < 0) {
      swr_free(&swr);
      return nullptr;
    }
    return std::unique_ptr<ResamplerEngine>(new SwresampleEngine(swr, channels, in_rate, out_rate));
  }
  ~SwresampleEngine() override { swr_free(&swr_); }

  bool Process(const int16_t* in, size_t in_frames, std::vector<int16_t>* out) override {
    const size_t start = out->size();
    // soxr emits in bursts of several blocks.
    const size_t room = 4 * (in_frames * out_rate_ / in_rate_) + 2048;
    out->resize(start + room * channels_);
    uint8_t* out_planes[1] = {reinterpret_cast<uint8_t*>(out->data() + start)};
    const uint8_t* in_planes[1] = {reinterpret_cast<const uint8_t*>(in)};
    const int got = swr_convert(swr_, out_planes, static_cast<int>(room), in_planes,
                                static_cast<int>(in_frames));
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
    case ResamplerKind::kSpeexQ3:
      return "speexdsp q3";
    case ResamplerKind::kSpeexQ5:
      return "speexdsp q5";
    case ResamplerKind::kSpeexQ7:
      return "speexdsp q7";
    case ResamplerKind::kSoxrQuick:
      return "soxr quick";
    case ResamplerKind::kSoxrLow:
      return "soxr low";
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
    case ResamplerKind::kSpeexQ3:
      return SpeexEngine::Create(3, in_rate, out_rate, channels);
    case ResamplerKind::kSpeexQ5:
      return SpeexEngine::Create(5, in_rate, out_rate, channels);
    case ResamplerKind::kSpeexQ7:
      return SpeexEngine::Create(7, in_rate, out_rate, channels);
    case ResamplerKind::kSoxrQuick:
      return SoxrEngine::Create(SOXR_QQ, in_rate, out_rate, channels);
    case ResamplerKind::kSoxrLow:
      return SoxrEngine::Create(SOXR_LQ, in_rate, out_rate, channels);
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
  const size_t lag = MeasureLag(kind, in_rate, out_rate, channels);
  return std::unique_ptr<BlockResampler>(
      new BlockResampler(std::move(engine), in_rate, out_rate / 100, channels, lag));
}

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

bool BlockResampler::Process10Ms(const int16_t* in, int16_t* out) {
  const size_t in_frames = in_blocks_.next();
  in_blocks_.advance();
  if (!engine_->Process(in, in_frames, &pending_)) return false;
  const size_t need = out_samples();
  if (pending_.size() < need) {
    // Not expected after the measured lead; pad rather than hand out stale data.
    pending_.insert(pending_.begin(), need - pending_.size(), 0);
  }
  std::copy(pending_.begin(), pending_.begin() + need, out);
  pending_.erase(pending_.begin(), pending_.begin() + need);
  return true;
}

}  // namespace internal
}  // namespace webrtc
