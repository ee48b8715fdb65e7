/*
 * Recognises codecs by the name in their record and turns records into other forms: a decoder
 * type, a printable string or the kit's own record. The name tests come first and
 * CodecInst2CodecType is built on them, trying one after another and then using channels and, for
 * some codecs, the rate to pick the exact type. Nothing here keeps state.
 */
#include "codec_names.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace zarvo {

const char* const aac_raw = "aac_raw";

namespace {

// plname is a fixed 32-byte field that may lack its terminating zero.
bool NameEquals(const AudioCodecInst& codec, const char* name) {
  // Compares whole names: the terminator of the shorter one counts as a difference, so "opus2" is
  // not "opus". The bound keeps the read inside the field when plname has no terminator.
  return strncasecmp(codec.plname, name, sizeof(codec.plname)) == 0;
}

bool NameBeginsWith(const AudioCodecInst& codec, const char* prefix, size_t n) {
  // Only the first n characters count, so n must not exceed the 32 bytes of plname.
  return strncasecmp(codec.plname, prefix, n) == 0;
}

}  // namespace

bool IsIsac(const AudioCodecInst& codec) { return NameEquals(codec, "isac"); }
bool IsOpus(const AudioCodecInst& codec) { return NameEquals(codec, "opus"); }
bool IsPcmU(const AudioCodecInst& codec) { return NameEquals(codec, "pcmu"); }
bool IsPcmA(const AudioCodecInst& codec) { return NameEquals(codec, "pcma"); }
bool IsPcm16B(const AudioCodecInst& codec) { return NameEquals(codec, "l16"); }
bool IsIlbc(const AudioCodecInst& codec) { return NameEquals(codec, "ilbc"); }
bool IsG722(const AudioCodecInst& codec) { return NameEquals(codec, "g722"); }
bool IsAAC(const AudioCodecInst& codec) { return NameBeginsWith(codec, "aac", 3); }

bool isaAACRaw(const AudioCodecInst& codec) { return NameBeginsWith(codec, aac_raw, 6); }

void setAACRaw(AudioCodecInst& codec) {
  // strncpy fills the rest of the field with zeros, so nothing of a longer former name remains.
  std::strncpy(codec.plname, aac_raw, sizeof(codec.plname) - 1);
  codec.plname[sizeof(codec.plname) - 1] = '\0';
}

std::string toString(const AudioCodecInst& codec) {
  char buf[256];
  // The precision stops the read at the end of plname even when no terminator is there.
  snprintf(buf, sizeof(buf), "ac:%.*s %d %d %d", static_cast<int>(sizeof(codec.plname)),
           codec.plname, codec.plfreq, codec.pacsize, codec.channels);
  return buf;
}

bool RateFitsCodecInterface(const AudioCodecInst& codec) {
  return codec.plfreq > 0 && codec.plfreq <= 0xFFFF;
}

webrtc::NetEqDecoder CodecInst2CodecType(const AudioCodecInst& codec) {
  using webrtc::NetEqDecoder;
  const bool stereo = codec.channels >= 2;
  if (IsPcmU(codec)) return stereo ? NetEqDecoder::kDecoderPCMu_2ch : NetEqDecoder::kDecoderPCMu;
  if (IsPcmA(codec)) return stereo ? NetEqDecoder::kDecoderPCMa_2ch : NetEqDecoder::kDecoderPCMa;
  if (IsIsac(codec)) {
    // Every rate but 32000 gets the plain type, and the channel count plays no part.
    return codec.plfreq == 32000 ? NetEqDecoder::kDecoderISACswb : NetEqDecoder::kDecoderISAC;
  }
  if (IsOpus(codec)) return stereo ? NetEqDecoder::kDecoderOpus_2ch : NetEqDecoder::kDecoderOpus;
  if (IsIlbc(codec)) return NetEqDecoder::kDecoderILBC;
  if (IsG722(codec)) return stereo ? NetEqDecoder::kDecoderG722_2ch : NetEqDecoder::kDecoderG722;
  if (IsPcm16B(codec)) {
    // Tested before the rate, so two-channel L16 gets one type whatever its plfreq.
    if (stereo) return NetEqDecoder::kDecoderPCM16B_2ch;
    switch (codec.plfreq) {
      case 16000:
        return NetEqDecoder::kDecoderPCM16Bwb;
      case 32000:
        return NetEqDecoder::kDecoderPCM16Bswb32kHz;
      case 48000:
        return NetEqDecoder::kDecoderPCM16Bswb48kHz;
      default:
        // Takes in 8000 Hz and also rates without a case of their own, such as 44100 Hz mono.
        return NetEqDecoder::kDecoderPCM16B;
    }
  }
  // A prefix test, so "AAC" and "aac_raw" records map to the same types; telling raw from ADTS is
  // left to isaAACRaw.
  if (IsAAC(codec)) {
    switch (codec.plfreq) {
      case 16000:
        return stereo ? NetEqDecoder::kDecoderAAC_16kHz_2ch : NetEqDecoder::kDecoderAAC_16kHz;
      case 32000:
        return stereo ? NetEqDecoder::kDecoderAAC_32kHz_2ch : NetEqDecoder::kDecoderAAC_32kHz;
      case 48000:
        return stereo ? NetEqDecoder::kDecoderAAC_48kHz_2ch : NetEqDecoder::kDecoderAAC_48kHz;
      case 44100:
        return stereo ? NetEqDecoder::kDecoderAAC_44100Hz_2ch : NetEqDecoder::kDecoderAAC_44100Hz;
      default:  // FAAD2 takes its rate from the stream; only the channels matter
        return stereo ? NetEqDecoder::kDecoderAAC_44100Hz_2ch : NetEqDecoder::kDecoderAAC_44100Hz;
    }
  }
  // Reached when no name matched, for instance "speex".
  return NetEqDecoder::kDecoderArbitrary;
}

}  // namespace zarvo

webrtc::CodecInst CodecInst_lumo2rtc(const zarvo::AudioCodecInst& codec) {
  webrtc::CodecInst inst{};
  inst.pltype = codec.pltype;
  // Looks at no more than 31 characters, so an unterminated name is cut and the zero written at
  // index n still fits.
  const size_t n = strnlen(codec.plname, sizeof(inst.plname) - 1);
  std::memcpy(inst.plname, codec.plname, n);
  inst.plname[n] = '\0';
  inst.plfreq = codec.plfreq;
  inst.pacsize = codec.pacsize;
  inst.channels = codec.channels;
  inst.rate = codec.rate;
  return inst;
}
