/*
 * Converts audio in 10 ms blocks between two sample rates, setting up the kit's resampler on first
 * use and keeping it for later blocks. Create returns a new Imp1 that the caller must delete; it
 * passes both rates on each call. Imp2 fixes them once in Prepare, which its other methods go
 * through.
 */
#include "audio_resampler_imp.h"

#include "comm/obj_log.h"

namespace zarvo {

AudioResampler* AudioResampler::Create(int in_freq, int out_freq, int channels) {
  return new AudioResamplerImp1(in_freq, out_freq, channels);
}

int AudioResamplerImp1::Resample10Msec(const int16_t* in_audio, int16_t* out_audio,
                                       int out_capacity_samples) {
  if (!in_audio || !out_audio || out_capacity_samples <= 0 || channel_ < 1) return -1;
  if (!resampler_) resampler_ = std::make_unique<webrtc::acm2::ACMResampler>();
  return resampler_->Resample10Msec(in_audio, in_freq_, ot_freq_, static_cast<size_t>(channel_),
                                    static_cast<size_t>(out_capacity_samples), out_audio);
}

bool AudioResamplerImp2::Prepare() {
  if (resampler_) return true;
  // Refused rates are not tried again, so the error is logged once per object.
  if (refused_) return false;
  resampler_ = std::make_unique<webrtc::PushResampler<int16_t>>();
  if (channel_ < 1 ||
      resampler_->InitializeIfNeeded(in_freq_, ot_freq_, static_cast<size_t>(channel_)) != 0) {
    OBJ_LOG(LS_ERROR) << "Resample10Msec: InitializeIfNeeded failed. src: " << in_freq_
                      << " dst:" << ot_freq_ << " " << channel_;
    resampler_.reset();
    refused_ = true;
    return false;
  }
  return true;
}

size_t AudioResamplerImp2::next_input_samples() {
  return Prepare() ? resampler_->src_length_of_next_block() : 0;
}

int AudioResamplerImp2::Resample10Msec(const int16_t* in_audio, int16_t* out_audio,
                                       int out_capacity_samples) {
  if (!in_audio || !out_audio || out_capacity_samples <= 0 || !Prepare()) return -1;
  // The length is read afresh for each block, so in_audio must hold the count next_input_samples()
  // gives just before this call.
  return resampler_->Resample(in_audio, resampler_->src_length_of_next_block(), out_audio,
                              static_cast<size_t>(out_capacity_samples));
}

}  // namespace zarvo
