/*
 * Decodes packets of one codec and encodes them with another, converting sample rate and channel
 * count between. Transcodec() decodes a packet, applies the gain function if set, and puts the PCM
 * in a ring; Resample() then draws 10 ms blocks in the encoder's format until too little is left.
 * Each block goes to the encoder, and each finished packet reaches the listener through Deliver()
 * before Transcodec() returns. Samples short of a block stay in the ring for the next packet, so
 * packets must arrive in order.
 */
#include "swaudiotranscoder.h"

#include <algorithm>

#include "comm/obj_log.h"
#include "modules/utility/audio_frame_operations.h"

namespace zarvo {

constexpr uint16_t SWAudioTranscoder::kPcmBufferBytes;

namespace {
// The division drops fractions: 44100 Hz mono gives 882 bytes, while 22050 Hz counts 220 frames
// for what is really 220.5.
uint16_t Bytes10Ms(int rate, int channels) {
  return static_cast<uint16_t>((rate / 100) * channels * 2);
}
}  // namespace

AudioTranscoder* AudioTranscoder::Create(const AudioCodecInst& codec_in,
                                         const AudioCodecInst& codec_out) {
  std::unique_ptr<AudioDecoder> dec(AudioDecoder::Create(codec_in));
  std::unique_ptr<AudioEncoder> enc(AudioEncoder::Create(codec_out));
  // If only one side could be created, its unique_ptr frees it here.
  if (!dec || !enc) return nullptr;
  return new SWAudioTranscoder(std::move(dec), std::move(enc));
}

SWAudioTranscoder::SWAudioTranscoder(std::unique_ptr<AudioDecoder> dec,
                                     std::unique_ptr<AudioEncoder> enc)
    : dec_(std::move(dec)), enc_(std::move(enc)) {
  // The sizes follow the stages of conversion. From 48000 Hz stereo to 16000 Hz mono, the
  // decoder's 10 ms is 1920 bytes, the resampled but still stereo block 640, and the encoder's
  // block 320. Both codecs are read here, so neither pointer may be null.
  pcm10ms_bytes_ = Bytes10Ms(enc_->SampleRateHz(), enc_->NumChannels());
  pcm4mts_bytes_ = Bytes10Ms(enc_->SampleRateHz(), dec_->NumChannels());
  pcm4res_bytes_ = Bytes10Ms(dec_->SampleRateHz4Init(), dec_->NumChannels());
  pcm4enc_bytes_ = static_cast<uint16_t>(enc_->Max10MsFramesInAPacket() * pcm10ms_bytes_);
  pcm_clrbuffs_ = std::make_unique<ByteRing>(kPcmBufferBytes);
  encoded_bytes_ = enc_->MaxEncodedBytes();
  enc4out_buffs_.assign(encoded_bytes_, 0);
  OBJ_LOG_F(LS_INFO) << "buff len pcm dec:" << kPcmBufferBytes << " res:" << pcm4res_bytes_
                     << " mts:" << pcm4mts_bytes_ << " enc:" << pcm4enc_bytes_
                     << " 10ms:" << pcm10ms_bytes_ << " out enc max:" << encoded_bytes_;
}

SWAudioTranscoder::~SWAudioTranscoder() {
  OBJ_LOG_F(LS_INFO) << " release trans: dec in-" << count_frame_4_dec_in_ << " out-"
                     << count_frame_4_dec_out_ << " enc in-" << count_frame_4_enc_in_ << " out-"
                     << count_frame_4_enc_out_;
}

Result SWAudioTranscoder::SetListener(Cb_OnEncodeAudioData cb) {
  if (!dec_ || !enc_) {
    OBJ_LOG_F(LS_WARNING) << "invalid status, enc and dec is null.";
    return 1015;
  }
  OBJ_LOG_F(LS_INFO) << (cb ? "set cb" : "clr cb");
  cb_ = std::move(cb);
  // Counts clearing as well as setting, which lets Deliver() notice either one made from inside
  // the listener.
  ++listener_changes_;
  return 0;
}

Result SWAudioTranscoder::SetGainFunc(Cb_OnGainFunc gf) {
  if (!dec_ || !enc_) {
    OBJ_LOG_F(LS_WARNING) << "invalid status, enc and dec is null.";
    return 1015;
  }
  OBJ_LOG_F(LS_INFO) << (gf ? "set gain" : "clr gain");
  func_gain_ = std::move(gf);
  return 0;
}

uint16_t SWAudioTranscoder::max10MsFramesInAPacket() const {
  return enc_ ? enc_->Max10MsFramesInAPacket() : 2;
}

Result SWAudioTranscoder::Transcodec(uint32_t timestamp_in, const uint8_t* encoded_in,
                                     uint16_t encoded_in_bytes) {
  // Without a listener the packet is not even decoded, so its audio is absent from the ring when a
  // listener is set later.
  if (!cb_) return 0;
  if (pcm4dec_buffs_.empty()) pcm4dec_buffs_.assign(pcm4dec_bytes_ / 2, 0);
  ++count_frame_4_dec_in_;

  uint16_t decoded_bytes = static_cast<uint16_t>(pcm4dec_buffs_.size() * 2);
  Result ret = dec_->Decode(encoded_in, encoded_in_bytes, dec_->SampleRateHz4Init(), decoded_bytes,
                            pcm4dec_buffs_.data());
  if (ret != 0) {
    OBJ_LOG(LS_WARNING) << "Decode failed. ret=" << ret << ",encoded_in_bytes" << encoded_in_bytes;
    return ret;
  }
  if (decoded_bytes == 0) return 0;
  // Works in place on the decoder's rate and channel count, ahead of any conversion, and gets the
  // length in bytes.
  if (func_gain_) func_gain_(pcm4dec_buffs_.data(), decoded_bytes);
  pcm_clrbuffs_->Write(pcm4dec_buffs_.data(), decoded_bytes);
  ++count_frame_4_dec_out_;

  // A 20 ms packet normally gives two turns. Resample() returning false ends the loop with result
  // 0, whether the ring ran low or the conversion was not possible.
  for (;;) {
    const int16_t* block = nullptr;
    uint16_t block_bytes = pcm10ms_bytes_;
    if (!Resample(block, block_bytes)) return 0;
    ++count_frame_4_enc_in_;
    const uint16_t samples_per_channel =
        static_cast<uint16_t>(block_bytes / (enc_->NumChannels() * 2));
    // Set on each turn, because Encode() replaces the room with the packet size.
    uint16_t out_bytes = encoded_bytes_;
    uint32_t out_timestamp = 0;
    ret = enc_->Encode(0, block, samples_per_channel, out_bytes, enc4out_buffs_.data(),
                       out_timestamp);
    if (ret != 0) {
      OBJ_LOG(LS_WARNING) << "Encode failed. ret=" << ret << ",num_samples_per_channel"
                          << samples_per_channel;
      return ret;
    }
    ++count_frame_4_enc_out_;
    // Zero bytes means the encoder is still filling a packet. The listener is tested again because
    // an earlier turn may have ended with it clearing itself.
    if (out_bytes > 0 && cb_) Deliver(out_bytes, out_timestamp);
  }
}

void SWAudioTranscoder::Deliver(uint16_t bytes, uint32_t timestamp) {
  // The listener may replace or clear itself from inside the call: it runs
  // from a local, so its captures live until it returns.
  const uint32_t changes = listener_changes_;
  Cb_OnEncodeAudioData running;
  // The swap leaves cb_ empty during the call, so a Transcodec() made from inside the listener
  // returns at once and cannot overwrite the buffer being read.
  running.swap(cb_);
  running(enc4out_buffs_.data(), bytes, timestamp);
  // An empty cb_ alone would not tell whether the listener cleared itself, so the counter decides.
  // If it moved, the new setting stays and the old listener is destroyed on return.
  if (listener_changes_ == changes) cb_.swap(running);
}

bool SWAudioTranscoder::TakeFromRing(void* out, uint16_t bytes) {
  // Takes all the bytes or none, so a block that is not complete yet stays whole for the next
  // packet.
  if (pcm_clrbuffs_->size() < bytes) return false;
  const size_t got = pcm_clrbuffs_->Read(out, bytes);
  if (got < bytes) {
    // Reported as the resampling step it serves.
    OBJ_LOG(LS_WARNING) << "Resample: get len:" << got << " need len:" << bytes;
    return false;
  }
  return true;
}

// Expects one side mono and the other stereo, which Resample() checks first, and pcm4enc_buffs_
// already allocated. The count is per channel, not the total.
void SWAudioTranscoder::ConvertChannels(const int16_t* src, size_t samples_per_channel) {
  if (enc_->NumChannels() == 1) {
    webrtc::AudioFrameOperations::StereoToMono(src, samples_per_channel, pcm4enc_buffs_.data());
  } else {
    webrtc::AudioFrameOperations::MonoToStereo(src, samples_per_channel, pcm4enc_buffs_.data());
  }
}

void SWAudioTranscoder::Dump(RawFile& file, const char* prefix, const void* data, size_t len) {
  if (!file.isready() && !file.setname(prefix, ".pcm")) return;
  file.in_data(static_cast<const unsigned char*>(data), static_cast<unsigned int>(len));
}

// Puts one block for the encoder into pcm4enc_buffs_ and points one_enc_in at it; the data holds
// until the next call. The byte count comes in as the size wanted. False means there is no block
// to encode.
bool SWAudioTranscoder::Resample(const int16_t*& one_enc_in, uint16_t& one_enc_in_bytes) {
  if (one_enc_in_bytes > pcm4enc_bytes_) {
    OBJ_LOG_F(LS_WARNING) << "get len:" << one_enc_in_bytes << " > max len:" << pcm4enc_bytes_;
    return false;
  }
  if (pcm4enc_buffs_.empty()) pcm4enc_buffs_.assign(pcm4enc_bytes_ / 2, 0);
  one_enc_in = pcm4enc_buffs_.data();

  const int dec_rate = dec_->SampleRateHz4Init();
  const int enc_rate = enc_->SampleRateHz();
  const int dec_channels = dec_->NumChannels();
  const int enc_channels = enc_->NumChannels();
  // Only mono and stereo convert between each other; other counts must match.
  const bool mix = dec_channels != enc_channels;
  if (mix &&
      (std::max(dec_channels, enc_channels) != 2 || std::min(dec_channels, enc_channels) != 1)) {
    return false;
  }

  if (dec_rate == enc_rate) {
    if (!mix) {
      if (TakeFromRing(pcm4enc_buffs_.data(), one_enc_in_bytes)) return true;
      one_enc_in_bytes = 0;
      return false;
    }
    if (pcm4res_buffs_.empty()) pcm4res_buffs_.assign(pcm4res_bytes_ / 2, 0);
    // At equal rates 10 ms of input makes exactly 10 ms of output, so the requested size still
    // holds: 320 bytes of mono at 16000 Hz become the 640 wanted for stereo.
    if (!TakeFromRing(pcm4res_buffs_.data(), pcm4res_bytes_)) return false;
    ConvertChannels(pcm4res_buffs_.data(), pcm4res_bytes_ / (2 * dec_channels));
    return true;
  }

  // Created once and kept, so its state runs on from block to block.
  if (!resampler_) {
    resampler_ = std::make_unique<AudioResamplerImp2>(dec_rate, enc_rate, dec_channels);
    // Rates off the 10 ms grid take blocks one frame longer now and then.
    pcm4res_buffs_.assign(pcm4res_bytes_ / 2 + dec_channels, 0);
    OBJ_LOG_F(LS_INFO) << "resampler src: " << dec_rate << " " << dec_channels
                       << " dst:" << enc_rate << " " << enc_channels;
  }
  if (mix && pcm4mts_buffs_.empty()) pcm4mts_buffs_.assign(pcm4mts_bytes_ / 2, 0);
  // Asked before each read, because the amount can vary. The count covers all channels, and the
  // buffer has room for one extra frame.
  const size_t in_samples = resampler_->next_input_samples();
  if (in_samples == 0 || in_samples > pcm4res_buffs_.size()) return false;
  const uint16_t in_bytes = static_cast<uint16_t>(in_samples * 2);
  if (!TakeFromRing(pcm4res_buffs_.data(), in_bytes)) return false;
  if (recorder_) Dump(pcm_file1_, "res_in_", pcm4res_buffs_.data(), in_bytes);

  // Resampling keeps the decoder's channel count, so a block that still needs mixing goes to a
  // buffer of its own and ConvertChannels() fills the encoder's.
  std::vector<int16_t>& target = mix ? pcm4mts_buffs_ : pcm4enc_buffs_;
  const int result = resampler_->Resample10Msec(pcm4res_buffs_.data(), target.data(),
                                                static_cast<int>(target.size()));
  if (result <= 0) {
    OBJ_LOG_F(LS_WARNING) << "Resample failed. samples=" << result << " in bytes:" << in_bytes
                          << " out cap:" << one_enc_in_bytes;
    return false;
  }
  size_t produced = static_cast<size_t>(result) * 2;
  if (recorder_) Dump(pcm_file2_, "res_ot_", target.data(), produced);
  if (mix) {
    const size_t samples_per_channel = static_cast<size_t>(result) / dec_channels;
    ConvertChannels(pcm4mts_buffs_.data(), samples_per_channel);
    produced = samples_per_channel * enc_channels * 2;
  }
  // Only an exact block is passed on. From 48000 Hz stereo to 16000 Hz mono, 320 resampled values
  // are 160 per channel, or 320 bytes after mixing, which matches.
  return produced == one_enc_in_bytes;
}

}  // namespace zarvo
