// The two resamplers behind zarvo::AudioResampler: Imp1 (exported, counts
// samples per channel) on the kit's ACMResampler, Imp2 (the transcoder's,
// counts all channels) on the kit's PushResampler.
#ifndef CLIPDECK_AUDIOUTIL_AUDIO_RESAMPLER_IMP_H_
#define CLIPDECK_AUDIOUTIL_AUDIO_RESAMPLER_IMP_H_

#include <memory>

#include "audioutil/audio_transcoder.h"
#include "common_audio/resampler/push_resampler.h"
#include "modules/audio_coding/acm2/acm_resampler.h"

namespace zarvo {

class AudioResamplerBase : public AudioResampler {
 public:
  AudioResamplerBase(int in_freq, int out_freq, int channels)
      : in_freq_(in_freq), ot_freq_(out_freq), channel_(channels) {}

 protected:
  int in_freq_;
  int ot_freq_;
  int channel_;
};

class AudioResamplerImp1 : public AudioResamplerBase {
 public:
  using AudioResamplerBase::AudioResamplerBase;
  // Samples per channel written, or -1.
  int Resample10Msec(const int16_t* in_audio, int16_t* out_audio,
                     int out_capacity_samples) override;

 private:
  std::unique_ptr<webrtc::acm2::ACMResampler> resampler_;  // created by the first call
};

class AudioResamplerImp2 : public AudioResamplerBase {
 public:
  using AudioResamplerBase::AudioResamplerBase;
  // Takes next_input_samples() samples; returns the samples written (all
  // channels), or -1.
  int Resample10Msec(const int16_t* in_audio, int16_t* out_audio,
                     int out_capacity_samples) override;
  // Samples (all channels) of the next 10 ms block in: rates off the 10 ms
  // grid (22050 Hz) alternate between block lengths. 0 when the rates
  // cannot be converted.
  size_t next_input_samples();

 private:
  // Sets up the conversion on first use; false when it cannot be done.
  bool Prepare();

  std::unique_ptr<webrtc::PushResampler<int16_t>> resampler_;  // created on first use
  bool refused_ = false;
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_AUDIO_RESAMPLER_IMP_H_
