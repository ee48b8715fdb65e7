// Wraps a concrete encoder into an AudioEncoderMutable: one lock around every
// call, and Reset rebuilds the encoder from its kept configuration.
#ifndef KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_MUTABLE_IMPL_H_
#define KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_MUTABLE_IMPL_H_

#include <memory>
#include <utility>

#include "modules/audio_coding/codecs/audio_encoder.h"
#include "rtc_base/mutex.h"
#include "rtc_base/thread_annotations.h"

namespace webrtc {

// Encoder must offer `static std::unique_ptr<Encoder> Create(const Config&)`,
// returning null for settings it refuses.
template <class Encoder>
class AudioEncoderMutableImpl : public AudioEncoderMutable {
 public:
  using Config = typename Encoder::Config;

  void Reset() override {
    rtc::MutexLock lock(&crit_);
    // The settings were accepted once; keep the old encoder if a rebuild fails.
    if (auto fresh = Encoder::Create(config_)) encoder_ = std::move(fresh);
  }
  int SampleRateHz() const override {
    return Locked([](const Encoder& e) { return e.SampleRateHz(); });
  }
  int NumChannels() const override {
    return Locked([](const Encoder& e) { return e.NumChannels(); });
  }
  size_t MaxEncodedBytes() const override {
    return Locked([](const Encoder& e) { return e.MaxEncodedBytes(); });
  }
  int RtpTimestampRateHz() const override {
    return Locked([](const Encoder& e) { return e.RtpTimestampRateHz(); });
  }
  int Num10MsFramesInNextPacket() const override {
    return Locked([](const Encoder& e) { return e.Num10MsFramesInNextPacket(); });
  }
  int Max10MsFramesInAPacket() const override {
    return Locked([](const Encoder& e) { return e.Max10MsFramesInAPacket(); });
  }
  int GetTargetBitrate() const override {
    return Locked([](const Encoder& e) { return e.GetTargetBitrate(); });
  }
  void SetTargetBitrate(int bits_per_second) override {
    rtc::MutexLock lock(&crit_);
    encoder_->SetTargetBitrate(bits_per_second);
  }
  void SetProjectedPacketLossRate(double fraction) override {
    rtc::MutexLock lock(&crit_);
    encoder_->SetProjectedPacketLossRate(fraction);
  }

 protected:
  // Takes a built encoder; the factories of the subclasses refuse to build a
  // mutable wrapper when Encoder::Create fails.
  AudioEncoderMutableImpl(const Config& config, std::unique_ptr<Encoder> encoder)
      : config_(config), encoder_(std::move(encoder)) {}

  EncodedInfo EncodeInternal(uint32_t rtp_timestamp, const int16_t* audio, size_t max_encoded_bytes,
                             uint8_t* encoded) override {
    rtc::MutexLock lock(&crit_);
    return encoder_->Encode(rtp_timestamp, audio,
                            static_cast<size_t>(encoder_->SampleRateHz() / 100), max_encoded_bytes,
                            encoded);
  }

 private:
  template <class F>
  auto Locked(F f) const {
    rtc::MutexLock lock(&crit_);
    return f(*encoder_);
  }

  const Config config_;
  mutable rtc::Mutex crit_;
  std::unique_ptr<Encoder> encoder_ GUARDED_BY(crit_);
};

}  // namespace webrtc

#endif  // KIT_MODULES_AUDIO_CODING_CODECS_AUDIO_ENCODER_MUTABLE_IMPL_H_
