// Throughput of the audio transcoder: 10 ms input blocks per CPU second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio_signal_testutil.h"
#include "audioutil/audio_transcoder.h"

namespace {

using zarvo::AudioCodecInst;

// One second of a 1 kHz tone encoded in `codec`, as 10 ms input packets.
std::vector<std::vector<uint8_t>> InputPackets(const AudioCodecInst& codec) {
  // Encode takes the room in `bytes` and leaves the number written there, so it must be reset to
  // the full buffer before each call.
  std::vector<std::vector<uint8_t>> packets;
  std::unique_ptr<zarvo::AudioEncoder> encoder(zarvo::AudioEncoder::Create(codec));
  const int rate = encoder->SampleRateHz();
  const auto pcm = audiotest::Sine(rate, {1000}, 10000, rate);
  std::vector<uint8_t> out(encoder->MaxEncodedBytes() * 4);
  for (int b = 0; b < 100; ++b) {
    uint16_t bytes = static_cast<uint16_t>(out.size());
    uint32_t ts = 0;
    encoder->Encode(0, pcm.data() + b * rate / 100, rate / 100, bytes, out.data(), ts);
    // A call that only fills up an unfinished packet leaves `bytes` at zero and adds nothing. With
    // 20 ms packets the 100 blocks therefore give 50 entries, not 100.
    if (bytes) packets.emplace_back(out.begin(), out.begin() + bytes);
  }
  return packets;
}

void RunTranscoder(benchmark::State& state, const AudioCodecInst& in, const AudioCodecInst& out,
                   int blocks_per_packet) {
  AudioCodecInst in_10ms = in;
  // The packet size is in samples per channel: at 8000 Hz and two blocks, 8000 / 100 * 2 = 160. It
  // must agree with the size the caller wants to feed, as blocks_per_packet also scales the
  // reported rate.
  in_10ms.pacsize = in.plfreq / 100 * blocks_per_packet;
  const auto packets = InputPackets(in_10ms);
  std::unique_ptr<zarvo::AudioTranscoder> transcoder(zarvo::AudioTranscoder::Create(in, out));
  size_t out_bytes = 0;
  // Without a listener Transcodec returns at once with no work done, so this one must be set
  // before the loop or the figures would mean nothing. It only sums lengths to keep its own cost
  // small.
  transcoder->SetListener([&](const uint8_t*, uint16_t len, uint32_t) { out_bytes += len; });
  size_t i = 0;
  for (auto _ : state) {
    // The second of tone is replayed in a circle, so encoding the input stays outside the timed
    // loop however many iterations run.
    const auto& p = packets[i++ % packets.size()];
    transcoder->Transcodec(0, p.data(), static_cast<uint16_t>(p.size()));
  }
  benchmark::DoNotOptimize(out_bytes);
  // Blocks per CPU second: iterations x 10 ms blocks per packet.
  state.counters["blocks_per_cpu_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * blocks_per_packet, benchmark::Counter::kIsRate);
}

void BM_PcmuToOpus(benchmark::State& state) {
  RunTranscoder(state, zarvo::lumo::kTbPcmu, zarvo::lumo::kTbOpus, 2);  // 20 ms PCMU packets
}
void BM_L16ToAac(benchmark::State& state) {
  RunTranscoder(state, zarvo::lumo::kTbPcm16, zarvo::lumo::kTbAac16, 1);
}
void BM_L16ToAac48(benchmark::State& state) {
  // The preset is changed to 48 kHz with 480 samples, which is 10 ms, so that input and output
  // rates match.
  AudioCodecInst l16 = zarvo::lumo::kTbPcm16;
  l16.plfreq = 48000;
  l16.pacsize = 480;
  RunTranscoder(state, l16, zarvo::lumo::kTbAac48, 1);
}

BENCHMARK(BM_PcmuToOpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L16ToAac)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_L16ToAac48)->Unit(benchmark::kMicrosecond);

}  // namespace
