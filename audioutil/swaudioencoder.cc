/*
 * Wraps a WebRTC encoder behind a call that accepts PCM of varying length and feeds the codec
 * exact 10 ms blocks. createImp() picks the codec, then initMembers() fixes the block size that
 * Encode() depends on, so createImp() must succeed before other calls. Encode() sends a lone whole
 * block straight through encode_one(), while other input passes through a ring that keeps a
 * partial block for the next call. Both routes advance one RTP clock and update the caller's byte
 * count, which comes in as room and goes out as bytes written.
 */
#include "swaudioencoder.h"

#include <algorithm>
#include <cstring>

#include "codec_names.h"
#include "comm/obj_log.h"
#include "modules/audio_coding/codecs/aac/audio_encoder_aac.h"
#include "modules/audio_coding/codecs/g711/audio_encoder_g711.h"
#include "modules/audio_coding/codecs/g722/audio_encoder_g722.h"
#include "modules/audio_coding/codecs/opus/audio_encoder_opus.h"
#include "modules/audio_coding/codecs/pcm16b/audio_encoder_pcm16b.h"

namespace zarvo {

constexpr size_t SWAudioEncoder::kRingBytes;
constexpr uint16_t SWAudioEncoder::kMinCapacityPerBlock;

AudioEncoder* AudioEncoder::Create(const AudioCodecInst& codec) {
  auto encoder = std::make_unique<SWAudioEncoder>();
  if (encoder->createImp(codec) != 0) return nullptr;
  return encoder.release();
}

Result SWAudioEncoder::createImp(const AudioCodecInst& codec) {
  if (!RateFitsCodecInterface(codec)) {
    OBJ_LOG_F(LS_ERROR) << "sample rate out of range." << toString(codec);
    return 1008;
  }
  const webrtc::CodecInst inst = CodecInst_lumo2rtc(codec);
  // Separates two failures that both leave imp_ null: no branch for the codec gives 1009, a
  // factory that returned null gives 1006.
  bool known = true;
  if (IsOpus(codec)) {
    imp_ = webrtc::AudioEncoderMutableOpus::Create(inst);
  } else if (IsPcmU(codec)) {
    imp_ = webrtc::AudioEncoderMutablePcmU::Create(inst);
  } else if (IsPcmA(codec)) {
    imp_ = webrtc::AudioEncoderMutablePcmA::Create(inst);
  } else if (IsPcm16B(codec)) {
    imp_ = webrtc::AudioEncoderMutablePcm16B::Create(inst);
    imp_big_endian_ = true;
  } else if (IsG722(codec)) {
    imp_ = webrtc::AudioEncoderMutableG722::Create(inst);
  } else if (IsAAC(codec)) {
    imp_ = webrtc::AudioEncoderMutableAac::Create(inst, isaAACRaw(codec));
  } else {
    known = false;  // iSAC and iLBC have no encoder on this platform
  }
  if (!known) {
    OBJ_LOG_F(LS_ERROR) << "encoder not supported." << toString(codec);
    return 1009;
  }
  if (!imp_) {
    OBJ_LOG_F(LS_ERROR) << "encoder refused settings." << toString(codec);
    return 1006;
  }
  OBJ_LOG_F(LS_INFO) << "create encoder " << toString(codec) << " imp:" << imp_.get();
  initMembers(codec);
  return 0;
}

void SWAudioEncoder::initMembers(const AudioCodecInst& codec) {
  // Needs imp_ in place, since both getters read it. Mono at 16000 Hz gives 160 * 1 * 2 = 320
  // bytes, stereo at 48000 Hz gives 1920.
  pcm4enc_bytes_ = static_cast<uint16_t>((SampleRateHz() / 100) * NumChannels() * 2);
  const int rtp_rate = imp_->RtpTimestampRateHz();
  // The codecs here run their RTP clock at 8000 Hz or at the sample rate.
  ratehz_idivr_ = rtp_rate > 0 ? std::max(1, imp_->SampleRateHz() / rtp_rate) : 1;
  // strnlen stops at the array's end, so a name that fills plname without a terminator is still
  // read within bounds.
  name_ = std::string(codec.plname, strnlen(codec.plname, sizeof(codec.plname)));
  OBJ_LOG_F(LS_INFO) << name_ << " param: " << SampleRateHz() << " " << NumChannels()
                     << " pcm4enc:" << pcm4enc_bytes_ << " enc:" << MaxEncodedBytes() << " "
                     << rtp_rate << " " << Num10MsFramesInNextPacket() << " "
                     << Max10MsFramesInAPacket() << " " << GetTargetBitrate();
}

uint16_t SWAudioEncoder::SampleRateHz() const {
  const int rate = imp_->SampleRateHz();
  return rate < 1 ? 16000 : static_cast<uint16_t>(rate);
}

uint16_t SWAudioEncoder::NumChannels() const {
  return static_cast<uint16_t>(std::max(1, imp_->NumChannels()));
}

uint16_t SWAudioEncoder::MaxEncodedBytes() const {
  return static_cast<uint16_t>(imp_->MaxEncodedBytes());
}

uint16_t SWAudioEncoder::Num10MsFramesInNextPacket() const {
  return static_cast<uint16_t>(std::clamp(imp_->Num10MsFramesInNextPacket(), 1, 3));
}

uint16_t SWAudioEncoder::Max10MsFramesInAPacket() const {
  return static_cast<uint16_t>(std::max(1, imp_->Max10MsFramesInAPacket()));
}

uint32_t SWAudioEncoder::GetTargetBitrate() const {
  return static_cast<uint32_t>(std::max(0, imp_->GetTargetBitrate()));
}

void SWAudioEncoder::SetTargetBitrate(uint32_t bits_per_second) {
  // Values above INT32_MAX are capped first, because the codec takes an int and they would turn
  // negative.
  imp_->SetTargetBitrate(static_cast<int>(std::min<uint32_t>(bits_per_second, INT32_MAX)));
}

Result SWAudioEncoder::Encode(uint32_t timestamp, const int16_t* audio,
                              uint16_t num_samples_per_channel, uint16_t& encoded_bytes,
                              uint8_t* encoded, uint32_t& encoded_timestamp) {
  uint16_t capacity = encoded_bytes;
  // The room is saved before the outputs are cleared, so a null pointer or a block the codec only
  // collects reports zero bytes with result 0.
  encoded_bytes = 0;
  encoded_timestamp = 0;
  if (!audio || !encoded) return 0;
  const size_t in_bytes = static_cast<size_t>(num_samples_per_channel) * NumChannels() * 2;
  uint8_t* write_pos = encoded;

  // Exactly one block with nothing held back goes straight to the codec.
  // Shorter input, or input behind samples still in the ring, goes through
  // the ring so that nothing is read past the input or out of order.
  const bool ring_empty = !clrbuff_ || clrbuff_->empty();
  if (in_bytes == pcm4enc_bytes_ && ring_empty) {
    encode_one(timestamp, audio, write_pos, capacity, encoded_bytes, encoded_timestamp);
    return 0;
  }

  if (!clrbuff_) {
    clrbuff_ = std::make_unique<ByteRing>(kRingBytes);
    pcm4enc_buffs_.assign(pcm4enc_bytes_ / 2, 0);
  }
  // Input longer than the ring goes in by turns while blocks can be encoded;
  // only what still finds no room once the output is full is dropped.
  const uint8_t* input = reinterpret_cast<const uint8_t*>(audio);
  // Six 10 ms blocks of 48 kHz stereo are 11520 bytes. The first turn fills the 8192-byte ring and
  // encodes four blocks of 1920; the second writes the rest and encodes the other two. A turn that
  // takes no block ends the loop, so a full output cannot make it spin.
  size_t left = in_bytes;
  for (;;) {
    const size_t taken = clrbuff_->Write(input, left);
    input += taken;
    left -= taken;
    if (!EncodeFromRing(timestamp, write_pos, capacity, encoded_bytes, encoded_timestamp) ||
        left == 0) {
      break;
    }
  }
  return 0;
}

bool SWAudioEncoder::EncodeFromRing(uint32_t timestamp, uint8_t*& write_pos, uint16_t& capacity,
                                    uint16_t& encoded_bytes, uint32_t& encoded_timestamp) {
  bool took = false;
  // Capacity shrinks inside encode_one() as packets are written, so it is tested again before each
  // block. Stopping here leaves the unread blocks in the ring for a later call.
  while (clrbuff_->size() >= pcm4enc_bytes_ && capacity > kMinCapacityPerBlock) {
    const size_t got = clrbuff_->Read(pcm4enc_buffs_.data(), pcm4enc_bytes_);
    if (got < pcm4enc_bytes_) {
      OBJ_LOG(LS_WARNING) << "Encode: get len:" << got << " need len:" << pcm4enc_bytes_;
      break;
    }
    took = true;
    encode_one(timestamp, pcm4enc_buffs_.data(), write_pos, capacity, encoded_bytes,
               encoded_timestamp);
  }
  return took;
}

void SWAudioEncoder::encode_one(uint32_t timestamp, const int16_t* audio, uint8_t*& one_encoded,
                                uint16_t& one_encoded_bytes, uint16_t& encoded_bytes,
                                uint32_t& encoded_timestamp) {
  const uint16_t rtp_rate = static_cast<uint16_t>(imp_->RtpTimestampRateHz());
  // The clock moves before the codec runs, so the first block is stamped 80 at an 8000 Hz RTP
  // rate, not 0. G.722 also steps by 80, although its block holds 160 samples at 16000 Hz.
  last_rtp_timestamp_ += rtp_rate > 0 ? rtp_rate / 100 : 160;
  const webrtc::AudioEncoder::EncodedInfo info = imp_->Encode(
      last_rtp_timestamp_, audio, SampleRateHz() / 100, one_encoded_bytes, one_encoded);
  // Zero bytes means the codec is still gathering a packet. Leaving early keeps the totals and the
  // timestamp of a packet written earlier in the same Encode() call.
  if (info.encoded_bytes == 0) return;
  const uint16_t produced = static_cast<uint16_t>(info.encoded_bytes);
  encoded_bytes = static_cast<uint16_t>(encoded_bytes + produced);
  // When one call yields several packets, each overwrites the timestamp, so the caller gets the
  // last one's.
  encoded_timestamp = info.encoded_timestamp != 0 ? info.encoded_timestamp : last_rtp_timestamp_;
  if (imp_big_endian_) {
    // The library hands L16 out in the machine's own (little-endian) order.
    for (uint16_t i = 0; i + 1 < produced; i += 2) std::swap(one_encoded[i], one_encoded[i + 1]);
  }
  // Must follow the byte swap, which addresses the packet from its start. Position and room move
  // together, so the next block lands right behind this packet.
  one_encoded += produced;
  one_encoded_bytes = static_cast<uint16_t>(one_encoded_bytes - produced);
}

}  // namespace zarvo
