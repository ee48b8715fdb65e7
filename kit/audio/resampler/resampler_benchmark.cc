// Chooses the resampling engine: CPU per 10 ms block and signal-to-noise of a
// 1 kHz tone through 48000 -> 16000 and 16000 -> 48000 Hz, mono.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio_signal_testutil.h"
#include "resampler/resampler_engine.h"

namespace {

using webrtc::internal::BlockResampler;
using webrtc::internal::ResamplerKind;

// Sends one second of tone through a fresh resampler in 100 blocks and scores the joined output,
// leaving out the first 0.1 s. Refused rates give -100.
double ToneSnr(ResamplerKind kind, int in_rate, int out_rate) {
  auto resampler = BlockResampler::Create(kind, in_rate, out_rate, 1);
  if (!resampler) return -100;
  const auto in = audiotest::Sine(in_rate, {1000}, 16384, in_rate);
  std::vector<int16_t> out(out_rate);
  for (int b = 0; b < 100; ++b) {
    resampler->Process10Ms(in.data() + b * (in_rate / 100), out.data() + b * (out_rate / 100));
  }
  return audiotest::ToneSnrDb(out, 1, 0, out_rate, 1000, out_rate / 10);
}

void BM_Resample10Ms(benchmark::State& state) {
  const auto kind = static_cast<ResamplerKind>(state.range(0));
  const int in_rate = static_cast<int>(state.range(1));
  const int out_rate = static_cast<int>(state.range(2));
  auto resampler = BlockResampler::Create(kind, in_rate, out_rate, 1);
  if (!resampler) {
    state.SkipWithError("engine refused the rates");
    return;
  }
  const auto in = audiotest::Sine(in_rate, {1000}, 16384, in_rate);
  std::vector<int16_t> out(out_rate / 100);
  size_t block = 0;
  for (auto _ : state) {
    // The one-second tone is reused in a circle. 1000 Hz fits a whole number of periods into it,
    // so going from block 99 back to block 0 causes no jump in phase.
    resampler->Process10Ms(in.data() + (block % 100) * (in_rate / 100), out.data());
    benchmark::DoNotOptimize(out.data());
    ++block;
  }
  state.SetLabel(webrtc::internal::ResamplerKindName(kind));
  // Computed after the timed loop and on a separate resampler, so it adds nothing to the measured
  // time.
  state.counters["snr_db"] = ToneSnr(kind, in_rate, out_rate);
}

void Candidates(benchmark::internal::Benchmark* b) {
  // The loop relies on kSwresample8 being the last enumerator; a kind added after it would not be
  // measured.
  for (int kind = 0; kind <= static_cast<int>(ResamplerKind::kSwresample8); ++kind) {
    b->Args({kind, 48000, 16000});
    b->Args({kind, 16000, 48000});
  }
}

BENCHMARK(BM_Resample10Ms)->Apply(Candidates)->Unit(benchmark::kMicrosecond);

}  // namespace
