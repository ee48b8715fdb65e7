// Resamples one 10 ms block at a time for the audio coding module.
#ifndef KIT_MODULES_AUDIO_CODING_ACM2_ACM_RESAMPLER_H_
#define KIT_MODULES_AUDIO_CODING_ACM2_ACM_RESAMPLER_H_

#include <cstddef>
#include <cstdint>

#include "common_audio/resampler/push_resampler.h"

namespace webrtc {
namespace acm2 {

class ACMResampler {
 public:
  ACMResampler() = default;
  ACMResampler(const ACMResampler&) = delete;
  ACMResampler& operator=(const ACMResampler&) = delete;

  // in_audio holds in_freq_hz / 100 samples per channel; both rates are
  // multiples of 100 Hz. Returns the samples per channel written to
  // out_audio, or -1.
  int Resample10Msec(const int16_t* in_audio, int in_freq_hz, int out_freq_hz,
                     size_t num_audio_channels, size_t out_capacity_samples, int16_t* out_audio);

 private:
  PushResampler<int16_t> resampler_;
};

}  // namespace acm2
}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_ACM2_ACM_RESAMPLER_H_
