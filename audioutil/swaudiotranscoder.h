// Decodes packets of one codec, keeps the PCM in a ring, converts rate and
// channels in 10 ms blocks and encodes them in another codec.
#ifndef CLIPDECK_AUDIOUTIL_SWAUDIOTRANSCODER_H_
#define CLIPDECK_AUDIOUTIL_SWAUDIOTRANSCODER_H_

#include <memory>
#include <vector>

#include "audio_resampler_imp.h"
#include "audioutil/audio_transcoder.h"
#include "byte_ring.h"
#include "comm/raw_file.h"

namespace zarvo {

class SWAudioTranscoder : public AudioTranscoder {
 public:
  // Takes both codecs; neither may be null.
  SWAudioTranscoder(std::unique_ptr<AudioDecoder> dec, std::unique_ptr<AudioEncoder> enc);
  ~SWAudioTranscoder() override;

  Result SetListener(Cb_OnEncodeAudioData cb) override;
  Result SetGainFunc(Cb_OnGainFunc gf);
  Result Transcodec(uint32_t timestamp_in, const uint8_t* encoded_in,
                    uint16_t encoded_in_bytes) override;
  void setRecorder(bool enable) override { recorder_ = enable; }
  uint16_t max10MsFramesInAPacket() const override;
  bool hasLeftData() const override { return !pcm_clrbuffs_->empty(); }

 private:
  static constexpr uint16_t kPcmBufferBytes = 65535;

  // Produces one_enc_in_bytes of PCM in the encoder's format at
  // pcm4enc_buffs_; false when the ring holds too little.
  bool Resample(const int16_t*& one_enc_in, uint16_t& one_enc_in_bytes);
  // Takes `bytes` from the ring into `out`; false (with a warning when some
  // came) when the ring holds fewer.
  bool TakeFromRing(void* out, uint16_t bytes);
  // Hands one encoded packet at enc4out_buffs_ to the listener.
  void Deliver(uint16_t bytes, uint32_t timestamp);
  // Converts the channel count of samples_per_channel frames from the
  // decoder's to the encoder's into pcm4enc_buffs_.
  void ConvertChannels(const int16_t* src, size_t samples_per_channel);
  void Dump(RawFile& file, const char* prefix, const void* data, size_t len);

  Cb_OnEncodeAudioData cb_;
  uint32_t listener_changes_ = 0;  // counts SetListener calls
  bool recorder_ = false;
  std::unique_ptr<AudioDecoder> dec_;
  std::unique_ptr<AudioEncoder> enc_;
  uint16_t pcm4dec_bytes_ = kPcmBufferBytes;
  std::vector<int16_t> pcm4dec_buffs_;  // created by the first Transcodec
  std::unique_ptr<ByteRing> pcm_clrbuffs_;
  std::unique_ptr<AudioResamplerImp2> resampler_;
  uint16_t pcm4res_bytes_ = 0;  // 10 ms, decoder rate and channels
  std::vector<int16_t> pcm4res_buffs_;
  uint16_t pcm4mts_bytes_ = 0;  // 10 ms, encoder rate, decoder channels
  std::vector<int16_t> pcm4mts_buffs_;
  uint16_t pcm4enc_bytes_ = 0;  // the encoder's largest packet of PCM
  std::vector<int16_t> pcm4enc_buffs_;
  uint16_t pcm10ms_bytes_ = 0;  // 10 ms, encoder rate and channels
  std::vector<uint8_t> enc4out_buffs_;
  uint16_t encoded_bytes_ = 0;
  uint32_t count_frame_4_dec_in_ = 0;
  uint32_t count_frame_4_dec_out_ = 0;
  uint32_t count_frame_4_enc_in_ = 0;
  uint32_t count_frame_4_enc_out_ = 0;
  Cb_OnGainFunc func_gain_;
  RawFile pcm_file1_;
  RawFile pcm_file2_;
};

}  // namespace zarvo

#endif  // CLIPDECK_AUDIOUTIL_SWAUDIOTRANSCODER_H_
