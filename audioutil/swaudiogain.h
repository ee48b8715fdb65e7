// Changes the loudness of encoded packets by running a same-codec transcoder
// with a gain function between its decoder and encoder.
#ifndef CLIPDECK_AUDIOUTIL_SWAUDIOGAIN_H_
#define CLIPDECK_AUDIOUTIL_SWAUDIOGAIN_H_

#include <memory>

#include "audioutil/audio_transcoder.h"
#include "swaudiotranscoder.h"

namespace zarvo {

class SWAudioGain : public AudioGain {
 public:
  SWAudioGain() = default;
  ~SWAudioGain() override = default;

  float GetGain() const override { return gain_; }
  Result SetGain(float gain) override;
  Result Gain(uint16_t apayload, const uint8_t* encoded_in, uint16_t encoded_in_bytes,
              uint8_t* encoded_out, uint16_t& encoded_out_bytes) override;

 private:
  static bool IsUnity(float gain) { return gain >= 0.95f && gain <= 1.05f; }
  void resetCodec();
  void OnGainProcess(int16_t* pcm, uint16_t len);
  void OnTransfoData(const uint8_t* data, uint16_t len, uint32_t timestamp);

  float gain_ = 1.0f;
  int payload_ = -1;  // none yet
  std::shared_ptr<SWAudioTranscoder> transf_;
  uint8_t* encoded_out_param_ = nullptr;  // where the current call's output goes
  uint16_t encoded_out_bytes_ = 0;        // room there, then the packet's length
  bool has_encoded_out_ = false;
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_SWAUDIOGAIN_H_
