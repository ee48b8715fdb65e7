// The process-wide FakeAudioCapturer: PCM in, one Opus packet of every
// 20 ms (a looped file's packets replayed once they repeat exactly:
// looping_opus_encoder.h), the packets handed to the engine's service for
// every open microphone.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "api/engine_impl.h"
#include "audio/looping_opus_encoder.h"
#include "base/sdk_log.h"
#include "rtc_base/mutex.h"
#include "rtp/rtp_packet.h"
#include "zarvo/lumo/capturer.h"
#include "zarvo/lumo/errors.h"

namespace lumo {
namespace {

using namespace zarvo::lumo;

// Calls may come from different threads: the state is kept under mutex_, while finished packets
// are gathered in locals and sent after the lock is gone.
class AudioCapturerImpl : public FakeAudioCapturer {
 public:
  bool isReady() override {
    rtc::MutexLock lock(&mutex_);
    return capturing_;
  }

  int inputCapturedFrame(unsigned long /*timestampMs*/, int sampleRate, int channels,
                         const unsigned char* data, unsigned long length) override {
    // The data is interleaved 16-bit PCM, so its length must be a whole number of 2 * channels
    // bytes: with two channels 3840 passes and 3842 is refused. A channel count of zero or less is
    // taken as 1 here to keep the divisor above zero.
    if (!data || length == 0 ||
        length % (2 * static_cast<unsigned long>(channels > 0 ? channels : 1))) {
      return kLumoErrInvalidArgument;
    }
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> packets;
    std::vector<uint32_t> timestamps;
    {
      rtc::MutexLock lock(&mutex_);
      if (!capturing_) return kLumoErrCapturerNotReady;
      // The encoder is made at the first input and again when the rate or channel count changes.
      // Waiting samples are in the old format, so they are dropped with it.
      if (!encoder_ || encoder_->sampleRate() != sampleRate || encoder_->channels() != channels) {
        encoder_ = LoopingOpusEncoder::create(sampleRate, channels);
        pending_.clear();
        if (!encoder_) return kLumoErrFormatNotSupported;
        LUMO_LOG(kInfo) << "audio capturer: Opus encoder for " << sampleRate << " Hz, " << channels
                        << " channel(s)";
      }
      const size_t samples = length / 2;
      const size_t old = pending_.size();
      pending_.resize(old + samples);
      std::memcpy(pending_.data() + old, data, samples * 2);
      const size_t packetSamples = encoder_->blockSamples();
      size_t used = 0;
      // Input need not come in whole blocks. With 700 samples waiting, 500 new ones and a block of
      // 960, one packet is made and 240 samples wait for the next call.
      while (pending_.size() - used >= packetSamples) {
        LoopingOpusEncoder::Packet packet = encoder_->encode(pending_.data() + used);
        used += packetSamples;
        // The samples of a block without a packet are already counted in used, so the loop moves
        // on; such a block takes no timestamp.
        if (!packet) continue;
        ++encoded_;
        packets.push_back(std::move(packet));
        timestamps.push_back(rtpTimestamp_);
        // Opus in RTP runs on a 48 kHz clock whatever the input rate, so 20 ms are 960 ticks.
        rtpTimestamp_ += kOpusClockHz / 50;
      }
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
    }
    if (packets.empty()) return kLumoOk;
    // Without an initialised engine the packets are dropped and the input still counts as
    // accepted.
    auto service = EngineImpl::get().service();
    if (!service) return kLumoOk;
    for (size_t i = 0; i < packets.size(); ++i) service->sendAudio(packets[i], timestamps[i]);
    return kLumoOk;
  }

  long long encodedPackets() override {
    rtc::MutexLock lock(&mutex_);
    return encoded_;
  }

  void setCapturing(bool on) override {
    rtc::MutexLock lock(&mutex_);
    capturing_ = on;
  }

  // rtpTimestamp_ and encoded_ are kept, so timestamps go on from where they were when capturing
  // resumes.
  void reset() {
    rtc::MutexLock lock(&mutex_);
    capturing_ = false;
    encoder_.reset();
    pending_.clear();
  }

 private:
  rtc::Mutex mutex_;  // guards everything below
  bool capturing_ GUARDED_BY(mutex_) = false;
  std::unique_ptr<LoopingOpusEncoder> encoder_ GUARDED_BY(mutex_);
  std::vector<int16_t> pending_ GUARDED_BY(mutex_);  // samples not yet encoded
  uint32_t rtpTimestamp_ GUARDED_BY(mutex_) = 0;
  long long encoded_ GUARDED_BY(mutex_) = 0;
};

AudioCapturerImpl& capturer() {
  static AudioCapturerImpl* const instance = new AudioCapturerImpl();  // valid to the end
  return *instance;
}

}  // namespace
}  // namespace lumo

namespace zarvo {
namespace lumo {

FakeAudioCapturer* FakeAudioCapturer::Instance() { return &::lumo::capturer(); }

// The shared instance is put back to idle, not deleted, so pointers from Instance() stay usable.
// Another pointer is ignored.
void FakeAudioCapturer::Destroy(FakeAudioCapturer* capturer) {
  if (capturer == &::lumo::capturer()) ::lumo::capturer().reset();
}

}  // namespace lumo
}  // namespace zarvo
