/*
 * Converts 16-bit audio between mono and interleaved stereo, one sample position at a time.
 */
#include "modules/utility/audio_frame_operations.h"

namespace webrtc {

void AudioFrameOperations::MonoToStereo(const int16_t* src_audio, size_t samples_per_channel,
                                        int16_t* dst_audio) {
  for (size_t i = 0; i < samples_per_channel; ++i) {
    dst_audio[2 * i] = src_audio[i];
    dst_audio[2 * i + 1] = src_audio[i];
  }
}

void AudioFrameOperations::StereoToMono(const int16_t* src_audio, size_t samples_per_channel,
                                        int16_t* dst_audio) {
  for (size_t i = 0; i < samples_per_channel; ++i) {
    // The sum is formed in int, so it cannot overflow 16 bits; the shift rounds down, so 3 and 4
    // give 3.
    dst_audio[i] = static_cast<int16_t>((src_audio[2 * i] + src_audio[2 * i + 1]) >> 1);
  }
}

}  // namespace webrtc
