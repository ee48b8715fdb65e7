// Channel conversions on interleaved 16-bit audio.
#ifndef KIT_MODULES_UTILITY_AUDIO_FRAME_OPERATIONS_H_
#define KIT_MODULES_UTILITY_AUDIO_FRAME_OPERATIONS_H_

#include <cstddef>
#include <cstdint>

namespace webrtc {

class AudioFrameOperations {
 public:
  // dst gets 2 * samples_per_channel samples, each source sample twice.
  // src and dst must not overlap.
  static void MonoToStereo(const int16_t* src_audio, size_t samples_per_channel,
                           int16_t* dst_audio);
  // dst gets samples_per_channel samples, each the average of its pair.
  // dst may equal src.
  static void StereoToMono(const int16_t* src_audio, size_t samples_per_channel,
                           int16_t* dst_audio);
};

}  // namespace webrtc

#endif  // KIT_MODULES_UTILITY_AUDIO_FRAME_OPERATIONS_H_
