/*
 * Converts one 10 ms block of interleaved samples at one rate into one 10 ms block at another.
 * InitializeIfNeeded stores the rates and channel count and builds a BlockResampler when the rates
 * differ; Resample then checks both lengths and either copies the block or passes it to that
 * engine. A channel count of zero marks the object as not configured and makes Resample fail.
 */
#include "common_audio/resampler/push_resampler.h"

#include <algorithm>

#include "resampler/resampler_engine.h"

namespace webrtc {

template <typename T>
PushResampler<T>::PushResampler() = default;
template <typename T>
PushResampler<T>::~PushResampler() = default;

template <typename T>
int PushResampler<T>::InitializeIfNeeded(int src_sample_rate_hz, int dst_sample_rate_hz,
                                         size_t num_channels) {
  // Unchanged settings keep the engine with the samples it still holds; rebuilding it would
  // restart the filter in the middle of a stream.
  if (src_sample_rate_hz == src_sample_rate_hz_ && dst_sample_rate_hz == dst_sample_rate_hz_ &&
      num_channels == num_channels_ && num_channels_ != 0) {
    return 0;
  }
  // Cleared before the checks, so a refused configuration cannot go on running at the old rates.
  src_sample_rate_hz_ = dst_sample_rate_hz_ = 0;
  num_channels_ = 0;
  resampler_.reset();
  // Equal rates pass blocks through, so they share the destination's grid.
  const bool src_on_grid = src_sample_rate_hz % 100 == 0;
  if (src_sample_rate_hz <= 0 || dst_sample_rate_hz <= 0 || dst_sample_rate_hz % 100 != 0 ||
      (!src_on_grid && src_sample_rate_hz == dst_sample_rate_hz) || num_channels < 1 ||
      num_channels > 8) {
    return -1;
  }
  if (src_sample_rate_hz != dst_sample_rate_hz) {
    resampler_ =
        internal::BlockResampler::Create(internal::kDefaultResamplerKind, src_sample_rate_hz,
                                         dst_sample_rate_hz, static_cast<int>(num_channels));
    if (!resampler_) return -1;
  }
  src_sample_rate_hz_ = src_sample_rate_hz;
  dst_sample_rate_hz_ = dst_sample_rate_hz;
  num_channels_ = num_channels;
  return 0;
}

template <typename T>
size_t PushResampler<T>::src_length_of_next_block() const {
  if (num_channels_ == 0) return 0;
  if (resampler_) return resampler_->next_in_samples();
  // Pass-through blocks have a fixed length: 32000 Hz mono takes 320 samples.
  return static_cast<size_t>(src_sample_rate_hz_ / 100) * num_channels_;
}

template <typename T>
int PushResampler<T>::Resample(const T* src, size_t src_length, T* dst, size_t dst_capacity) {
  if (num_channels_ == 0 || !src || !dst) return -1;
  const size_t src_expected = src_length_of_next_block();
  const size_t dst_length = static_cast<size_t>(dst_sample_rate_hz_ / 100) * num_channels_;
  // Checked before the engine runs, so a refused call consumes nothing.
  if (src_length != src_expected || dst_capacity < dst_length) return -1;
  if (!resampler_) {
    std::copy(src, src + src_length, dst);
    return static_cast<int>(src_length);
  }
  if (!resampler_->Process10Ms(src, dst)) return -1;
  return static_cast<int>(dst_length);
}

template class PushResampler<int16_t>;

}  // namespace webrtc
