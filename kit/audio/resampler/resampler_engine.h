// The resampling libraries the kit can run on, behind one interface. Each
// engine converts a stream of interleaved 16-bit blocks; BlockResampler on top
// turns whatever the engine yields into exactly one block out per block in.
#ifndef KIT_AUDIO_RESAMPLER_RESAMPLER_ENGINE_H_
#define KIT_AUDIO_RESAMPLER_RESAMPLER_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {
namespace internal {

enum class ResamplerKind {
  kSwresample,    // FFmpeg's default filter: 32 taps
  kSwresample16,  // 16 taps
  kSwresample8,   // 8 taps
};

const char* ResamplerKindName(ResamplerKind kind);

// The engine used by the kit's resamplers, chosen by measurement (see
// resampler_benchmark.cc): FFmpeg's resampler with 16 taps keeps a 1 kHz tone
// above 89 dB both ways at about 1.4 / 2.0 us per mono block. 8 taps is
// faster but lets images through near the band edge (a 2.5 kHz tone at
// 8 -> 48 kHz comes out at 25 dB). soxr (bursts that broke the fixed block
// delay at 44.1 -> 16 and 8 -> 48 kHz) and speexdsp (3 to 6 times slower)
// were measured too and are no longer built.
constexpr ResamplerKind kDefaultResamplerKind = ResamplerKind::kSwresample16;

class ResamplerEngine {
 public:
  static std::unique_ptr<ResamplerEngine> Create(ResamplerKind kind, int in_rate, int out_rate,
                                                 int channels);
  virtual ~ResamplerEngine() = default;
  // Consumes in_frames frames; appends what the engine yields to `out`.
  // Returns false on an engine error.
  virtual bool Process(const int16_t* in, size_t in_frames, std::vector<int16_t>* out) = 0;
};

// Splits a rate into 10 ms blocks of whole frames. On rates off the 10 ms grid
// (22050 Hz: 220.5 frames) block lengths vary so that every 100 blocks hold
// exactly one second: the fraction is carried from block to block.
class TenMsBlocks {
 public:
  explicit TenMsBlocks(int rate) : rate_(rate) {}
  // Frames in the next block.
  size_t next() const { return End(index_ + 1) - End(index_); }
  void advance() { index_ = (index_ + 1) % 100; }
  // The largest block of this rate.
  size_t max() const { return (static_cast<size_t>(rate_) + 99) / 100; }

 private:
  size_t End(size_t blocks) const { return blocks * static_cast<size_t>(rate_) / 100; }
  const int rate_;
  size_t index_ = 0;  // position within the current second
};

// Exactly out_rate / 100 frames out for every 10 ms block in, with a delay
// that stays constant once the first block has passed. The output rate must
// be a multiple of 100 Hz; the input rate may be any.
class BlockResampler {
 public:
  static std::unique_ptr<BlockResampler> Create(ResamplerKind kind, int in_rate, int out_rate,
                                                int channels);
  // `in` holds next_in_samples() samples; writes one 10 ms block to `out`.
  // Returns false on an engine error.
  bool Process10Ms(const int16_t* in, int16_t* out);
  // Samples (all channels) the next block in must hold.
  size_t next_in_samples() const { return in_blocks_.next() * channels_; }
  size_t out_samples() const { return out_frames_ * channels_; }

 private:
  BlockResampler(std::unique_ptr<ResamplerEngine> engine, int in_rate, size_t out_frames,
                 int channels, size_t lead_frames);
  // The most frames the engine falls behind a steady block-for-block output,
  // measured on silence with a second engine of the same kind.
  static size_t MeasureLag(ResamplerKind kind, int in_rate, int out_rate, int channels);

  std::unique_ptr<ResamplerEngine> engine_;
  TenMsBlocks in_blocks_;
  const size_t out_frames_;
  const int channels_;
  std::vector<int16_t> pending_;  // engine output not handed out yet
};

}  // namespace internal
}  // namespace webrtc

#endif  // KIT_AUDIO_RESAMPLER_RESAMPLER_ENGINE_H_
