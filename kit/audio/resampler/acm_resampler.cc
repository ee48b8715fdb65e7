#include "modules/audio_coding/acm2/acm_resampler.h"

namespace webrtc {
namespace acm2 {

int ACMResampler::Resample10Msec(const int16_t* in_audio, int in_freq_hz, int out_freq_hz,
                                 size_t num_audio_channels, size_t out_capacity_samples,
                                 int16_t* out_audio) {
  // One call takes one whole 10 ms block, which needs a rate on that grid.
  if (in_freq_hz % 100 != 0 ||
      resampler_.InitializeIfNeeded(in_freq_hz, out_freq_hz, num_audio_channels) != 0) {
    return -1;
  }
  const size_t in_length = static_cast<size_t>(in_freq_hz / 100) * num_audio_channels;
  const int out_length = resampler_.Resample(in_audio, in_length, out_audio, out_capacity_samples);
  if (out_length < 0) return -1;
  return out_length / static_cast<int>(num_audio_channels);
}

}  // namespace acm2
}  // namespace webrtc
