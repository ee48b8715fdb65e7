// Converts 10 ms blocks of interleaved audio from one rate to another: exactly
// 10 ms out for every 10 ms in, with a constant delay. The destination rate is
// a multiple of 100 Hz; a source rate off that grid (22050 Hz) takes blocks
// whose lengths vary by one frame (src_length_of_next_block()).
#ifndef KIT_COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_H_
#define KIT_COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_H_

#include <cstddef>
#include <memory>

namespace webrtc {

namespace internal {
class BlockResampler;
}

template <typename T>
class PushResampler {
 public:
  PushResampler();
  ~PushResampler();
  PushResampler(const PushResampler&) = delete;
  PushResampler& operator=(const PushResampler&) = delete;

  // Sets up (or keeps) the conversion. Returns 0, or -1 for settings it
  // cannot convert.
  int InitializeIfNeeded(int src_sample_rate_hz, int dst_sample_rate_hz, size_t num_channels);

  // src_length is one 10 ms block (all channels). Returns the samples
  // written to dst (all channels), or -1 on a wrong length, too small a
  // destination or a conversion error.
  int Resample(const T* src, size_t src_length, T* dst, size_t dst_capacity);
  // Samples (all channels) the next Resample call takes; 0 before set-up.
  size_t src_length_of_next_block() const;

 private:
  int src_sample_rate_hz_ = 0;
  int dst_sample_rate_hz_ = 0;
  size_t num_channels_ = 0;
  std::unique_ptr<internal::BlockResampler> resampler_;  // null when rates are equal
};

}  // namespace webrtc

#endif  // KIT_COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_H_
